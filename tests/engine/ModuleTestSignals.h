// Signal records with buffers of their own and period measurements, for driving engine modules in tests.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"

namespace obel::test {

constexpr int kHistory = 9;  // what the engine uses at 44.1 kHz

// A float signal as a producer module would own it.
struct TestSignal {
    explicit TestSignal(int32_t rate, int block = kBlockLength) : buffer(kHistory + block, 0.0f) {
        record.rate = rate;
        record.samples = buffer.data() + kHistory;
        record.historyLength = kHistory;
        record.blockLength = block;
        record.kind = SignalRecord::kFloatSignal;
    }
    TestSignal(const TestSignal&) = delete;
    TestSignal& operator=(const TestSignal&) = delete;

    void setAll(float value) {
        for (int i = 0; i < record.blockLength; ++i)
            record.samples[i] = value;
    }
    std::vector<float> buffer;
    SignalRecord record;
};

// A gate signal: entry 0 on/off, entry 1 retrigger, entry 4 released.
struct TestGate {
    TestGate() : buffer(kHistory + kBlockLength, 0) {
        record.rate = SignalRecord::kControlRate;
        record.intSamples = buffer.data() + kHistory;
        record.historyLength = kHistory;
        record.blockLength = kBlockLength;
        record.kind = SignalRecord::kGate;
    }
    TestGate(const TestGate&) = delete;
    TestGate& operator=(const TestGate&) = delete;

    void set(int on, int retrigger) {
        record.intSamples[kGateOn] = on;
        record.intSamples[kGateRetrigger] = retrigger;
    }
    std::vector<int32_t> buffer;
    SignalRecord record;
};

// Times (in sample units of `series`, fractional by linear interpolation) at which the series
// passes `level` upward.
inline std::vector<double> upwardCrossings(const std::vector<float>& series, float level) {
    std::vector<double> times;
    for (std::size_t i = 1; i < series.size(); ++i) {
        const float a = series[i - 1] - level;
        const float b = series[i] - level;
        if (a < 0.0f && b >= 0.0f)
            times.push_back(static_cast<double>(i - 1) + a / (a - b));
    }
    return times;
}

// Indices at which the series jumps by more than `jump` in the given direction (+1 up, -1 down).
inline std::vector<double> jumps(const std::vector<float>& series, float jump, int direction) {
    std::vector<double> times;
    for (std::size_t i = 1; i < series.size(); ++i)
        if ((series[i] - series[i - 1]) * static_cast<float>(direction) > jump)
            times.push_back(static_cast<double>(i));
    return times;
}

// Mean spacing of event times, or 0 when fewer than two events.
inline double meanSpacing(const std::vector<double>& times) {
    if (times.size() < 2)
        return 0.0;
    return (times.back() - times.front()) / static_cast<double>(times.size() - 1);
}

inline double blocksToSeconds(double blocks, float sampleRate) { return blocks * kBlockLength / sampleRate; }

inline double rmsDb(const float* samples, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    return 10.0 * std::log10(sum / count + 1e-30);
}

}  // namespace obel::test
