// Stereo feedback delay of the effects bus: one line, the left tap at the full time, the right at half.
#include "engine/DelayEffect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace obel {

namespace {

// Read positions glide toward their targets with a 2000-sample time constant.
constexpr double kGlide = 0.0005;

inline float nextDither(uint32_t& state) {
    state = ((state * 16807u) & 0x7FFFFFu) | 0x40000000u;
    float v;
    std::memcpy(&v, &state, sizeof v);  // bits read as a float in [2, 4)
    return (v - 3.0f) * 1e-30f;
}

inline float flushTiny(float x) { return std::fabs(x) < 1e-37f ? 0.0f : x; }

constexpr float kRestFloor = 1.0f / 16777216.0f;  // 2^-24, the 24-bit floor

// Counts a pushed sample into the run of samples below the floor.
inline int countQuiet(int run, float pushed) { return std::fabs(pushed) < kRestFloor ? run + 1 : 0; }

}  // namespace

int DelayEffect::lineCapacityFor(float sampleRate) {
    return sampleRate < kHighRateFrom ? DelayLine::capacityFor(sampleRate, kLineLengthMs) : kHighRateLineSamples;
}

int DelayEffect::init(float sampleRate) {
    sampleRate_ = sampleRate;
    smoothing_ = 1.0f - std::exp(-1.0f / (sampleRate * 0.003f * 0.0001f));
    // Room for the line of every rate, taken once: a rate change only sets the line's length.
    if (!line_.init(sampleRate, kHighRateLineSamples)) return 1;
    line_.setCapacity(sampleRate, lineCapacityFor(sampleRate));
    feedback_ = feedbackTarget_ = 1.0f;
    wet_ = wetTarget_ = 1.0f;
    dry_ = dryTarget_ = 0.0f;
    time_ = requested_ = nextTime_ = 1000.0f;
    timeRead_ = nextRead_ = 0.0;
    crossfade_ = 1.0f;
    dither_ = 1;
    quietPushes_ = line_.capacity();
    return 0;
}

void DelayEffect::free() { line_.free(); }

void DelayEffect::setSampleRate(float rate) {
    sampleRate_ = rate;
    smoothing_ = 1.0f - std::exp(-1.0f / (rate * 0.003f * 0.0001f));
    // a line without memory leaves the delay passing the bus through (see process)
    if (line_.setCapacity(rate, lineCapacityFor(rate))) requested_ = std::min(requested_, longestTimeMs());
    quietPushes_ = line_.capacity();
}

void DelayEffect::clear() {
    line_.clear();
    quietPushes_ = line_.capacity();
}

bool DelayEffect::isResting() const {
    return line_.isReady() && quietPushes_ >= line_.capacity() && crossfade_ == 1.0f && time_ == requested_ &&
           feedback_ == feedbackTarget_ && wet_ == wetTarget_ && dry_ == dryTarget_;
}

void DelayEffect::rest(int frames) {
    double timeRead = timeRead_;
    const float time = time_;
    for (int i = 0; i < frames; ++i) {
        const double next = timeRead + (time - timeRead) * kGlide;
        if (next == timeRead) break;  // the glide has stalled (or arrived): no later step moves it
        timeRead = next;
    }
    timeRead_ = timeRead;
}

// Below 48 kHz the time is held to the line's 5001 ms; from 48 kHz up the line holds fewer
// milliseconds than that (or more, at exactly 48 kHz), and the read needs two samples behind
// the delayed one, so the time stops two samples short of the line's end.
float DelayEffect::longestTimeMs() const {
    const float lineMs = static_cast<float>(line_.capacity() - 2) / (sampleRate_ * 0.001f);
    return sampleRate_ < kHighRateFrom ? std::min(kLineLengthMs, lineMs) : lineMs;
}

int DelayEffect::message(const Message& record, int code) {
    if (code != kParameters) return 0;

    // Non-finite fields keep the previous value: any of them would end in NaN for good.
    if (std::isfinite(record.wet)) {
        const float wet = std::clamp(record.wet, 0.0f, 1.0f);
        wetTarget_ = std::sqrt(wet);
        dryTarget_ = std::sqrt(1.0f - wet);
    }
    // The cap holds both signs: a loop gain of 1 or more never dies away.
    if (std::isfinite(record.feedback)) feedbackTarget_ = std::clamp(record.feedback, -kMaxFeedback, kMaxFeedback);

    float time = record.time;
    if (record.syncOn != 0 && record.tempo != 0.0f) {
        const float ratio = static_cast<float>(record.ratio);
        time = record.ratio < 0 ? -ratio * 60000.0f / record.tempo : 60000.0f / (ratio * record.tempo);
    }
    // a ratio of 0 gives an infinite time, which is the longest one
    if (!std::isnan(time)) requested_ = std::clamp(time, 0.0f, longestTimeMs());
    return 0;
}

void DelayEffect::process(const float* inLeft, const float* inRight, float* outLeft, float* outRight, int frames) {
    if (!line_.isReady()) {
        if (outLeft != inLeft) std::memmove(outLeft, inLeft, sizeof(float) * frames);
        if (outRight != inRight) std::memmove(outRight, inRight, sizeof(float) * frames);
        return;
    }

    bool changed = std::fabs(feedback_ - feedbackTarget_) > 0.0001f || std::fabs(wet_ - wetTarget_) > 0.0001f;
    if (crossfade_ == 1.0f) nextTime_ = requested_;
    if (time_ != nextTime_) crossfade_ = 0.0f;
    if (crossfade_ < 1.0f) changed = true;

    float feedback = feedback_, wet = wet_, dry = dry_;
    double timeRead = timeRead_;
    int quiet = quietPushes_;
    const float time = time_;
    const float k = smoothing_;

    if (!changed) {
        feedback = feedbackTarget_;
        wet = wetTarget_;
        dry = dryTarget_;
    }

    if (time == nextTime_) {
        for (int i = 0; i < frames; ++i) {
            if (changed) {
                feedback -= (feedback - feedbackTarget_) * k;
                wet -= (wet - wetTarget_) * k;
                dry -= (dry - dryTarget_) * k;
            }
            const float l = inLeft[i], r = inRight[i];
            timeRead += (time - timeRead) * kGlide;
            const float a = line_.read(static_cast<float>(timeRead));
            const float b = line_.read(static_cast<float>(timeRead * 0.5));
            const float in = flushTiny((l + r) * 0.5f + a * feedback);
            line_.push(in);
            quiet = countQuiet(quiet, in);
            outLeft[i] = l * dry + a * wet;
            outRight[i] = r * dry + b * wet;
        }
    } else {
        // a time change: read at the old and the new time and crossfade between them
        const float nextTime = nextTime_;
        double nextRead = nextRead_;
        float x = crossfade_;
        uint32_t dither = dither_;
        for (int i = 0; i < frames; ++i) {
            feedback -= (feedback - feedbackTarget_) * k;
            wet -= (wet - wetTarget_) * k;
            dry -= (dry - dryTarget_) * k;
            x -= (x - 1.0f) * k;
            const float l = inLeft[i], r = inRight[i];
            timeRead += (time - timeRead) * kGlide;
            const float a1 = line_.read(static_cast<float>(timeRead));
            const float b1 = line_.read(static_cast<float>(timeRead * 0.5));
            nextRead += (nextTime - nextRead) * kGlide;
            const float a2 = line_.read(static_cast<float>(nextRead));
            const float b2 = line_.read(static_cast<float>(nextRead * 0.5));
            const float a = (1.0f - x) * a1 + x * a2;
            const float b = (1.0f - x) * b1 + x * b2;
            const float in = (l + r) * 0.5f + a * feedback + nextDither(dither);
            line_.push(in);
            quiet = countQuiet(quiet, in);
            outLeft[i] = l * dry + a * wet;
            outRight[i] = r * dry + b * wet;
        }
        nextRead_ = nextRead;
        dither_ = dither;
        crossfade_ = x;
        if (crossfade_ > 0.99f) {
            crossfade_ = 1.0f;
            time_ = nextTime_;
        }
    }

    feedback_ = feedback;
    wet_ = wet;
    dry_ = dry;
    timeRead_ = timeRead;
    quietPushes_ = std::min(quiet, line_.capacity());
}

}  // namespace obel
