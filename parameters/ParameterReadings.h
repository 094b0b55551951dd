// How the dispatcher reads switch, threshold and whole-number words into engine field values.
#pragma once

#include <cstdint>

namespace obel {

// A two-position switch is on from 0.5.
inline int32_t switchOn(float word) { return word >= 0.5f ? 1 : 0; }

// The LFO reaches its oscillator's pulse-width input only while its depth word is not zero.
inline bool lfoReachesPulseWidth(float depth) { return depth != 0.0f; }

// LFO and sub-oscillator wave code on six equal steps (68 is never sent).
inline int32_t lfoWaveCode(float word) {
    if (word < 0.16666667f) return 70;
    if (word < 0.33333334f) return 69;
    if (word < 0.5f) return 65;
    if (word < 0.6666667f) return 66;
    if (word < 0.8333333f) return 67;
    return 64;
}

// Oscillator range (footage) in semitones.
inline int32_t rangeSemitones(float word) {
    if (word < 0.16666667f) return 24;
    if (word < 0.33333334f) return 19;
    if (word < 0.5f) return 12;
    if (word < 0.6666667f) return 7;
    if (word < 0.8333333f) return 0;
    return -12;
}

// The three-position saw/triangle switch: off, triangle, saw.
struct SawTriangle {
    int32_t saw;
    int32_t triangle;
};
inline SawTriangle sawTriangle(float word) {
    if (word < 0.33333334f) return {0, 0};
    if (word < 0.6666667f) return {0, 1};
    return {1, 0};
}

enum class LfoTrigger { Follow, Retrigger, Free };
inline LfoTrigger lfoTrigger(float word) {
    const double v = word;
    if (v < 1.0 / 3.0) return LfoTrigger::Follow;
    if (v < 2.0 / 3.0) return LfoTrigger::Retrigger;
    return LfoTrigger::Free;
}

// Zone assignment mode word, read as the zone menu reads it: the word truncated to the menu's
// index 0-6 (Random, Rotate, ReAssign, Reset, UniLow, UniHigh, UniLast), words below 1 (and NaN)
// giving 0, words from 6 up giving 6. Menu index 0 is engine mode 7; the others are their own mode.
inline int32_t zoneModeMenuIndex(float word) {
    if (!(word >= 1.0f)) return 0;
    if (word >= 6.0f) return 6;
    return static_cast<int32_t>(word);
}
inline int32_t zoneAssignMode(float word) {
    const int32_t index = zoneModeMenuIndex(word);
    return index == 0 ? 7 : index;
}

// Arpeggiator mode option, compared in double precision: 4 below 0.2 down to 0 from 0.8.
inline int32_t arpeggiatorOption(float word) {
    const double v = word;
    if (v < 0.2) return 4;
    if (v < 0.4) return 3;
    if (v < 0.6) return 2;
    if (v < 0.8) return 1;
    return 0;
}

// Arpeggiator repeats and octaves: 1 to 4 on quarter steps.
inline int32_t arpeggiatorSteps(float word) {
    if (word < 0.25f) return 1;
    if (word < 0.5f) return 2;
    if (word < 0.75f) return 3;
    return 4;
}

}  // namespace obel
