// The program record of an instance: the host's program and chunk, selection, loading and saving
// against the preset database, MIDI program changes.
#include "plugin/programs/ObelvPrograms.h"

#include "platform/vst2/IObelvEdit.h"
#include "platform/vst2/VstText.h"
#include "controlmaps/ControlMap.h"
#include "plugin/PatchAllocation.h"
#include "parameters/ProgramPlace.h"
#include "parameters/RecordWords.h"
#include "plugin/VstInstInterface.h"
#include "plugin/audio/ObelvAudio.h"
#include "plugin/TuningPreferences.h"
#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"
#include "presets/PatchFiles.h"
#include "parameters/PatchIdentifiers.h"
#include "presets/Preset.h"
#include "presets/PresetDatabase.h"
#include "presets/SubBank.h"
#include "presets/UserMessages.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

namespace obel {

namespace {

// An index at or past its count becomes 0, a negative one count - 1; no count gives 0.
int wrapIndex(int index, int count) {
    if (count <= 0) return 0;
    if (index >= count) index = 0;
    if (index < 0) index = count - 1;
    return index;
}

// The selection words of the record hold index / count.
float positionOf(int index, int count) {
    return count > 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
}

float* recordWord(ProgramRecord& record, int id) { return parameterWord(record, id); }

// A preset's files read over the defaults of `record`, as a load reads them (words the defaults do
// not name keep their values); the "@ATTR" lines go to `attributes` when given. The Patch files
// read, or -1 when the preset cannot be read.
int readPresetFiles(ProgramRecord& record, std::int32_t& listenFrequency, const PresetFileLocation& location,
                    Preset* attributes) {
    initDefaultProgram(record);
    record.configurationId = 0;
    listenFrequency = 0;
    PatchIdentifiers identifiers(record, listenFrequency, recordWord);
    PatchVoiceLists voiceLists;  // the re-application of the patch numbers rebuilds the dispatcher's lists
    PatchFileReader reader(identifiers, location);
    if (reader.readProgram(attributes, voiceLists) != 0) return -1;
    return reader.loadedPatchCount();
}

// The instance's own words (the selection positions) stay as the current record holds them when
// a preset's program is read over it.
void keepSelectionPositions(ProgramRecord& loaded, const ProgramRecord& current) {
    loaded.FICHIER_MENU = loadWord(current.FICHIER_MENU);
    loaded.BANQUE_MENU = loadWord(current.BANQUE_MENU);
    loaded.INSTRUMENT_MENU = loadWord(current.INSTRUMENT_MENU);
}

// The path of `from`, with the words that name its preset, into `to`.
void keepPathAndPlace(ProgramRecord& to, const ProgramRecord& from) {
    std::memcpy(to.programPath, from.programPath, sizeof to.programPath);
    copyProgramPlace(to, from);
}

// The place the instance names stays as its record (a snapshot) holds it when another program's
// sound is taken over: the selection positions, the path with the words that name its preset, and the
// program name.
void keepNamedPlace(ProgramRecord& program, const ProgramRecord& current) {
    keepSelectionPositions(program, current);
    keepPathAndPlace(program, current);
    std::memcpy(program.programName, current.programName, sizeof program.programName);
}

}  // namespace

ObelvPrograms::ObelvPrograms(vst2::EffectBase& effect, VstInstInterface& instrument, ProcessLockImpl& processLock,
                             ObelvAudio& audio, IObelvEdit* const& editor)
    : effect(effect), instrument(instrument), processLock(processLock), audio(audio), editor(editor) {
    for (std::int32_t& patch : patchOfVoice) patch = -1;
}

void ObelvPrograms::resetToDefaults() { programs[0] = makeDefaultProgramRecord(); }

void ObelvPrograms::start() {
    loadTuningPreferences();
    keepSoundOnSelect = 0;
    instrument.setSelectionWords(this);
    selectStartupPreset();
}

void ObelvPrograms::stop(bool tuningChanged) {
    instrument.setSelectionWords(nullptr);
    notices.close();      // a host answering a notice meanwhile still finds the instance whole
    deferredLoad.stop();  // no preset load may run while the engine goes
    if (tuningChanged) saveTuningPreferences();
}

// ---- Programs and chunk ----

ProgramRecord& ObelvPrograms::currentRecord() {
    const std::int32_t program = effect.getProgram();
    return programs[program >= 0 && program < kProgramCount ? program : 0];
}

const ProgramRecord& ObelvPrograms::currentRecord() const {
    const std::int32_t program = effect.getProgram();
    return programs[program >= 0 && program < kProgramCount ? program : 0];
}

ProgramRecord ObelvPrograms::recordSnapshot() const {
    ProgramRecord snapshot;
    copyWords(snapshot, currentRecord());
    return snapshot;
}

void ObelvPrograms::publishRecord(const ProgramRecord& record) {
    if (&record != &currentRecord()) copyWords(currentRecord(), record);
}

bool ObelvPrograms::isSoundModified() const { return loadWord(currentRecord().soundModified) > 0.5f; }

void ObelvPrograms::clearSoundModified() { storeWord(currentRecord().soundModified, 0.0f); }

void ObelvPrograms::applyMapProgram(const ProgramRecord& program) {
    // The UI-operation lock first, as every load takes it (platform/LockOrder.h): the host's thread
    // may restore a chunk meanwhile.
    const std::lock_guard<RankedRecursiveMutex> uiLock(uiOperations);
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(audio.access());
    ProgramRecord morphed = program;
    keepNamedPlace(morphed, recordSnapshot());
    morphed.soundModified = 1.0f;
    publishRecord(morphed);
    applyProgram(audio.parameterDispatcher().currentProgram(), ChangeOrigin::Player);
}

void ObelvPrograms::setProgramName(const char* name) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(audio.access());
    ProgramRecord renamed = recordSnapshot();
    obel::setProgramName(renamed, name);  // cut to the record's 49 characters
    publishRecord(renamed);
}

void ObelvPrograms::getProgramName(char* name, std::size_t size) {
    const ProgramRecord record = recordSnapshot();  // a load may publish a new name meanwhile
    vst2::copyText(name, size, record.programName);
}

bool ObelvPrograms::getProgramNameIndexed(std::int32_t index, char* name, std::size_t size) {
    if (index < 0 || index >= kProgramCount) return false;
    ProgramRecord record;
    copyWords(record, programs[index]);
    vst2::copyText(name, size, record.programName);
    return true;
}

bool ObelvPrograms::copyProgram(std::int32_t destination) {
    if (destination < 0 || destination >= kProgramCount) return false;
    ProgramRecord& target = programs[destination];
    if (&target != &currentRecord()) {
        const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
        copyWords(target, currentRecord());
    }
    return true;
}

void ObelvPrograms::resetProgram() {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(audio.access());
    freqEcout = 0;
    // Words the defaults do not name (the tuning) keep their values.
    ProgramRecord defaults = recordSnapshot();
    initDefaultProgram(defaults);
    defaults.configurationId = 0;
    publishRecord(defaults);
}

// Nothing of the held place changed since the restore, by this process or another: a change of another
// process that this one has not read yet may have. The host's thread waits for no work on the library (an
// export, a reading of another process's change): while one runs, the record names the place as it is held.
bool ObelvPrograms::placeAsRestored() {
    const std::unique_lock<RankedRecursiveMutex> library(PresetDatabase::accessMutex(), std::try_to_lock);
    if (!library.owns_lock()) return false;
    PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr && instrument.heldPlaceChanges() == restoredPlaceChanges &&
           !database->changedElsewhere();
}

std::int32_t ObelvPrograms::getChunk(void** data) {
    std::lock_guard<RankedRecursiveMutex> uiLock(uiOperations);
    {
        const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
        digestTakenSound();
        copyWords(chunkSnapshot, currentRecord());
    }
    // Unchanged since a restore, the record and the place it names: the record the host gave, with the path
    // and place it gave.
    if (restoredAsGiven && std::memcmp(&chunkSnapshot, &restoredRecord, sizeof chunkSnapshot) == 0 && placeAsRestored())
        chunkSnapshot = givenRecord;
    else
        restoredAsGiven = false;
    // The chunk remembers which MIDI control configuration was in use.
    if (const ControlMap* map = instrument.getControlManager().binding().currentMap();
        map != nullptr && map->getId() >= 0)
        chunkSnapshot.configurationId = map->getId();
    *data = const_cast<unsigned char*>(programChunkBytes(chunkSnapshot));
    return static_cast<std::int32_t>(kProgramRecordSize);
}

void ObelvPrograms::setProgram(std::int32_t program) {
    if (program < 0 || program >= kProgramCount) return;
    applyProgram(program, ChangeOrigin::Host);
    notices.updateDisplay();
}

void ObelvPrograms::applyProgram(std::int32_t program, ChangeOrigin origin) {
    if (program < 0 || program >= kProgramCount) return;
    // The host's entry takes the UI-operation lock; inside a load that already holds the engine it
    // is not taken again here (the lock always comes before the engine).
    std::unique_lock<RankedRecursiveMutex> uiLock(uiOperations, std::defer_lock);
    if (!audio.access().heldByThisThread()) uiLock.lock();
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    effect.vst2::EffectBase::setProgram(program);
    EngineAccess::Ownership engineOwner(audio.access());
    audio.parameterDispatcher().setProgram(program, origin);
}

std::int32_t ObelvPrograms::setChunk(void* data, std::int32_t byteSize) {
    restoreChunk(data, byteSize);
    // With every lock let go: the host may answer by closing the editor or reading the chunk.
    notices.updateDisplay();
    return 0;
}

void ObelvPrograms::restoreChunk(void* data, std::int32_t byteSize) {
    std::lock_guard<RankedRecursiveMutex> uiLock(uiOperations);
    std::int32_t configurationId = 0;
    {
        const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
        // Reset, read and sanitised aside: the live record changes in one step below. Words the
        // defaults do not name (the tuning) keep their values where the chunk is short.
        ProgramRecord restored = recordSnapshot();
        initDefaultProgram(restored);
        restored.configurationId = 0;
        if (const ControlMap* map = instrument.getControlManager().binding().currentMap();
            map != nullptr && map->getId() >= 0)
            restored.configurationId = map->getId();  // kept when the chunk is too short to name one
        loadProgramChunk(restored, data, byteSize);

        // A program change that reached the plug-in before this restore must not load over it: the
        // selections it posted for the message thread go (a load already under way holds the UI lock
        // and is done by now).
        deferredLoad.cancel();
        programLoadWanted.store(false, std::memory_order_release);
        for (std::atomic<int>& selection : pendingMidiSelection)
            selection.store(kNoMidiSelection, std::memory_order_release);
        audio.parameterDispatcher().clearProgramChangePending();
        // The chunk's names are looked up in the library's tree, and its re-applied selection words
        // count the banks there; another instance or a sync may change the tree meanwhile. Taken
        // before the engine (platform/LockOrder.h).
        const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
        // The audio callbacks stay away from the engine and the record while both are rebuilt.
        ProcessLockGuard silence(processLock);
        EngineAccess::Ownership engineOwner(audio.access());
        audio.synthEngine().allNotesOffAndReset();
        freqEcout = 0;
        publishRecord(restored);
        // A chunk of this version names its preset by the token its folder keeps, wherever it stands now; one
        // of an earlier version by its path, and only a preset that the chunk's unmarked sound proves is held.
        // Never by the chunk's positions: those of the levels found are then the library's as it is now,
        // which the chunk may have counted before a change; the others keep the chunk's words.
        const ProgramRecord chunkRecord = recordSnapshot();
        const std::string path(chunkRecord.programPath,
                               strnlen(chunkRecord.programPath, sizeof chunkRecord.programPath));
        ProgramPlace place;
        PlaceSeal seal = PlaceSeal::whole;
        bool ownPlace = readProgramPlace(chunkRecord, place, seal);
        // Selection words another writer moved (a store into another slot by a version that knows none of
        // these words, or a restore by one that keeps no second check) leave the place words believed only
        // where nothing else could be meant: the one preset that keeps the token is the one its path names.
        if (ownPlace && seal == PlaceSeal::selectionMoved) ownPlace = instrument.onlyPresetOfToken(path, place);
        splitProgramPath(ownPlace ? &place : nullptr);
        const bool unmarked = chunkRecord.soundModified < 0.5f;
        // A preset is proven by the chunk's unmarked sound, or by what it held when the session took it, where it
        // holds that still: a session edited since is found again where its token was lost (a library restored,
        // a mirror that gave every element new tokens).
        const std::uint32_t heldSound = ownPlace ? place.heldSound : 0;
        std::uint32_t provenSound = 0;
        const int found =
            instrument.locateChunkPlace(path, ownPlace ? &place : nullptr, [&](int bank, int subBank, int preset) {
                ProgramRecord stored;
                std::int32_t listenFrequency = 0;
                if ((!unmarked && heldSound == 0) ||
                    !readStoredProgram(bank, subBank, preset, chunkRecord, stored, listenFrequency))
                    return false;
                const std::uint32_t storedSound = soundDigestOf(stored, listenFrequency);
                if ((unmarked && holdsSound(stored, listenFrequency, chunkRecord)) ||
                    (heldSound != 0 && storedSound == heldSound)) {
                    provenSound = storedSound;
                    return true;
                }
                return false;
            });
        // What the preset held as the session took it: kept from the chunk, or the sound that proved it, or
        // the sound it holds now where the session found it by its token alone (a chunk that kept none).
        std::uint32_t taken = heldSound != 0 ? heldSound : provenSound;
        if (taken == 0 && instrument.holdsWholePlace())
            taken = storedSoundDigest(instrument.getCurrentBank(), instrument.getCurrentSubBank(),
                                      instrument.getCurrentPreset(), chunkRecord);
        takeSound(taken);
        ProgramRecord& placed = currentRecord();
        if (found > 0)
            storeSelectionWord(placed, placed.FICHIER_MENU,
                               positionOf(instrument.getCurrentBank(), instrument.getKnownBankCount()));
        if (found > 1)
            storeSelectionWord(placed, placed.BANQUE_MENU,
                               positionOf(instrument.getCurrentSubBank(), instrument.getCurrentSubBankCount()));
        if (found > 2)
            storeSelectionWord(placed, placed.INSTRUMENT_MENU,
                               positionOf(instrument.getCurrentPreset(), instrument.getCurrentPresetCount()));
        // A place found by its token, or proven by the sound, is named exactly by the record from now on,
        // whatever version wrote the chunk: the next chunk the host takes after a change finds it again. Until
        // the record changes, the host gets back the chunk it gave (a host that compares them takes nothing
        // for an edit).
        const ProgramRecord asGiven = recordSnapshot();
        const bool named = instrument.holdsWholePlace();
        if (named) composeProgramPath();
        applyProgram(0, ChangeOrigin::Host);
        restoredRecord = recordSnapshot();
        givenRecord = restoredRecord;
        keepPathAndPlace(givenRecord, asGiven);
        restoredAsGiven = named;
        restoredPlaceChanges = instrument.heldPlaceChanges();
        configurationId = currentRecord().configurationId;
    }
    instrument.getControlManager().binding().selectConfigurationById(configurationId);
    if (editor != nullptr) editor->refreshPresetDisplay();
}

void ObelvPrograms::splitProgramPath(const ProgramPlace* place) {
    const ProgramRecord record = recordSnapshot();
    const std::string path(record.programPath, strnlen(record.programPath, sizeof record.programPath));
    std::array<std::string, 3> names;
    if (place != nullptr) {
        // Split where the whole names end, whatever '/' they hold.
        names = obel::splitProgramPath(path, place->nameBytes);
    } else {
        // bank/sub-bank/preset; further '/' belong to the preset name.
        const std::size_t first = path.find('/');
        const std::size_t second = first == std::string::npos ? std::string::npos : path.find('/', first + 1);
        names[0] = path.substr(0, first);
        names[1] = first == std::string::npos ? std::string() : path.substr(first + 1, second - first - 1);
        names[2] = second == std::string::npos ? std::string() : path.substr(second + 1);
    }
    instrument.setSavedNames(names[0].c_str(), names[1].c_str(), names[2].c_str());
    instrument.setCurrentNames(names[0].c_str(), names[1].c_str(), names[2].c_str());
}

// The selection words carry index / count. The audio thread only compares the word with the index
// asked for (the counts are atomics kept by the selection) and posts a change; the message thread
// moves the word, which selects, and loads. An index past the end takes the last.
void ObelvPrograms::requestMidiSelection(MidiSelectionKind kind, ParameterId positionId, int index, int count) {
    if (count <= 0) return;
    const float step = 1.0f / static_cast<float>(count);
    // Nothing to load. A load posted for it would read this preset from disk over whatever the
    // host restores meanwhile.
    if (audio.getParameter(positionId) == static_cast<float>(index) * step) return;
    pendingMidiSelection[kind].store(index, std::memory_order_release);
    deferredLoad.request();
}

bool ObelvPrograms::selectByMidi(ParameterId positionId, int index, int count) {
    if (count <= 0) return false;
    const float step = 1.0f / static_cast<float>(count);
    if (audio.getParameter(positionId) == static_cast<float>(index) * step) return false;
    // The word moves through the host's parameter, which knows nothing of the place words: they are sealed
    // over it again, so that the record reads as this version's whether or not the load that follows can read
    // its preset.
    ProgramRecord& record = currentRecord();
    ProgramPlace place;
    const bool placed = readProgramPlace(record, place);
    audio.entry().setParameter(positionId, static_cast<float>(index >= count ? count - 1 : index) * step);
    if (placed) storeProgramPlace(record, place);
    return true;
}

void ObelvPrograms::copyVoiceToClipboard(int patch) {
    EngineAccess::Ownership engineOwner(audio.access());
    audio.parameterDispatcher().copyVoiceToClipboard(patch);
}

void ObelvPrograms::pasteVoiceFromClipboard(int patch) {
    // An editor operation on the program, in the order every load takes (platform/LockOrder.h).
    const std::lock_guard<RankedRecursiveMutex> uiLock(uiOperations);
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(audio.access());
    audio.parameterDispatcher().pasteVoiceFromClipboard(patch);
}

// Where the files of a selection lie: for a preset of the "All" bank, the stored preset it
// stands for.
ObelvPrograms::PresetPlace ObelvPrograms::filePlaceOf(int bank, int subBank, int preset) const {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database != nullptr && bank == database->storedBankCount()) {
        if (const Preset* shown = database->getPreset(bank, subBank, preset);
            shown != nullptr && shown->getOriginBank() >= 0)
            return {shown->getOriginBank(), shown->getOriginSubBank(), shown->getOriginPreset(), true};
    }
    return {bank, subBank, preset, false};
}

// The first preset of the library, then the start-up place: the "All" bank, sub-bank 8,
// preset 19, each wrapped to 0 where that bank holds fewer. The positions stored are those of
// the wrapped indices, so that re-applying the record keeps the preset that was loaded.
void ObelvPrograms::selectStartupPreset() {
    constexpr int kStartupSubBank = 8;
    constexpr int kStartupPreset = 19;
    // The counts are read between the loads, while other instances may change the library's tree:
    // under its lock, after the locks every load takes before it.
    const std::lock_guard<RankedRecursiveMutex> uiLock(uiOperations);
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    instrument.setCurrentPosition(0, 0, 0);
    const int firstLoad = loadProgram(ChangeOrigin::Host);

    const int bankCount = instrument.getBankCount();
    const int bank = wrapIndex(bankCount - 1, bankCount);
    const int subBankCount = instrument.getSubBankCount(bank);
    const int subBank = wrapIndex(kStartupSubBank, subBankCount);
    const int presetCount = instrument.getPresetCount(bank, subBank);
    const int preset = wrapIndex(kStartupPreset, presetCount);
    ProgramRecord& record = currentRecord();
    storeSelectionWord(record, record.FICHIER_MENU, positionOf(bank, bankCount));
    storeSelectionWord(record, record.BANQUE_MENU, positionOf(subBank, subBankCount));
    storeSelectionWord(record, record.INSTRUMENT_MENU, positionOf(preset, presetCount));
    instrument.setCurrentPosition(bank, subBank, preset);
    const int secondLoad = loadProgram(ChangeOrigin::Host);

    // An empty or missing library (every fresh install) still plays: the default program, applied.
    if (firstLoad != 0 && secondLoad != 0) {
        applyProgram(0, ChangeOrigin::Host);
        notices.updateDisplay();  // sent once the instance is made, with no lock held
    }
}

void ObelvPrograms::selectProgram(int bank, int subBank, int preset) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    ProcessLockGuard silence(processLock);
    ProgramRecord& record = currentRecord();
    const int bankCount = instrument.getBankCount();
    bank = wrapIndex(bank, bankCount);
    storeSelectionWord(record, record.FICHIER_MENU, positionOf(bank, bankCount));
    const int subBankCount = instrument.getSubBankCount(bank);
    subBank = wrapIndex(subBank, subBankCount);
    storeSelectionWord(record, record.BANQUE_MENU, positionOf(subBank, subBankCount));
    const int presetCount = instrument.getPresetCount(bank, subBank);
    preset = wrapIndex(preset, presetCount);
    storeSelectionWord(record, record.INSTRUMENT_MENU, positionOf(preset, presetCount));
    instrument.setCurrentPosition(bank, subBank, preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
}

void ObelvPrograms::selectSubBank(int subBank) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    const int subBankCount = instrument.getCurrentSubBankCount();
    subBank = wrapIndex(subBank, subBankCount);
    const int presetCount = instrument.getPresetCount(instrument.getCurrentBank(), subBank);
    const int preset = instrument.getCurrentPreset() >= presetCount ? 0 : instrument.getCurrentPreset();
    storeSelectionWord(currentRecord(), currentRecord().BANQUE_MENU, positionOf(subBank, subBankCount));
    instrument.setCurrentPosition(instrument.getCurrentBank(), subBank, preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
}

void ObelvPrograms::selectPresetIndex(int preset) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    const int presetCount = instrument.getCurrentPresetCount();
    preset = wrapIndex(preset, presetCount);
    storeSelectionWord(currentRecord(), currentRecord().INSTRUMENT_MENU, positionOf(preset, presetCount));
    instrument.setCurrentPosition(instrument.getCurrentBank(), instrument.getCurrentSubBank(), preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
}

int ObelvPrograms::selectBank(int bank) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    const int bankCount = instrument.getBankCount();
    bank = wrapIndex(bank, bankCount);
    const int subBank =
        instrument.getCurrentSubBank() >= instrument.getSubBankCount(bank) ? 0 : instrument.getCurrentSubBank();
    const int preset =
        instrument.getCurrentPreset() >= instrument.getPresetCount(bank, subBank) ? 0 : instrument.getCurrentPreset();
    storeSelectionWord(currentRecord(), currentRecord().FICHIER_MENU, positionOf(bank, bankCount));
    instrument.setCurrentPosition(bank, subBank, preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
    return lastLoadResult;
}

// The files are read into a scratch record first: a preset that cannot be read leaves the sound,
// the record, the names and the path exactly as they were.
int ObelvPrograms::loadProgram(ChangeOrigin origin) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return 1;

    const int bank = wrapIndex(instrument.getCurrentBank(), instrument.getBankCount());
    const int subBank = wrapIndex(instrument.getCurrentSubBank(), instrument.getSubBankCount(bank));
    const int preset = wrapIndex(instrument.getCurrentPreset(), instrument.getPresetCount(bank, subBank));
    instrument.setCurrentPosition(bank, subBank, preset);
    const PresetPlace source = filePlaceOf(bank, subBank, preset);
    const PresetFileLocation location{*database, source.bank, source.subBank, source.preset};

    ProgramRecord loaded = recordSnapshot();
    std::int32_t loadedListenFrequency = freqEcout;
    int patchesRead = writtenPatchCount;
    if (keepSoundOnSelect != 0) {
        // Only renames and repositions; the preset must still be there.
        if (database->openParametres(source.bank, source.subBank, source.preset, false) == nullptr) return 1;
    } else {
        // The preset's "@ATTR" lines go to its node in the database, where the next save of this
        // preset and a bank export find them again. They are read afresh: the file holds them all.
        Preset attributes;
        patchesRead = readPresetFiles(loaded, loadedListenFrequency, location, &attributes);
        if (patchesRead < 0) return 1;
        if (Preset* node = database->getPreset(source.bank, source.subBank, source.preset); node != nullptr) {
            node->clearAttributes();
            for (int i = 0; i < attributes.attributeCount(); ++i)
                node->setAttribute(attributes.attributeAt(i)->getName(), attributes.attributeAt(i)->getValue());
        }
    }

    // From here the engine and the record change together; the audio thread stays away.
    EngineAccess::Ownership engineOwner(audio.access());
    audio.synthEngine().allNotesOffAndReset();
    const char* bankName = instrument.bankNameAt(bank);
    const char* subBankName = instrument.subBankNameAt(bank, subBank);
    const char* presetName = instrument.presetNameAt(bank, subBank, preset);
    instrument.setSavedNames(bankName, subBankName, presetName);
    instrument.setCurrentNames(bankName, subBankName, presetName);
    if (keepSoundOnSelect == 0) {
        keepSelectionPositions(loaded, currentRecord());
        publishRecord(loaded);
        freqEcout = loadedListenFrequency;
        writtenPatchCount = patchesRead;
    }
    // The place chosen is these elements from now on, wherever a change of the library moves them.
    instrument.holdCurrentPlace();
    // A selection that keeps the sound took nothing of the preset's.
    if (keepSoundOnSelect == 0)
        takeSoundOf(loaded, loadedListenFrequency);
    else
        takeSound(0);
    storeSelectionWords(currentRecord());
    composeProgramPath();
    applyProgram(0, origin);
    notices.updateDisplay();  // held back until the locks above are let go
    return 0;
}

void ObelvPrograms::storeSelectionWords(ProgramRecord& record, int levels) {
    if (levels > 0)
        storeSelectionWord(record, record.FICHIER_MENU,
                           positionOf(instrument.getCurrentBank(), instrument.getKnownBankCount()));
    if (levels > 1)
        storeSelectionWord(record, record.BANQUE_MENU,
                           positionOf(instrument.getCurrentSubBank(), instrument.getCurrentSubBankCount()));
    if (levels > 2)
        storeSelectionWord(record, record.INSTRUMENT_MENU,
                           positionOf(instrument.getCurrentPreset(), instrument.getCurrentPresetCount()));
}

// Single words: the audio thread may store or re-apply one meanwhile, and a load or save that writes
// them waits for the library's lock this runs under. A level not held (gone, or never found by a
// restore) keeps its word.
void ObelvPrograms::selectionFollowed() { storeSelectionWords(currentRecord(), instrument.heldLevels()); }

bool ObelvPrograms::readStoredProgram(int bank, int subBank, int preset, const ProgramRecord& sound,
                                      ProgramRecord& stored, std::int32_t& listenFrequency) {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return false;
    const PresetPlace source = filePlaceOf(bank, subBank, preset);
    const PresetFileLocation location{*database, source.bank, source.subBank, source.preset};
    stored = sound;
    listenFrequency = 0;
    if (readPresetFiles(stored, listenFrequency, location, nullptr) < 0) return false;
    keepNamedPlace(stored, sound);
    // As a load applies it.
    audio.parameterDispatcher().storeWholeRecord(stored);
    return true;
}

std::uint32_t ObelvPrograms::soundDigestOf(const ProgramRecord& program, std::int32_t listenFrequency) const {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return 0;
    ProgramRecord words = program;
    const PatchIdentifiers identifiers(words, listenFrequency, recordWord);
    return PatchFileWriter(identifiers, {*database, -1, -1, -1}).soundDigest();
}

std::uint32_t ObelvPrograms::storedSoundDigest(int bank, int subBank, int preset, const ProgramRecord& sound) {
    ProgramRecord stored;
    std::int32_t listenFrequency = 0;
    if (!readStoredProgram(bank, subBank, preset, sound, stored, listenFrequency)) return 0;
    return soundDigestOf(stored, listenFrequency);
}

bool ObelvPrograms::holdsSound(ProgramRecord stored, std::int32_t listenFrequency, const ProgramRecord& sound) {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return false;
    ProgramRecord given = sound;
    audio.parameterDispatcher().storeWholeRecord(given);
    // The listen frequency lies outside the record: the chunk does not carry it.
    std::int32_t givenListenFrequency = listenFrequency;
    const PatchIdentifiers storedIds(stored, listenFrequency, recordWord),
        givenIds(given, givenListenFrequency, recordWord);
    const PresetFileLocation location{*database, -1, -1, -1};
    return PatchFileWriter(storedIds, location).presetFiles({}, {}, {}, nullptr) ==
           PatchFileWriter(givenIds, location).presetFiles({}, {}, {}, nullptr);
}

// Read as loadProgram reads, into a copy: nothing of the instance changes, nor the preset's node in
// the database, and neither the engine nor the editor nor the host hears of it.
int ObelvPrograms::readPresetProgram(int bank, int subBank, int preset, ProgramRecord& program) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    program = recordSnapshot();
    const PresetDatabase* database = PresetDatabase::instance();
    const bool exists = bank >= 0 && bank < instrument.getBankCount() && subBank >= 0 &&
                        subBank < instrument.getSubBankCount(bank) && preset >= 0 &&
                        preset < instrument.getPresetCount(bank, subBank);
    if (database == nullptr || !exists) return 1;

    const PresetPlace source = filePlaceOf(bank, subBank, preset);
    ProgramRecord loaded = program;
    std::int32_t listenFrequency = 0;
    if (readPresetFiles(loaded, listenFrequency, {*database, source.bank, source.subBank, source.preset}, nullptr) < 0)
        return 1;
    keepSelectionPositions(loaded, program);
    // A load's re-application keeps every word sane (positions inside 0..1); so does this copy.
    audio.parameterDispatcher().storeWholeRecord(loaded);
    program = loaded;
    return 0;
}

void ObelvPrograms::loadRequestedProgram() {
    // The same order as every load: the instance's UI operations, one load at a time, then the
    // library, then the engine. The message thread only tries the first: a host thread holding it
    // may be waiting for the message thread. Busy: the load is tried again a little later. A chunk
    // restored meanwhile has dropped the selections posted before it.
    std::unique_lock<RankedRecursiveMutex> uiLock(uiOperations, std::try_to_lock);
    if (!uiLock.owns_lock()) {
        deferredLoad.retryLater();
        return;
    }
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    bool load = programLoadWanted.exchange(false, std::memory_order_acq_rel);
    {
        // Holding the engine, each selection word is applied at once (not queued for the next
        // callback), so the selection has moved before the next count is read and the load runs.
        EngineAccess::Ownership engineOwner(audio.access());
        // Each count is read after the selection above it moved: a new bank has its own sub-banks.
        auto take = [this](int kind) {
            return pendingMidiSelection[kind].exchange(kNoMidiSelection, std::memory_order_acq_rel);
        };
        if (const int bank = take(kMidiBank); bank != kNoMidiSelection)
            load = selectByMidi(kBankPositionId, bank, instrument.getBankCount()) || load;
        if (const int subBank = take(kMidiSubBank); subBank != kNoMidiSelection)
            load = selectByMidi(kSubBankPositionId, subBank, instrument.getCurrentSubBankCount()) || load;
        if (const int preset = take(kMidiPreset); preset != kNoMidiSelection)
            load = selectByMidi(kPresetPositionId, preset, instrument.getCurrentPresetCount()) || load;
    }
    if (!load) return;
    {
        // The load runs beside the audio callbacks: they play silence meanwhile.
        ProcessLockGuard silence(processLock);
        lastLoadResult = loadProgram(ChangeOrigin::Host);  // the host's MIDI stream chose it
    }
    if (editor != nullptr) editor->refreshPresetDisplay();
}

void ObelvPrograms::composeProgramPath() {
    audio.parameterDispatcher().composeProgramPath();  // the saved names, joined by '/', cut to the record's field
    // And what names the preset exactly, for the session's chunk: its token, where the path splits and what
    // it held as the session took it (digested once a chunk needs it).
    ProgramPlace place = instrument.heldProgramPlace();
    composedWhole = instrument.holdsWholePlace();
    if (composedWhole && !takenSoundPending) place.heldSound = takenSound;
    storeProgramPlace(currentRecord(), place);
    composedPlace = place;
}

void ObelvPrograms::takeSound(std::uint32_t digest) {
    takenSound = digest;
    takenSoundPending = false;
}

void ObelvPrograms::takeSoundOf(const ProgramRecord& program, std::int32_t listenFrequency) {
    takenProgram = program;
    takenListenFrequency = listenFrequency;
    takenSound = 0;
    takenSoundPending = true;
}

void ObelvPrograms::digestTakenSound() {
    if (!takenSoundPending) return;
    if (takenSound == 0) {
        ProgramRecord applied = takenProgram;
        audio.parameterDispatcher().storeWholeRecord(applied);
        takenSound = soundDigestOf(applied, takenListenFrequency);
    }
    // Into the place words as the load or save composed them, where the record keeps them so still. Every
    // writer of those words holds the library's lock (a change of the library re-seals them over the selection
    // words it moves); the host's thread only tries it, and while another thread holds it the next chunk
    // request writes them.
    const std::unique_lock<RankedRecursiveMutex> library(PresetDatabase::accessMutex(), std::try_to_lock);
    if (!library.owns_lock()) return;
    takenSoundPending = false;
    ProgramRecord& record = currentRecord();
    ProgramPlace place;
    if (!composedWhole || !readProgramPlace(record, place) || place.heldSound != 0 ||
        place.presetToken != composedPlace.presetToken || place.nameBytes != composedPlace.nameBytes ||
        place.inAll != composedPlace.inAll)
        return;
    place.heldSound = takenSound;
    storeProgramPlace(record, place);
}

// A save as new stores the position of the selection afterwards: the new element's, or after a failure
// the place it was saved from, since a save that fails makes nothing.
int ObelvPrograms::saveProgram(SaveTarget target) {
    const std::lock_guard<RankedRecursiveMutex> changing(recordChangeMutex());
    // The new position counts the library's banks, as the save left them.
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    const int result = writeProgram(target);
    ProgramRecord& record = currentRecord();
    switch (target) {
        case SaveTarget::Current: break;
        case SaveTarget::NewPreset:
            storeSelectionWord(record, record.INSTRUMENT_MENU,
                               positionOf(instrument.getCurrentPreset(), instrument.getCurrentPresetCount()));
            break;
        case SaveTarget::NewSubBank:
            storeSelectionWord(record, record.BANQUE_MENU,
                               positionOf(instrument.getCurrentSubBank(), instrument.getCurrentSubBankCount()));
            break;
        case SaveTarget::NewBank:
            storeSelectionWord(record, record.FICHIER_MENU,
                               positionOf(instrument.getCurrentBank(), instrument.getBankCount()));
            break;
    }
    return result;
}

int ObelvPrograms::writeProgram(SaveTarget saveTarget) {
    std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return 1;
    // The whole save is one visit to the library, which no other process changes meanwhile; the held
    // place, confirmed on the disk whatever another process did, names the folders written below.
    const PresetDatabase::LibraryChange visit(*database);
    instrument.confirmHeldPlace();
    const std::array<std::string, 3> current{instrument.getCurrentBankName(), instrument.getCurrentSubBankName(),
                                             instrument.getCurrentPresetName()};
    const std::array<std::string, 3> given{instrument.getSavedBankName(), instrument.getSavedSubBankName(),
                                           instrument.getSavedPresetName()};
    // A save that is not made leaves the names of what is stored: the toolbar shows them again.
    const auto keepStoredNames = [&] {
        instrument.setSavedNames(current[0].c_str(), current[1].c_str(), current[2].c_str());
        return 1;
    };
    // A level is renamed only where the player typed a name; a name the library would refuse saves
    // nothing.
    const auto typed = [&](int level) { return given[level] != current[level]; };
    const auto refused = [&](int level) {
        return typed(level) && !given[level].empty() && !PresetDatabase::isStorableName(given[level]);
    };
    if (refused(0) || refused(1) || refused(2)) return keepStoredNames();

    // Levels of the place: bank, sub-bank, preset; kWhole names none.
    enum Level { kBank, kSubBank, kPreset, kWhole };
    // The held place, where it lives (through "All", the preset's own place); its first level not held,
    // gone or not told from a look-alike, is made anew with the player's names, as new: a save never
    // writes over another element. A new bank needs no current place.
    const VstInstPresetInterface::StoredPlace place = instrument.heldStoredPlace();
    const bool whole = instrument.holdsWholePlace();
    const bool inAll = instrument.heldInAll();
    const Level missing =
        saveTarget == SaveTarget::NewBank || whole ? kWhole : static_cast<Level>(std::min<int>(place.levels, kPreset));
    const Level asked = saveTarget == SaveTarget::NewBank      ? kBank
                        : saveTarget == SaveTarget::NewSubBank ? kSubBank
                        : saveTarget == SaveTarget::NewPreset  ? kPreset
                                                               : kWhole;
    // The save makes its place from this level down, in the one change that writes the sound.
    const Level made = std::min(missing, asked);
    // Through "All" a preset is made only beside presets of its own sub-bank: "All" has no folder.
    if (inAll && made < asked && made < kPreset) return keepStoredNames();
    int bank = made > kBank ? place.bank : -1;
    int subBank = made > kSubBank ? place.subBank : -1;
    int preset = made > kPreset ? place.preset : -1;

    // The names: a level made anew takes the player's whole name of it (or the one typed), down to the
    // level asked to be new, which the library names; a level there keeps its own name unless the player
    // typed one for the whole place held (a save through "All" renames no bank), so that no name is cut or
    // taken from another element listed alike.
    const auto ownName = [&](int level) -> std::string {
        return level == kBank      ? database->bankName(bank)
               : level == kSubBank ? database->subBankName(bank, subBank)
                                   : database->presetName(bank, subBank, preset);
    };
    PresetDatabase::ElementNames names;
    std::string* const levels[] = {&names.bank, &names.subBank, &names.preset};
    for (int level = kBank; level < kWhole; ++level) {
        const bool renames = whole && typed(level) && !(inAll && level == kBank);
        *levels[level] = level >= made
                             ? (level < asked ? (typed(level) ? given[level] : place.names[level]) : std::string())
                         : renames ? given[level]
                                   : ownName(level);
    }
    // Whether the library lists elements named as the level made anew, told before the save adds its own.
    const int listedAsHeld = made < asked ? instrument.listedAsHeld() : 0;
    std::unique_ptr<Preset> attributes;
    const Preset* const node = database->getPreset(bank, subBank, preset);
    if (node != nullptr) attributes = std::make_unique<Preset>(*node);

    // Written from a snapshot: the audio thread may store a word meanwhile.
    ProgramRecord saved = recordSnapshot();
    PatchIdentifiers identifiers(saved, freqEcout, recordWord);
    const PatchFileWriter writer(identifiers, {*database, bank, subBank, preset});
    const int result =
        database->savePreset(bank, subBank, preset, names, [&](const PresetDatabase::ElementNames& final) {
            // Through "All" the header names the bank as the player sees it.
            return writer.presetFiles(inAll ? given[kBank] : final.bank, final.subBank, final.preset, attributes.get());
        });
    if (result != kPresetOk) return keepStoredNames();
    if (made < asked && !current[kBank].empty()) {
        // The place was not held whole: the player learns why and where the sound went.
        static const char* const levelWords[] = {"bank", "sub-bank", "preset"};
        const std::string now = names.bank + "/" + names.subBank + "/" + names.preset;
        const std::string& was = place.names[made].empty() ? current[made] : place.names[made];
        using Doubt = VstInstPresetInterface::PlaceDoubt;
        Doubt doubt = instrument.heldDoubt();
        // Gone from where the library held it, it is no longer in the library only where nothing is listed
        // under its names there: a copy, or another element given them, may be.
        if (doubt == Doubt::gone && listedAsHeld > 1) doubt = Doubt::alike;
        // Presets that a session of an earlier version fits alike need not share a name: it named each by
        // the first words of its name.
        const bool unproven = doubt == Doubt::unproven || (doubt == Doubt::alike && instrument.heldByFirstWords());
        const std::string level = levelWords[made];
        holdLibraryNotice(kSavedAsNewTitle, unproven                  ? savedUnprovenMessage(level, was, now)
                                            : doubt == Doubt::alike   ? savedBesideAlikeMessage(level, was, now)
                                            : doubt == Doubt::absent  ? savedAbsentMessage(level, was, now)
                                            : doubt == Doubt::changed ? savedChangedMessage(level, was, now)
                                            : listedAsHeld == 1       ? savedUnconfirmedMessage(level, was, now)
                                                                      : savedAsNewMessage(level, was, now));
    }

    // The selection is the place written, as the save left it; through "All" the preset shown there.
    const bool throughAll = inAll && made > kBank;
    const std::string bankName = throughAll ? given[kBank] : names.bank;
    instrument.setCurrentNames(bankName.c_str(), names.subBank.c_str(), names.preset.c_str());
    instrument.setSavedNames(bankName.c_str(), names.subBank.c_str(), names.preset.c_str());
    if (throughAll) {
        const int all = database->storedBankCount();
        const Preset* own = database->getPreset(bank, subBank, preset);
        const int listing = database->getBank(all)->findSubBank(database->subBankName(bank, subBank));
        const SubBank* shown = database->getBank(all)->subBankAt(listing);
        int index = -1;
        for (int p = 0; shown != nullptr && p < shown->presetCount(); ++p)
            if (shown->presetAt(p) == own) index = p;
        instrument.setCurrentPosition(all, listing, index);
    } else {
        instrument.setCurrentPosition(bank, subBank, preset);
    }
    instrument.holdCurrentPlace();
    takeSoundOf(saved, freqEcout);
    writtenPatchCount = 0;
    for (int patch = 0; patch < kPatchCount; ++patch)
        if (obel::isPatchInUse(saved, patch)) ++writtenPatchCount;

    {
        EngineAccess::Ownership engineOwner(audio.access());
        storeSelectionWords(currentRecord());
        composeProgramPath();
    }
    return 0;
}

// ---- Tuning preferences and patch allocation ----

int ObelvPrograms::loadTuningPreferences() {
    obel::loadTuningPreferences(currentRecord());
    return 0;
}

int ObelvPrograms::saveTuningPreferences() {
    obel::saveTuningPreferences(currentRecord());
    return 0;
}

int ObelvPrograms::assignFreePatch(int voice) {
    const int patch = obel::assignFreePatch(currentRecord(), writtenPatchCount);
    if (patch >= 0 && voice >= 0 && voice < kProgramVoiceCount) patchOfVoice[voice] = patch;
    return patch;
}

bool ObelvPrograms::isPatchInUse(int patch) const { return obel::isPatchInUse(currentRecord(), patch); }

}  // namespace obel
