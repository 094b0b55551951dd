// The program record: the whole state of one program, which is also the host's VST chunk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace obel {

// The chunk is the in-memory image of the record, byte for byte. Its stored format is
// little-endian IEEE 754 single floats (and one little-endian int32), so the record can only be
// handed out as it lies in memory on a little-endian machine.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the program chunk is the little-endian record image");

constexpr int kPatchCount = 8;                   // voice blocks 0-7 of a record
constexpr int kProgramVoiceCount = 8;            // voices 1-8 of the instrument
constexpr int kProgramLineCount = 2;             // lines I and II of a voice block (the engine's kLineCount)
constexpr int kProgramZoneCount = 4;             // keyboard zones (the engine's kZoneCount)
constexpr int kModulationSlotCount = 20;         // slots held by a voice block
constexpr int kAddressableModulationSlots = 10;  // slots 1-10 have parameter ids
constexpr std::size_t kProgramPathSize = 98;     // at most 97 characters and the NUL
constexpr std::size_t kProgramNameSize = 50;     // at most 49 characters and the NUL

// One synthesis line (39 words). Field names drop the line digit of their identifiers:
// `RANGE` holds RANGE1 in line I and RANGE2 in line II, `OSC_WIDTH` OSC1_WIDTH / OSC2_WIDTH, ...
struct VoiceLine {
    float RANGE;         // oscillator range (footage)
    float OSC_WIDTH;     // pulse width
    float OSC_SINUS;     // sine level
    float OSC_NOISE;     // noise level
    float OSC_ACCORD;    // coarse tuning
    float CUTOFF_HIGHT;  // high-pass cutoff
    float RES_HIGHT;     // high-pass resonance
    float CUTOFF_LOW;    // low-pass cutoff
    float RES_LOW;       // low-pass resonance
    float LEVEL_VCF;     // filter level
    float VOLUME_VCA;    // amplifier level
    float INITIAL_BRILLANCE;
    float INITIAL_LEVEL;
    float AFTER_BRILLANCE;
    float AFTER_LEVEL;
    float LFO_SPEED;
    float LFO_DEPTH_PWM;
    float LFO_WAVE;
    float LFO_TRIGG;
    float LFO_SYNC;
    float ATTACK_TEMPS_VCF;
    float DECAY_TEMPS_VCF;
    float reserved88;
    float RELEASE_TEMPS_VCF;
    float INIT_LEVEL_VCF;
    float ATTACK_LEVEL_VCF;
    float ATTACK_TEMPS_VCA;
    float DECAY_TEMPS_VCA;
    float SUSTAIN_LEVEL_VCA;
    float RELEASE_TEMPS_VCA;
    float reserved120;
    float reserved124;
    float OSC_SAW_TRI;  // waveform switch, three positions
    float OSC_SQR;      // waveform switch
    float OSC_KEYB;
    float OSC_ON_SIN;
    float ON_HIGHT;
    float ON_LOW;
    float FILTRE_TYPE;
};

// One modulation-matrix slot: destination choice, source choice (whole numbers) and amount (0..1).
struct ModulationSlot {
    float OUTPUT;
    float INPUT;
    float AMOUNT;
};

// The block of one patch (568 bytes).
struct VoiceBlock {
    VoiceLine lines[kProgramLineCount];
    float OSC1_SYNCHRO;
    float OSC2_DERIVE;
    float DETUNE;                                     // detune between the two lines
    float MIXE;                                       // mix of the two lines
    ModulationSlot modulation[kModulationSlotCount];  // slot n (1-20) is modulation[n - 1]
};

// The five words of one keyboard zone.
struct ZoneWords {
    float INPUT;  // MIDI channel 0-15, 16 = every channel
    float INF;    // lowest key
    float SUP;    // highest key
    float MODE;   // assignment mode, a whole number
    float ARP;    // arpeggiator on
};

// The whole program (5,396 bytes). Groups of eight run voice 1 to voice 8.
struct ProgramRecord {
    VoiceBlock patches[kPatchCount];  // by patch number, not by voice

    float NUM_PATCH_VOIE[kProgramVoiceCount];  // patch played by each voice, whole numbers 0-7
    float AFFECTE_VOIE[kProgramVoiceCount];    // keyboard zone of each voice
    float PORTAMENTO_VOIE[kProgramVoiceCount];
    float RING_MOD_VOIE[kProgramVoiceCount];
    float EFFETS_VOIE[kProgramVoiceCount];
    float PANORAMIQUE_VOIE[kProgramVoiceCount];
    float VOLUME_VOIE[kProgramVoiceCount];
    float DETUNE_VOIE[kProgramVoiceCount];
    float TRANSPOSE_VOIE[kProgramVoiceCount];
    float pitchBend;
    float MODULATION_WHEEL_CONTROL;
    float expression;
    ZoneWords zones[kProgramZoneCount];
    float VIB_RATE;
    float VIB_AMOUNT_VCO;
    float VIB_AMOUNT_VCF;
    float VIB_AMOUNT_VCA;
    float VIB_WAVE;
    float RING_ATTACK;
    float RING_DECAY;
    float RING_DEPTH;
    float RING_SPEED;
    float RING_MODULATION;
    float BRILLANCE;
    float RESONANCE;
    float TOUCH_INITIAL;
    float TOUCH_SPEED;
    float TOUCH_AMOUNT_VCO;
    float TOUCH_AMOUNT_VCF;
    float KEYB_BRILLANCE_LOW;
    float KEYB_BRILLANCE_HIGHT;
    float KEYB_LEVEL_LOW;
    float KEYB_LEVEL_HIGHT;
    float VOLUME;
    float PORTAMENTO;
    float SPEED_CHORUS;
    float DEPTH_CHORUS;
    float ON_CHORUS;
    float TYPE_CHORUS;  // chorus or tremolo
    float SPEED_DELAI;
    float DEPTH_DELAI;
    float DRY_WET_DELAI;
    float ON_DELAI;
    float SYNC_DELAI;
    float PEDALE_SUSTAIN_ON;
    float PEDALE_PORTAMENTO_ON;
    float SUSTAIN_TIME;
    float MODUL_TO_VIB;
    float SUSTAIN_MODE;
    float GLISSENDO;
    float PEDALE_EXPRESSION;
    float PEDALE_WHA;
    float ARP_MODE;
    float ARP_SPEED;
    float ARP_SYNC;
    float ARP_HOLD;
    float ARP_OCTAVE;
    float ARP_PLAY;
    float ARP_REPEAT;
    float TRAPPE_MODUL;  // modulation matrix in use
    float TRAPPE_MULTI;  // single-voice mode
    float PITCH_BEND_COARSE;
    float PITCH_BEND_ACTIF;
    float reserved5124[10];
    float FICHIER_MENU;     // bank position: bank index / bank count
    float BANQUE_MENU;      // sub-bank position
    float INSTRUMENT_MENU;  // preset position
    // 1.0 while the sound differs from what the path names (a change since the load or save, a
    // morph), 0.0 once a load or a save makes them one again. Records written before it was kept
    // hold 0 here: they restore unmarked.
    float soundModified;
    float reserved5180[2];
    float reserved5188;
    char programPath[kProgramPathSize];  // bank, sub-bank and preset names joined by "/"
    char programName[kProgramNameSize];
    float NBR_POLY_CARTE;                 // stacked copies per voice minus one
    float masterTune;                     // preference "mastertune"
    float voiceTune[kProgramVoiceCount];  // preferences "detune1" - "detune8"
    float ON_RINGMOD;
    float popupOver;               // preference "popupover"
    float popupClick;              // preference "popupclic"
    std::int32_t configurationId;  // id of the current MIDI control configuration
};

constexpr std::size_t kProgramRecordSize = 5396;
constexpr std::size_t kProgramRecordWords = kProgramRecordSize / 4;

static_assert(sizeof(VoiceLine) == 39 * 4);
static_assert(sizeof(ModulationSlot) == 12);
static_assert(sizeof(VoiceBlock) == 568);
static_assert(sizeof(ProgramRecord) == kProgramRecordSize && kProgramRecordWords == 1349);
static_assert(offsetof(VoiceLine, LFO_SPEED) == 60 && offsetof(VoiceLine, RELEASE_TEMPS_VCF) == 92);
static_assert(offsetof(VoiceLine, OSC_SAW_TRI) == 128 && offsetof(VoiceLine, FILTRE_TYPE) == 152);
static_assert(offsetof(VoiceBlock, lines[1]) == 156 && offsetof(VoiceBlock, OSC1_SYNCHRO) == 312);
static_assert(offsetof(VoiceBlock, MIXE) == 324 && offsetof(VoiceBlock, modulation) == 328);
static_assert(offsetof(ProgramRecord, NUM_PATCH_VOIE) == 4544 && offsetof(ProgramRecord, AFFECTE_VOIE) == 4576);
static_assert(offsetof(ProgramRecord, PANORAMIQUE_VOIE) == 4704 && offsetof(ProgramRecord, TRANSPOSE_VOIE) == 4800);
static_assert(offsetof(ProgramRecord, pitchBend) == 4832 && offsetof(ProgramRecord, expression) == 4840);
static_assert(offsetof(ProgramRecord, zones) == 4844 && offsetof(ProgramRecord, zones[3].ARP) == 4920);
static_assert(offsetof(ProgramRecord, VIB_RATE) == 4924 && offsetof(ProgramRecord, VIB_WAVE) == 4940);
static_assert(offsetof(ProgramRecord, VOLUME) == 5004 && offsetof(ProgramRecord, ON_CHORUS) == 5020);
static_assert(offsetof(ProgramRecord, MODUL_TO_VIB) == 5060 && offsetof(ProgramRecord, ARP_MODE) == 5080);
static_assert(offsetof(ProgramRecord, PITCH_BEND_ACTIF) == 5120 && offsetof(ProgramRecord, FICHIER_MENU) == 5164);
static_assert(offsetof(ProgramRecord, soundModified) == 5176);
static_assert(offsetof(ProgramRecord, reserved5188) == 5188 && offsetof(ProgramRecord, programPath) == 5192);
static_assert(offsetof(ProgramRecord, programName) == 5290 && offsetof(ProgramRecord, NBR_POLY_CARTE) == 5340);
static_assert(offsetof(ProgramRecord, masterTune) == 5344 && offsetof(ProgramRecord, voiceTune) == 5348);
static_assert(offsetof(ProgramRecord, ON_RINGMOD) == 5380 && offsetof(ProgramRecord, popupClick) == 5388);
static_assert(offsetof(ProgramRecord, configurationId) == 5392);

// Fills the 568 bytes of a block with the defaults of a new patch.
void initDefaultVoiceBlock(VoiceBlock& block);

// Fills a record with the default program. Leaves untouched what belongs to the instance rather than
// the program: the three selection positions, word 5188, the program path, the name bytes after
// its NUL, the tune words, the two preference words and the configuration id.
void initDefaultProgram(ProgramRecord& record);

// initDefaultVoiceBlock on the block of one patch number; any number outside 0-7 changes nothing
// and answers false.
bool resetVoiceBlock(ProgramRecord& record, int patch);

// Bounded writers of the two texts: at most 49 (name) or 97 (path) characters are kept, and the
// rest of the field is filled with NULs, so the field is always terminated. A null text clears it.
void setProgramName(ProgramRecord& record, const char* name);
void setProgramPath(ProgramRecord& record, const char* path);

// A record built from nothing: zeroed, tune words at their neutral 0.5, then the default program.
ProgramRecord makeDefaultProgramRecord();

// The chunk handed to the host: the record's own bytes (kProgramRecordSize of them).
const unsigned char* programChunkBytes(const ProgramRecord& record);

struct ChunkLoadReport {
    std::size_t bytesCopied = 0;  // 0 when the chunk was refused (no data or no length)
    int fieldsRepaired = 0;       // words or texts that the sanitiser had to correct
};

// Copies a chunk from the host over the record: min(size, kProgramRecordSize) bytes, so a short
// chunk leaves the rest of the record as it was (the caller resets it to the defaults first) and an
// oversized one is cut. A null pointer or a size of 0 or less copies nothing. The result is then
// sanitised, so a damaged chunk cannot carry non-finite values or out-of-range whole numbers
// further. Not for the audio thread's hot path, but allocation-free.
ChunkLoadReport loadProgramChunk(ProgramRecord& record, const void* data, std::int64_t size);

// Corrects what a record must never hold, whatever its source: non-finite floats become the
// default of their word; whole-number settings are clamped into the range their readers index
// (patch numbers 0-7, zones 0-4, channels 0-16, keys 0-127, single-voice mode 0-8, copies 0-3);
// a modulation choice outside its list becomes "none" (destination 38, source 13); the path and
// name texts get a terminating NUL when they lack one. Values already valid are left bit for bit.
// Answers the number of corrected fields.
int sanitiseProgramRecord(ProgramRecord& record);

}  // namespace obel
