// Expression pedal on each slot's mixed signal: a level with a -36 dB floor, a swept peaking filter (wah), or both.
#include "engine/OutputStage.h"

#include <algorithm>
#include <cmath>

namespace obel {

namespace {

// Floor plus span comes to about 0.999996, so expression 1 gives close to unity gain and
// expression 0 leaves the floor.
constexpr float kLevelFloor = 0.015845f;  // about -36 dB at expression 0
constexpr float kLevelSpan = 0.984151f;
constexpr double kFilterOutputScale = 0.063;  // about -24 dB, against the 30-36 dB peak
// How close every coefficient must be to its target before the filter counts as settled.
constexpr double kSettleTolerance = 0.0001;

// Linear from the floor to about 1; for example, expression 0.5 gives 0.015845 + 0.492 = 0.508.
float levelGain(float level) { return kLevelFloor + kLevelSpan * level; }

// Keeps the recursion and what leaves it out of the denormal range once the input has gone quiet.
double flushDouble(double value) { return (value + 1e-25) - 1e-25; }
float flushFloat(float value) { return (value + 1e-25f) - 1e-25f; }

}  // namespace

// Clears only each slot's filter history; the level and the coefficients keep their values.
void OutputStage::clear() {
    for (auto& m : memory_) m = SlotMemory{};
}

// The level starts at 1, so the first block at full expression is a plain copy rather than a fade.
int OutputStage::init(float sampleRate) {
    level_ = 1.0f;
    filterSettled_ = false;
    current_ = Coefficients{};
    target_ = Coefficients{};
    for (auto& m : memory_) m = SlotMemory{};
    setSampleRate(sampleRate);
    return 0;
}

void OutputStage::setSampleRate(float sampleRate) {
    // Zero, negative and NaN rates are ignored and the previous rate stays.
    if (!(sampleRate > 0.0f)) return;
    sampleRate_ = sampleRate;
    // Per-sample follow factor for both the level and the coefficient glide; at 44100 Hz it works
    // out to about 0.9995.
    follow_ = static_cast<float>(1.0 - std::exp(-1.0 / (sampleRate * 0.03 * 0.0001)));
}

// A mode other than the three shown writes nothing to the output.
void OutputStage::process(int mode, int slot, const float* input, float* output, int count, float expression) {
    slot = clampSlot(slot);
    if (mode == kLevel || mode == kLevelThenFilter) {
        applyLevel(input, output, count, expression);
        input = output;  // the filter reads what the level wrote
    }
    if (mode == kFilter || mode == kLevelThenFilter) applyFilter(slot, input, output, count, expression);
}

void OutputStage::applyLevel(const float* input, float* output, int count, float expression) {
    // Within 0.0001 of the target the level snaps to it and the block uses one constant gain.
    if (std::fabs(level_ - expression) <= 0.0001f) {
        level_ = expression;
        if (expression == 1.0f) {
            if (output != input) std::copy(input, input + count, output);
            return;
        }
        const float gain = levelGain(level_);
        for (int i = 0; i < count; ++i) output[i] = input[i] * gain;
        return;
    }
    for (int i = 0; i < count; ++i) {
        level_ -= (level_ - expression) * follow_;
        output[i] = input[i] * levelGain(level_);
    }
    // Values this small are snapped to zero.
    if (level_ < 1e-8f) level_ = 0.0f;
}

// Expression 0 gives 250 Hz, Q 2 and +30 dB, while 1 gives 2 kHz, Q 3 and +36 dB; the gain reaches
// 0 dB only at expression -5.
OutputStage::Coefficients OutputStage::peakingFor(float expression) const {
    const double e = expression;
    const double centreHz = 250.0 * std::pow(8.0, e);  // 250 Hz to 2 kHz
    const double q = e + 2.0;
    const double gainDb = 6.0 * e + 30.0;
    if (gainDb == 0.0) return Coefficients{};
    const double a = std::pow(10.0, gainDb / 20.0);
    const double rate = sampleRate_;
    // bilinear transform of (s^2 + A wa s / Q + wa^2) / (s^2 + wa s / Q + wa^2), wa prewarped
    const double wa = 2.0 * rate * std::tan(M_PI * centreHz / rate);
    const double wt = wa / (2.0 * rate);
    const double k1 = wt / q;
    const double kg = a * wt / q;
    const double w2 = wt * wt;
    // Divides by the denominator's constant term so a0 becomes 1.
    const double n = 1.0 / (1.0 + k1 + w2);
    Coefficients c;
    c.b0 = (1.0 + kg + w2) * n;
    c.b1 = 2.0 * (w2 - 1.0) * n;
    c.b2 = (1.0 - kg + w2) * n;
    c.a1 = 2.0 * (w2 - 1.0) * n;
    c.a2 = (1.0 - k1 + w2) * n;
    return c;
}

void OutputStage::applyFilter(int slot, const float* input, float* output, int count, float expression) {
    // Once settled at expression 0, the targets and the settled flag are left alone.
    if (!(filterSettled_ && expression == 0.0f)) {
        if (expression != 0.0f) target_ = peakingFor(expression);  // exactly 0 keeps the targets
        filterSettled_ = std::fabs(current_.a1 - target_.a1) <= kSettleTolerance &&
                         std::fabs(current_.a2 - target_.a2) <= kSettleTolerance &&
                         std::fabs(current_.b0 - target_.b0) <= kSettleTolerance &&
                         std::fabs(current_.b1 - target_.b1) <= kSettleTolerance &&
                         std::fabs(current_.b2 - target_.b2) <= kSettleTolerance;
    }
    SlotMemory& m = memory_[slot];
    // The coefficients and their targets are shared by every slot and only the history is per
    // slot, so each call moves the glide on, whichever slot it is for.
    Coefficients c = current_;
    const double k = follow_;
    for (int i = 0; i < count; ++i) {
        c.a1 += (target_.a1 - c.a1) * k;
        c.a2 += (target_.a2 - c.a2) * k;
        c.b0 += (target_.b0 - c.b0) * k;
        c.b1 += (target_.b1 - c.b1) * k;
        c.b2 += (target_.b2 - c.b2) * k;
        const double x = input[i];
        // Direct form I: the previous inputs and outputs come from this slot's memory.
        const double y = flushDouble(c.b0 * x + c.b1 * m.x1 + c.b2 * m.x2 - c.a1 * m.y1 - c.a2 * m.y2);
        m.x2 = m.x1;
        m.x1 = x;
        m.y2 = m.y1;
        m.y1 = y;
        output[i] = flushFloat(static_cast<float>(y * kFilterOutputScale));
    }
    current_ = c;
}

}  // namespace obel
