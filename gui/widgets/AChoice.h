// Menus shown as text: a value menu and a pair of note numbers (the low and high key of a range).
#pragma once

#include "gui/widgets/AComponent.h"
#include "gui/widgets/AParameterReceptor.h"
#include "gui/widgets/APopups.h"
#include "platform/gui/View.h"

#include <memory>
#include <string>

namespace obel {

namespace gui {
class OptionMenu;
}
class AChoice;
class AChoiceDescriptor;
class AKeyboardWindow;
class InstrumentInterface;

class AChoiceListener {
public:
    virtual ~AChoiceListener() = default;
    virtual void choiceChanged(AChoice* choice, int32_t index) = 0;
};

// Keys of the range window are named by octave (0 starts at note 24), white key 0-6 (C D E F G A B)
// and a black flag for the black key to the right of that white key.
class AKeyboardWindowListener {
public:
    virtual ~AKeyboardWindowListener() = default;
    virtual void setLowKey(int32_t octave, int32_t white, int32_t black) = 0;
    virtual void setHighKey(int32_t octave, int32_t white, int32_t black) = 0;
};

struct KeyName {
    int32_t octave;
    int32_t white;
    int32_t black;
};
// Octaves are counted from note 24 with floor division: 23 is B in octave -1.
KeyName keyNameOf(int32_t note);
int32_t noteOfKey(int32_t octave, int32_t white, int32_t black);
// "C3", "C#3", "B-1".
std::string noteName(int32_t note);

// A menu of a descriptor's items that pops up at the widget. Bound to a parameter it shows the item of
// the parameter's value and a choice sets the item's value (no edit gesture); free-standing it only
// tells its listener. Items whose text starts with "-G" are listed without those two characters and
// disabled.
class AChoice : public AComponent, public gui::ControlListener, public AParameterReceptor, public AChoiceText {
public:
    AChoice(AChoiceDescriptor* descriptor, AChoiceListener* listener);
    AChoice(AChoiceDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId);
    ~AChoice() override;

    void setDescriptor(AChoiceDescriptor* newDescriptor);
    void rebuildMenu();
    void setParameterId(int32_t id);
    void selectValue(int32_t value);
    void refresh();
    int32_t getIndex() const { return index; }
    std::string getText() const override;
    int32_t getParameterId() const { return parameterId; }
    AChoiceDescriptor* getDescriptor() const { return descriptor; }
    gui::OptionMenu* getMenu() const { return menu.get(); }

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void drawRect(DrawContext* context, int32_t x, int32_t y, const CRect& rect) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;

    // The menu's answer: the chosen entry, or a dismissal.
    void valueChanged(gui::Control* control) override;

    void parameterChanged(int id, float value) override;

private:
    void fillMenu();
    void bind();
    int32_t clampIndex(int32_t value) const;

    InstrumentInterface* instrument = nullptr;
    int32_t parameterId = 0;
    AChoiceListener* listener = nullptr;
    AChoiceDescriptor* descriptor;
    int32_t index = 0;
    std::unique_ptr<gui::OptionMenu> menu;
};

// Two note numbers on two parameters, low on the left half and high on the right. A press and a drag
// move the half pressed, one note per 4 pixels, up raises; a second press within 500 ms opens the
// keyboard-range window beside the widget. Notes stay in 24-120 with low <= high.
class ARangeChoice : public AComponent, public AParameterReceptor, public AKeyboardWindowListener {
public:
    static constexpr int64_t kDoublePressMs = 500;
    static constexpr int32_t kPixelsPerNote = 4;
    static constexpr int32_t kLowestNote = 24;
    static constexpr int32_t kHighestNote = 120;
    static constexpr int32_t kWindowXLimit = 500;
    static constexpr int32_t kWindowYLimit = 160;

    ARangeChoice(InstrumentInterface* instrument, int32_t lowId, int32_t highId);
    ~ARangeChoice() override;

    void setNote(int32_t id, int32_t note);
    int32_t getLowId() const { return lowId; }
    int32_t getHighId() const { return highId; }
    int32_t getLowNote() const { return lowNote; }
    int32_t getHighNote() const { return highNote; }
    const std::string& getLowText() const { return lowText; }
    const std::string& getHighText() const { return highText; }
    // The range window, made at the first double press and kept for the next (null before).
    AKeyboardWindow* getWindow() const { return window.get(); }
    bool isWindowOpen() const;
    void closeWindow();

    void setLowKey(int32_t octave, int32_t white, int32_t black) override;
    void setHighKey(int32_t octave, int32_t white, int32_t black) override;
    void parameterChanged(int id, float value) override;

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseMoved(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;

private:
    void openWindow();

    std::string lowText;
    std::string highText;
    int64_t lastPress = 0;
    bool dragging = false;
    int32_t pressX = 0;
    int32_t pressY = 0;
    int32_t pressNote = 0;
    int32_t which = 0;
    InstrumentInterface* instrument;
    int32_t lowId;
    int32_t highId;
    int32_t lowNote = 0;
    int32_t highNote = 0;
    std::unique_ptr<AKeyboardWindow> window;
};

}  // namespace obel
