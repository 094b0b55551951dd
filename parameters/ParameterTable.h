// The parameter table: for every index of every id kind, its short name, display name and the
// rule that turns its stored value into a value text.
#pragma once

#include "parameters/ParameterIds.h"

#include <cstdint>

namespace obel {

using ValueCurve = float (*)(float);
// Which step or branch of a law a value falls on (see the branch functions of ParameterCurves.h).
using ValueBranch = int (*)(float);

enum class TextKind : std::uint8_t {
    None,          // empty text
    Value,         // format(scale * curve(v or 1 - v) + offset); no curve means v itself
    LevelDb,       // v <= 0: "-200 dB"; else 20 log10(curve(v)), "%.2f dB"
    WholeNumber,   // format(int(scale * v + offset)), truncated toward zero
    LfoRate,       // free: curve(v) in Hz; synced (extended `syncRef` of the same patch): tempo text
    SyncedTime,    // free: curve(v or 1 - v) in ms; synced (id `syncRef`): tempo text
    DetuneCents,   // (curveDetune(1 - v) - 1) x 33.33, "%.4f cent"
    ModAmount,     // curveModAmount(v), "%.4f "
    Pan,           // "%.2f L %.2f R" of 1 - v and v
    VoiceLevelDb,  // decibels of curveVoiceLevel, "0.0 dB" at the top
    ChorusSpeed,   // chorus: 0.1 x curveChorusSpeedHz(v); tremolo: curveChorusSpeedHz(v)
    WaveName,      // Rand, Noise, Square, Saw up, Saw down, Sine
    LfoMode,       // mono, trigg, free
    FootageName,   // oscillator range names
    ArpMode,
    ArpOctaves,
    ArpRepeats,
    BendCoarse,
};

struct TextRule {
    TextKind kind = TextKind::None;
    ValueCurve curve = nullptr;
    bool inverted = false;  // the curve reads 1 - v
    float scale = 1.0f;
    float offset = 0.0f;
    const char* format = nullptr;
    ValueCurve tempoCurve = nullptr;  // LfoRate and SyncedTime: the ratio while synced
    int syncRef = 0;                  // LfoRate: extended index; SyncedTime: id
    // Where the law the value is read through switches (its answer jumps, or a route comes or
    // goes): the side of each switch that the curve's argument (1 - v for an inverted rule and for
    // DetuneCents) lies on. None: the law is continuous.
    ValueBranch branch = nullptr;
};

// What the stored values of a parameter stand for. A blend of two choices (a matrix route, a patch
// number, a mode, a switch position, a whole number of semitones) is neither of them, often another
// choice altogether.
enum class ValueKind : std::uint8_t {
    Continuous,
    Choice,
};

struct ParameterInfo {
    const char* shortName;    // per-voice: the index part after "s<voice>"; nullptr: "def"
    const char* displayName;  // nullptr: no name
    TextRule text;
    const char* tremoloDisplayName = nullptr;  // name while the chorus/tremolo switch reads tremolo
    ValueKind values = ValueKind::Continuous;
};

// The entry of an index of a kind; an index outside the kind's table gets an entry without names
// and without text.
const ParameterInfo& parameterInfo(ParameterKind kind, int index);

// The entry of an id (by its kind and index), with the same fallback.
const ParameterInfo& parameterInfo(ParameterId id);

// True for an id whose values are choices; false for continuous ones and ids outside every table.
bool holdsChoices(ParameterId id);

// Whether two stored values of the id mean the same to the sound: on the same step of its law (the
// whole number or the synced tempo ratio its text shows, which a free LFO or delay keeps for a
// later sync) and on the same side of each switch of it, so that they differ at most along a
// continuous slope. A choice without such steps means the same only as the same value, bit for
// bit. Any thread.
bool onSameStep(ParameterId id, float a, float b);

}  // namespace obel
