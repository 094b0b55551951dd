// The built plug-ins under hosts that create and close instances on several threads, quit with
// instances open, fork and unload the file: each host is a process of its own and must end with
// status 0, without an abort, a sanitizer report or a hang.
#include "tests/plugin/HostProcess.h"

#include <gtest/gtest.h>

#include <string>

namespace obel {
namespace {

const char* const kPlugins[] = {OBEL_STEREO_PLUGIN_PATH, OBEL_TEN_OUTPUT_PLUGIN_PATH};

TEST(PluginLifecycleTest, InstancesOnTwoThreadsLeaveNoThreadAfterTheLastCloseAndUnload) {
    for (const char* plugin : kPlugins)
        for (const char* count : {"2", "4", "100"})
            expectCleanEnd(runHost(OBEL_LIFECYCLE_HOST_PATH, {"threads", plugin, count}),
                           std::string(plugin) + " with " + count + " instances");
}

TEST(PluginLifecycleTest, HostMayQuitOrUnloadWithInstancesOpen) {
    const char* const modes[] = {
        "exit",            // exit() with an instance open
        "exit-rendering",  // exit() while the host's audio thread still renders
        "fork-exit",       // a forked child has no message thread: its exit must not wait for one
        "unload-open",     // the file unloaded under an open instance, then exit()
    };
    for (const char* plugin : kPlugins)
        for (const char* mode : modes)
            expectCleanEnd(runHost(OBEL_LIFECYCLE_HOST_PATH, {mode, plugin}), std::string(plugin) + " " + mode);
}

// A host that rescans loads and unloads the file again and again: what a round makes goes with it.
TEST(PluginLifecycleTest, LoadUseAndUnloadRoundsLeaveTheHeapAsTheFirstLeftIt) {
    for (const char* plugin : kPlugins)
        expectCleanEnd(runHost(OBEL_LIFECYCLE_HOST_PATH, {"rounds", plugin, "5"}), std::string(plugin) + " rounds");
}

// Everything a host does at once: rendering with MIDI program changes, UI calls and chunks, and
// other instances made and closed beside the rendering one.
TEST(PluginLifecycleTest, RenderingBesideUiCallsAndOtherInstancesEndsCleanly) {
    for (const char* plugin : kPlugins)
        expectCleanEnd(runHost(OBEL_LIFECYCLE_HOST_PATH, {"stress", plugin, "1.5"}), std::string(plugin) + " stress");
}

}  // namespace
}  // namespace obel
