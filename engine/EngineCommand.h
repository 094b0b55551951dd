// The command record and the command codes through which everything that changes the sound reaches the engine.
#pragma once

#include <cstdint>

namespace obel {

// The sender fills the fields a code reads; the others may hold anything. Every field is 32 bits wide
// and the order is fixed: the plug-in fills one shared record for all its senders.
struct EngineCommand {
    float sampleRate;  // Hz (init, ENG_SAMPLE_RATE)
    int32_t count;     // output channel count (init); copies per voice (ENG_VOICE_COPIES)
    int32_t flag;      // note kind (105 on, 112 off); on/off flags; master slot of ENG_LFO_MASTER
    int32_t key;       // MIDI key; -1 = all keys
    int32_t velocity;  // MIDI velocity
    int32_t channel;   // MIDI channel of a note event
    float attack;      // envelope attack in ms; ring-modulator attack time
    float decay;       // envelope decay in ms; ring-modulator decay time
    float release;     // envelope release in ms; pedal release offset in ms
    float initialLevel;
    float attackLevel;  // envelope attack level; ring-modulator sweep depth
    float sustainLevel;
    int32_t voice;       // engine voice 0-7
    int32_t fixedPitch;  // 1 = the line ignores the keys
    float width;         // oscillator pulse width
    float factor;        // a pitch factor (detune, voice detune, master tune) or the voice-tune spread
    int32_t semitones;   // signed semitone count, -36..71
    int32_t sawOn;
    int32_t squareOn;
    int32_t triangleOn;
    int32_t syncMode;  // oscillator sync mode of line I
    float resonance;
    float cutoff;  // Hz
    int32_t switchOn;
    float bend;   // pitch-bend position; bend range (0..1 of 24 semitones)
    float wheel;  // modulation wheel or expression position
    float aftertouch;
    float portamentoTime;  // 0 = off
    int32_t selector;      // envelope 0-3, LFO 0-1, matrix slot or mixer cell
    float value;           // a level, gain, amount or balance
    float pan;             // 0..1
    float amount1;
    float amount2;
    float amount3;
    float amount4;
    float rate;           // LFO, sub-oscillator, ring-modulator or chorus rate
    int32_t mode;         // LFO or sub-oscillator wave code, chorus mode
    int32_t syncOn;       // tempo sync (LFO, arpeggiator, delay)
    float tempo;          // beats per minute
    int32_t ratio;        // tempo-sync ratio
    int32_t zone;         // keyboard zone
    int32_t zoneChannel;  // 0-15, 16 = omni
    int32_t lowKey;
    int32_t highKey;
    int32_t assignMode;  // voice assignment mode 1-7
    int32_t arpPlay;
    int32_t arpHold;
    float time;  // arpeggiator period or delay time in ms
    int32_t octaves;
    int32_t repeats;
    int32_t option;  // arpeggiator mode; sustain mode; wha switch
};

static_assert(sizeof(EngineCommand) == 51 * 4, "the command record is 51 fields of 32 bits");

// Note kinds carried in `flag` by ENG_NOTE_EVENT.
constexpr int32_t kNoteOnKind = 105;
constexpr int32_t kNoteOffKind = 112;

enum EngineCommandCode : int32_t {
    ENG_NOTE_EVENT = 1,
    ENG_SAMPLE_RATE = 2,
    ENG_HP1_CUTOFF_RES = 3,
    ENG_HP2_CUTOFF_RES = 4,
    ENG_LP1_CUTOFF_RES = 5,
    ENG_LP2_CUTOFF_RES = 6,
    ENG_OSC1_SHAPE = 7,
    ENG_OSC2_SHAPE = 8,
    ENG_OSC1_DETUNE = 9,
    ENG_OSC2_DETUNE = 16,
    ENG_OSC1_WAVE = 17,
    ENG_OSC2_WAVE = 18,
    ENG_LINE1_TRANSPOSE = 19,
    ENG_LINE2_TRANSPOSE = 20,
    ENG_OSC1_PWM = 21,
    ENG_OSC2_PWM = 22,
    ENG_OSC1_SUB = 23,
    ENG_OSC2_SUB = 24,
    ENG_HP1_BRILLIANCE = 25,
    ENG_HP2_BRILLIANCE = 32,
    ENG_LP1_BRILLIANCE = 33,
    ENG_LP2_BRILLIANCE = 34,
    ENG_HP1_SUB = 35,
    ENG_HP2_SUB = 36,
    ENG_LP1_SUB = 37,
    ENG_LP2_SUB = 38,
    ENG_VCA1_LEVEL = 39,
    ENG_VCA2_LEVEL = 40,
    ENG_VCA1_SUB = 41,
    ENG_VCA2_SUB = 48,
    ENG_VCA1_TOUCH = 49,
    ENG_VCA2_TOUCH = 50,
    ENG_MOD_AMOUNT = 51,
    ENG_PORTAMENTO = 52,
    ENG_LFO_PARAMS = 53,
    ENG_EG_PARAMS = 55,
    ENG_KEY_SCALING = 56,
    ENG_SUBOSC_PARAMS = 57,
    ENG_SUBOSC_TOUCH_SPEED = 64,
    ENG_RINGMOD_PARAMS = 65,
    ENG_FILTER_GLOBAL = 66,
    ENG_VOICE_PAN = 67,
    ENG_VOICE_LEVEL = 68,
    ENG_LINE_MIX = 69,
    ENG_MASTER_LEVEL = 70,
    ENG_VOICE_PORTAMENTO = 71,
    ENG_VOICE_RING = 72,
    ENG_VOICE_EFFECTS = 73,
    ENG_CHORUS = 80,
    ENG_AFTERTOUCH = 81,
    ENG_ZONE = 82,
    ENG_VOICE_ZONE = 83,
    ENG_WHEEL = 85,
    ENG_BEND = 86,
    ENG_MIXER_CELL = 87,
    ENG_FILTER1_TYPE = 88,
    ENG_FILTER2_TYPE = 89,
    ENG_ARPEGGIATOR = 96,
    ENG_DELAY = 97,
    ENG_SUSTAIN_PEDAL = 98,
    ENG_PEDAL_SETUP = 99,
    ENG_EXPRESSION = 100,
    ENG_EXPR_PEDAL_MODE = 101,
    ENG_LFO_MASTER = 102,
    ENG_BEND_RANGE = 103,
    ENG_VOICE_COPIES = 104,
    ENG_MASTER_TUNE = 113,
    ENG_VOICE_TUNE = 114,
};

}  // namespace obel
