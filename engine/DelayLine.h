// A ring-buffer delay read at fractional delays in milliseconds (chorus and delay effect).
#pragma once

#include <cstddef>

namespace obel {

// The line holds the newest `capacity` samples once, in a ring. Two guard entries in front of the
// ring repeat its last two samples, so the spline's three samples lie next to each other in memory
// even where the ring wraps: a read adds the capacity to a negative index at most once.
// Its memory is allocated once, by init, with room for the longest ring any rate its owner serves
// needs; a rate change only picks the ring's length within that room (setCapacity), so it never
// allocates and may come on the audio thread. The room is fresh zero pages that become resident as
// the ring is written, and a clear zeroes only what was written since the last one: a line with room
// for the highest rate costs what the rate in use writes into it.
class DelayLine {
public:
    DelayLine() = default;
    ~DelayLine() { free(); }
    DelayLine(const DelayLine&) = delete;
    DelayLine& operator=(const DelayLine&) = delete;

    // Samples a line needs so that a read of `longestDelayMs` at `sampleRate` stays inside it:
    // the truncated delay, the fraction's sample and the spline's two samples behind it.
    static int capacityFor(float sampleRate, float longestDelayMs);

    // Zeroed room for `capacity` samples (at least 3), all of it the ring, read at `sampleRate`;
    // false when the memory cannot be had (the line then stays empty and `isReady` says so). Keeps
    // the memory when the room is unchanged. Allocates: never on the audio thread.
    bool init(float sampleRate, int capacity);
    // Empties the line and makes its ring `capacity` samples long, read at `sampleRate`. Within the
    // room init made: a longer ring is held to the room (reads then stop at its longest delay). False
    // when the line has no memory or `capacity` leaves no room for the spline (below 3); the line is
    // then not ready until a later call succeeds. Never allocates.
    bool setCapacity(float sampleRate, int capacity);
    void setSampleRate(float sampleRate);
    void free();
    void clear();

    bool isReady() const { return capacity_ != 0; }
    int capacity() const { return capacity_; }
    int room() const { return room_; }
    float samplesPerMs() const { return samplesPerMs_; }
    // The longest delay a read honours, in ms at the current rate: the spline needs the two
    // samples behind the delayed one to lie inside the ring.
    float longestDelayMs() const { return static_cast<float>(capacity_ - 2) / samplesPerMs_; }

    void push(float x) {
        ring_[write_] = x;
        if (write_ >= capacity_ - kGuard) buffer_[write_ - (capacity_ - kGuard)] = x;  // the guards
        newest_ = write_;
        if (++write_ == capacity_) {
            write_ = 0;
            wrapped_ = true;
        }
    }

    // The quadratic B-spline of the three samples at the delay, NEGATED: the weights sum to -1,
    // and both effects rely on the sign flip. Its centre lies 0.5 + frac samples behind the
    // truncated delay. Delays below 0 read 0 ms, delays past the ring read its longest delay.
    float read(float delayMs) const {
        float d = delayMs * samplesPerMs_;
        if (!(d >= 0.0f)) d = 0.0f;  // also catches NaN
        if (d > maxDelaySamples_) d = maxDelaySamples_;
        const int i = static_cast<int>(d);
        const double f = d - static_cast<float>(i);
        int k = newest_ - i;
        if (k < 0) k += capacity_;
        const float* p = ring_ + k;
        const double sum = 0.5 * (1.0 - f) * (1.0 - f) * p[0] + (0.5 + f - f * f) * p[-1] + 0.5 * f * f * p[-2];
        return static_cast<float>(-sum);
    }

private:
    static constexpr int kGuard = 2;

    // Back to an empty ring written from its start: only the entries in front of the write
    // position (all of the ring once it wrapped) and the guards hold anything.
    void restart();

    float* buffer_ = nullptr;  // kGuard + room floats, zeroed pages until written
    float* ring_ = nullptr;    // buffer_ + kGuard
    int room_ = 0;
    int capacity_ = 0;      // the ring's length, at most the room; 0 while the line is not ready
    int newest_ = 0;        // most recently written sample
    int write_ = 0;         // next write
    bool wrapped_ = false;  // the ring came round since it was last zeroed
    float sampleRate_ = 0.0f;
    float samplesPerMs_ = 0.0f;
    float maxDelaySamples_ = 0.0f;  // capacity - 2
};

}  // namespace obel
