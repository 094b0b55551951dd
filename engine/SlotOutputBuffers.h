// Per-slot output signals of a module: one buffer of history + block samples and one SignalRecord per slot.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"

#include <algorithm>
#include <new>
#include <vector>

namespace obel {

class SlotOutputBuffers {
public:
    // Allocates and zeroes every slot's buffer; false when memory cannot be had. Not real-time.
    bool allocate(int historyLength, int blockLength) {
        historyLength_ = std::max(0, historyLength);
        blockLength_ = std::clamp(blockLength, 1, kBlockLength);
        stride_ = historyLength_ + blockLength_;
        try {
            std::vector<float>(static_cast<size_t>(stride_) * kSlotCount, 0.0f).swap(storage_);
        } catch (const std::bad_alloc&) {
            release();
            return false;
        }
        for (int slot = 0; slot < kSlotCount; ++slot) {
            SignalRecord& record = records_[slot];
            record = SignalRecord{};
            record.rate = SignalRecord::kAudioRate;
            record.kind = SignalRecord::kFloatSignal;
            record.samples = storage_.data() + static_cast<size_t>(slot) * stride_ + historyLength_;
            record.historyLength = historyLength_;
            record.blockLength = blockLength_;
        }
        return true;
    }

    void release() {
        std::vector<float>().swap(storage_);
        for (SignalRecord& record : records_) record.samples = nullptr;
    }

    bool allocated() const { return !storage_.empty(); }
    int historyLength() const { return historyLength_; }
    int blockLength() const { return blockLength_; }

    SignalRecord& record(int slot) { return records_[clampSlot(slot)]; }
    float* block(int slot) { return records_[slot].samples; }
    float* whole(int slot) { return records_[slot].samples - historyLength_; }

    // Keeps the newest H samples of the last block as the history of the next one.
    void moveHistory(int slot) {
        float* start = whole(slot);
        std::copy(start + blockLength_, start + stride_, start);
    }

    void zeroWhole(int slot) {
        if (allocated()) std::fill(whole(slot), whole(slot) + stride_, 0.0f);
    }
    void fillWhole(int slot, float value) {
        if (allocated()) std::fill(whole(slot), whole(slot) + stride_, value);
    }

private:
    std::vector<float> storage_;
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
