// A mirrored ring-buffer delay read at fractional delays in milliseconds.
#include "engine/DelayLine.h"

#include <algorithm>
#include <new>

namespace obel {

bool DelayLine::init(float sampleRate, float maxDelayMs) {
    free();
    setSampleRate(sampleRate);
    const int capacity = static_cast<int>(maxDelayMs * kSamplesPerMsSized);
    if (capacity < 3) return false;
    buffer_.reset(new (std::nothrow) float[2 * static_cast<size_t>(capacity)]);
    if (!buffer_) return false;
    capacity_ = capacity;
    length_ = 2 * capacity;
    maxDelaySamples_ = static_cast<float>(capacity - 2);
    write_ = capacity;
    newest_ = capacity;
    mirror_ = 0;
    clear();
    return true;
}

void DelayLine::setSampleRate(float sampleRate) {
    sampleRate_ = sampleRate;
    samplesPerMs_ = sampleRate * 0.001f;
}

void DelayLine::free() {
    buffer_.reset();
    capacity_ = 0;
    length_ = 0;
    maxDelaySamples_ = 0.0f;
    write_ = newest_ = mirror_ = 0;
}

void DelayLine::clear() {
    if (buffer_) std::fill(buffer_.get(), buffer_.get() + length_, 0.0f);
}

}  // namespace obel
