// The real-time side of an instance: the engine, MIDI input, the note queue, the audio callbacks,
// the parameter entry and what the set-parameter dispatcher asks of the plug-in.
#pragma once

#include "engine/EngineCommand.h"
#include "engine/SynthEngine.h"
#include "platform/vst2/EffectBase.h"
#include "controlmaps/ControlMap.h"
#include "plugin/DispatcherHost.h"
#include "plugin/EngineAccess.h"
#include "plugin/MidiNRPNHandler.h"
#include "plugin/MultiProducerFifo.h"
#include "plugin/NoteQueue.h"
#include "plugin/ParameterDispatcher.h"
#include "parameters/ParameterIds.h"
#include "parameters/ParameterNames.h"
#include "plugin/PluginVariant.h"
#include "presets/ProcessLock.h"

#include <atomic>
#include <cstdint>

namespace obel {

class NKSHostNotifierAsync;
class IObelvEdit;
class ObelvPrograms;
class VstInstInterface;

// Where the plug-in's own decisions go as notes and parameter values (MIDI input, control maps,
// tempo, the Sound MAP, panel preset voices): the instrument's note handler and parameter entry.
// The plug-in object; a test puts a recorder in front of it.
class InstrumentEntry {
public:
    // Velocity 0 is a note off; key -1 all notes off.
    virtual void noteOnOff(int key, int velocity, int channel) = 0;
    virtual void setParameter(std::int32_t id, float value) = 0;

protected:
    ~InstrumentEntry() = default;
};

// Threads: "audio" is the host's processing thread, which never blocks here: no locks, no
// allocation, no file or host-UI work.
class ObelvAudio : public MidiNRPNListener, public ControlMapHandler, private DispatcherHost {
public:
    // Keeps the references; the engine is set up by init().
    ObelvAudio(vst2::EffectBase& effect, VstInstInterface& instrument, InstrumentEntry& entry,
               const PluginVariant& variant, ObelvPrograms& programs, ProcessLockImpl& processLock,
               NKSHostNotifierAsync& nks, IObelvEdit* const& editor);
    ObelvAudio(const ObelvAudio&) = delete;
    ObelvAudio& operator=(const ObelvAudio&) = delete;

    // UI thread, construction: the engine at the start rate.
    void init();
    // UI thread, destruction: the engine lets go of the notifier and its memory.
    void shutdown();

    // ---- Audio callbacks and MIDI input (audio thread) ----
    // `accumulate` selects the adding pull; replacing callbacks write zeros where they have nothing
    // to play.
    void render(float** outputs, std::int32_t frames, bool accumulate);
    std::int32_t processEvents(vst2::VstEvents* events);
    // Sends one note (velocity 0 = note off; key -1 = all notes off) to the engine and lights the
    // editor's key.
    void noteOnOff(int key, int velocity, int channel);
    // A note played on the editor's keyboard (any thread): queued without waiting and sent to the
    // engine at the start of the next audio callback, like a note from the host.
    void queueEditorNote(int key, int velocity, int channel);
    // MIDI controller 0-127, or 128 + NRPN number; value 0-127.
    void handleController(int number, int value);
    // Callbacks of the RPN/NRPN decoder.
    void onNrpn(int number, int value) override;
    void onPitchBendRange(int semitones) override;
    // The control maps' smoothed values (audio thread, once per engine block): the set-parameter path.
    void setParameterFromControl(ParameterId id, float value) override;

    // ---- Set-up ----
    // Any thread, the audio thread included (a host may set the rate inside its callback); never
    // waits. The engine takes the rate at once unless another thread holds it; then the next
    // callback that gets the engine takes it before it renders.
    void setSampleRate(float rate);
    // UI thread while audio is stopped.
    void resume(std::int32_t blockSize);
    void suspend();

    // ---- Parameters (any thread) ----
    // The one entry of every parameter change inside the plug-in: host, MIDI, tempo re-apply. The
    // value is stored at once; the engine side runs on the thread that holds the engine (see
    // EngineAccess). On the audio thread it never blocks; elsewhere it may wait briefly.
    void setParameter(std::int32_t id, float value);
    // The host's own set (its automation, or its session's values set again after it restored the
    // chunk). A host that keeps values as six-decimal text sends 0.333333 back for a held
    // 0.33333334: a value its text cannot tell from the held one, on the same step and the same side
    // of every switch of the value's laws, stores the held one, so it neither moves the value nor
    // marks the sound; one across a step or a switch (0.5 for a held 0.4999997 on sixteenth steps)
    // is a change like any other. The plug-in's own changes (editor, MIDI) go to setParameter and
    // count to the last bit.
    void setParameterFromHost(std::int32_t id, float value);
    float getParameter(std::int32_t id) { return dispatcher.readParameter(id); }
    // Display name and value text for the editor, in the instance's shared text buffer: each call
    // overwrites the previous answer. UI thread.
    const char* getParameterDisplayName(std::int32_t id);
    const char* getParameterText(std::int32_t id);
    // Where the plug-in's own notes and values go; a recorder in tests.
    InstrumentEntry& entry() { return *instrumentEntry; }
    void setEntry(InstrumentEntry& newEntry) { instrumentEntry = &newEntry; }

    // ---- MIDI control configuration (UI thread) ----
    // Assignments and the range of the parameter selected for learning (its controller's range, or
    // the default range while it has none). Range errors are swallowed; the getters then answer 0.
    void assignControl(int type, int number, std::int32_t id);
    void unassignControl(std::int32_t id);
    void setControlRangeMinimum(float value);
    float getControlRangeMinimum();
    void setControlRangeMaximum(float value);
    float getControlRangeMaximum();
    bool isLearning();

    // ---- State for the editor, the preset side and the dispatcher (any thread) ----
    // Answers whether MIDI arrived since the last call, and clears it.
    bool takeMidiActivity() { return midiActivity.exchange(false); }
    // Copies of the engine voice whose gate is on.
    int getVoiceState(int voice) const { return engine.voiceActivity(voice); }
    bool hasVoiceClipboard() const { return dispatcher.hasVoiceClipboard(); }
    // Sees every engine call of the set-parameter path; for tests and diagnostics (null: none).
    void setEngineCallObserver(EngineCallObserver* observer) { dispatcher.setObserver(observer); }
    // Last host tempo in beats per minute (120 until the host reports one).
    double getHostTempo() const { return hostTempo.load(std::memory_order_relaxed); }
    bool isProgramChangePending() const { return dispatcher.programChangePending(); }

    // For the program side: the engine, the dispatcher and the token that serialises them with the
    // audio callbacks.
    SynthEngine& synthEngine() { return engine; }
    ParameterDispatcher& parameterDispatcher() { return dispatcher; }
    EngineAccess& access() { return engineAccess; }

private:
    static constexpr int kMaxEngineOutputs = kTenOutputChannelCount;

    void writeSilence(float** outputs, std::int32_t frames);
    // The rate setSampleRate left for the engine, if any, to the engine and every value that
    // depends on it. On the thread that holds the engine.
    void applyPendingSampleRate();
    // Re-applies the tempo-synced settings when the host tempo changed.
    void followHostTempo();
    // One glide step of the controlled parameters; runs before each engine pull.
    void processControlMapSmoothing();
    // A controller (0-127, or 128 + NRPN number) to MIDI learn and the current control map.
    void offerToControlMap(int number, int value);
    void queueAllNotesOff(int channel, std::int32_t deltaFrames);
    void handleMidiEvent(const vst2::VstMidiEvent& event);
    void deferMidiEvent(const vst2::VstMidiEvent& event);
    void replayDeferredMidi();
    void playEditorNotes();

    // DispatcherHost: called on the thread that holds the engine.
    void notifyEditor(ParameterId id, float value) override;
    void reportAutomation(ParameterId id, float value) override;
    PresetSelection presetSelection() override;
    void setPresetSelection(const PresetSelection& selection) override;
    int subBankCount(int bank) override;
    int presetCount(int bank, int subBank) override;
    void requestProgramLoad() override;
    ProgramPathNames programPathNames() override;
    void reportArpeggiatorState(bool playing) override;

    vst2::EffectBase& effect;
    VstInstInterface& instrument;
    InstrumentEntry* instrumentEntry;
    const PluginVariant& variant;
    ObelvPrograms& programs;
    ProcessLockImpl& processLock;
    NKSHostNotifierAsync& nks;
    IObelvEdit* const& editor;

    bool initialised = false;
    std::int32_t engineOutputChannels = 2;
    std::atomic<double> hostTempo{120.0};
    std::atomic<bool> midiActivity{false};
    // Filled by init, setSampleRate and the parameter dispatcher (UI or audio thread for MIDI-driven
    // changes). The audio path's own messages (notes, aftertouch, sustain) use audioCommand instead,
    // so that a dispatch on the UI thread cannot tear a note event.
    EngineCommand engineCommand = {};
    EngineCommand audioCommand = {};
    SynthEngine engine;
    NoteQueue noteQueue;
    // Notes from the editor on their way to the audio thread. A release that finds the queue full is
    // remembered per key and sent after the queued notes, so that no key is left sounding.
    static constexpr std::uint32_t kEditorNoteCapacity = 64;
    MultiProducerFifo<NoteQueue::Event, kEditorNoteCapacity> editorNotes;
    std::atomic<bool> editorReleasesLost{false};
    std::atomic<bool> editorReleaseLost[128] = {};
    char nameTextBuffer[kNameTextBufferSize] = {};
    std::atomic<bool> reconfiguring{false};
    std::atomic<float> pendingSampleRate{0.0f};  // Hz; 0 when the engine has the host's rate
    bool inProcess = false;                      // audio thread only: set while a callback runs
    // The set-parameter dispatcher (patch lists, routing state, voice clipboard, its own command
    // record) and the token that serialises it with the audio callbacks.
    ParameterDispatcher dispatcher;
    EngineAccess engineAccess{dispatcher};
    // Controller MIDI that processEvents could not apply while another thread held the engine;
    // replayed by the next callback (notes always go to the note queue).
    static constexpr int kDeferredMidiCapacity = 128;
    vst2::VstMidiEvent deferredMidi[kDeferredMidiCapacity] = {};
    int deferredMidiCount = 0;
};

}  // namespace obel
