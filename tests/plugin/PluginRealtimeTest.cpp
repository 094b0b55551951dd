// The built plug-ins' audio thread under parameter traffic from other threads, seen by outside
// hosts: it never calls a waiting function, and parameter changes never silence a callback; a rate
// change made inside the callback neither allocates nor waits, nor does a thread that begins after
// the load.
#include "tests/plugin/HostProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace obel {
namespace {

const char* const kPlugins[] = {OBEL_STEREO_PLUGIN_PATH, OBEL_TEN_OUTPUT_PLUGIN_PATH};

// The audio thread automates parameters itself (as many hosts do) while a UI thread sets
// parameters, reads them back and restores chunks.
TEST(PluginRealtimeTest, TheAudioThreadNeverLocksSleepsOrWaits) {
    for (const char* plugin : kPlugins)
        expectCleanEnd(runHost(OBEL_REALTIME_HOST_PATH, {"locks", plugin, "20000"}), plugin);
}

// Callbacks run back to back here, faster than real time, so the UI thread's changes pile up
// between them far more than in a real-time host. On one CPU either thread is often preempted in
// the middle of its work, the UI thread also from the host's resume to the first callback.
TEST(PluginRealtimeTest, AParameterFloodFromAnotherThreadNeverSilencesACallback) {
    for (const char* plugin : kPlugins)
        for (const char* mode : {"flood", "flood-one-cpu"})
            expectCleanEnd(runHost(OBEL_REALTIME_HOST_PATH, {mode, plugin, "3000"}), plugin + std::string(" ") + mode);
}

// A host that learns the rate while it renders (the AAX shim at its first block and at every
// change) suspends, sets the rate and resumes inside its audio callback.
TEST(PluginRealtimeTest, ARateChangeInsideTheCallbackNeitherAllocatesNorWaits) {
    for (const char* plugin : kPlugins)
        for (const char* rate : {"48000", "96000", "22050"})
            expectCleanEnd(runHost(OBEL_REALTIME_HOST_PATH, {"rate", plugin, rate}),
                           plugin + std::string(" at ") + rate);
}

// A host starts its audio thread after loading the plug-in, or a new one when the device changes:
// the plug-in's per-thread state (the count of ranked locks the engine token adds to) comes without
// an allocation in such a thread too.
TEST(PluginRealtimeTest, AnAudioThreadStartedAfterTheLoadNeitherAllocatesNorWaitsFromItsFirstCallback) {
    for (const char* plugin : kPlugins)
        expectCleanEnd(runHost(OBEL_REALTIME_HOST_PATH, {"new-threads", plugin, "20"}), plugin);
}

}  // namespace
}  // namespace obel
