// The synthesis engine: voice slots, note ring, keyboard zones, controller signals and output buffers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/Arpeggiator.h"
#include "engine/Biquad.h"
#include "engine/ChorusEffect.h"
#include "engine/DelayEffect.h"
#include "engine/EngineCommand.h"
#include "engine/EngineConstants.h"
#include "engine/EngineState.h"
#include "engine/EnvelopeModule.h"
#include "engine/FilterModule.h"
#include "engine/LfoModule.h"
#include "engine/ModMatrix.h"
#include "engine/NoteRing.h"
#include "engine/OscillatorBank.h"
#include "engine/OutputStage.h"
#include "engine/RingModulator.h"
#include "engine/SharedTables.h"
#include "engine/SignalRecord.h"
#include "engine/SubOscModule.h"
#include "engine/VcaModule.h"
#include "engine/VoiceMixer.h"

namespace obel {

class EngineNotifier;

// Routing id spaces: sources 0-41, destinations 0-111, six cells per voice for a summing destination.
constexpr int kRoutingSourceCount = 42;
constexpr int kRoutingDestinationCount = 112;
constexpr int kRoutingCellCount = 6;
constexpr int kRoutingRowCount = kSlotCount;  // only rows 0-7 (the engine voices) are ever used
constexpr int kRoutingSourceNone = 11;        // a source that carries no signal

// The four envelopes of a slot, in the order commands and routing number them.
enum EnvelopeIndex : int {
    kFilterEnvelope1 = 0,
    kAmpEnvelope1 = 1,
    kFilterEnvelope2 = 2,
    kAmpEnvelope2 = 3,
    kEnvelopeCount = 4
};
constexpr int kLfoCount = 2;
constexpr int kRingModulatorCount = 2;  // A on the ring-only bus, B on the ring-and-effects bus

// Routing source ids of the engine's own controller signals.
enum ControllerSource : int {
    kSourceKeyFollow = 19,
    kSourceKeyboardBrilliance = 20,
    kSourceKeyboardLevel = 21,
    kSourceGate = 22,
    kSourceModWheel = 23,
    kSourceVelocity = 24,
    kSourceAftertouch = 25,
    kSourcePitchBend = 26,
    kSourceExpression = 27,
    kSourceGlobalAftertouch = 28,
};

constexpr int kTenOutputChannelCount = 10;  // stereo master plus one mono output per engine voice
constexpr int kSemitoneLow = -36;           // range of the semitone ratio table
constexpr int kSemitoneHigh = 71;

// Colour codes of the keyboard-zone map reported to the notifier.
constexpr int kKeyColourOverlap = 16;  // zones overlap partly: the map cannot be shown
constexpr int kKeyColourNoZone = 17;

class SynthEngine {
public:
    // Allocates nothing; the engine stays silent until init succeeds.
    SynthEngine();
    // Frees nothing: the owner calls free() first.
    ~SynthEngine() = default;
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Reads `sampleRate` and `count` (output channels; 10 = ten-output configuration). Allocates
    // every table, buffer and signal. Returns 0, or 1 when the rate is not a positive number or
    // memory cannot be had; the engine then stays silent. UI thread, before any other call.
    int init(const EngineCommand& cmd);
    // Releases every allocation; safe twice and after a failed init. The engine is silent afterwards.
    void free();
    // Ends every slot and moves the rate-dependent values to `rate` (Hz). ENG_SAMPLE_RATE ends with it;
    // runs while the owner keeps the audio callbacks out.
    void setSampleRate(float rate);
    // Applies one command; codes it does not know do nothing. Always 0. Any thread, one at a time;
    // may run while the audio thread renders.
    int message(EngineCommand& cmd, EngineCommandCode code);
    // Ends every slot at once and clears the output buffers; frames already buffered come out silent.
    void reset();
    // Queues an all-notes-off for the next block and resets.
    void allNotesOffAndReset();
    // Number of the voice's copies whose gate is on at the end of the last block; 0 before init or for
    // a voice outside 0-7. Any thread: the audio thread publishes the counts.
    int voiceActivity(int voice) const;

    // Audio thread. `outputs` holds two pointers (ten in the ten-output configuration, entries 2-9 per
    // voice, any of them may be null); frames from `offset` on are written (replacing) or added
    // (accumulating). `frames` in: wanted, out: delivered (at most one fresh block per call, the
    // caller loops). `more` out: 1 while frames stay buffered. Before init the wanted frames are
    // delivered as silence. Always 0.
    int pullReplacing(float* const* outputs, int offset, int& frames, int& more);
    int pullAccumulating(float* const* outputs, int offset, int& frames, int& more);
    // Renders one 44-frame block behind the buffered frames and counts it as buffered; nothing
    // before init or when the output buffers have no room for it.
    void renderBlock();

    // A block in which no slot sounds, while the buses and effects hold nothing at or above the
    // 24-bit floor, is silence: it skips the bus and effect work and only advances what moves on
    // without a signal (the chorus oscillators, the delay's read position), so the next note sounds
    // as it would have. Allowed from construction; disallowing renders every block in full, which
    // tests compare against. Call between blocks.
    void allowRestingBlocks(bool allowed) { restingAllowed_ = allowed; }
    // Blocks rendered so far that rested.
    std::int64_t restingBlockCount() const { return restingBlocks_; }

    // Modulation routing; commands' thread, serialised with the render like every command.
    // Routes `source` (0-41) into the first free cell of `destination` (0-111) for the four slots of
    // `voice` (0-7). A negative destination removes the source from every destination of the voice.
    // 1 when not initialised or when the source, destination or voice is out of range or every cell is
    // taken; else 0.
    int connect(int source, int destination, int voice);
    // Removes `source` (or, with -1, every source) from `destination` for the voice.
    void disconnect(int destination, int source, int voice);
    // 6 for a summing destination, 1 for the others of 0-111, 0 for any other id.
    static int inputCount(int destination);
    // The module input of a destination for one slot; 1 for an id outside 0-111.
    int connectInput(int destination, SignalRecord* signal, int slot, int source);
    void disconnectInput(int destination, int slot, int source);
    // The signal of a source for one slot, counting one user; null for source 11, ids outside 0-41
    // and before init.
    SignalRecord* sourceSignal(int source, int slot);
    void releaseSource(int source, int slot);

    // The record of one of the engine's controller signals (sources 19-28) for a slot; engine-wide
    // signals are the same record for every slot. Counts one user; null for other sources or before init.
    SignalRecord* controllerSignal(int source, int slot);
    void releaseControllerSignal(int source, int slot);

    // The owner sets its notifier once, at the end of its own construction; null = no reports.
    void setNotifier(EngineNotifier* notifier) { notifier_ = notifier; }
    EngineNotifier* notifier() const { return notifier_; }

    // Colour of every key for four zone ranges (index = zone number): 0, 2, 4, 6 by zone, the
    // narrowest zone winning, 16 everywhere when two zones overlap partly, 17 for keys in no zone.
    struct ZoneRange {
        int32_t low;
        int32_t high;
    };
    static void buildKeyColourMap(const ZoneRange (&ranges)[kZoneCount], int32_t (&colours)[kKeyCount]);

    // The bend range the oscillator banks get from ENG_BEND_RANGE: -1 (bend off) when `flag` is 0,
    // else `bend` (0..1 of 24 semitones) in whole semitones.
    static float bendRangeForBanks(int32_t flag, float bend);

    // Read-only views of the engine's state.
    bool isInitialised() const { return initialised_ != 0; }
    float sampleRate() const { return sampleRate_; }
    float samplesPerMs() const { return samplesPerMs_; }
    int outputChannelCount() const { return outputChannelCount_; }
    bool hasVoiceOutputs() const { return !voiceOutputs_[0].empty(); }
    int bufferedFrames() const { return bufferedFrames_; }
    int blockLength() const { return blockLength_; }
    int historyLength() const { return historyLength_; }
    float blockDurationMs() const { return blockDurationMs_; }
    int chordWindowBlocks() const { return chordWindowBlocks_; }
    const SlotSettings& slot(int slot) const { return slots_[clampSlot(slot)]; }
    const ControllerState& controllers() const { return controllers_; }
    const SmoothingCoefficients& smoothing() const { return smoothing_; }
    const GlideSettings& glide() const { return glide_; }
    const PedalSwitches& pedals() const { return pedals_; }
    const KeyScaling& keyScaling() const { return keyScaling_; }
    const EffectSwitches& effects() const { return effects_; }
    const KeyboardZone& zone(int zone) const;
    int copiesPerVoice() const { return copiesPerVoice_; }
    float masterTune() const { return masterTune_; }
    float masterLevel() const { return masterLevel_; }
    const NoteRing& noteRing() const { return noteRing_; }
    const Arpeggiator& arpeggiator() const { return arpeggiator_; }
    int routingCell(int destination, int voice, int cell) const;
    int controllerUserCount() const { return controllerUsers_; }
    // The process's tables while initialised; an empty set before init and after free.
    const SharedTables& sharedTables() const {
        static const SharedTables kNone;
        return sharedTables_ != nullptr ? *sharedTables_ : kNone;
    }
    // r[n] = 2^(n/12); n is clamped to -36..71.
    float semitoneRatio(int semitones) const;

private:
    // The seven controller signals of one slot.
    struct SlotSignals {
        SignalRecord pitchBend;
        SignalRecord velocity;
        SignalRecord aftertouch;
        SignalRecord keyFollow;
        SignalRecord keyboardBrilliance;
        SignalRecord keyboardLevel;
        SignalRecord gate;
    };

    enum BlockBuffer : int {
        kSlotMix,
        kSlotLeft,
        kSlotRight,
        kBusALeft,  // slots flagged ring only
        kBusARight,
        kBusBLeft,  // slots flagged ring and effects
        kBusBRight,
        kEffectsLeft,  // slots flagged effects only
        kEffectsRight,
        kBlockBufferCount
    };

    // init steps
    bool allocateBuffers();
    void bindSignal(SignalRecord& record, float* buffer, int32_t rateFlag, int32_t secondFlag);
    void setInitialSlotValues();
    void setInitialEngineValues();
    void clearSignalRecords();

    int pull(float* const* outputs, int offset, int& frames, int& more, bool accumulate);
    void deliverSilence(float* const* outputs, int offset, int frames) const;
    int deliveredChannelCount() const;

    // init steps of the modules
    int initModules();
    void makeDefaultRoutes();
    void setDefaultMixerCells();
    // state 18 to every module for a slot
    void endSlotInModules(int slot);
    // Empties the recursive memory of the buses and effects, where a non-finite value would stay.
    void clearSignalMemory();
    void forceEnvelopesIdle(int slot);

    // render steps (BlockRender.cpp)
    void drainNoteRing();
    void updateSlot(int slot, bool& ringGate);
    float glideFrequency(SlotSettings& slot) const;
    void mixSlot(int slot);
    void processOversampledBuses(bool busAUsed, bool busBUsed);
    bool busesResting() const;
    void restBuses();

    // note handling and voice allocation (VoiceAllocation.cpp)
    void noteOn(int channel, int key, int velocity);
    void noteOff(int channel, int key, int velocity);
    static bool zoneTakesNote(const KeyboardZone& zone, int channel, int key);
    void allocateVoice(KeyboardZone& zone, int key, int velocity, int chordKey);
    void allocateRotate(KeyboardZone& zone, int key, int velocity);
    void allocateReset(KeyboardZone& zone, int key, int velocity);
    void allocateRandom(KeyboardZone& zone, int key, int velocity, int chordKey);
    void allocateUnison(KeyboardZone& zone, int key, int velocity);
    void chooseSlot(int voice, int copy, int key, int velocity);
    bool slotIsFree(int s) const { return slots_[s].key < 0; }
    int firstFreeCopyAfter(int voice, int start) const;
    int findSlotPlaying(const KeyboardZone& zone, int key) const;
    void cutReleasingNotes(const KeyboardZone& zone);
    void quickReleaseSlot(int slot);
    void startSlot(int key, int slot);
    void releaseZone(KeyboardZone& zone, int key);
    void switchSlotsToFallback(KeyboardZone& zone, int key, int fallback);
    void reportKeyState(int key, bool pressed);
    // Reports every key between low and high that is still lit as released.
    void releaseKeyLights(int low = 0, int high = kKeyCount - 1);
    void smoothControllers();
    void updateGlobalAftertouch();
    void clearBlockBuffers();
    void endBlock();

    // rate-dependent values of the engine itself
    void setEngineRate(float rate);

    // command handlers (EngineCommands.cpp)
    void handleNoteEvent(const EngineCommand& cmd);
    void handleSampleRate(const EngineCommand& cmd);
    void handleFilterCutoff(const EngineCommand& cmd, FilterIndex filter);
    void handleOscShape(EngineCommand& cmd, int line);
    void handleOscDetune(const EngineCommand& cmd, int line);
    void handleOscWave(const EngineCommand& cmd, int line);
    void handleLineTranspose(const EngineCommand& cmd, int line);
    void handlePortamento(const EngineCommand& cmd);
    void handleKeyScaling(const EngineCommand& cmd);
    void handleVoicePan(const EngineCommand& cmd);
    void handleVoiceFlag(const EngineCommand& cmd, int32_t SlotSettings::*flag);
    void handleChorus(const EngineCommand& cmd);
    void handleAftertouch(const EngineCommand& cmd);
    void handleZone(const EngineCommand& cmd);
    void handleVoiceZone(const EngineCommand& cmd);
    void handleDelay(const EngineCommand& cmd);
    void handleArpeggiator(EngineCommand& cmd);
    void handlePedalSetup(const EngineCommand& cmd);
    void handleBendRange(const EngineCommand& cmd);
    void handleMasterTune(const EngineCommand& cmd);
    void handleVoiceTune(const EngineCommand& cmd);
    // forwards to the modules
    void forwardToBank(int line, int code, int32_t voice);
    void forwardToFilter(FilterIndex filter, int code, int32_t voice);
    void forwardToAmplifier(int line, int code, int32_t voice);
    void handleFilterGlobal(const EngineCommand& cmd);
    void handleFilterBrilliance(const EngineCommand& cmd, FilterIndex filter);
    void handleFilterVibrato(const EngineCommand& cmd, FilterIndex filter);
    void handleFilterStages(const EngineCommand& cmd, FilterIndex highPass, FilterIndex lowPass);
    void handleLfoParams(const EngineCommand& cmd);
    void handleLfoMaster(const EngineCommand& cmd);
    void handleEnvelopeParams(const EngineCommand& cmd);
    void handleSustainPedal(const EngineCommand& cmd);
    void handleRingModulator(const EngineCommand& cmd);
    void handleModAmount(const EngineCommand& cmd);
    void handleMixerCell(const EngineCommand& cmd);

    // slot helpers
    static int copySlot(int32_t voice, int copy);  // slot voice + 8 * copy, clamped to 0..31
    void recomputePitchProducts(int slot);
    void applyKeyScaling(int key, int slot);
    void gateOn(int slot);
    void gateOff(int slot);
    bool gateIsOn(int slot) const;
    // Copies the gates' state into the counts voiceActivity reads (all 0 when not initialised).
    void publishVoiceActivity();
    void releaseAllKeys(KeyboardZone& zone);
    void reportKeyColours();
    double nextLogisticValue();

    int32_t initialised_ = 0;
    std::atomic<int> voiceActivity_[kEngineVoiceCount] = {};  // copies with their gate on, per voice
    int bufferedFrames_ = 0;
    int outputCapacity_ = 0;
    float sampleRate_ = 0.0f;
    float samplesPerMs_ = 0.0f;
    int blockLength_ = 0;
    int historyLength_ = 0;
    int outputChannelCount_ = 2;  // assumed stereo until init names the configuration
    int signalLength_ = 0;        // history + block
    float blockDurationMs_ = 0.0f;

    std::vector<float> outputLeft_;
    std::vector<float> outputRight_;
    std::vector<float> voiceOutputs_[kEngineVoiceCount];  // ten-output configuration only
    std::vector<float> blockBuffers_[kBlockBufferCount];

    // Output 2 of each line's amplifier, per slot: the line signals the render mixes.
    const float* amplifierOutput_[kLineCount][kSlotCount] = {};

    // One 2x-oversampling low-pass: y = a (x + 2 x1 + x2) - b1 y1 - b2 y2.
    struct OversamplingFilter {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        // out[i] = F(in[i / inputStep]) for i < count; in place allowed with inputStep 1
        void run(const float* in, float* out, int count, int inputStep);
        bool atRest() const;
    };
    enum OversampledChannel : int { kBusAOverLeft, kBusAOverRight, kBusBOverLeft, kBusBOverRight, kOversampledCount };

    OscillatorBank banks_[kLineCount];
    OscillatorBank::Message bankMessage_;
    OversamplingFilter upsampling_[kOversampledCount];
    OversamplingFilter downsampling_[kOversampledCount];
    float oversampled_[kOversampledCount][2 * kBlockLength] = {};
    FilterModule filters_[kFilterCount];  // HP I, HP II, LP I, LP II
    FilterModule::Message filterMessage_;
    EnvelopeModule::Message envelopeMessage_;
    EnvelopeModule envelopes_[kEnvelopeCount];
    VoiceMixer mixer_;
    VoiceMixer::Message mixerMessage_;
    VcaModule::Message amplifierMessage_;
    VcaModule amplifiers_[kLineCount];
    LfoModule lfos_[kLfoCount];
    LfoModule::Message lfoMessage_;
    SubOscModule subOscillator_;
    SubOscModule::Message subOscMessage_;
    ModMatrix matrix_;
    ModMatrix::Message matrixMessage_;
    ChorusEffect::Message chorusMessage_;
    ChorusEffect chorus_;
    DelayEffect::Message delayMessage_;
    DelayEffect delay_;
    OutputStage outputStage_;
    RingModulator::Message ringMessage_;
    RingModulator ringModulators_[kRingModulatorCount];

    // The arpeggiator's way back into the engine: its steps start and release keys through the
    // zones' normal allocation, gate the ring modulators and report key lights (ArpeggiatorSink.cpp).
    struct ArpeggiatorSink {
        SynthEngine& engine;
        void arpStartKey(int zone, int key, int velocity, bool keyLight);
        void arpReleaseKey(int zone, int key, bool keyLight);
        void arpReleaseZone(int zone);
        void arpRingGate(bool on);
        void arpDropPendingNotes();
        double arpNextRandom();
    };

    KeyboardZone zones_[kZoneCount];
    Arpeggiator arpeggiator_;  // settings and per-zone running state; a zone arpeggiates when its flag and play are on
    int32_t nextCopy_[kEngineVoiceCount] = {};
    int32_t lastCopy_[kEngineVoiceCount] = {};
    int copiesPerVoice_ = 1;
    int chordWindowBlocks_ = 0;

    SlotSettings slots_[kSlotCount];
    KeyScaling keyScaling_;
    double semitone_ = 0.0;  // 2^(1/12)

    SlotSignals slotSignals_[kSlotCount];
    SignalRecord modWheelSignal_;
    SignalRecord expressionSignal_;
    SignalRecord globalAftertouchSignal_;
    std::vector<float> signalMemory_;  // every float controller buffer, history included
    std::vector<int32_t> gateMemory_;  // the gates' integer buffers

    float masterTune_ = 0.0f;
    uint8_t slotStarted_[kSlotCount] = {};
    float velocityTable_[kKeyCount] = {};
    SmoothingCoefficients smoothing_;
    ControllerState controllers_;
    GlideSettings glide_;
    float masterLevel_ = 0.0f;
    float semitoneRatios_[kSemitoneHigh - kSemitoneLow + 1] = {};

    NoteRing noteRing_;

    double logisticX_ = 0.1;
    double logisticR_ = 0.9999999;

    PedalSwitches pedals_;
    EffectSwitches effects_;

    int32_t routing_[kRoutingDestinationCount][kRoutingRowCount][kRoutingCellCount];
    int controllerUsers_ = 0;

    const SharedTables* sharedTables_ = nullptr;  // the process's, lent while initialised
    Biquad busHighPass_[2];                       // 10 Hz high-pass of buses A and B
    bool restingAllowed_ = true;
    bool resting_ = false;  // the last block rested
    std::int64_t restingBlocks_ = 0;

    EngineNotifier* notifier_ = nullptr;
    std::array<bool, kKeyCount> litKeys_{};  // keys reported pressed and not yet released
};

}  // namespace obel
