// The record through which a signal passes from its producer to the module inputs routed to it.
#pragma once

#include <cstdint>

namespace obel {

// The producer owns the record and its buffer; consumers keep a pointer to the record.
// Buffers hold `historyLength` samples of history ahead of the current block: `samples`
// points at the first sample of the block, `samples[-1]` is the newest history sample.
struct SignalRecord {
    enum Rate : int32_t { kAudioRate = 0, kControlRate = 1 };
    enum Kind : int32_t { kFloatSignal = 0, kEventSignal = 1, kGate = 2 };

    int32_t rate = kAudioRate;  // control rate: one value per block, in samples[0]
    int32_t secondFlag = 0;     // 1 for the engine's bend, wheel, expression and global aftertouch
    float* samples = nullptr;   // float signal, first sample of the current block
    int32_t historyLength = 0;
    int32_t blockLength = 0;
    int32_t* intSamples = nullptr;  // event signals and gates use these instead of `samples`
    int32_t kind = kFloatSignal;
    float frequencyHz = 0.0f;    // event signals only
    float periodSeconds = 0.0f;  // event signals only
};

// Entries of a gate's integer samples.
enum GateEntry : int {
    kGateOn = 0,         // 1 while the gate is on
    kGateRetrigger = 1,  // 1 when the gate went on again during this block
    kGateReleased = 4,   // 1 when the gate went off during this block
};

}  // namespace obel
