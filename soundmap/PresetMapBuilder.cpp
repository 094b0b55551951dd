// The map builder's worker.
#include "soundmap/PresetMapBuilder.h"

#include "soundmap/MapBuildSteps.h"

namespace obel {

namespace {
constexpr int kStopTimeoutMs = 10000;
}

PresetMapBuilder::PresetMapBuilder(ISoundMapSupport& support)
    : juce::ThreadWithProgressWindow("busy...", true, true, kStopTimeoutMs, {}, nullptr), support(support) {}

PresetMapBuilder::~PresetMapBuilder() = default;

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

}  // namespace obel
