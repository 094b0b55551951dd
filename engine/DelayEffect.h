// Stereo feedback delay of the effects bus: one line, the left tap at the full time, the right at half.
#pragma once

#include <cstdint>

#include "engine/DelayLine.h"

namespace obel {

// The mono sum of the bus plus the feedback goes into one line. Each line read inverts the
// sign, so successive echoes alternate in sign. A time change crossfades from the old to the
// new read position, and both positions glide toward their targets (a pitch-bending sweep).
class DelayEffect {
public:
    enum Code : int {
        kParameters = 22,  // time, ratio, feedback, sync, tempo, wet
    };

    struct Message {
        float time = 1000.0f;   // ms, when not synchronised
        int32_t ratio = 0;      // sync: below 0, -ratio beats; above 0, 1/ratio of a beat
        float feedback = 0.0f;  // at most 0.99 in magnitude
        int32_t syncOn = 0;
        float tempo = 120.0f;  // beats per minute
        float wet = 0.0f;      // 0 dry .. 1 echoes only, equal-power balance
    };

    static constexpr float kLineLengthMs = 5001.0f;  // the longest time below 48 kHz
    // From 48 kHz on the line keeps the length it has at 96 samples per ms (5001 ms at 96 kHz,
    // 10002 ms at 48 kHz), and the longest time follows from it. No rate needs a longer line, so
    // init takes this much room once.
    static constexpr int kHighRateLineSamples = 480096;
    static constexpr float kHighRateFrom = 48000.0f;
    static constexpr float kMaxFeedback = 0.99f;

    DelayEffect() = default;

    // Samples of the line at a rate: the longest time and the spline's samples behind it.
    static int lineCapacityFor(float sampleRate);

    // Allocates the line's room for every rate; returns 0, or 1 when the memory cannot be had.
    int init(float sampleRate);
    void free();
    // Sets (and empties) the line's length for the new rate and holds the requested time to the new
    // longest one. Never allocates: the host may change the rate on its audio thread.
    void setSampleRate(float rate);
    // Thread: the command sender's. Codes other than 22 are ignored. Always returns 0.
    int message(const Message& record, int code);
    // Thread: the command sender's, while the delay is off, or the engine reset.
    void clear();
    // Audio thread. n frames; input and output may be the same buffers.
    void process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames);

    // True when every sample in the line has stayed below the 24-bit floor for the line's whole
    // length and no time, feedback or level change is under way: with silence in, the delay would
    // only give silence (below the floor) back.
    bool isResting() const;
    // Audio thread, in place of process while resting with silence in: advances what moves on
    // without a signal (the read position's glide), reads and writes nothing.
    void rest(int frames);

private:
    float longestTimeMs() const;

    float sampleRate_ = 44100.0f;
    float smoothing_ = 1.0f;  // per sample; 1.0 in single precision at common rates
    DelayLine line_;

    float feedback_ = 1.0f, feedbackTarget_ = 1.0f;
    float wet_ = 1.0f, wetTarget_ = 1.0f;
    float dry_ = 0.0f, dryTarget_ = 0.0f;

    float time_ = 1000.0f;  // T, ms
    // The read positions glide in double: in single precision a glide step of 0.0005 of the
    // distance drops below half an ulp and stalls, short of a 5 s target by about 0.5 ms.
    double timeRead_ = 0.0;      // Ts, gliding toward T
    float requested_ = 1000.0f;  // ms
    float nextTime_ = 1000.0f;   // Tn, ms
    double nextRead_ = 0.0;      // Tns, gliding toward Tn
    float crossfade_ = 1.0f;     // X; 1 = no crossfade running

    uint32_t dither_ = 1;
    int quietPushes_ = 0;  // samples pushed in a row below the floor, at most the line's capacity
};

}  // namespace obel
