// An instance's side of the Sound MAP support.
#include "plugin/soundmap/ObelvSoundMap.h"

#include "platform/vst2/IObelvEdit.h"
#include "plugin/VstInstInterface.h"
#include "plugin/audio/ObelvAudio.h"
#include "plugin/programs/ObelvPrograms.h"
#include "presets/CCPFileIO.h"
#include "parameters/ParameterTable.h"
#include "parameters/RecordWords.h"
#include "presets/NameWords.h"
#include "presets/PackedPresetId.h"
#include "presets/PresetDatabase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace obel {

namespace {

// Weights of the comparison of presets: only the ids of patch 0 and the global ids count.
float perVoiceWeight(int index) {
    // clang-format off
    switch (index) {
        case 4: case 5: case 6: case 7: case 28: case 29: case 30: case 31:
            return 18.0f;
        case 2: case 3: case 9: case 26: case 27: case 33: case 48: case 50: case 51:
            return 16.0f;
        case 12: case 13: case 14: case 36: case 37: case 38:
            return 15.0f;
        case 8: case 15: case 16: case 32: case 39: case 40:
            return 12.0f;
        case 10: case 11: case 34: case 35:
            return 10.0f;
        case 0: case 24:
            return 9.0f;
        case 17: case 18: case 41: case 42: case 49:
            return 8.0f;
        case 20: case 21: case 44: case 45:
            return 4.5f;
        case 19: case 43:
            return 4.0f;
        case 1: case 22: case 23: case 25: case 46: case 47:
            return 3.0f;
        default:
            return 0.0f;  // the modulation amounts
    }
    // clang-format on
}

float globalWeight(ParameterId id) {
    const bool ringModulator = id >= kRingAttackId && id <= kRingModulationId;
    const bool voicePanOrLevel = id >= kVoicePanFirstId && id < kVoiceLevelFirstId + kProgramVoiceCount;
    if (ringModulator || voicePanOrLevel) return 1.0f;
    if (id >= kChorusSpeedId && id <= kDelayDryWetId) return 2.0f;
    return 1.5f;
}

float extendedWeight(int index) {
    switch (index) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 10:
        case 11:
        case 12:
        case 13: return 16.0f;
        case 4:
        case 5:
        case 14:
        case 15:
        case 20:
        case 21:
        case 22:
        case 23: return 8.0f;
        case 6:
        case 16: return 6.0f;
        case 7:
        case 8:
        case 9:
        case 17:
        case 18:
        case 19: return 3.0f;
        default: return 0.0f;
    }
}

// A mean of two choices is no choice of either (matrix source 12 blends to 11.999999, read as 11),
// so the map takes a choice from the most heavily weighted source.
constexpr int kMostWeightedSourceMode = 1;
constexpr int kWeightedMeanMode = 0;

constexpr const char* kPresetCacheFileName = "presetCache.dat";
constexpr const char* kMapBackgroundFileName = "mapBackground.png";

}  // namespace

ObelvSoundMap::ObelvSoundMap(VstInstInterface& instrument, ObelvPrograms& programs, ObelvAudio& audio,
                             IObelvEdit* const& editor)
    : instrument(instrument), programs(programs), audio(audio), editor(editor) {}

float ObelvSoundMap::getParameterWeight(int index) {
    if (index >= kPerPatchBase && index < kPerPatchIndexCount) return perVoiceWeight(index);
    if (index >= kGlobalBase && index <= kGlobalLast) return globalWeight(index);
    if (index >= kExtendedBase && index < kExtendedBase + kExtendedIndexCount)
        return extendedWeight(index - kExtendedBase);
    return 0.0f;
}

int ObelvSoundMap::getMorphMode(int index) { return holdsChoices(index) ? kMostWeightedSourceMode : kWeightedMeanMode; }

ProgramRecord* ObelvSoundMap::getDefaultProgram(ProgramRecord* block) {
    if (block == nullptr) return nullptr;
    // Built from zeros, so the words the default program leaves alone are defined too.
    ProgramRecord defaults = makeDefaultProgramRecord();
    defaults.configurationId = 0;
    defaults.masterTune = 0.5f;
    for (float& tune : defaults.voiceTune) tune = 0.0f;
    defaults.ON_RINGMOD = 0.0f;
    defaults.popupOver = 1.0f;
    defaults.popupClick = 0.25f;
    *block = defaults;
    return block;
}

ProgramRecord* ObelvSoundMap::getCurrentProgram(ProgramRecord* block) {
    if (block == nullptr) return nullptr;
    copyWords(*block, programs.currentRecord());
    return block;
}

// The map's loads of its sources told the editor nothing: with the whole program changed, its names,
// menus and mark are read again now (no lock is held here).
void ObelvSoundMap::setCurrentProgram(const ProgramRecord* block) {
    if (block == nullptr) return;
    programs.applyMapProgram(*block);
    if (editor != nullptr) editor->refreshPresetDisplay();
}

ProgramRecord* ObelvSoundMap::getPresetProgram(int packedPresetId, ProgramRecord* block) {
    if (block == nullptr) return nullptr;
    const PresetPosition at = unpackPresetId(packedPresetId);
    programs.readPresetProgram(at.bank, at.subBank, at.preset, *block);
    return block;
}

void ObelvSoundMap::getMatrixVector(std::vector<float>&, const ProgramRecord*) {}

void ObelvSoundMap::notifyPresetChanged() {
    if (editor != nullptr) editor->refreshPresetDisplay();
}

void ObelvSoundMap::closeMapWindow() {
    if (editor != nullptr) editor->closeSoundMapWindow();
}

float ObelvSoundMap::getParameterValue(int index, const ProgramRecord* block) {
    return audio.parameterDispatcher().readParameter(index, block);
}

void ObelvSoundMap::setParameterValue(int index, ProgramRecord* block, float value) {
    if (block == nullptr || block == &programs.currentRecord()) {
        audio.entry().setParameter(index, value);  // full effect, serialised with the audio thread
        return;
    }
    audio.parameterDispatcher().storeParameter(index, value, block);  // another record: only that record changes
}

// The walk yields only presets that exist and that a packed id names: empty sub-banks and banks,
// and the presets, sub-banks and banks past the id's range, are passed over, and the "All" bank (the
// last index) is never entered. The counts are read under the library's lock: another instance may
// add or delete presets meanwhile.
int ObelvSoundMap::nextPreset(int packedPresetId) {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    PresetPosition at{0, 0, 0};
    if (packedPresetId >= 0) {
        at = unpackPresetId(packedPresetId);
        at.bank = std::max(at.bank, 0);
        at.subBank = std::max(at.subBank, 0);
        at.preset = std::max(at.preset + 1, 0);
    }
    const int banks = std::min(instrument.getBankCount() - 1, kPackedBankLimit);
    for (; at.bank < banks; ++at.bank, at.subBank = 0, at.preset = 0) {
        for (const int subBanks = std::min(instrument.getSubBankCount(at.bank), kPackedIndexLimit);
             at.subBank < subBanks; ++at.subBank, at.preset = 0)
            if (at.preset < std::min(instrument.getPresetCount(at.bank, at.subBank), kPackedIndexLimit))
                return packPresetId(at.bank, at.subBank, at.preset);
    }
    return -1;
}

int ObelvSoundMap::countPresetsPastIdRange() {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    int past = 0;
    for (int bank = 0, banks = instrument.getBankCount() - 1; bank < banks; ++bank)
        for (int subBank = 0, subBanks = instrument.getSubBankCount(bank); subBank < subBanks; ++subBank)
            for (int preset = 0, presets = instrument.getPresetCount(bank, subBank); preset < presets; ++preset)
                past += isPackable(bank, subBank, preset) ? 0 : 1;
    return past;
}

std::int32_t ObelvSoundMap::currentMapPresetId() {
    std::unique_lock<RankedRecursiveMutex> changing(programs.recordChangeMutex(), std::try_to_lock);
    std::unique_lock<RankedRecursiveMutex> access(PresetDatabase::accessMutex(), std::defer_lock);
    if (changing.owns_lock() && access.try_lock()) {
        const ObelvPrograms::PresetPlace place = programs.filePlaceOf(
            instrument.getCurrentBank(), instrument.getCurrentSubBank(), instrument.getCurrentPreset());
        return packPresetId(place.bank, place.subBank, place.preset);
    }
    return packPresetId(instrument.getCurrentBank(), instrument.getCurrentSubBank(), instrument.getCurrentPreset());
}

void ObelvSoundMap::selectPresetById(int packedPresetId) {
    if (!namesPreset(packedPresetId)) return;  // a load would wrap the indices onto another preset
    const PresetPosition at = unpackPresetId(packedPresetId);
    programs.selectProgram(at.bank, at.subBank, at.preset);
}

// The names point into the library's tree, which a rename or delete elsewhere changes: each is
// copied before the library's lock is let go.
std::string ObelvSoundMap::getPresetName(int packedPresetId) {
    const PresetPosition at = unpackPresetId(packedPresetId);
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    return std::string(instrument.presetNameAt(at.bank, at.subBank, at.preset));
}

std::string ObelvSoundMap::getBankName(int packedPresetId) {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    return std::string(instrument.bankNameAt(unpackPresetId(packedPresetId).bank));
}

std::string ObelvSoundMap::getLibraryVersion() {
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    const PresetDatabase* database = PresetDatabase::instance();
    return database != nullptr ? database->libraryVersion() : std::string();
}

int ObelvSoundMap::getPresetCategory(int packedPresetId) {
    const PresetPosition at = unpackPresetId(packedPresetId);
    const std::lock_guard<RankedRecursiveMutex> library(PresetDatabase::accessMutex());
    // The table names single words: a sub-bank "Pads One" holds pads, as its first word says (and as
    // the previous version, which listed that word only, placed it on the map).
    return categoryOf(firstWordOf(instrument.subBankNameAt(at.bank, at.subBank)));
}

// ---- Files in the user data folder ----

std::string ObelvSoundMap::getPresetCachePath() {
    const PathSettings& pathSettings = getPathSettings();
    return pathSettings.getSaveFolder() + pathSettings.getSeparator() + kPresetCacheFileName;
}

std::string ObelvSoundMap::getMapBackgroundPath(bool absolute) {
    const PathSettings& pathSettings = getPathSettings();
    const std::string relative = pathSettings.getSaveFolder() + pathSettings.getSeparator() + kMapBackgroundFileName;
    if (!absolute) return relative;
    std::string dataFolder;
    if (const auto file = createFileIO(pathSettings); file != nullptr) file->getDataFolder(dataFolder);
    return dataFolder + pathSettings.getSeparator() + relative;
}

// The settings of the instance's preset interface.
const PathSettings& ObelvSoundMap::getPathSettings() const { return instrument.getPathSettings(); }

}  // namespace obel
