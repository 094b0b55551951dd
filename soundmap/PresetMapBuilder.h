// The map build behind a modal progress window with a cancel button.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace obel {

class ISoundMapSupport;

// Made for one run: runThread (juce::Thread::Priority::normal) shows the window, runs the build on
// the worker thread and answers true when it ended without a cancel. The worker asks for the stop
// between presets and between background entries, so a cancel ends it well within the window's
// 10 s time-out, never while it holds the process lock or a file.
class PresetMapBuilder : public juce::ThreadWithProgressWindow {
public:
    explicit PresetMapBuilder(ISoundMapSupport& support);
    ~PresetMapBuilder() override;

    void run() override;

private:
    ISoundMapSupport& support;
};

}  // namespace obel
