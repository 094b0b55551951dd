// The ring modulator measured on oversampled audio: sidebands, mix, the swept modulator, bad speeds.
#include "engine/RingModulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/EngineConstants.h"
#include "engine/SharedTables.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/ModuleSetUp.h"

using obel::RingModulator;
using namespace obel::test;

namespace {

// One modulator brought to `rate` the way the engine does it. The bus it works on runs at
// twice the rate: kBlockLength frames become 2 * kBlockLength samples per block.
class RingRig {
public:
    explicit RingRig(float rate) : rate_(rate) {
        EXPECT_TRUE(tables_.build());
        startSineEffect(ring_, tables_, rate);
    }

    void set(float speed, float mix, float attack = 0.0f, float decay = 0.0f, float sweepDepth = 0.0f) {
        RingModulator::Message m;
        m.speed = speed;
        m.mix = mix;
        m.attack = attack;
        m.decay = decay;
        m.sweepDepth = sweepDepth;
        EXPECT_EQ(ring_.message(m, RingModulator::kParameters), 0);
    }
    void gate(bool on) {
        RingModulator::Message m;
        ring_.message(m, on ? RingModulator::kGateOn : RingModulator::kGateOff);
    }

    // The host changes the rate after the parameters were set.
    void changeRate(float rate) {
        rate_ = rate;
        ring_.setSampleRate(rate);
    }

    double oversampledRate() const { return 2.0 * rate_; }
    long blocksRendered() const { return position_ / (2 * obel::kBlockLength); }

    // Renders `blocks` blocks of a sine at `hz` (or of 1.0 for hz 0) on both channels and
    // returns the left output.
    std::vector<float> render(int blocks, double hz) {
        const int n = 2 * obel::kBlockLength;
        std::vector<float> out(static_cast<size_t>(blocks) * n);
        std::vector<float> left(n), right(n);
        for (int b = 0; b < blocks; ++b) {
            for (int i = 0; i < n; ++i) {
                const double t = double(position_++) / oversampledRate();
                left[i] = right[i] = hz == 0.0 ? 1.0f : static_cast<float>(0.5 * std::sin(2.0 * kPi * hz * t));
            }
            ring_.process(left.data(), right.data(), left.data(), right.data(), obel::kBlockLength);
            std::copy(left.begin(), left.end(), out.begin() + static_cast<long>(b) * n);
        }
        return out;
    }

private:
    float rate_;
    long position_ = 0;
    obel::SharedTables tables_;
    RingModulator ring_;
};

constexpr double kCarrierHz = 2000.0;

class RingAtRate : public ::testing::TestWithParam<float> {};

}  // namespace

// With the sweep at rest the modulator runs at half the speed; a sine input comes out with
// sidebands at f - fm and f + fm next to a share of itself (the modulator is biased).
TEST_P(RingAtRate, SidebandsSitAtTheCarrierPlusAndMinusTheModulator) {
    RingRig rig(GetParam());
    rig.set(600.0f, 1.0f);        // modulator 300 Hz
    rig.render(300, kCarrierHz);  // the modulator frequency settles from its start at 880 Hz
    const std::vector<float> out = rig.render(250, kCarrierHz);
    const double rate = rig.oversampledRate();

    const double carrier = toneAmplitude(out, kCarrierHz, rate);
    for (const double sideband : {kCarrierHz - 300.0, kCarrierHz + 300.0}) {
        EXPECT_NEAR(strongestNear(out, sideband, 40.0, 2.0, rate), sideband, 3.0);
        const double level = toneAmplitude(out, sideband, rate);
        EXPECT_GT(toDb(level / carrier), -6.0) << sideband;
        // between the products there is only the jitter's skirt
        EXPECT_LT(toDb(toneAmplitude(out, sideband + 150.0, rate) / level), -40.0) << sideband;
    }
}

// Mix 0 settles the ring depth to 0 and the modulator to 1: the input passes unchanged. Mix
// scales the sidebands in proportion (ring depth 0.98 * mix).
TEST_P(RingAtRate, MixScalesTheSidebandsAndZeroMixPassesTheInput) {
    const double rate = 2.0 * GetParam();
    auto sidebandAndCarrier = [&](float mix) {
        RingRig rig(GetParam());
        rig.set(600.0f, mix);
        rig.render(300, kCarrierHz);
        const std::vector<float> out = rig.render(250, kCarrierHz);
        return std::make_pair(toneAmplitude(out, kCarrierHz + 300.0, rate), toneAmplitude(out, kCarrierHz, rate));
    };
    const auto [dryBand, dryCarrier] = sidebandAndCarrier(0.0f);
    EXPECT_NEAR(toDb(dryCarrier / 0.5), 0.0, 0.05);
    EXPECT_LT(toDb(dryBand / 0.5), -80.0);

    const auto [fullBand, fullCarrier] = sidebandAndCarrier(1.0f);
    const auto [halfBand, halfCarrier] = sidebandAndCarrier(0.5f);
    EXPECT_NEAR(toDb(halfBand / fullBand), toDb(0.5), 0.2);
    EXPECT_LT(fullCarrier, halfCarrier);
}

// Instant attack: the sweep starts at the 12 kHz ceiling and falls linearly in level, one step
// per block, f = base * range^level with range the power of two taking the base past 12 kHz.
TEST_P(RingAtRate, SweepEnvelopeFallsFromTheCeilingAndRestsAboveTheBase) {
    const float rate = GetParam();
    const double blockRate = rate / obel::kBlockLength;
    RingRig rig(rate);
    const float decayMs = 100.0f;
    rig.set(200.0f, 1.0f, 0.0f, decayMs, 1.0f);  // base 100 Hz, range 128
    const double fall = (1.0 - std::exp(-1.0 / (decayMs * rate / 1000.0))) * 0.03125 + 0.00005;
    auto sweptHz = [](double level) { return std::fmin(12000.0, 100.0 * std::pow(128.0, level)); };

    rig.gate(true);
    std::vector<float> out = rig.render(120, 0.0);  // DC in: the output is the modulator itself
    EXPECT_NEAR(crossingFrequency(out, rig.oversampledRate(), out.size() / 2, out.size()), 12000.0, 240.0);

    // Measured over 20 blocks ending at block `end`; the modulator lags its target by about
    // 11 blocks (a 1000-sample smoothing at the oversampled rate).
    for (const int end : {2000, 4000, 8000}) {
        rig.render(end - 20 - static_cast<int>(rig.blocksRendered()), 0.0);
        out = rig.render(20, 0.0);
        const double level = 1.0 - (end - 10 - 11) * fall;
        EXPECT_NEAR(crossingFrequency(out, rig.oversampledRate(), 0, out.size()), sweptHz(level), 0.02 * sweptHz(level))
            << "block " << end;
        // a second gate-on while the gate is held does not restart the sweep
        rig.gate(true);
    }

    // The level rests at 0.01 while the gate is held: just above the base.
    rig.render(static_cast<int>(1.0 / fall) + 200 - static_cast<int>(rig.blocksRendered()), 0.0);
    out = rig.render(static_cast<int>(blockRate * 0.5), 0.0);
    EXPECT_NEAR(crossingFrequency(out, rig.oversampledRate(), 0, out.size()), sweptHz(0.01), 0.5);

    // Gate off: a 10 ms release takes the level to 0 and the modulator to its base.
    rig.gate(false);
    rig.render(static_cast<int>(blockRate * 0.2), 0.0);
    out = rig.render(static_cast<int>(blockRate * 0.5), 0.0);
    EXPECT_NEAR(crossingFrequency(out, rig.oversampledRate(), 0, out.size()), 100.0, 0.5);
}

// A timed attack rises toward 1.1 with 1 - exp(-1 / (attack * samples per ms)) per block.
TEST_P(RingAtRate, TimedAttackSweepsUpAtItsBlockRate) {
    const float rate = GetParam();
    RingRig rig(rate);
    const float attackMs = 20.0f;
    rig.set(200.0f, 1.0f, attackMs, 1000.0f, 1.0f);
    const double coefficient = 1.0 - std::exp(-1.0 / (attackMs * rate / 1000.0));
    rig.gate(true);
    rig.render(990, 0.0);
    const std::vector<float> out = rig.render(20, 0.0);
    const double level = 1.1 * (1.0 - std::pow(1.0 - coefficient, 1000 - 11));
    const double expected = 100.0 * std::pow(128.0, level);
    EXPECT_NEAR(crossingFrequency(out, rig.oversampledRate(), 0, out.size()), expected, 0.03 * expected);
}

// Envelope times set before a change of rate keep their length in time: the sweep runs as if they
// had been set at the new rate.
TEST_P(RingAtRate, EnvelopeTimesFollowAChangeOfRate) {
    const float rate = GetParam();
    RingRig changed(44100.0f), fresh(rate);
    changed.set(200.0f, 1.0f, 20.0f, 150.0f, 1.0f);
    changed.changeRate(rate);
    fresh.set(200.0f, 1.0f, 20.0f, 150.0f, 1.0f);
    changed.gate(true);
    fresh.gate(true);
    const int blocks = static_cast<int>(rate / 1000.0f * 100.0f / obel::kBlockLength);  // 100 ms
    for (int step = 0; step < 4; ++step) {
        SCOPED_TRACE(step);
        const std::vector<float> a = changed.render(blocks, 0.0), b = fresh.render(blocks, 0.0);
        const double expected = crossingFrequency(b, fresh.oversampledRate());
        EXPECT_NEAR(crossingFrequency(a, changed.oversampledRate()), expected, 0.01 * expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, RingAtRate, ::testing::Values(44100.0f, 48000.0f, 96000.0f));

// A speed of 0 or below has no power of two that takes it past 12 kHz; that search must end.
// A non-finite speed keeps the last one.
TEST(RingModulator, ZeroNegativeAndNonFiniteSpeedsEndAndStayFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float bad : {0.0f, -0.0f, -200.0f, 1e-42f, nan, inf, -inf}) {
        RingRig rig(48000.0f);
        rig.set(600.0f, 1.0f, 0.0f, 0.0f, 1.0f);
        rig.set(bad, 1.0f, 0.0f, 0.0f, 1.0f);
        rig.gate(true);
        const std::vector<float> out = rig.render(400, kCarrierHz);
        EXPECT_TRUE(allFinite(out)) << bad;
        EXPECT_LT(maxAbs(out), 2.0f) << bad;
        if (!std::isfinite(bad)) {
            rig.gate(false);
            rig.render(300, kCarrierHz);
            const std::vector<float> settled = rig.render(250, kCarrierHz);
            EXPECT_NEAR(strongestNear(settled, kCarrierHz + 300.0, 40.0, 2.0, rig.oversampledRate()),
                        kCarrierHz + 300.0, 3.0)
                << bad;
        }
    }
}

TEST(RingModulator, NonFiniteMixAndEnvelopeTimesKeepThePreviousOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    RingRig rig(44100.0f);
    rig.set(600.0f, 1.0f, 5.0f, 50.0f, 0.5f);
    rig.set(600.0f, nan, nan, nan, nan);
    rig.gate(true);
    rig.render(300, kCarrierHz);
    rig.gate(false);
    rig.render(300, kCarrierHz);
    const std::vector<float> out = rig.render(250, kCarrierHz);
    EXPECT_TRUE(allFinite(out));
    EXPECT_GT(toDb(toneAmplitude(out, kCarrierHz + 300.0, 88200.0) / 0.5), -12.0);
}
