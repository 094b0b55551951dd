// The editor window's own tooltips: shown after the pointer rests 500 ms on a view with a tooltip.
#pragma once

#include <memory>

namespace juce {
class Component;
class TooltipWindow;
}  // namespace juce

namespace obel::gui {

// A tooltip window that answers only for one window component (the frame's): the process's shared
// tooltip window, which keeps JUCE's shorter delay for the Sound MAP, leaves a component marked by
// ownsTooltips alone. Made and destroyed on the message thread, while the window exists.
class TooltipSupport {
public:
    static constexpr int kDelayMs = 500;

    explicit TooltipSupport(juce::Component& window);
    ~TooltipSupport();
    TooltipSupport(const TooltipSupport&) = delete;
    TooltipSupport& operator=(const TooltipSupport&) = delete;

    juce::TooltipWindow& getWindow() const;

    // True for a component whose tooltips a TooltipSupport shows.
    static bool ownsTooltips(const juce::Component& component);

private:
    class OwnWindow;
    juce::Component& window;
    std::unique_ptr<OwnWindow> tips;
};

}  // namespace obel::gui
