// Per-slot gain cells with smoothed gains; accumulate-mode cells sum into the cell before them.
#pragma once

#include <cstdint>

#include "engine/EngineConstants.h"
#include "engine/ModuleGeometry.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

namespace obel {

class VoiceMixer {
public:
    static constexpr int kCellCount = 16;
    static constexpr int kModCellsPerInput = 6;

    // `message` codes; 116 is also the init kind that reads the configuration
    static constexpr int kCodeSetVoiceCount = 116;
    static constexpr int kCodeSetSlotState = 118;  // SlotState of one slot, for all 16 cells
    static constexpr int kCodeSetGain = 119;       // base gain of one cell of one slot
    static constexpr int kCodeSetCellMode = 121;   // CellMode of one cell (cell 0 always writes)

    enum CellMode : int32_t {
        kWrite = 0,       // the cell's output starts a sum
        kAccumulate = 1,  // also adds into the output of the latest write-mode cell of the slot
    };

    struct Message {
        int32_t voiceCount = 0;     // configuration and code 116, at most 32
        int32_t blockLength = 0;    // configuration
        int32_t historyLength = 0;  // configuration
        int32_t slot = 0;
        int32_t cell = 0;
        int32_t slotState = kSlotEnded;  // code 118
        float gain = 1.0f;               // code 119
        int32_t mode = kWrite;           // code 121
    };

    VoiceMixer() = default;
    VoiceMixer(const VoiceMixer&) = delete;
    VoiceMixer& operator=(const VoiceMixer&) = delete;

    // Control thread, before any other call. Returns 0, or 1 when memory cannot be had.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // Cell and slot indices are clamped to 0..15 and 0..31.
    int connectCellInput(int cell, const SignalRecord* signal, int slot);
    // Summing: 0, or 1 when all six modulation cells of that cell and slot are taken.
    int connectModInput(int cell, const SignalRecord* signal, int slot, int sourceId);
    void disconnectCellInput(int cell, int slot);
    void disconnectModInput(int cell, int slot, int sourceId);

    SignalRecord* output(int cell, int slot);
    void releaseOutput(int cell);

    // Audio thread: one block for every cell and slot. Never allocates.
    void process();

private:
    struct ModCell {
        const SignalRecord* signal = nullptr;
        int32_t sourceId = -1;
    };

    struct CellSlot {
        int32_t state = kSlotEnded;
        float baseGain = 1.0f;
        float gain = 1.0f;  // current, gliding toward base gain + modulation
        const SignalRecord* input = nullptr;
        ModCell mods[kModCellsPerInput];
        SignalRecord output;
    };

    struct Cell {
        int32_t mode = kWrite;
        OutputUsers users;
    };

    void renderCellSlot(const Cell& cell, CellSlot& cs, int slot);
    float targetGain(const CellSlot& cs) const;

    Cell cells_[kCellCount];
    CellSlot cellSlots_[kCellCount][kSlotCount];
    float* chainTarget_[kSlotCount] = {};  // output of the latest write-mode cell, per slot
    ModuleBuffer buffer_;
    float sampleRate_ = kModuleInitSampleRate;
    float smoothing_ = 0.0f;  // per sample: 30 ms time constant
    ModuleGeometry geometry_;
};

}  // namespace obel
