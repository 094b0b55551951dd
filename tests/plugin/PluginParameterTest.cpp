// Parameters of the built plug-in as a host drives them: read-back, MIDI controllers, automation of
// a cutoff measured in the spectrum, and a sweep of every host parameter while notes play.
#include "parameters/ParameterCurves.h"
#include "parameters/ParameterIds.h"
#include "tests/support/AudioMeasurements.h"
#include "tools/vsthost/PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>
#include <string>
#include <vector>

namespace obel {
namespace {

using vsthost::MidiEvent;
using vsthost::PluginHost;

constexpr double kSampleRate = 44100.0;
constexpr int32_t kBlockSize = 256;

class PluginParameterTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        std::string error;
        ASSERT_TRUE(plugin.load(OBEL_STEREO_PLUGIN_PATH, error)) << error;
        plugin.start(kSampleRate, kBlockSize);
    }
    void TearDown() override { plugin.stop(); }

    // Renders frames with the events; answers the left channel.
    std::vector<float> renderLeft(const std::vector<MidiEvent>& events, int64_t frames) {
        return plugin.render(events, frames, kBlockSize)[0];
    }

    PluginHost plugin;
};

using test::rms;

// Magnitude of one frequency in samples[from, end), linear (a Hann-windowed single-frequency DFT).
double magnitudeAt(const std::vector<float>& samples, std::size_t from, double hz) {
    return test::toneAmplitude(samples, hz, kSampleRate, from);
}

TEST_F(PluginParameterTest, EveryHostParameterReadsBackWhatWasSetInsideZeroToOne) {
    for (int32_t id = 0; id < kHostParameterCount; ++id) {
        if (id == kPitchBendId) continue;  // set below: it also bends whatever plays
        const float value = float((id * 37) % 101) / 100.0f;
        plugin.setParameter(id, value);
        ASSERT_EQ(plugin.getParameter(id), value) << id;
    }
    plugin.setParameter(kVoicePanFirstId, 1.5f);
    EXPECT_EQ(plugin.getParameter(kVoicePanFirstId), 1.0f);
    plugin.setParameter(kVoicePanFirstId, -0.5f);
    EXPECT_EQ(plugin.getParameter(kVoicePanFirstId), 0.0f);
    plugin.setParameter(kVoicePanFirstId, std::nanf(""));
    EXPECT_EQ(plugin.getParameter(kVoicePanFirstId), 0.0f);
}

TEST_F(PluginParameterTest, BendWheelAndExpressionControllersSetTheirParameters) {
    struct Case {
        std::vector<uint8_t> bytes;
        ParameterId id;
        float expected;
    };
    const Case cases[] = {
        {{0xE0, 0x00, 0x40}, kPitchBendId, 0.5f},
        {{0xE3, 0x7F, 0x7F}, kPitchBendId, 16383.0f / 16384.0f},
        {{0xB0, 1, 127}, kModulationWheelId, 127 * 0.007874016f},
        {{0xB2, 1, 64}, kModulationWheelId, 64 * 0.007874016f},
        {{0xB0, 11, 32}, kExpressionId, 32 * 0.007874016f},
        {{0xB0, 4, 100}, kExpressionId, 100 * 0.007874016f},
    };
    for (const Case& c : cases) {
        renderLeft({{0, c.bytes}}, kBlockSize);
        EXPECT_FLOAT_EQ(plugin.getParameter(c.id), c.expected) << int(c.bytes[0]) << " " << int(c.bytes[1]);
    }
}

TEST_F(PluginParameterTest, SweepingEveryHostParameterWhileNotesPlayKeepsTheAudioFinite) {
    std::vector<MidiEvent> notes;
    for (int key : {36, 48, 55, 60, 64, 67, 72, 84}) notes.push_back({0, {0x90, uint8_t(key), 100}});
    renderLeft(notes, kBlockSize);
    for (float value : {0.0f, 0.37f, 1.0f, 0.5f}) {
        for (int32_t id = 0; id < kHostParameterCount; ++id) {
            plugin.setParameter(id, value);
            if (id % 61 == 0) {
                const std::vector<float> out = renderLeft({}, kBlockSize);
                for (float sample : out) ASSERT_TRUE(std::isfinite(sample)) << id << " " << value;
            }
        }
    }
    const auto outputs = plugin.render({}, 4 * kBlockSize, kBlockSize);
    for (const auto& channel : outputs)
        for (float sample : channel) ASSERT_TRUE(std::isfinite(sample));
}

// The strongest frequency between 40 Hz and 2 kHz, to 1 Hz.
double peakFrequency(const std::vector<float>& samples) {
    double best = 0.0, bestHz = 0.0;
    for (double hz = 40.0; hz < 2000.0; hz += 1.0) {
        const double magnitude = magnitudeAt(samples, 0, hz);
        if (magnitude > best) {
            best = magnitude;
            bestHz = hz;
        }
    }
    return bestHz;
}

TEST_F(PluginParameterTest, PitchBendRaisesThePitchOfAHeldNote) {
    renderLeft({{0, {0x90, 45, 100}}}, 8 * kBlockSize);
    const double centre = peakFrequency(renderLeft({}, 8192));
    renderLeft({{0, {0xE0, 0x7F, 0x7F}}}, 16 * kBlockSize);  // bend fully up, let it settle
    const double up = peakFrequency(renderLeft({}, 8192));
    ASSERT_GT(centre, 0.0);
    EXPECT_NEAR(centre, 110.0, 6.0);
    EXPECT_GT(up / centre, 1.9);  // at least an octave: the bend range is 12 semitones or more
}

// The stored value whose cutoff curve gives `hz` (the curve rises with the value).
float cutoffValueFor(double hz) {
    float low = 0.0f, high = 1.0f;
    for (int i = 0; i < 40; ++i) {
        const float middle = 0.5f * (low + high);
        (curveCutoffHz(middle) < hz ? low : high) = middle;
    }
    return 0.5f * (low + high);
}

TEST_F(PluginParameterTest, LowPassCutoffAutomationMovesTheSpectrumByItsCurve) {
    // A held A2 (110 Hz); its harmonics sit at multiples of 110 Hz.
    const double fundamental = 110.0;
    auto renderWithCutoff = [&](float cutoff) {
        for (int patch = 0; patch < kPatchCount; ++patch) {
            plugin.setParameter(perPatchId(patch, PatchIndex::CUTOFF_LOW1), cutoff);
            plugin.setParameter(perPatchId(patch, PatchIndex::CUTOFF_LOW2), cutoff);
        }
        renderLeft({{0, {0x90, 45, 100}}}, 8 * kBlockSize);
        const std::vector<float> held = renderLeft({}, 16384);
        renderLeft({{0, {0x80, 45, 0}}}, 64 * kBlockSize);  // let it release
        return held;
    };
    // Level change of the harmonics from `first` to `last` between two renders, averaged in dB.
    auto harmonicChange = [&](const std::vector<float>& from, const std::vector<float>& to, int first, int last) {
        double sum = 0.0;
        for (int h = first; h <= last; ++h)
            sum += test::toDb(magnitudeAt(to, 0, h * fundamental) / magnitudeAt(from, 0, h * fundamental));
        return sum / (last - first + 1);
    };
    // A plain bright line: line I's saw alone, full levels, no filter envelope or resonance, no
    // high-pass, no effects.
    for (int patch = 0; patch < kPatchCount; ++patch) {
        const std::pair<PatchIndex, float> words[] = {{PatchIndex::MIXE, 1.0f},
                                                      {PatchIndex::OSC1_SINUS, 0.0f},
                                                      {PatchIndex::OSC1_NOISE, 0.0f},
                                                      {PatchIndex::INIT_LEVEL_VCF1, 0.0f},
                                                      {PatchIndex::ATTACK_LEVEL_VCF1, 0.0f},
                                                      {PatchIndex::RES_LOW1, 0.0f},
                                                      {PatchIndex::SUSTAIN_LEVEL_VCA1, 1.0f},
                                                      {PatchIndex::VOLUME_VCA1, 1.0f},
                                                      {PatchIndex::LEVEL_VCF1, 1.0f},
                                                      {PatchIndex::CUTOFF_HIGHT1, 0.0f}};
        for (const auto& [index, value] : words) plugin.setParameter(perPatchId(patch, index), value);
        plugin.setParameter(extendedId(patch, ExtendedIndex::ON_HIGHT1), 0.0f);
        plugin.setParameter(extendedId(patch, ExtendedIndex::ON_LOW1), 1.0f);
        plugin.setParameter(extendedId(patch, ExtendedIndex::OSC1_SAW_TRI), 1.0f);
        plugin.setParameter(extendedId(patch, ExtendedIndex::OSC1_SQR), 0.0f);
    }
    for (ParameterId id : {kChorusOnId, kDelayOnId, kRingModOnId}) plugin.setParameter(id, 0.0f);
    for (ParameterId id : {497, 498, 499}) plugin.setParameter(id, 1.0f);  // no sub-oscillator depth
    const std::vector<float> open = renderWithCutoff(1.0f);
    ASSERT_GT(rms(open, 0), 1e-4) << "the held note sounds";
    const std::vector<float> high = renderWithCutoff(cutoffValueFor(440.0));
    const std::vector<float> low = renderWithCutoff(cutoffValueFor(220.0));
    // Lowering the cutoff by an octave lowers the harmonics far above it by the filter's slope,
    // 12 dB per octave, and leaves the fundamental below it nearly as it was.
    const double farAbove = harmonicChange(high, low, 12, 20);
    EXPECT_NEAR(farAbove, -12.0, 4.0);
    // (the fundamental, two octaves below a 440 Hz cutoff, measures about 7 dB down with the
    // voices' cutoff tune centred)
    EXPECT_GT(harmonicChange(open, high, 1, 1), -8.0);
    EXPECT_LT(harmonicChange(open, high, 12, 20), -15.0);  // 20 kHz down to 440 Hz
}

}  // namespace
}  // namespace obel
