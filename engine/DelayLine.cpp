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
    if (buffer_ != nullptr && capacity == capacity_) {
        clear();
    } else {
        free();
        // calloc: a large line comes as fresh zero pages that become resident as they are written
        buffer_ = static_cast<float*>(std::calloc(static_cast<size_t>(capacity) + kGuard, sizeof(float)));
        if (buffer_ == nullptr) return false;
        ring_ = buffer_ + kGuard;
        capacity_ = capacity;
        maxDelaySamples_ = static_cast<float>(capacity - 2);
        written_ = false;
    }
    write_ = 0;
    newest_ = capacity_ - 1;
    return true;
}

void DelayLine::setSampleRate(float sampleRate) {
    sampleRate_ = sampleRate;
    samplesPerMs_ = sampleRate * 0.001f;
}

void DelayLine::free() {
    std::free(buffer_);
    buffer_ = ring_ = nullptr;
    capacity_ = 0;
    maxDelaySamples_ = 0.0f;
    write_ = newest_ = 0;
    written_ = false;
}

void DelayLine::clear() {
    // A line nobody wrote since it was zeroed stays as it is, and its untouched pages stay unused.
    if (buffer_ == nullptr || !written_) return;
    std::fill(buffer_, buffer_ + kGuard + capacity_, 0.0f);
    written_ = false;
}

}  // namespace obel
