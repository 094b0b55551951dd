// The map builder's worker.
#include "soundmap/PresetMapBuilder.h"

#include "soundmap/MapBuildSteps.h"

#include <cxxabi.h>

#include <exception>
#include <string>
#include <utility>

namespace obel {

namespace {
// How long JUCE waits for the worker after a Cancel before it kills it: never (-1 waits until it
// ends). A killed worker would leave locks held and the host's process in a state it cannot survive;
// every step asks for the stop between pieces of a few tens of milliseconds, so the wait is short.
constexpr int kWaitForTheWorkerToEnd = -1;

void logEnd(const MapBuildResult& result) {
    if (result.end == MapBuildResult::End::stopped)
        juce::Logger::writeToLog(juce::String("Sound MAP: the map build was stopped during ") +
                                 mapBuildStepName(result.step) + "; the previous map stays");
    else if (result.end == MapBuildResult::End::failed)
        juce::Logger::writeToLog(juce::String("Sound MAP: the map build failed during ") +
                                 mapBuildStepName(result.step) + " (" + juce::String(result.failure) +
                                 "); the previous map stays");
}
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
    // Nothing may leave a worker thread: an exception there would end the host's process.
    try {
        MapBuildHooks hooks;
        hooks.shouldStop = [this](int) { return threadShouldExit(); };
        hooks.stepStarted = [this](int step, double progress, const char* status) {
            setProgress(progress);
            setStatusMessage(status);
            // One line per step beside the end's: what a stop or a failure met can be told apart.
            if (step < kMapBuildSteps)
                juce::Logger::writeToLog(juce::String("Sound MAP: the map build starts ") + mapBuildStepName(step));
        };
        const MapBuildResult result = runMapBuild(support, hooks);
        completed = result.completed();
        logEnd(result);
    } catch (abi::__forced_unwind&) {
        throw;  // a thread being cancelled must unwind to its end
    } catch (const std::exception& failure) {
        logEnd({MapBuildResult::End::failed, -1, failure.what()});
    } catch (...) {
        logEnd({MapBuildResult::End::failed, -1, "an unknown error"});
    }
}

void PresetMapBuilder::threadComplete(bool) {
    // Taken out first: whoever is told may delete this builder.
    if (auto told = std::exchange(ended, {})) told(completed.load());
}

}  // namespace obel
