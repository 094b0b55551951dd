// A host restores its chunk through the built plug-in while another thread sends a burst of
// parameter changes: afterwards the read-back, the chunk and the sound (the level the master volume
// gives a held note) agree.
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"
#include "tests/support/AudioMeasurements.h"
#include "tools/vsthost/PluginHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

using vsthost::MidiEvent;
using vsthost::PluginHost;

constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr std::size_t kHeldFrames = 65536;  // 1.5 s: averages the slow beating of the voices

// The master volume: whichever voice plays the note, its level follows.
constexpr int32_t kVolume = 515;

float chunkWord(const std::vector<char>& chunk, int32_t id) {
    ProgramRecord record{};
    std::memcpy(&record, chunk.data(), std::min(chunk.size(), sizeof record));
    return *parameterWord(record, id);
}

std::vector<char> withVolume(std::vector<char> chunk, float value) {
    ProgramRecord record{};
    std::memcpy(&record, chunk.data(), std::min(chunk.size(), sizeof record));
    *parameterWord(record, kVolume) = value;
    std::memcpy(chunk.data(), &record, sizeof record);
    return chunk;
}

// Level (dB) of a held chord over both outputs, measured after its attack. A chord of eight notes
// sounds every voice, so the level does not depend on which voice the rotation picks.
double chordLevel(PluginHost& plugin) {
    std::vector<MidiEvent> on, off;
    for (int key : {48, 52, 55, 59, 60, 64, 67, 71}) {
        on.push_back({0, {0x90, static_cast<uint8_t>(key), 100}});
        off.push_back({0, {0x80, static_cast<uint8_t>(key), 0}});
    }
    std::vector<std::vector<float>> out = plugin.render(on, 16384 + kHeldFrames, kBlock);
    plugin.render(off, 16384, kBlock);  // released before the next
    std::vector<float> held(out[0].end() - kHeldFrames, out[0].end());
    held.insert(held.end(), out[1].end() - kHeldFrames, out[1].end());
    EXPECT_TRUE(test::allFinite(held));
    const double level = test::rms(held);
    EXPECT_GT(level, 0.0) << "the chord is silent";
    return test::toDb(level);
}

TEST(PluginRestoreThreadsTest, RestoreDuringAParameterBurstEndsWithReadBackChunkAndSoundInAgreement) {
    unsetenv("DISPLAY");
    PluginHost plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(OBEL_STEREO_PLUGIN_PATH, error)) << error;
    plugin.start(kRate, kBlock);
    const std::vector<char> quiet = withVolume(plugin.getChunk(), 0.2f);
    const std::vector<char> loud = withVolume(plugin.getChunk(), 0.9f);

    // The measure tells the two apart.
    plugin.setChunk(quiet);
    const double quietLevel = chordLevel(plugin);
    plugin.setChunk(loud);
    const double loudLevel = chordLevel(plugin);
    ASSERT_GT(loudLevel, quietLevel + 12.0);

    std::mt19937 random(5);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        // The burst sets the loud value over and over; the restore brings the quiet chunk; they
        // overlap at a varying moment, so either may be the last.
        const auto lead = std::chrono::microseconds(random() % 15000);
        std::thread burst([&] {
            std::this_thread::sleep_for(lead);
            for (int step = 0; step < 3000; ++step) plugin.setParameter(kVolume, 0.9f);
        });
        plugin.setChunk(quiet);
        burst.join();
        plugin.render({}, 2 * kBlock, kBlock);  // the callbacks apply what is still queued

        const float value = plugin.getParameter(kVolume);
        ASSERT_TRUE(value == 0.2f || value == 0.9f) << value;
        EXPECT_EQ(chunkWord(plugin.getChunk(), kVolume), value);
        // A chord's level varies by a few dB from one to the next (the voices beat slowly); the two
        // settings lie about 20 dB apart: the chord must sound on the side of the value read back.
        const double level = chordLevel(plugin);
        EXPECT_EQ(level > (quietLevel + loudLevel) / 2.0, value == 0.9f)
            << "value " << value << ", level " << level << " dB; quiet " << quietLevel << " dB, loud " << loudLevel
            << " dB";
    }
}

}  // namespace
}  // namespace obel
