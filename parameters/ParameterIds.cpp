// Id split and compose, the id-to-word mapping of the program record and the registered id ranges.
#include "parameters/ParameterIds.h"

#include "parameters/RecordWords.h"

#include <array>
#include <cstring>

namespace obel {

namespace {

using Offsets24 = std::array<std::size_t, 24>;
using Offsets10 = std::array<std::size_t, 10>;

// Line fields of per-voice indices 0-23 (line I; line II is the same list 24 further on).
constexpr Offsets24 kVoiceLineFields = {
    offsetof(VoiceLine, LFO_SPEED),         offsetof(VoiceLine, LFO_DEPTH_PWM),
    offsetof(VoiceLine, OSC_WIDTH),         offsetof(VoiceLine, OSC_NOISE),
    offsetof(VoiceLine, CUTOFF_HIGHT),      offsetof(VoiceLine, RES_HIGHT),
    offsetof(VoiceLine, CUTOFF_LOW),        offsetof(VoiceLine, RES_LOW),
    offsetof(VoiceLine, LEVEL_VCF),         offsetof(VoiceLine, OSC_SINUS),
    offsetof(VoiceLine, INIT_LEVEL_VCF),    offsetof(VoiceLine, ATTACK_LEVEL_VCF),
    offsetof(VoiceLine, ATTACK_TEMPS_VCF),  offsetof(VoiceLine, DECAY_TEMPS_VCF),
    offsetof(VoiceLine, RELEASE_TEMPS_VCF), offsetof(VoiceLine, ATTACK_TEMPS_VCA),
    offsetof(VoiceLine, DECAY_TEMPS_VCA),   offsetof(VoiceLine, SUSTAIN_LEVEL_VCA),
    offsetof(VoiceLine, RELEASE_TEMPS_VCA), offsetof(VoiceLine, VOLUME_VCA),
    offsetof(VoiceLine, INITIAL_BRILLANCE), offsetof(VoiceLine, INITIAL_LEVEL),
    offsetof(VoiceLine, AFTER_BRILLANCE),   offsetof(VoiceLine, AFTER_LEVEL),
};

// Line fields of extended indices 0-9 (line I; line II is the same list 10 further on).
constexpr Offsets10 kExtendedLineFields = {
    offsetof(VoiceLine, OSC_SAW_TRI), offsetof(VoiceLine, OSC_SQR),  offsetof(VoiceLine, OSC_KEYB),
    offsetof(VoiceLine, OSC_ON_SIN),  offsetof(VoiceLine, ON_HIGHT), offsetof(VoiceLine, ON_LOW),
    offsetof(VoiceLine, FILTRE_TYPE), offsetof(VoiceLine, LFO_WAVE), offsetof(VoiceLine, LFO_TRIGG),
    offsetof(VoiceLine, LFO_SYNC),
};

constexpr std::size_t lineOffset(int line, std::size_t field) {
    return offsetof(VoiceBlock, lines) + line * sizeof(VoiceLine) + field;
}

// Byte offset inside a VoiceBlock of a field of modulation slot `slot`, found by the same stride
// arithmetic over the `modulation` array.
constexpr std::size_t slotOffset(int slot, std::size_t field) {
    return offsetof(VoiceBlock, modulation) + slot * sizeof(ModulationSlot) + field;
}

constexpr std::array<std::size_t, kPerPatchIndexCount> makePerVoiceOffsets() {
    std::array<std::size_t, kPerPatchIndexCount> offsets{};
    for (int i = 0; i < 24; ++i) {
        offsets[i] = lineOffset(0, kVoiceLineFields[i]);
        offsets[i + kLine2PatchIndexOffset] = lineOffset(1, kVoiceLineFields[i]);
    }
    offsets[static_cast<int>(PatchIndex::DETUNE)] = offsetof(VoiceBlock, DETUNE);
    offsets[static_cast<int>(PatchIndex::MIXE)] = offsetof(VoiceBlock, MIXE);
    offsets[static_cast<int>(PatchIndex::OSC1_ACCORD)] = lineOffset(0, offsetof(VoiceLine, OSC_ACCORD));
    offsets[static_cast<int>(PatchIndex::OSC2_ACCORD)] = lineOffset(1, offsetof(VoiceLine, OSC_ACCORD));
    for (int k = 0; k < kAddressableModulationSlots; ++k)
        offsets[static_cast<int>(PatchIndex::MODULATION01_AMOUNT) + k] =
            slotOffset(k, offsetof(ModulationSlot, AMOUNT));
    return offsets;
}

// Maps each extended index 0-43 to a byte offset inside one VoiceBlock. Line switches take 0-9 and
// 10-19, the range, derive and sync words take 20-23, and from 24 the slots alternate OUTPUT,
// INPUT. For example, index 27 is 24 + 2 x 1 + 1, so it is slot 1's INPUT.
constexpr std::array<std::size_t, kExtendedIndexCount> makeExtendedOffsets() {
    std::array<std::size_t, kExtendedIndexCount> offsets{};
    for (int i = 0; i < 10; ++i) {
        offsets[i] = lineOffset(0, kExtendedLineFields[i]);
        offsets[i + kLine2ExtendedIndexOffset] = lineOffset(1, kExtendedLineFields[i]);
    }
    offsets[static_cast<int>(ExtendedIndex::RANGE1)] = lineOffset(0, offsetof(VoiceLine, RANGE));
    offsets[static_cast<int>(ExtendedIndex::RANGE2)] = lineOffset(1, offsetof(VoiceLine, RANGE));
    offsets[static_cast<int>(ExtendedIndex::OSC2_DERIVE)] = offsetof(VoiceBlock, OSC2_DERIVE);
    offsets[static_cast<int>(ExtendedIndex::OSC1_SYNCHRO)] = offsetof(VoiceBlock, OSC1_SYNCHRO);
    for (int k = 0; k < kAddressableModulationSlots; ++k) {
        offsets[static_cast<int>(ExtendedIndex::MODULATION01_OUTPUT) + 2 * k] =
            slotOffset(k, offsetof(ModulationSlot, OUTPUT));
        offsets[static_cast<int>(ExtendedIndex::MODULATION01_INPUT) + 2 * k] =
            slotOffset(k, offsetof(ModulationSlot, INPUT));
    }
    return offsets;
}

// Offset of the n-th of consecutive 4-byte words starting at `first`; used for the per-voice
// arrays of the record. For example, n = 3 gives first + 12.
constexpr std::size_t eightOf(std::size_t first, int n) { return first + 4 * static_cast<std::size_t>(n); }

// Global indices 0-25 (ids 496-521) follow the initializer order and must stay in the id order of
// the header. The remaining 27 entries start at zero and are all overwritten below: 8 pans, 8
// levels, 8 detunes, and the three controller words at 50-52.
constexpr std::array<std::size_t, kGlobalIndexCount> makeGlobalOffsets() {
    std::array<std::size_t, kGlobalIndexCount> offsets = {
        offsetof(ProgramRecord, VIB_RATE),
        offsetof(ProgramRecord, VIB_AMOUNT_VCO),
        offsetof(ProgramRecord, VIB_AMOUNT_VCF),
        offsetof(ProgramRecord, VIB_AMOUNT_VCA),
        offsetof(ProgramRecord, RING_ATTACK),
        offsetof(ProgramRecord, RING_DECAY),
        offsetof(ProgramRecord, RING_DEPTH),
        offsetof(ProgramRecord, RING_SPEED),
        offsetof(ProgramRecord, RING_MODULATION),
        offsetof(ProgramRecord, BRILLANCE),
        offsetof(ProgramRecord, RESONANCE),
        offsetof(ProgramRecord, TOUCH_INITIAL),
        offsetof(ProgramRecord, TOUCH_SPEED),
        offsetof(ProgramRecord, TOUCH_AMOUNT_VCO),
        offsetof(ProgramRecord, TOUCH_AMOUNT_VCF),
        offsetof(ProgramRecord, KEYB_BRILLANCE_LOW),
        offsetof(ProgramRecord, KEYB_BRILLANCE_HIGHT),
        offsetof(ProgramRecord, KEYB_LEVEL_LOW),
        offsetof(ProgramRecord, KEYB_LEVEL_HIGHT),
        offsetof(ProgramRecord, VOLUME),
        offsetof(ProgramRecord, PORTAMENTO),
        offsetof(ProgramRecord, SPEED_CHORUS),
        offsetof(ProgramRecord, DEPTH_CHORUS),
        offsetof(ProgramRecord, SPEED_DELAI),
        offsetof(ProgramRecord, DEPTH_DELAI),
        offsetof(ProgramRecord, DRY_WET_DELAI),
    };
    // Table positions come from the named ids: 522 - 496 = 26, 530 - 496 = 34, 538 - 496 = 42.
    constexpr int kPanIndex = kVoicePanFirstId - kGlobalBase;
    constexpr int kLevelIndex = kVoiceLevelFirstId - kGlobalBase;
    constexpr int kDetuneIndex = kVoiceDetuneFirstId - kGlobalBase;
    for (int v = 0; v < kProgramVoiceCount; ++v) {
        offsets[kPanIndex + v] = eightOf(offsetof(ProgramRecord, PANORAMIQUE_VOIE), v);
        offsets[kLevelIndex + v] = eightOf(offsetof(ProgramRecord, VOLUME_VOIE), v);
        offsets[kDetuneIndex + v] = eightOf(offsetof(ProgramRecord, DETUNE_VOIE), v);
    }
    offsets[kPitchBendId - kGlobalBase] = offsetof(ProgramRecord, pitchBend);
    offsets[kModulationWheelId - kGlobalBase] = offsetof(ProgramRecord, MODULATION_WHEEL_CONTROL);
    offsets[kExpressionId - kGlobalBase] = offsetof(ProgramRecord, expression);
    return offsets;
}

// All-ones sentinel for an index that addresses no word; no real record offset can reach it.
constexpr std::size_t kNoWord = ~std::size_t{0};

// Every entry starts as kNoWord, so any instrument index not assigned below stays unaddressable.
// The lambda turns an id into its table index by subtracting 2000.
constexpr std::array<std::size_t, kInstrumentIndexCount> makeInstrumentOffsets() {
    std::array<std::size_t, kInstrumentIndexCount> offsets{};
    for (std::size_t& offset : offsets) offset = kNoWord;
    auto at = [&offsets](ParameterId id, std::size_t offset) { offsets[id - kInstrumentBase] = offset; };
    for (int v = 0; v < kProgramVoiceCount; ++v) {
        at(kPatchNumberFirstId + v, eightOf(offsetof(ProgramRecord, NUM_PATCH_VOIE), v));
        at(kVoiceZoneFirstId + v, eightOf(offsetof(ProgramRecord, AFFECTE_VOIE), v));
        at(kVoicePortamentoFirstId + v, eightOf(offsetof(ProgramRecord, PORTAMENTO_VOIE), v));
        at(kVoiceRingFirstId + v, eightOf(offsetof(ProgramRecord, RING_MOD_VOIE), v));
        at(kVoiceEffectsFirstId + v, eightOf(offsetof(ProgramRecord, EFFETS_VOIE), v));
        at(kVoiceTransposeFirstId + v, eightOf(offsetof(ProgramRecord, TRANSPOSE_VOIE), v));
        at(kVoiceTuneFirstId + v, eightOf(offsetof(ProgramRecord, voiceTune), v));
    }
    at(kSubWaveId, offsetof(ProgramRecord, VIB_WAVE));
    at(kChorusOnId, offsetof(ProgramRecord, ON_CHORUS));
    at(kChorusTypeId, offsetof(ProgramRecord, TYPE_CHORUS));
    at(kDelayOnId, offsetof(ProgramRecord, ON_DELAI));
    at(kDelaySyncId, offsetof(ProgramRecord, SYNC_DELAI));
    at(kPedalSustainOnId, offsetof(ProgramRecord, PEDALE_SUSTAIN_ON));
    at(kPedalPortamentoOnId, offsetof(ProgramRecord, PEDALE_PORTAMENTO_ON));
    at(kSustainTimeId, offsetof(ProgramRecord, SUSTAIN_TIME));
    at(kSustainModeId, offsetof(ProgramRecord, SUSTAIN_MODE));
    at(kGlissandoId, offsetof(ProgramRecord, GLISSENDO));
    at(kExpressionPedalId, offsetof(ProgramRecord, PEDALE_EXPRESSION));
    at(kWahPedalId, offsetof(ProgramRecord, PEDALE_WHA));
    // Set explicitly so that 2060 stays unaddressable even if the fill above changes.
    at(kListenFrequencyId, kNoWord);
    // Each zone's five words share one ZoneWords block, and their ids run from 2061 + 5z. For
    // example, zone 2 is ids 2071-2075, with INPUT at 2071 and ARP at 2075.
    for (int z = 0; z < kProgramZoneCount; ++z) {
        const std::size_t zone = offsetof(ProgramRecord, zones) + z * sizeof(ZoneWords);
        at(zoneId(z, ZoneIndex::INPUT), zone + offsetof(ZoneWords, INPUT));
        at(zoneId(z, ZoneIndex::INF), zone + offsetof(ZoneWords, INF));
        at(zoneId(z, ZoneIndex::SUP), zone + offsetof(ZoneWords, SUP));
        at(zoneId(z, ZoneIndex::MODE), zone + offsetof(ZoneWords, MODE));
        at(zoneId(z, ZoneIndex::ARP), zone + offsetof(ZoneWords, ARP));
    }
    at(kArpModeId, offsetof(ProgramRecord, ARP_MODE));
    at(kArpSpeedId, offsetof(ProgramRecord, ARP_SPEED));
    at(kArpSyncId, offsetof(ProgramRecord, ARP_SYNC));
    at(kArpHoldId, offsetof(ProgramRecord, ARP_HOLD));
    at(kArpOctaveId, offsetof(ProgramRecord, ARP_OCTAVE));
    at(kArpPlayId, offsetof(ProgramRecord, ARP_PLAY));
    at(kArpRepeatId, offsetof(ProgramRecord, ARP_REPEAT));
    at(kModulationMatrixOnId, offsetof(ProgramRecord, TRAPPE_MODUL));
    at(kSingleVoiceModeId, offsetof(ProgramRecord, TRAPPE_MULTI));
    at(kPitchBendCoarseId, offsetof(ProgramRecord, PITCH_BEND_COARSE));
    at(kPitchBendEnabledId, offsetof(ProgramRecord, PITCH_BEND_ACTIF));
    at(kModulationToVibratoId, offsetof(ProgramRecord, MODUL_TO_VIB));
    at(kBankPositionId, offsetof(ProgramRecord, FICHIER_MENU));
    at(kSubBankPositionId, offsetof(ProgramRecord, BANQUE_MENU));
    at(kPresetPositionId, offsetof(ProgramRecord, INSTRUMENT_MENU));
    at(kCopyCountId, offsetof(ProgramRecord, NBR_POLY_CARTE));
    at(kMasterTuneId, offsetof(ProgramRecord, masterTune));
    at(kRingModOnId, offsetof(ProgramRecord, ON_RINGMOD));
    at(kPopupOverId, offsetof(ProgramRecord, popupOver));
    at(kPopupClickId, offsetof(ProgramRecord, popupClick));
    return offsets;
}

// Computed at compile time, so every id lookup below is an array read with no setup order to
// respect.
constexpr auto kPerVoiceOffsets = makePerVoiceOffsets();
constexpr auto kExtendedOffsets = makeExtendedOffsets();
constexpr auto kGlobalOffsets = makeGlobalOffsets();
constexpr auto kInstrumentOffsets = makeInstrumentOffsets();

}  // namespace

// Patch 0's ids (0-61 and 1000-1043) get entries of their own, apart from the other patches. Only
// the first three entries carry kRangeHostParameters.
const ParameterRange kParameterRanges[kParameterRangeCount] = {
    {kPerPatchBase, kPerPatchBase + kPerPatchIndexCount - 1, kRangeHostParameters | kRangeUnreadFlag},
    {kPerPatchBase + kPerPatchIndexCount, kPerPatchLast, kRangeHostParameters},
    {kGlobalBase, kGlobalLast, kRangeHostParameters | kRangeUnreadFlag},
    {kExtendedBase, kExtendedBase + kExtendedIndexCount - 1, kRangeUnreadFlag},
    {kExtendedBase + kExtendedIndexCount, kExtendedLast, 0},
    {kInstrumentBase, 604, kRangeUnreadFlag},
};

// Worked examples: 130 gives patch 2, index 6 (130 = 2 x 62 + 6). 1100 gives offset 100, so patch
// 2, index 12. 2005 gives index 5 and patch 5.
ParameterAddress splitParameterId(ParameterId id) {
    ParameterAddress address;
    if (id < kGlobalBase) {
        // C++ division truncates toward zero, so a negative id stays in patch 0 with a negative index.
        address.kind = ParameterKind::PerPatch;
        address.base = kPerPatchBase;
        address.patch = (id - kPerPatchBase) / kPerPatchIndexCount;
        address.index = (id - kPerPatchBase) % kPerPatchIndexCount;
    } else if (id < kExtendedBase) {
        address.kind = ParameterKind::Global;
        address.base = kGlobalBase;
        address.patch = -1;
        address.index = id - kGlobalBase;
    } else if (id < kInstrumentBase) {
        address.kind = ParameterKind::PerPatchExtended;
        address.base = kExtendedBase;
        const int offset = id - kExtendedBase;
        // The patch is clamped to 7, so ids 1352-1999 keep a valid patch and carry the overflow in
        // the index. For example, 1400 gives offset 400; 400 / 44 = 9 is clamped to 7, so the
        // index is 400 - 308 = 92.
        address.patch = offset / kExtendedIndexCount < kPatchCount ? offset / kExtendedIndexCount : kPatchCount - 1;
        address.index = offset - kExtendedIndexCount * address.patch;
    } else {
        address.kind = ParameterKind::Instrument;
        address.base = kInstrumentBase;
        address.index = id - kInstrumentBase;
        // Only instrument indices 0-7 (the patch numbers of voices 1-8) name a voice; the rest get
        // -1.
        address.patch = address.index < kProgramVoiceCount ? address.index : -1;
    }
    return address;
}

// Undoes splitParameterId for in-range indices. For example, index 6, patch 2, PerPatch gives 130.
// Instrument, and any value outside the enum, falls through to the shared last return, and `patch`
// is then ignored.
ParameterId composeParameterId(int index, int patch, ParameterKind kind) {
    switch (kind) {
        case ParameterKind::PerPatch: return kPerPatchBase + index + kPerPatchIndexCount * patch;
        case ParameterKind::PerPatchExtended: return kExtendedBase + index + kExtendedIndexCount * patch;
        case ParameterKind::Global: return kGlobalBase + index;
        case ParameterKind::Instrument: break;
    }
    return kInstrumentBase + index;
}

// True exactly for 0-548, the ids the host sees.
bool isHostParameter(ParameterId id) { return id >= 0 && id < kHostParameterCount; }

// Each kind rejects the indices splitParameterId can produce outside its table. Negative ids carry
// a negative per-patch index, 549-999 carry a global index from 53 up, 1352-1999 carry an extended
// index from 44 up, and 2109 and above carry an instrument index from 109 up. Patch words add the
// patch's VoiceBlock offset to the offset within the block. For example, id 130 gives patches + 2
// x sizeof(VoiceBlock) + kPerVoiceOffsets[6].
std::ptrdiff_t parameterWordOffset(ParameterId id) {
    const ParameterAddress a = splitParameterId(id);
    std::size_t offset = kNoWord;
    switch (a.kind) {
        case ParameterKind::PerPatch:
            if (a.index >= 0 && a.patch >= 0 && a.patch < kPatchCount)
                offset = offsetof(ProgramRecord, patches) + a.patch * sizeof(VoiceBlock) + kPerVoiceOffsets[a.index];
            break;
        case ParameterKind::PerPatchExtended:
            if (a.index < kExtendedIndexCount)
                offset = offsetof(ProgramRecord, patches) + a.patch * sizeof(VoiceBlock) + kExtendedOffsets[a.index];
            break;
        case ParameterKind::Global:
            if (a.index < kGlobalIndexCount) offset = kGlobalOffsets[a.index];
            break;
        case ParameterKind::Instrument:
            if (a.index < kInstrumentIndexCount) offset = kInstrumentOffsets[a.index];
            break;
    }
    // Converts the internal all-ones sentinel to the public -1.
    return offset == kNoWord ? kNoParameterWord : static_cast<std::ptrdiff_t>(offset);
}

bool isAddressableId(ParameterId id) { return parameterWordOffset(id) != kNoParameterWord; }

// Only the three listed exclusions are checked, so unaddressable ids such as 2060 or 3000 also
// answer true.
bool changesTheSound(ParameterId id) {
    const bool editorOnly = id >= kFirstEditorOnlyId && id <= kLastEditorOnlyId;
    const bool selection = id >= kBankPositionId && id <= kPresetPositionId;
    return !editorOnly && !selection && id != kModulationMatrixOnId;
}

// The address is built from the byte offset, so it points into `record` itself and lives as long
// as the record does.
float* parameterWord(ProgramRecord& record, ParameterId id) {
    const std::ptrdiff_t offset = parameterWordOffset(id);
    if (offset == kNoParameterWord) return nullptr;
    // Every mapped offset is that of a float member of the record.
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(&record) + offset);
}

// Casting away const is harmless here, because the non-const overload only computes an address and
// writes nothing.
const float* parameterWord(const ProgramRecord& record, ParameterId id) {
    return parameterWord(const_cast<ProgramRecord&>(record), id);
}

float readParameterValue(const ProgramRecord& record, ParameterId id) {
    // Read whole: another thread may store the word meanwhile.
    const float* word = parameterWord(record, id);
    return word != nullptr ? loadWord(*word) : 0.0f;
}

// Stores the value exactly as given; nothing here clamps a value or rejects NaN.
bool storeParameterValue(ProgramRecord& record, ParameterId id, float value) {
    float* word = parameterWord(record, id);
    if (word == nullptr) return false;
    *word = value;
    return true;
}

bool isParameterAssignable(ParameterId id) {
    // This check must come first: splitParameterId classifies negative ids as PerPatch, and that
    // case answers true without looking at the index.
    if (id < 0) return false;
    const ParameterAddress a = splitParameterId(id);
    switch (a.kind) {
        case ParameterKind::PerPatch: return true;
        case ParameterKind::Global:
            // Pitch bend and the wheel come from their own MIDI messages; everything else may be learned.
            return id != kPitchBendId && id != kModulationWheelId;
        case ParameterKind::PerPatchExtended: {
            // The 20 entries not listed (indices 24-43) are zero-initialised to false. A new
            // extended index needs its own entry here, or it stays unassignable.
            constexpr bool kAssignable[kExtendedIndexCount] = {
                true, true, true,  false, false, false, true, true, false, true,  // line I 0-9
                true, true, true,  false, false, false, true, true, false, true,  // line II 10-19
                true, true, false, true,                                          // 20-23
            };  // 24-43, the modulation choices, stay false
            // The bound rejects ids 1352-1999, whose clamped split yields an index from 44 up.
            return a.index < kExtendedIndexCount && kAssignable[a.index];
        }
        case ParameterKind::Instrument:
            return (id >= kSubWaveId && id <= kWahPedalId) || (id >= kArpModeId && id <= kArpRepeatId);
    }
    return false;
}

std::uint32_t parameterRangeFlags(ParameterId id) {
    // Entries are scanned in registration order and the first that contains the id wins. An entry
    // whose last id is below its first never matches, so ids from 2000 up answer 0.
    for (const ParameterRange& range : kParameterRanges)
        if (id >= range.first && id <= range.last) return range.flags;
    return 0;
}

}  // namespace obel
