// Switch, kick button and lamp.
#include "gui/widgets/ASwitch.h"

#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/Bitmap.h"

#include <algorithm>

namespace obel {

namespace {

// Frames are stacked vertically in the filmstrip: frame 2 of a 20-pixel-high switch starts at y
// 40. A keyed descriptor uses the transparent draw.
void drawFrame(DrawContext* context, const ASwitchDescriptor& d, const CRect& box, int32_t frame) {
    if (d.filmstrip == nullptr) return;
    if (d.transparent)
        d.filmstrip->drawTransparent(*context, box, {0, frame * d.height});
    else
        d.filmstrip->draw(*context, box, {0, frame * d.height});
}

}  // namespace

// ---- ASwitch ----

ASwitch::ASwitch(ASwitchDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId, bool assignable)
    : AAssignableComponent(assignable), descriptor(descriptor), instrument(instrument), parameterId(parameterId) {
    if (descriptor != nullptr) setBounds(0, 0, descriptor->width, descriptor->height);
    if (instrument != nullptr) registerReceptor();
}

// Needs a non-null instrument; also caches whether the parameter can take a MIDI assignment.
void ASwitch::registerReceptor() {
    if (GuiInterface* gui = instrument->getGuiInterface()) gui->addReceptor(parameterId, this);
    assignableParameter = instrument->isParameterAssignable(parameterId);
}

// Feeds the instrument's current value through parameterChanged, as if the instrument had reported
// it.
void ASwitch::refresh() { parameterChanged(parameterId, instrument->getParameter(parameterId)); }

// An inverted switch stores the complement: showing 0.25 writes 0.75.
void ASwitch::applyValue(float value) {
    instrument->setParameter(parameterId, inverted ? 1.0f - value : value);
    invalidate();
}

// Undoes the inversion, so callers see the value in the switch's own orientation.
float ASwitch::getValue() const {
    const float value = instrument->getParameter(parameterId);
    return inverted ? 1.0f - value : value;
}

// The old id is unregistered before it is replaced, since removal is looked up by id.
void ASwitch::setParameterId(int32_t id) {
    if (GuiInterface* gui = instrument->getGuiInterface()) gui->removeReceptor(parameterId, this);
    parameterId = id;
    registerReceptor();
    refresh();
}

void ASwitch::setDescriptor(ASwitchDescriptor* newDescriptor) {
    descriptor = newDescriptor;
    invalidate();
}

// Scales to the position count, truncates and clamps: with 3 positions 0.5 gives 1, and 1.0 gives
// 3, clamped to 2.
int32_t ASwitch::positionOf(float value) const {
    const int32_t n = descriptor->positionCount;
    return std::clamp(static_cast<int32_t>(static_cast<float>(n) * value), 0, n - 1);
}

int32_t ASwitch::shownFrame() const {
    int32_t p = positionOf(getValue());
    if (descriptor->reversed) p = descriptor->positionCount - 1 - p;
    // The disabled frame is stored after the last position, at index positionCount.
    if (!enabled && descriptor->disabledFrame) p = descriptor->positionCount;
    return p;
}

void ASwitch::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (!visible || descriptor == nullptr) return;
    const CRect box = CRect::ofSize(atX, atY, width, height);
    int32_t p = positionOf(getValue());
    if (descriptor->reversed) p = descriptor->positionCount - 1 - p;
    redrawBackground(*this, context, box, 255);
    if (descriptor->secondBitmap != nullptr) {
        // The second bitmap uses the position without the disabled frame; redrawBackground then
        // runs at alpha 128 before the main frame is drawn.
        descriptor->secondBitmap->drawTransparent(*context, box, {0, p * descriptor->height});
        redrawBackground(*this, context, box, 128);
    }
    drawFrame(context, *descriptor, box, shownFrame());
}

// Only when the switch is assignable and the instrument is in learn mode; the press then opens the
// learn window and is consumed.
bool ASwitch::startsLearning() {
    if (!assignable || !instrument->isLearning()) return false;
    instrument->openMidiLearnWindow(this, parameterId);
    instrument->startLearning(parameterId);
    return true;
}

bool ASwitch::onMouseDown(int32_t, int32_t py, int32_t) {
    if (!enabled) return false;
    if (startsLearning()) return true;
    // Mode 0 steps to the next position, wrapping, and writes the middle of its slot: with 4
    // positions, 1 gives 2/4 + 0.125 = 0.625, which positionOf maps to 2; 3 wraps to 0.125. Mode 1
    // takes the height clicked: 15 of 20 gives 0.75. Other modes change nothing but still consume
    // the press.
    const int32_t n = descriptor->positionCount;
    if (descriptor->clickMode == 0) {
        const int32_t p = positionOf(getValue());
        applyValue(static_cast<float>((p + 1) % n) / static_cast<float>(n) + 0.5f / static_cast<float>(n));
    } else if (descriptor->clickMode == 1) {
        applyValue(static_cast<float>(py) / static_cast<float>(descriptor->height));
    }
    return true;
}

// ---- AKickButton ----

AKickButton::AKickButton(ASwitchDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId)
    : ASwitch(descriptor, instrument, parameterId, true) {}

// No enabled check here: the kick fires even on a disabled button.
bool AKickButton::onMouseDown(int32_t, int32_t, int32_t) {
    if (startsLearning()) return true;
    pressed = true;
    applyValue(1.0f);
    invalidate();
    return true;
}

bool AKickButton::onMouseUp(int32_t, int32_t, int32_t) {
    pressed = false;
    applyValue(0.0f);
    invalidate();
    return true;
}

void AKickButton::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (descriptor == nullptr) return;
    const CRect box = CRect::ofSize(atX, atY, width, height);
    // Frame 0 shows pressed, frame 1 released; reversed swaps them.
    int32_t frame = pressed ? 0 : 1;
    if (descriptor->reversed) frame = 1 - frame;
    redrawBackground(*this, context, box, 255);
    if (descriptor->secondBitmap != nullptr) {
        descriptor->secondBitmap->drawTransparent(*context, box, {0, frame * descriptor->height});
        redrawBackground(*this, context, box, 128);
    }
    drawFrame(context, *descriptor, box, frame);
}

// ---- ALamp ----

ALamp::ALamp(ASwitchDescriptor* descriptor) : descriptor(descriptor) {
    if (descriptor != nullptr) setBounds(0, 0, descriptor->width, descriptor->height);
}

ALamp::ALamp(ASwitchDescriptor* descriptor, InstrumentInterface* source, int32_t sourceIndex) : ALamp(descriptor) {
    this->source = source;
    this->sourceIndex = sourceIndex;
}

// Any non-zero state restarts the hold window and cancels a pending off, even when the state is
// unchanged. An off arriving within the hold is only noted; the lamp stays lit until idle or a
// later call finds the hold over.
void ALamp::setState(int32_t newState) {
    const int64_t now = getMilliseconds();
    if (newState != 0) {
        pendingOff = false;
        holdUntil = now + kHoldMs;
    }
    if (newState == state) return;
    if (newState != 0) {
        state = newState;
    } else if (now <= holdUntil) {
        pendingOff = true;
        return;
    } else {
        pendingOff = false;
        state = 0;
    }
    invalidate();
}

void ALamp::setDescriptor(ASwitchDescriptor* newDescriptor) {
    descriptor = newDescriptor;
    invalidate();
}

// With a source the lamp polls it at each idle; a pending off then ends through setState once a
// poll still reads zero after the hold. Without a source idle only completes a pending off.
void ALamp::idle() {
    if (source != nullptr) {
        setState(source->getLampState(sourceIndex));
        return;
    }
    if (pendingOff && getMilliseconds() > holdUntil) {
        pendingOff = false;
        state = 0;
        invalidate();
    }
}

void ALamp::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (descriptor == nullptr) return;
    const int32_t n = descriptor->positionCount;
    // Reversed lamps count from the other end, and the state is clamped to the filmstrip: 2
    // frames, state 1, reversed gives frame 0.
    const int32_t frame = std::clamp(descriptor->reversed ? n - 1 - state : state, 0, n - 1);
    const CRect box = CRect::ofSize(atX, atY, descriptor->width, descriptor->height);
    // A keyed frame leaves the lit frame's glow behind unless the parent paints under it first.
    if (descriptor->transparent) redrawBackground(*this, context, box, 255);
    drawFrame(context, *descriptor, box, frame);
}

}  // namespace obel
