// Push button reporting to a listener, with a name shown in a hover popup.
#pragma once

#include "gui/widgets/AComponent.h"

#include <memory>
#include <string>

namespace obel {

struct AButtonDescriptor;
class AButton;
class ANamePopup;
class InstrumentInterface;

class AButtonListener {
public:
    virtual ~AButtonListener() = default;
    // buttons carries the gui::buttons bits of the mouse event.
    virtual void buttonPressed(AButton* button, int32_t buttons) = 0;
    virtual void buttonReleased(AButton* button, int32_t buttons) = 0;
};

class AButton : public AComponent {
public:
    // idle opens the name popup once a hover has lasted longer than this.
    static constexpr int64_t kHoverDelayMs = 1000;
    // A hover that starts within this window after any popup closed opens at once.
    static constexpr int64_t kQuickReopenMs = 50;

    AButton(AButtonDescriptor* descriptor, InstrumentInterface* instrument);
    ~AButton() override;

    void setListener(AButtonListener* newListener) { listener = newListener; }
    void setName(const std::string& newName) { name = newName; }
    const std::string& getName() const { return name; }
    void setState(int32_t newState);
    int32_t getState() const { return state; }
    void setShowsPress(bool state) { showsPress = state; }
    void setVariant(int32_t newVariant);

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void idle() override;
    bool onMouseOver(int32_t x, int32_t y) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseLeave() override;

    virtual void openNamePopup();
    virtual void closeNamePopup();
    ANamePopup* getNamePopup() const { return namePopup.get(); }

    // When any button's name popup last closed (ms); process-wide.
    static int64_t lastNamePopupClose;

protected:
    // Never deleted by the button; a null one makes the button zero-sized and undrawn.
    AButtonDescriptor* descriptor;
    // With showsPress, presses set 1 and releases set 0; setState may store other values, which
    // select other filmstrip frames.
    int32_t state = 0;
    AButtonListener* listener = nullptr;
    std::string name;
    std::unique_ptr<ANamePopup> namePopup;
    InstrumentInterface* instrument;
    // Time the hover began, in ms; 0 means no hover timer runs.
    int64_t hoverStart = 0;
    bool showsPress = false;
    // Passed to frameOffset along with the state.
    int32_t variant = -1;
};

}  // namespace obel
