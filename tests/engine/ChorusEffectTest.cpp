// The chorus / tremolo measured on rendered audio: tap delays, band, depth mapping, silence.
#include "engine/ChorusEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/EngineConstants.h"
#include "engine/SharedTables.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/ModuleSetUp.h"

using obel::ChorusEffect;
using namespace obel::test;

namespace {

constexpr int kChorusMode = 1;
constexpr int kTremoloMode = 0;

// A chorus brought to `rate` the way the engine does it: initialised at 44.1 kHz with the
// shared sine table, then moved to the rate.
class ChorusRig {
public:
    explicit ChorusRig(float rate) : rate_(rate) {
        EXPECT_TRUE(tables_.build());
        startSineEffect(chorus_, tables_, rate);
    }
    ~ChorusRig() { chorus_.free(); }

    void set(int mode, float speed, float depth) {
        ChorusEffect::Message m;
        m.mode = mode;
        m.rate = speed;
        m.depth = depth;
        EXPECT_EQ(chorus_.message(m, ChorusEffect::kParameters), 0);
    }

    // Renders `seconds` of a mono input given per sample index, in engine blocks.
    template <typename Input>
    void render(double seconds, Input input) {
        const size_t n = static_cast<size_t>(seconds * rate_);
        left.assign(n, 0.0f);
        right.assign(n, 0.0f);
        std::vector<float> in(obel::kBlockLength);
        for (size_t at = 0; at < n; at += obel::kBlockLength) {
            const int count = static_cast<int>(std::min<size_t>(obel::kBlockLength, n - at));
            for (int i = 0; i < count; ++i) in[i] = input(at + i);
            chorus_.process(in.data(), in.data(), &left[at], &right[at], count);
        }
    }
    void renderSilence(double seconds) {
        render(seconds, [](size_t) { return 0.0f; });
    }
    void renderSine(double seconds, double hz, double amplitude) {
        const double r = rate_;
        render(seconds, [=](size_t i) { return static_cast<float>(amplitude * std::sin(2.0 * kPi * hz * i / r)); });
    }

    double samplesPerMs() const { return rate_ * 0.001; }

    std::vector<float> left, right;

private:
    float rate_;
    obel::SharedTables tables_;
    ChorusEffect chorus_;
};

// Gain of an impulse response segment at `hz`: its plain DFT there.
double segmentGain(const std::vector<float>& h, size_t begin, size_t end, double hz, double rate) {
    if (!finiteSamples(h, begin, end)) return kNotMeasured;
    double re = 0.0, im = 0.0;
    for (size_t i = begin; i < end; ++i) {
        re += h[i] * std::cos(2.0 * kPi * hz * double(i) / rate);
        im -= h[i] * std::sin(2.0 * kPi * hz * double(i) / rate);
    }
    return std::hypot(re, im);
}

double rmsOfDifference(const std::vector<float>& a, const std::vector<float>& b) {
    std::vector<float> d(a.size());
    for (size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
    return rms(d);
}

class ChorusAtRate : public ::testing::TestWithParam<float> {};

}  // namespace

// At depth 0 the taps stand at their resting delays: the first at 3.17 + 2 * 1.065 ms with
// inverted sign, the second a further 1.685 + 2 * 0.7575 ms behind it, upright; both carry
// the band-passed signal (centre 1 kHz, Q 0.5) at equal weights in both channels.
TEST_P(ChorusAtRate, RestingTapsSitAtTheirDelaysAroundADrySixTenths) {
    const float rate = GetParam();
    ChorusRig rig(rate);
    rig.set(kChorusMode, 0.0f, 0.0f);
    rig.renderSilence(4.0);  // the depth glides from 0.5 to 0 with a 200 ms time constant
    rig.render(0.05, [](size_t i) { return i == 0 ? 1.0f : 0.0f; });
    const std::vector<float>& h = rig.left;
    const double spm = rig.samplesPerMs();

    EXPECT_NEAR(h[0], 0.6f, 1e-6f);
    EXPECT_LT(maxAbs(h, 1, static_cast<size_t>(5.0 * spm)), 1e-6f);
    for (size_t i = 0; i < h.size(); ++i) ASSERT_NEAR(rig.left[i], rig.right[i], 1e-6f) << i;

    const double firstMs = 3.17 + 2.0 * 1.065, secondMs = 1.685 + 2.0 * 0.7575;
    auto window = [&](double ms) {
        return std::make_pair(static_cast<size_t>((ms - 0.3) * spm), static_cast<size_t>((ms + 2.5) * spm));
    };
    const auto [aBegin, aEnd] = window(firstMs);
    const auto [bBegin, bEnd] = window(firstMs + secondMs);
    const double a = energyCentroid(h, aBegin, aEnd) / spm;
    const double b = energyCentroid(h, bBegin, bEnd) / spm;
    // the band-pass response itself has its energy centre a little after the impulse
    EXPECT_NEAR(a - firstMs, 0.08, 0.06);
    EXPECT_NEAR(b - a, secondMs, 0.05);

    // the second tap is the first one again, inverted (best alignment within a few samples)
    const size_t shift = bBegin - aBegin;
    double best = 0.0;
    for (size_t s = shift - 3; s <= shift + 3; ++s) {
        double cross = 0.0, aEnergy = 0.0, bEnergy = 0.0;
        for (size_t i = aBegin; i < aEnd; ++i) {
            cross += double(h[i]) * h[i + s];
            aEnergy += double(h[i]) * h[i];
            bEnergy += double(h[i + s]) * h[i + s];
        }
        best = std::min(best, cross / std::sqrt(aEnergy * bEnergy));
    }
    EXPECT_LT(best, -0.95);

    // the band: unity at 1 kHz, equal loss two octaves either side, at every rate
    const double centre = segmentGain(h, aBegin, aEnd, 1000.0, rate);
    EXPECT_NEAR(toDb(centre), 0.0, 0.3);
    const double below = segmentGain(h, aBegin, aEnd, 250.0, rate);
    const double above = segmentGain(h, aBegin, aEnd, 4000.0, rate);
    EXPECT_NEAR(toDb(below), toDb(above), 0.8);
    EXPECT_NEAR(toDb(below), -6.6, 0.5);
}

// Tremolo maps depth d to 0.85 d and rate r to r + 2 Hz; chorus maps rate r to r / 10 Hz.
// The same oscillator frequency and depth make the same sound in both modes.
TEST_P(ChorusAtRate, TremoloIsTheChorusAtEightyFivePercentDepth) {
    const float rate = GetParam();
    ChorusRig tremolo(rate), chorus(rate), chorusFull(rate);
    tremolo.set(kTremoloMode, 1.0f, 1.0f);  // 3 Hz
    chorus.set(kChorusMode, 30.0f, 0.85f);  // 3 Hz
    chorusFull.set(kChorusMode, 30.0f, 1.0f);
    for (ChorusRig* rig : {&tremolo, &chorus, &chorusFull}) rig->renderSine(6.0, 1000.0, 0.5);
    EXPECT_EQ(tremolo.left, chorus.left);
    EXPECT_EQ(tremolo.right, chorus.right);

    // The left-right difference carries the opposite amplitude modulation of the two taps.
    const double ratio =
        rmsOfDifference(tremolo.left, tremolo.right) / rmsOfDifference(chorusFull.left, chorusFull.right);
    EXPECT_NEAR(ratio, 0.85, 0.04);
}

INSTANTIATE_TEST_SUITE_P(Rates, ChorusAtRate, ::testing::Values(44100.0f, 48000.0f, 96000.0f, 768000.0f));

TEST(ChorusEffect, DepthAboveOneIsHeldAtOne) {
    ChorusRig over(48000.0f), full(48000.0f);
    over.set(kChorusMode, 20.0f, 1.7f);
    full.set(kChorusMode, 20.0f, 1.0f);
    over.renderSine(2.0, 440.0, 0.5);
    full.renderSine(2.0, 440.0, 0.5);
    EXPECT_EQ(over.left, full.left);
}

TEST(ChorusEffect, SilenceInGivesSilenceOutInBothModes) {
    for (const int mode : {kChorusMode, kTremoloMode}) {
        ChorusRig rig(44100.0f);
        rig.set(mode, 5.0f, 1.0f);
        rig.renderSilence(2.0);
        EXPECT_LT(maxAbs(rig.left), 1e-28f) << mode;
        EXPECT_LT(maxAbs(rig.right), 1e-28f) << mode;
    }
}

// A non-finite rate or depth keeps the last one; an absurd rate still renders.
TEST(ChorusEffect, BadRatesAndDepthsStayFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float speed, depth;
    };
    for (const Case c : {Case{nan, 0.5f}, Case{5.0f, nan}, Case{inf, -inf}, Case{1e12f, 1.0f}}) {
        ChorusRig rig(96000.0f);
        rig.set(kChorusMode, 5.0f, 0.5f);
        rig.set(kChorusMode, c.speed, c.depth);
        rig.renderSine(0.5, 1000.0, 0.5);
        EXPECT_TRUE(allFinite(rig.left) && allFinite(rig.right)) << c.speed << " " << c.depth;
        EXPECT_GT(rms(rig.left), 0.1) << c.speed << " " << c.depth;
    }
}
