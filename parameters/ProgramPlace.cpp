// The place words of a program record.
#include "parameters/ProgramPlace.h"

#include "parameters/Fnv1a.h"
#include "parameters/RecordWords.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

namespace obel {

namespace {

// Whole numbers of 16 bits each, which a float holds exactly and every reader keeps as they are (no
// word is ever NaN or infinite, which a sanitiser would repair).
constexpr float kPlaceMarker = 20261.0f;
constexpr int kTokenWords = 4;
enum PlaceWord { kToken = 0, kNames = kTokenWords, kFlags = kNames + 3, kCheck = kFlags + 1, kPlaceWords = kCheck + 2 };
static_assert(kPlaceWords <= static_cast<int>(sizeof(ProgramRecord::reserved5124) / sizeof(float)));
constexpr std::uint16_t kInAllFlag = 1;

using Words = std::array<std::uint16_t, kPlaceWords>;

// The second check, in the two words after the modified mark that every version zeroes at a load and
// none but this one writes: over the place words, the path and the selection words. A version that knows
// no place words and stores the sound into another slot moves the selection words and keeps the rest (the
// path too, where the two presets are named alike); an earlier version that knows the place words writes
// them and its check anew but leaves this one. Either way the two checks no longer agree. A record that
// keeps none (written by that earlier version after a load) is read by the first check alone.
constexpr int kSlotCheckWords = 2;
static_assert(kSlotCheckWords <= static_cast<int>(sizeof(ProgramRecord::reserved5180) / sizeof(float)));

// The held sound's words (see ProgramPlace.h): its digest, high and low, and the check that binds it to the
// place check. Every program load writes them to 0 (initDefaultVoiceBlock), and no parameter, patch file or
// bank file names them.
float& soundHigh(ProgramRecord& record) { return record.patches[0].lines[0].reserved88; }
float& soundLow(ProgramRecord& record) { return record.patches[0].lines[0].reserved120; }
float& soundCheck(ProgramRecord& record) { return record.patches[0].lines[1].reserved88; }
const float& soundHigh(const ProgramRecord& record) { return record.patches[0].lines[0].reserved88; }
const float& soundLow(const ProgramRecord& record) { return record.patches[0].lines[0].reserved120; }
const float& soundCheck(const ProgramRecord& record) { return record.patches[0].lines[1].reserved88; }

// Read word by word: a thread that follows a change of the library re-seals the place while another
// publishes a whole record.
std::string pathOf(const ProgramRecord& record) {
    char path[sizeof record.programPath];
    loadBytesAsWords(record, offsetof(ProgramRecord, programPath), path, sizeof path);
    return std::string(path, strnlen(path, sizeof path));
}

// Over the marker, the path and every word before the check.
std::uint32_t checkOf(const std::string& path, const Words& words) {
    Fnv1a fnv;
    fnv.add("place 1");
    fnv.add(path);
    fnv.add(static_cast<unsigned char>(0));
    for (int i = 0; i < kCheck; ++i) {
        fnv.add(static_cast<unsigned char>(words[static_cast<std::size_t>(i)] >> 8));
        fnv.add(static_cast<unsigned char>(words[static_cast<std::size_t>(i)] & 0xFF));
    }
    return static_cast<std::uint32_t>(fnv.value() ^ (fnv.value() >> 32));
}

std::uint32_t slotCheckOf(const ProgramRecord& record, const std::string& path, const Words& words) {
    Fnv1a fnv;
    fnv.add("slot 1");
    fnv.add(path);
    fnv.add(static_cast<unsigned char>(0));
    for (const std::uint16_t word : words) {
        fnv.add(static_cast<unsigned char>(word >> 8));
        fnv.add(static_cast<unsigned char>(word & 0xFF));
    }
    for (const float* selection : {&record.FICHIER_MENU, &record.BANQUE_MENU, &record.INSTRUMENT_MENU}) {
        std::uint32_t bits = 0;
        const float value = loadWord(*selection);
        std::memcpy(&bits, &value, sizeof bits);
        for (int shift = 24; shift >= 0; shift -= 8) fnv.add(static_cast<unsigned char>(bits >> shift));
    }
    // Never 0: both words at 0 say the record keeps no second check.
    const auto check = static_cast<std::uint32_t>(fnv.value() ^ (fnv.value() >> 32));
    return check != 0 ? check : 1;
}

// Never 0, which says the record keeps no digest.
std::uint16_t soundCheckOf(const Words& words, std::uint32_t sound) {
    Fnv1a fnv;
    fnv.add("sound 1");
    for (const int i : {static_cast<int>(kCheck), kCheck + 1}) {
        fnv.add(static_cast<unsigned char>(words[static_cast<std::size_t>(i)] >> 8));
        fnv.add(static_cast<unsigned char>(words[static_cast<std::size_t>(i)] & 0xFF));
    }
    for (int shift = 24; shift >= 0; shift -= 8) fnv.add(static_cast<unsigned char>(sound >> shift));
    const auto check = static_cast<std::uint16_t>(fnv.value() ^ (fnv.value() >> 16) ^ (fnv.value() >> 32));
    return check != 0 ? check : 1;
}

// A whole number of 16 bits, as every place word is.
bool wordOf(float word, std::uint16_t& value) {
    if (!(word >= 0.0f && word <= 65535.0f) || word != static_cast<float>(static_cast<int>(word))) return false;
    value = static_cast<std::uint16_t>(word);
    return true;
}

}  // namespace

void storeProgramPlace(ProgramRecord& record, const ProgramPlace& place) {
    Words words{};
    for (int i = 0; i < kTokenWords; ++i)
        words[static_cast<std::size_t>(kToken + i)] =
            static_cast<std::uint16_t>(place.presetToken >> (16 * (kTokenWords - 1 - i)));
    for (std::size_t i = 0; i < 3; ++i) words[kNames + i] = place.nameBytes[i];
    words[kFlags] = place.inAll ? kInAllFlag : 0;
    const std::uint32_t check = checkOf(pathOf(record), words);
    words[kCheck] = static_cast<std::uint16_t>(check >> 16);
    words[kCheck + 1] = static_cast<std::uint16_t>(check & 0xFFFF);
    for (std::size_t i = 0; i < words.size(); ++i) storeWord(record.reserved5124[i], static_cast<float>(words[i]));
    storeWord(record.reserved5188, kPlaceMarker);
    const std::uint32_t slotCheck = slotCheckOf(record, pathOf(record), words);
    storeWord(record.reserved5180[0], static_cast<float>(slotCheck >> 16));
    storeWord(record.reserved5180[1], static_cast<float>(slotCheck & 0xFFFF));
    const bool held = place.heldSound != 0;
    storeWord(soundHigh(record), held ? static_cast<float>(place.heldSound >> 16) : 0.0f);
    storeWord(soundLow(record), held ? static_cast<float>(place.heldSound & 0xFFFF) : 0.0f);
    storeWord(soundCheck(record), held ? static_cast<float>(soundCheckOf(words, place.heldSound)) : 0.0f);
}

void clearProgramPlace(ProgramRecord& record) {
    for (std::size_t i = 0; i < kPlaceWords; ++i) storeWord(record.reserved5124[i], 0.0f);
    for (float& word : record.reserved5180) storeWord(word, 0.0f);
    storeWord(record.reserved5188, 0.0f);
    for (float* word : {&soundHigh(record), &soundLow(record), &soundCheck(record)}) storeWord(*word, 0.0f);
}

void copyProgramPlace(ProgramRecord& to, const ProgramRecord& from) {
    for (std::size_t i = 0; i < kPlaceWords; ++i) storeWord(to.reserved5124[i], loadWord(from.reserved5124[i]));
    storeWord(to.reserved5188, loadWord(from.reserved5188));
    // The second check covers `to`'s selection words, which the caller keeps as `from`'s.
    for (std::size_t i = 0; i < kSlotCheckWords; ++i) storeWord(to.reserved5180[i], loadWord(from.reserved5180[i]));
    storeWord(soundHigh(to), loadWord(soundHigh(from)));
    storeWord(soundLow(to), loadWord(soundLow(from)));
    storeWord(soundCheck(to), loadWord(soundCheck(from)));
}

void storeSelectionWord(ProgramRecord& record, float& word, float value) {
    ProgramPlace place;
    const bool placed = readProgramPlace(record, place);
    storeWord(word, value);
    if (placed) storeProgramPlace(record, place);
}

bool readProgramPlace(const ProgramRecord& record, ProgramPlace& place) {
    PlaceSeal seal = PlaceSeal::whole;
    ProgramPlace read;
    if (!readProgramPlace(record, read, seal) || seal != PlaceSeal::whole) return false;
    place = read;
    return true;
}

bool readProgramPlace(const ProgramRecord& record, ProgramPlace& place, PlaceSeal& seal) {
    if (loadWord(record.reserved5188) != kPlaceMarker) return false;
    Words words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!wordOf(loadWord(record.reserved5124[i]), words[i])) return false;
    const std::string path = pathOf(record);
    const std::uint32_t check = checkOf(path, words);
    if (words[kCheck] != static_cast<std::uint16_t>(check >> 16) ||
        words[kCheck + 1] != static_cast<std::uint16_t>(check & 0xFFFF))
        return false;
    seal = PlaceSeal::whole;
    const float slotHigh = loadWord(record.reserved5180[0]), slotLow = loadWord(record.reserved5180[1]);
    if (slotHigh != 0.0f || slotLow != 0.0f) {
        const std::uint32_t slotCheck = slotCheckOf(record, path, words);
        if (slotHigh != static_cast<float>(slotCheck >> 16) || slotLow != static_cast<float>(slotCheck & 0xFFFF))
            seal = PlaceSeal::selectionMoved;
    }
    place = ProgramPlace{};
    for (int i = 0; i < kTokenWords; ++i)
        place.presetToken = place.presetToken << 16 | words[static_cast<std::size_t>(kToken + i)];
    for (std::size_t i = 0; i < 3; ++i) place.nameBytes[i] = words[kNames + i];
    place.inAll = (words[kFlags] & kInAllFlag) != 0;
    std::uint16_t high = 0, low = 0, bound = 0;
    if (wordOf(loadWord(soundHigh(record)), high) && wordOf(loadWord(soundLow(record)), low) &&
        wordOf(loadWord(soundCheck(record)), bound) && bound != 0) {
        const std::uint32_t sound = static_cast<std::uint32_t>(high) << 16 | low;
        if (sound != 0 && bound == soundCheckOf(words, sound)) place.heldSound = sound;
    }
    return true;
}

std::array<std::string, 3> splitProgramPath(const std::string& path, const std::array<std::uint16_t, 3>& nameBytes) {
    std::array<std::string, 3> names;
    std::size_t at = 0;
    for (std::size_t level = 0; level < names.size(); ++level) {
        if (level > 0) ++at;  // the '/' between two names
        if (at >= path.size()) break;
        names[level] = path.substr(at, std::min<std::size_t>(nameBytes[level], path.size() - at));
        at += nameBytes[level];
    }
    return names;
}

}  // namespace obel
