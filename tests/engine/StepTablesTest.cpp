// Step tables: the telling values every band-limited step of the oscillator bank must have.
#include "engine/StepTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace obel {
namespace {

// Each case holds one table's expected shape. peakAt and troughAt are positions in output samples
// relative to the table centre, measured as the entry offset divided by the oversampling factor.
struct TableCase {
    const char* name;
    float rate;
    bool saw;
    float values[6];  // at -2 .. +3 samples from the centre
    float peak, peakAt, trough, troughAt;
};

const TableCase kCases[] = {
    {"A44", 44100.0f, true, {0.0393f, -0.0651f, 0.2514f, 1.1262f, 1.1428f, 0.9877f}, 1.2494f, 1.46f, -0.0774f, -0.8f},
    {"B44", 44100.0f, false, {0.0237f, -0.0413f, 0.1697f, 0.7857f, 0.9753f, 0.9813f}, 1.0121f, 3.82f, -0.0472f, -0.83f},
    {"A48", 48000.0f, true, {-0.0469f, 0.2677f, 1.1707f, 1.1474f, 1.0354f, 1.0261f}, 1.2722f, 0.4f, -0.0624f, -1.78f},
    {"B48", 48000.0f, false, {-0.0342f, 0.1865f, 0.808f, 0.9645f, 1.0087f, 1.0117f}, 1.0245f, 2.47f, -0.0414f, -1.81f},
    {"A96", 96000.0f, true, {0.0626f, 0.6631f, 1.1225f, 1.248f, 1.1625f, 1.065f}, 1.2488f, 1.08f, -0.0392f, -2.59f},
    {"B96", 96000.0f, false, {0.0409f, 0.4601f, 0.7694f, 0.8838f, 0.9613f, 0.9786f}, 1.0142f, 6.09f, -0.0254f, -2.58f},
};

// Three rate classes are shown. 22050 and 44100 use 512-fold oversampling, 48000 uses 1024, and
// 88200 and 192000 use 2048. 44100.5 already falls in the 1024 class, so that boundary lies just
// above 44100.
TEST(StepTables, RateClassesHaveTheirOversamplingAndLength) {
    struct Case {
        float rate;
        int oversampling, length;
    };
    for (Case c : {Case{22050.0f, 512, 16384}, Case{44100.0f, 512, 16384}, Case{44100.5f, 1024, 34950},
                   Case{48000.0f, 1024, 34950}, Case{88200.0f, 2048, 40400}, Case{192000.0f, 2048, 40400}}) {
        const StepTableSet set = stepTablesForRate(c.rate);
        EXPECT_EQ(set.oversampling, c.oversampling) << c.rate;
        EXPECT_EQ(set.length, c.length) << c.rate;
    }
}

TEST(StepTables, EveryTableHasItsTellingValues) {
    for (const TableCase& c : kCases) {
        SCOPED_TRACE(c.name);
        const StepTableSet set = stepTablesForRate(c.rate);
        const float* t = c.saw ? set.saw : set.square;
        // Stepping by o entries moves one output sample, so centre + k*o reads the step k samples
        // from its midpoint. For A44, with o = 512 and length 16384, the centre is 8192 and k = -2
        // reads entry 7168.
        const int o = set.oversampling, centre = set.length / 2;
        // Every table starts at zero within 2e-7 and ends slightly above one, between 1.0015 and
        // 1.0156.
        EXPECT_LT(std::fabs(t[0]), 2e-7f);
        EXPECT_GE(t[set.length - 1], 1.0015f);
        EXPECT_LE(t[set.length - 1], 1.0156f);
        for (int k = -2; k <= 3; ++k) EXPECT_NEAR(t[centre + k * o], c.values[k + 2], 0.0005f) << k << " samples";
        const float* peak = std::max_element(t, t + set.length);
        const float* trough = std::min_element(t, t + set.length);
        EXPECT_NEAR(*peak, c.peak, 0.001f);
        // The pointer difference minus the centre is the peak's offset in table entries, and
        // dividing by o turns it into samples. For example, 1.46 samples at o = 512 is about 748
        // entries past the centre.
        EXPECT_NEAR(static_cast<float>(peak - t - centre) / o, c.peakAt, 0.05f);
        EXPECT_NEAR(*trough, c.trough, 0.001f);
        EXPECT_NEAR(static_cast<float>(trough - t - centre) / o, c.troughAt, 0.05f);
    }
}

// Table A rises more steeply and overshoots more than table B in every rate class.
TEST(StepTables, SawTableOvershootsMoreThanSquareTable) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        const StepTableSet set = stepTablesForRate(rate);
        // The 0.1 margin is met with room to spare at 44.1 kHz: A44 peaks at 1.2494 and B44 at
        // 1.0121, a gap of about 0.24.
        EXPECT_GT(*std::max_element(set.saw, set.saw + set.length),
                  *std::max_element(set.square, set.square + set.length) + 0.1f)
            << rate;
    }
}

}  // namespace
}  // namespace obel
