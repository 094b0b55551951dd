// Second-order filter whose settings glide toward requested values (Audio EQ Cookbook coefficients).
#include "engine/Biquad.h"

#include "engine/EngineConstants.h"

#include <algorithm>
#include <cmath>

namespace obel {

namespace {
constexpr float kGlide = 0.1f;  // fraction of the remaining distance covered per process call
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

Biquad::Biquad() = default;

// Resets to a peaking filter at 1000 Hz, 0.5 octaves and 0 dB, with the requested values equal to
// the current ones, so later process calls recompute nothing until a setter asks for a change.
void Biquad::init(float samplePeriod) {
    type_ = kPeaking;
    requestedFrequency_ = currentFrequency_ = 1000.0f;
    requestedBandwidth_ = currentBandwidth_ = 0.5f;
    requestedGain_ = currentGain_ = 0.0f;
    memory_[0] = memory_[1] = Memory{};
    samplePeriod_ = samplePeriod;
    maxFrequency_ = maxAudioFrequencyForRate(1.0f / samplePeriod);
    // All three flags are set so that every cached value (a_, w0_, sinW0_, cosW0_, alpha_) exists
    // before any formula reads it.
    computeCoefficients(true, true, true);
}

// Setters only store the target; the coefficients follow through glide() at the next process or
// skip call.
void Biquad::setFrequency(float hz) { requestedFrequency_ = std::clamp(hz, 10.0f, 20000.0f); }
void Biquad::setQ(float octaves) { requestedBandwidth_ = std::clamp(octaves, 0.7f, 4.0f); }
void Biquad::setGain(float dB) { requestedGain_ = dB; }

void Biquad::setType(int type) {
    // A type outside kLowPass..kHighShelf, and the value 3, leaves the filter as it is.
    if (type < kLowPass || type > kHighShelf || type == 3) return;
    type_ = type;
    computeCoefficients(false, false, false);  // same settings, other formula
}

// Each call moves every current value a tenth of the way to its target. For example, 1000 toward
// 2000 Hz gives 1100, then 1190, and so on. The distance shrinks by 0.9 per call, so frequency
// recomputation stops after about 110 calls, once the distance is under 0.01 Hz.
void Biquad::glide() {
    currentFrequency_ += (requestedFrequency_ - currentFrequency_) * kGlide;
    currentGain_ += (requestedGain_ - currentGain_) * kGlide;
    currentBandwidth_ += (requestedBandwidth_ - currentBandwidth_) * kGlide;
    const bool frequencyMoves = std::fabs(requestedFrequency_ - currentFrequency_) >= 0.01f;
    const bool gainMoves = std::fabs(requestedGain_ - currentGain_) >= 0.01f;
    const bool bandwidthMoves = std::fabs(requestedBandwidth_ - currentBandwidth_) >= 0.001f;
    if (frequencyMoves || gainMoves || bandwidthMoves) computeCoefficients(gainMoves, frequencyMoves, bandwidthMoves);
}

// Only the cached parts whose inputs changed are recomputed. The five normalised coefficients are
// always rebuilt, since each formula reads A, cos w0 and alpha.
void Biquad::computeCoefficients(bool gainChanged, bool frequencyChanged, bool bandwidthChanged) {
    // A is the square root of the linear gain. For example, 6 dB gives A ≈ 1.41, and the peaking
    // filter's centre gain is A².
    if (gainChanged) a_ = std::pow(10.0, currentGain_ / 40.0);
    if (frequencyChanged) {
        // a frequency at or above Nyquist would turn the formulas unstable
        const float frequency = std::min(currentFrequency_, maxFrequency_);
        // For example, 1000 Hz at a 48 kHz rate gives w0 = 2π·1000/48000 ≈ 0.131 rad.
        w0_ = kTwoPi * frequency * static_cast<double>(samplePeriod_);
        sinW0_ = std::sin(w0_);
        cosW0_ = std::cos(w0_);
    }
    if (frequencyChanged || bandwidthChanged) {
        // bandwidth form: alpha = sin w0 * sinh(ln2 / 2 * BW * w0 / sin w0), BW in octaves
        alpha_ = sinW0_ * std::sinh(std::log(2.0) / 2.0 * currentBandwidth_ * w0_ / sinW0_);
    }
    const double A = a_, c = cosW0_, alpha = alpha_;
    const double shelf = std::sqrt(2.0 * A) * sinW0_;  // 2 sqrt(A) alpha with shelf slope 1
    double b0 = 0, b1 = 0, b2 = 0, a0 = 1, a1 = 0, a2 = 0;
    switch (type_) {
        case kLowPass:
            b0 = (1 - c) / 2;
            b1 = 1 - c;
            b2 = (1 - c) / 2;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case kHighPass:
            b0 = (1 + c) / 2;
            b1 = -(1 + c);
            b2 = (1 + c) / 2;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case kBandPass:
            b0 = alpha;
            b1 = 0;
            b2 = -alpha;
            a0 = 1 + alpha;
            a1 = -2 * c;
            a2 = 1 - alpha;
            break;
        case kPeaking:
            b0 = 1 + alpha * A;
            b1 = -2 * c;
            b2 = 1 - alpha * A;
            a0 = 1 + alpha / A;
            a1 = -2 * c;
            a2 = 1 - alpha / A;
            break;
        case kLowShelf:
            b0 = A * ((A + 1) - (A - 1) * c + shelf);
            b1 = 2 * A * ((A - 1) - (A + 1) * c);
            b2 = A * ((A + 1) - (A - 1) * c - shelf);
            a0 = (A + 1) + (A - 1) * c + shelf;
            a1 = -2 * ((A - 1) + (A + 1) * c);
            a2 = (A + 1) + (A - 1) * c - shelf;
            break;
        case kHighShelf:
            b0 = A * ((A + 1) + (A - 1) * c + shelf);
            b1 = -2 * A * ((A - 1) + (A + 1) * c);
            b2 = A * ((A + 1) + (A - 1) * c - shelf);
            a0 = (A + 1) - (A - 1) * c + shelf;
            a1 = 2 * ((A - 1) - (A + 1) * c);
            a2 = (A + 1) - (A - 1) * c - shelf;
            break;
        // A type with no formula keeps the coefficients it had.
        default: return;
    }
    // Dividing by a0 makes a0 equal to 1, so filterSample needs only these five values.
    b0_ = b0 / a0;
    b1_ = b1 / a0;
    b2_ = b2 / a0;
    a1_ = a1 / a0;
    a2_ = a2 / a0;
}

// A 32-bit linear congruential step, read as signed, scaled to [-1, 1) and then by 1e-20. This is
// noise far below audibility, added to every input.
float Biquad::nextDither() {
    ditherState_ = ditherState_ * kDitherMultiplier + kDitherIncrement;
    return static_cast<float>(static_cast<int32_t>(ditherState_)) * (1.0f / 2147483648.0f) * 1e-20f;
}

// Direct form I: the dithered input and the output are both kept as the two previous samples.
float Biquad::filterSample(Memory& m, float x, float dither) {
    const double in = static_cast<double>(x) + dither;
    double y = b0_ * in + b1_ * m.x1 + b2_ * m.x2 - a1_ * m.y1 - a2_ * m.y2;
    y += 1e-25;  // flush what would be denormal as a float
    y -= 1e-25;
    m.x2 = m.x1;
    m.x1 = in;
    m.y2 = m.y1;
    m.y1 = y;
    return static_cast<float>(y);
}

// Both channels share one glide and one dither value per sample, but each keeps its own history in
// memory_[0] or memory_[1].
void Biquad::process(const float* in1, const float* in2, float* out1, float* out2, int count) {
    glide();
    for (int i = 0; i < count; ++i) {
        const float d = nextDither();
        out1[i] = filterSample(memory_[0], in1[i], d);
        out2[i] = filterSample(memory_[1], in2[i], d);
    }
}

// Brings the glide and the dither sequence to where count processed samples would leave them,
// without touching the filter history. A count of 0 or less only glides.
void Biquad::skip(int count) {
    glide();
    // The dither generator is affine (x -> a x + c, modulo 2^32): `count` steps compose by squaring.
    uint32_t multiplier = 1u, increment = 0u;                                       // the composed step so far
    uint32_t stepMultiplier = kDitherMultiplier, stepIncrement = kDitherIncrement;  // 2^k steps
    // Each bit of n applies 2^k steps. For count 3, the first bit composes (a, c) and the second
    // adds the doubled step (a², ac + c), giving a³ and ca² + ac + c.
    for (unsigned n = static_cast<unsigned>(count > 0 ? count : 0); n != 0; n >>= 1) {
        if (n & 1u) {
            multiplier *= stepMultiplier;
            increment = increment * stepMultiplier + stepIncrement;
        }
        stepIncrement = stepIncrement * stepMultiplier + stepIncrement;
        stepMultiplier *= stepMultiplier;
    }
    ditherState_ = ditherState_ * multiplier + increment;
}

void Biquad::processMono(const float* in, float* out, int count) {
    glide();
    Memory m = memory_[0];  // in registers: `out` might alias the members as far as the compiler knows
    for (int i = 0; i < count; ++i) out[i] = filterSample(m, in[i], nextDither());
    memory_[0] = m;
}

// Filters each block in place, giving per filter the same result as processMono. Filters run in
// groups of up to four, interleaved sample by sample, so their independent recursions proceed side
// by side.
void Biquad::processMonoTogether(Biquad* const* filters, float* const* blocks, int filterCount, int count) {
    constexpr int kMaxTogether = 4;
    for (int first = 0; first < filterCount; first += kMaxTogether) {
        const int n = std::min(kMaxTogether, filterCount - first);
        Memory memory[kMaxTogether];
        for (int k = 0; k < n; ++k) {
            filters[first + k]->glide();
            memory[k] = filters[first + k]->memory_[0];
        }
        for (int i = 0; i < count; ++i)
            for (int k = 0; k < n; ++k) {
                Biquad& filter = *filters[first + k];
                blocks[first + k][i] = filter.filterSample(memory[k], blocks[first + k][i], filter.nextDither());
            }
        for (int k = 0; k < n; ++k) filters[first + k]->memory_[0] = memory[k];
    }
}

}  // namespace obel
