// The shared measurements refuse broken audio: a NaN or infinite sample anywhere in the measured
// range fails the test that measures it, and the measurement reads NaN, so no silence, level or
// pitch check can pass on it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/AudioMeasurements.h"

using namespace obel::test;

namespace {

std::vector<float> quietSineWith(float bad, size_t at) {
    std::vector<float> x = sine(440.0, 44100.0, 4096, 1e-3);
    x[at] = bad;
    return x;
}

}  // namespace

TEST(AudioMeasurements, NonFiniteSamplesFailEveryMeasurement) {
    const struct {
        const char* name;
        std::function<double(const std::vector<float>&)> measure;
    } measurements[] = {
        {"maxAbs", [](const std::vector<float>& x) { return maxAbs(x); }},
        {"peakLevel", [](const std::vector<float>& x) { return peakLevel(x, 0, x.size()); }},
        {"rms", [](const std::vector<float>& x) { return rms(x); }},
        {"rmsDb", [](const std::vector<float>& x) { return rmsDb(x); }},
        {"crossingFrequency", [](const std::vector<float>& x) { return crossingFrequency(x, 44100.0); }},
        {"steadyFrequency", [](const std::vector<float>& x) { return steadyFrequency(x, 0, 44100.0); }},
        {"meanFrequencyNear",
         [](const std::vector<float>& x) { return meanFrequencyNear(x, 440.0, 44100.0, 1000, 0); }},
        {"toneAmplitude", [](const std::vector<float>& x) { return toneAmplitude(x, 440.0, 44100.0); }},
        {"strongestNear", [](const std::vector<float>& x) { return strongestNear(x, 440.0, 10.0, 1.0, 44100.0); }},
        {"harmonicEnergyShare", [](const std::vector<float>& x) { return harmonicEnergyShare(x, 440.0, 44100.0); }},
        {"largestDifference",
         [](const std::vector<float>& x) { return largestDifference(x, quietSineWith(0.0f, 2000)).largest; }},
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const auto& m : measurements) {
        SCOPED_TRACE(m.name);
        EXPECT_TRUE(std::isfinite(m.measure(quietSineWith(0.0f, 2000)))) << "clean audio measures";
        for (float bad : {nan, inf, -inf}) {
            double value = 0.0;
            EXPECT_NONFATAL_FAILURE(value = m.measure(quietSineWith(bad, 2000)), "non-finite sample");
            EXPECT_TRUE(std::isnan(value)) << bad;
        }
    }
    // A silence check on NaN audio cannot pass.
    double level = 0.0;
    EXPECT_NONFATAL_FAILURE(level = toDb(maxAbs(std::vector<float>(512, nan))), "non-finite sample");
    EXPECT_FALSE(level < -90.0);
}

// Two renders compared: the largest difference and where it lies; renders of different lengths
// cannot be compared.
TEST(AudioMeasurements, LargestDifferenceBetweenRenders) {
    const std::vector<float> a = quietSineWith(0.0f, 2000);
    std::vector<float> b = a;
    EXPECT_EQ(largestDifference(a, b).largest, 0.0);
    b[700] += 0.25f;
    b[3000] -= 0.5f;
    const RenderDifference worst = largestDifference(a, b);
    EXPECT_NEAR(worst.largest, 0.5, 1e-6);
    EXPECT_EQ(worst.frame, 3000u);
    double value = 0.0;
    EXPECT_NONFATAL_FAILURE(value = largestDifference(a, std::vector<float>(a.begin(), a.end() - 1)).largest,
                            "renders of 4096 and 4095 frames");
    EXPECT_TRUE(std::isnan(value));
}

// Every level in dB floors at one stated silence: true silence, idle dither and tiny ratios read
// the floor, so a silence check passes and a "sounds" check fails on them; a negative ratio reads NaN.
TEST(AudioMeasurements, LevelsInDbShareOneSilenceFloor) {
    const struct {
        const char* name;
        double measured, expected;
    } cases[] = {
        {"unity", toDb(1.0), 0.0},
        {"half", toDb(0.5), -6.0206},
        {"the floor's own ratio", toDb(kSilenceFloorRatio), kSilenceFloorDb},
        {"zero", toDb(0.0), kSilenceFloorDb},
        {"idle dither", toDb(1e-20), kSilenceFloorDb},
        {"silent samples", rmsDb(std::vector<float>(512, 0.0f)), kSilenceFloorDb},
        {"silent peak", toDb(maxAbs(std::vector<float>(512, 0.0f))), kSilenceFloorDb},
        {"a full-scale square", rmsDb(std::vector<float>(512, 1.0f)), 0.0},
    };
    for (const auto& c : cases) EXPECT_NEAR(c.measured, c.expected, 1e-4) << c.name;
    EXPECT_LT(toDb(0.0), -240.0) << "below every silence threshold the tests use";
    EXPECT_TRUE(std::isnan(toDb(-0.5)));
    EXPECT_TRUE(std::isnan(toDb(std::numeric_limits<double>::quiet_NaN())));
}
