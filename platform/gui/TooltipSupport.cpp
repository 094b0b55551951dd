// The editor window's own tooltips, timed by its idle.
#include "platform/gui/TooltipSupport.h"

#include "platform/gui/WindowRepaints.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel::gui {

namespace {

const juce::Identifier kOwnTooltips{"obelOwnTooltips"};
// As JUCE's tooltip window: a pointer that moved further than this since the last look restarts
// the delay, and within this long after a tip went the next one shows at once.
constexpr int kQuickMoveDistance = 12;
constexpr uint32_t kReshowWithinMs = 500;

}  // namespace

// The tip on screen, drawn and placed as JUCE's tooltip window draws and places its tips.
class TooltipSupport::TipWindow : public juce::Component {
public:
    explicit TipWindow(const juce::String& tip) : tip(tip) {
        setAlwaysOnTop(true);
        setOpaque(true);
        setAccessible(false);
    }

    void showAt(juce::Point<int> screenPosition) {
        const juce::Displays::Display* display =
            juce::Desktop::getInstance().getDisplays().getDisplayForPoint(screenPosition);
        if (display == nullptr) return;
        setBounds(getLookAndFeel().getTooltipBounds(tip, screenPosition, display->userArea));
        setVisible(true);
        addToDesktop(juce::ComponentPeer::windowHasDropShadow | juce::ComponentPeer::windowIsTemporary |
                     juce::ComponentPeer::windowIgnoresKeyPresses | juce::ComponentPeer::windowIgnoresMouseClicks);
        toFront(false);
        // Painted now and at the frame's idles, not from a refresh timer of its own.
        holdRefreshTimer(*this);
        paintPendingRepaints(*this);
    }

    void paint(juce::Graphics& g) override { getLookAndFeel().drawTooltip(g, tip, getWidth(), getHeight()); }

    const juce::String tip;
};

TooltipSupport::TooltipSupport(juce::Component& window) : window(window), lastTip(std::make_unique<juce::String>()) {
    window.getProperties().set(kOwnTooltips, true);
}

TooltipSupport::~TooltipSupport() {
    hide();
    window.getProperties().remove(kOwnTooltips);
}

juce::String TooltipSupport::getTipFor(juce::Component& component) const {
    // As JUCE's tooltip window: tips only while a window of this process has the focus.
    if (&component != &window || !juce::Process::isForegroundProcess() ||
        juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() ||
        component.isCurrentlyBlockedByAnotherModalComponent())
        return {};
    auto* client = dynamic_cast<juce::TooltipClient*>(&component);
    return client != nullptr ? client->getTooltip() : juce::String();
}

void TooltipSupport::dismiss() {
    if (tipWindow != nullptr) dismissed = true;
}

bool TooltipSupport::isShowingTip() const { return tipWindow != nullptr; }

void TooltipSupport::idle() {
    const juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    juce::Component* under = source.isTouch() ? nullptr : source.getComponentUnderMouse();
    if (under != &window) under = nullptr;  // the shared tooltip window serves the others
    const juce::String tip = under != nullptr ? getTipFor(*under) : juce::String();
    const juce::Point<int> pointer = source.getScreenPosition().roundToInt();
    const bool movedQuickly = pointer.getDistanceFrom({lastX, lastY}) > kQuickMoveDistance;
    lastX = pointer.x;
    lastY = pointer.y;
    const bool tipChanged = tip != *lastTip || under != lastComponent;
    const uint32_t now = juce::Time::getMillisecondCounter();
    *lastTip = tip;
    lastComponent = under;
    if (tipChanged || dismissed || movedQuickly) lastChangeTime = now;

    if (tipWindow != nullptr || now < lastHideTime + kReshowWithinMs) {
        if (under == nullptr || dismissed || tip.isEmpty())
            hide();
        else if (tipChanged)
            show(tip);
    } else if (tip.isNotEmpty() && now > lastChangeTime + static_cast<uint32_t>(kDelayMs)) {
        show(tip);
    }
    if (tipWindow != nullptr) paintPendingRepaints(*tipWindow);
}

void TooltipSupport::show(const juce::String& tip) {
    const juce::MouseInputSource source = juce::Desktop::getInstance().getMainMouseSource();
    // A tip does not show where the last press was, as with JUCE's tooltip window.
    if (source.getLastMouseDownPosition().roundToInt() == juce::Point<int>{lastX, lastY}) return;
    tipWindow = std::make_unique<TipWindow>(tip);
    tipWindow->showAt({lastX, lastY});
    dismissed = false;
}

void TooltipSupport::hide() {
    dismissed = false;
    if (tipWindow == nullptr) return;
    tipWindow.reset();
    lastHideTime = juce::Time::getMillisecondCounter();
}

bool TooltipSupport::ownsTooltips(const juce::Component& component) {
    return component.getProperties().contains(kOwnTooltips);
}

}  // namespace obel::gui
