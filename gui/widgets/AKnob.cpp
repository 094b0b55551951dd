// Knob and fader: frames and handle offsets, drag modes, gestures, value popups, drawing.
#include "gui/widgets/AKnob.h"

#include "gui/widgets/APopups.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/GuiInterface.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace obel {

namespace {

// A full turn in radians; angleValue measures pointer angles within 0 to kTwoPi.
constexpr float kTwoPi = 6.2831853f;

// Shift or the right button. onMouseDown uses this either to switch to the second id or, when
// there is none, to pick the fine span.
bool selectsSecond(int32_t buttons) { return (buttons & (gui::buttons::kShift | gui::buttons::kRight)) != 0; }

}  // namespace

// ---- AKnob ----

AKnob::AKnob(AKnobDescriptor* descriptor, InstrumentInterface* instrument, int32_t primaryId, int32_t secondId,
             bool assignable)
    : AAssignableComponent(assignable),
      springBack(descriptor->springBack),
      descriptor(descriptor),
      instrument(instrument),
      currentId(primaryId),
      primaryId(primaryId),
      secondId(secondId) {
    // The frame starts from the primary parameter's stored value, so the first draw is right
    // before any receptor callback arrives.
    frame = frameFor(instrument->getParameter(primaryId));
    setBounds(0, 0, descriptor->width, descriptor->height);
    // Both ids are registered so the popup refreshes on either. parameterChanged moves the frame
    // only for primaryId.
    registerReceptors();
    popup = std::make_unique<AControlPopup>(instrument, primaryId, secondId, popupChoiceA, popupChoiceB);
    // currentId still equals primaryId here. The flag decides whether Shift may send a learn press
    // to the second id.
    primaryAssignable = instrument->isParameterAssignable(currentId);
}

// Asks the parent panel to drop the popup as a modal before the unique_ptr destroys it along with
// the knob.
AKnob::~AKnob() { closeValuePopup(); }

void AKnob::registerReceptors() {
    if (GuiInterface* gui = instrument->getGuiInterface()) {
        gui->addReceptor(primaryId, this);
        if (secondId >= 0) gui->addReceptor(secondId, this);
    }
}

// Truncates and then clamps. With frameCount 64, a value of 0.5 gives frame 32, 1.0 gives 64
// clamped to 63, and a negative value gives 0.
int32_t AKnob::frameFor(float value) const {
    const auto f = static_cast<int32_t>(static_cast<float>(descriptor->frameCount) * value);
    return std::clamp(f, 0, descriptor->frameCount - 1);
}

// With reversed strips the stored frame is mirrored. For example, frameCount 64 and frame 10 shows
// image 53.
int32_t AKnob::getShownFrame() const { return descriptor->reversedFrames ? descriptor->frameCount - 1 - frame : frame; }

// Keeps the position and takes the new size, then recomputes the frame from the current value.
// That recompute only takes effect while currentId is primaryId.
void AKnob::setDescriptor(AKnobDescriptor* newDescriptor) {
    descriptor = newDescriptor;
    setBounds(x, y, descriptor->width, descriptor->height);
    parameterChanged(currentId, getValue());
}

// Writes the parameter being edited. While that is the second id the frame is left alone, because
// the filmstrip follows only the primary value.
void AKnob::setValue(float value) {
    instrument->setParameter(currentId, value);
    if (currentId == secondId) return;
    const int32_t newFrame = frameFor(value);
    if (newFrame != frame) {
        frame = newFrame;
        invalidate();
    }
}

float AKnob::getValue() { return instrument->getParameter(currentId); }

// Moves only the primary registration. The second id's receptor stays, and the frame is not
// recomputed until the next parameterChanged.
void AKnob::setParameterId(int32_t id) {
    if (GuiInterface* gui = instrument->getGuiInterface()) {
        gui->removeReceptor(primaryId, this);
        gui->addReceptor(id, this);
    }
    primaryId = currentId = id;
}

// A differing selection changes what draw paints. That changes appearance even when the frame
// stays put, hence the separate invalidate when the flag flips.
void AKnob::updateFromSelection() {
    float value = 0.0f;
    bool nowDiffers = false;
    instrument->getSelectionValue(currentId, value, nowDiffers);
    const bool changed = nowDiffers != differs;
    differs = nowDiffers;
    parameterChanged(currentId, value);
    if (changed) invalidate();
}

void AKnob::parameterChanged(int id, float value) {
    if (popup != nullptr) popup->invalidate();
    if (id != primaryId) return;
    const int32_t newFrame = frameFor(value);
    if (newFrame != frame) {
        frame = newFrame;
        invalidate();
    }
}

// Mode 2, and a pointer exactly on the centre (where dy/r would be 0/0), both return the current
// value unchanged. Otherwise a is 0 straight down and pi straight up; the right half is mirrored
// to 2pi - a. For example, pointing straight left gives t = pi/2 and straight right gives 3pi/2.
float AKnob::angleValue(int32_t px, int32_t py, float current) {
    const int32_t dx = px - descriptor->centreX, dy = py - descriptor->centreY;
    if (mode == 2 || (dx == 0 && dy == 0)) return getValue();
    const float r = std::sqrt(static_cast<float>(dx * dx + dy * dy));
    const float a = std::acos(static_cast<float>(dy) / r);
    const float t = dx <= 0 ? a : kTwoPi - a;  // clockwise from straight down
    float result;
    // Mode 0 maps the arc between the descriptor's angles linearly. With start 0.5 and end 5.8,
    // pointing up (t = 3.1416) gives 2.6416 / 5.3, about 0.498.
    if (mode == 0) {
        result = (std::clamp(t, descriptor->startAngle, descriptor->endAngle) - descriptor->startAngle) /
                 (descriptor->endAngle - descriptor->startAngle);
    } else {
        // Mode 1 works in turns. The press call (current -1) returns the raw fraction so the
        // offset can be taken; later calls subtract the offset and wrap. For example, a press at
        // 0.25 on value 0.6 stores -0.35, so a pointer at 0.8 gives 1.15, wrapped to 0.15.
        const float f = std::clamp(t, 0.0f, kTwoPi) / kTwoPi;
        if (current <= -0.5f) return f;
        result = f - angleOffset;
        if (result < 0.0f)
            result += 1.0f;
        else if (result > 1.0f)
            result -= 1.0f;
    }
    // Unless jumps are allowed, a reading that crosses the ends is refused. From 0.95 a reading of
    // 0.05 keeps 0.95, and from 0.05 a reading of 0.9 keeps 0.05.
    if (current > -0.5f && !descriptor->allowJump) {
        if (current > 0.9f && result < 0.3f) result = current;
        if (current < 0.1f && result > 0.7f) result = current;
    }
    return result;
}

bool AKnob::onMouseDown(int32_t px, int32_t py, int32_t buttons) {
    // Coordinates are negated here and in onMouseMoved alike, so startY and later pointer
    // positions share one sign. A linear drag therefore runs the other way.
    if (inverted) {
        px = -px;
        py = -py;
    }
    if (!enabled) return false;
    moved = false;
    hoverStart = 0;
    // Returns before beginEdit. gestureOpen stays false and dragging stays off, so the release
    // ends no gesture and moves change nothing.
    if (assignable && instrument->isLearning()) {
        const int32_t target =
            primaryAssignable && (buttons & gui::buttons::kShift) != 0 && secondId >= 0 ? secondId : primaryId;
        instrument->openMidiLearnWindow(this, target);
        instrument->startLearning(target);
        return true;
    }
    const int64_t now = getMilliseconds();
    // A second press within the interval resets to the default as a gesture of its own. Setting
    // moved here means a release never steps the value while double-click is enabled. Example:
    // interval 300, presses at 1000 and 1200 ms, 200 < 300, so it resets.
    if (descriptor->doubleClickInterval > 0) {
        if (now - lastPress < descriptor->doubleClickInterval) {
            instrument->beginEdit(currentId);
            setValue(descriptor->defaultValue);
            instrument->endEdit(currentId);
        }
        lastPress = now;
        moved = true;
    }
    mode = instrument->getKnobMode();
    // Alt toggles between linear and the host's mode: host 2 becomes 0, anything else becomes 2.
    // circularAllowed false then forces linear regardless.
    if ((buttons & gui::buttons::kAlt) != 0) mode = mode == 2 ? 0 : 2;
    if (!descriptor->circularAllowed) mode = 2;
    // Reset on each press. Shift or right either changes the id or narrows the span, never both.
    span = normalSpan;
    if (secondId >= 0 && selectsSecond(buttons)) {
        currentId = secondId;
    } else {
        currentId = primaryId;
        if (selectsSecond(buttons)) span = fineSpan;
    }
    // Read after currentId is chosen, so a linear drag starts from the value of the parameter
    // actually being edited.
    startValue = getValue();
    instrument->beginEdit(currentId);
    gestureOpen = true;
    // Stops a spring-back left from an earlier release, so idle does not fight the new drag.
    springActive = false;
    dragging = true;
    startY = py;
    // Mode 0 jumps straight to the pointer's angle. Mode 1 stores the gap between pointer and
    // value so nothing jumps. Mode 2 waits for movement.
    if (mode == 0)
        setValue(angleValue(px, py, getValue()));
    else if (mode == 1)
        angleOffset = angleValue(px, py, -1.0f) - getValue();
    if (instrument->isClickPopupEnabled()) openValuePopup();
    return true;
}

bool AKnob::onMouseMoved(int32_t px, int32_t py, int32_t) {
    if (inverted) {
        px = -px;
        py = -py;
    }
    if (!enabled) return false;
    if (!dragging) return true;
    // Dragging sets a single value, so a mixed selection no longer differs.
    differs = false;
    float value;
    if (mode == 0 || mode == 1) {
        value = angleValue(px, py, getValue());
    } else {
        // Linear: 0.5 start moved 64 px up with span 128 gives 1.0. With the fine span 2000 the
        // same move adds only 0.032.
        const double linear = static_cast<double>(startValue) - static_cast<double>(py - startY) / span;
        value = static_cast<float>(std::clamp(linear, 0.0, 1.0));
    }
    setValue(value);
    moved = true;
    return true;
}

bool AKnob::onMouseUp(int32_t, int32_t, int32_t) {
    // A click without movement steps by one frame and wraps. For example, with frameCount 4, 0.75
    // goes to 1.0, which becomes 0. The step writes currentId, which may still be the second id,
    // and lands inside the open gesture because endEdit comes after.
    if (!moved && descriptor->stepOnClick) {
        float v = getValue() + 1.0f / static_cast<float>(descriptor->frameCount);
        if (v >= 1.0f) v = 0.0f;
        setValue(v);
    }
    closeValuePopup();
    // Only a gesture this knob's press began is ended: a learn press opened none.
    if (gestureOpen) {
        instrument->endEdit(currentId);
        gestureOpen = false;
    }
    dragging = false;
    // Records where the animation starts; idle then interpolates towards kSpringTarget.
    if (springBack) {
        springActive = true;
        springStart = getMilliseconds();
        springFrom = getValue();
    }
    // Restores the primary id so later setValue and getValue calls outside a drag address it.
    currentId = primaryId;
    return true;
}

bool AKnob::onMouseLeave() {
    closeValuePopup();
    return true;
}

// The timer starts only once per hover. hoverStart 0 means no pending popup, and press, leave and
// closeValuePopup all reset it.
bool AKnob::onMouseOver(int32_t, int32_t) {
    if (!enabled) return false;
    if (hoverStart == 0 && instrument->isHoverPopupEnabled()) hoverStart = getMilliseconds();
    return true;
}

void AKnob::idle() {
    const int64_t now = getMilliseconds();
    // Linear over kSpringDurationMs. For example, from 0.9 with 100 ms elapsed the value is 0.9 +
    // (0.5 - 0.9) * 0.5 = 0.7; past 200 ms it snaps to exactly 0.5 and stops.
    if (springActive) {
        const int64_t elapsed = now - springStart;
        if (elapsed > kSpringDurationMs) {
            springActive = false;
            setValue(kSpringTarget);
        } else {
            setValue(springFrom + (kSpringTarget - springFrom) * static_cast<float>(elapsed) /
                                      static_cast<float>(kSpringDurationMs));
        }
    }
    // Opens the hover popup once after the delay and clears the timer, so it is not reopened on
    // every idle.
    if (hoverStart > 0 && now - hoverStart > kHoverDelayMs) {
        openValuePopup();
        hoverStart = 0;
    }
}

// Without a parent panel nothing opens. The popup is recreated if it is absent, then placed beside
// the knob within the limits and shown as the panel's modal.
void AKnob::openValuePopup() {
    APanel* panel = parentPanelOf(*this);
    if (panel == nullptr) return;
    if (popup == nullptr)
        popup = std::make_unique<AControlPopup>(instrument, primaryId, secondId, popupChoiceA, popupChoiceB);
    placeBeside(*this, *popup, kPopupXLimit, kPopupYLimit);
    panel->openModal(popup.get());
}

void AKnob::closeValuePopup() {
    // Clears the hover timer even when there is no panel to close the popup in.
    hoverStart = 0;
    if (popup != nullptr)
        if (APanel* panel = parentPanelOf(*this)) panel->closeModal(popup.get());
}

void AKnob::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (!visible) return;
    const CRect box = CRect::ofSize(atX, atY, width, height);
    // The strip is vertical: image n starts at y = n * height of the widget.
    const gui::Point source{0, getShownFrame() * height};
    const bool hasParent = parentPanelOf(*this) != nullptr;
    if (hasParent) redrawBackground(*this, context, box, 255);
    // With a second bitmap inside a panel, the second bitmap is drawn, then the filmstrip (only
    // for a differing selection), then a background pass with 128 over both. When values agree the
    // filmstrip is drawn again on top.
    if (descriptor->secondBitmap != nullptr && hasParent) {
        descriptor->secondBitmap->drawTransparent(*context, box, source);
        if (differs) descriptor->filmstrip->drawTransparent(*context, box, source);
        redrawBackground(*this, context, box, 128);
    }
    if (!differs) {
        if (descriptor->transparent)
            descriptor->filmstrip->drawTransparent(*context, box, source);
        else
            descriptor->filmstrip->draw(*context, box, source);
    }
    // Applied last so the disabled veil covers everything above.
    veilWhenDisabled(*this, context, box);
}

// ---- ASlider ----

ASlider::ASlider(ASliderDescriptor* descriptor, InstrumentInterface* instrument, int32_t parameterId, bool assignable)
    : AAssignableComponent(assignable), descriptor(descriptor), instrument(instrument), parameterId(parameterId) {
    handleOffset = offsetFor(instrument->getParameter(parameterId));
    setBounds(0, 0, descriptor->width, descriptor->height);
    if (GuiInterface* gui = instrument->getGuiInterface()) gui->addReceptor(parameterId, this);
    // A stepped slider uses its own height for both spans, so dragging its full height crosses the
    // range and Shift gives no finer control.
    if (descriptor->positionCount > 0)
        normalSpan = fineSpan = static_cast<float>(descriptor->height);
    else {
        normalSpan = AKnob::kNormalSpan;
        fineSpan = AKnob::kFineSpan;
    }
    span = normalSpan;
    popup = std::make_unique<AControlPopup>(instrument, parameterId, -1, nullptr, nullptr);
    assignableParameter = instrument->isParameterAssignable(parameterId);
}

ASlider::~ASlider() { closeValuePopup(); }

// Continuous: travel 52 and value 0.25 give 39; value 1 gives 0. Stepped with n 3: value 0.2 gives
// step 0 and offset 52; 0.5 gives 26; 1.0 gives step 3, clamped to 2, and offset 0. n 1 returns
// travel and avoids dividing by n - 1 = 0.
int32_t ASlider::offsetFor(float value) const {
    const int32_t n = descriptor->positionCount;
    if (n <= 0) return static_cast<int32_t>((1.0f - value) * static_cast<float>(descriptor->travel));
    const int32_t step = std::min(static_cast<int32_t>(static_cast<float>(n) * value), n - 1);
    if (n == 1) return descriptor->travel;
    return static_cast<int32_t>((1.0f - static_cast<float>(step) / static_cast<float>(n - 1)) *
                                static_cast<float>(descriptor->travel));
}

void ASlider::applyValue(float value) {
    // Writes only when the value differs, so echoing a stored value does not reach setParameter.
    // The handle and popup still refresh.
    if (instrument->getParameter(parameterId) != value) instrument->setParameter(parameterId, value);
    if (popup != nullptr) popup->invalidate();
    const int32_t newOffset = offsetFor(value);
    if (newOffset != handleOffset) {
        handleOffset = newOffset;
        invalidate();
    }
}

void ASlider::updateFromSelection() {
    float value = 0.0f;
    bool nowDiffers = false;
    instrument->getSelectionValue(parameterId, value, nowDiffers);
    const bool changed = nowDiffers != differs;
    differs = nowDiffers;
    parameterChanged(parameterId, value);
    if (changed) invalidate();
}

// The id is ignored because the slider registers a single parameter.
void ASlider::parameterChanged(int, float value) {
    const int32_t newOffset = offsetFor(value);
    if (newOffset != handleOffset) {
        handleOffset = newOffset;
        invalidate();
    }
}

// Unlike the knob, there is no inversion, double-click or drag mode. A learn press returns before
// beginEdit, leaving gestureOpen false.
bool ASlider::onMouseDown(int32_t px, int32_t py, int32_t buttons) {
    if (!enabled) return false;
    moved = false;
    hoverStart = 0;
    if (assignable && instrument->isLearning()) {
        instrument->openMidiLearnWindow(this, parameterId);
        instrument->startLearning(parameterId);
        return true;
    }
    instrument->beginEdit(parameterId);
    gestureOpen = true;
    span = selectsSecond(buttons) ? fineSpan : normalSpan;
    dragging = true;
    startCoord = descriptor->horizontal ? px : py;
    startValue = instrument->getParameter(parameterId);
    if (instrument->isClickPopupEnabled()) openValuePopup();
    return true;
}

bool ASlider::onMouseMoved(int32_t px, int32_t py, int32_t) {
    if (!enabled) return false;
    if (!dragging) return true;
    differs = false;
    // Signs make right and up raise the value. For a stepped slider of height 61, dragging up 30
    // px from 0 gives about 0.49.
    const int32_t delta = descriptor->horizontal ? startCoord - px : py - startCoord;
    applyValue(std::clamp(startValue - static_cast<float>(delta) / span, 0.0f, 1.0f));
    moved = true;
    return true;
}

bool ASlider::onMouseUp(int32_t px, int32_t py, int32_t) {
    if (!moved && descriptor->stepOnClick) {
        const int32_t n = descriptor->positionCount;
        const int32_t coordinate = descriptor->horizontal ? px : py;
        // With more than two positions, a click past the handle offset steps down, otherwise up,
        // and both ends wrap. For example, n 4 at 0.25 goes to 0.0 or 0.5; stepping down from 0
        // gives -0.25, which becomes 1.
        const float step = n > 2 && coordinate > handleOffset ? -1.0f : 1.0f;
        float v = instrument->getParameter(parameterId) + step / static_cast<float>(n);
        if (v >= 1.0f)
            v = 0.0f;
        else if (v < 0.0f)
            v = 1.0f;
        applyValue(v);
    }
    // The step above is applied before endEdit, so it belongs to the press's gesture.
    if (gestureOpen) {
        instrument->endEdit(parameterId);
        gestureOpen = false;
    }
    closeValuePopup();
    dragging = false;
    return true;
}

bool ASlider::onMouseLeave() {
    closeValuePopup();
    return true;
}

bool ASlider::onMouseOver(int32_t, int32_t) {
    if (enabled && hoverStart == 0 && instrument->isHoverPopupEnabled()) hoverStart = getMilliseconds();
    return true;
}

void ASlider::idle() {
    if (hoverStart > 0 && getMilliseconds() - hoverStart > AKnob::kHoverDelayMs) {
        openValuePopup();
        hoverStart = 0;
    }
}

void ASlider::openValuePopup() {
    APanel* panel = parentPanelOf(*this);
    // An unnamed parameter gets no popup.
    if (panel == nullptr || instrument->getParameterName(parameterId).empty()) return;
    if (popup == nullptr) popup = std::make_unique<AControlPopup>(instrument, parameterId, -1, nullptr, nullptr);
    placeBeside(*this, *popup, AKnob::kPopupXLimit, AKnob::kPopupYLimit);
    panel->openModal(popup.get());
}

void ASlider::closeValuePopup() {
    hoverStart = 0;
    if (popup != nullptr)
        if (APanel* panel = parentPanelOf(*this)) panel->closeModal(popup.get());
}

CRect ASlider::handleRect(int32_t atX, int32_t atY) const {
    const ASliderDescriptor& d = *descriptor;
    if (d.horizontal) {
        // The horizontal offset counts from the right end of the travel, so the handle's left edge
        // is travel - offset.
        const int32_t left = atX + d.travel - handleOffset;
        return CRect::ofSize(left, atY, d.x1, d.y1);
    }
    // Vertical: the box spans the ordered x1/x2 and y1/y2 corners, moved down by the offset.
    return CRect{atX + std::min(d.x1, d.x2), atY + handleOffset + std::min(d.y1, d.y2), atX + std::max(d.x1, d.x2),
                 atY + handleOffset + std::max(d.y1, d.y2)};
}

void ASlider::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (!visible) return;
    const ASliderDescriptor& d = *descriptor;
    const CRect box = CRect::ofSize(atX, atY, width, height);
    // Without a track bitmap the panel background fills the box.
    if (d.track != nullptr)
        d.track->draw(*context, box, {d.trackXOffset, 0});
    else
        redrawBackground(*this, context, box, 255);
    const CRect handle = handleRect(atX, atY);
    if (d.shadow != nullptr && parentPanelOf(*this) != nullptr) {
        const gui::Point shift = d.horizontal ? gui::Point{d.travel - handleOffset, 0} : gui::Point{0, handleOffset};
        // shift.x + corner.x reduces to handle.left - atX, so the background is taken from the
        // handle's own spot within the slider.
        const gui::Point corner{handle.left - atX - shift.x, handle.top - atY - shift.y};
        redrawBackground(*this, context, handle, 255, {shift.x + corner.x, shift.y + corner.y});
        d.shadow->drawTransparent(*context, handle, {0, 0});
        if (differs && d.handle != nullptr) d.handle->drawTransparent(*context, handle, {0, 0});
        redrawBackground(*this, context, handle, 128, {shift.x + corner.x, shift.y + corner.y});
    }
    if (!differs && d.handle != nullptr) d.handle->drawTransparent(*context, handle, {0, 0});
    veilWhenDisabled(*this, context, box);
}

}  // namespace obel
