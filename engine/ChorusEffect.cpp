// Stereo chorus / tremolo of the effects bus: two cascaded modulated delay taps on a band-passed mono sum.
#include "engine/ChorusEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace obel {

namespace {

// A tiny offset in [-1e-30, 1e-30) from a multiplicative generator keeps the band-pass out of
// denormals in silence: the generator's bits, read as a float, lie in [2, 4).
inline float nextDither(uint32_t& state) {
    state = ((state * 16807u) & 0x7FFFFFu) | 0x40000000u;
    float v;
    std::memcpy(&v, &state, sizeof v);
    return (v - 3.0f) * 1e-30f;
}

constexpr float kRestFloor = 1.0f / 16777216.0f;  // 2^-24, the 24-bit floor

}  // namespace

int ChorusEffect::init(const Message& config) {
    sampleRate_ = config.sampleRate;
    // Room for the highest rate, taken once: a rate change only sets the lines' length.
    const int room = DelayLine::capacityFor(kHighestRate, kLongestTapMs);
    if (!first_.init(sampleRate_, room) || !second_.init(sampleRate_, room)) return 1;
    const int capacity = DelayLine::capacityFor(sampleRate_, kLongestTapMs);
    first_.setCapacity(sampleRate_, capacity);
    second_.setCapacity(sampleRate_, capacity);

    ChorusLfo::Message lfo;
    lfo.sampleRate = sampleRate_;
    lfo.stepFactor = 1;
    lfo.tableLength = config.sine.count;
    lfo.table = config.sine.data;
    lfo.frequency = 0.015f;
    if (firstLfo_.init(lfo, ChorusLfo::kFrequency) != 0 || secondLfo_.init(lfo, ChorusLfo::kFrequency) != 0) return 1;

    depth_ = 0.5f;
    depthTarget_ = 1.0f;
    depthCoefficient_ = 1.0f - std::exp(-1.0f / (sampleRate_ * 200.0f * 0.001f));
    x1_ = x2_ = y1_ = y2_ = 0.0f;
    dither_ = 1;
    quietSamples_ = first_.capacity();
    computeBandPass();
    return 0;
}

void ChorusEffect::free() {
    first_.free();
    second_.free();
    firstLfo_.free();
    secondLfo_.free();
}

void ChorusEffect::clear() {
    first_.clear();
    second_.clear();
    x1_ = x2_ = y1_ = y2_ = 0.0f;
    quietSamples_ = first_.capacity();
}

bool ChorusEffect::isResting() const {
    return first_.isReady() && second_.isReady() && quietSamples_ >= first_.capacity();
}

void ChorusEffect::rest(int frames) {
    float depth = depth_;
    uint32_t dither = dither_;
    for (int k = 0; k < frames; ++k) {
        depth -= (depth - depthTarget_) * depthCoefficient_;
        firstLfo_.tick();
        secondLfo_.tick();
        nextDither(dither);
    }
    depth_ = depth;
    dither_ = dither;
}

void ChorusEffect::setSampleRate(float rate) {
    sampleRate_ = rate;
    depthCoefficient_ = 1.0f - std::exp(-1.0f / (sampleRate_ * 200.0f * 0.001f));
    // a line without memory leaves the chorus passing the bus through (see process)
    const int capacity = DelayLine::capacityFor(rate, kLongestTapMs);
    first_.setCapacity(rate, capacity);
    second_.setCapacity(rate, capacity);
    quietSamples_ = first_.capacity();
    firstLfo_.setSampleRate(rate);
    secondLfo_.setSampleRate(rate);
    // the band stays centred on 1 kHz whatever the rate
    computeBandPass();
}

// Bilinear transform of a second-order band-pass: centre 2 pi 1000 rad/s, bandwidth
// 12566.371 rad/s.
void ChorusEffect::computeBandPass() {
    const float h = 0.5f / sampleRate_;
    const float a = h * 12566.371f;
    const float b = h * h * 39478416.0f;
    const float d = 1.0f + a + b;
    b0_ = a / d;
    b2_ = -a / d;
    a1_ = 2.0f * (b - 1.0f) / d;
    a2_ = (1.0f - a + b) / d;
}

int ChorusEffect::message(const Message& record, int code) {
    if (code != kParameters) return 0;
    const bool chorus = record.mode != 0;
    // a non-finite rate or depth keeps the last one: either would end in NaN taps
    if (std::isfinite(record.depth)) {
        // computed aside so that the audio thread never sees the unlimited value
        const float depth = chorus ? record.depth : record.depth * 0.85f;
        depthTarget_ = std::clamp(depth, -kDepthLimit, kDepthLimit);
    }
    if (std::isfinite(record.rate)) {
        ChorusLfo::Message lfo;
        lfo.frequency = chorus ? record.rate * 0.1f : record.rate + 2.0f;
        firstLfo_.message(lfo, ChorusLfo::kFrequency);
        lfo.frequency *= 0.11f;
        secondLfo_.message(lfo, ChorusLfo::kFrequency);
    }
    return 0;
}

void ChorusEffect::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) {
    if (!first_.isReady() || !second_.isReady()) {
        if (outLeft != inLeft) std::memmove(outLeft, inLeft, sizeof(float) * frames);
        if (outRight != inRight) std::memmove(outRight, inRight, sizeof(float) * frames);
        return;
    }

    float depth = depth_;
    const float depthTarget = depthTarget_;
    const float depthCoefficient = depthCoefficient_;
    float x1 = x1_, x2 = x2_, y1 = y1_, y2 = y2_;
    uint32_t dither = dither_;
    int quiet = quietSamples_;

    for (int k = 0; k < frames; ++k) {
        depth -= (depth - depthTarget) * depthCoefficient;
        const float l1 = firstLfo_.tick() * depth;
        const float l2 = secondLfo_.tick() * depth;

        const float mono = (inLeft[k] + inRight[k]) * 0.5f + nextDither(dither);
        float bp = b0_ * mono + b2_ * x2 - a1_ * y1 - a2_ * y2;
        if (std::fabs(bp) < 1e-37f) bp = 0.0f;
        x2 = x1;
        x1 = mono;
        y2 = y1;
        y1 = bp;

        // delays in ms: first tap 3.17..7.43, second 1.685..4.715 for |l1|, |l2| <= 1
        const float mod = (l1 - l2) + 2.0f;
        first_.push(bp);
        const float a = first_.read(mod * kFirstTapSpanMs + kFirstTapBaseMs);     // inverted by the read
        const float b = second_.read(mod * kSecondTapSpanMs + kSecondTapBaseMs);  // read before push: upright again
        second_.push(a);
        const bool below = std::fabs(mono) < kRestFloor && std::fabs(bp) < kRestFloor && std::fabs(a) < kRestFloor;
        quiet = below ? quiet + 1 : 0;

        outLeft[k] = (1.0f + 0.8f * l1) * b + (1.0f + 0.8f * l2) * a + 0.6f * mono;
        outRight[k] = (1.0f - 0.8f * l1) * b + (1.0f - 0.8f * l2) * a + 0.6f * mono;
    }

    depth_ = depth;
    x1_ = x1;
    x2_ = x2;
    y1_ = y1;
    y2_ = y2;
    dither_ = dither;
    quietSamples_ = std::min(quiet, first_.capacity());
}

}  // namespace obel
