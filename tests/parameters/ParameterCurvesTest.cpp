// Value curves at their stated points, ends and steps.
#include "parameters/ParameterCurves.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace obel;

namespace {

// NaN input falls back to a curve's first point, and for the arp tempo to 8.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// The points are spread evenly over 0 to 1: point i of n sits at i / (n − 1).
struct TableCurve {
    const char* name;
    float (*curve)(float);
    std::vector<float> points;
};

// The point lists that define the curves (resonance before its 1.769 scale).
const TableCurve kTableCurves[] = {
    {"PwmDepth", curvePwmDepth, {0, 0.08f, 0.36f, 0.5f, 0.82f, 1}},
    {"PulseWidth", curvePulseWidth, {0.48f, 0.46f, 0.38f, 0.3f, 0.2f, 0.1f}},
    {"SubSpeedHz", curveSubSpeedHz, {0.0125f, 0.25f, 1, 4, 25, 60}},
    {"LfoSpeedHz", curveLfoSpeedHz, {0.0125f, 0.25f, 1, 4, 25, 50}},
    {"SubDepth", curveSubDepth, {0, 0.005f, 0.025f, 0.1f, 0.5f, 1}},
    {"MasterLevel", curveMasterLevel, {0, 0.25f, 0.5f, 1, 3}},
    {"EgAttackLevel", curveEgAttackLevel, {0, 0.02f, 0.03f, 0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 0.6f, 0.8f, 1}},
    {"EgInitialLevel", curveEgInitialLevel, {0, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f}},
    {"GlobalTrim", curveGlobalTrim, {1, 0.5f, 0.3f, 0.1f, 0.05f, 0, -0.05f, -0.1f, -0.3f, -0.5f, -1}},
    {"CutoffHz", curveCutoffHz, {20, 35, 40, 60, 150, 350, 500, 1200, 2600, 6200, 20000}},
    {"RingSpeedHz", curveRingSpeedHz, {0.05f, 1, 10, 20, 50, 100, 200, 300, 800, 2000, 6000}},
    {"RingAttackMs", curveRingAttackMs, {0, 0.5f, 1, 5, 10, 20, 30, 50, 70, 100, 500}},
    {"RingDecayMs", curveRingDecayMs, {0, 0.5f, 1, 5, 10, 20, 30, 50, 70, 100, 500}},
    {"EgAttackMs", curveEgAttackMs, {0, 1, 5, 10, 20, 50, 100, 200, 500, 5000, 20000}},
    {"EgDecayMs", curveEgDecayMs, {4, 10, 30, 50, 100, 200, 400, 800, 1000, 5000, 20000}},
    {"EgReleaseMs", curveEgReleaseMs, {10, 20, 50, 100, 300, 500, 1000, 2000, 5000, 10000, 30000}},
    {"PortamentoMs", curvePortamentoMs, {0, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000}},
    {"SustainTimeMs", curveSustainTimeMs, {0, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 50000}},
    {"NoiseLevel", curveNoiseLevel, {0, 0.07f, 0.35f, 0.57f, 0.8f, 1, 1.26f, 1.5f, 1.82f, 2, 2.24f}},
    {"SineLevel", curveSineLevel, {0, 0.035f, 0.2f, 0.61f, 0.84f, 1.04f, 1.32f, 1.54f, 1.86f, 2.22f, 2.56f}},
    {"LineLevel", curveLineLevel, {0, 0.01f, 0.035f, 0.07f, 0.168f, 0.275f, 0.42f, 0.57f, 0.75f, 0.96f, 1}},
    {"FilterLevel", curveFilterLevel, {0, 0.035f, 0.14f, 0.27f, 0.37f, 0.46f, 0.56f, 0.67f, 0.78f, 0.93f, 1}},
};

}  // namespace

// Each point i is checked at i / segments; CutoffHz, with 11 points, has point 5 at 0.5 giving
// 350.
TEST(TableCurves, PassThroughEveryPointAndHoldTheEnds) {
    for (const TableCurve& t : kTableCurves) {
        const int segments = static_cast<int>(t.points.size()) - 1;
        for (int i = 0; i <= segments; ++i) {
            const float x = static_cast<float>(i) / static_cast<float>(segments);
            // The tolerance grows with the point: 1e-5 × 20001 is about 0.2 for 20000.
            EXPECT_NEAR(t.curve(x), t.points[i], 1e-5f * (1.0f + std::fabs(t.points[i]))) << t.name << " point " << i;
        }
        // Halfway between the first two points, the straight line between them.
        const float mid = 0.5f / static_cast<float>(segments);
        EXPECT_NEAR(t.curve(mid), 0.5f * (t.points[0] + t.points[1]), 1e-5f * (1.0f + std::fabs(t.points[1])))
            << t.name;
        // The ends are held exactly: below 0 and NaN give the first point, 1 and above give the
        // last.
        EXPECT_EQ(t.curve(-0.1f), t.points.front()) << t.name;
        EXPECT_EQ(t.curve(kNaN), t.points.front()) << t.name;
        EXPECT_EQ(t.curve(1.0f), t.points.back()) << t.name;
        EXPECT_EQ(t.curve(7.0f), t.points.back()) << t.name;
    }
}

TEST(TableCurves, StatedPoints) {
    EXPECT_FLOAT_EQ(curveCutoffHz(0.5f), 350.0f);
    // 0.55 is half way along the segment from point 5 (0.5, 350) to point 6 (0.6, 500), so 425.
    EXPECT_FLOAT_EQ(curveCutoffHz(0.55f), 425.0f);
    EXPECT_FLOAT_EQ(curveCutoffHz(1.0f), 20000.0f);
    EXPECT_FLOAT_EQ(curveCutoffHz(-0.1f), 20.0f);
    // Resonance carries its 1.769 scale at the ends too.
    EXPECT_FLOAT_EQ(curveResonance(1.0f), 6.0f * 1.769f);
    EXPECT_FLOAT_EQ(curveResonance(0.5f), 1.769f);
    EXPECT_FLOAT_EQ(curveResonance(-1.0f), 0.0f);
    // Just below 1 the answer is still on the last segment, never past the table.
    EXPECT_NEAR(curveCutoffHz(std::nextafter(1.0f, 0.0f)), 20000.0f, 1.0f);
}

TEST(ModAmountCurve, CentreEndsAndMirror) {
    EXPECT_FLOAT_EQ(curveModAmount(0.5f), 0.0f);
    EXPECT_FLOAT_EQ(curveModAmount(0.0f), -1.0f);
    EXPECT_FLOAT_EQ(curveModAmount(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(curveModAmount(-1.0f), -1.0f);
    EXPECT_FLOAT_EQ(curveModAmount(-0.25f), -curveModAmount(0.25f));
    // Multiples of 1/63 are steps 0 to 63: step 1 gives −0.8, and step 32, the first above the 0.5
    // centre, gives 0.002.
    EXPECT_FLOAT_EQ(curveModAmount(1.0f / 63.0f), -0.8f);
    EXPECT_FLOAT_EQ(curveModAmount(32.0f / 63.0f), 0.002f);
    // The second argument is the destination id.
    EXPECT_FLOAT_EQ(curveModAmount(0.3f, 5), curveModAmount(0.3f, 37));  // the destination does not matter
    // Past the defined range the ends hold.
    EXPECT_FLOAT_EQ(curveModAmount(1.5f), 1.0f);
    EXPECT_FLOAT_EQ(curveModAmount(-3.0f), -1.0f);
}

TEST(FormulaCurves, StatedPointsAndBranches) {
    struct Case {
        const char* what;
        float (*curve)(float);
        float x;
        float expected;
        float tolerance;
    };
    // The detune's slope changes with y: at 63, 0.002958 × 63 + 0.846 = 1.0324; at 21, 0.0002958 ×
    // 21 + 0.99 = 0.9962.
    const Case cases[] = {
        {"detune at 0", curveDetune, 0.0f, 0.97f, 1e-6f},
        {"detune at 0.5", curveDetune, 0.5f, 0.99932f, 1e-5f},
        {"detune at 1", curveDetune, 1.0f, 0.002958f * 63 + 0.846f, 1e-6f},  // about 1.032
        {"detune at y = 21", curveDetune, 21.0f / 63.0f, 0.0002958f * 21 + 0.99f, 1e-6f},
        {"chorus at 0", curveChorusSpeedHz, 0.0f, 0.00625f, 1e-7f},
        {"chorus at 0.15", curveChorusSpeedHz, 0.15f, 0.0625f, 1e-6f},
        {"chorus at 0.25", curveChorusSpeedHz, 0.25f, 0.55f, 1e-5f},
        {"chorus at 1", curveChorusSpeedHz, 1.0f, 20.0f, 1e-4f},
        {"delay at 0", curveDelayTimeMs, 0.0f, 0.2f, 1e-6f},
        {"delay at 0.3", curveDelayTimeMs, 0.3f, 300.0f, 1e-3f},
        {"delay at 0.5", curveDelayTimeMs, 0.5f, 500.0f, 1e-3f},
        {"delay at 1", curveDelayTimeMs, 1.0f, 5000.0f, 1e-2f},
        {"voice level at 0", curveVoiceLevel, 0.0f, 0.0f, 0.0f},
        {"voice level at y = 45", curveVoiceLevel, 45.0f / 63.0f, 0.1456f, 1e-4f},
        {"voice level just above y = 45", curveVoiceLevel, 45.01f / 63.0f, 0.1731f, 1e-3f},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.curve(c.x), c.expected, c.tolerance) << c.what;

    // The top of the voice level sits 0.024 dB under unity (10^(-0.0012)).
    EXPECT_NEAR(20.0 * std::log10(curveVoiceLevel(1.0f)), -0.024, 0.002);
}

// Sixteen bands of 1/16; each band's start and the float just below its end both give its value.
// The tempo skips 0 and −1, going from −2 to 1.
TEST(TempoCurves, SixteenStepsClosedBelow) {
    const float tempo[16] = {-8, -7, -6, -5, -4, -3, -2, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    const float arp[16] = {8, 7, 6, 5, 4, 3, 2, 1, -2, -3, -4, -5, -6, -7, -8, -9};
    for (int step = 0; step < 16; ++step) {
        const float start = static_cast<float>(step) / 16.0f;
        const float end = std::nextafter(static_cast<float>(step + 1) / 16.0f, 0.0f);
        EXPECT_EQ(curveTempoRatio(start), tempo[step]) << step;
        EXPECT_EQ(curveTempoRatio(end), tempo[step]) << step;
        EXPECT_EQ(curveArpTempoRatio(start), arp[step]) << step;
        EXPECT_EQ(curveArpTempoRatio(end), arp[step]) << step;
    }
    // Outside 0 to 1 the ends hold.
    EXPECT_EQ(curveTempoRatio(-5.0f), -8.0f);
    EXPECT_EQ(curveTempoRatio(5.0f), 9.0f);
    EXPECT_EQ(curveArpTempoRatio(kNaN), 8.0f);
}

// Truncates toward zero, saturates at the int limits, and gives 0 for NaN.
TEST(Truncation, SaturatesInsteadOfOverflowing) {
    EXPECT_EQ(truncateToInt(-2.7), -2);
    EXPECT_EQ(truncateToInt(2.7), 2);
    EXPECT_EQ(truncateToInt(1e30), INT_MAX);
    EXPECT_EQ(truncateToInt(-1e30), INT_MIN);
    EXPECT_EQ(truncateToInt(std::nan("")), 0);
}
