// Output plumbing the modules share: signal records carved out of one owned buffer, per-slot
// output buffers, user counting and summing inputs.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/ModuleBuffer.h"
#include "engine/SignalRecord.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace obel {

// Makes `record` a float signal of the given rate whose history and block start at `storage`;
// returns where the next record's floats begin. Not real-time.
inline float* placeSignal(SignalRecord& record, float* storage, int32_t rate, int historyLength, int blockLength) {
    record = SignalRecord{};
    record.rate = rate;
    record.kind = SignalRecord::kFloatSignal;
    record.samples = storage + historyLength;
    record.historyLength = historyLength;
    record.blockLength = blockLength;
    return storage + historyLength + blockLength;
}

// Zeroes the history and the block of a placed signal.
inline void clearSignal(SignalRecord& record) {
    float* start = record.samples - record.historyLength;
    std::fill(start, start + record.historyLength + record.blockLength, 0.0f);
}

// Keeps the newest H samples of the last block as the history of the next one.
inline void shiftHistory(SignalRecord& record) {
    float* start = record.samples - record.historyLength;
    std::copy(start + record.blockLength, start + record.historyLength + record.blockLength, start);
}

class SlotOutputBuffers {
public:
    // Allocates and zeroes every slot's buffer; false when memory cannot be had. Not real-time.
    bool allocate(int historyLength, int blockLength) {
        historyLength_ = std::max(0, historyLength);
        blockLength_ = std::clamp(blockLength, 1, kBlockLength);
        stride_ = historyLength_ + blockLength_;
        if (!storage_.allocate(static_cast<std::size_t>(stride_) * kSlotCount)) {
            release();
            return false;
        }
        float* next = storage_.data();
        for (SignalRecord& record : records_)
            next = placeSignal(record, next, SignalRecord::kAudioRate, historyLength_, blockLength_);
        return true;
    }

    void release() {
        storage_.release();
        for (SignalRecord& record : records_) record.samples = nullptr;
    }

    bool allocated() const { return storage_.data() != nullptr; }
    int historyLength() const { return historyLength_; }
    int blockLength() const { return blockLength_; }

    SignalRecord& record(int slot) { return records_[clampSlot(slot)]; }
    bool owns(const SignalRecord* record) const { return record >= records_ && record < records_ + kSlotCount; }
    float* block(int slot) { return records_[slot].samples; }
    float* whole(int slot) { return records_[slot].samples - historyLength_; }

    void moveHistory(int slot) { shiftHistory(records_[slot]); }

    void zeroWhole(int slot) {
        if (allocated()) clearSignal(records_[slot]);
    }
    void fillWhole(int slot, float value) {
        if (allocated()) std::fill(whole(slot), whole(slot) + stride_, value);
    }

private:
    ModuleBuffer storage_;
    SignalRecord records_[kSlotCount];
    int historyLength_ = 0;
    int blockLength_ = kBlockLength;
    int stride_ = kBlockLength;
};

// How many consumers hold a module's outputs: a module with none renders nothing, and clears its
// outputs once when the last consumer has gone.
struct OutputUsers {
    int count = 0;
    bool hasUsers = false;
    bool usersAppeared = false;

    void add() {
        ++count;
        hasUsers = true;
        usersAppeared = true;
    }
    void drop() {
        if (count > 0) --count;
        if (count < 1) hasUsers = false;
    }
    // True once after the users went away, so the module clears what its consumers last saw.
    bool takeVanished() {
        const bool vanished = usersAppeared;
        usersAppeared = false;
        return vanished;
    }
};

// An input of six summing cells per slot, each holding one source with its routing source id.
struct SummingInput {
    static constexpr int kCells = 6;
    const SignalRecord* signal[kSlotCount][kCells] = {};
    int sourceId[kSlotCount][kCells] = {};
    int bound[kSlotCount] = {};

    SummingInput() { clear(); }

    void clear() {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            for (int cell = 0; cell < kCells; ++cell) {
                signal[slot][cell] = nullptr;
                sourceId[slot][cell] = -1;
            }
            bound[slot] = 0;
        }
    }
    // Takes the first free cell; false when all six are taken.
    bool connect(const SignalRecord* source, int slot, int id) {
        for (int cell = 0; cell < kCells; ++cell) {
            if (sourceId[slot][cell] == -1 && signal[slot][cell] == nullptr) {
                signal[slot][cell] = source;
                sourceId[slot][cell] = id;
                ++bound[slot];
                return true;
            }
        }
        return false;
    }
    // Frees every cell of the slot that holds the source id.
    void disconnect(int slot, int id) {
        for (int cell = 0; cell < kCells; ++cell) {
            if (signal[slot][cell] != nullptr && sourceId[slot][cell] == id) {
                signal[slot][cell] = nullptr;
                sourceId[slot][cell] = -1;
                if (bound[slot] > 0) --bound[slot];
            }
        }
    }
    // Sum of the block values of the bound cells.
    float sum(int slot) const;
};

// Value of a signal for this block: its first sample (control-rate signals write only that one).
inline float blockValue(const SignalRecord* signal) {
    return (signal != nullptr && signal->samples != nullptr) ? signal->samples[0] : 0.0f;
}

inline float SummingInput::sum(int slot) const {
    float total = 0.0f;
    for (int cell = 0; cell < kCells; ++cell) total += blockValue(signal[slot][cell]);
    return total;
}

}  // namespace obel
