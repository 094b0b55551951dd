// The continuous controls: rotary knob and fader, bound to parameters, with value popups.
#pragma once

#include "gui/widgets/AAssignableComponent.h"
#include "gui/widgets/AParameterReceptor.h"

#include <memory>
#include <string>

namespace obel {

struct AKnobDescriptor;
struct ASliderDescriptor;
class AControlPopup;
class AChoiceText;
class InstrumentInterface;

// Drag modes: 0 circular (the pointer's angle is the value), 1 relative circular (the angle moves the
// value from where it was), 2 linear (up raises it, 128 px for the whole range, 2000 px fine).
// Shift or the right button selects the second id (when there is one) or the fine span; Alt swaps the
// host's mode with linear. A press while the plug-in learns opens MIDI learn instead and no gesture.
class AKnob : public AAssignableComponent, public AParameterReceptor {
public:
    static constexpr float kNormalSpan = 128.0f;
    static constexpr float kFineSpan = 2000.0f;
    static constexpr float kSpringTarget = 0.5f;
    static constexpr int64_t kSpringDurationMs = 200;
    static constexpr int64_t kHoverDelayMs = 1000;
    static constexpr int32_t kPopupXLimit = 500;
    static constexpr int32_t kPopupYLimit = 400;

    AKnob(AKnobDescriptor* descriptor, InstrumentInterface* instrument, int32_t primaryId, int32_t secondId,
          bool assignable);
    ~AKnob() override;

    virtual void setDescriptor(AKnobDescriptor* newDescriptor);
    virtual void setValue(float value);
    virtual float getValue();
    virtual void setParameterId(int32_t id);
    virtual void updateFromSelection();
    virtual void openValuePopup();
    virtual void closeValuePopup();

    void parameterChanged(int id, float value) override;

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void idle() override;
    bool onMouseOver(int32_t x, int32_t y) override;
    bool onMouseMoved(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseLeave() override;

    // frameCount x v truncated, limited to the strip.
    int32_t frameFor(float value) const;
    // The value a pointer position gives in the current mode; current -1 marks the press.
    float angleValue(int32_t x, int32_t y, float current);

    void setInverted(bool state) { inverted = state; }
    void setName(const std::string& newName) { name = newName; }
    const std::string& getName() const { return name; }
    void setPopupChoices(const AChoiceText* a, const AChoiceText* b) {
        popupChoiceA = a;
        popupChoiceB = b;
    }
    void setMode(int32_t newMode) { mode = newMode; }

    int32_t getFrame() const { return frame; }
    int32_t getShownFrame() const;
    int32_t getCurrentId() const { return currentId; }
    int32_t getMode() const { return mode; }
    AControlPopup* getPopup() const { return popup.get(); }
    AKnobDescriptor* getDescriptor() const { return descriptor; }

private:
    void registerReceptors();

    bool springBack;
    float normalSpan = kNormalSpan;
    float fineSpan = kFineSpan;
    bool primaryAssignable = false;
    std::string name = "Unnamed knob";
    AKnobDescriptor* descriptor;
    InstrumentInterface* instrument;
    int32_t currentId;
    int32_t primaryId;
    int32_t secondId;
    bool inverted = false;
    int32_t frame = 0;
    float startValue = 0.0f;
    float angleOffset = 0.0f;
    int32_t startY = 0;
    bool dragging = false;
    bool gestureOpen = false;  // the press opened a beginEdit that the release must close
    double span = kNormalSpan;
    bool springActive = false;
    int64_t springStart = 0;
    float springFrom = 0.0f;
    std::unique_ptr<AControlPopup> popup;
    int32_t mode = 0;
    int64_t lastPress = 0;
    int64_t hoverStart = 0;
    const AChoiceText* popupChoiceA = nullptr;
    const AChoiceText* popupChoiceB = nullptr;
};

class ASlider : public AAssignableComponent, public AParameterReceptor {
public:
    ASlider(ASliderDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId, bool assignable);
    ~ASlider() override;

    virtual void updateFromSelection();
    virtual void openValuePopup();
    virtual void closeValuePopup();

    void parameterChanged(int id, float value) override;

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void idle() override;
    bool onMouseOver(int32_t x, int32_t y) override;
    bool onMouseMoved(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseLeave() override;

    // Pixels from the top (vertical) or right (horizontal) of the travel for a value.
    int32_t offsetFor(float value) const;
    void applyValue(float value);
    // The handle rectangle when the slider is drawn at (x, y).
    CRect handleRect(int32_t x, int32_t y) const;

    void setName(const std::string& newName) { name = newName; }
    int32_t getParameterId() const { return parameterId; }
    int32_t getHandleOffset() const { return handleOffset; }
    AControlPopup* getPopup() const { return popup.get(); }
    ASliderDescriptor* getDescriptor() const { return descriptor; }

private:
    float normalSpan;
    float fineSpan;
    ASliderDescriptor* descriptor;
    InstrumentInterface* instrument;
    int32_t parameterId;
    int32_t handleOffset = 0;
    float startValue = 0.0f;
    int32_t startCoord = 0;
    bool dragging = false;
    bool gestureOpen = false;
    float span;
    std::unique_ptr<AControlPopup> popup;
    std::string name = "Unnamed slider";
    bool assignableParameter = false;
    int64_t hoverStart = 0;
};

}  // namespace obel
