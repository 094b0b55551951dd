// The period of a modulation wave (LFO, sub-oscillator) measured on its values, one a block.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "engine/ModulationShapes.h"
#include "tests/support/AudioMeasurements.h"

namespace obel::test {

// One wave at one rate (Hz) on a module running at one sample rate.
struct WaveCase {
    int wave;
    float rateHz;
    float sampleRate;
};

// The blocks (fractional where interpolated) that mark each cycle of the wave: the sine's upward
// crossings of 0, the square's of 0.5, the ramps' jumps back, and every change of a stepped wave.
inline std::vector<double> cycleMarks(int wave, const std::vector<float>& values) {
    switch (wave) {
        case kWaveSine: return upwardCrossings(values, 0.0f);
        case kWaveSquare: return upwardCrossings(values, 0.5f);
        case kWaveRampUp: return jumps(values, 1.0f, -1);
        case kWaveRampDown: return jumps(values, 1.0f, +1);
        default: {
            std::vector<double> changes;
            for (std::size_t i = 1; i < values.size(); ++i)
                if (values[i] != values[i - 1]) changes.push_back(static_cast<double>(i));
            return changes;
        }
    }
}

// The measured period (seconds) against the rate the wave was set to: sample and hold takes its new
// value in the first block past the period, so it is at most one block late; the others are within
// 0.2 %.
inline void expectPeriodOfRate(int wave, double period, float rateHz, float sampleRate) {
    if (wave == kWaveSampleHold) {
        EXPECT_GE(period, 1.0 / rateHz - 1e-6);
        EXPECT_LE(period, 1.0 / rateHz + kBlockLength / sampleRate + 1e-6);
    } else {
        EXPECT_NEAR(period, 1.0 / rateHz, 0.002 / rateHz);
    }
}

}  // namespace obel::test
