// Ring modulator of one twice-oversampled stereo bus, its modulator swept by its own envelope.
#include "engine/RingModulator.h"

#include <cmath>

namespace obel {

namespace {

// A non-finite parameter would poison the envelope or the modulator for good; such a field
// keeps the value it had.
float finiteOr(float value, float previous) { return std::isfinite(value) ? value : previous; }

}  // namespace

int RingModulator::init(const Message& config) {
    blockLength_ = config.blockLength;
    setSampleRate(config.sampleRate);
    baseHz_ = 100.0f;
    sweepRange_ = 16.0f;
    level_ = 0.0f;
    stage_ = 0;
    gate_ = 0;
    attackCoefficient_ = 1.0f;
    decayCoefficient_ = 1.0f;
    envelopeTimesSet_ = false;
    sweepDepth_ = 0.0f;
    mix_ = 1.0f;
    mixTarget_ = 1.0f;
    return 0;
}

void RingModulator::setSampleRate(float rate) {
    sampleRate_ = rate;
    samplesPerMs_ = rate / 1000.0f;
    mixCoefficient_ = 1.0f - std::exp(-1.0f / (rate * 0.03f * 0.0001f));
    releaseCoefficient_ = 1.0f - std::exp(-static_cast<float>(blockLength_) / (rate * 0.001f * 10.0f));
    if (envelopeTimesSet_) updateEnvelopeCoefficients();
}

void RingModulator::updateEnvelopeCoefficients() {
    attackCoefficient_ = attackMs_ >= 0.01f ? 1.0f - std::exp(-1.0f / (attackMs_ * samplesPerMs_)) : 1.0f;
    const float decaySamples = (decayMs_ >= 0.01f ? decayMs_ : 0.01f) * samplesPerMs_;
    decayCoefficient_ = 1.0f - std::exp(-1.0f / decaySamples);
}

int RingModulator::message(const Message& record, int code) {
    switch (code) {
        case kParameters: {
            mixTarget_ = finiteOr(record.mix, mixTarget_);
            if (std::isfinite(record.speed)) {
                baseHz_ = record.speed * 0.5f;
                // The smallest power of two that takes the base past the ceiling. A base of 0
                // or below never gets there: it keeps range 1 (nothing to sweep). The bound on
                // the doublings only matters for a vanishing base, whose range goes to infinity.
                float range = 1.0f;
                if (baseHz_ > 0.0f)
                    for (int doublings = 0; doublings < 160 && !(baseHz_ * range > kCeilingHz); ++doublings)
                        range *= 2.0f;
                sweepRange_ = range;
            }
            attackMs_ = finiteOr(record.attack, attackMs_);
            decayMs_ = finiteOr(record.decay, decayMs_);
            envelopeTimesSet_ = true;
            updateEnvelopeCoefficients();
            sweepDepth_ = finiteOr(record.sweepDepth, sweepDepth_);
            break;
        }
        case kGateOn:
            // only a transition restarts the sweep
            if (gate_ == 0) {
                stage_ = 0;
                gate_ = 1;
            }
            break;
        case kGateOff:
            gate_ = 0;
            stage_ = 0;
            break;
        default: break;
    }
    return 0;
}

// Once per block: an exponential attack toward 1.1 (or an instant jump to 1), then a linear
// fall per block that rests at 0.01 while the gate is held; after the gate a 10 ms release.
void RingModulator::stepEnvelope() {
    if (gate_ == 0) {
        level_ -= level_ * releaseCoefficient_;
        if (level_ < 0.0001f) level_ = 0.0f;
        return;
    }
    if (stage_ == 0) {
        if (attackCoefficient_ == 1.0f) {
            level_ = 1.0f;
            stage_ = 1;  // and the decay takes its first step in this same block
        } else {
            level_ -= (level_ - 1.1f) * attackCoefficient_;
            if (level_ > 0.99f) stage_ = 1;
            return;
        }
    }
    level_ -= decayCoefficient_ * 0.03125f + 0.00005f;
    if (level_ < 0.01f) level_ = 0.01f;
}

void RingModulator::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) {
    stepEnvelope();

    float sweptHz = std::pow(sweepRange_, sweepDepth_ * level_) * baseHz_;
    if (sweptHz > kCeilingHz) sweptHz = kCeilingHz;

    if (std::fabs(mix_ - mixTarget_) > 0.0001f)
        mix_ -= (mix_ - mixTarget_) * mixCoefficient_;
    else
        mix_ = mixTarget_;

    constexpr float kTwoPi = 6.2831855f;
    float phase = phase_;
    phase -= std::trunc(phase * 0.15915494f) * kTwoPi;

    // Per oversampled sample the phase advances by half the wanted frequency over the base
    // rate, which at twice the rate gives the swept frequency in real time.
    const float halfHz = sweptHz * 0.5f;
    const float radiansPerHz = kTwoPi / sampleRate_;
    const double depthTarget = 0.98 * static_cast<double>(mix_);
    const float startDepth = depth_;
    double depth = depth_;
    float smoothedHz = smoothedHz_;
    uint32_t noise = noise_;
    float u1 = u1_, u2 = u2_, y1 = y1_, y2 = y2_;

    const int samples = 2 * frames;
    for (int k = 0; k < samples; ++k) {
        noise = noise * 196314165u + 907633515u;
        const float jitter = static_cast<float>(static_cast<int32_t>(noise)) * 4.656613e-10f;

        const float b = std::tanh(std::sin(phase) * 0.5f + 0.3f);
        const float modulator = b * (2.0f * static_cast<float>(depth)) + (1.0f - startDepth);
        phase += (jitter * 20.0f + smoothedHz) * radiansPerHz;
        smoothedHz += (halfHz - smoothedHz) * 0.001f;
        depth = (depth + (depthTarget - depth) * 0.001 + 1e-25) - 1e-25;

        // the oversampling low-pass (unity at 0 Hz) keeps the modulator's harmonics in band
        const float u = 0.34450814f * modulator;
        const float y = u + 2.0f * u1 + u2 - 0.3139685f * y2 - 0.064064056f * y1;
        u2 = u1;
        u1 = u;
        y2 = y1;
        y1 = y;

        outLeft[k] = inLeft[k] * y;
        outRight[k] = inRight[k] * y;
    }

    phase_ = phase;
    smoothedHz_ = smoothedHz;
    depth_ = static_cast<float>(depth);
    noise_ = noise;
    u1_ = u1;
    u2_ = u2;
    y1_ = y1;
    y2_ = y2;
}

}  // namespace obel
