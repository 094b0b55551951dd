// The output stage measured in dB: pedal level with its -36 dB floor, the wah peak, and both in turn.
#include "engine/OutputStage.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace obel {
namespace {

constexpr int kSlot = 12;

// Runs `input` through the stage in place, block by block, with a fixed expression value.
std::vector<float> run(OutputStage& stage, int mode, std::vector<float> input, float expression, int slot = kSlot) {
    for (size_t at = 0; at + kBlockLength <= input.size(); at += kBlockLength)
        stage.process(mode, slot, input.data() + at, input.data() + at, kBlockLength, expression);
    return input;
}

double gainDb(const std::vector<float>& out, const std::vector<float>& in, size_t from) {
    return test::toDb(test::rms(out, from, out.size()) / test::rms(in, from, in.size()));
}

TEST(OutputStage, LevelRunsFromMinus36DecibelsToUnity) {
    for (float e : {0.0f, 0.25f, 0.5f, 1.0f}) {
        OutputStage stage;
        ASSERT_EQ(stage.init(44100.0f), 0);
        const auto x = test::sine(440.0, 44100.0, 44 * 40);
        const auto y = run(stage, OutputStage::kLevel, x, e);
        EXPECT_NEAR(gainDb(y, x, 44 * 2), test::toDb(0.015845 + 0.984151 * e), 0.01) << e;
        if (e == 1.0f) {
            EXPECT_EQ(y, x);
        }
    }
    OutputStage stage;
    stage.init(44100.0f);
    const auto x = test::sine(440.0, 44100.0, 44 * 40);
    EXPECT_NEAR(gainDb(run(stage, OutputStage::kLevel, x, 0.0f), x, 88), -36.0, 0.05);
}

// Impulse response of the filter mode after the coefficients have settled on `e`.
std::vector<float> wahImpulse(float rate, float e, int mode = OutputStage::kFilter) {
    OutputStage stage;
    stage.init(rate);
    run(stage, mode, std::vector<float>(44 * 4, 0.0f), e);
    std::vector<float> x(44 * 200, 0.0f);
    x[0] = 1.0f;
    return run(stage, mode, x, e);
}

struct Peak {
    double hz;
    double db;
};

Peak findPeak(const std::vector<float>& ir, double rate) {
    Peak best{0.0, -1e9};
    for (double f = 100.0; f < 8000.0; f *= 1.005) {
        const double db = test::responseDb(ir, 1.0, f, rate);
        if (db > best.db) best = Peak{f, db};
    }
    return best;
}

struct WahCase {
    float rate;
    float e;
};

class OutputStageWah : public ::testing::TestWithParam<WahCase> {};

// The analogue peaking section (s^2 + A wc s / Q + wc^2) / (s^2 + wc s / Q + wc^2) at f, in dB.
double analoguePeakingDb(double f, double centre, double q, double gainDb) {
    const double a = std::pow(10.0, gainDb / 20.0);
    const std::complex<double> s(0.0, f / centre);
    return test::toDb(std::abs((s * s + a * s / q + 1.0) / (s * s + s / q + 1.0)));
}

// Centre 250 * 8^e Hz, Q e + 2, peak 6e + 30 dB, then scaled by 0.063 (about -24 dB).
TEST_P(OutputStageWah, PeakSitsAtTheSweptCentre) {
    const auto c = GetParam();
    const auto ir = wahImpulse(c.rate, c.e);
    const Peak peak = findPeak(ir, c.rate);
    const double centre = 250.0 * std::pow(8.0, c.e);
    EXPECT_NEAR(peak.hz / centre, 1.0, 0.01);
    EXPECT_NEAR(peak.db, 6.0 * c.e + 30.0 + test::toDb(0.063), 0.1);
    // the skirts follow the analogue section (the bilinear warp is small below the centre)
    for (double f : {centre / 8.0, centre / 2.0, centre * 1.5})
        EXPECT_NEAR(test::responseDb(ir, 1.0, f, c.rate),
                    analoguePeakingDb(f, centre, c.e + 2.0, 6.0 * c.e + 30.0) + test::toDb(0.063), 0.3)
            << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Sweep, OutputStageWah,
                         ::testing::Values(WahCase{44100.0f, 1.0f}, WahCase{44100.0f, 0.5f}, WahCase{44100.0f, 0.1f},
                                           WahCase{96000.0f, 1.0f}, WahCase{96000.0f, 0.5f}));

TEST(OutputStage, FilterRightAfterInitWithPedalAtZeroIsIdentityTimesScale) {
    OutputStage stage;
    stage.init(44100.0f);
    const auto x = test::sine(1234.0, 44100.0, 44 * 20);
    const auto y = run(stage, OutputStage::kFilter, x, 0.0f);
    for (size_t i = 0; i < x.size(); ++i) ASSERT_NEAR(y[i], x[i] * 0.063f, 1e-7f) << i;
}

TEST(OutputStage, LevelThenFilterAddsBothInDecibels) {
    const float e = 0.5f;
    const auto ir = wahImpulse(44100.0f, e, OutputStage::kLevelThenFilter);
    const Peak peak = findPeak(ir, 44100.0);
    EXPECT_NEAR(peak.db, 6.0 * e + 30.0 + test::toDb(0.063) + test::toDb(0.015845 + 0.984151 * e), 0.1);
}

// Once the input has gone quiet the resonant memory decays to zero without denormal numbers.
TEST(OutputStage, SilenceAfterSoundNeverGoesDenormal) {
    OutputStage stage;
    stage.init(44100.0f);
    auto x = test::sine(2000.0, 44100.0, 44 * 20);
    x.resize(44 * 10000, 0.0f);
    const auto y = run(stage, OutputStage::kFilter, x, 1.0f);
    for (size_t i = 0; i < y.size(); ++i) ASSERT_NE(std::fpclassify(y[i]), FP_SUBNORMAL) << i;
    EXPECT_EQ(y.back(), 0.0f);
}

TEST(OutputStage, EachSlotKeepsItsOwnFilterMemory) {
    OutputStage stage;
    stage.init(44100.0f);
    run(stage, OutputStage::kFilter, std::vector<float>(44 * 4, 0.0f), 1.0f);
    std::vector<float> impulse(44, 0.0f);
    impulse[0] = 1.0f;
    run(stage, OutputStage::kFilter, impulse, 1.0f, 0);
    const auto other = run(stage, OutputStage::kFilter, std::vector<float>(44, 0.0f), 1.0f, 1);
    for (float v : other) ASSERT_EQ(v, 0.0f);
    const auto ringing = run(stage, OutputStage::kFilter, std::vector<float>(44, 0.0f), 1.0f, 0);
    EXPECT_GT(test::rms(ringing, 0, ringing.size()), 1e-3);
}

}  // namespace
}  // namespace obel
