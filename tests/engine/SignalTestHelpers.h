// Test signals that stand in for the engine's SignalRecords, and measurements on rendered audio.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"

#include <cmath>
#include <complex>
#include <vector>

namespace obel::test {

constexpr int kTestHistory = 9;  // the oscillator bank's history length at 44.1 kHz

// A float signal with history, as a module output would provide it.
struct TestSignal {
    std::vector<float> buffer = std::vector<float>(kTestHistory + kBlockLength, 0.0f);
    SignalRecord record;

    explicit TestSignal(int rate = SignalRecord::kAudioRate) {
        record.rate = rate;
        record.kind = SignalRecord::kFloatSignal;
        record.samples = buffer.data() + kTestHistory;
        record.historyLength = kTestHistory;
        record.blockLength = kBlockLength;
    }
    void fill(float value) {
        for (int i = 0; i < kBlockLength; ++i) record.samples[i] = value;
    }
    void setBlock(const float* values) {
        for (int i = 0; i < kBlockLength; ++i) record.samples[i] = values[i];
    }
};

// A slot gate as the engine keeps it: entry 0 gate, 1 retrigger, 4 released.
struct TestGate {
    std::vector<int32_t> ints = std::vector<int32_t>(kTestHistory + kBlockLength, 0);
    SignalRecord record;

    TestGate() {
        record.rate = SignalRecord::kControlRate;
        record.kind = SignalRecord::kGate;
        record.intSamples = ints.data() + kTestHistory;
        record.historyLength = kTestHistory;
        record.blockLength = kBlockLength;
    }
    void on() {
        int32_t* g = record.intSamples;
        if (g[kGateOn] == 1 || g[kGateReleased] == 1) g[kGateRetrigger] = 1;
        g[kGateOn] = 1;
    }
    void off() {
        int32_t* g = record.intSamples;
        g[kGateOn] = 0;
        g[kGateRetrigger] = 0;
        g[kGateReleased] = 1;
    }
    void endBlock() {
        record.intSamples[kGateRetrigger] = 0;
        record.intSamples[kGateReleased] = 0;
    }
};

// Complex response of a signal at one frequency (a single DFT bin at any frequency).
inline std::complex<double> toneAt(const std::vector<float>& x, double frequencyHz, double sampleRate) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * M_PI * frequencyHz / sampleRate;
    for (size_t n = 0; n < x.size(); ++n) sum += static_cast<double>(x[n]) * std::polar(1.0, -w * n);
    return sum;
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }

// Magnitude in dB of an impulse response at one frequency, relative to the impulse height.
inline double responseDb(const std::vector<float>& impulseResponse, double impulse, double frequencyHz,
                         double sampleRate) {
    return toDb(std::abs(toneAt(impulseResponse, frequencyHz, sampleRate)) / impulse);
}

inline double rms(const std::vector<float>& x, size_t begin, size_t end) {
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i) sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(end - begin));
}

// Frequency from the rising zero crossings between begin and end, interpolated between samples.
inline double zeroCrossingHz(const std::vector<float>& x, size_t begin, size_t end, double sampleRate) {
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = begin + 1; i < end; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = (i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0) first = at;
            last = at;
            ++crossings;
        }
    }
    if (crossings < 2) return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

inline std::vector<float> sine(double frequencyHz, double sampleRate, size_t count, double amplitude = 1.0) {
    std::vector<float> x(count);
    for (size_t n = 0; n < count; ++n)
        x[n] = static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequencyHz * n / sampleRate));
    return x;
}

}  // namespace obel::test
