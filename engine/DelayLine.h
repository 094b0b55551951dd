// A mirrored ring-buffer delay read at fractional delays in milliseconds (chorus and delay effect).
#pragma once

#include <memory>

namespace obel {

// Every sample is written twice, once in the upper half and once at the same position in the
// lower half, so a read looks back from the newest sample without ever wrapping an index.
// The buffer is sized for 96 samples per millisecond: one line serves every rate up to 96 kHz
// at its full length; above that the longest delay shrinks in proportion.
class DelayLine {
public:
    static constexpr float kSamplesPerMsSized = 96.0f;

    DelayLine() = default;

    // Allocates and zeroes the buffer; false when the memory cannot be had (the line then
    // stays empty and `isReady` says so).
    bool init(float sampleRate, float maxDelayMs);
    void setSampleRate(float sampleRate);
    void free();
    void clear();

    bool isReady() const { return buffer_ != nullptr; }
    int capacity() const { return capacity_; }
    float samplesPerMs() const { return samplesPerMs_; }
    // The longest delay a read honours, in ms at the current rate: the spline needs the two
    // samples behind the delayed one to lie inside the buffer.
    float longestDelayMs() const { return static_cast<float>(capacity_ - 2) / samplesPerMs_; }

    void push(float x) {
        buffer_[write_] = x;
        buffer_[mirror_] = x;
        ++mirror_;
        newest_ = write_;
        if (++write_ == length_) {
            write_ = capacity_;
            mirror_ = 0;
        }
    }

    // The quadratic B-spline of the three samples at the delay, NEGATED: the weights sum to -1,
    // and both effects rely on the sign flip. Its centre lies 0.5 + frac samples behind the
    // truncated delay. Delays below 0 read 0 ms, delays past the buffer read its longest delay.
    float read(float delayMs) const {
        float d = delayMs * samplesPerMs_;
        if (!(d >= 0.0f)) d = 0.0f;  // also catches NaN
        if (d > maxDelaySamples_) d = maxDelaySamples_;
        const int i = static_cast<int>(d);
        const double f = d - static_cast<float>(i);
        const float* p = buffer_.get() + (newest_ - i);
        const double sum = 0.5 * (1.0 - f) * (1.0 - f) * p[0] + (0.5 + f - f * f) * p[-1] + 0.5 * f * f * p[-2];
        return static_cast<float>(-sum);
    }

private:
    std::unique_ptr<float[]> buffer_;
    int capacity_ = 0;
    int length_ = 0;
    int newest_ = 0;  // most recently written sample, always in the upper half
    int write_ = 0;   // next write, upper half
    int mirror_ = 0;  // write_ - capacity_, lower half
    float sampleRate_ = 0.0f;
    float samplesPerMs_ = 0.0f;
    float maxDelaySamples_ = 0.0f;  // capacity - 2
};

}  // namespace obel
