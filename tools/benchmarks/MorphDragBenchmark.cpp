// Cost of one drag step of a morph on the map: the blend of every map parameter over four program
// blocks and the set-parameter call of each live parameter, on the plug-in's message thread.
#include "platform/gui/MessageThread.h"
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"
#include "soundmap/CMorpherUtil.h"
#include "soundmap/PresetMapEntry.h"
#include "tools/smaptool/FixtureStore.h"
#include "tools/vsthost/RecordingHost.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

namespace {

using namespace obel;

// A JUCE component that is also the morpher: its constructor attaches it to the plug-in's sound
// map support and gives it a 1024 × 1024 area, which the drag positions below fall inside.
class MorphCanvas : public juce::Component, public CMorpherUtil {
public:
    explicit MorphCanvas(ISoundMapSupport& support) {
        attach(*this, support);
        setSize(1024, 1024);
    }
};

void MorphDragStep(benchmark::State& state) {
    // The data folder is named after the process id, so two runs at once do not share one fixture
    // store; XDG_DATA_HOME points the plug-in's data there.
    const auto root = std::filesystem::temp_directory_path() / ("obel-morph-bench-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", root.c_str(), 1);
    ::unsetenv("DISPLAY");
    smaptool::writeFixtureStore(0);
    vsthost::RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    {
        // The plug-in is built while the host's loading scope is open, and only then attached to
        // the host.
        vsthost::RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant);
        host.attach(plugin->getAeffect());
    }
    ISoundMapSupport& support = plugin->soundMap();
    std::unique_ptr<MorphCanvas> canvas;
    PresetMapEntry entries[4];
    // Four successive presets, starting from nextPreset(-1), are selected and their programs
    // copied into the canvas blocks, placed along y 300 at x 100, 300, 500 and 700.
    MessageThread::callAndWait([&] {
        canvas = std::make_unique<MorphCanvas>(support);
        int id = support.nextPreset(-1);
        for (int k = 0; k < 4; ++k, id = support.nextPreset(id)) {
            entries[k].presetId = id;
            support.selectPreset(id);
            support.getCurrentProgram(&canvas->blocks[static_cast<std::size_t>(k)]);
            canvas->sources[static_cast<std::size_t>(k)] = &entries[k];
            canvas->positions[static_cast<std::size_t>(k)] = {100.0f + 200.0f * static_cast<float>(k), 300.0f};
        }
    });
    float x = 0.0f;
    for (auto _ : state) {
        double seconds = 0.0;
        // Only the morph and the parameter sends are timed, inside the message-thread call, so the
        // hop to that thread is not counted; UseManualTime reports this time.
        MessageThread::callAndWait([&] {
            const auto start = std::chrono::steady_clock::now();
            canvas->computeMorph(x, 420.0f);
            canvas->sendLiveParameters();
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
        // The drag sweeps x in steps of 3: from 900 it goes to 903, then back to 0.
        x = x > 900.0f ? 0.0f : x + 3.0f;
        state.SetIterationTime(seconds);
    }
    // The canvas is destroyed on the message thread before the plug-in whose sound map support it
    // holds.
    MessageThread::callAndWait([&] { canvas.reset(); });
    plugin.reset();
    std::filesystem::remove_all(root);
}

BENCHMARK(MorphDragStep)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
