// The set-parameter dispatcher: stores parameter values in the program record and turns them into
// engine commands and routing changes for the voices that play each patch.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/EngineCommand.h"
#include "engine/EngineConstants.h"
#include "plugin/DispatcherHost.h"
#include "parameters/ParameterIds.h"
#include "parameters/ProgramRecord.h"

namespace obel {

// The record holds the engine's lines and zones word for word.
static_assert(kProgramLineCount == kLineCount && kProgramZoneCount == kZoneCount);

class SynthEngine;

constexpr int kDispatcherVoiceCount = 8;  // engine voices 0-7, one per instrument voice
constexpr int kNoRoute = -1;

// The routes this dispatcher has made in the engine for one voice. The engine keeps its own table;
// the two agree because only the dispatcher changes routes after the engine's init.
struct VoiceRoutingState {
    int32_t matrixDestination[kAddressableModulationSlots];  // destination of slot k's output, -1 none
    int32_t matrixSource[kAddressableModulationSlots];       // source into slot k's input, -1 none
    int32_t mixer1On = 0;
    int32_t mixer2On = 0;
    int32_t lp1On = 0;
    int32_t lp2On = 0;
    int32_t hp1On = 0;
    int32_t hp2On = 0;
    int32_t oscMixOn = 0;       // both oscillators through mixer cells 4 and 5 into line I
    int32_t lfo1PwmLinked = 0;  // LFO 1 (2) feeds the pulse-width input of oscillator I (II)
    int32_t lfo2PwmLinked = 0;
    int32_t lfo1Retriggered = 0;  // the gate feeds the LFO's retrigger input
    int32_t lfo2Retriggered = 0;

    VoiceRoutingState();
};

// Threading: not thread-safe by itself. Every method except storeParameter, readParameter and the
// program-change flag must run on the thread that holds the engine (EngineAccess serialises that);
// the record words are read and written with relaxed atomic accesses, so a value stored on any
// thread is read back at once and seen by the next dispatch.
class ParameterDispatcher {
public:
    // `programs` holds `programCount` records; program 0 is current at first.
    ParameterDispatcher(SynthEngine& engine, DispatcherHost& host, ProgramRecord* programs, int programCount);

    // Stores the value (into `record`, or the current program's record when null) and, for the
    // current record, informs the editor and applies it to the engine. Non-finite values and ids
    // that address nothing (2060 aside, which only reaches the editor) are refused; positions are
    // clamped to 0..1.
    void dispatchParameter(ParameterId id, float value, ProgramRecord* record);
    void setParameter(ParameterId id, float value) { dispatchParameter(id, value, nullptr); }
    // setParameter, then the host hears of host parameters (id < 549) as automation.
    void setParameterAutomated(ParameterId id, float value);
    // Makes `program` current (refused outside 0..count-1) and re-applies every id of its record.
    // A player's change reports the host parameters to the host as automation; the host's own
    // (or its MIDI stream's) is not reported back to it.
    void setProgram(int program, ChangeOrigin origin);
    // Re-applies the per-voice and extended per-voice ids.
    void reapplyAllParameters();
    // Every value of the record again, host parameters, extended and instrument ids, without
    // reporting them to the host as automation: after a change of rate, whatever the engine
    // derived from them at the old rate is derived again.
    void reapplyWholeRecord();
    // Stores every value of the same ids of `record` back into it, as re-applying them would, and
    // sends nothing: the words come out as a load leaves them. Any thread; only `record` changes.
    void storeWholeRecord(ProgramRecord& record);
    void copyVoiceToClipboard(int patch);
    // Pastes only a copied block; patches outside 0-7 are refused.
    void pasteVoiceFromClipboard(int patch);
    void composeProgramPath();

    // The two halves of dispatchParameter, for EngineAccess: the store may run on any thread and
    // answers whether the value was accepted (and `value` as stored); the apply runs on the engine
    // thread for a value already stored in the current record.
    bool storeParameter(ParameterId id, float& value, ProgramRecord* record);
    // What a host's set of `value` stores: the id's held word when a host's text of the values
    // (six decimals) cannot tell them apart and both mean the same to the sound (onSameStep), else
    // `value`. Stored, the held word changes nothing, marks nothing. Any thread.
    float heldUnderHostText(ParameterId id, float value) const;
    // Whether storeParameter accepts a finite value for the id. Any thread.
    static bool acceptsParameter(ParameterId id);
    // The current record's sound no longer is the preset its path names (ProgramRecord::soundModified):
    // storeParameter marks it for a new value of an id that changesTheSound, the voice paste for its
    // block. Any thread.
    void markSoundModified();
    // Stores a value again into the current record only while its word still holds `seen` (bit for
    // bit), so a value another thread stored after `seen` was read survives. Any thread.
    void restoreParameterOver(ParameterId id, float seen, float value);
    void applyParameter(ParameterId id, float value);
    // The id's word in `record` (current program when null); 0 for an id that addresses nothing.
    float readParameter(ParameterId id, const ProgramRecord* record = nullptr) const;

    ProgramRecord& currentRecord() const { return programs_[currentProgram_.load(std::memory_order_relaxed)]; }
    int currentProgram() const { return currentProgram_.load(std::memory_order_relaxed); }

    // Any thread.
    void setProgramChangePending() { programChangePending_.store(1, std::memory_order_relaxed); }
    void clearProgramChangePending() { programChangePending_.store(0, std::memory_order_relaxed); }
    bool programChangePending() const { return programChangePending_.load(std::memory_order_relaxed) != 0; }
    bool tuningChanged() const { return tuningChanged_.load(std::memory_order_relaxed) != 0; }

    void setHostTempo(double bpm) { hostTempo_ = bpm; }
    double hostTempo() const { return hostTempo_; }
    bool hasVoiceClipboard() const { return voiceClipboardValid_ != 0; }

    // Back to the state of a freshly initialised engine: no routes made, empty patch lists.
    void resetRoutingState();

    // Read-only views.
    int patchVoiceCount(int patch) const;
    // Entry `entry` of the patch's voice list, -1 when free or out of range.
    int patchVoice(int patch, int entry) const;
    const VoiceRoutingState& routingState(int voice) const;
    const EngineCommand& engineCommand() const { return command_; }

    void setObserver(EngineCallObserver* observer) { observer_ = observer; }

private:
    // Runs fn(voice) for every voice of the patch's list, in list order, with `voice` of the command
    // record set; the list is copied first so that nested dispatches cannot disturb the pass.
    template <class Fn>
    void forEachVoice(int patch, Fn&& fn) {
        int voices[kDispatcherVoiceCount];
        const int count = copyVoiceList(patch, voices);
        for (int i = 0; i < count; ++i) {
            command_.voice = voices[i];
            fn(voices[i]);
        }
    }
    int copyVoiceList(int patch, int (&voices)[kDispatcherVoiceCount]) const;

    // Engine calls.
    void send(EngineCommandCode code);
    void connectRoute(int source, int destination, int voice);
    void disconnectRoute(int destination, int source, int voice);

    // Record words (relaxed atomic reads of the current record).
    float word(ParameterId id) const;
    float voiceWord(int patch, PatchIndex index, int line = 0) const;
    float extendedWord(int patch, ExtendedIndex index, int line = 0) const;
    // Rewrites the word if it still holds `expected`.
    void rewriteWord(ParameterId id, float expected, float value);
    void reapply(ParameterId id);
    void reapplyAutomated(ParameterId id);
    void reapplyRange(ParameterId first, ParameterId last);

    // Patch lists and single-voice mode.
    void clearPatchLists();
    void rebuildPatchLists();
    void applySingleVoiceMode();
    void applyProgramSelection(ParameterId id);

    // Per-voice cases.
    void applyVoiceIndex(int patch, int index);
    void applyExtendedIndex(int patch, int index);
    void sendLfoParameters(int patch, int line);
    void applyLfoDepth(int patch, int line);
    void applyLfoTrigger(int patch, int line);
    void sendOscShape(int patch, int line);
    void sendFilters(int patch, int line);
    void sendLineLevels(int patch, int line, int voice);
    void sendFilterEnvelope(int patch, int line);
    void sendAmpEnvelope(int patch, int line);
    void sendBrilliance(int patch);
    void sendTouchLevels(int patch);
    void sendLineMix(int patch);
    void sendOscWave(int patch, int line);
    void applyDestinationChoice(int patch, int slot);
    void applySourceChoice(int patch, int slot);
    void applyMatrixSwitch();

    // Line routing switches.
    enum class Stage { HighPass, LowPass, Mixer };
    void applyStageSwitch(int patch, int line, Stage stage);
    void setStage(int voice, int line, Stage stage, bool on);
    void applyOscillatorMix(int patch);
    int32_t& stageState(int voice, int line, Stage stage);
    int previousOutput(int voice, int line, Stage stage);
    int nextInput(int voice, int line, Stage stage);
    int firstLineOneInput(int voice);

    // Global and instrument cases.
    void applyGlobalIndex(ParameterId id);
    void applyInstrumentIndex(ParameterId id);
    void sendSubOscillator();
    void sendSubDepths();
    void sendRingModulator();
    void sendPortamento();
    void sendChorus();
    void sendDelay();
    void sendVoiceTranspose(int voice);
    void sendPedals();
    void sendZone(int zone);
    void sendArpeggiator();
    void sendBendRange();
    void sendCopyCount();

    SynthEngine& engine_;
    DispatcherHost& host_;
    ProgramRecord* programs_;
    int programCount_;
    std::atomic<int> currentProgram_{0};  // written by the engine holder, read on any thread

    EngineCommand command_{};
    int patchVoiceCount_[kPatchCount] = {};
    int patchVoiceList_[kPatchCount][kDispatcherVoiceCount];
    VoiceRoutingState routing_[kDispatcherVoiceCount];

    std::atomic<int> programChangePending_{0};
    std::atomic<int> tuningChanged_{0};
    double hostTempo_ = 120.0;
    VoiceBlock voiceClipboard_{};
    int voiceClipboardValid_ = 0;

    EngineCallObserver* observer_ = nullptr;
};

}  // namespace obel
