// Per-slot low-frequency oscillators: one control value per slot and block (LFO 1 and LFO 2).
#pragma once

#include <cstdint>

#include "engine/EngineConstants.h"
#include "engine/ModuleBuffer.h"
#include "engine/ModuleGeometry.h"
#include "engine/ModulationShapes.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

namespace obel {

class LfoModule {
public:
    // `message` codes
    static constexpr int kCodeSetParams = 1;      // wave, rate, sync, tempo and ratio of one slot
    static constexpr int kCodeSetVoiceCount = 5;  // also the init kind that reads the configuration

    // input and output numbers
    static constexpr int kInputSpeed = 80;      // summing: frequency x 64^sum
    static constexpr int kInputAmount = 81;     // summing: output scale, 1 when none is bound
    static constexpr int kInputRetrigger = 83;  // a gate: restarts at phase 0 when it goes on
    static constexpr int kOutputValue = 73;

    static constexpr int kCellsPerInput = 6;

    // Shared by both instances; the engine fills the fields a code reads.
    struct Message {
        int32_t waveCode = kWaveSine;  // ModWaveCode
        float rate = 0.1f;             // Hz, without tempo sync
        int32_t blockLength = 0;       // configuration
        int32_t historyLength = 0;     // configuration
        int32_t voiceCount = 0;        // configuration and code 5
        int32_t slot = 0;              // code 1, clamped to 0..31
        int32_t sync = 0;              // nonzero: frequency from tempo and ratio
        float tempo = 120.0f;          // beats per minute
        int32_t ratio = 1;             // >= 0: cycles per beat; < 0: one cycle per -ratio beats
        int32_t sineTableLength = 0;   // configuration: points without the guard point
        const float* sineTable = nullptr;
    };

    LfoModule() = default;
    LfoModule(const LfoModule&) = delete;
    LfoModule& operator=(const LfoModule&) = delete;

    // Control thread, before any other call. Returns 0, or 1 when memory cannot be had.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // A slot with a master copies the master slot's value instead of its own.
    void setMasterSlot(int slot, int master);
    void clearMasterSlot(int slot);

    // 0 on success; 1 when all six cells of a summing input are taken or the input is unknown.
    int connectInput(int input, const SignalRecord* signal, int slot, int sourceId);
    void disconnectInput(int input, int slot, int sourceId);

    // The slot's value (output 73), a control-rate signal; null for any other output number.
    SignalRecord* output(int outputNumber, int slot);
    void releaseOutput(int outputNumber, int slot);

    void retrigger(int slot, float phase);  // phase in [0, 1)

    // Audio thread: one engine block for all 32 slots. Never allocates.
    void process();
    void endBlock() {}

private:
    struct InputCell {
        const SignalRecord* signal = nullptr;
        int32_t sourceId = -1;
    };

    struct Slot {
        float rate = 0.1f;
        int32_t waveCode = kWaveSine;
        int32_t sync = 0;
        float tempo = 120.0f;
        int32_t ratio = 1;
        float frequency = 0.1f;
        WaveOscillator oscillator;
        int32_t lastGateLevel = 0;
        int32_t recalculate = 1;
        OutputUsers users;
        int32_t master = -1;
        InputCell speed[kCellsPerInput];
        InputCell amount[kCellsPerInput];
        const SignalRecord* gate = nullptr;
        SignalRecord output;
    };

    float computeFrequency(const Slot& s, double speedSum) const;
    float nextValue(Slot& s, float frequency, float amount, float seconds);
    void activate(int slot);

    Slot slots_[kSlotCount];
    ModuleBuffer outputBuffer_;  // every slot's H + block floats, one after the other
    ModuleBuffer ownSine_;       // only when the configuration lends no table
    const float* sineTable_ = nullptr;
    int32_t sineLength_ = 0;
    float sampleRate_ = kModuleInitSampleRate;
    ModuleGeometry geometry_;  // its voice count is stored only: processing always covers 32 slots
    LogisticRandom random_;
};

}  // namespace obel
