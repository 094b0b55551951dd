// Holding JUCE's display-refresh timer of a window, and painting its pending repaints on request.
#include "platform/gui/WindowRepaints.h"

// The X11 declarations of JUCE's window system: its event handler re-reads a window's bounds.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <vector>

namespace obel::gui {

namespace {

::Window nativeWindowOf(juce::ComponentPeer& peer) {
    return static_cast<::Window>(reinterpret_cast<uintptr_t>(peer.getNativeHandle()));
}

}  // namespace

void holdRefreshTimer(juce::Component& window) {
    juce::ComponentPeer* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr) return;
    // JUCE sets the timer from the refresh rate of the window's display each time it reads the
    // window's bounds, and stops it for a rate that is not positive. The rates are replaced only
    // while it reads them for this window and put back at once: every other window keeps its timer.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    std::vector<std::optional<double>> rates;
    for (auto& display : displays.displays) {
        rates.push_back(display.verticalFrequencyHz);
        display.verticalFrequencyHz = -1.0;
    }
    // The event JUCE answers by reading the bounds again and nothing else: the window changed its
    // position within its parent (which it did not).
    XEvent event{};
    event.xgravity.type = GravityNotify;
    event.xgravity.display = windowSystem->getDisplay();
    event.xgravity.event = event.xgravity.window = nativeWindowOf(*peer);
    // Every peer on Linux is JUCE's one X11 peer class, whose first base is ComponentPeer.
    windowSystem->handleWindowMessage(reinterpret_cast<juce::LinuxComponentPeer*>(peer), event);
    for (std::size_t i = 0; i < rates.size() && i < static_cast<std::size_t>(displays.displays.size()); ++i)
        displays.displays.getReference(static_cast<int>(i)).verticalFrequencyHz = rates[i];
}

void paintPendingRepaints(juce::Component& window) {
    juce::ComponentPeer* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || windowSystem == nullptr) return;
    // The completions of earlier image uploads that have arrived: a window still waiting for one
    // paints nothing.
    windowSystem->processPendingPaintsForWindow(nativeWindowOf(*peer));
    peer->performAnyPendingRepaintsNow();
}

}  // namespace obel::gui
