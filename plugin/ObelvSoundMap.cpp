// The plug-in object's side of the Sound MAP support and the preset calls of the test interface.
#include "plugin/Obelv.h"

#include "parameters/ParameterTable.h"
#include "parameters/RecordWords.h"
#include "platform/vst2/IObelvEdit.h"
#include "presets/PackedPresetId.h"
#include "presets/PresetDatabase.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace obel {

namespace {

// Weights of the comparison of presets: only the ids of patch 0 and the global ids count.
float perVoiceWeight(int index) {
    // Indices n and n + 24 share a weight for every n from 0 to 23. Indices 48, 50 and 51 weigh
    // 16, 49 weighs 8, and any index not listed weighs 0.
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
}

// This takes the absolute id. Ring-modulator ids and the pan and level ids of every voice weigh 1,
// the ids from chorus speed to delay dry/wet weigh 2, and every other global weighs 1.5; the first
// test wins where ranges overlap.
float globalWeight(ParameterId id) {
    const bool ringModulator = id >= kRingAttackId && id <= kRingModulationId;
    const bool voicePanOrLevel = id >= kVoicePanFirstId && id < kVoiceLevelFirstId + kProgramVoiceCount;
    if (ringModulator || voicePanOrLevel) return 1.0f;
    if (id >= kChorusSpeedId && id <= kDelayDryWetId) return 2.0f;
    return 1.5f;
}

// The index is relative to kExtendedBase. Indices 0-9 and 10-19 weigh alike pairwise (16, 16, 16,
// 16, 8, 8, 6, 3, 3, 3), indices 20-23 weigh 8, and the rest weigh 0.
float extendedWeight(int index) {
    switch (index) {
        case 0: case 1: case 2: case 3: case 10: case 11: case 12: case 13:
            return 16.0f;
        case 4: case 5: case 14: case 15: case 20: case 21: case 22: case 23:
            return 8.0f;
        case 6: case 16:
            return 6.0f;
        case 7: case 8: case 9: case 17: case 18: case 19:
            return 3.0f;
        default:
            return 0.0f;
    }
}

// A mean of two choices is no choice of either (matrix source 12 blends to 11.999999, read as 11),
// so the map takes a choice from the most heavily weighted source.
constexpr int kMostWeightedSourceMode = 1;
constexpr int kWeightedMeanMode = 0;

}  // namespace

// The ranges are tested in order, and an index in none of them weighs 0. Global ids reach
// globalWeight unchanged, while extended ids are passed relative to their base.
float Obelv::getParameterWeight(int index) {
    if (index >= kPerPatchBase && index < kPerPatchIndexCount) return perVoiceWeight(index);
    if (index >= kGlobalBase && index <= kGlobalLast) return globalWeight(index);
    if (index >= kExtendedBase && index < kExtendedBase + kExtendedIndexCount) return extendedWeight(index - kExtendedBase);
    return 0.0f;
}

int Obelv::getMorphMode(int index) {
    return holdsChoices(index) ? kMostWeightedSourceMode : kWeightedMeanMode;
}

// A null block is answered with null and left alone; otherwise the adjusted defaults overwrite the
// whole block and the same pointer comes back.
ProgramRecord* Obelv::getDefaultProgram(ProgramRecord* block) {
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

ProgramRecord* Obelv::getCurrentProgram(ProgramRecord* block) {
    if (block == nullptr) return nullptr;
    copyWords(*block, currentRecord());
    return block;
}

// This takes the record-change lock before engine ownership, the order loadProgram uses too.
// Re-applying with the Player origin reports each host parameter back as automation, and the
// dispatcher's current program number is kept.
void Obelv::setCurrentProgram(const ProgramRecord* block) {
    if (block == nullptr) return;
    const std::lock_guard<std::recursive_mutex> changing(recordChangeMutex());
    EngineAccess::Ownership engineOwner(engineAccess);
    publishRecord(*block);
    applyProgram(dispatcher.currentProgram(), ChangeOrigin::Player);
}

void Obelv::getMatrixVector(std::vector<float>&, const ProgramRecord*) {}

// Without an editor the notice is dropped.
void Obelv::notifyPresetChanged() {
    if (editorObject != nullptr) editorObject->refreshPresetDisplay();
}

void Obelv::closeMapWindow() {
    if (editorObject != nullptr) editorObject->closeSoundMapWindow();
}

float Obelv::getParameterValue(int index, const ProgramRecord* block) {
    return dispatcher.readParameter(index, block);
}

// A null block stands for the current record, whose change goes through setParameter to the engine
// and the editor; for any other record only that record's word is stored.
void Obelv::setParameterValue(int index, ProgramRecord* block, float value) {
    if (block == nullptr || block == &currentRecord()) {
        setParameter(index, value);  // full effect, serialised with the audio thread
        return;
    }
    dispatcher.storeParameter(index, value, block);  // another record: only that record changes
}

// The walk yields only presets that exist: empty sub-banks and banks are passed over, and the "All"
// bank (the last index) is never entered.
std::int32_t Obelv::nextPreset(std::int32_t packedPresetId) {
    // A negative id starts the walk at the first preset; any other id resumes one past the
    // unpacked place, with negative fields raised to 0. Example: past the last preset of sub-bank
    // 1, preset equals the count, so the inner loop moves on to sub-bank 2, preset 0.
    PresetPosition at{0, 0, 0};
    if (packedPresetId >= 0) {
        at = unpackPresetId(packedPresetId);
        at.bank = std::max(at.bank, 0);
        at.subBank = std::max(at.subBank, 0);
        at.preset = std::max(at.preset + 1, 0);
    }
    const int storedBanks = getBankCount() - 1;
    for (; at.bank < storedBanks; ++at.bank, at.subBank = 0, at.preset = 0) {
        for (const int subBanks = getSubBankCount(at.bank); at.subBank < subBanks; ++at.subBank, at.preset = 0)
            if (at.preset < getPresetCount(at.bank, at.subBank)) return packPresetId(at.bank, at.subBank, at.preset);
    }
    // This is also reached when there is no stored bank, since storedBanks is then 0 or less.
    return -1;
}

std::int32_t Obelv::currentMapPresetId() {
    // Both locks are only tried. When either one is held elsewhere, the shown position is returned
    // without translating an "All"-bank place to its stored preset. The second lock is tried only
    // once the first is held, and both are released on return.
    std::unique_lock<std::recursive_mutex> changing(recordChangeMutex(), std::try_to_lock);
    std::unique_lock<std::recursive_mutex> access(PresetDatabase::accessMutex(), std::defer_lock);
    if (changing.owns_lock() && access.try_lock()) {
        const PresetPlace place = filePlaceOf(getCurrentBank(), getCurrentSubBank(), getCurrentPreset());
        return packPresetId(place.bank, place.subBank, place.preset);
    }
    return packPresetId(getCurrentBank(), getCurrentSubBank(), getCurrentPreset());
}

void Obelv::selectPresetById(int packedPresetId) {
    // Out-of-range indices are wrapped by selectProgram, not rejected.
    const PresetPosition at = unpackPresetId(packedPresetId);
    selectProgram(at.bank, at.subBank, at.preset);
}

std::string Obelv::getPresetName(int packedPresetId) {
    const PresetPosition at = unpackPresetId(packedPresetId);
    return presetNameAt(at.bank, at.subBank, at.preset);
}

std::string Obelv::getBankName(int packedPresetId) {
    return bankNameAt(unpackPresetId(packedPresetId).bank);
}

int Obelv::getPresetCategory(int packedPresetId) {
    const PresetPosition at = unpackPresetId(packedPresetId);
    return categoryOf(subBankNameAt(at.bank, at.subBank));
}

// ---- Test interface ----

void Obelv::loadPreset(std::int32_t packedPresetId) {
    // This calls selectPreset as the ISoundMapSupport interface declares it.
    static_cast<ISoundMapSupport&>(*this).selectPreset(packedPresetId);
}

const char* Obelv::presetName(std::int32_t packedPresetId) {
    // The text is kept in a member so that the returned pointer stays valid until the next call
    // replaces it.
    testPresetName = getPresetName(packedPresetId);
    return testPresetName.c_str();
}

}  // namespace obel
