// The parameter table: names and value-text rules of every per-voice, extended, global and
// instrument index.
#include "parameters/ParameterTable.h"

#include "parameters/ParameterCurves.h"
#include "parameters/ParameterReadings.h"

#include <cstring>

namespace obel {

namespace {

// The default rule: kind None, no curve and no format, so the value text stays empty. It serves
// the switches, routes and unnamed ids, and lawPlace sees no steps and no branch in it.
constexpr TextRule kNoText{};

// Builds a Value rule that shows scale * curve(...) + offset through `format`, with v itself in
// place of the curve when `curve` is null. For example, kTouchLevel (scale 60, no curve) shows v =
// 0.5 as "30.00 dB ". `inverted` makes the curve read 1 - v, and lawPlace also uses it to pass 1 -
// v to a branch function.
constexpr TextRule value(const char* format, ValueCurve curve = nullptr, bool inverted = false, float scale = 1.0f,
                         float offset = 0.0f) {
    TextRule rule;
    rule.kind = TextKind::Value;
    rule.curve = curve;
    rule.inverted = inverted;
    rule.scale = scale;
    rule.offset = offset;
    rule.format = format;
    return rule;
}

// Only the curve is set; the LevelDb kind supplies both the decibel conversion and the fixed
// format, so scale, offset and format keep their defaults.
constexpr TextRule levelDb(ValueCurve curve) {
    TextRule rule;
    rule.kind = TextKind::LevelDb;
    rule.curve = curve;
    return rule;
}

// Builds a rule whose text and whose lawPlace step are the same truncated whole number of scale *
// v + offset. With kTransposeText (72, -36), v = 0.75 gives 18 and "+18 semitones "; with the
// accord rule (24, -12), v = 0.75 gives 6.
constexpr TextRule wholeNumber(float scale, float offset, const char* format) {
    TextRule rule;
    rule.kind = TextKind::WholeNumber;
    rule.scale = scale;
    rule.offset = offset;
    rule.format = format;
    return rule;
}

// Free LFOs show curveLfoSpeedHz in Hz and synced ones the curveTempoRatio text. `syncRef` holds
// an extended index here, read from the same patch, rather than a full id as in syncedTime.
// Because tempoCurve is set, hasSteps is true, so onSameStep compares these values by tempo step
// even while the LFO runs free.
constexpr TextRule lfoRate(ExtendedIndex sync) {
    TextRule rule;
    rule.kind = TextKind::LfoRate;
    rule.curve = curveLfoSpeedHz;
    rule.tempoCurve = curveTempoRatio;
    rule.format = "%.2f Hz";
    rule.syncRef = static_cast<int>(sync);
    return rule;
}

// Delay time and arpeggiator speed: milliseconds while free, the arpeggiator's tempo ratio while synced.
constexpr TextRule syncedTime(ParameterId syncId, bool inverted, const char* format) {
    TextRule rule;
    rule.kind = TextKind::SyncedTime;
    rule.curve = curveDelayTimeMs;
    rule.tempoCurve = curveArpTempoRatio;
    rule.inverted = inverted;
    rule.format = format;
    // Unlike lfoRate, the sync switch is a whole parameter id such as kDelaySyncId or kArpSyncId,
    // not an extended index.
    rule.syncRef = syncId;
    return rule;
}

// Sets only the kind; each special kind's text comes entirely from its kind, as listed in
// TextKind, so all the other fields keep their defaults.
constexpr TextRule special(TextKind kind) {
    TextRule rule;
    rule.kind = kind;
    return rule;
}

// Takes the rule by value and returns a copy with a branch function. lawPlace then treats values
// on different sides of that branch as different, even where the rule has no steps.
constexpr TextRule switching(TextRule rule, ValueBranch branch) {
    rule.branch = branch;
    return rule;
}

// The LFO depth's route to the pulse width: made from any depth above zero.
int pulseWidthRouteBranch(float depth) { return lfoReachesPulseWidth(depth) ? 1 : 0; }

// Marks an entry as holding choices. holdsChoices reports this, and onSameStep compares such
// values bit for bit unless the rule has steps (WholeNumber or a tempo curve).
constexpr ParameterInfo choice(ParameterInfo info) {
    info.values = ValueKind::Choice;
    return info;
}

// Shared rules, reused by many table rows so that entries of the same kind format alike.
constexpr TextRule kPlain = value("%.4f ");
constexpr TextRule kInvertedPlain = value("%.4f ", nullptr, true);
// Maps 0..1 onto -1..1 with scale 2 and offset -1: v = 0.75 shows "0.5000 ", and v = 0.5 shows
// "0.0000 ".
constexpr TextRule kBipolar = value("%.4f ", nullptr, false, 2.0f, -1.0f);
constexpr TextRule kCutoff = value("%.2f Hz", curveCutoffHz);
constexpr TextRule kResonance = value("%.4f ", curveResonance);
constexpr TextRule kEgAttack = value("%.2f ms", curveEgAttackMs);
constexpr TextRule kEgDecay = value("%.2f ms", curveEgDecayMs);
constexpr TextRule kEgRelease = value("%.2f ms", curveEgReleaseMs);
constexpr TextRule kTouchLevel = value("%.2f dB ", nullptr, false, 60.0f);
// v = 0.5 shows "+0 semitones ", and v = 0.25 shows "-18 semitones ".
constexpr TextRule kTransposeText = wholeNumber(72.0f, -36.0f, "%+d semitones ");
constexpr TextRule kVoiceTuneText = value("%.4f %%");

// Indexed by the per-patch index: entry i is the index part of every patch's id i. writeShortName
// prefixes its short name with "s<patch + 1>", so "lf1Sp" of patch 0 becomes "s1lf1Sp" before it
// is cut to the host's 8 bytes.
const ParameterInfo kPerVoiceTable[kPerPatchIndexCount] = {
    {"lf1Sp", "Lfo1 Speed", lfoRate(ExtendedIndex::LFO1_SYNC)},
    {"lf1PW", "Lfo1 PWM", switching(value("%.4f ", curvePwmDepth), pulseWidthRouteBranch)},
    {"o1Wid", "Osc1 Width", value("%.4f ", curvePulseWidth)},
    {"o1Noi", "Osc1 Noise", levelDb(curveNoiseLevel)},
    {"FrHi1", "HighPass1 CutOff", kCutoff},
    {"ReHi1", "HighPass1 Resonance", kResonance},
    {"FrLo1", "LowPass1 CutOff", kCutoff},
    {"ReLo1", "LowPass1 Resonance", kResonance},
    {"LevF1", "VCF1 Level", levelDb(curveLineLevel)},
    {"o1Sin", "Osc1 Sine", levelDb(curveSineLevel)},
    {"ev1In", "VCF1 Initial Level", value("%.4f ", curveEgInitialLevel)},
    {"ev1Al", "VCF1 Attack Level", value("%.4f ", curveEgAttackLevel)},
    {"ev1At", "VCF1 Attack Time", kEgAttack},
    {"ev1Dc", "VCF1 Decay Time", kEgDecay},
    {"ev1Re", "VCF1 Release Time", kEgRelease},
    {"ev2At", "VCA1 Attack Time", kEgAttack},
    {"ev2Dc", "VCA1 Decay Time", kEgDecay},
    {"ev2Su", "VCA1 Sustain Level", kPlain},
    {"ev2Re", "VCA1 Release Time", kEgRelease},
    {"Lev1", "VCA1 Level", levelDb(curveLineLevel)},
    {"InBr1", "Initial Brilliance1", kPlain},
    {"InLe1", "Initial Level1", kTouchLevel},
    {"AfBr1", "After Brilliance1", kPlain},
    {"AfLe1", "After Level1", kTouchLevel},
    {"lf2Sp", "Lfo2 Speed", lfoRate(ExtendedIndex::LFO2_SYNC)},
    {"lf2PW", "Lfo2 PWM", switching(value("%.4f ", curvePwmDepth), pulseWidthRouteBranch)},
    {"o2Wid", "Osc2 Width", value("%.4f ", curvePulseWidth)},
    {"o2Noi", "Osc2 Noise", levelDb(curveNoiseLevel)},
    {"FrHi2", "HighPass2 CutOff", kCutoff},
    {"ReHi2", "HighPass2 Resonance", kResonance},
    {"FrLo2", "LowPass2 CutOff", kCutoff},
    {"ReLo2", "LowPass2 Resonance", kResonance},
    {"LevF2", "VCF2 Level", levelDb(curveLineLevel)},
    {"o2Sin", "Osc2 Sine", levelDb(curveSineLevel)},
    {"ev3In", "VCF2 Initial Level", value("%.4f ", curveEgInitialLevel)},
    {"ev3Al", "VCF2 Attack Level", value("%.4f ", curveEgAttackLevel)},
    {"ev3At", "VCF2 Attack Time", kEgAttack},
    {"ev3Dc", "VCF2 Decay Time", kEgDecay},
    {"ev3Re", "VCF2 Release Time", kEgRelease},
    {"ev4At", "VCA2 Attack Time", kEgAttack},
    {"ev4Dc", "VCA2 Decay Time", kEgDecay},
    {"ev4Su", "VCA2 Sustain Level", kPlain},
    {"ev4Re", "VCA2 Release Time", kEgRelease},
    {"Lev2", "VCA2 Level", levelDb(curveLineLevel)},
    {"InBr2", "Initial Brilliance2", kPlain},
    {"InLe2", "Initial Level2", kTouchLevel},
    {"AfBr2", "After Brilliance2", kPlain},
    {"AfLe2", "After Level2", value("%.2f dB", nullptr, false, 60.0f)},
    {"Detun", "Detune Osc1 Osc2", switching(special(TextKind::DetuneCents), detuneBranch)},
    {"Mix", "Mix Osc1 Osc2", kBipolar},
    choice({"o1Acc", "Osc1 Accord", wholeNumber(24.0f, -12.0f, "%d semitone")}),
    choice({"o2Acc", "Osc2 Accord", wholeNumber(24.0f, -12.0f, "%d semitone")}),
    // The display names number the slots from 0, the short names from 01.
    {"M01Am", "Amount Mod0", special(TextKind::ModAmount)},
    {"M02Am", "Amount Mod1", special(TextKind::ModAmount)},
    {"M03Am", "Amount Mod2", special(TextKind::ModAmount)},
    {"M04Am", "Amount Mod3", special(TextKind::ModAmount)},
    {"M05Am", "Amount Mod4", special(TextKind::ModAmount)},
    {"M06Am", "Amount Mod5", special(TextKind::ModAmount)},
    {"M07Am", "Amount Mod6", special(TextKind::ModAmount)},
    {"M08Am", "Amount Mod7", special(TextKind::ModAmount)},
    {"M09Am", "Amount Mod8", special(TextKind::ModAmount)},
    {"M10Am", "Amount Mod9", special(TextKind::ModAmount)},
};

// Every extended index is a switch, a mode or a route.
constexpr ParameterInfo kMatrixRoute = choice({nullptr, nullptr, kNoText});

// clang-format off
const ParameterInfo kExtendedTable[kExtendedIndexCount] = {
    choice({nullptr, "Osc1 Saw Tri", kNoText}),
    choice({nullptr, "Osc1 Square", kNoText}),
    choice({nullptr, nullptr, kNoText}),  // OSC1_KEYB and the routing switches 3-5 have no name
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, "Filtre1 Type", kNoText}),
    choice({nullptr, "Lfo1 Wave", special(TextKind::WaveName)}),
    choice({nullptr, "Lfo1 Mode", special(TextKind::LfoMode)}),
    choice({nullptr, "Lfo1 Sync", kNoText}),
    choice({nullptr, "Osc2 Saw Tri", kNoText}),
    choice({nullptr, "Osc2 Square", kNoText}),
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, nullptr, kNoText}),
    choice({nullptr, "Filtre2 Type", kNoText}),
    choice({nullptr, "Lfo2 Wave", special(TextKind::WaveName)}),
    choice({nullptr, "Lfo2 Mode", special(TextKind::LfoMode)}),
    choice({nullptr, "Lfo2 Sync", kNoText}),
    choice({nullptr, "Range Osc1", special(TextKind::FootageName)}),
    choice({nullptr, "Range Osc2", special(TextKind::FootageName)}),
    choice({nullptr, "Lfo Link", kNoText}),
    choice({nullptr, "Osc Synchro", kNoText}),
    // 24-43: the modulation-matrix routes (source and destination numbers), without names or texts
    kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute,
    kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute,
    kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute, kMatrixRoute,
};
// clang-format on

constexpr TextRule kSubDepthText = value("%.4f ", curveSubDepth, true);
// A Pan rule, so the text shows both sides, 1 - v as left and v as right.
constexpr TextRule kPan = special(TextKind::Pan);
// The voice level switches at voiceLevelBranch. Two levels on opposite sides of that switch are
// not the same step, even though they are close on the level slope.
constexpr TextRule kVoiceLevel = switching(special(TextKind::VoiceLevelDb), voiceLevelBranch);
// A plain Value rule that is not inverted, so its branch function gets v. The per-voice "Detun"
// entry is a DetuneCents rule, so its branch gets 1 - v through the same detuneBranch.
constexpr TextRule kVoiceDetune = switching(value("%.4f ", curveDetune), detuneBranch);

// Indexed by global index; the trailing comments give the id of each row, starting at 496 for
// index 0 and counting up one per row. Rows 517 and 518 also carry a tremolo display name, which
// writeDisplayName picks while the chorus/tremolo switch of the current program reads 0.5 or more.
const ParameterInfo kGlobalTable[kGlobalIndexCount] = {
    {"subfrq", "Sub Speed", value("%.2f Hz", curveSubSpeedHz, true)},  // 496
    {"subAvco", "Sub Vco", kSubDepthText},
    {"subAvcf", "Sub Vcf", kSubDepthText},
    {"subAvca", "Sub Vca", kInvertedPlain},
    {"ringAt", "RingMod Attack", value("%.2f ms", curveRingAttackMs, true)},  // 500
    {"ringDc", "RingMod Decay", value("%.2f ms", curveRingDecayMs, true)},
    {"ringDp", "RingMod Depth", kInvertedPlain},
    {"ringSp", "RingMod Speed", value("%.2f Hz", curveRingSpeedHz, true, 0.5f)},
    {"ringMo", "RingMod Modulation", kInvertedPlain},
    {"brill", "Brilliance", value("%.4f ", curveGlobalTrim)},  // 505
    {"resonn", "Resonance", value("%.4f ", curveGlobalTrim)},
    {"atinit", "Initial Pitch", kInvertedPlain},
    {"atspee", "AfterTouch Sub Speed", kInvertedPlain},
    {"atavco", "AfterTouch Sub Vco", kInvertedPlain},
    {"atavcf", "AfterTouch Sub Vcf", kInvertedPlain},  // 510
    {"kbbrlo", "Keyboard Low Brilliance", kBipolar},
    {"kbbrhi", "Keyboard High Brilliance", kBipolar},
    {"kblvlo", "Keyboard Low Level", kBipolar},
    {"kblvhi", "Keyboard High Level", kBipolar},
    {"volume", "General Level", levelDb(curveMasterLevel)},  // 515
    {"portam", "Portamento Time", value("%.2f ms", curvePortamentoMs)},
    {"specho", "Chorus Speed", special(TextKind::ChorusSpeed), "Tremolo Speed"},
    {"depcho", "Chorus Depth", kPlain, "Tremolo Depth"},
    {"spedel", "Delay Time", syncedTime(kDelaySyncId, false, "%.2f ms")},
    {"depdel", "Delay FeedBack", kPlain},  // 520
    {"drydel", "Delay Wet", kPlain},
    {"panv1", "Voice1 Panorama", kPan},  // 522
    {"panv2", "Voice2 Panorama", kPan},
    {"panv3", "Voice3 Panorama", kPan},
    {"panv4", "Voice4 Panorama", kPan},
    {"panv5", "Voice5 Panorama", kPan},
    {"panv6", "Voice6 Panorama", kPan},
    {"panv7", "Voice7 Panorama", kPan},
    {"panv8", "Voice8 Panorama", kPan},
    {"volv1", "Voice1 Level", kVoiceLevel},  // 530
    {"volv2", "Voice2 Level", kVoiceLevel},
    {"volv3", "Voice3 Level", kVoiceLevel},
    {"volv4", "Voice4 Level", kVoiceLevel},
    {"volv5", "Voice5 Level", kVoiceLevel},
    {"volv6", "Voice6 Level", kVoiceLevel},
    {"volv7", "Voice7 Level", kVoiceLevel},
    {"volv8", "Voice8 Level", kVoiceLevel},
    {"Tunv1", "Voice1 Detune", kVoiceDetune},  // 538
    {"Tunv2", "Voice2 Detune", kVoiceDetune},
    {"Tunv3", "Voice3 Detune", kVoiceDetune},
    {"Tunv4", "Voice4 Detune", kVoiceDetune},
    {"Tunv5", "Voice5 Detune", kVoiceDetune},
    {"Tunv6", "Voice6 Detune", kVoiceDetune},
    {"Tunv7", "Voice7 Detune", kVoiceDetune},
    {"Tunv8", "Voice8 Detune", kVoiceDetune},
    {"Bend", nullptr, kBipolar},  // 546
    {"Mod", "Modulation Wheel", kPlain},
    {"exp", nullptr, kNoText},  // 548
};

// Continuous here: the listening frequency, the sustain time, the arpeggiator speed and the tunings;
// everything else is a patch number, a zone setting, a switch, a mode, a transposition or a position.
// clang-format off
const ParameterInfo kInstrumentTable[kInstrumentIndexCount] = {
    choice({nullptr, nullptr, kNoText}),  // 2000
    choice({nullptr, nullptr, kNoText}),  // 2001
    choice({nullptr, nullptr, kNoText}),  // 2002
    choice({nullptr, nullptr, kNoText}),  // 2003
    choice({nullptr, nullptr, kNoText}),  // 2004
    choice({nullptr, nullptr, kNoText}),  // 2005
    choice({nullptr, nullptr, kNoText}),  // 2006
    choice({nullptr, nullptr, kNoText}),  // 2007
    choice({nullptr, nullptr, kNoText}),  // 2008
    choice({nullptr, nullptr, kNoText}),  // 2009
    choice({nullptr, nullptr, kNoText}),  // 2010
    choice({nullptr, nullptr, kNoText}),  // 2011
    choice({nullptr, nullptr, kNoText}),  // 2012
    choice({nullptr, nullptr, kNoText}),  // 2013
    choice({nullptr, nullptr, kNoText}),  // 2014
    choice({nullptr, nullptr, kNoText}),  // 2015
    choice({nullptr, "Voice 1 Portamento On", kNoText}),  // 2016
    choice({nullptr, "Voice 2 Portamento On", kNoText}),  // 2017
    choice({nullptr, "Voice 3 Portamento On", kNoText}),  // 2018
    choice({nullptr, "Voice 4 Portamento On", kNoText}),  // 2019
    choice({nullptr, "Voice 5 Portamento On", kNoText}),  // 2020
    choice({nullptr, "Voice 6 Portamento On", kNoText}),  // 2021
    choice({nullptr, "Voice 7 Portamento On", kNoText}),  // 2022
    choice({nullptr, "Voice 8 Portamento On", kNoText}),  // 2023
    choice({nullptr, "Voice 1 Ring Modulation On", kNoText}),  // 2024
    choice({nullptr, "Voice 2 Ring Modulation On", kNoText}),  // 2025
    choice({nullptr, "Voice 3 Ring Modulation On", kNoText}),  // 2026
    choice({nullptr, "Voice 4 Ring Modulation On", kNoText}),  // 2027
    choice({nullptr, "Voice 5 Ring Modulation On", kNoText}),  // 2028
    choice({nullptr, "Voice 6 Ring Modulation On", kNoText}),  // 2029
    choice({nullptr, "Voice 7 Ring Modulation On", kNoText}),  // 2030
    choice({nullptr, "Voice 8 Ring Modulation On", kNoText}),  // 2031
    choice({nullptr, "Voice 1 Effects On", kNoText}),  // 2032
    choice({nullptr, "Voice 2 Effects On", kNoText}),  // 2033
    choice({nullptr, "Voice 3 Effects On", kNoText}),  // 2034
    choice({nullptr, "Voice 4 Effects On", kNoText}),  // 2035
    choice({nullptr, "Voice 5 Effects On", kNoText}),  // 2036
    choice({nullptr, "Voice 6 Effects On", kNoText}),  // 2037
    choice({nullptr, "Voice 7 Effects On", kNoText}),  // 2038
    choice({nullptr, "Voice 8 Effects On", kNoText}),  // 2039
    choice({nullptr, "Sub Wave", special(TextKind::WaveName)}),  // 2040
    choice({nullptr, "Chorus On", kNoText}),  // 2041
    choice({nullptr, "Chorus/Tremolo", kNoText}),  // 2042
    choice({nullptr, "Delay On", kNoText}),  // 2043
    choice({nullptr, "Delay Sync", kNoText}),  // 2044
    choice({nullptr, "Pedal Sustain On", kNoText}),  // 2045
    choice({nullptr, "Pedal Port. On", kNoText}),  // 2046
    {nullptr, "Sustain Time", value("%.2f ms", curveSustainTimeMs)},  // 2047
    choice({nullptr, "Sustain Mode", kNoText}),  // 2048
    choice({nullptr, "Glissendo", kNoText}),  // 2049
    choice({nullptr, "Exp. Pedal", kNoText}),  // 2050
    choice({nullptr, "Exp. Wha Pedal", kNoText}),  // 2051
    choice({nullptr, "Voice1 Transpose", kTransposeText}),  // 2052
    choice({nullptr, "Voice2 Transpose", kTransposeText}),  // 2053
    choice({nullptr, "Voice3 Transpose", kTransposeText}),  // 2054
    choice({nullptr, "Voice4 Transpose", kTransposeText}),  // 2055
    choice({nullptr, "Voice5 Transpose", kTransposeText}),  // 2056
    choice({nullptr, "Voice6 Transpose", kTransposeText}),  // 2057
    choice({nullptr, "Voice7 Transpose", kTransposeText}),  // 2058
    choice({nullptr, "Voice8 Transpose", kTransposeText}),  // 2059
    {nullptr, nullptr, kNoText},  // 2060
    choice({nullptr, nullptr, kNoText}),  // 2061
    choice({nullptr, nullptr, kNoText}),  // 2062
    choice({nullptr, nullptr, kNoText}),  // 2063
    choice({nullptr, nullptr, kNoText}),  // 2064
    choice({nullptr, nullptr, kNoText}),  // 2065
    choice({nullptr, nullptr, kNoText}),  // 2066
    choice({nullptr, nullptr, kNoText}),  // 2067
    choice({nullptr, nullptr, kNoText}),  // 2068
    choice({nullptr, nullptr, kNoText}),  // 2069
    choice({nullptr, nullptr, kNoText}),  // 2070
    choice({nullptr, nullptr, kNoText}),  // 2071
    choice({nullptr, nullptr, kNoText}),  // 2072
    choice({nullptr, nullptr, kNoText}),  // 2073
    choice({nullptr, nullptr, kNoText}),  // 2074
    choice({nullptr, nullptr, kNoText}),  // 2075
    choice({nullptr, nullptr, kNoText}),  // 2076
    choice({nullptr, nullptr, kNoText}),  // 2077
    choice({nullptr, nullptr, kNoText}),  // 2078
    choice({nullptr, nullptr, kNoText}),  // 2079
    choice({nullptr, nullptr, kNoText}),  // 2080
    choice({nullptr, "Arpeggiator Mode", special(TextKind::ArpMode)}),  // 2081
    {nullptr, "Arpeggiator Speed", syncedTime(kArpSyncId, true, "%.2f ms ")},  // 2082
    choice({nullptr, "Arpeggiator Sync", kNoText}),  // 2083
    choice({nullptr, "Arpeggiator Hold", kNoText}),  // 2084
    choice({nullptr, "Arpeggiator Octave ", special(TextKind::ArpOctaves)}),  // 2085
    choice({nullptr, "Arpeggiator Play", kNoText}),  // 2086
    choice({nullptr, "Arpeggiator Repeat", special(TextKind::ArpRepeats)}),  // 2087
    choice({nullptr, nullptr, kNoText}),  // 2088
    choice({nullptr, nullptr, kNoText}),  // 2089
    choice({nullptr, "PitchBend Coarse", special(TextKind::BendCoarse)}),  // 2090
    choice({nullptr, "PitchBend Enabled", kNoText}),  // 2091
    choice({nullptr, nullptr, kNoText}),  // 2092
    choice({nullptr, nullptr, kNoText}),  // 2093
    choice({nullptr, nullptr, kNoText}),  // 2094
    choice({nullptr, nullptr, kNoText}),  // 2095
    choice({nullptr, nullptr, kNoText}),  // 2096
    {nullptr, "Voice1 Tune", kVoiceTuneText},  // 2097
    {nullptr, "Voice2 Tune", kVoiceTuneText},  // 2098
    {nullptr, "Voice3 Tune", kVoiceTuneText},  // 2099
    {nullptr, "Voice4 Tune", kVoiceTuneText},  // 2100
    {nullptr, "Voice5 Tune", kVoiceTuneText},  // 2101
    {nullptr, "Voice6 Tune", kVoiceTuneText},  // 2102
    {nullptr, "Voice7 Tune", kVoiceTuneText},  // 2103
    {nullptr, "Voice8 Tune", kVoiceTuneText},  // 2104
    {nullptr, "ObelV General Tune", switching(value("%.4f", curveDetune), detuneBranch)},  // 2105
    choice({nullptr, nullptr, kNoText}),  // 2106
    choice({nullptr, nullptr, kNoText}),  // 2107
    choice({nullptr, nullptr, kNoText}),  // 2108
};
// clang-format on

const ParameterInfo kUnknownParameter{nullptr, nullptr, kNoText};

// The table size is deduced from the array, so growing a table needs no change here. A negative
// index, or one at or past Count, gets kUnknownParameter instead of reading outside the array.
template <std::size_t Count>
const ParameterInfo& entryOf(const ParameterInfo (&table)[Count], int index) {
    return index >= 0 && static_cast<std::size_t>(index) < Count ? table[index] : kUnknownParameter;
}

}  // namespace

// Picks the table by kind; each branch goes through entryOf and shares its bounds fallback.
const ParameterInfo& parameterInfo(ParameterKind kind, int index) {
    switch (kind) {
        case ParameterKind::PerPatch: return entryOf(kPerVoiceTable, index);
        case ParameterKind::PerPatchExtended: return entryOf(kExtendedTable, index);
        case ParameterKind::Global: return entryOf(kGlobalTable, index);
        case ParameterKind::Instrument: return entryOf(kInstrumentTable, index);
    }
    // Reached only for a kind value outside the four named enumerators; it gets the same fallback
    // as an index out of range.
    return kUnknownParameter;
}

// Splits the id into kind and index and looks the entry up. writeShortName and writeDisplayName
// use this overload.
const ParameterInfo& parameterInfo(ParameterId id) {
    const ParameterAddress address = splitParameterId(id);
    // A negative id that splits as per-patch gets the unknown entry, so it never reads a per-voice
    // row through whatever index the split produced for it.
    if (address.kind == ParameterKind::PerPatch && id < 0) return kUnknownParameter;
    return parameterInfo(address.kind, address.index);
}

// Unknown entries keep the default ValueKind::Continuous, so ids outside every table answer false.
bool holdsChoices(ParameterId id) { return parameterInfo(id).values == ValueKind::Choice; }

namespace {

// Where a stored value v lies on the laws of its rule: the step its text shows and the side of
// each switch.
struct LawPlace {
    // The whole number, or the truncated tempo ratio, that the text shows; 0 for rules without
    // steps.
    int step = 0;
    // The branch function's answer for the value; 0 for rules without a branch.
    int branch = 0;
    bool operator==(const LawPlace& other) const { return step == other.step && branch == other.branch; }
};

// True for whole-number texts and for the LfoRate and SyncedTime rules, the two builders that set
// tempoCurve.
bool hasSteps(const TextRule& rule) { return rule.kind == TextKind::WholeNumber || rule.tempoCurve != nullptr; }

// Computes the step and branch of v under a rule. Rules without steps or branch give {0, 0} for
// every v, so onSameStep then treats any two values as the same.
LawPlace lawPlace(const TextRule& rule, float v) {
    // x is the argument the curves and branch functions read: 1 - v for inverted rules and for
    // DetuneCents, otherwise v. The WholeNumber step below still uses v, as its text does.
    const float x = rule.inverted || rule.kind == TextKind::DetuneCents ? 1.0f - v : v;
    LawPlace place;
    // Transposition example: v = 0.51 gives 0.72 and step 0, the same step as v = 0.5, while v =
    // 0.52 gives 1.44 and step 1.
    if (rule.kind == TextKind::WholeNumber) place.step = truncateToInt(rule.scale * v + rule.offset);
    // Each sixteenth step of a tempo curve answers a ratio of its own.
    if (rule.tempoCurve != nullptr) place.step = truncateToInt(rule.tempoCurve(x));
    // Branch functions such as pulseWidthRouteBranch return 0 or 1. For the LFO PWM rows, a depth
    // of exactly 0 and any other depth land on different branches.
    if (rule.branch != nullptr) place.branch = rule.branch(x);
    return place;
}

}  // namespace

// Compares two stored values of an id by their place on its law. Values of a continuous parameter
// on the same step and branch compare equal however far apart they lie, while choices without
// steps must match exactly.
bool onSameStep(ParameterId id, float a, float b) {
    const ParameterInfo& info = parameterInfo(id);
    // The comparison is on the bits, not ==, so 0.0f and -0.0f count as different while a NaN
    // matches a NaN with the same bits. Matrix routes, switches and modes take this path.
    if (info.values == ValueKind::Choice && !hasSteps(info.text)) return std::memcmp(&a, &b, sizeof a) == 0;
    // Choices with steps, such as the transposes and accords, and all continuous rules are
    // compared by step and branch.
    return lawPlace(info.text, a) == lawPlace(info.text, b);
}

}  // namespace obel
