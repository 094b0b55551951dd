// The ladder filter measured on impulse and sine responses: cutoff, slopes, resonance, clamps and guards.
#include "engine/FilterModule.h"
#include "engine/SharedTables.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace obel {
namespace {

using test::responseDb;
using test::TestSignal;

constexpr int kSlot = 5;

// One filter instance with slot kSlot fed by a test signal, as the engine wires it.
class FilterHarness {
public:
    explicit FilterHarness(float sampleRate = 44100.0f) : rate_(sampleRate) {
        EXPECT_TRUE(tables_.build());
        FilterModule::Message config;
        config.historyLength = test::kTestHistory;
        config.tanTable = tables_.tangent().data;
        config.tanCount = tables_.tangent().count;
        config.tanUpper = tables_.tangent().range;
        config.powerTable = tables_.power().data;
        config.powerCount = tables_.power().count;
        config.powerLower = -3.0f;
        config.powerUpper = 3.0f;
        EXPECT_EQ(filter.init(config, 2, 44100.0f), 0);
        filter.setSampleRate(sampleRate);
        EXPECT_EQ(filter.connectAudioInput(&audio.record, kSlot), 0);
        out = filter.output(0, kSlot);
    }
    ~FilterHarness() { filter.free(); }

    void set(float cutoffHz, float resonance, int type, int stages) {
        msg.slot = kSlot;
        msg.cutoffHz = cutoffHz;
        msg.resonance = resonance;
        msg.typeOrStages = type;
        filter.message(msg, FilterModule::kCodeCutoff);
        msg.typeOrStages = stages == 2 ? 0 : 1;
        filter.message(msg, FilterModule::kCodeStages);
    }
    void setState(int state) {
        msg.slot = kSlot;
        msg.state = state;
        filter.message(msg, FilterModule::kCodeSlotState);
    }
    void setGlobal(float brilliance, float resonance) {
        msg.globalBrilliance = brilliance;
        msg.resonance = resonance;
        filter.message(msg, FilterModule::kCodeGlobal);
    }

    // Renders the input block by block (a whole number of blocks, zero-padded).
    std::vector<float> render(const std::vector<float>& input) {
        std::vector<float> output;
        for (size_t at = 0; at < input.size(); at += kBlockLength) {
            for (int i = 0; i < kBlockLength; ++i)
                audio.record.samples[i] = at + i < input.size() ? input[at + i] : 0.0f;
            filter.process();
            output.insert(output.end(), out->samples, out->samples + kBlockLength);
        }
        return output;
    }
    // The stage coefficient glides from its last value over a block, so a silent block comes first.
    std::vector<float> impulseResponse(size_t length, float height = 0.01f) {
        render(std::vector<float>(kBlockLength, 0.0f));
        std::vector<float> x(length, 0.0f);
        x[0] = height;
        return render(x);
    }

    float rate() const { return rate_; }

    SharedTables tables_;
    FilterModule filter;
    FilterModule::Message msg;
    TestSignal audio;
    SignalRecord* out = nullptr;

private:
    float rate_;
};

constexpr float kImpulse = 0.01f;  // small enough that the saturating feedback stays linear

// Frequency at which the response falls to `levelDb`, searched between low and high (falling response).
double frequencyAtLevel(const std::vector<float>& ir, double levelDb, double low, double high, double rate) {
    if (!test::finiteSamples(ir)) return test::kNotMeasured;
    for (int i = 0; i < 40; ++i) {
        const double mid = std::sqrt(low * high);
        if (responseDb(ir, kImpulse, mid, rate) > levelDb)
            low = mid;
        else
            high = mid;
    }
    return std::sqrt(low * high);
}

struct CutoffCase {
    float rate;
    float cutoffHz;
};

class FilterCutoff : public ::testing::TestWithParam<CutoffCase> {};

// Each stage is one pole at the cutoff: below the passband, two stages are 6 dB down there and four
// stages 12 dB. The passband itself loses what the (linear) feedback takes: 1 / (1 + 0.52 k 1.33 0.75).
TEST_P(FilterCutoff, PolesSitAtTheCutoffForTwoAndFourStages) {
    const auto c = GetParam();
    for (int stages : {2, 4}) {
        FilterHarness h(c.rate);
        h.set(c.cutoffHz, 0.0f, FilterModule::kTypeLowPass, stages);
        h.setState(kSlotSounding);
        const auto ir = h.impulseResponse(32768, kImpulse);
        const double k = 0.707 * (stages == 4 ? 2.8 : 1.0) / 5.8;
        const double passband = -test::toDb(1.0 + 0.52 * k * 1.33 * 0.75);
        EXPECT_NEAR(responseDb(ir, kImpulse, 10.0, c.rate), passband, 0.05) << stages << " stages";
        // the stage's blend of its last input lifts the poles a little above the nominal cutoff
        const double measured = frequencyAtLevel(ir, passband - 3.01 * stages, 20.0, 0.45 * c.rate, c.rate);
        EXPECT_NEAR(measured / c.cutoffHz, 1.0, 0.12) << stages << " stages, measured " << measured << " Hz";
    }
}

double measuredCutoff(float rate, float cutoffHz) {
    FilterHarness h(rate);
    h.set(cutoffHz, 0.0f, FilterModule::kTypeLowPass, 2);
    h.setState(kSlotSounding);
    const auto ir = h.impulseResponse(32768, kImpulse);
    const double passband = responseDb(ir, kImpulse, 10.0, rate);
    return frequencyAtLevel(ir, passband - 6.02, 20.0, 0.45 * rate, rate);
}

TEST(FilterModule, CutoffIsTheSameAtEverySampleRate) {
    for (float cutoff : {300.0f, 1000.0f, 4000.0f})
        EXPECT_NEAR(measuredCutoff(96000.0f, cutoff) / measuredCutoff(44100.0f, cutoff), 1.0, 0.01) << cutoff;
}

INSTANTIATE_TEST_SUITE_P(Rates, FilterCutoff,
                         ::testing::Values(CutoffCase{44100.0f, 300.0f}, CutoffCase{44100.0f, 1000.0f},
                                           CutoffCase{44100.0f, 4000.0f}, CutoffCase{96000.0f, 300.0f},
                                           CutoffCase{96000.0f, 4000.0f}, CutoffCase{96000.0f, 10000.0f}));

// Far above the cutoff each stage adds 6 dB per octave.
TEST(FilterModule, LowPassSlopeIsSixDecibelsPerOctavePerStage) {
    for (float rate : {44100.0f, 96000.0f}) {
        for (int stages : {2, 4}) {
            FilterHarness h(rate);
            h.set(200.0f, 0.0f, FilterModule::kTypeLowPass, stages);
            h.setState(kSlotSounding);
            const auto ir = h.impulseResponse(32768, kImpulse);
            const double octave = responseDb(ir, kImpulse, 3200.0, rate) - responseDb(ir, kImpulse, 1600.0, rate);
            EXPECT_NEAR(octave, -6.0 * stages, 0.15 * 6.0 * stages) << rate << " Hz, " << stages << " stages";
        }
    }
}

// The high-pass output is the ladder input minus the last stage: it passes above the cutoff and
// falls away below it.
TEST(FilterModule, HighPassPassesAboveAndCutsBelowTheCutoff) {
    for (int stages : {2, 4}) {
        FilterHarness h;
        h.set(1000.0f, 0.0f, FilterModule::kTypeHighPass, stages);
        h.setState(kSlotSounding);
        const auto ir = h.impulseResponse(32768, kImpulse);
        EXPECT_NEAR(responseDb(ir, kImpulse, 12000.0, h.rate()), 0.0, 1.5) << stages;
        EXPECT_LT(responseDb(ir, kImpulse, 100.0, h.rate()), -10.0) << stages;
        EXPECT_LT(responseDb(ir, kImpulse, 25.0, h.rate()), responseDb(ir, kImpulse, 100.0, h.rate()) - 9.0) << stages;
    }
}

// Peak of the response around the cutoff, relative to the passband.
double resonancePeakDb(float resonance, int stages) {
    FilterHarness h;
    h.set(1000.0f, resonance, FilterModule::kTypeLowPass, stages);
    h.setState(kSlotSounding);
    const auto ir = h.impulseResponse(65536, kImpulse);
    double peak = -1e9;
    for (double f = 400.0; f < 2500.0; f *= 1.01) peak = std::max(peak, responseDb(ir, kImpulse, f, h.rate()));
    return peak - responseDb(ir, kImpulse, 20.0, h.rate());
}

TEST(FilterModule, ResonanceRaisesAPeakAtTheCutoff) {
    for (int stages : {2, 4}) {
        const double none = resonancePeakDb(0.0f, stages);
        EXPECT_LT(none, 0.5) << "no peak without resonance, " << stages << " stages";
        double previous = none;
        for (float resonance : {3.0f, 6.0f, 10.0f}) {
            const double peak = resonancePeakDb(resonance, stages);
            EXPECT_GT(peak, previous + 1.0) << "resonance " << resonance << ", " << stages << " stages";
            previous = peak;
        }
    }
}

// At the top of the range four stages ring on after an impulse, near the cutoff frequency.
TEST(FilterModule, FullResonanceSelfOscillatesAtTheCutoff) {
    FilterHarness h;
    h.set(1000.0f, 60.0f, FilterModule::kTypeLowPass, 4);
    h.setState(kSlotSounding);
    const auto out = h.impulseResponse(44100 * 2, kImpulse);
    const size_t tail = out.size() - 11025;
    EXPECT_GT(test::toDb(test::rms(out, tail, out.size())), -30.0);
    EXPECT_NEAR(test::zeroCrossingHz(out, tail, out.size(), h.rate()), 1000.0, 150.0);
}

// Renders a noise burst through a fresh filter set up by `setup`.
template <typename Setup>
std::vector<float> noiseThrough(Setup setup, float rate = 44100.0f) {
    FilterHarness h(rate);
    setup(h);
    h.setState(kSlotSounding);
    std::vector<float> noise(44 * 200);
    uint32_t seed = 12345;
    for (auto& x : noise) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return h.render(noise);
}

TEST(FilterModule, CutoffAndResonanceClampAlsoAfterModulation) {
    TestSignal cutoffMod(SignalRecord::kControlRate);
    const auto at110 = noiseThrough([](FilterHarness& h) { h.set(110.0f, 0.0f, 6, 4); });
    const auto at12600 = noiseThrough([](FilterHarness& h) { h.set(12600.0f, 0.0f, 6, 4); });
    EXPECT_EQ(noiseThrough([](FilterHarness& h) { h.set(50.0f, 0.0f, 6, 4); }), at110);
    EXPECT_EQ(noiseThrough([](FilterHarness& h) { h.set(20000.0f, 0.0f, 6, 4); }), at12600);
    // a cutoff exponent of +2 takes 1 kHz far above the ceiling, -2.9 far below the floor
    for (float exponent : {2.0f, -2.9f}) {
        cutoffMod.fill(exponent);
        const auto modulated = noiseThrough([&](FilterHarness& h) {
            h.set(1000.0f, 0.0f, 6, 4);
            EXPECT_EQ(h.filter.connectInput(FilterModule::kInputCutoffMod, &cutoffMod.record, kSlot, 7), 0);
        });
        EXPECT_EQ(modulated, exponent > 0 ? at12600 : at110) << exponent;
    }

    // resonance: a sent 0 is the floor; an offset of 3 adds 60 and meets the ceiling of 50
    const auto floor = noiseThrough([](FilterHarness& h) { h.set(1000.0f, 0.0f, 6, 2); });
    EXPECT_EQ(noiseThrough([](FilterHarness& h) { h.set(1000.0f, -4.0f, 6, 2); }), floor);
    const auto ceiling = noiseThrough([](FilterHarness& h) { h.set(1000.0f, 60.0f, 6, 2); });
    EXPECT_EQ(noiseThrough([](FilterHarness& h) {
                  h.set(1000.0f, 0.0f, 6, 2);
                  h.setGlobal(0.0f, 3.0f);
              }),
              ceiling);
    EXPECT_NE(floor, ceiling);
}

// Below 44.1 kHz the cutoff ceiling keeps its fraction of the rate (12600 Hz at 44.1 kHz), where the
// ladder stays stable: a request far above it, at full resonance, sounds as the ceiling does and
// stays bounded.
TEST(FilterModule, CeilingFollowsLowRatesAndTheLadderStaysStable) {
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f}) {
        const auto ceiling = static_cast<float>(12600.0 * rate / 44100.0);
        for (int stages : {2, 4}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << stages << " stages");
            const auto above = noiseThrough([&](FilterHarness& h) { h.set(20000.0f, 60.0f, 6, stages); }, rate);
            ASSERT_TRUE(test::allFinite(above));
            EXPECT_LT(test::maxAbs(above), 16.0f);  // it rings near 8, as at 44.1 kHz; unstable it grows past 1e30
            EXPECT_EQ(above, noiseThrough([&](FilterHarness& h) { h.set(ceiling, 60.0f, 6, stages); }, rate));
            EXPECT_NE(above, noiseThrough([&](FilterHarness& h) { h.set(0.9f * ceiling, 60.0f, 6, stages); }, rate));
        }
    }
}

TEST(FilterModule, SummingInputsHoldSixCellsAndFreeBySource) {
    FilterHarness h;
    TestSignal mod(SignalRecord::kControlRate);
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(h.filter.connectInput(FilterModule::kInputCutoffMod, &mod.record, 0, id), 0);
    EXPECT_EQ(h.filter.connectInput(FilterModule::kInputCutoffMod, &mod.record, 0, 9), 1);
    h.filter.disconnectInput(FilterModule::kInputCutoffMod, 0, 3);
    EXPECT_EQ(h.filter.connectInput(FilterModule::kInputCutoffMod, &mod.record, 0, 9), 0);
    EXPECT_EQ(h.filter.connectInput(15, &mod.record, 0, 1), 1);
}

TEST(FilterModule, EndedSlotIsClearedAndUnboundSlotKeepsItsOutput) {
    FilterHarness h;
    h.set(2000.0f, 0.0f, 6, 2);
    h.setState(kSlotSounding);
    const auto first = h.render(test::sine(500.0, 44100.0, 44 * 4));
    const std::vector<float> last(h.out->samples, h.out->samples + kBlockLength);
    ASSERT_GT(test::rms(last, 0, last.size()), 0.1);

    h.filter.disconnectInput(FilterModule::kInputAudio, kSlot, 0);
    h.filter.process();
    EXPECT_EQ(std::vector<float>(h.out->samples, h.out->samples + kBlockLength), last);

    h.setState(kSlotEnded);
    for (int i = -test::kTestHistory; i < kBlockLength; ++i) ASSERT_EQ(h.out->samples[i], 0.0f) << i;
}

TEST(FilterModule, WithoutUsersNothingRendersAndOutputsClearOnce) {
    FilterHarness h;
    h.set(2000.0f, 0.0f, 6, 2);
    h.setState(kSlotSounding);
    h.render(test::sine(500.0, 44100.0, 44 * 2));
    h.filter.releaseOutput(0, kSlot);
    h.filter.process();
    for (int i = 0; i < kBlockLength; ++i) ASSERT_EQ(h.out->samples[i], 0.0f);
}

// A NaN reaching the audio input must neither index outside the saturation table nor stay in the
// ladder for good: the next block plays again.
TEST(FilterModule, RecoversFromANonFiniteInput) {
    FilterHarness h;
    h.set(1000.0f, 10.0f, 6, 4);
    h.setState(kSlotSounding);
    auto x = test::sine(300.0, 44100.0, 44 * 20, 0.5);
    x[44 * 3 + 7] = std::numeric_limits<float>::quiet_NaN();
    x[44 * 3 + 9] = std::numeric_limits<float>::infinity();
    const auto y = h.render(x);
    for (size_t i = 44 * 5; i < y.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
    EXPECT_GT(test::rms(y, y.size() - 440, y.size()), 0.05);
}

// After the input goes quiet the ladder decays without ever producing denormal numbers.
TEST(FilterModule, SilenceAfterSoundNeverGoesDenormal) {
    for (int stages : {2, 4}) {
        FilterHarness h;
        h.set(500.0f, 8.0f, 6, stages);
        h.setState(kSlotSounding);
        auto x = test::sine(500.0, 44100.0, 44 * 50);
        x.resize(44100 * 6, 0.0f);
        const auto y = h.render(x);
        for (size_t i = 0; i < y.size(); ++i) ASSERT_NE(std::fpclassify(y[i]), FP_SUBNORMAL) << i;
    }
}

// The cutoff glides toward a new value with the same duration at any sample rate.
double glideHalfwayMs(float rate) {
    FilterHarness h(rate);
    h.set(200.0f, 0.0f, 6, 4);
    h.setState(kSlotSounding);
    h.render(std::vector<float>(44 * 4, 0.0f));
    h.set(8000.0f, 0.0f, 6, 4);
    const auto y = h.render(test::sine(3000.0, rate, static_cast<size_t>(rate * 0.4)));
    const size_t blocks = y.size() / kBlockLength;
    const double settled = test::rms(y, y.size() - 44 * 20, y.size());
    for (size_t b = 0; b < blocks; ++b) {
        if (test::rms(y, b * kBlockLength, (b + 1) * kBlockLength) > 0.5 * settled)
            return 1000.0 * b * kBlockLength / rate;
    }
    return -1.0;
}

TEST(FilterModule, CutoffGlideKeepsItsDurationAfterARateChange) {
    const double at44 = glideHalfwayMs(44100.0f);
    const double at96 = glideHalfwayMs(96000.0f);
    EXPECT_GT(at44, 5.0);
    EXPECT_NEAR(at96, at44, 1.5);
}

}  // namespace
}  // namespace obel
