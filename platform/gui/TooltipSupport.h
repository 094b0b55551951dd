// The editor window's own tooltips: shown after the pointer rests 500 ms on a view with a tooltip.
#pragma once

#include <cstdint>
#include <memory>

namespace juce {
class Component;
class String;
}  // namespace juce

namespace obel::gui {

// Tooltips for one window component (the frame's, a juce::TooltipClient): the process's shared
// tooltip window, which keeps JUCE's shorter delay for the Sound MAP, leaves a component marked by
// ownsTooltips alone.
//
// JUCE's tooltip window asks where the pointer is ten times a second for as long as it exists, and
// has the desktop ask too: an open editor would wake the message thread and JUCE's timer thread
// forty times a second while nothing moves. These tips are timed by the window's idle instead (the
// frame's, every 34 ms), from the pointer position its events left, with the rules of JUCE's
// tooltip window: a tip shows once the tip under the pointer has stayed the same for the delay; while
// one shows (or within 500 ms after it went) another shows at once; a press, a wheel turn, a button
// held, or the pointer leaving the window hides it. The tip is drawn by the look's tooltip drawing
// in a window made when it shows and deleted when it goes.
// Made, used and destroyed on the message thread, while the window exists.
class TooltipSupport {
public:
    static constexpr int kDelayMs = 500;

    explicit TooltipSupport(juce::Component& window);
    ~TooltipSupport();
    TooltipSupport(const TooltipSupport&) = delete;
    TooltipSupport& operator=(const TooltipSupport&) = delete;

    // The tip these tooltips show for a component: its own for the window, none for any other.
    juce::String getTipFor(juce::Component& component) const;
    // A press or a wheel turn in the window: a tip on screen goes.
    void dismiss();
    // The window's idle: shows, changes or hides the tip.
    void idle();
    bool isShowingTip() const;

    // True for a component whose tooltips a TooltipSupport shows.
    static bool ownsTooltips(const juce::Component& component);

private:
    class TipWindow;
    void show(const juce::String& tip);
    void hide();

    juce::Component& window;
    std::unique_ptr<TipWindow> tipWindow;   // while a tip shows
    std::unique_ptr<juce::String> lastTip;  // the tip under the pointer at the last idle
    juce::Component* lastComponent = nullptr;
    int lastX = 0, lastY = 0;     // pointer, screen coordinates
    uint32_t lastChangeTime = 0;  // ms: the tip under the pointer changed or it moved quickly
    uint32_t lastHideTime = 0;
    bool dismissed = false;
};

}  // namespace obel::gui
