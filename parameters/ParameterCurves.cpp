// The value curves: point tables, piecewise-linear formulas, the voice-level law and tempo steps.
#include "parameters/ParameterCurves.h"

#include <climits>
#include <cmath>
#include <cstddef>

namespace obel {

namespace {

// N + 1 equally spaced points over 0..1; N x is evaluated in single precision like the points.
template <std::size_t PointCount>
float interpolate(const float (&points)[PointCount], float x) {
    // NaN fails x >= 0, so it returns the first point like negatives do. With kPwmDepth, x = 0.5
    // gives position 2.5 and segment 2, so the result is (0.36 + 0.5) / 2 = 0.43.
    constexpr int kSegments = static_cast<int>(PointCount) - 1;
    if (!(x >= 0.0f)) return points[0];
    if (x >= 1.0f) return points[kSegments];
    const float position = static_cast<float>(kSegments) * x;
    int segment = static_cast<int>(std::floor(position));
    if (segment >= kSegments) segment = kSegments - 1;  // x just below 1 can round up to N
    const float fraction = position - static_cast<float>(segment);
    return (1.0f - fraction) * points[segment] + fraction * points[segment + 1];
}

// A table of N + 1 points spans N equal segments. The six-point tables step every 0.2,
// kMasterLevel every 0.25, and the eleven-point tables every 0.1.
constexpr float kPwmDepth[] = {0.0f, 0.08f, 0.36f, 0.5f, 0.82f, 1.0f};
constexpr float kPulseWidth[] = {0.48f, 0.46f, 0.38f, 0.3f, 0.2f, 0.1f};
constexpr float kSubSpeedHz[] = {0.0125f, 0.25f, 1.0f, 4.0f, 25.0f, 60.0f};
constexpr float kLfoSpeedHz[] = {0.0125f, 0.25f, 1.0f, 4.0f, 25.0f, 50.0f};
constexpr float kSubDepth[] = {0.0f, 0.005f, 0.025f, 0.1f, 0.5f, 1.0f};
constexpr float kMasterLevel[] = {0.0f, 0.25f, 0.5f, 1.0f, 3.0f};
constexpr float kEgAttackLevel[] = {0.0f, 0.02f, 0.03f, 0.05f, 0.1f, 0.2f, 0.3f, 0.5f, 0.6f, 0.8f, 1.0f};
constexpr float kEgInitialLevel[] = {0.0f, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.35f, 0.4f, 0.45f, 0.5f};
// This table falls from 1 to -1, so x = 0.5 gives 0.
constexpr float kGlobalTrim[] = {1.0f, 0.5f, 0.3f, 0.1f, 0.05f, 0.0f, -0.05f, -0.1f, -0.3f, -0.5f, -1.0f};
constexpr float kCutoffHz[] = {20.0f, 35.0f, 40.0f, 60.0f, 150.0f, 350.0f, 500.0f, 1200.0f, 2600.0f, 6200.0f, 20000.0f};
constexpr float kResonance[] = {0.0f, 0.02f, 0.05f, 0.1f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 4.0f, 6.0f};
// The scale is applied after interpolation, so x = 1 gives 6 × 1.769 = 10.614.
constexpr float kResonanceScale = 1.769f;
constexpr float kRingSpeedHz[] = {0.05f, 1.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f, 300.0f, 800.0f, 2000.0f, 6000.0f};
constexpr float kRingEnvelopeMs[] = {0.0f, 0.5f, 1.0f, 5.0f, 10.0f, 20.0f, 30.0f, 50.0f, 70.0f, 100.0f, 500.0f};
constexpr float kEgAttackMs[] = {0.0f, 1.0f, 5.0f, 10.0f, 20.0f, 50.0f, 100.0f, 200.0f, 500.0f, 5000.0f, 20000.0f};
constexpr float kEgDecayMs[] = {4.0f, 10.0f, 30.0f, 50.0f, 100.0f, 200.0f, 400.0f, 800.0f, 1000.0f, 5000.0f, 20000.0f};
constexpr float kEgReleaseMs[] = {10.0f,   20.0f,   50.0f,   100.0f,   300.0f,  500.0f,
                                  1000.0f, 2000.0f, 5000.0f, 10000.0f, 30000.0f};
constexpr float kPortamentoMs[] = {0.0f,   10.0f,   20.0f,   50.0f,   100.0f,  200.0f,
                                   500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f};
constexpr float kSustainTimeMs[] = {0.0f,    20.0f,   50.0f,   100.0f,   200.0f,  500.0f,
                                    1000.0f, 2000.0f, 5000.0f, 10000.0f, 50000.0f};
constexpr float kNoiseLevel[] = {0.0f, 0.07f, 0.35f, 0.57f, 0.8f, 1.0f, 1.26f, 1.5f, 1.82f, 2.0f, 2.24f};
constexpr float kSineLevel[] = {0.0f, 0.035f, 0.2f, 0.61f, 0.84f, 1.04f, 1.32f, 1.54f, 1.86f, 2.22f, 2.56f};
constexpr float kLineLevel[] = {0.0f, 0.01f, 0.035f, 0.07f, 0.168f, 0.275f, 0.42f, 0.57f, 0.75f, 0.96f, 1.0f};
constexpr float kFilterLevel[] = {0.0f, 0.035f, 0.14f, 0.27f, 0.37f, 0.46f, 0.56f, 0.67f, 0.78f, 0.93f, 1.0f};

// 64 points: fine steps near the centre (x = 0.5 answers 0), coarse ones towards the ends.
constexpr float kModAmount[] = {
    -1.0f,   -0.8f,   -0.7f,   -0.6f,   -0.5f,   -0.4f,   -0.3f,  -0.2f,  -0.19f, -0.18f, -0.17f, -0.16f,  -0.15f,
    -0.14f,  -0.13f,  -0.12f,  -0.09f,  -0.08f,  -0.07f,  -0.06f, -0.05f, -0.04f, -0.03f, -0.02f, -0.009f, -0.008f,
    -0.007f, -0.006f, -0.005f, -0.004f, -0.003f, -0.002f, 0.002f, 0.003f, 0.004f, 0.005f, 0.006f, 0.007f,  0.008f,
    0.009f,  0.02f,   0.03f,   0.04f,   0.05f,   0.06f,   0.07f,  0.08f,  0.09f,  0.12f,  0.13f,  0.14f,   0.15f,
    0.16f,   0.17f,   0.18f,   0.19f,   0.2f,    0.3f,    0.4f,   0.5f,   0.6f,   0.7f,   0.8f,   1.0f,
};
// This keeps interpolate at 63 segments, which the centre answer of 0 at x = 0.5 depends on.
static_assert(sizeof kModAmount / sizeof kModAmount[0] == 64);

// Answers for x in [k/16, (k+1)/16), k = 0-15 (everything below 1/16 in the first step, from 15/16
// up in the last).
constexpr float kTempoRatio[16] = {-8, -7, -6, -5, -4, -3, -2, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// The entries are the signs of kTempoRatio mirrored, except the shared 1.
constexpr float kArpTempoRatio[16] = {8, 7, 6, 5, 4, 3, 2, 1, -2, -3, -4, -5, -6, -7, -8, -9};

// NaN fails every comparison and stays at step 0. For x = 0.5 the loop passes 8/16 but not 9/16,
// so it returns 8.
int sixteenthStep(float x) {
    int step = 0;
    while (step < 15 && x >= static_cast<float>(step + 1) / 16.0f) ++step;
    return step;
}

}  // namespace

float curvePwmDepth(float x) { return interpolate(kPwmDepth, x); }
float curvePulseWidth(float x) { return interpolate(kPulseWidth, x); }
float curveSubSpeedHz(float x) { return interpolate(kSubSpeedHz, x); }
float curveLfoSpeedHz(float x) { return interpolate(kLfoSpeedHz, x); }
float curveSubDepth(float x) { return interpolate(kSubDepth, x); }
float curveMasterLevel(float x) { return interpolate(kMasterLevel, x); }
float curveEgAttackLevel(float x) { return interpolate(kEgAttackLevel, x); }
float curveEgInitialLevel(float x) { return interpolate(kEgInitialLevel, x); }
float curveGlobalTrim(float x) { return interpolate(kGlobalTrim, x); }
float curveCutoffHz(float x) { return interpolate(kCutoffHz, x); }
float curveResonance(float x) { return interpolate(kResonance, x) * kResonanceScale; }
float curveRingSpeedHz(float x) { return interpolate(kRingSpeedHz, x); }
// Attack and decay share one table, so they give equal times for equal x.
float curveRingAttackMs(float x) { return interpolate(kRingEnvelopeMs, x); }
float curveRingDecayMs(float x) { return interpolate(kRingEnvelopeMs, x); }
float curveEgAttackMs(float x) { return interpolate(kEgAttackMs, x); }
float curveEgDecayMs(float x) { return interpolate(kEgDecayMs, x); }
float curveEgReleaseMs(float x) { return interpolate(kEgReleaseMs, x); }
float curvePortamentoMs(float x) { return interpolate(kPortamentoMs, x); }
float curveSustainTimeMs(float x) { return interpolate(kSustainTimeMs, x); }
float curveNoiseLevel(float x) { return interpolate(kNoiseLevel, x); }
float curveSineLevel(float x) { return interpolate(kSineLevel, x); }
float curveLineLevel(float x) { return interpolate(kLineLevel, x); }
float curveFilterLevel(float x) { return interpolate(kFilterLevel, x); }

float curveModAmount(float x, int /*destinationChoice*/) {
    if (x < 0.0f) return x <= -1.0f ? -kModAmount[63] : -curveModAmount(-x);
    return interpolate(kModAmount, x);
}

// The branches split 63 × x at steps 2, 21, 42 and 61. For example, x = 0.5 gives 31.5, which is
// branch 2.
int detuneBranch(float x) {
    const float y = 63.0f * x;
    if (y < 2.0f) return 0;
    if (y < 21.0f) return 1;
    if (y < 42.0f) return 2;
    if (y < 61.0f) return 3;
    return 4;
}

// x = 0 gives 0.97, x = 0.5 gives 0.0002958 × 31.5 + 0.99 ≈ 0.9993, and x = 1 gives 0.002958 × 63
// + 0.846 ≈ 1.0324.
float curveDetune(float x) {
    const float y = 63.0f * x;
    switch (detuneBranch(x)) {
        case 0: return 0.002958f * y + 0.97f;
        case 1: return 0.001127f * y + 0.974f;
        case 2: return 0.0002958f * y + 0.99f;
        case 3: return 0.001158f * y + 0.954f;
        default: return 0.002958f * y + 0.846f;
    }
}

// The pieces meet at their joins: 0.025 Hz at 0.1, 0.1 Hz at 0.2 and 1 Hz at 0.3. The curve runs
// from 0.00625 Hz at 0 up to 20 Hz at 1.
float curveChorusSpeedHz(float x) {
    if (x < 0.1f) return 0.1875f * x + 0.00625f;
    if (x < 0.2f) return 0.75f * x - 0.05f;
    if (x < 0.3f) return 8.999999f * x - 1.6999998f;
    return 27.142859f * x - 7.1428576f;
}

// The pieces meet at 100 ms (x = 0.1), 500 ms (0.5) and 2000 ms (0.8). The curve runs from 0.2 ms
// at 0 to 5000 ms at 1.
float curveDelayTimeMs(float x) {
    if (x < 0.1f) return 998.0f * x + 0.2f;
    if (x < 0.5f) return 1000.0f * x - 0.0000018626451f;
    if (x < 0.8f) return 5000.0f * x - 1999.9999f;
    return 15000.001f * x - 10000.001f;
}

// The decibel branch starts above 45 of 63 steps, that is x > 45/63 ≈ 0.714.
int voiceLevelBranch(float x) { return 63.0f * x > 45.0f ? 1 : 0; }

float curveVoiceLevel(float x) {
    constexpr float kInverse68 = 0.014705882f;
    const float y = 63.0f * x;
    if (voiceLevelBranch(x) == 1) {
        // Above 45 steps a decibel law, about -15 dB at 45 up to -0.02 dB at 63.
        const double decibels = static_cast<double>(0.845f) * y - static_cast<double>(53.259f);
        const float gain = static_cast<float>(std::pow(10.0, decibels * 0.05) * 68.0);
        return gain * kInverse68;
    }
    return 0.22f * y * kInverse68;
}

// x = 0 gives -8, x = 0.5 gives 2 and x = 1 gives 9.
float curveTempoRatio(float x) { return kTempoRatio[sixteenthStep(x)]; }
float curveArpTempoRatio(float x) { return kArpTempoRatio[sixteenthStep(x)]; }

// NaN is the only value unequal to itself and maps to 0. Values beyond the int range saturate at
// INT_MAX or INT_MIN. The rest truncate toward zero, so -2.7 gives -2.
int truncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(value);
}

}  // namespace obel
