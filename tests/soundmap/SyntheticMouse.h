// Mouse input for component tests: presses, drags and releases delivered to a component as JUCE
// would deliver them, with chosen buttons and modifier keys.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel::test {

class SyntheticMouse {
public:
    explicit SyntheticMouse(juce::Component& target) : target(target) {}

    void press(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier) {
        downAt = at;
        downTime = juce::Time::getCurrentTime();
        held = buttons;
        target.mouseDown(event(at, buttons, false));
    }
    void drag(juce::Point<float> to) {
        target.mouseDrag(event(to, held, true));
        dragged = true;
    }
    void release(juce::Point<float> at) {
        // The release event carries the buttons that were down, as JUCE reports it.
        target.mouseUp(event(at, held, dragged));
        dragged = false;
    }
    void click(juce::Point<float> at, juce::ModifierKeys buttons = juce::ModifierKeys::leftButtonModifier) {
        press(at, buttons);
        release(at);
    }
    void clickCentre() { click(target.getLocalBounds().getCentre().toFloat()); }

private:
    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods, bool wasDragged) {
        return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &target, &target,
                                juce::Time::getCurrentTime(), downAt, downTime, 1, wasDragged);
    }

    juce::Component& target;
    juce::Point<float> downAt;
    juce::Time downTime;
    juce::ModifierKeys held;
    bool dragged = false;
};

// Runs the function on the message loop after the delay (the test is in a modal loop meanwhile).
inline void afterDelay(int milliseconds, std::function<void()> function) {
    juce::Timer::callAfterDelay(milliseconds, std::move(function));
}

}  // namespace obel::test
