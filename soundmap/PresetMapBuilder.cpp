// The map builder's worker.
#include "soundmap/PresetMapBuilder.h"

#include "soundmap/MapBuildSteps.h"

#include <utility>

namespace obel {

namespace {
// How long JUCE waits for the worker after a Cancel before it kills it: never (-1 waits until it
// ends). A killed worker would leave locks held and the host's process in a state it cannot survive;
// every step asks for the stop between pieces of a few tens of milliseconds, so the wait is short.
constexpr int kWaitForTheWorkerToEnd = -1;
}  // namespace

PresetMapBuilder::PresetMapBuilder(ISoundMapSupport& support, std::function<void(bool completed)> ended)
    : juce::ThreadWithProgressWindow("busy...", true, true, kWaitForTheWorkerToEnd, {}, nullptr),
      support(support),
      ended(std::move(ended)) {}

PresetMapBuilder::~PresetMapBuilder() {
    // Before the base's destructor: the worker must have ended while everything it reaches exists.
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
