// Program selection, loading and saving of the plug-in object against the preset database.
#include "plugin/Obelv.h"

#include "gui/editor/ObelvEdit.h"
#include "plugin/PatchAllocation.h"
#include "plugin/RecordWords.h"
#include "plugin/TuningPreferences.h"
#include "presets/CCPFileIO.h"
#include "presets/PatchFiles.h"
#include "presets/PatchIdentifiers.h"
#include "presets/Preset.h"
#include "presets/PresetDatabase.h"
#include "presets/SubBank.h"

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

float* recordWord(ProgramRecord& record, int id) {
    return parameterWord(record, id);
}

int subBankIndexIn(const PresetDatabase& database, int bank, const std::string& name) {
    const Bank* stored = database.getBank(bank);
    return stored != nullptr ? stored->findSubBank(name) : -1;
}

int presetIndexIn(const PresetDatabase& database, int bank, int subBank, const std::string& name) {
    const Bank* stored = database.getBank(bank);
    const SubBank* sub = stored != nullptr ? stored->subBankAt(subBank) : nullptr;
    return sub != nullptr ? sub->findPreset(name) : -1;
}

}  // namespace

// Where the files of a selection lie: for a preset of the "All" bank, the stored preset it
// stands for.
Obelv::PresetPlace Obelv::filePlaceOf(int bank, int subBank, int preset) const {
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
void Obelv::selectStartupPreset() {
    constexpr int kStartupSubBank = 8;
    constexpr int kStartupPreset = 19;
    setCurrentPosition(0, 0, 0);
    const int firstLoad = loadProgram(ChangeOrigin::Host);

    const int bankCount = getBankCount();
    const int bank = wrapIndex(bankCount - 1, bankCount);
    const int subBankCount = getSubBankCount(bank);
    const int subBank = wrapIndex(kStartupSubBank, subBankCount);
    const int presetCount = getPresetCount(bank, subBank);
    const int preset = wrapIndex(kStartupPreset, presetCount);
    ProgramRecord& record = currentRecord();
    storeWord(record.FICHIER_MENU, positionOf(bank, bankCount));
    storeWord(record.BANQUE_MENU, positionOf(subBank, subBankCount));
    storeWord(record.INSTRUMENT_MENU, positionOf(preset, presetCount));
    setCurrentPosition(bank, subBank, preset);
    const int secondLoad = loadProgram(ChangeOrigin::Host);

    // An empty or missing library (every fresh install) still plays: the default program, applied.
    if (firstLoad != 0 && secondLoad != 0) {
        applyProgram(0, ChangeOrigin::Host);
        updateDisplay();
    }
}

void Obelv::selectProgram(int bank, int subBank, int preset) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    ProcessLockGuard silence(getProcessLock());
    ProgramRecord& record = currentRecord();
    const int bankCount = getBankCount();
    bank = wrapIndex(bank, bankCount);
    storeWord(record.FICHIER_MENU, positionOf(bank, bankCount));
    const int subBankCount = getSubBankCount(bank);
    subBank = wrapIndex(subBank, subBankCount);
    storeWord(record.BANQUE_MENU, positionOf(subBank, subBankCount));
    const int presetCount = getPresetCount(bank, subBank);
    preset = wrapIndex(preset, presetCount);
    storeWord(record.INSTRUMENT_MENU, positionOf(preset, presetCount));
    setCurrentPosition(bank, subBank, preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
}

void Obelv::selectSubBank(int subBank) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    const int subBankCount = getCurrentSubBankCount();
    subBank = wrapIndex(subBank, subBankCount);
    const int presetCount = getPresetCount(getCurrentBank(), subBank);
    const int preset = getCurrentPreset() >= presetCount ? 0 : getCurrentPreset();
    storeWord(currentRecord().BANQUE_MENU, positionOf(subBank, subBankCount));
    setCurrentPosition(getCurrentBank(), subBank, preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
}

void Obelv::selectPresetIndex(int preset) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    const int presetCount = getCurrentPresetCount();
    preset = wrapIndex(preset, presetCount);
    storeWord(currentRecord().INSTRUMENT_MENU, positionOf(preset, presetCount));
    setCurrentPosition(getCurrentBank(), getCurrentSubBank(), preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
}

int Obelv::selectBank(int bank) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    const int bankCount = getBankCount();
    bank = wrapIndex(bank, bankCount);
    const int subBank = getCurrentSubBank() >= getSubBankCount(bank) ? 0 : getCurrentSubBank();
    const int preset = getCurrentPreset() >= getPresetCount(bank, subBank) ? 0 : getCurrentPreset();
    storeWord(currentRecord().FICHIER_MENU, positionOf(bank, bankCount));
    setCurrentPosition(bank, subBank, preset);
    lastLoadResult = loadProgram(ChangeOrigin::Player);
    return lastLoadResult;
}

// The files are read into a scratch record first: a preset that cannot be read leaves the sound,
// the record, the names and the path exactly as they were.
int Obelv::loadProgram(ChangeOrigin origin) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    std::lock_guard<std::recursive_mutex> access(PresetDatabase::accessMutex());
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return 1;

    const int bank = wrapIndex(getCurrentBank(), getBankCount());
    const int subBank = wrapIndex(getCurrentSubBank(), getSubBankCount(bank));
    const int preset = wrapIndex(getCurrentPreset(), getPresetCount(bank, subBank));
    setCurrentPosition(bank, subBank, preset);
    const PresetPlace source = filePlaceOf(bank, subBank, preset);
    const PresetFileLocation location{*database, source.bank, source.subBank, source.preset};

    ProgramRecord loaded = recordSnapshot();
    std::int32_t loadedListenFrequency = freqEcout;
    int patchesRead = writtenPatchCount;
    if (keepSoundOnSelect != 0) {
        // Only renames and repositions; the preset must still be there.
        if (database->openParametres(source.bank, source.subBank, source.preset, false) == nullptr) return 1;
    } else {
        initDefaultProgram(loaded);
        loaded.configurationId = 0;
        loadedListenFrequency = 0;
        PatchIdentifiers identifiers(loaded, loadedListenFrequency, recordWord);
        PatchVoiceLists voiceLists;  // the re-application of the patch numbers rebuilds the dispatcher's lists
        PatchFileReader reader(identifiers, location);
        // The preset's "@ATTR" lines go to its node in the database, where the next save of this
        // preset and a bank export find them again. They are read afresh: the file holds them all.
        Preset attributes;
        if (reader.readProgram(&attributes, voiceLists) != 0) return 1;
        if (Preset* node = database->getPreset(source.bank, source.subBank, source.preset); node != nullptr) {
            node->clearAttributes();
            for (int i = 0; i < attributes.attributeCount(); ++i)
                node->setAttribute(attributes.attributeAt(i)->getName(), attributes.attributeAt(i)->getValue());
        }
        patchesRead = reader.loadedPatchCount();
    }

    // From here the engine and the record change together; the audio thread stays away.
    EngineAccess::Ownership engineOwner(engineAccess);
    engine.allNotesOffAndReset();
    const char* bankName = bankNameAt(bank);
    const char* subBankName = subBankNameAt(bank, subBank);
    const char* presetName = presetNameAt(bank, subBank, preset);
    setSavedNames(bankName, subBankName, presetName);
    setCurrentNames(bankName, subBankName, presetName);
    if (keepSoundOnSelect == 0) {
        // The instance's own words (positions, tuning, options) stay as the record holds them.
        const ProgramRecord& record = currentRecord();
        loaded.FICHIER_MENU = loadWord(record.FICHIER_MENU);
        loaded.BANQUE_MENU = loadWord(record.BANQUE_MENU);
        loaded.INSTRUMENT_MENU = loadWord(record.INSTRUMENT_MENU);
        publishRecord(loaded);
        freqEcout = loadedListenFrequency;
        writtenPatchCount = patchesRead;
    }
    composeProgramPath();
    applyProgram(0, origin);
    updateDisplay();
    return 0;
}

void Obelv::loadRequestedProgram() {
    // The same order as every load: the instance's UI operations, one load at a time, then the
    // library, then the engine. The message thread only tries the first: a host thread holding it
    // may be waiting for the message thread. Busy: the load runs at the next poll. A chunk restored
    // meanwhile has dropped the selections posted before it.
    std::unique_lock<std::recursive_mutex> uiLock(uiOperations, std::try_to_lock);
    if (!uiLock.owns_lock()) {
        deferredLoad.request();
        return;
    }
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    std::lock_guard<std::recursive_mutex> access(PresetDatabase::accessMutex());
    bool load = programLoadWanted.exchange(false, std::memory_order_acq_rel);
    {
        // Holding the engine, each selection word is applied at once (not queued for the next
        // callback), so the selection has moved before the next count is read and the load runs.
        EngineAccess::Ownership engineOwner(engineAccess);
        // Each count is read after the selection above it moved: a new bank has its own sub-banks.
        auto take = [this](int kind) { return pendingMidiSelection[kind].exchange(kNoMidiSelection, std::memory_order_acq_rel); };
        if (const int bank = take(kMidiBank); bank != kNoMidiSelection)
            load = selectByMidi(kBankPositionId, bank, getBankCount()) || load;
        if (const int subBank = take(kMidiSubBank); subBank != kNoMidiSelection)
            load = selectByMidi(kSubBankPositionId, subBank, getCurrentSubBankCount()) || load;
        if (const int preset = take(kMidiPreset); preset != kNoMidiSelection)
            load = selectByMidi(kPresetPositionId, preset, getCurrentPresetCount()) || load;
    }
    if (!load) return;
    {
        // The load runs beside the audio callbacks: they play silence meanwhile.
        ProcessLockGuard silence(getProcessLock());
        lastLoadResult = loadProgram(ChangeOrigin::Host);  // the host's MIDI stream chose it
    }
    if (editorObject != nullptr) editorObject->refreshPresetDisplay();
}

void Obelv::composeProgramPath() {
    dispatcher.composeProgramPath();  // the saved names, joined by '/', cut to the record's field
}

int Obelv::saveProgram() {
    return saveProgram(SaveTarget::Current);
}

// A save as new stores the position of the new element afterwards, whether or not the write
// succeeded: the selection has moved to it.
int Obelv::saveProgram(SaveTarget target) {
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    const int result = writeProgram(target);
    ProgramRecord& record = currentRecord();
    switch (target) {
        case SaveTarget::Current:
            break;
        case SaveTarget::NewPreset:
            storeWord(record.INSTRUMENT_MENU, positionOf(getCurrentPreset(), getCurrentPresetCount()));
            break;
        case SaveTarget::NewSubBank:
            storeWord(record.BANQUE_MENU, positionOf(getCurrentSubBank(), getCurrentSubBankCount()));
            break;
        case SaveTarget::NewBank:
            storeWord(record.FICHIER_MENU, positionOf(getCurrentBank(), getBankCount()));
            break;
    }
    return result;
}

int Obelv::writeProgram(SaveTarget saveTarget) {
    std::lock_guard<std::recursive_mutex> access(PresetDatabase::accessMutex());
    PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return 1;
    // A name the library would refuse saves nothing; the stored names are shown again.
    const auto refused = [](const char* name) { return name[0] != '\0' && !PresetDatabase::isStorableName(name); };
    if (refused(getSavedBankName()) || refused(getSavedSubBankName()) || refused(getSavedPresetName())) {
        setSavedNames(getCurrentBankName(), getCurrentSubBankName(), getCurrentPresetName());
        return 1;
    }
    PresetPlace target = filePlaceOf(getCurrentBank(), getCurrentSubBank(), getCurrentPreset());

    // Make sure the current names exist, creating what is missing.
    std::string bankName = getCurrentBankName();
    std::string subBankName = getCurrentSubBankName();
    std::string presetName = getCurrentPresetName();
    auto adoptNames = [&] {
        setCurrentNames(bankName.c_str(), subBankName.c_str(), presetName.c_str());
        setSavedNames(bankName.c_str(), subBankName.c_str(), presetName.c_str());
    };
    auto locateCurrent = [&] {
        locateBank(bankName.c_str());
        locateSubBank(subBankName.c_str());
        locatePreset(presetName.c_str());
    };
    // A new bank holds the sound by itself: the current place need not exist (on a fresh store it
    // does not, and making it would leave a second, empty bank).
    if (saveTarget != SaveTarget::NewBank) {
        if (! hasNamedBank(bankName)) {
            if (database->createBank(bankName, subBankName, presetName) != kPresetOk) return 1;
            adoptNames();
        }
        locateBank(bankName.c_str());
        if (subBankIndexIn(*database, getCurrentBank(), subBankName) < 0) {
            if (database->createSubBank(subBankName, presetName, getCurrentBank()) != kPresetOk) return 1;
            adoptNames();
        }
        locateSubBank(subBankName.c_str());
        if (presetIndexIn(*database, getCurrentBank(), getCurrentSubBank(), presetName) < 0) {
            if (database->createPreset(presetName, getCurrentBank(), getCurrentSubBank()) != kPresetOk) return 1;
            adoptNames();
        }
        locatePreset(presetName.c_str());
        setCurrentNames(getSavedBankName(), getSavedSubBankName(), getSavedPresetName());
        bankName = getCurrentBankName();
        subBankName = getCurrentSubBankName();
        presetName = getCurrentPresetName();
        locateCurrent();
        if (!target.isOrigin) target = {getCurrentBank(), getCurrentSubBank(), getCurrentPreset(), false};
    }

    // Save-as-new: the database names the new element (and writes the names back).
    if (saveTarget == SaveTarget::NewBank) {
        bankName.clear();
        subBankName.clear();
        presetName.clear();
        if (database->createBank(bankName, subBankName, presetName) != kPresetOk) return 1;
        adoptNames();
        locateCurrent();
        target = {getCurrentBank(), getCurrentSubBank(), getCurrentPreset(), false};
    }
    if (saveTarget == SaveTarget::NewSubBank) {
        subBankName.clear();
        presetName.clear();
        if (database->createSubBank(subBankName, presetName, target.bank) != kPresetOk) return 1;
        adoptNames();
        locateCurrent();
        target.subBank = subBankIndexIn(*database, target.bank, subBankName);
        target.preset = presetIndexIn(*database, target.bank, target.subBank, presetName);
    }
    if (saveTarget == SaveTarget::NewPreset) {
        presetName.clear();
        if (database->createPreset(presetName, target.bank, target.subBank) != kPresetOk) return 1;
        adoptNames();
        locateCurrent();
        target.preset = presetIndexIn(*database, target.bank, target.subBank, presetName);
    }

    // The names given by the user become those of the target. A rename sorts its level again, so
    // the target is found again by its new name before anything is written.
    if (!target.isOrigin) {
        database->renameBank(bankName, getCurrentBank());
        locateBank(bankName.c_str());
        target.bank = getCurrentBank();
    }
    database->renameSubBank(subBankName, target.bank, target.subBank);
    locateSubBank(subBankName.c_str());
    if (const int moved = subBankIndexIn(*database, target.bank, subBankName); moved >= 0) target.subBank = moved;
    database->renamePreset(presetName, target.bank, target.subBank, target.preset);
    locatePreset(presetName.c_str());
    if (const int moved = presetIndexIn(*database, target.bank, target.subBank, presetName); moved >= 0)
        target.preset = moved;
    setSavedNames(bankName.c_str(), subBankName.c_str(), presetName.c_str());

    // Written from a snapshot: the audio thread may store a word meanwhile.
    ProgramRecord saved = recordSnapshot();
    PatchIdentifiers identifiers(saved, freqEcout, recordWord);
    PatchFileWriter writer(identifiers, {*database, target.bank, target.subBank, target.preset});
    const Preset* attributes = database->getPreset(target.bank, target.subBank, target.preset);
    if (writer.writeProgram(bankName, subBankName, presetName, attributes) != 0) return 1;
    writtenPatchCount = 0;
    for (int patch = 0; patch < kPatchCount; ++patch)
        if (obel::isPatchInUse(saved, patch)) ++writtenPatchCount;

    {
        EngineAccess::Ownership engineOwner(engineAccess);
        ProgramRecord& record = currentRecord();
        storeWord(record.FICHIER_MENU, positionOf(getCurrentBank(), getBankCount()));
        storeWord(record.BANQUE_MENU, positionOf(getCurrentSubBank(), getCurrentSubBankCount()));
        storeWord(record.INSTRUMENT_MENU, positionOf(getCurrentPreset(), getCurrentPresetCount()));
        composeProgramPath();
    }
    database->rebuildAllBank();
    return 0;
}

bool Obelv::hasNamedBank(const std::string& name) const {
    const PresetDatabase* database = PresetDatabase::instance();
    if (database == nullptr) return false;
    for (int bank = 0; bank < database->bankCount(); ++bank)
        if (name == database->bankName(bank)) return true;
    return false;
}

// ---- Tuning preferences and patch allocation ----

int Obelv::loadTuningPreferences() {
    obel::loadTuningPreferences(currentRecord());
    return 0;
}

int Obelv::saveTuningPreferences() {
    obel::saveTuningPreferences(currentRecord());
    return 0;
}

int Obelv::assignFreePatch(int voice) {
    const int patch = obel::assignFreePatch(currentRecord(), writtenPatchCount);
    if (patch >= 0 && voice >= 0 && voice < kProgramVoiceCount) patchOfVoice[voice] = patch;
    return patch;
}

bool Obelv::isPatchInUse(int patch) const {
    return obel::isPatchInUse(currentRecord(), patch);
}

}  // namespace obel
