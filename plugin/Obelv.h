// The VST 2.4 instrument object: host answers, the program record, MIDI input and audio callbacks.
#pragma once

#include "engine/EngineCommand.h"
#include "engine/SynthEngine.h"
#include "platform/vst2/EffectBase.h"
#include "plugin/ControlMap.h"
#include "plugin/DispatcherHost.h"
#include "plugin/EngineAccess.h"
#include "plugin/MultiProducerFifo.h"
#include "plugin/NKSHostNotifier.h"
#include "plugin/DeferredCall.h"
#include "plugin/NoteQueue.h"
#include "plugin/ParameterDispatcher.h"
#include "plugin/ParameterIds.h"
#include "plugin/ParameterNames.h"
#include "plugin/PluginVariant.h"
#include "plugin/ProcessLock.h"
#include "plugin/TestApi.h"
#include "plugin/VstInstInterfaceWithSoundMap.h"
#include "presets/PanelPresetVoices.h"
#include "presets/ProgramRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace obel {

class ObelvEdit;

// Where a save writes the current program.
enum class SaveTarget { Current, NewPreset, NewSubBank, NewBank };

// One instance of the instrument. The host reaches it through the effect record of its base; the
// editor, the parameter dispatcher and the preset side reach it through the operations below.
//
// Threads: "UI" is the host's main/editor thread, "audio" its processing thread. The audio thread
// never blocks in this object: no locks, no allocation, no file or host-UI work.
//
// The program record
// - Its words are written only with single-word atomic stores (RecordWords.h): setParameter's
//   store on any thread, the dispatcher's cases on the engine holder's thread, and whole records
//   published word by word. Readers on any thread see each word whole.
// - Every change of more than one word (program load, chunk restore, effSetProgram, the Sound MAP's
//   program, panel preset voices, voice paste, program name, the save's positions and path) runs
//   under the record-change mutex (the process lock's program-load mutex, see ProcessLock.h) and
//   holds the engine (EngineAccess::Ownership) while it writes. The locks are always taken in one
//   order: the UI-operation lock (host and editor operations), the record-change mutex, the preset
//   library's access mutex, the engine. Loads and restores hold the record-change mutex from start
//   to end, so they never interleave with each other.
// - getChunk copies the record under the mutex into a buffer of this object: the host gets the
//   record as it stood before or after a load or restore, never half of one, and the live record is
//   not written. Single-word changes (automation, bend) may land on either side of the copy.
// - A chunk restore drops the selections a MIDI program change posted before it for the message
//   thread (that thread takes them only under the UI-operation lock, which the restore holds): the
//   restore wins. The message thread only tries the UI-operation lock and retries at its next poll,
//   so it never waits for a host thread that may be waiting for it.
class Obelv : public vst2::EffectBase,
              public VstInstInterfaceWithSoundMap,
              public TestAPIDispatcher,
              public ControlMapHandler,
              private DispatcherHost {
public:
    static constexpr std::int32_t kProgramCount = 1;
    static constexpr std::int32_t kVendorVersion = 2700;
    // Answer of the 'CorX' recognition call (sub-code -1).
    static constexpr std::intptr_t kExtensionRecognition = vst2::fourCharId("CorX");

    // UI thread, may block. Without a host callback the VST properties keep the base's defaults.
    Obelv(vst2::HostCallback host, const PluginVariant& variant);
    ~Obelv() override;

    // True once construction stopped because the editor object could not be made; process-wide and
    // never cleared: no instance is handed to a host after that.
    static bool editorCreationHasFailed();

    // ---- Audio (audio thread, never blocks) ----
    void processReplacing(float** inputs, float** outputs, std::int32_t frames) override;
    void process(float** inputs, float** outputs, std::int32_t frames) override;
    std::int32_t processEvents(vst2::VstEvents* events) override;
    // Sends one note (velocity 0 = note off; key -1 = all notes off) to the engine and lights the
    // editor's key.
    void noteOnOff(int key, int velocity, int channel) override;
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

    // ---- Set-up (UI thread while audio is stopped, may block) ----
    void setSampleRate(float rate) override;
    void resume() override;
    void suspend() override;

    // ---- Parameters (any thread) ----
    // The one entry of every parameter change inside the plug-in: host, MIDI, tempo re-apply. The
    // value is stored at once; the engine side runs on the thread that holds the engine (see
    // EngineAccess). On the audio thread it never blocks; elsewhere it may wait briefly.
    void setParameter(std::int32_t id, float value) override;
    // Host parameters (ids 0-548) are also reported to the host as automation; other ids are only set.
    void setParameterAutomated(std::int32_t id, float value) override;
    float getParameter(std::int32_t id) override;
    // UI thread.
    void getParameterName(std::int32_t id, char* text, std::size_t size) override;
    void getParameterLabel(std::int32_t id, char* text, std::size_t size) override;
    void getParameterDisplay(std::int32_t id, char* text, std::size_t size) override;
    // Display name and value text for the editor, in the instance's shared text buffer: each call
    // overwrites the previous answer. UI thread.
    const char* getParameterDisplayName(std::int32_t id) override;
    const char* getParameterText(std::int32_t id) override;
    // Host gesture brackets: reach the host only for host parameters (ids 0-548); other ids answer
    // true without a host call. UI thread.
    bool beginEdit(std::int32_t id) override;
    bool endEdit(std::int32_t id) override;
    bool sizeWindow(std::int32_t width, std::int32_t height) override;
    bool getHostVendorString(char* text, std::size_t size) override;
    bool getHostProductString(char* text, std::size_t size) override;
    // MIDI learn: the parameter the editor selected, and whether learning may target an id.
    void selectLearnParameter(std::int32_t id) override;
    bool isParameterAssignable(std::int32_t id) override;

    // ---- Programs and chunk (UI thread, may block) ----
    // The host's program choice: makes the program current and re-applies every parameter of its
    // record without reporting them back as automation, then asks the host to read them again.
    void setProgram(std::int32_t program) override;
    void setProgramName(const char* name) override;
    void getProgramName(char* name, std::size_t size) override;
    bool getProgramNameIndexed(std::int32_t category, std::int32_t index, char* name, std::size_t size) override;
    bool copyProgram(std::int32_t destination) override;
    // A snapshot of the current program record (5,396 bytes) in a buffer owned by this object, valid
    // until the next getChunk; it names the current control configuration.
    std::int32_t getChunk(void** data, bool isPreset) override;
    // Silences the audio callbacks, resets the engine and the record, copies and sanitises the chunk,
    // then re-applies the program. A program load requested before it does not run. Answers 0.
    std::int32_t setChunk(void* data, std::int32_t byteSize, bool isPreset) override;
    // Record to its defaults, configuration id and the listen-frequency value to 0.
    void resetProgram();
    // Holds off every change of more than one word of the record (loads, restores, Sound MAP
    // programs, saves) while the lock lives; single parameter changes go on. Not on the audio thread.
    std::unique_lock<std::recursive_mutex> lockProgramChanges() { return std::unique_lock<std::recursive_mutex>(recordChangeMutex()); }
    const ProgramRecord& programRecord() const { return currentRecord(); }

    // ---- Identity and host extensions (UI thread unless noted) ----
    bool getOutputProperties(std::int32_t index, vst2::VstPinProperties* properties) override;
    bool getEffectName(char* name, std::size_t size) override;
    bool getVendorString(char* text, std::size_t size) override;
    bool getProductString(char* text, std::size_t size) override;
    std::int32_t getVendorVersion() override { return kVendorVersion; }
    float getVu() override { return 0.5f; }
    std::intptr_t canDo(const char* text) override;
    std::intptr_t vendorSpecific(std::int32_t index, std::intptr_t value, void* ptr, float opt) override;
    std::int32_t getMidiProgramName(std::int32_t channel, void* midiProgramName) override;
    std::int32_t getCurrentMidiProgram(std::int32_t channel, void* currentProgram) override;
    std::int32_t getMidiProgramCategory(std::int32_t channel, void* category) override;
    bool hasMidiProgramsChanged(std::int32_t channel) override;
    bool getMidiKeyName(std::int32_t channel, void* keyName) override;

    // ---- Program selection (UI thread; may block: reads and writes the preset files) ----
    // Indices wrap: at or past the count 0, negative count - 1. Only selectProgram raises the
    // process lock around its load.
    void selectProgram(int bank, int subBank, int preset) override;
    // The preset interface's selectPreset (preset index in the current sub-bank).
    void selectPresetIndex(int preset) override;
    void selectSubBank(int subBank) override;
    int selectBank(int bank);
    // Loads the current selection into the record and re-applies it (a player's load reports the
    // host parameters as automation), then asks the host to read them again. 0, or 1 when the
    // preset cannot be read: then the sound, the record, the names and the path are left as they were.
    int loadProgram(ChangeOrigin origin);
    // Writes the record into the current preset, creating and renaming as needed. 0, or 1 when
    // a file cannot be written.
    int saveProgram() override;
    // The same into the current preset, or into a new preset of the current sub-bank, a new
    // sub-bank of the current bank or a new bank, which becomes the current selection.
    int saveProgram(SaveTarget target);
    // While set, a selection only renames and repositions: the record keeps its sound.
    void setKeepSoundOnSelect(bool keep) { keepSoundOnSelect = keep ? 1 : 0; }
    // Result of the last load made by a selection.
    int getLastLoadResult() const { return lastLoadResult; }
    // Any thread, never blocks: the current selection is loaded soon after on the message thread
    // (with the process lock raised).
    void requestProgramLoad() override {
        programLoadWanted.store(true, std::memory_order_release);
        deferredLoad.request();
    }
    bool isProgramLoadPending() const { return deferredLoad.isPending(); }

    // ---- Tuning preferences and patch allocation (UI thread) ----
    int loadTuningPreferences();
    int saveTuningPreferences();
    // -1 only when all eight patch numbers are in use.
    int assignFreePatch(int voice);
    bool isPatchInUse(int patch) const;

    // ---- Operations offered to the editor (UI thread) ----
    // The current MIDI control configuration: assignments and the range of the parameter selected
    // for learning (its controller's range, or the default range while it has none). Range errors
    // are swallowed; the getters then answer 0.
    virtual void assignControl(int type, int number, std::int32_t id);
    virtual void unassignControl(std::int32_t id);
    virtual void setControlRangeMinimum(float value);
    virtual float getControlRangeMinimum();
    virtual void setControlRangeMaximum(float value);
    virtual float getControlRangeMaximum();
    virtual bool isLearning();
    // Each asks the host again (vendor or product string).
    virtual bool isHostFXpansion();
    virtual bool isHostProTools();
    virtual bool isHostDigitalPerformer();
    virtual bool isHostLogic();
    virtual bool isHostCorvaneAudioUnit();
    virtual bool useFixedEditorTop() { return false; }
    virtual bool setEditorOrigin(int x, int y);
    void getEditorOrigin(int& x, int& y) const;
    // Answers whether MIDI arrived since the last call, and clears it. Any thread.
    bool takeMidiActivity() { return midiActivity.exchange(false); }
    // Copies of the engine voice whose gate is on. Any thread.
    int getVoiceState(int voice) const { return engine.voiceActivity(voice); }
    bool hasVoiceClipboard() const { return dispatcher.hasVoiceClipboard(); }
    // Copies one patch's voice block (0-7) and pastes it over another, which is then re-applied.
    void copyVoiceToClipboard(int patch);
    void pasteVoiceFromClipboard(int patch);
    ObelvEdit* getObelvEditor() const { return editorObject; }
    // Serialises what both the host's UI thread and the editor's message thread start on the
    // program and the preset store (chunk, program, preset and configuration operations). Taken
    // before the engine, never on the audio thread; it nests.
    std::recursive_mutex& uiOperationMutex() { return uiOperations; }
    // Sees every engine call of the set-parameter path; for tests and diagnostics (null: none).
    void setEngineCallObserver(EngineCallObserver* observer) { dispatcher.setObserver(observer); }

    // ---- Shared with the preset side and the dispatcher (any thread) ----
    // Last host tempo in beats per minute (120 until the host reports one).
    double getHostTempo() const { return hostTempo.load(std::memory_order_relaxed); }
    bool isProgramChangePending() const { return dispatcher.programChangePending(); }

    // ---- Panel preset voices (UI thread) ----
    // Saves (type < 0), writes a preset voice (0-10), restores the saved copy (11) or writes the
    // basic setting (12 and above) on one line (0 = line I, else line II) of a patch, then applies
    // the changed values. The engine is reset first, whatever the patch number.
    void applyPanelPresetVoice(int line, int type, int patch);

    // ---- Sound MAP support (UI thread; see ISoundMapSupport) ----
    float getParameterWeight(int index) override;
    int getMorphMode(int index) override;
    ProgramRecord* getDefaultProgram(ProgramRecord* block) override;
    ProgramRecord* getCurrentProgram(ProgramRecord* block) override;
    void setCurrentProgram(const ProgramRecord* block) override;
    void getMatrixVector(std::vector<float>& values, const ProgramRecord* block) override;
    void notifyPresetChanged() override;
    void closeMapWindow() override;
    float getParameterValue(int index, const ProgramRecord* block) override;
    void setParameterValue(int index, ProgramRecord* block, float value) override;
    // Also the test interface's nextPreset.
    std::int32_t nextPreset(std::int32_t packedPresetId) override;
    std::string getPresetName(int packedPresetId) override;
    std::string getBankName(int packedPresetId) override;
    int getPresetCategory(int packedPresetId) override;
    // The current preset as the map knows it (packed id): a preset of the "All" bank by the place of
    // its files. Never waits: while a load or the preset library is busy elsewhere, the plain position.
    std::int32_t currentMapPresetId();

    // ---- Test interface: the preset calls go through the Sound MAP support ----
    void loadPreset(std::int32_t packedPresetId) override;
    const char* presetName(std::int32_t packedPresetId) override;

protected:
    // The sound map's selectPreset: loads the preset a packed id names, with the process lock.
    void selectPresetById(int packedPresetId) override;

private:
    static constexpr int kMaxEngineOutputs = kTenOutputChannelCount;

    void init();
    // The body of both audio callbacks; `accumulate` selects the adding pull.
    void render(float** outputs, std::int32_t frames, bool accumulate);
    // Replacing callbacks write zeros where they have nothing to play.
    void writeSilence(float** outputs, std::int32_t frames);
    void followHostTempo();
    // One glide step of the controlled parameters; runs before each engine pull.
    void processControlMapSmoothing();
    // A controller (0-127, or 128 + NRPN number) to MIDI learn and the current control map.
    void offerToControlMap(int number, int value);
    // Audio thread: a bank select or program change that moves the selection is posted for the
    // message thread; the decision reads only atomics.
    void requestMidiSelection(int kind, ParameterId positionId, int index, int count);
    // Message thread: moves the selection word; true when it changed.
    bool selectByMidi(ParameterId positionId, int index, int count);
    // Message thread: applies the posted MIDI selections in the order bank, sub-bank, preset, then
    // loads once when the selection moved or a load was requested.
    void loadRequestedProgram();
    void queueAllNotesOff(int channel, std::int32_t deltaFrames);
    void handleMidiEvent(const vst2::VstMidiEvent& event);
    std::intptr_t handleExtensionCall(std::intptr_t value, void* ptr, float opt);
    bool hostVendorIs(const char* vendor);
    void deferMidiEvent(const vst2::VstMidiEvent& event);
    void replayDeferredMidi();

    // DispatcherHost: called on the thread that holds the engine.
    void notifyEditor(ParameterId id, float value) override;
    void reportAutomation(ParameterId id, float value) override;
    PresetSelection presetSelection() override;
    void setPresetSelection(const PresetSelection& selection) override;
    int subBankCount(int bank) override;
    int presetCount(int bank, int subBank) override;
    ProgramPathNames programPathNames() override;
    void reportArpeggiatorState(bool playing) override;

    // Where the files of a selection lie (for the "All" bank, the origin of its preset).
    struct PresetPlace {
        int bank;
        int subBank;
        int preset;
        bool isOrigin;
    };
    PresetPlace filePlaceOf(int bank, int subBank, int preset) const;
    void composeProgramPath();
    // The record's program path into the current and saved bank, sub-bank and preset names.
    void splitProgramPath();
    bool hasNamedBank(const std::string& name) const;
    // The body of saveProgram, without the position a save as new stores afterwards.
    int writeProgram(SaveTarget target);
    void selectStartupPreset();
    // Makes the program current and re-applies its record; see ChangeOrigin for what the host hears.
    void applyProgram(std::int32_t program, ChangeOrigin origin);

    ProgramRecord& currentRecord();
    const ProgramRecord& currentRecord() const;
    // See "The program record" above: the process lock's program-load mutex, which a Sound MAP walk
    // also holds across one selection and the reading of its program. Recursive: a load re-applies
    // through setProgram, a save-as-new saves.
    std::recursive_mutex& recordChangeMutex() { return getProcessLock().programLoads(); }
    // A word-by-word copy of the current record, consistent for every word.
    ProgramRecord recordSnapshot() const;
    // Writes a whole record over the current one, word by word. Under the record-change mutex, with
    // the engine held.
    void publishRecord(const ProgramRecord& record);

    const PluginVariant variant;

    std::int32_t freqEcout = 0;  // value of the listen-frequency identifier, held outside the record
    std::int32_t keepSoundOnSelect = 0;
    std::int32_t writtenPatchCount = 0;  // Patch files read by the last load or written by the last save
    int lastLoadResult = 0;
    std::int32_t engineOutputChannels = 2;
    ProgramRecord programs[kProgramCount] = {};
    ProgramRecord chunkSnapshot = {};  // getChunk's answer
    bool initialised = false;
    std::atomic<double> hostTempo{120.0};
    std::atomic<bool> midiActivity{false};
    // Filled by init, setSampleRate and the parameter dispatcher (UI or audio thread for MIDI-driven
    // changes). The audio path's own messages (notes, aftertouch, sustain) use audioCommand instead,
    // so that a dispatch on the UI thread cannot tear a note event.
    EngineCommand engineCommand = {};
    EngineCommand audioCommand = {};
    SynthEngine engine;
    // Queued NKS messages (key lights, key colours, arpeggiator state), sent from the message thread.
    NKSHostNotifierAsync nksNotifier;
    NoteQueue noteQueue;
    // Notes from the editor on their way to the audio thread. A release that finds the queue full is
    // remembered per key and sent after the queued notes, so that no key is left sounding.
    static constexpr std::uint32_t kEditorNoteCapacity = 64;
    MultiProducerFifo<NoteQueue::Event, kEditorNoteCapacity> editorNotes;
    std::atomic<bool> editorReleasesLost{false};
    std::atomic<bool> editorReleaseLost[128] = {};
    void playEditorNotes();
    std::int32_t patchOfVoice[kProgramVoiceCount] = {};
    char nameTextBuffer[kNameTextBufferSize] = {};
    std::atomic<bool> reconfiguring{false};
    // Copies of the lines saved by the panel preset voices, per patch and line; not part of the
    // program and never stored.
    SavedPanelLines savedPanelLines;
    // The answer of the test interface's presetName, valid until its next call.
    std::string testPresetName;
    int editorOriginX = 0;
    int editorOriginY = 0;
    bool inProcess = false;  // audio thread only: set while a callback runs
    // The set-parameter dispatcher (patch lists, routing state, voice clipboard, its own command
    // record) and the token that serialises it with the audio callbacks.
    ParameterDispatcher dispatcher{engine, *this, programs, kProgramCount};
    EngineAccess engineAccess{dispatcher};
    // Controller MIDI that processEvents could not apply while another thread held the engine;
    // replayed by the next callback (notes always go to the note queue).
    static constexpr int kDeferredMidiCapacity = 128;
    vst2::VstMidiEvent deferredMidi[kDeferredMidiCapacity] = {};
    int deferredMidiCount = 0;
    // The host's editor, owned by the base; deleted first in the destructor, so that an editor
    // still open closes while the instance and the message thread are whole.
    ObelvEdit* editorObject = nullptr;
    std::recursive_mutex uiOperations;
    // MIDI selections posted by the audio thread (index, or kNoMidiSelection), one per kind.
    enum MidiSelectionKind { kMidiBank, kMidiSubBank, kMidiPreset, kMidiSelectionKinds };
    static constexpr int kNoMidiSelection = -1000;
    std::atomic<int> pendingMidiSelection[kMidiSelectionKinds] = {kNoMidiSelection, kNoMidiSelection, kNoMidiSelection};
    std::atomic<bool> programLoadWanted{false};
    // Declared last: destroyed first, so no requested load runs on a half-destroyed object.
    DeferredCall deferredLoad{[this] { loadRequestedProgram(); }};
};

}  // namespace obel
