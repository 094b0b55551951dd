// Per-voice four-stage ladder filter with saturated feedback (low-pass or high-pass output), 32 slots.
#pragma once

#include "engine/EngineConstants.h"
#include "engine/SharedTables.h"
#include "engine/SignalRecord.h"
#include "engine/SlotOutputBuffers.h"

#include <cstdint>

namespace obel {

// Ladder state of the slots rendered in one block, one lane per slot and one array per quantity,
// so a sample can be stepped across every lane with the same instructions: nothing in the sample
// loop branches on the slot (type and stage count are folded into the three mix weights).
struct LadderLanes {
    static constexpr int kStages = 4;

    float stageMemory[kStages][kSlotCount];  // previous input of each stage
    float pole[kStages][kSlotCount];
    float feedback[kSlotCount];      // saturated fourth stage of the last sample
    float g[kSlotCount];             // stage coefficient at the current sample
    float gStep[kSlotCount];         // per-sample change of g over this block
    float feedbackGain[kSlotCount];  // k * 0.52
    float mixInput[kSlotCount];      // output = mixInput * u + mixSecond * y2 + mixFourth * y4
    float mixSecond[kSlotCount];
    float mixFourth[kSlotCount];
    uint32_t dither[kSlotCount];
    const float* input[kSlotCount];
    float* output[kSlotCount];
};

// The instructions that step the lanes. Both paths give the same samples; AVX2 steps eight lanes at
// once. Any x86-64 processor runs the baseline path.
enum class LadderPath : int { kBaseline = 0, kAvx2 = 1 };

// True when this processor can run the path.
bool ladderPathAvailable(LadderPath path);
// The path modules take at init: the fastest this processor runs, unless set otherwise.
LadderPath preferredLadderPath();
// Sets the path for modules initialised from now on; false (and nothing changes) when the processor
// cannot run it. Lets the two paths be compared on one machine.
bool setPreferredLadderPath(LadderPath path);

// Steps `frames` samples of `laneCount` lanes, sample by sample across the lanes.
// `saturation` is the 50-entry tanh(i/10) table. The AVX2 path also steps the lanes after
// `laneCount` up to the next multiple of eight; their results are not meant to be read.
void runLadderLanes(LadderLanes& lanes, int laneCount, int frames, const float* saturation, LadderPath path);
// The same for two independent sets of lanes in one pass (none may read what the other writes).
void runLadderLanePair(LadderLanes& first, int firstCount, LadderLanes& second, int secondCount, int frames,
                       const float* saturation, LadderPath path);

class FilterModule {
public:
    enum Code : int32_t {
        kCodeCutoff = 3,      // slot, cutoff, resonance, type
        kCodeSlotState = 4,   // slot, state
        kCodeBrilliance = 5,  // slot, after brilliance, initial brilliance
        kCodeVibrato = 6,     // vibrato depth, aftertouch vibrato depth
        kCodeVoiceCount = 7,  // voice count
        kCodeGlobal = 8,      // global brilliance, global resonance
        kCodeStages = 9,      // slot, stage switch (0 two stages, else four)
    };

    enum Input : int {
        kInputVibrato = 16,        // cutoff vibrato (the sub-oscillator), scaled by the vibrato depths
        kInputEnvelope = 17,       // filter envelope, added to the cutoff exponent
        kInputAftertouch = 18,     // x after brilliance; also scales the aftertouch vibrato depth
        kInputVelocity = 19,       // x initial brilliance
        kInputCutoffMod = 20,      // six summing cells, cutoff exponent
        kInputResonanceMod = 21,   // six summing cells, resonance offset
        kInputKeyBrilliance = 22,  // keyboard brilliance, added to the cutoff exponent
        kInputAudio = 23,
    };

    enum Type : int32_t {
        kTypeHighPass = 5,  // what the engine sends for the high-pass instances
        kTypeLowPass = 6,   // 6 selects the low-pass output; any other value the high-pass output
    };

    struct Message {
        int32_t voiceCount = kSlotCount;
        int32_t blockLength = kBlockLength;
        int32_t historyLength = 0;
        int32_t slot = 0;
        int32_t state = kSlotEnded;
        float cutoffHz = 200.0f;
        float resonance = 0.0f;               // code 3: the slot's; code 8: the global resonance
        int32_t typeOrStages = kTypeLowPass;  // code 3: filter type; code 9: stage switch
        float vibratoDepth = 0.0f;
        float aftertouchVibratoDepth = 0.0f;
        float afterBrilliance = 0.0f;
        float initialBrilliance = 0.0f;
        float globalBrilliance = 0.0f;
        // Configuration only. The tangent table is kept for the engine's sake; the ladder uses the
        // power table 256^x, x from powerLower to powerUpper. A null table makes the module build its own.
        const float* tanTable = nullptr;
        int32_t tanCount = 0;
        float tanLower = 0.0f;
        float tanUpper = 0.0f;
        const float* powerTable = nullptr;
        int32_t powerCount = 0;
        float powerLower = 0.0f;
        float powerUpper = 0.0f;
    };

    static constexpr float kMinCutoffHz = 110.0f;
    static constexpr float kMaxCutoffHz = 12600.0f;
    static constexpr float kMinResonance = 0.707f;
    static constexpr float kMaxResonance = 50.0f;

    FilterModule();

    // Main thread, before any audio. `kind` is not consulted. Returns 0, or 1 when memory is short.
    int init(const Message& config, int kind, float sampleRate);
    void free();
    void setSampleRate(float sampleRate);
    int message(const Message& record, int code);

    // Audio thread, once per block.
    void process();
    // Audio thread: one block of two modules, as `first.process(); second.process();` would render
    // it, in a single pass when the paths allow (the ladder's latency is then shared).
    static void processPair(FilterModule& first, FilterModule& second);

    int connectInput(int input, const SignalRecord* signal, int slot, int sourceId);
    int connectAudioInput(const SignalRecord* signal, int slot);
    void disconnectInput(int input, int slot, int sourceId);

    SignalRecord* output(int outputNumber, int slot);
    void releaseOutput(int outputNumber, int slot);

private:
    struct SlotParameters {
        int state = kSlotEnded;
        int previousState = kSlotEnded;
        int type = kTypeLowPass;
        int stages = 2;
        float cutoffTarget = 200.0f;
        float cutoffSmoothed = 200.0f;
        float baseResonance = 1.0f;
        float initialBrilliance = 0.0f;
        float afterBrilliance = 0.0f;
        const SignalRecord* vibrato = nullptr;
        const SignalRecord* envelope = nullptr;
        const SignalRecord* aftertouch = nullptr;
        const SignalRecord* velocity = nullptr;
        const SignalRecord* keyBrilliance = nullptr;
        const SignalRecord* audio = nullptr;
    };

    void resetSlots();
    void updateRateConstants();
    float power256(float exponent) const;
    // Control work of one block for one slot: fills lane `lane` from the slot's parameters and state.
    void prepareLane(int slot, int lane);
    // The block's control work: the number of lanes prepared, or -1 when nothing renders.
    int beginBlock();
    // The ladder state of the block's lanes back to their slots.
    void endBlock(int laneCount);
    // True when any input of this module (audio or modulation) is an output of `other`. Scans the
    // bindings only after they changed.
    bool listensTo(const FilterModule& other);
    bool scanBindingsFor(const FilterModule& other) const;

    float sampleRate_ = kModuleInitSampleRate;
    float samplePeriod_ = 1.0f / kModuleInitSampleRate;
    float brillianceCoefficient_ = 0.0f;  // per block, 50 ms
    float cutoffCoefficient_ = 0.05f;     // per block, 0.05 at 44.1 kHz
    float maxCutoffHz_ = kMaxCutoffHz;    // the lower of 12600 Hz and the rate's fraction
    int voiceCount_ = kSlotCount;
    float globalBrillianceTarget_ = 0.0f;
    float globalBrilliance_ = 0.0f;
    float globalResonance_ = 0.0f;
    float vibratoDepth_ = 0.0f;
    float aftertouchVibratoDepth_ = 0.0f;
    OutputUsers users_;

    TableView tangent_;
    TableView power_;
    float powerLower_ = -3.0f;
    float powerUpper_ = 3.0f;
    SharedTables ownTables_;  // built only when the configuration lends no tables
    float saturation_[50] = {};

    SlotParameters slots_[kSlotCount];
    SummingInput cutoffMod_;
    SummingInput resonanceMod_;
    SlotOutputBuffers outputs_;

    // Persistent ladder state, indexed by slot; `lanes_` holds the slots of the current block compacted.
    LadderLanes state_;
    LadderLanes lanes_;
    int laneSlot_[kSlotCount] = {};
    LadderPath ladderPath_ = LadderPath::kBaseline;
    uint32_t bindingsVersion_ = 1;  // moves on every connect and disconnect
    struct ListenCache {
        const FilterModule* other = nullptr;
        uint32_t version = 0;
        bool answer = false;
    } listenCache_;
};

}  // namespace obel
