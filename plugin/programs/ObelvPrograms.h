// The program record of an instance and what changes it as a whole: the host's program and chunk,
// selection, loading and saving against the preset library, panel preset voices, MIDI program
// changes.
#pragma once

#include "platform/vst2/EffectBase.h"
#include "plugin/DeferredCall.h"
#include "plugin/DispatcherHost.h"
#include "plugin/HostNotices.h"
#include "parameters/ParameterIds.h"
#include "parameters/ProgramPlace.h"
#include "presets/ProcessLock.h"
#include "presets/PanelPresetVoices.h"
#include "presets/VstInstPresetInterface.h"
#include "parameters/ProgramRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace obel {

class ObelvAudio;
class IObelvEdit;
class VstInstInterface;

// Where a save writes the current program.
enum class SaveTarget { Current, NewPreset, NewSubBank, NewBank };

// The program record
// - Its words are written only with single-word atomic stores (RecordWords.h): setParameter's
//   store on any thread, the dispatcher's cases on the engine holder's thread, and whole records
//   published word by word. Readers on any thread see each word whole.
// - Every change of more than one word (program load, chunk restore, effSetProgram, the Sound MAP's
//   program, panel preset voices, voice paste, program name, the save's positions and path) runs
//   under the record-change mutex (the process lock's program-load mutex, see ProcessLock.h) and
//   holds the engine (EngineAccess::Ownership) while it writes.
// - The locks are always taken in one order (platform/LockOrder.h): the UI-operation lock (host and
//   editor operations), the record-change mutex, the preset library's access mutex, the engine.
//   Loads and restores hold the record-change mutex from start to end, so they never interleave
//   with each other.
// - getChunk copies the record under the mutex into a buffer of this object: the host gets the
//   record as it stood before or after a load or restore, never half of one, and the live record is
//   not written. Single-word changes (automation, bend) may land on either side of the copy.
// - A chunk restore drops the selections a MIDI program change posted before it for the message
//   thread (that thread takes them only under the UI-operation lock, which the restore holds): the
//   restore wins. The message thread only tries the UI-operation lock and, finding it held, tries
//   again a little later (DeferredCall::retryLater), so it never waits for a host thread that may
//   be waiting for it.
//
// Threads: UI thread (may block: reads and writes the preset files) unless noted.
class ObelvPrograms : private VstInstPresetInterface::SelectionWords {
public:
    static constexpr std::int32_t kProgramCount = 1;

    // Keeps the references; uses none of them before start().
    ObelvPrograms(vst2::EffectBase& effect, VstInstInterface& instrument, ProcessLockImpl& processLock,
                  ObelvAudio& audio, IObelvEdit* const& editor);
    ObelvPrograms(const ObelvPrograms&) = delete;
    ObelvPrograms& operator=(const ObelvPrograms&) = delete;

    // The records the dispatcher applies (kProgramCount of them).
    ProgramRecord* records() { return programs; }
    // Construction: the default record, before the engine is set up.
    void resetToDefaults();
    // Construction, with the engine set up: the tuning, then the start-up preset.
    void start();
    // Destruction, first: no requested load runs and no notice goes to the host afterwards; the
    // tuning is saved when it changed.
    void stop(bool tuningChanged);
    // What the instance's operations tell the host (UpdateDisplay, Automate), sent once they have let
    // their locks go.
    HostNotices& hostNotices() { return notices; }

    // ---- The host's program and chunk ----
    // The host's program choice: makes the program current and re-applies every parameter of its
    // record without reporting them back as automation, then asks the host to read them again.
    void setProgram(std::int32_t program);
    void setProgramName(const char* name);
    void getProgramName(char* name, std::size_t size);
    bool getProgramNameIndexed(std::int32_t index, char* name, std::size_t size);
    bool copyProgram(std::int32_t destination);
    // A snapshot of the current program record (5,396 bytes) in a buffer owned by this object, valid
    // until the next getChunk; it names the current control configuration.
    std::int32_t getChunk(void** data);
    // Silences the audio callbacks, resets the engine and the record, copies and sanitises the chunk,
    // then re-applies the program. A program load requested before it does not run. Answers 0.
    std::int32_t setChunk(void* data, std::int32_t byteSize);
    // Record to its defaults, configuration id and the listen-frequency value to 0.
    void resetProgram();
    // Holds off every change of more than one word of the record (loads, restores, Sound MAP
    // programs, saves) while the lock lives; single parameter changes go on. Not on the audio thread.
    std::unique_lock<RankedRecursiveMutex> lockProgramChanges() {
        return std::unique_lock<RankedRecursiveMutex>(recordChangeMutex());
    }
    // See "The program record" above: the process lock's program-load mutex, which a preset read
    // beside the current program (the Sound MAP's walk) also holds. Recursive: a load re-applies
    // through setProgram, a save-as-new saves.
    RankedRecursiveMutex& recordChangeMutex() { return processLock.programLoads(); }
    // Serialises what both the host's UI thread and the editor's message thread start on the
    // program and the preset store (chunk, program, preset and configuration operations). Taken
    // before the engine, never on the audio thread; it nests.
    RankedRecursiveMutex& uiOperationMutex() { return uiOperations; }
    const ProgramRecord& programRecord() const { return currentRecord(); }
    ProgramRecord& currentRecord();
    const ProgramRecord& currentRecord() const;
    // A word-by-word copy of the current record, consistent for every word.
    ProgramRecord recordSnapshot() const;
    // Writes a whole record over the current one, word by word. Under the record-change mutex, with
    // the engine held.
    void publishRecord(const ProgramRecord& record);
    // Makes the program current and re-applies its record; see ChangeOrigin for what the host hears.
    void applyProgram(std::int32_t program, ChangeOrigin origin);

    // ---- Selection ----
    // Indices wrap: at or past the count 0, negative count - 1. Only selectProgram raises the
    // process lock around its load. The counts come from the library's tree, read under its lock as
    // the load that follows reads it.
    void selectProgram(int bank, int subBank, int preset);
    // The preset interface's selectPreset (preset index in the current sub-bank).
    void selectPresetIndex(int preset);
    void selectSubBank(int subBank);
    int selectBank(int bank);
    // Loads the current selection into the record and re-applies it (a player's load reports the
    // host parameters as automation), then asks the host to read them again. 0, or 1 when the
    // preset cannot be read: then the sound, the record, the names and the path are left as they were.
    int loadProgram(ChangeOrigin origin);
    // The program the preset (bank, sub-bank, preset) holds, read as a load reads it into the record,
    // without loading it: the record, the sound, the selection and the names stay, and nothing is
    // reported. Any thread but the audio thread. 0, or 1 when the preset cannot be read: then the
    // current program.
    int readPresetProgram(int bank, int subBank, int preset, ProgramRecord& program);
    // Writes the record into the current preset, or into a new preset of the current sub-bank, a new
    // sub-bank of the current bank or a new bank, which becomes the current selection; creates and
    // renames as needed. 0, or 1 when a file cannot be written.
    int saveProgram(SaveTarget target);
    // While set, a selection only renames and repositions: the record keeps its sound.
    void setKeepSoundOnSelect(bool keep) { keepSoundOnSelect = keep ? 1 : 0; }
    // The modified mark of the current program, kept in its record (and so in the chunk): set by a
    // change of sound, cleared by a load; the editor clears it after its preset operations. Any thread.
    bool isSoundModified() const;
    void clearSoundModified();
    // The Sound MAP's program (a morph): its sound becomes the current program's, marked modified,
    // while the place the instance names stays (the selection positions, the path and the program
    // name), so that the toolbar, its menus and the chunk go on naming one preset.
    void applyMapProgram(const ProgramRecord& program);
    // Result of the last load made by a selection.
    int getLastLoadResult() const { return lastLoadResult; }
    // Where the files of a selection lie (for the "All" bank, the origin of its preset).
    struct PresetPlace {
        int bank;
        int subBank;
        int preset;
        bool isOrigin;
    };
    PresetPlace filePlaceOf(int bank, int subBank, int preset) const;

    // ---- MIDI program changes ----
    // Any thread, never blocks: the current selection is loaded soon after on the message thread
    // (with the process lock raised).
    void requestProgramLoad() {
        programLoadWanted.store(true, std::memory_order_release);
        deferredLoad.request();
    }
    bool isProgramLoadPending() const { return deferredLoad.isPending(); }
    // Audio thread: a bank select or program change that moves the selection is posted for the
    // message thread; the decision reads only atomics.
    enum MidiSelectionKind { kMidiBank, kMidiSubBank, kMidiPreset, kMidiSelectionKinds };
    void requestMidiSelection(MidiSelectionKind kind, ParameterId positionId, int index, int count);

    // ---- Tuning preferences, patch allocation, panel preset voices, voice clipboard ----
    int loadTuningPreferences();
    int saveTuningPreferences();
    // -1 only when all eight patch numbers are in use.
    int assignFreePatch(int voice);
    bool isPatchInUse(int patch) const;
    // Saves (type < 0), writes a preset voice (0-10), restores the saved copy (11) or writes the
    // basic setting (12 and above) on one line (0 = line I, else line II) of a patch, then applies
    // the changed values. The engine is reset first, whatever the patch number.
    void applyPanelPresetVoice(int line, int type, int patch);
    // Copies one patch's voice block (0-7) and pastes it over another, which is then re-applied.
    void copyVoiceToClipboard(int patch);
    void pasteVoiceFromClipboard(int patch);

private:
    // Message thread: moves the selection word; true when it changed.
    bool selectByMidi(ParameterId positionId, int index, int count);
    // Message thread: applies the posted MIDI selections in the order bank, sub-bank, preset, then
    // loads once when the selection moved or a load was requested.
    void loadRequestedProgram();
    void composeProgramPath();
    // What the held preset held as the session took it (see takenSound): its digest, or the program to digest
    // later; digestTakenSound digests it now and writes it into the record's place words.
    void takeSound(std::uint32_t digest);
    void takeSoundOf(const ProgramRecord& program, std::int32_t listenFrequency);
    void digestTakenSound();
    // The record's program path into the current and saved bank, sub-bank and preset names: split where the
    // whole names end for a record of this version (`place`), else at its first two '/'.
    void splitProgramPath(const ProgramPlace* place);
    // setChunk's work, under the instance's locks.
    void restoreChunk(void* data, std::int32_t byteSize);
    // Whether the place the last restore named is held as it left it (getChunk, under the UI-operation lock).
    bool placeAsRestored();
    // A change of the library moved the selection: the selection words follow it (any thread, under
    // the library's lock; single-word stores).
    void selectionFollowed() override;
    // The selection words of the record from the current indices and their counts, for the levels
    // given from the bank down; the others keep their words.
    void storeSelectionWords(ProgramRecord& record, int levels = VstInstPresetInterface::kWholePlace);
    // Whether a preset's stored program (read by readStoredProgram, with its listen frequency) is `sound`: the
    // files it holds are the files the sound would be saved as. Under the record-change mutex and the
    // library's lock.
    bool holdsSound(ProgramRecord stored, std::int32_t listenFrequency, const ProgramRecord& sound);
    // The preset's stored program, read over `sound` (whose place it keeps) and applied as a load applies it,
    // with the listen frequency its files hold; false when it cannot be read. Under the record-change mutex
    // and the library's lock.
    bool readStoredProgram(int bank, int subBank, int preset, const ProgramRecord& sound, ProgramRecord& stored,
                           std::int32_t& listenFrequency);
    // The digest of the sound a program applied as a load applies it holds (PatchFileWriter::soundDigest).
    std::uint32_t soundDigestOf(const ProgramRecord& program, std::int32_t listenFrequency) const;
    // The digest of the preset's stored sound (read as readStoredProgram reads it); 0 when it cannot be read.
    std::uint32_t storedSoundDigest(int bank, int subBank, int preset, const ProgramRecord& sound);
    void selectStartupPreset();
    // The body of saveProgram, without the position a save as new stores afterwards.
    int writeProgram(SaveTarget target);

    vst2::EffectBase& effect;
    VstInstInterface& instrument;
    ProcessLockImpl& processLock;
    ObelvAudio& audio;
    IObelvEdit* const& editor;

    std::int32_t freqEcout = 0;  // value of the listen-frequency identifier, held outside the record
    std::int32_t keepSoundOnSelect = 0;
    std::int32_t writtenPatchCount = 0;  // Patch files read by the last load or written by the last save
    int lastLoadResult = 0;
    ProgramRecord programs[kProgramCount] = {};
    ProgramRecord chunkSnapshot = {};  // getChunk's answer
    // After a restore that named its place anew (under the UI-operation lock): the record as the restore
    // left it, and as the host gave it (path and place words); getChunk answers the second while the first
    // is unchanged.
    bool restoredAsGiven = false;
    std::uint64_t restoredPlaceChanges = 0;  // the held place's changes as the restore left it
    // What the held preset held when the session took it (ProgramPlace::heldSound), under the record-change
    // mutex: known, or digested from the program as taken once a chunk first needs it (a digest costs a
    // good part of a load), while the record's place words wait for it (pending). And the place words as the
    // last load, save or restore composed them.
    std::uint32_t takenSound = 0;
    bool takenSoundPending = false;
    ProgramRecord takenProgram = {};
    std::int32_t takenListenFrequency = 0;
    ProgramPlace composedPlace;
    bool composedWhole = false;
    ProgramRecord restoredRecord = {};
    ProgramRecord givenRecord = {};
    std::int32_t patchOfVoice[kProgramVoiceCount] = {};
    // Copies of the lines saved by the panel preset voices, per patch and line; not part of the
    // program and never stored.
    SavedPanelLines savedPanelLines;
    RankedRecursiveMutex uiOperations{LockRank::UiOperations};
    HostNotices notices{effect, uiOperations, processLock.programLoads()};
    // MIDI selections posted by the audio thread (index, or kNoMidiSelection), one per kind.
    static constexpr int kNoMidiSelection = -1000;
    std::atomic<int> pendingMidiSelection[kMidiSelectionKinds] = {kNoMidiSelection, kNoMidiSelection, kNoMidiSelection};
    std::atomic<bool> programLoadWanted{false};
    // Declared last: destroyed first, so no requested load runs on a half-destroyed object.
    DeferredCall deferredLoad{[this] { loadRequestedProgram(); }};
};

}  // namespace obel
