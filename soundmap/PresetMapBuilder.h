// The map build behind a modal progress window with a cancel button.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

namespace obel {

class ISoundMapSupport;

// Made for one run: runThread (juce::Thread::Priority::normal) shows the window, runs the build on
// the worker thread and answers true when it ended without a cancel; launchThread does the same
// without a nested loop and tells `ended` instead, from the message thread. Every step asks for the
// stop between small pieces of its work (presets of the walk, bands and products of the placing,
// entries of the background), never while it holds the process lock or a file: a Cancel takes the
// window away once the worker has ended, a fraction of a second later, and no thread is ever killed.
// A build that fails (an exception of any step: an allocation, the eigen solver, a file) ends as a
// stopped one does: the window goes and the previous map stays. The log says why a build did not
// complete and during which step.
class PresetMapBuilder : public juce::ThreadWithProgressWindow {
public:
    explicit PresetMapBuilder(ISoundMapSupport& support, std::function<void(bool completed)> ended = {});
    // Message thread. A build still under way is stopped and waited for (a fraction of a second):
    // the worker never outlives the builder, so whoever deletes the builder may delete the support
    // after it. `ended` is then never told.
    ~PresetMapBuilder() override;

    void run() override;
    // Tells `ended` whether the build completed: false after a Cancel, a stop or a failure (a
    // Cancel pressed after the map's files were replaced finds the build completed).
    void threadComplete(bool userPressedCancel) override;

private:
    ISoundMapSupport& support;
    std::function<void(bool)> ended;
    std::atomic<bool> completed{false};
};

}  // namespace obel
