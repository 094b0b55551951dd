// Small windows the widgets open beside themselves: name popup, value popup, close button.
#pragma once

#include "gui/widgets/AButton.h"
#include "gui/widgets/APanel.h"

#include <string>

namespace obel {

class InstrumentInterface;

// The current text of a menu widget, as a two-menu value popup shows it.
class AChoiceText {
public:
    virtual ~AChoiceText() = default;
    virtual std::string getText() const = 0;
};

// 100 x 20 box with a button's name.
class ANamePopup : public AWindow {
public:
    static constexpr int kWidth = 100;
    static constexpr int kHeight = 20;

    explicit ANamePopup(const std::string& name);
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    const std::string& getName() const { return name; }

private:
    std::string name;
};

// 192-pixel wide box with a parameter's name and value text (and a second parameter's), read fresh
// at every draw and cut to 255 characters.
class AControlPopup : public AWindow {
public:
    static constexpr int kWidth = 192;
    static constexpr int kHeight = 30;
    static constexpr int kHeightWithSecond = 43;
    static constexpr std::size_t kTextLimit = 255;

    AControlPopup(InstrumentInterface* instrument, int parameterId, int secondId, const AChoiceText* choiceA,
                  const AChoiceText* choiceB);
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    // The lines as drawn now (for tests and for the draw itself).
    std::string firstLine() const;
    std::string secondLine() const;
    std::string thirdLine() const;

private:
    InstrumentInterface* instrument;
    int parameterId;
    int secondId;
    const AChoiceText* choiceA;
    const AChoiceText* choiceB;
};

// 12 x 12 cross of the framework's windows; its owner listens for the press.
class ACloseButton : public AButton {
public:
    ACloseButton();
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    bool drawCross = true;
};

// Popup colours: face and black text and frame.
constexpr gui::Colour kPopupFace{224, 208, 160, 255};
constexpr gui::Colour kPopupInk{0, 0, 0, 255};
constexpr int kPopupFontSize = 12;

}  // namespace obel
