// Whole operations the editor starts on the message thread (a fader's edit, a Sound MAP morph, the
// PRESET VOICES buttons, a voice paste), each notifying the open editor of its changes, against chunk
// restores and idles from the host's thread: every operation and every restore ends.
#include "gui/editor/ObelInterface.h"
#include "gui/editor/ObelvEdit.h"
#include "parameters/ProgramRecord.h"
#include "plugin/Obelv.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSoundId = 517;  // a per-patch id whose change marks the preset modified
constexpr int kRestores = 150;
// No restore and no operation for this long: the threads wait for each other.
constexpr auto kStallLimit = std::chrono::seconds(60);

float valueOfRound(int round) { return static_cast<float>(round % 10) / 10.0f; }

struct Case {
    const char* name;
    const char* tag;  // the test's name
    // Runs on the message thread, as the editor's widgets call it.
    std::function<void(EditorHarness&, ObelInterface&, int round)> operation;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"a fader's edit", "FaderEdit",
         [](EditorHarness&, ObelInterface& bridge, int round) { bridge.setParameter(kSoundId, valueOfRound(round)); }},
        {"a Sound MAP morph", "SoundMapMorph",
         [](EditorHarness& h, ObelInterface&, int round) {
             ObelvSoundMap& map = h.plugin().soundMap();
             ProgramRecord block;
             map.getCurrentProgram(&block);
             map.setParameterValue(kSoundId, &block, valueOfRound(round));
             map.setCurrentProgram(&block);
         }},
        {"a PRESET VOICES button", "PresetVoices",
         [](EditorHarness&, ObelInterface& bridge, int round) {
             bridge.applyPanelPresetVoice(0, round % 2, round % 11);
         }},
        {"a voice paste", "VoicePaste",
         [](EditorHarness&, ObelInterface& bridge, int round) {
             bridge.copyVoice(0);
             bridge.pasteVoice(1 + round % 7);
         }},
    };
    return table;
}

// A hang cannot be unwound: the threads that wait are left as they are and the process ends with
// the failure, so the run reports it at once instead of at the runner's timeout.
[[noreturn]] void failHung(const std::string& what) {
    std::fprintf(stderr, "HANG: %s\n", what.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

class EditorOperationAgainstRestores : public ::testing::TestWithParam<Case> {};

TEST_P(EditorOperationAgainstRestores, EveryOperationAndEveryRestoreEnds) {
    const Case& c = GetParam();
    EditorHarness h;
    ASSERT_TRUE(h.open());
    void* data = nullptr;
    const std::int32_t size = h.plugin().getChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

    std::atomic<int> restores{0};
    std::atomic<int> operations{0};
    std::atomic<bool> restoring{true};
    std::atomic<bool> playing{true};
    // The host's thread: a restore, then an idle, which clears the editor's modified mark so
    // that the next operation's notification is the first sound change again.
    std::thread host([&] {
        std::vector<char> copy = chunk;
        for (int round = 0; round < kRestores; ++round) {
            h.plugin().setChunk(copy.data(), size, false);
            h.idle(17);
            restores.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        restoring.store(false);
    });
    std::thread player([&] {
        for (int round = 0; restoring.load(); ++round) {
            h.editor().withEditor([&](ObelvEdit& editor) { c.operation(h, *editor.getPluginInterface(), round); });
            operations.fetch_add(1);
        }
        playing.store(false);
    });

    int seenRestores = -1, seenOperations = -1;
    auto lastProgress = Clock::now();
    while (restoring.load() || playing.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (restores.load() != seenRestores || operations.load() != seenOperations) {
            seenRestores = restores.load();
            seenOperations = operations.load();
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > kStallLimit) {
            failHung(std::string(c.name) + ": nothing ended for 60 s after " + std::to_string(seenRestores) +
                     " restores and " + std::to_string(seenOperations) +
                     " operations (the host's thread and the message thread wait for each other)");
        }
    }
    host.join();
    player.join();
    EXPECT_EQ(restores.load(), kRestores);
    EXPECT_GT(operations.load(), 0);
    h.idle();
}

INSTANTIATE_TEST_SUITE_P(LockOrder, EditorOperationAgainstRestores, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.tag); });

}  // namespace
}  // namespace obel
