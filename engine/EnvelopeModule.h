// Per-voice envelope (initial level, attack, decay, sustain, release) rendered per sample, 32 slots.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

#include <cstdint>

namespace obel {

class EnvelopeModule {
public:
    // Stage of a slot's envelope; the engine counts kFinished and kIdle as ended.
    enum Stage : int32_t {
        kStart = 65,  // set by a gate-on; the next block starts the attack from the current level
        kAttack = 66,
        kDecay = 67,
        kSustain = 68,
        kQuickRelease = 69,  // 10 ms release, used when a releasing slot is taken for a new note
        kRelease = 70,
        kFinished = 72,
        kIdle = 73,
    };

    enum Code : int32_t {
        kCodeGateOn = 50,
        kCodeVoiceCount = 52,
        kCodeForceIdle = 53,
        kCodeParameters = 54,    // times and levels of one slot
        kCodePedalRelease = 55,  // pedal release offset (ms), from the release time field
    };

    // Kind passed to init by the engine: take voice count, block and history length from the record.
    static constexpr int kConfigureFromRecord = 52;

    enum Mode : int32_t { kFilterEnvelope = 1, kAmplitudeEnvelope = 2 };

    enum Input : int {
        kInputGate = 1,
        kInputInitialLevel = 2,  // inputs 2-6: six summing cells each
        kInputAttackLevel = 3,
        kInputAttackTime = 4,
        kInputDecayTime = 5,
        kInputReleaseTime = 6,
    };

    struct Message {
        int32_t voiceCount = kSlotCount;
        int32_t blockLength = kBlockLength;
        int32_t mode = kAmplitudeEnvelope;
        int32_t historyLength = 0;
        float attackMs = 1.0f;
        float decayMs = 1.0f;
        float releaseMs = 1.0f;  // code 55: the pedal release offset
        float initialLevel = 0.0f;
        float attackLevel = 0.0f;
        float sustainLevel = 1.0f;
        int32_t slot = 0;
    };

    EnvelopeModule();

    // Main thread, before any audio. Returns 0, or 1 when memory is short.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // Audio thread, once per block.
    void process();

    int connectGate(int input, const SignalRecord* signal, int slot);
    void disconnectGate(int input, int slot);
    int connectInput(int input, const SignalRecord* signal, int slot, int sourceId);
    void disconnectInput(int input, int slot, int sourceId);

    SignalRecord* output(int outputNumber, int slot);
    void releaseOutput(int outputNumber, int slot);

    int stage(int slot) const;
    void setSustainHold(int flag) { sustainHold_ = flag; }
    void quickRelease(int slot);

private:
    static constexpr int kModulatedInputs = 5;  // inputs 2-6
    static constexpr float kEndTolerance = 0.001f;
    static constexpr float kAttackOvershoot = 1.05f;
    static constexpr float kSegmentUndershoot = 0.2f;

    struct SlotEnvelope {
        int stage = kIdle;
        int lastGate = 0;
        float level = 0.0f;
        float initialLevel = 0.0f;
        float attackLevel = 0.0f;
        float sustainLevel = 1.0f;
        float attackMs = 1.0f;
        float decayMs = 1.0f;
        float releaseMs = 1.0f;
        float attackCoefficient = 1.0f;
        float decayCoefficient = 1.0f;
        float releaseCoefficient = 1.0f;
        float pedalReleaseCoefficient = 1.0f;
        const SignalRecord* gate = nullptr;
        bool hasParameters = false;        // code 54 seen: coefficients follow rate changes
        bool hasPedalCoefficient = false;  // code 54 or 55 seen
    };

    // Values in use for one block, after modulation.
    struct BlockValues {
        float initialLevel;
        float attackLevel;
        float attack;
        float decay;
        float release;
    };

    float coefficient(float timeConstantMs) const;
    void computeBaseCoefficients(SlotEnvelope& e) const;
    float pedalReleaseCoefficient(const SlotEnvelope& e) const;
    BlockValues blockValues(int slot) const;
    // The initial level with its modulation: all that an idle slot's block needs.
    float modulatedInitialLevel(int slot) const;
    void readGate(int slot);
    void renderSlot(int slot, const BlockValues& v);

    float sampleRate_ = kModuleInitSampleRate;
    float samplesPerMs_ = kModuleInitSampleRate * 0.001f;
    int voiceCount_ = kSlotCount;
    int mode_ = kAmplitudeEnvelope;
    float quickReleaseCoefficient_ = 0.0f;
    float oneMsCoefficient_ = 0.0f;  // the floor of modulated times, kept so a block computes no exp unmodulated
    int sustainHold_ = 0;
    float pedalOffsetMs_ = 0.0f;
    OutputUsers users_;

    SlotEnvelope slots_[kSlotCount];
    SummingInput modulation_[kModulatedInputs];
    SlotOutputBuffers outputs_;
};

}  // namespace obel
