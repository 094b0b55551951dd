// Stereo chorus / tremolo of the effects bus: two cascaded modulated delay taps on a band-passed mono sum.
#pragma once

#include <cstdint>

#include "engine/ChorusLfo.h"
#include "engine/DelayLine.h"
#include "engine/SharedTables.h"

namespace obel {

// The bus is summed to mono, band-passed around 1 kHz and sent through two delay lines in
// series; the two taps, amplitude-modulated in opposite directions on the left and right,
// and a share of the dry mono sum make the stereo output. Chorus and tremolo differ only in
// how rate and depth map onto the two modulation oscillators.
class ChorusEffect {
public:
    enum Code : int {
        kParameters = 25,  // mode, rate, depth
    };

    struct Message {
        float sampleRate = 44100.0f;  // configuration
        int32_t blockLength = 0;      // configuration
        int32_t mode = 1;             // nonzero chorus, 0 tremolo
        float rate = 0.0f;            // chorus: tenths of Hz; tremolo: Hz above 2 Hz
        float depth = 0.0f;           // 0..1; tremolo uses 85 % of it
        TableView sine;               // configuration: the engine's shared sine table
    };

    ChorusEffect() = default;

    // Allocates both delay lines' room for every rate up to kHighestRate; returns 0, or 1 when the
    // memory cannot be had.
    int init(const Message& config);
    void free();
    // Sets (and empties) both lines' length for the new rate. Never allocates: the host may change
    // the rate on its audio thread.
    void setSampleRate(float rate);
    // Empties both lines and the band-pass memory (settings stay).
    void clear();
    // Thread: the command sender's. Codes other than 25 are ignored. Always returns 0.
    int message(const Message& record, int code);
    // Audio thread. n frames; input and output may be the same buffers.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames);

    // True when the band-pass and both lines have held nothing at or above the 24-bit floor for
    // the lines' whole length: with silence in, the chorus would only give back its dither.
    bool isResting() const;
    // Audio thread, in place of process while resting with silence in: advances what moves on
    // without a signal (both oscillators, the depth smoothing, the dither), reads and writes nothing.
    void rest(int frames);

private:
    // Each tap's delay is base + span x mod, mod = (l1 - l2) + 2 with |l| <= depth x the table's
    // peak; the depth is held to -1..1 and the shared sine with its harmonics stays within
    // 1 + 0.013867 + 0.005203 + 0.0015. The first tap reaches furthest: its line is sized for it.
    static constexpr float kDepthLimit = 1.0f;
    static constexpr float kTablePeak = 1.02057f;
    static constexpr float kFirstTapBaseMs = 3.17f;
    static constexpr float kFirstTapSpanMs = 1.065f;
    static constexpr float kSecondTapBaseMs = 1.685f;
    static constexpr float kSecondTapSpanMs = 0.7575f;
    static constexpr float kLongestModulation = 2.0f + 2.0f * kDepthLimit * kTablePeak;
    static constexpr float kLongestTapMs = kFirstTapBaseMs + kFirstTapSpanMs * kLongestModulation + 0.05f;
    // The highest rate hosts run at: the lines have room for the longest tap up to it (23 KB each).
    // Above it the taps are held to the lines' length.
    static constexpr float kHighestRate = 768000.0f;

    void computeBandPass();

    float sampleRate_ = 44100.0f;
    DelayLine first_;
    DelayLine second_;
    ChorusLfo firstLfo_;
    ChorusLfo secondLfo_;
    float depthTarget_ = 1.0f;
    float depth_ = 0.5f;
    float depthCoefficient_ = 0.0f;  // per sample, 200 ms time constant

    // band-pass around 1 kHz, Q 0.5, unity peak gain (b1 is 0)
    float b0_ = 0.0f, b2_ = 0.0f, a1_ = 0.0f, a2_ = 0.0f;
    float x1_ = 0.0f, x2_ = 0.0f, y1_ = 0.0f, y2_ = 0.0f;

    uint32_t dither_ = 1;
    int quietSamples_ = 0;  // samples in a row below the floor, at most the lines' capacity
};

}  // namespace obel
