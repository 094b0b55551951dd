// Plain value records of the settings and running state that the engine itself keeps.
#pragma once

#include <cstdint>

#include "engine/EngineConstants.h"
#include "engine/EngineTables.h"

namespace obel {

// One smoothing step s += (target - s) * k; the +-1e-25 flushes values that have decayed to
// denormal size to zero.
inline float smoothToward(float value, float target, float k) {
    return (value - (value - target) * k + 1e-25f) - 1e-25f;
}

enum LineIndex : int { kLine1 = 0, kLine2 = 1 };
constexpr int kOmniChannel = 16;

// The four filters of a slot, in the order the commands and the routing number them.
enum FilterIndex : int { kHighPass1 = 0, kHighPass2 = 1, kLowPass1 = 2, kLowPass2 = 3, kFilterCount = 4 };

// Pitch and waveform settings of one synthesis line of one slot. The pitch product is kept up to
// date with its factors by the commands; the render multiplies it into the slot's frequency.
struct LineSettings {
    float width = 0.0f;        // pulse width 0..0.99
    float accordRatio = 0.0f;  // frequency ratios, 1 = unison
    float detune = 0.0f;
    float transposeRatio = 0.0f;
    float voiceDetune = 0.0f;
    float footageRatio = 0.0f;
    float pitchProduct = 0.0f;
    int32_t fixedPitch = 0;  // 1: the line plays 261.62 Hz whatever the key
};

// Everything the engine keeps per slot (one copy of one engine voice).
struct SlotSettings {
    LineSettings line[kLineCount];
    int32_t syncMode = 0;  // line I only
    float voiceTune = 0.0f;
    float cutoffTune = 0.0f;
    float cutoff[kFilterCount] = {};  // Hz
    float resonance[kFilterCount] = {};
    float pan = 0.0f;  // 0..1, 1 = left
    float level = 0.0f;
    float balance = 0.0f;  // 1 = line I only, 0 = line II only
    int32_t portamentoOn = 0;
    int32_t ringOn = 0;
    int32_t effectsOn = 0;
    float smoothedPanLeft = 0.0f;
    float smoothedPanRight = 0.0f;
    float smoothedGain[kLineCount] = {};
    float aftertouch = 0.0f;  // smoothed
    float aftertouchTarget = 0.0f;
    float initialPitchFactor = 0.0f;  // non-zero for one block after a slot start
    float initialPitchCoefficient = 0.0f;
    float currentFrequency = 0.0f;  // Hz
    float glidePosition = 0.0f;     // in keys
    int32_t key = 0;                // > 0 while held; -k once released (free, last played k)
    float velocity = 0.0f;          // 0..1
    int32_t state = 0;              // SlotState
    int32_t previousState = 0;      // state at the end of the previous block
    float keyFrequency = 0.0f;      // Hz
};

// Engine-wide controllers: targets set by commands, values smoothed once per block.
struct ControllerState {
    float wheelTarget = 0.0f;
    float wheel = 0.0f;
    float bendTarget = 0.0f;
    float bend = 0.0f;
    float expressionTarget = 0.0f;
    float expression = 0.0f;
    float globalAftertouch = 0.0f;
    int32_t wheelToAftertouch = 0;  // the wheel also drives every slot's aftertouch
};

// One-pole coefficients k(t) = 1 - exp(-1 / (t * samples per ms)), applied once per block.
struct SmoothingCoefficients {
    float bendSlow = 0.0f;    // k(0.8), bend within half its range of the target
    float bendFast = 0.0f;    // k(0.02), larger bend jumps
    float aftertouch = 0.0f;  // k(3)
    float wheel = 0.0f;       // k(3), wheel and expression
    float gains = 0.0f;       // k(10), line gains and pan
};

struct GlideSettings {
    float portamentoCoefficient = 1.0f;  // 1 = no portamento
    float glideTime = 1.0f;              // the glide covers 127 keys in this many blocks
    float initialPitchAmount = 0.0f;     // semitones below the key at full velocity
    int32_t glissando = 0;               // glide in semitone steps
};

struct PedalSwitches {
    int32_t sustainPedal = 0;
    int32_t pedalPortamento = 0;  // glide only while the sustain pedal is down
    int32_t pedalSustainEnabled = 0;
    int32_t sustainMode = 0;  // a new note cuts short the notes releasing in its zone
    int32_t expressionPedal = 0;
    int32_t wha = 0;  // with the expression pedal: the output stage mode
};

// Keyboard scaling factors -1..1 for keys below and above key 64.
struct KeyScaling {
    float brillianceLow = 0.0f;
    float brillianceHigh = 0.0f;
    float levelLow = 0.0f;
    float levelHigh = 0.0f;
};

struct EffectSwitches {
    int32_t ringOn = 0;
    int32_t chorusActive = 0;
    int32_t delayOn = 0;
};

struct KeyboardZone {
    int32_t channel = kOmniChannel;  // 0-15, 16 = omni
    int32_t lowKey = 0;              // inclusive
    int32_t highKey = 127;
    int32_t assignMode = 1;
    int32_t arpeggiatorOn = 0;
    int32_t voices[kEngineVoiceCount] = {};  // engine voices, ascending, -1 = empty
    int32_t voiceCount = 0;
    int32_t rotationIndex = 0;
    int32_t heldKeys[kKeyCount] = {};  // keys the allocator holds, -1 = free
    int32_t heldCount = 0;
    int32_t soundingCount = 0;
    int32_t keysDown = 0;
    int32_t chordStartKey = 72;
    int32_t blocksSinceChordStart = 0;
};

}  // namespace obel
