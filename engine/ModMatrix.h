// Modulation matrix: per voice slot, each matrix slot delivers its source scaled by an amount.
#pragma once

#include <cstdint>

#include "engine/EngineConstants.h"
#include "engine/ModuleGeometry.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

namespace obel {

class ModMatrix {
public:
    static constexpr int kMatrixSlotCount = 20;  // the engine routes the first 10

    // `message` codes; 5 is also the init kind that reads the configuration
    static constexpr int kCodeSetAmount = 1;     // amount of one matrix slot for one voice slot
    static constexpr int kCodeSetSlotState = 2;  // SlotState of one voice slot
    static constexpr int kCodeSetVoiceCount = 5;

    struct Message {
        int32_t blockLength = 0;         // configuration
        int32_t historyLength = 0;       // configuration
        int32_t slotState = kSlotEnded;  // code 2
        int32_t voiceCount = 0;          // configuration and code 5, at most 32
        int32_t voiceSlot = 0;           // codes 1 and 2
        int32_t matrixSlot = 0;          // code 1
        float amount = 1.0f;             // code 1, -1..1 from the plug-in
    };

    ModMatrix() = default;
    ModMatrix(const ModMatrix&) = delete;
    ModMatrix& operator=(const ModMatrix&) = delete;

    // Control thread, before any other call. Returns 0, or 1 when memory cannot be had.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // Matrix slot and voice slot indices are clamped to 0..19 and 0..31.
    int connectInput(int matrixSlot, const SignalRecord* signal, int voiceSlot);
    void disconnectInput(int matrixSlot, int voiceSlot);

    SignalRecord* output(int matrixSlot, int voiceSlot);
    void releaseOutput(int matrixSlot);

    // Audio thread: one block. Never allocates.
    void process();

private:
    struct Cell {
        int32_t state = kSlotEnded;
        float targetAmount = 1.0f;
        float amount = 1.0f;
        const SignalRecord* source = nullptr;
        SignalRecord output;
    };

    void renderCell(Cell& cell);

    OutputUsers matrixSlots_[kMatrixSlotCount];  // users of each matrix slot's outputs
    Cell cells_[kMatrixSlotCount][kSlotCount];
    ModuleBuffer buffer_;
    float sampleRate_ = kModuleInitSampleRate;
    float amountSmoothing_ = 1.0f;  // per block; 1 in single precision: amounts apply at once
    ModuleGeometry geometry_;
};

}  // namespace obel
