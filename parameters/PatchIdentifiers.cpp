// The identifier vocabulary of the patch files: one table per group drives parse, set and get.
#include "parameters/PatchIdentifiers.h"

#include "parameters/ParameterIds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>
#include <type_traits>

namespace obel {

namespace {
// Per-voice indices from here on are the modulation amounts, whose identifiers are composed, so
// kPerVoiceNames holds exactly the indices below it.
constexpr int kFirstAmountIndex = static_cast<int>(PatchIndex::MODULATION01_AMOUNT);
// Extended indices from here on come in OUTPUT, INPUT pairs per modulation slot, composed rather
// than listed in kExtendedNames.
constexpr int kFirstModulationExtended = static_cast<int>(ExtendedIndex::MODULATION01_OUTPUT);
// Index of PARAM_FREQ_ECOUT within the instrument group; its value lives in listenFrequency, not
// in a record word.
constexpr int kListenFrequencyIndex = kListenFrequencyId - kInstrumentBase;
// FICHIER_MENU, BANQUE_MENU, INSTRUMENT_MENU
constexpr int kFirstPositionIndex = kBankPositionId - kInstrumentBase;
// The selection positions run from kFirstPositionIndex to this index inclusive; files neither set
// them nor name them.
constexpr int kLastPositionIndex = kPresetPositionId - kInstrumentBase;

// clang-format off
const char* const kGlobalNames[kGlobalIndexCount] = {
    "VIB_RATE", "VIB_AMOUNT_VCO", "VIB_AMOUNT_VCF", "VIB_AMOUNT_VCA", "RING_ATTACK", "RING_DECAY", "RING_DEPTH",
    "RING_SPEED", "RING_MODULATION", "BRILLANCE", "RESONANCE", "TOUCH_INITIAL", "TOUCH_SPEED", "TOUCH_AMOUNT_VCO",
    "TOUCH_AMOUNT_VCF", "KEYB_BRILLANCE_LOW", "KEYB_BRILLANCE_HIGHT", "KEYB_LEVEL_LOW", "KEYB_LEVEL_HIGHT", "VOLUME",
    "PORTAMENTO", "SPEED_CHORUS", "DEPTH_CHORUS", "SPEED_DELAI", "DEPTH_DELAI", "DRY_WET_DELAI",
    "PANORAMIQUE_VOIE1", "PANORAMIQUE_VOIE2", "PANORAMIQUE_VOIE3", "PANORAMIQUE_VOIE4", "PANORAMIQUE_VOIE5",
    "PANORAMIQUE_VOIE6", "PANORAMIQUE_VOIE7", "PANORAMIQUE_VOIE8", "VOLUME_VOIE1", "VOLUME_VOIE2", "VOLUME_VOIE3",
    "VOLUME_VOIE4", "VOLUME_VOIE5", "VOLUME_VOIE6", "VOLUME_VOIE7", "VOLUME_VOIE8", "DETUNE_VOIE1", "DETUNE_VOIE2",
    "DETUNE_VOIE3", "DETUNE_VOIE4", "DETUNE_VOIE5", "DETUNE_VOIE6", "DETUNE_VOIE7", "DETUNE_VOIE8",
    nullptr, // pitch bend (546) is never stored in a file
    "MODULATION_WHEEL_CONTROL",
    nullptr, // expression (548)
};
// clang-format on

// clang-format off
const char* const kInstrumentNames[kInstrumentIndexCount] = {
    "NUM_PATCH_VOIE1", "NUM_PATCH_VOIE2", "NUM_PATCH_VOIE3", "NUM_PATCH_VOIE4", "NUM_PATCH_VOIE5", "NUM_PATCH_VOIE6",
    "NUM_PATCH_VOIE7", "NUM_PATCH_VOIE8", "AFFECTE_VOIE1", "AFFECTE_VOIE2", "AFFECTE_VOIE3", "AFFECTE_VOIE4",
    "AFFECTE_VOIE5", "AFFECTE_VOIE6", "AFFECTE_VOIE7", "AFFECTE_VOIE8", "PORTAMENTO_VOIE1", "PORTAMENTO_VOIE2",
    "PORTAMENTO_VOIE3", "PORTAMENTO_VOIE4", "PORTAMENTO_VOIE5", "PORTAMENTO_VOIE6", "PORTAMENTO_VOIE7",
    "PORTAMENTO_VOIE8", "RING_MOD_VOIE1", "RING_MOD_VOIE2", "RING_MOD_VOIE3", "RING_MOD_VOIE4", "RING_MOD_VOIE5",
    "RING_MOD_VOIE6", "RING_MOD_VOIE7", "RING_MOD_VOIE8", "EFFETS_VOIE1", "EFFETS_VOIE2", "EFFETS_VOIE3",
    "EFFETS_VOIE4", "EFFETS_VOIE5", "EFFETS_VOIE6", "EFFETS_VOIE7", "EFFETS_VOIE8", "VIB_WAVE", "ON_CHORUS",
    "TYPE_CHORUS", "ON_DELAI", "SYNC_DELAI", "PEDALE_SUSTAIN_ON", "PEDALE_PORTAMENTO_ON", "SUSTAIN_TIME",
    "SUSTAIN_MODE", "GLISSENDO", "PEDALE_EXPRESSION", "PEDALE_WHA", "TRANSPOSE_VOIE1", "TRANSPOSE_VOIE2",
    "TRANSPOSE_VOIE3", "TRANSPOSE_VOIE4", "TRANSPOSE_VOIE5", "TRANSPOSE_VOIE6", "TRANSPOSE_VOIE7", "TRANSPOSE_VOIE8",
    "PARAM_FREQ_ECOUT", "ZONE1_INPUT", "ZONE1_INF", "ZONE1_SUP", "ZONE1_MODE", "ZONE1_ARP", "ZONE2_INPUT",
    "ZONE2_INF", "ZONE2_SUP", "ZONE2_MODE", "ZONE2_ARP", "ZONE3_INPUT", "ZONE3_INF", "ZONE3_SUP", "ZONE3_MODE",
    "ZONE3_ARP", "ZONE4_INPUT", "ZONE4_INF", "ZONE4_SUP", "ZONE4_MODE", "ZONE4_ARP", "ARP_MODE", "ARP_SPEED",
    "ARP_SYNC", "ARP_HOLD", "ARP_OCTAVE", "ARP_PLAY", "ARP_REPEAT", "TRAPPE_MODUL", "TRAPPE_MULTI",
    "PITCH_BEND_COARSE", "PITCH_BEND_ACTIF", "MODUL_TO_VIB", "FICHIER_MENU", "BANQUE_MENU", "INSTRUMENT_MENU",
    "NBR_POLY_CARTE",
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, // tuning words 97-105
    "ON_RINGMOD",
    nullptr, nullptr, // "popupover" and "popupclic" live in the preferences
};
// clang-format on

// clang-format off
const char* const kPerVoiceNames[kFirstAmountIndex] = {
    "LFO1_SPEED", "LFO1_DEPTH_PWM", "OSC1_WIDTH", "OSC1_NOISE", "CUTOFF_HIGHT1", "RES_HIGHT1", "CUTOFF_LOW1",
    "RES_LOW1", "LEVEL_VCF1", "OSC1_SINUS", "INIT_LEVEL_VCF1", "ATTACK_LEVEL_VCF1", "ATTACK_TEMPS_VCF1",
    "DECAY_TEMPS_VCF1", "RELEASE_TEMPS_VCF1", "ATTACK_TEMPS_VCA1", "DECAY_TEMPS_VCA1", "SUSTAIN_LEVEL_VCA1",
    "RELEASE_TEMPS_VCA1", "VOLUME_VCA1", "INITIAL_BRILLANCE1", "INITIAL_LEVEL1", "AFTER_BRILLANCE1", "AFTER_LEVEL1",
    "LFO2_SPEED", "LFO2_DEPTH_PWM", "OSC2_WIDTH", "OSC2_NOISE", "CUTOFF_HIGHT2", "RES_HIGHT2", "CUTOFF_LOW2",
    "RES_LOW2", "LEVEL_VCF2", "OSC2_SINUS", "INIT_LEVEL_VCF2", "ATTACK_LEVEL_VCF2", "ATTACK_TEMPS_VCF2",
    "DECAY_TEMPS_VCF2", "RELEASE_TEMPS_VCF2", "ATTACK_TEMPS_VCA2", "DECAY_TEMPS_VCA2", "SUSTAIN_LEVEL_VCA2",
    "RELEASE_TEMPS_VCA2", "VOLUME_VCA2", "INITIAL_BRILLANCE2", "INITIAL_LEVEL2", "AFTER_BRILLANCE2", "AFTER_LEVEL2",
    "DETUNE", "MIXE", "OSC1_ACCORD", "OSC2_ACCORD",
};
// clang-format on

// clang-format off
const char* const kExtendedNames[kFirstModulationExtended] = {
    "OSC1_SAW_TRI", "OSC1_SQR", "OSC1_KEYB", "OSC1_ON_SIN", "ON_HIGHT1", "ON_LOW1", "FILTRE1_TYPE", "LFO1_WAVE",
    "LFO1_TRIGG", "LFO1_SYNC", "OSC2_SAW_TRI", "OSC2_SQR", "OSC2_KEYB", "OSC2_ON_SIN", "ON_HIGHT2", "ON_LOW2",
    "FILTRE2_TYPE", "LFO2_WAVE", "LFO2_TRIGG", "LFO2_SYNC", "RANGE1", "RANGE2", "OSC2_DERIVE", "OSC1_SYNCHRO",
};
// clang-format on

constexpr int kPackedIndices[] = {2, 4, 5, 9, 13, 17, 21, 24, 26, 30, 36, 41, 43, 46, 51};

// none marks text that is not a modulation identifier at all.
enum class ModulationPart { none, output, input, amount };

struct ModulationName {
    int slot = 0;  // 1-20 when valid
    ModulationPart part = ModulationPart::none;
};

// "MODULATION" + two digits + one skipped character + OUTPUT, INPUT or AMOUNT.
ModulationName parseModulationName(const char* text) {
    ModulationName result;
    // A text of ten characters or less, or one without the prefix, is no modulation name.
    if (std::strlen(text) <= 10 || std::strncmp(text, "MODULATION", 10) != 0) return result;
    int slot = 0;
    // Reads at most two digits and stops at the first non-digit, so "MODULATION07_INPUT" gives
    // slot 7, and no digits give slot 0.
    for (int i = 10; i < 12 && text[i] >= '0' && text[i] <= '9'; ++i) slot = slot * 10 + (text[i] - '0');
    // The suffix always starts at character 13, after two digits and the separator, however many
    // digits were read.
    if (std::strlen(text) < 13) return result;
    const char* suffix = text + 13;
    if (std::strcmp(suffix, "OUTPUT") == 0)
        result.part = ModulationPart::output;
    else if (std::strcmp(suffix, "INPUT") == 0)
        result.part = ModulationPart::input;
    else if (std::strcmp(suffix, "AMOUNT") == 0)
        result.part = ModulationPart::amount;
    // The slot is kept even when no suffix matched, and it is not range-checked here;
    // setValueByIdentifier checks it against kModulationSlotCount.
    result.slot = slot;
    return result;
}

// The index of each name of one table, built once: a file line costs one hash, not a comparison
// with every name (a damaged file may hold many thousands of lines). An open-addressed table in
// place, with nothing to destroy: the indexes live until the process ends, for a thread that still
// parses a patch file while the process exits.
class NameIndex {
public:
    // Each non-null name goes into the first free slot after its hash unless find already sees an
    // equal name, so the first of two equal names keeps the slot; null entries get no slot and are
    // never found.
    NameIndex(const char* const* names, int count) : names(names) {
        slots.fill(kEmpty);
        for (int i = 0; i < count; ++i)
            if (names[i] != nullptr && find(names[i]) < 0) slots[freeSlot(names[i])] = static_cast<std::int16_t>(i);
    }
    // -1 when no name of the table is the text; the first of equal names counts.
    int find(const char* text) const {
        // Linear probing from the hash slot; the static_assert below keeps every table under half
        // full, so an empty slot always ends the loop.
        for (std::size_t slot = firstSlot(text);; slot = (slot + 1) % kSlotCount) {
            const int index = slots[slot];
            if (index == kEmpty) return -1;
            // Only non-null names were stored, so names[index] can be compared.
            if (std::strcmp(names[index], text) == 0) return index;
        }
    }

private:
    static constexpr std::size_t kSlotCount = 256;  // over twice the largest table (checked below)
    static constexpr std::int16_t kEmpty = -1;
    // The string_view is built from a terminated text, so both the hash here and strcmp in find
    // need one.
    static std::size_t firstSlot(const char* text) { return std::hash<std::string_view>{}(text) % kSlotCount; }
    // Probes in the same order as find, so find meets the stored name before it meets an empty
    // slot.
    std::size_t freeSlot(const char* text) const {
        std::size_t slot = firstSlot(text);
        while (slots[slot] != kEmpty) slot = (slot + 1) % kSlotCount;
        return slot;
    }

    // Not owned: the static name tables outlive every index.
    const char* const* names;
    // Indices fit in int16 because every table holds fewer than 128 names, which the static_assert
    // below enforces.
    std::array<std::int16_t, kSlotCount> slots;
};
static_assert(std::is_trivially_destructible_v<NameIndex>, "a parse may still run while the process exits");
// Keeps the load factor below one half even for the largest table.
static_assert(2 * std::max({kGlobalIndexCount, kInstrumentIndexCount, kFirstAmountIndex, kFirstModulationExtended}) <
              256);

// Built on the first call under the language's guarded initialisation of function-local statics;
// never destroyed, because NameIndex is trivially destructible.
const NameIndex& globalNames() {
    static const NameIndex index(kGlobalNames, kGlobalIndexCount);
    return index;
}

const NameIndex& instrumentNames() {
    static const NameIndex index(kInstrumentNames, kInstrumentIndexCount);
    return index;
}

const NameIndex& perVoiceNames() {
    static const NameIndex index(kPerVoiceNames, kFirstAmountIndex);
    return index;
}

const NameIndex& extendedNames() {
    static const NameIndex index(kExtendedNames, kFirstModulationExtended);
    return index;
}

// Always two digits with a leading zero: slot 7 and "AMOUNT" give "MODULATION07_AMOUNT".
std::string modulationName(int slot, const char* suffix) {
    const char digits[3] = {static_cast<char>('0' + slot / 10), static_cast<char>('0' + slot % 10), '\0'};
    return std::string("MODULATION") + digits + "_" + suffix;
}
}  // namespace

// The per-voice and extended sizes cover whole blocks, modulation indices included, beyond the
// name tables.
int identifierGroupSize(IdentifierGroup group) {
    switch (group) {
        case IdentifierGroup::global: return kGlobalIndexCount;
        case IdentifierGroup::instrument: return kInstrumentIndexCount;
        case IdentifierGroup::perVoice: return kPerPatchIndexCount;
        case IdentifierGroup::extended: return kExtendedIndexCount;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

std::string identifierAt(IdentifierGroup group, int index) {
    // An out-of-range index gives an empty string.
    if (index < 0 || index >= identifierGroupSize(group)) return {};
    switch (group) {
        // Unnamed entries come back as an empty string, which getIdentifierAndValue treats as no
        // identifier.
        case IdentifierGroup::global: return kGlobalNames[index] != nullptr ? kGlobalNames[index] : "";
        case IdentifierGroup::instrument: return kInstrumentNames[index] != nullptr ? kInstrumentNames[index] : "";
        case IdentifierGroup::perVoice:
            // Amount indices count slots from 1: kFirstAmountIndex + 6 gives
            // "MODULATION07_AMOUNT".
            if (index >= kFirstAmountIndex) return modulationName(index - kFirstAmountIndex + 1, "AMOUNT");
            return kPerVoiceNames[index];
        case IdentifierGroup::extended:
            if (index >= kFirstModulationExtended) {
                const int offset = index - kFirstModulationExtended;
                // Offset 13 is slot 13 / 2 + 1 = 7, and it is odd, so it gives
                // "MODULATION07_INPUT".
                return modulationName(offset / 2 + 1, offset % 2 == 0 ? "OUTPUT" : "INPUT");
            }
            return kExtendedNames[index];
    }
    return {};
}

bool isPackedVoiceParameter(int parameterId) {
    // Ids outside the per-patch range are never packed.
    if (parameterId < kPerPatchBase || parameterId > kPerPatchLast) return false;
    // Reduces the id to its index within its patch block, so one list serves every patch:
    // kPerPatchBase + kPerPatchIndexCount + 4 gives index 4, which is in the list.
    const int index = (parameterId - kPerPatchBase) % kPerPatchIndexCount;
    for (const int packed : kPackedIndices)
        if (packed == index) return true;
    return false;
}

// Holds references, so the record and the listen frequency must outlive this object.
PatchIdentifiers::PatchIdentifiers(ProgramRecord& record_, int& listenFrequency_, ParameterWordLookup wordOf_)
    : record(record_), listenFrequency(listenFrequency_), wordOf(wordOf_) {}

float* PatchIdentifiers::word(int parameterId) const {
    // With no lookup every word is null, so the setters store nothing into plain words and the
    // getters report 0.
    return wordOf != nullptr ? wordOf(record, parameterId) : nullptr;
}

// Tries the modulation form first, then the global, instrument, per-voice and extended tables, and
// stops at the first that knows the text.
int PatchIdentifiers::parseIdentifier(const char* identifier, int& parameterId, int voice) const {
    if (identifier == nullptr) return -1;
    const auto modulation = parseModulationName(identifier);
    if (modulation.part != ModulationPart::none) {
        const int n = modulation.slot;
        // Slot n maps to kFirstAmountIndex + n - 1 in the patch block, or to the extended pair
        // starting at 2·(n - 1) with INPUT one above OUTPUT: slot 7's input is
        // kFirstModulationExtended + 13.
        if (modulation.part == ModulationPart::amount)
            parameterId = composeParameterId(kFirstAmountIndex + (n - 1), voice, ParameterKind::PerPatch);
        else
            parameterId = composeParameterId(
                kFirstModulationExtended + 2 * (n - 1) + (modulation.part == ModulationPart::input ? 1 : 0), voice,
                ParameterKind::PerPatchExtended);
        return -1;
    }
    if (const int i = globalNames().find(identifier); i >= 0) {
        parameterId = kGlobalBase + i;
        return -1;
    }
    if (const int i = instrumentNames().find(identifier); i >= 0) {
        parameterId = kInstrumentBase + i;
        // The first kProgramVoiceCount instrument names are NUM_PATCH_VOIE1-8, so the answer is
        // the 0-based voice.
        return i < kProgramVoiceCount ? i : -1;
    }
    if (const int i = perVoiceNames().find(identifier); i >= 0) {
        parameterId = composeParameterId(i, voice, ParameterKind::PerPatch);
        return -1;
    }
    // Unknown text leaves parameterId as the caller set it.
    if (const int i = extendedNames().find(identifier); i >= 0)
        parameterId = composeParameterId(i, voice, ParameterKind::PerPatchExtended);
    return -1;
}

void PatchIdentifiers::setValueByIdentifier(const char* identifier, float value, int voice) {
    // A voice at or above kPatchCount would index past the patch blocks, so nothing is stored.
    if (identifier == nullptr || voice >= kPatchCount) return;
    if (voice < 0) {
        if (const int i = globalNames().find(identifier); i >= 0) {
            if (float* target = word(kGlobalBase + i)) *target = value;
            return;
        }
        const int i = instrumentNames().find(identifier);
        // Unknown instrument names and the three selection positions store nothing.
        if (i < 0 || (i >= kFirstPositionIndex && i <= kLastPositionIndex)) return;
        if (i == kListenFrequencyIndex) {
            // Truncated toward zero; a value no int can hold leaves the setting alone.
            if (std::isfinite(value) && std::fabs(value) < 2147483520.0f) listenFrequency = static_cast<int>(value);
            return;
        }
        if (float* target = word(kInstrumentBase + i)) *target = value;
        return;
    }

    // Per-voice texts also try the modulation form first.
    const auto modulation = parseModulationName(identifier);
    if (modulation.part != ModulationPart::none) {
        if (modulation.slot < 1 || modulation.slot > kModulationSlotCount) return;
        // Modulation values go straight into the slot, not through wordOf, so they are stored even
        // with a null lookup.
        ModulationSlot& slot = record.patches[voice].modulation[modulation.slot - 1];
        (modulation.part == ModulationPart::output  ? slot.OUTPUT
         : modulation.part == ModulationPart::input ? slot.INPUT
                                                    : slot.AMOUNT) = value;
        return;
    }
    if (const int i = perVoiceNames().find(identifier); i >= 0) {
        if (float* target = word(composeParameterId(i, voice, ParameterKind::PerPatch))) *target = value;
        return;
    }
    if (const int i = extendedNames().find(identifier); i >= 0)
        if (float* target = word(composeParameterId(i, voice, ParameterKind::PerPatchExtended))) *target = value;
}

bool PatchIdentifiers::getIdentifierAndValue(std::string& identifier, float& value, int index, int voice,
                                             bool firstGroup) const {
    // An out-of-range voice writes nothing and answers false.
    if (voice >= kPatchCount) return false;
    if (voice < 0) {
        // For voice < 0, firstGroup picks global over instrument; for a voice, it picks per-voice
        // over extended.
        const auto group = firstGroup ? IdentifierGroup::global : IdentifierGroup::instrument;
        const auto name = identifierAt(group, index);
        // An index without an identifier leaves both outputs untouched.
        if (name.empty()) return false;
        if (group == IdentifierGroup::global) {
            // Global entries are written but never answer true.
            const float* source = word(kGlobalBase + index);
            identifier = name;
            value = source != nullptr ? *source : 0.0f;
            return false;
        }
        // Here the value is still read while the identifier is cleared.
        if (index >= kFirstPositionIndex && index <= kLastPositionIndex) {
            // The selection positions are never written to a file.
            const float* source = word(kInstrumentBase + index);
            identifier.clear();
            value = source != nullptr ? *source : 0.0f;
            return false;
        }
        identifier = name;
        // PARAM_FREQ_ECOUT reports listenFrequency as a float instead of a record word.
        if (index == kListenFrequencyIndex)
            value = static_cast<float>(listenFrequency);
        else if (const float* source = word(kInstrumentBase + index))
            value = *source;
        else
            value = 0.0f;
        // True only for the NUM_PATCH_VOIE indices, matching the answer of parseIdentifier.
        return index < kProgramVoiceCount;
    }

    const auto group = firstGroup ? IdentifierGroup::perVoice : IdentifierGroup::extended;
    const auto name = identifierAt(group, index);
    if (name.empty()) return false;
    // The index is composed into this voice's id, so modulation indices reach their words through
    // wordOf like any other.
    const int id =
        composeParameterId(index, voice, firstGroup ? ParameterKind::PerPatch : ParameterKind::PerPatchExtended);
    const float* source = word(id);
    identifier = name;
    value = source != nullptr ? *source : 0.0f;
    return false;
}

}  // namespace obel
