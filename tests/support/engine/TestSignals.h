// Signal records with buffers of their own, standing in for a producer module's outputs when a
// module is driven on its own in a test.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"

namespace obel::test {

constexpr int kTestHistory = 9;  // what the engine (and the oscillator bank) uses at 44.1 kHz

// A float signal with history, as a module output would provide it.
struct TestSignal {
    explicit TestSignal(int32_t rate = SignalRecord::kAudioRate, int block = kBlockLength)
        : buffer(kTestHistory + block, 0.0f) {
        record.rate = rate;
        record.kind = SignalRecord::kFloatSignal;
        record.samples = buffer.data() + kTestHistory;
        record.historyLength = kTestHistory;
        record.blockLength = block;
    }
    // The record points into the buffer: a copy would point into someone else's.
    TestSignal(const TestSignal&) = delete;
    TestSignal& operator=(const TestSignal&) = delete;

    void fill(float value) {
        for (int i = 0; i < record.blockLength; ++i) record.samples[i] = value;
    }
    void setBlock(const float* values) {
        for (int i = 0; i < record.blockLength; ++i) record.samples[i] = values[i];
    }

    std::vector<float> buffer;
    SignalRecord record;
};

// A slot gate as the engine keeps it: entry 0 gate, 1 retrigger, 4 released.
struct TestGate {
    TestGate() : ints(kTestHistory + kBlockLength, 0) {
        record.rate = SignalRecord::kControlRate;
        record.kind = SignalRecord::kGate;
        record.intSamples = ints.data() + kTestHistory;
        record.historyLength = kTestHistory;
        record.blockLength = kBlockLength;
    }
    TestGate(const TestGate&) = delete;
    TestGate& operator=(const TestGate&) = delete;

    // Sets the gate and retrigger entries as they are.
    void set(int on, int retrigger) {
        record.intSamples[kGateOn] = on;
        record.intSamples[kGateRetrigger] = retrigger;
    }
    // A key going down the way the engine reports it: a retrigger when the gate was already on
    // or was released in this block.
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

    std::vector<int32_t> ints;
    SignalRecord record;
};

}  // namespace obel::test
