// Filmstrip switch bound to one parameter, its momentary variant, and the filmstrip lamp.
#pragma once

#include "gui/widgets/AAssignableComponent.h"
#include "gui/widgets/AParameterReceptor.h"

namespace obel {

struct ASwitchDescriptor;
class InstrumentInterface;

// A press steps to the centre of the next position (or picks by height); no edit gesture. Every draw
// reads the value.
class ASwitch : public AAssignableComponent, public AParameterReceptor {
public:
    ASwitch(ASwitchDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId, bool assignable);

    virtual void refresh();
    void applyValue(float value);
    float getValue() const;
    void setParameterId(int32_t id);
    void setDescriptor(ASwitchDescriptor* newDescriptor);
    void registerReceptor();
    int32_t getParameterId() const { return parameterId; }
    // Position p of the value and the filmstrip frame a draw shows.
    int32_t positionOf(float value) const;
    int32_t shownFrame() const;

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;

    void parameterChanged(int, float) override { invalidate(); }

protected:
    bool startsLearning();

    bool inverted = false;
    ASwitchDescriptor* descriptor;
    InstrumentInterface* instrument;
    int32_t parameterId;
    bool assignableParameter = false;
};

// 1 while held, 0 once released.
class AKickButton : public ASwitch {
public:
    AKickButton(ASwitchDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId);
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool isPressed() const { return pressed; }

private:
    bool pressed = false;
};

// Shows a state as a filmstrip frame; stays lit at least 100 ms after the last non-zero state.
class ALamp : public AComponent {
public:
    static constexpr int64_t kHoldMs = 100;

    explicit ALamp(ASwitchDescriptor* descriptor);
    ALamp(ASwitchDescriptor* descriptor, InstrumentInterface* source, int32_t sourceIndex);

    void setState(int32_t newState);
    int32_t getState() const { return state; }
    void setDescriptor(ASwitchDescriptor* newDescriptor);
    void idle() override;
    void draw(DrawContext* context, int32_t x, int32_t y) override;

private:
    ASwitchDescriptor* descriptor;
    InstrumentInterface* source = nullptr;
    int32_t sourceIndex = 0;
    int32_t state = 0;
    int64_t holdUntil = 0;
    bool pendingOff = false;
};

}  // namespace obel
