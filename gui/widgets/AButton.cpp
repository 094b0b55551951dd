// Push button: press and release reports, pressed look, name popup after a hover.
#include "gui/widgets/AButton.h"

#include "gui/widgets/APopups.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/InstrumentInterface.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/Bitmap.h"

namespace obel {

namespace {
constexpr int32_t kNamePopupXLimit = 700;  // at 701 and beyond the popup opens to the left
constexpr int32_t kNamePopupYLimit = 400;
}  // namespace

// Set by closeNamePopup and cleared by openNamePopup. A hover that starts less than kQuickReopenMs
// after any button's popup closed opens its own popup at once. For example, a popup closes at
// 10000 and the next button is entered at 10030: 30 < 50, so its name shows without the usual
// wait.
int64_t AButton::lastNamePopupClose = 0;

AButton::AButton(AButtonDescriptor* descriptor, InstrumentInterface* instrument)
    : descriptor(descriptor), instrument(instrument) {
    // With a null descriptor the bounds stay 0 by 0, and draw returns before painting anything.
    if (descriptor != nullptr) setBounds(0, 0, descriptor->width, descriptor->height);
}

// Takes the popup out of the panel's modal slot before the unique_ptr destroys it along with the
// button.
AButton::~AButton() { closeNamePopup(); }

// Redraws only on a real change, so repeating the current state costs nothing.
void AButton::setState(int32_t newState) {
    if (newState != state) {
        state = newState;
        invalidate();
    }
}

void AButton::setVariant(int32_t newVariant) {
    variant = newVariant;
    invalidate();
}

void AButton::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (!visible) return;
    const CRect box = CRect::ofSize(atX, atY, width, height);
    if (descriptor == nullptr) return;
    if (descriptor->shadow != nullptr && parentPanelOf(*this) != nullptr) {
        redrawBackground(*this, context, box, 255);
        // The shadow row follows the state: with a height of 20, state 1 reads from y 20.
        descriptor->shadow->drawTransparent(*context, box, {0, state * descriptor->height});
        redrawBackground(*this, context, box, 128);
    }
    // A disabled button with no disabled bitmap still shows its normal filmstrip frame.
    if (!enabled && descriptor->disabled != nullptr)
        descriptor->disabled->drawTransparent(*context, box, {0, 0});
    else if (descriptor->filmstrip != nullptr)
        descriptor->filmstrip->drawTransparent(*context, box, {0, descriptor->frameOffset(state, variant)});
}

bool AButton::onMouseDown(int32_t, int32_t, int32_t buttons) {
    if (!enabled) return false;
    // The state is set before the listener runs, so buttonPressed already sees getState() == 1.
    if (showsPress && state != 1) {
        state = 1;
        invalidate();
    }
    if (listener != nullptr) listener->buttonPressed(this, buttons);
    return true;
}

bool AButton::onMouseUp(int32_t, int32_t, int32_t buttons) {
    // There is no enabled check here, and the listener is told before the state drops back to 0.
    if (listener != nullptr) listener->buttonReleased(this, buttons);
    if (showsPress && state != 0) {
        state = 0;
        invalidate();
    }
    return true;
}

bool AButton::onMouseOver(int32_t, int32_t) {
    if (!enabled) return false;
    // A running hover timer is not restarted by further moves over the button.
    if (hoverStart != 0) return true;
    if (instrument != nullptr && instrument->isHoverPopupEnabled()) {
        hoverStart = getMilliseconds();
        if (hoverStart - lastNamePopupClose < kQuickReopenMs) openNamePopup();
    }
    return true;
}

bool AButton::onMouseLeave() {
    closeNamePopup();
    return true;
}

void AButton::idle() {
    // Fires once, because openNamePopup zeroes hoverStart. Hover at 5000 and idle at 6001: 1001 >
    // 1000 opens.
    if (hoverStart > 0 && getMilliseconds() - hoverStart > kHoverDelayMs) openNamePopup();
}

void AButton::openNamePopup() {
    // Zeroing lastNamePopupClose ends any quick-reopen window until some popup closes again.
    hoverStart = 0;
    lastNamePopupClose = 0;
    APanel* panel = parentPanelOf(*this);
    if (panel == nullptr || name.empty()) return;
    if (namePopup == nullptr) namePopup = std::make_unique<ANamePopup>(name);
    placeBeside(*this, *namePopup, kNamePopupXLimit, kNamePopupYLimit);
    // The popup is made once and reused; if the panel refuses it as modal, it is dropped and
    // getNamePopup answers null.
    if (!panel->openModal(namePopup.get())) namePopup.reset();
}

void AButton::closeNamePopup() {
    hoverStart = 0;
    if (namePopup == nullptr) return;
    // Stamped only when a popup existed, so leaving a button whose popup never opened does not arm
    // the quick reopen.
    lastNamePopupClose = getMilliseconds();
    if (APanel* panel = parentPanelOf(*this)) panel->closeModal(namePopup.get());
    namePopup.reset();
}

}  // namespace obel
