// The feedback delay measured on impulse responses: echo times, feedback, tempo sync, limits, clear.
#include "engine/DelayEffect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/EngineConstants.h"
#include "tests/support/AudioMeasurements.h"

using obel::DelayEffect;
using namespace obel::test;

namespace {

// A delay brought to `rate` the way the engine does it: initialised at 44.1 kHz, then moved.
class DelayRig {
public:
    explicit DelayRig(float rate) : rate_(rate) {
        EXPECT_EQ(delay_.init(obel::kModuleInitSampleRate), 0);
        delay_.setSampleRate(rate);
    }
    ~DelayRig() { delay_.free(); }

    void set(float timeMs, float feedback, float wet, int syncOn = 0, float tempo = 120.0f, int ratio = 0) {
        DelayEffect::Message m;
        m.time = timeMs;
        m.feedback = feedback;
        m.wet = wet;
        m.syncOn = syncOn;
        m.tempo = tempo;
        m.ratio = ratio;
        EXPECT_EQ(delay_.message(m, DelayEffect::kParameters), 0);
    }

    // Silence long enough for the read positions to glide onto a new time (time constant
    // 2000 samples), then a cleared line.
    void settle() {
        render(std::vector<float>(80000, 0.0f));
        delay_.clear();
    }

    // Renders a mono input fed equally to both channels, in engine blocks.
    void render(const std::vector<float>& input) {
        left.assign(input.size(), 0.0f);
        right.assign(input.size(), 0.0f);
        for (size_t at = 0; at < input.size(); at += obel::kBlockLength) {
            const int n = static_cast<int>(std::min<size_t>(obel::kBlockLength, input.size() - at));
            delay_.process(&input[at], &input[at], &left[at], &right[at], n);
        }
    }

    void renderImpulse(size_t length) {
        std::vector<float> in(length, 0.0f);
        in[0] = 1.0f;
        render(in);
    }

    double samplesPerMs() const { return rate_ * 0.001; }
    DelayEffect& effect() { return delay_; }

    std::vector<float> left, right;

private:
    float rate_;
    DelayEffect delay_;
};

// The echo near `at` samples: its summed weight and its centre.
struct Echo {
    double weight;
    double centre;
};
Echo echoNear(const std::vector<float>& x, double at) {
    const size_t begin = static_cast<size_t>(std::max(0.0, at - 12.0));
    const size_t end = std::min(x.size(), static_cast<size_t>(at + 12.0));
    return {sum(x, begin, end), energyCentroid(x, begin, end)};
}

class DelayAtRate : public ::testing::TestWithParam<float> {};

}  // namespace

TEST_P(DelayAtRate, EchoesAtTheSetTimeAlternateInSignAndFallByTheFeedback) {
    const float rate = GetParam();
    DelayRig rig(rate);
    rig.set(100.0f, 0.5f, 1.0f);
    rig.settle();
    const double d = 100.0 * rig.samplesPerMs();
    rig.renderImpulse(static_cast<size_t>(3.8 * d));

    // Left tap at the full time, right tap at half of it; each pass through the line inverts,
    // and every echo after the first went round the feedback once more. Each read sits up to
    // 1.5 samples later than the truncated delay (spline centre plus read-before-write).
    for (int k = 1; k <= 3; ++k) {
        const Echo l = echoNear(rig.left, k * d);
        EXPECT_NEAR(l.weight, (k % 2 ? -1.0 : 1.0) * std::pow(0.5, k - 1), 2e-3) << "left echo " << k;
        EXPECT_NEAR(l.centre, k * d, 1.5 * k + 0.5) << "left echo " << k;
        const Echo r = echoNear(rig.right, (k - 1) * d + d / 2);
        EXPECT_NEAR(r.weight, (k % 2 ? -1.0 : 1.0) * std::pow(0.5, k - 1), 2e-3) << "right echo " << k;
        EXPECT_NEAR(r.centre, (k - 1) * d + d / 2, 1.5 * k + 0.5) << "right echo " << k;
    }
    // wet 1 leaves no dry impulse, and nothing sounds between the echoes
    EXPECT_EQ(rig.left[0], 0.0f);
    EXPECT_LT(maxAbs(rig.left, 20, static_cast<size_t>(d) - 20), 1e-6f);
    EXPECT_LT(maxAbs(rig.right, 20, static_cast<size_t>(d / 2) - 20), 1e-6f);
}

// Asked for far more than the line holds, the delay takes its longest time; at 48 kHz and
// above that is the whole line less the two samples the read needs behind the delayed one.
TEST_P(DelayAtRate, LongestTimeStaysInsideTheLineAndStillEchoesWhole) {
    const float rate = GetParam();
    DelayRig rig(rate);
    rig.set(20000.0f, 0.0f, 1.0f);
    rig.settle();
    const double lineSamples = 5001.0 * 96.0;
    const double expected = rate < 48000.0f ? 5001.0 * rig.samplesPerMs() : lineSamples - 2.0;
    rig.renderImpulse(static_cast<size_t>(expected + 50));
    const Echo echo = echoNear(rig.left, expected);
    EXPECT_NEAR(echo.weight, -1.0, 2e-3);
    EXPECT_NEAR(echo.centre, expected, 2.0);
    EXPECT_TRUE(allFinite(rig.left));
}

INSTANTIATE_TEST_SUITE_P(Rates, DelayAtRate, ::testing::Values(44100.0f, 48000.0f, 96000.0f, 192000.0f));

TEST(DelayEffect, FeedbackIsCappedBelowOneInBothSigns) {
    struct Case {
        float feedback;
        double kept;
    };
    for (const Case c : {Case{0.3f, 0.3}, Case{1.0f, 0.99}, Case{5.0f, 0.99}, Case{-0.5f, -0.5}, Case{-3.0f, -0.99}}) {
        DelayRig rig(44100.0f);
        rig.set(10.0f, c.feedback, 1.0f);
        rig.settle();
        const double d = 10.0 * rig.samplesPerMs();
        rig.renderImpulse(static_cast<size_t>(50 * d));
        const double first = echoNear(rig.left, d).weight;
        const double second = echoNear(rig.left, 2 * d).weight;
        // successive echoes: one more inversion, one more pass through the feedback
        EXPECT_NEAR(second / first, -c.kept, 1e-3) << "feedback " << c.feedback;
        // each pass lands 1.5 samples later than the truncated delay (spline centre, read before write)
        const double fortieth = echoNear(rig.left, 40 * (d + 1.5)).weight;
        EXPECT_NEAR(std::fabs(fortieth), std::pow(std::fabs(c.kept), 39), 1e-3) << "feedback " << c.feedback;
    }
}

TEST(DelayEffect, TempoSyncSetsTheTimeFromTheRatio) {
    struct Case {
        int syncOn;
        float tempo;
        int ratio;
        double expectedMs;
    };
    const Case cases[] = {
        {1, 120.0f, -2, 1000.0},                        // two beats
        {1, 120.0f, 4, 125.0},                          // a quarter of a beat
        {1, 90.0f, -1, 666.6667}, {1, 0.0f, 4, 300.0},  // no tempo: the plain time
        {0, 120.0f, 4, 300.0},                          // sync off: the plain time
        {1, 120.0f, 0, 5001.0},                         // 1/0 of a beat: the longest time
    };
    for (const Case& c : cases) {
        DelayRig rig(44100.0f);
        rig.set(300.0f, 0.0f, 1.0f, c.syncOn, c.tempo, c.ratio);
        rig.settle();
        const double d = c.expectedMs * rig.samplesPerMs();
        rig.renderImpulse(static_cast<size_t>(d + 100));
        const Echo echo = echoNear(rig.left, d);
        EXPECT_NEAR(echo.weight, -1.0, 2e-3) << "ratio " << c.ratio << " tempo " << c.tempo;
        EXPECT_NEAR(echo.centre, d, 2.0) << "ratio " << c.ratio << " tempo " << c.tempo;
    }
}

TEST(DelayEffect, WetSetsAnEqualPowerBalance) {
    for (const float wet : {0.0f, 0.5f, 1.0f}) {
        DelayRig rig(48000.0f);
        rig.set(50.0f, 0.0f, wet);
        rig.settle();
        const double d = 50.0 * rig.samplesPerMs();
        rig.renderImpulse(static_cast<size_t>(d + 50));
        EXPECT_NEAR(rig.left[0], std::sqrt(1.0 - wet), 1e-6) << "wet " << wet;
        EXPECT_NEAR(rig.right[0], std::sqrt(1.0 - wet), 1e-6) << "wet " << wet;
        EXPECT_NEAR(echoNear(rig.left, d).weight, -std::sqrt(wet), 2e-3) << "wet " << wet;
    }
}

TEST(DelayEffect, ClearStopsTheEchoesAtOnce) {
    DelayRig rig(44100.0f);
    rig.set(20.0f, 0.9f, 1.0f);
    rig.settle();
    rig.renderImpulse(4000);
    ASSERT_GT(maxAbs(rig.left, 3000, 4000), 0.05f);
    rig.effect().clear();
    rig.render(std::vector<float>(10000, 0.0f));
    EXPECT_EQ(maxAbs(rig.left), 0.0f);
    EXPECT_EQ(maxAbs(rig.right), 0.0f);
}

TEST(DelayEffect, NonFiniteSettingsKeepThePreviousOnes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DelayRig rig(44100.0f);
    rig.set(100.0f, 0.5f, 1.0f);
    rig.set(nan, nan, nan);
    rig.set(nan, nan, nan, 1, nan, -2);  // a NaN tempo makes a NaN time
    rig.settle();
    const double d = 100.0 * rig.samplesPerMs();
    rig.renderImpulse(static_cast<size_t>(2.5 * d));
    EXPECT_TRUE(allFinite(rig.left));
    EXPECT_NEAR(echoNear(rig.left, d).weight, -1.0, 2e-3);
    EXPECT_NEAR(echoNear(rig.left, 2 * d).weight, 0.5, 2e-3);
}
