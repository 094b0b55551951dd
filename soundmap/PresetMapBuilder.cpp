// The map builder's worker.
#include "soundmap/PresetMapBuilder.h"

#include "soundmap/MapBuildSteps.h"

#include <utility>

namespace obel {

namespace {
constexpr int kStopTimeoutMs = 10000;
}

PresetMapBuilder::PresetMapBuilder(ISoundMapSupport& support, std::function<void(bool completed)> ended)
    : juce::ThreadWithProgressWindow("busy...", true, true, kStopTimeoutMs, {}, nullptr),
      support(support),
      ended(std::move(ended)) {}

PresetMapBuilder::~PresetMapBuilder() {
    // Before the base's destructor, which would give up on the worker after the time-out and leave
    // it running on a support that may be deleted next.
    signalThreadShouldExit();
    waitForThreadToExit(-1);
}

void PresetMapBuilder::run() {
    if (threadShouldExit()) return;
    MapBuildHooks hooks;
    hooks.shouldStop = [this](int) { return threadShouldExit(); };
    hooks.stepStarted = [this](int, double progress, const char* status) {
        setProgress(progress);
        setStatusMessage(status);
    };
    runMapBuild(support, hooks);
}

void PresetMapBuilder::threadComplete(bool userPressedCancel) {
    // Taken out first: whoever is told may delete this builder.
    if (auto told = std::exchange(ended, {})) told(!userPressedCancel);
}

}  // namespace obel
