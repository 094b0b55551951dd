// Ring modulator of one twice-oversampled stereo bus, its modulator swept by its own envelope.
#pragma once

#include <cstdint>

#include "engine/SharedTables.h"

namespace obel {

// The modulator is a biased, soft-clipped sine with a little frequency jitter, low-passed
// before it multiplies the bus. Its frequency is swept up from a base by an attack/decay
// envelope that the engine gates once per block from the ring-flagged slots.
class RingModulator {
public:
    enum Code : int {
        kParameters = 34,  // speed, mix, attack, decay, sweep depth
        kGateOn = 35,
        kGateOff = 36,
    };

    struct Message {
        float sampleRate = 44100.0f;  // configuration (base rate, not the oversampled one)
        int32_t blockLength = 0;      // configuration: engine block, in base-rate frames
        TableView sine;               // configuration; the modulator computes its own sine
        float speed = 0.0f;           // Hz; the modulator base frequency is half of it
        float mix = 0.0f;             // 0 dry .. 1 fully modulated
        float attack = 0.0f;          // ms; below 0.01 the sweep starts at its top at once
        float decay = 0.0f;           // ms
        float sweepDepth = 0.0f;      // 0 no sweep .. 1 sweep to the 12 kHz ceiling
    };

    RingModulator() = default;

    // At engine init: takes rate and block length from the record; allocates nothing, returns 0.
    int init(const Message& config);
    void free() {}
    void setSampleRate(float rate);
    // Thread: the command sender's (code 34) or the render (35/36). Always returns 0.
    int message(const Message& record, int code);
    // Audio thread. Modulates 2 * frames samples of each channel (the bus is twice
    // oversampled); input and output may be the same buffers.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames);

private:
    static constexpr float kCeilingHz = 12000.0f;

    void stepEnvelope();
    // The sweep's coefficients from its times and the current rate.
    void updateEnvelopeCoefficients();

    float sampleRate_ = 44100.0f;
    float samplesPerMs_ = 44.1f;
    int blockLength_ = 0;
    float mixCoefficient_ = 0.0f;      // per block
    float releaseCoefficient_ = 0.0f;  // per block, 10 ms time constant

    float baseHz_ = 100.0f;     // speed / 2
    float sweepRange_ = 16.0f;  // power of two that takes the base past the ceiling

    // sweep envelope, stepped once per block
    float level_ = 0.0f;
    float target_ = 0.0f;
    int stage_ = 0;  // 0 attack, 1 decay
    int gate_ = 0;
    float attackCoefficient_ = 1.0f;
    float decayCoefficient_ = 1.0f;
    float attackMs_ = 0.0f;  // the times the coefficients come from, kept for a change of rate
    float decayMs_ = 0.0f;
    bool envelopeTimesSet_ = false;
    float sweepDepth_ = 0.0f;

    float mix_ = 1.0f;
    float mixTarget_ = 1.0f;

    float phase_ = 0.0f;         // radians
    float smoothedHz_ = 440.0f;  // half the modulator frequency, per oversampled sample
    float depth_ = 1.0f;         // ring depth s, follows 0.98 * mix
    uint32_t noise_ = 0;

    // second-order low-pass of the modulator: past scaled inputs and outputs
    float u1_ = 0.0f, u2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;
};

}  // namespace obel
