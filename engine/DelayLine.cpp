// A ring-buffer delay read at fractional delays in milliseconds.
#include "engine/DelayLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace obel {

int DelayLine::capacityFor(float sampleRate, float longestDelayMs) {
    const double samples = std::floor(static_cast<double>(longestDelayMs) * (sampleRate * 0.001f));
    if (!(samples >= 0.0) || samples > 1e9) return 0;
    return static_cast<int>(samples) + 3;
}

bool DelayLine::init(float sampleRate, int capacity) {
    setSampleRate(sampleRate);
    if (capacity < 3) {
        free();
        return false;
    }
    if (buffer_ == nullptr || capacity != room_) {
        free();
        // calloc: a large room comes as fresh zero pages that become resident as they are written
        buffer_ = static_cast<float*>(std::calloc(static_cast<size_t>(capacity) + kGuard, sizeof(float)));
        if (buffer_ == nullptr) return false;
        ring_ = buffer_ + kGuard;
        room_ = capacity;
    }
    return setCapacity(sampleRate, capacity);
}

bool DelayLine::setCapacity(float sampleRate, int capacity) {
    setSampleRate(sampleRate);
    clear();  // what the ring of the old length wrote
    if (buffer_ == nullptr || capacity < 3) {
        capacity_ = 0;
        maxDelaySamples_ = 0.0f;
        return false;
    }
    capacity_ = std::min(capacity, room_);
    maxDelaySamples_ = static_cast<float>(capacity_ - 2);
    restart();
    return true;
}

void DelayLine::setSampleRate(float sampleRate) {
    sampleRate_ = sampleRate;
    samplesPerMs_ = sampleRate * 0.001f;
}

void DelayLine::free() {
    std::free(buffer_);
    buffer_ = ring_ = nullptr;
    room_ = 0;
    capacity_ = 0;
    maxDelaySamples_ = 0.0f;
    write_ = newest_ = 0;
    wrapped_ = false;
}

void DelayLine::clear() {
    // Only what was written since the last zeroing: the pages nobody wrote stay unused. The guards
    // lie next to the ring's first entry, which every first push writes.
    if (wrapped_ || write_ != 0) std::fill(buffer_, ring_ + (wrapped_ ? capacity_ : write_), 0.0f);
    restart();
}

void DelayLine::restart() {
    write_ = 0;
    newest_ = capacity_ - 1;
    wrapped_ = false;
}

}  // namespace obel
