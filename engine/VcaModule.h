// Per-voice amplifier of a synthesis line: level x envelope x exponential modulation gain, 32 slots.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

#include <cstdint>

namespace obel {

class VcaModule {
public:
    enum Code : int32_t {
        kCodeVoiceCount = 100,
        kCodeSlotState = 101,
        kCodeLevel = 102,
        kCodeDepths = 103,   // velocity depth and aftertouch depth of a slot
        kCodeTremolo = 104,  // module-wide tremolo depth (a quarter of the value sent)
    };

    // Kind passed to init by the engine: take voice count, block and history length from the record.
    static constexpr int kConfigureFromRecord = 100;

    enum Input : int {
        kInputAudio = 1,
        kInputModulation = 3,     // six summing cells, added to the modulation sum
        kInputEnvelope = 4,       // multiplies the level per sample
        kInputTremolo = 5,        // x tremolo depth into the sum
        kInputKeyboardLevel = 6,  // added to the sum
        kInputAftertouch = 7,     // x aftertouch depth into the sum
        kInputVelocity = 8,       // x velocity depth into the sum
    };

    struct Message {
        int32_t voiceCount = kSlotCount;
        int32_t blockLength = kBlockLength;
        int32_t historyLength = 0;
        int32_t slot = 0;
        int32_t state = kSlotEnded;
        float level = 1.0f;
        float tremoloDepth = 0.0f;
        float aftertouchDepth = 0.0f;
        float velocityDepth = 0.0f;
    };

    VcaModule();

    // Main thread, before any audio. Returns 0, or 1 when memory is short.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // Audio thread, once per block. `restartFlags` holds one flag per slot (nonzero: the slot
    // started since the last block and takes its modulation gain at once); null means none.
    void process(const uint8_t* restartFlags);

    int connectAudioInput(int input, const SignalRecord* signal, int slot);
    void disconnectAudioInput(int input, int slot);
    int connectInput(int input, const SignalRecord* signal, int slot, int sourceId);
    void disconnectInput(int input, int slot, int sourceId);

    SignalRecord* output(int outputNumber, int slot);
    void releaseOutput(int outputNumber, int slot);

private:
    struct SlotAmplifier {
        int state = kSlotEnded;
        float levelTarget = 1.0f;
        float level = 1.0f;
        float modulationGain = 0.0f;
        float velocityDepth = 0.0f;
        float aftertouchDepth = 0.0f;
        const SignalRecord* audio = nullptr;
        const SignalRecord* envelope = nullptr;
        const SignalRecord* tremolo = nullptr;
        const SignalRecord* keyboardLevel = nullptr;
        const SignalRecord* aftertouch = nullptr;
        const SignalRecord* velocity = nullptr;
    };

    // One block in three steps over the sounding slots, each compacted into a lane: the level and
    // envelope gain with the modulation target, the modulation glide of every lane, the output.
    void startSlot(int slot, bool restarted, int lane);
    void applyModulationGains(int lanes);
    void finishSlot(int slot, int lane);

    float sampleRate_ = kModuleInitSampleRate;
    int voiceCount_ = kSlotCount;
    float tremoloDepth_ = 0.0f;
    float levelCoefficient_ = 1.0f;       // per block, 5 ms; 1 (no smoothing) until a rate is set
    float modulationCoefficient_ = 1.0f;  // per sample, 5 ms; likewise
    int boundAudioInputs_ = 0;
    int outputUsers_ = 0;
    bool hasUsers_ = false;
    bool usersAppeared_ = false;
    // scratch of the block, one lane per sounding slot
    float gains_[kSlotCount][kBlockLength] = {};
    float modulationTarget_[kSlotCount] = {};
    float modulationGain_[kSlotCount] = {};

    SlotAmplifier slots_[kSlotCount];
    SummingInput modulation_;
    SlotOutputBuffers outputs_;
};

}  // namespace obel
