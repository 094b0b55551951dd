// The parameter id space: kinds and ranges, split and compose, named ids and the word of the
// program record that each id addresses.
#pragma once

#include "parameters/ProgramRecord.h"

#include <cstddef>
#include <cstdint>

namespace obel {

using ParameterId = std::int32_t;

enum class ParameterKind : int {
    PerPatch = 0,          // 0-495: 8 patches x 62
    PerPatchExtended = 1,  // 1000-1351: 8 patches x 44, internal
    Global = 2,            // 496-548
    Instrument = 3,        // 2000-2108, internal
};

constexpr ParameterId kPerPatchBase = 0;
constexpr int kPerPatchIndexCount = 62;
constexpr ParameterId kPerPatchLast = kPerPatchBase + kPatchCount * kPerPatchIndexCount - 1;  // 495

constexpr ParameterId kGlobalBase = 496;
constexpr int kGlobalIndexCount = 53;
constexpr ParameterId kGlobalLast = kGlobalBase + kGlobalIndexCount - 1;  // 548

constexpr ParameterId kExtendedBase = 1000;
constexpr int kExtendedIndexCount = 44;
constexpr ParameterId kExtendedLast = kExtendedBase + kPatchCount * kExtendedIndexCount - 1;  // 1351

constexpr ParameterId kInstrumentBase = 2000;
constexpr int kInstrumentIndexCount = 109;
constexpr ParameterId kInstrumentLast = kInstrumentBase + kInstrumentIndexCount - 1;  // 2108

// Ids 0-548 are the VST parameters; the VST parameter index equals the id.
constexpr int kHostParameterCount = kGlobalLast + 1;
static_assert(kPerPatchLast + 1 == kGlobalBase && kHostParameterCount == 549);

// clang-format off
// Named global ids.
constexpr ParameterId kSubSpeedId = 496;          // VIB_RATE
constexpr ParameterId kSubAmountVcoId = 497;
constexpr ParameterId kSubAmountVcfId = 498;
constexpr ParameterId kSubAmountVcaId = 499;
constexpr ParameterId kRingAttackId = 500;
constexpr ParameterId kRingDecayId = 501;
constexpr ParameterId kRingDepthId = 502;
constexpr ParameterId kRingSpeedId = 503;
constexpr ParameterId kRingModulationId = 504;
constexpr ParameterId kBrillianceId = 505;
constexpr ParameterId kResonanceId = 506;
constexpr ParameterId kTouchInitialId = 507;
constexpr ParameterId kTouchSpeedId = 508;
constexpr ParameterId kTouchAmountVcoId = 509;
constexpr ParameterId kTouchAmountVcfId = 510;
constexpr ParameterId kKeyScalingFirstId = 511;  // brilliance low, high, level low, high
constexpr ParameterId kVolumeId = 515;
constexpr ParameterId kPortamentoId = 516;
constexpr ParameterId kChorusSpeedId = 517;
constexpr ParameterId kChorusDepthId = 518;
constexpr ParameterId kDelayTimeId = 519;
constexpr ParameterId kDelayDepthId = 520;
constexpr ParameterId kDelayDryWetId = 521;
constexpr ParameterId kVoicePanFirstId = 522;     // PANORAMIQUE_VOIE1-8: 522-529
constexpr ParameterId kVoiceLevelFirstId = 530;   // VOLUME_VOIE1-8: 530-537
constexpr ParameterId kVoiceDetuneFirstId = 538;  // DETUNE_VOIE1-8: 538-545
constexpr ParameterId kPitchBendId = 546;
constexpr ParameterId kModulationWheelId = 547;
constexpr ParameterId kExpressionId = 548;

// Named instrument ids.
constexpr ParameterId kPatchNumberFirstId = 2000;        // NUM_PATCH_VOIE1-8
constexpr ParameterId kVoiceZoneFirstId = 2008;          // AFFECTE_VOIE1-8
constexpr ParameterId kVoicePortamentoFirstId = 2016;    // PORTAMENTO_VOIE1-8
constexpr ParameterId kVoiceRingFirstId = 2024;          // RING_MOD_VOIE1-8
constexpr ParameterId kVoiceEffectsFirstId = 2032;       // EFFETS_VOIE1-8
constexpr ParameterId kSubWaveId = 2040;                 // VIB_WAVE
constexpr ParameterId kChorusOnId = 2041;
constexpr ParameterId kChorusTypeId = 2042;              // below 0.5 chorus, else tremolo
constexpr ParameterId kDelayOnId = 2043;
constexpr ParameterId kDelaySyncId = 2044;
constexpr ParameterId kPedalSustainOnId = 2045;
constexpr ParameterId kPedalPortamentoOnId = 2046;
constexpr ParameterId kSustainTimeId = 2047;
constexpr ParameterId kSustainModeId = 2048;
constexpr ParameterId kGlissandoId = 2049;          // GLISSENDO
constexpr ParameterId kExpressionPedalId = 2050;    // PEDALE_EXPRESSION
constexpr ParameterId kWahPedalId = 2051;           // PEDALE_WHA
constexpr ParameterId kVoiceTransposeFirstId = 2052;     // TRANSPOSE_VOIE1-8
constexpr ParameterId kListenFrequencyId = 2060;         // PARAM_FREQ_ECOUT: held outside the record
constexpr ParameterId kZoneFirstId = 2061;               // ZONE1_INPUT; five words per zone
constexpr int kZoneIdStride = 5;
constexpr ParameterId kArpModeId = 2081;
constexpr ParameterId kArpSpeedId = 2082;
constexpr ParameterId kArpSyncId = 2083;
constexpr ParameterId kArpHoldId = 2084;
constexpr ParameterId kArpOctaveId = 2085;
constexpr ParameterId kArpPlayId = 2086;
constexpr ParameterId kArpRepeatId = 2087;
constexpr ParameterId kModulationMatrixOnId = 2088;      // TRAPPE_MODUL
constexpr ParameterId kSingleVoiceModeId = 2089;         // TRAPPE_MULTI
constexpr ParameterId kPitchBendCoarseId = 2090;
constexpr ParameterId kPitchBendEnabledId = 2091;
constexpr ParameterId kModulationToVibratoId = 2092;
constexpr ParameterId kBankPositionId = 2093;            // FICHIER_MENU
constexpr ParameterId kSubBankPositionId = 2094;         // BANQUE_MENU
constexpr ParameterId kPresetPositionId = 2095;          // INSTRUMENT_MENU
constexpr ParameterId kCopyCountId = 2096;               // NBR_POLY_CARTE
constexpr ParameterId kVoiceTuneFirstId = 2097;          // tune of voices 1-8: 2097-2104
constexpr ParameterId kMasterTuneId = 2105;
constexpr ParameterId kRingModOnId = 2106;               // ON_RINGMOD
constexpr ParameterId kPopupOverId = 2107;
constexpr ParameterId kPopupClickId = 2108;
// clang-format on

// Ids between the editor and the plug-in only, above the instrument range: the Sound MAP switch
// (echoed, never stored) and the two ends of the range of the MIDI assignment being edited.
constexpr ParameterId kSoundMapSwitchId = 2144;
constexpr ParameterId kAssignmentRangeMinimumId = 2145;
constexpr ParameterId kAssignmentRangeMaximumId = 2146;
constexpr ParameterId kFirstEditorOnlyId = kSoundMapSwitchId;
constexpr ParameterId kLastEditorOnlyId = kAssignmentRangeMaximumId;

// Per-patch indices (id = 62 x patch + index), in the order of the patch files.
// clang-format off
enum class PatchIndex : int {
    LFO1_SPEED, LFO1_DEPTH_PWM, OSC1_WIDTH, OSC1_NOISE, CUTOFF_HIGHT1, RES_HIGHT1, CUTOFF_LOW1, RES_LOW1,
    LEVEL_VCF1, OSC1_SINUS, INIT_LEVEL_VCF1, ATTACK_LEVEL_VCF1, ATTACK_TEMPS_VCF1, DECAY_TEMPS_VCF1,
    RELEASE_TEMPS_VCF1, ATTACK_TEMPS_VCA1, DECAY_TEMPS_VCA1, SUSTAIN_LEVEL_VCA1, RELEASE_TEMPS_VCA1,
    VOLUME_VCA1, INITIAL_BRILLANCE1, INITIAL_LEVEL1, AFTER_BRILLANCE1, AFTER_LEVEL1,
    LFO2_SPEED, LFO2_DEPTH_PWM, OSC2_WIDTH, OSC2_NOISE, CUTOFF_HIGHT2, RES_HIGHT2, CUTOFF_LOW2, RES_LOW2,
    LEVEL_VCF2, OSC2_SINUS, INIT_LEVEL_VCF2, ATTACK_LEVEL_VCF2, ATTACK_TEMPS_VCF2, DECAY_TEMPS_VCF2,
    RELEASE_TEMPS_VCF2, ATTACK_TEMPS_VCA2, DECAY_TEMPS_VCA2, SUSTAIN_LEVEL_VCA2, RELEASE_TEMPS_VCA2,
    VOLUME_VCA2, INITIAL_BRILLANCE2, INITIAL_LEVEL2, AFTER_BRILLANCE2, AFTER_LEVEL2,
    DETUNE, MIXE, OSC1_ACCORD, OSC2_ACCORD,
    MODULATION01_AMOUNT,  // slot k + 1 at MODULATION01_AMOUNT + k, k = 0-9
};
// clang-format on
constexpr int kLine2PatchIndexOffset = static_cast<int>(PatchIndex::LFO2_SPEED);  // line II = line I + 24
static_assert(static_cast<int>(PatchIndex::MODULATION01_AMOUNT) + kAddressableModulationSlots == kPerPatchIndexCount);

// Extended per-patch indices (id = 1000 + 44 x patch + index).
// clang-format off
enum class ExtendedIndex : int {
    OSC1_SAW_TRI, OSC1_SQR, OSC1_KEYB, OSC1_ON_SIN, ON_HIGHT1, ON_LOW1, FILTRE1_TYPE, LFO1_WAVE, LFO1_TRIGG, LFO1_SYNC,
    OSC2_SAW_TRI, OSC2_SQR, OSC2_KEYB, OSC2_ON_SIN, ON_HIGHT2, ON_LOW2, FILTRE2_TYPE, LFO2_WAVE, LFO2_TRIGG, LFO2_SYNC,
    RANGE1, RANGE2, OSC2_DERIVE, OSC1_SYNCHRO,
    MODULATION01_OUTPUT,  // slot k + 1: OUTPUT at MODULATION01_OUTPUT + 2k, INPUT one after it
    MODULATION01_INPUT,
};
// clang-format on
constexpr int kLine2ExtendedIndexOffset = static_cast<int>(ExtendedIndex::OSC2_SAW_TRI);  // line II = line I + 10
static_assert(static_cast<int>(ExtendedIndex::MODULATION01_OUTPUT) + 2 * kAddressableModulationSlots ==
              kExtendedIndexCount);

constexpr ParameterId perPatchId(int patch, PatchIndex index) {
    return kPerPatchBase + kPerPatchIndexCount * patch + static_cast<int>(index);
}
constexpr ParameterId extendedId(int patch, ExtendedIndex index) {
    return kExtendedBase + kExtendedIndexCount * patch + static_cast<int>(index);
}

// Ids of a patch's own words: 0-495 and 1000-1351.
constexpr bool isPerPatchId(ParameterId id) {
    return (id >= kPerPatchBase && id <= kPerPatchLast) || (id >= kExtendedBase && id <= kExtendedLast);
}

// Ids of patch 0's words (0-61 and 1000-1043): the editor shows these for whichever patch is selected.
constexpr bool isPatchZeroId(ParameterId id) {
    return (id >= kPerPatchBase && id < kPerPatchBase + kPerPatchIndexCount) ||
           (id >= kExtendedBase && id < kExtendedBase + kExtendedIndexCount);
}

// For an id of patch 0, the id of the same word in `patch`.
constexpr ParameterId idInPatch(ParameterId id, int patch) {
    return id + (id < kExtendedBase ? kPerPatchIndexCount : kExtendedIndexCount) * patch;
}

// For a per-patch id, the id of the same word in patch 0; every other id comes back unchanged.
constexpr ParameterId foldToPatchZero(ParameterId id) {
    if (id >= kPerPatchBase && id <= kPerPatchLast) return kPerPatchBase + (id - kPerPatchBase) % kPerPatchIndexCount;
    if (id >= kExtendedBase && id <= kExtendedLast) return kExtendedBase + (id - kExtendedBase) % kExtendedIndexCount;
    return id;
}

// The five ids of a keyboard zone, in this order from kZoneFirstId + kZoneIdStride x zone.
enum class ZoneIndex : int { INPUT, INF, SUP, MODE, ARP };
constexpr ParameterId zoneId(int zone, ZoneIndex index) {
    return kZoneFirstId + kZoneIdStride * zone + static_cast<int>(index);
}

// The ids of patch 0's words, by which the editor's controls address the patches being edited.
constexpr ParameterId patchZeroId(PatchIndex index) { return perPatchId(0, index); }
constexpr ParameterId patchZeroId(ExtendedIndex index) { return extendedId(0, index); }

// An id taken apart. `patch` is the patch for per-patch and extended ids, -1 for global ids,
// and for instrument ids 2000-2007 the voice whose patch number they hold (else -1).
struct ParameterAddress {
    int index = 0;
    int patch = -1;
    ParameterKind kind = ParameterKind::PerPatch;
    ParameterId base = 0;
};

// Classifies every integer: 549-999 come back as global ids with index 53 upward, 1352-1999 as
// extended ids of patch 7 with index 44 upward, 2109 and above as instrument ids with index 109
// upward, negative ids as per-patch ids of patch 0 with a negative index. Callers check the index
// against the kind's count (or use isAddressableId) before indexing anything with it.
ParameterAddress splitParameterId(ParameterId id);

// PerPatch: index + 62 x patch; PerPatchExtended: 1000 + index + 44 x patch; Global: 496 + index;
// Instrument: 2000 + index.
ParameterId composeParameterId(int index, int patch, ParameterKind kind);

bool isHostParameter(ParameterId id);

// True for an id that addresses a word of the program record (2060 and the gaps do not).
bool isAddressableId(ParameterId id);

// Whether a new value of the id is a change of the sound, which marks the program modified. Not the
// editor-only ids (kFirstEditorOnlyId-kLastEditorOnlyId), nor the modulation matrix cover's position
// (a view state stored with the program), nor the selection positions (they choose a preset).
bool changesTheSound(ParameterId id);

// Byte offset in a ProgramRecord of the word an id addresses, or kNoParameterWord.
constexpr std::ptrdiff_t kNoParameterWord = -1;
std::ptrdiff_t parameterWordOffset(ParameterId id);

// The word an id addresses, or nullptr for an id that addresses nothing.
float* parameterWord(ProgramRecord& record, ParameterId id);
const float* parameterWord(const ProgramRecord& record, ParameterId id);

// Reads the id's word; 0.0 for an id that addresses nothing.
float readParameterValue(const ProgramRecord& record, ParameterId id);

// Stores into the id's word; answers false (and stores nothing) for an id that addresses nothing.
bool storeParameterValue(ProgramRecord& record, ParameterId id, float value);

// Whether the editor offers the id for MIDI learn: every per-patch id; every global index except
// pitch bend (546) and the modulation wheel (547); the extended line switches and LFO settings that
// have a control (indices 0-2, 6, 7, 9-12, 16, 17, 19-21, 23), never a modulation choice; the
// instrument ids 2040-2051 and 2081-2087. Negative ids never are.
bool isParameterAssignable(ParameterId id);

// One entry of the id ranges the plug-in registers for the sound-map support.
struct ParameterRange {
    std::int16_t first;
    std::int16_t last;  // inclusive
    std::uint32_t flags;
};
constexpr std::uint32_t kRangeHostParameters = 1u << 0;  // beginEdit/endEdit reach the host
constexpr std::uint32_t kRangeUnreadFlag = 1u << 1;      // set on some entries; nothing reads it

// The six entries in registration (and enumeration) order. The last one ends below its first id:
// it holds no id, and the sound map's enumeration yields its first id, 2000, once.
constexpr int kParameterRangeCount = 6;
extern const ParameterRange kParameterRanges[kParameterRangeCount];

// The flags of the entry that contains the id, 0 when none does.
std::uint32_t parameterRangeFlags(ParameterId id);

}  // namespace obel
