// Defaults, chunk image and safe chunk loading of the program record.
#include "parameters/ProgramRecord.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace obel {

namespace {

constexpr char kDefaultProgramName[] = "defaut";

constexpr float kModulationNoDestination = 38.0f;
constexpr float kModulationNoSource = 13.0f;
constexpr float kModulationLastSource = 14.0f;  // 13 and 14 both mean "none"
constexpr float kDefaultModulationSource = 12.0f;
constexpr float kDefaultModulationAmount = 0.5f;

void initDefaultLine(VoiceLine& line) {
    line = VoiceLine{};  // every word 0 unless set below
    line.RANGE = 0.8f;
    line.OSC_ACCORD = 0.5f;
    line.CUTOFF_LOW = 1.0f;
    line.LEVEL_VCF = 1.0f;
    line.VOLUME_VCA = 1.0f;
    line.LFO_SPEED = 0.5f;
    line.SUSTAIN_LEVEL_VCA = 1.0f;
    line.reserved124 = 1.0f;
    line.ON_LOW = 1.0f;
}

void setAll(float (&words)[kProgramVoiceCount], float value) { std::fill(std::begin(words), std::end(words), value); }

// The float words of a record: everything except the two texts and the configuration id.
constexpr std::size_t kFirstTextWord = offsetof(ProgramRecord, programPath) / 4;
// These are word indices, not bytes: the path starts at word 1298 (5192 / 4), the first float
// after the two texts is word 1335 (5340 / 4), and the configuration id is word 1348 (5392 / 4).
constexpr std::size_t kFirstWordAfterTexts = offsetof(ProgramRecord, NBR_POLY_CARTE) / 4;
constexpr std::size_t kConfigurationWord = offsetof(ProgramRecord, configurationId) / 4;
// Both texts' boundaries must fall on whole words, or the divisions above would round a boundary
// down and a text's bytes would be read as a float word.
static_assert((offsetof(ProgramRecord, programPath) % 4) == 0 && (offsetof(ProgramRecord, NBR_POLY_CARTE) % 4) == 0);

// Word 1297 (reserved5188) is a float, words 1298-1334 hold path and name bytes, and word 1348 is
// the int32 configuration id; none of those text or id words are tested as floats.
bool isFloatWord(std::size_t word) {
    return word < kConfigurationWord && (word < kFirstTextWord || word >= kFirstWordAfterTexts);
}

float readWord(const ProgramRecord& record, std::size_t word) {
    float value;
    // The byte copy reads a word without aliasing the record as float; the caller keeps `word`
    // below kProgramRecordWords.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&record) + 4 * word, sizeof value);
    return value;
}

void writeWord(ProgramRecord& record, std::size_t word, float value) {
    std::memcpy(reinterpret_cast<unsigned char*>(&record) + 4 * word, &value, sizeof value);
}

// Clamps a whole-number word into [low, high]; answers whether it changed.
bool clampWord(float& word, float low, float high) {
    // A value already inside the range, fractional ones included (3.5 for a patch), is left as it
    // is; only values outside it are replaced by the nearer bound.
    const float clamped = std::clamp(word, low, high);
    if (clamped == word) return false;
    word = clamped;
    return true;
}

// A choice is valid when its truncated value lies in [0, last]; anything else becomes `none`.
bool repairChoice(float& word, float last, float none) {
    // Truncation toward zero decides validity, but a valid word keeps its fraction: 38.9 is a
    // valid destination (38), -0.5 truncates to -0 and passes, and a source of 15.0 becomes 13.
    const float whole = std::trunc(word);
    if (whole >= 0.0f && whole <= last) return false;
    word = none;
    return true;
}

bool terminateText(char* text, std::size_t size) {
    // A field that already holds a NUL anywhere is left alone; otherwise the last byte is
    // overwritten, dropping the final character.
    if (std::memchr(text, '\0', size) != nullptr) return false;
    text[size - 1] = '\0';
    return true;
}

void copyText(char* field, std::size_t size, const char* text) {
    // strnlen stops at size - 1, so a 120-character path keeps 97 characters; the memset then
    // writes NULs over every byte from there to the field's end.
    const std::size_t length = text != nullptr ? strnlen(text, size - 1) : 0;
    std::memcpy(field, text != nullptr ? text : "", length);
    std::memset(field + length, 0, size - length);
}

// Runs only after the non-finite pass in sanitiseProgramRecord, so every word it compares is
// finite; each bool adds 0 or 1 to the count.
int repairWholeNumbers(ProgramRecord& record) {
    int repaired = 0;
    for (float& patch : record.NUM_PATCH_VOIE) repaired += clampWord(patch, 0.0f, kPatchCount - 1);
    for (float& zone : record.AFFECTE_VOIE) repaired += clampWord(zone, 0.0f, kProgramZoneCount);  // 4 = no zone
    for (ZoneWords& zone : record.zones) {
        repaired += clampWord(zone.INPUT, 0.0f, 16.0f);  // 16 = every channel
        repaired += clampWord(zone.INF, 0.0f, 127.0f);
        repaired += clampWord(zone.SUP, 0.0f, 127.0f);
    }
    repaired += clampWord(record.TRAPPE_MULTI, 0.0f, static_cast<float>(kPatchCount));
    repaired += clampWord(record.NBR_POLY_CARTE, 0.0f, 3.0f);
    // All 20 slots of all 8 blocks are checked, not only the 10 that have parameter ids.
    for (VoiceBlock& block : record.patches) {
        for (ModulationSlot& slot : block.modulation) {
            repaired += repairChoice(slot.OUTPUT, kModulationNoDestination, kModulationNoDestination);
            repaired += repairChoice(slot.INPUT, kModulationLastSource, kModulationNoSource);
        }
    }
    return repaired;
}

}  // namespace

void initDefaultVoiceBlock(VoiceBlock& block) {
    for (VoiceLine& line : block.lines) initDefaultLine(line);
    // The two lines start with different waveforms: line I saw/triangle, line II square plus sine.
    block.lines[0].OSC_SAW_TRI = 1.0f;
    block.lines[1].OSC_SQR = 1.0f;
    block.lines[1].OSC_SINUS = 0.5f;
    block.OSC1_SYNCHRO = 0.0f;
    block.OSC2_DERIVE = 0.0f;
    block.DETUNE = 0.5f;
    block.MIXE = 0.5f;
    // Destination 38 is "none", so a fresh block routes nothing even though its slots carry source
    // 12 and amount 0.5.
    for (ModulationSlot& slot : block.modulation)
        slot = ModulationSlot{kModulationNoDestination, kDefaultModulationSource, kDefaultModulationAmount};
}

void initDefaultProgram(ProgramRecord& r) {
    for (VoiceBlock& block : r.patches) initDefaultVoiceBlock(block);

    // Voice index n plays patch n (voice 4 plays patch 3), so all eight blocks are in use.
    for (int voice = 0; voice < kProgramVoiceCount; ++voice) r.NUM_PATCH_VOIE[voice] = static_cast<float>(voice);
    setAll(r.AFFECTE_VOIE, 0.0f);
    setAll(r.PORTAMENTO_VOIE, 0.0f);
    setAll(r.RING_MOD_VOIE, 0.0f);
    setAll(r.EFFETS_VOIE, 0.0f);
    setAll(r.PANORAMIQUE_VOIE, 0.5f);
    setAll(r.VOLUME_VOIE, 0.5f);
    setAll(r.DETUNE_VOIE, 0.5f);
    setAll(r.TRANSPOSE_VOIE, 0.5f);
    r.pitchBend = 0.5f;
    r.MODULATION_WHEEL_CONTROL = 0.0f;
    r.expression = 0.0f;
    for (ZoneWords& zone : r.zones) zone = ZoneWords{0.5f, 24.0f, 108.0f, 0.5f, 0.0f};

    for (float* word :
         {&r.VIB_RATE,         &r.VIB_AMOUNT_VCO,     &r.VIB_AMOUNT_VCF,       &r.VIB_AMOUNT_VCA, &r.VIB_WAVE,
          &r.RING_ATTACK,      &r.RING_DECAY,         &r.RING_DEPTH,           &r.RING_SPEED,     &r.RING_MODULATION,
          &r.BRILLANCE,        &r.RESONANCE,          &r.TOUCH_INITIAL,        &r.TOUCH_SPEED,    &r.TOUCH_AMOUNT_VCO,
          &r.TOUCH_AMOUNT_VCF, &r.KEYB_BRILLANCE_LOW, &r.KEYB_BRILLANCE_HIGHT, &r.KEYB_LEVEL_LOW, &r.KEYB_LEVEL_HIGHT,
          &r.VOLUME,           &r.PORTAMENTO,         &r.SPEED_CHORUS,         &r.DEPTH_CHORUS})
        *word = 0.5f;
    r.ON_CHORUS = 0.0f;
    r.TYPE_CHORUS = 0.0f;
    r.SPEED_DELAI = 0.5f;
    r.DEPTH_DELAI = 0.5f;
    r.DRY_WET_DELAI = 0.0f;
    r.ON_DELAI = 1.0f;
    for (float* word :
         {&r.SYNC_DELAI, &r.PEDALE_SUSTAIN_ON, &r.PEDALE_PORTAMENTO_ON, &r.SUSTAIN_TIME, &r.MODUL_TO_VIB,
          &r.SUSTAIN_MODE, &r.GLISSENDO, &r.PEDALE_EXPRESSION, &r.PEDALE_WHA, &r.ARP_MODE, &r.ARP_SPEED, &r.ARP_SYNC,
          &r.ARP_HOLD, &r.ARP_OCTAVE, &r.ARP_PLAY, &r.ARP_REPEAT, &r.TRAPPE_MODUL, &r.TRAPPE_MULTI})
        *word = 0.0f;
    r.PITCH_BEND_COARSE = 1.0f;
    r.PITCH_BEND_ACTIF = 1.0f;
    std::fill(std::begin(r.reserved5124), std::end(r.reserved5124), 0.0f);
    r.soundModified = 0.0f;  // a program as loaded
    std::fill(std::begin(r.reserved5180), std::end(r.reserved5180), 0.0f);
    // sizeof includes the NUL, so only the first 7 bytes of programName change and the bytes after
    // them keep their value.
    std::memcpy(r.programName, kDefaultProgramName, sizeof kDefaultProgramName);
    r.NBR_POLY_CARTE = 0.0f;
    r.ON_RINGMOD = 0.0f;
}

bool resetVoiceBlock(ProgramRecord& record, int patch) {
    if (patch < 0 || patch >= kPatchCount) return false;
    initDefaultVoiceBlock(record.patches[patch]);
    return true;
}

void setProgramName(ProgramRecord& record, const char* name) { copyText(record.programName, kProgramNameSize, name); }

void setProgramPath(ProgramRecord& record, const char* path) { copyText(record.programPath, kProgramPathSize, path); }

ProgramRecord makeDefaultProgramRecord() {
    // The braces zero every byte, including the words initDefaultProgram leaves alone (selection
    // positions, path, name, configuration id), so those start at 0 or empty.
    ProgramRecord record{};
    record.masterTune = 0.5f;
    // initDefaultProgram does not touch the tune words, so their neutral 0.5 is set here.
    std::fill(std::begin(record.voiceTune), std::end(record.voiceTune), 0.5f);
    initDefaultProgram(record);
    return record;
}

const unsigned char* programChunkBytes(const ProgramRecord& record) {
    return reinterpret_cast<const unsigned char*>(&record);
}

ChunkLoadReport loadProgramChunk(ProgramRecord& record, const void* data, std::int64_t size) {
    ChunkLoadReport report;
    if (data != nullptr && size > 0) {
        // A 6000-byte chunk copies 5396 bytes; a 100-byte chunk copies 100 and keeps the rest of
        // the record; a size of 0 or less copies nothing.
        report.bytesCopied = static_cast<std::size_t>(std::min<std::int64_t>(size, kProgramRecordSize));
        std::memcpy(&record, data, report.bytesCopied);
    }
    // The record is sanitised even when nothing was copied, so fieldsRepaired may count repairs to
    // what the record held before.
    report.fieldsRepaired = sanitiseProgramRecord(record);
    return report;
}

int sanitiseProgramRecord(ProgramRecord& record) {
    // Defaults are rebuilt on each call to give every word its replacement: a NaN VOLUME becomes
    // 0.5, and a non-finite FICHIER_MENU becomes the 0 of the zeroed record.
    const ProgramRecord defaults = makeDefaultProgramRecord();
    int repaired = 0;
    for (std::size_t word = 0; word < kProgramRecordWords; ++word) {
        // Text and configuration words are skipped, since their bytes are not floats and may look
        // non-finite.
        if (!isFloatWord(word) || std::isfinite(readWord(record, word))) continue;
        writeWord(record, word, readWord(defaults, word));
        ++repaired;
    }
    // This order matters: std::clamp and std::trunc need the finite values the loop above leaves.
    repaired += repairWholeNumbers(record);
    // The texts are checked last; each one adds 1 only when its field lacked a NUL.
    repaired += terminateText(record.programPath, kProgramPathSize);
    repaired += terminateText(record.programName, kProgramNameSize);
    return repaired;
}

}  // namespace obel
