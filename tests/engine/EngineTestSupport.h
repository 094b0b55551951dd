// Shared helpers of the engine tests: an initialised engine, command records and output buffers.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "engine/EngineCommand.h"
#include "engine/SynthEngine.h"

namespace obel::test {

inline EngineCommand blankCommand() { return EngineCommand{}; }

// An idle engine is silent to far below any audible level (-240 dBFS); the denormal guards of the
// bus filters leave dither of about 1e-20.
constexpr float kSilence = 1e-12f;

// An engine initialised at `rate` with `channels` outputs and sent the sample rate, as the plug-in does.
inline std::unique_ptr<SynthEngine> makeEngine(float rate = 44100.0f, int channels = 2, bool sendRate = true) {
    auto engine = std::make_unique<SynthEngine>();
    EngineCommand cmd = blankCommand();
    cmd.sampleRate = rate;
    cmd.count = channels;
    EXPECT_EQ(engine->init(cmd), 0);
    if (sendRate) engine->message(cmd, ENG_SAMPLE_RATE);
    return engine;
}

// Host-side output channels pre-filled with a value the engine would never write.
struct HostOutputs {
    explicit HostOutputs(int channels, int frames, float fill = std::numeric_limits<float>::quiet_NaN())
        : data(channels, std::vector<float>(frames, fill)), pointers(channels) {
        for (int c = 0; c < channels; ++c) pointers[c] = data[c].data();
    }
    float* const* get() { return pointers.data(); }
    std::vector<std::vector<float>> data;
    std::vector<float*> pointers;
};

// Pulls until `total` frames were delivered to the outputs from `offset` on; returns the number of pulls.
inline int pullAll(SynthEngine& engine, float* const* outputs, int total, bool accumulate = false) {
    int delivered = 0;
    int pulls = 0;
    while (delivered < total) {
        int frames = total - delivered;
        int more = 0;
        if (accumulate)
            engine.pullAccumulating(outputs, delivered, frames, more);
        else
            engine.pullReplacing(outputs, delivered, frames, more);
        EXPECT_GT(frames, 0);
        if (frames <= 0) break;
        delivered += frames;
        ++pulls;
    }
    return pulls;
}

// Largest magnitude in a range of samples; infinity when any sample is NaN, so silence checks catch it.
inline float peakLevel(const std::vector<float>& samples, size_t from = 0, size_t to = SIZE_MAX) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, samples.size()); ++i) {
        if (std::isnan(samples[i])) return std::numeric_limits<float>::infinity();
        peak = std::max(peak, std::fabs(samples[i]));
    }
    return peak;
}

}  // namespace obel::test
