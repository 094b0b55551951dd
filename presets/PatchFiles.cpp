// Writer and reader of the text patch files; numbers never pass through the C locale.
#include "presets/PatchFiles.h"

#include "parameters/Fnv1a.h"
#include "parameters/ParameterIds.h"
#include "presets/CCPFileIO.h"
#include "presets/NameWords.h"
#include "presets/ParamWordCodec.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>

namespace obel {

namespace {
// Long enough for a value-less integer of NUM_PATCH_VOIE ("%ld" of a float truncated toward zero).
long wholeNumberOf(float value) {
    // Infinities and NaN give 0. Clamping to ±2e9 keeps the truncated result inside a 32-bit long.
    // For example, 3.9 gives 3 and -0.5 gives 0.
    if (!std::isfinite(value)) return 0;
    return static_cast<long>(std::trunc(std::fmax(-2.0e9f, std::fmin(2.0e9f, value))));
}

// A decimal float word ("%e" or plain); false when it holds no finite number.
bool parseFloatWord(const char* word, float& value) {
    // std::from_chars does not accept a leading '+', so the '+' is skipped here; a '-' stays and
    // is parsed. The parse ignores the locale, and the general format accepts both "2.500000e-01"
    // and "0.25".
    const char* first = word[0] == '+' ? word + 1 : word;
    const char* last = word + std::strlen(word);
    float parsed = 0.0f;
    const auto [ptr, error] = std::from_chars(first, last, parsed, std::chars_format::general);
    // ptr == first means no digits were read. The error check catches values out of float range.
    // from_chars accepts "inf" and "nan", so isfinite rejects those. On any rejection `value`
    // keeps its old contents.
    if (error != std::errc() || ptr == first || !std::isfinite(parsed)) return false;
    value = parsed;
    return true;
}

// atoi of a word: leading digits with an optional sign.
int parseIntWord(const char* word) {
    // If nothing parses or the number is out of int range, from_chars leaves `value` alone, so the
    // result is 0. For example, "12abc" gives 12 and "x" gives 0.
    int value = 0;
    const char* first = word[0] == '+' ? word + 1 : word;
    std::from_chars(first, word + std::strlen(word), value);
    return value;
}

// Each entry is one line of the form "identifier value". The reader takes these back word by word.
void appendLine(std::string& text, const std::string& identifier, const std::string& value) {
    text += identifier;
    text += ' ';
    text += value;
    text += '\n';
}

}  // namespace

// Each slot is set to -1 (no voice) and every count to 0, so lists left over from an earlier read
// never carry into the next one.
void PatchVoiceLists::clear() {
    for (auto& list : voices) list.fill(-1);
    counts.fill(0);
}

void PatchVoiceLists::append(int patch, int voice) {
    // Each patch's list has kPatchCount slots. A voice for a patch outside the range, or one past
    // a full list, is dropped without notice.
    if (patch < 0 || patch >= kPatchCount || counts[patch] >= kPatchCount) return;
    voices[patch][counts[patch]++] = voice;
}

// For example, 3.0 gives 3, 9.7 gives kPatchCount - 1, -2 gives 0 and NaN gives 0. The result can
// always index arrays of kPatchCount entries.
int patchNumberOf(float value) {
    const long number = wholeNumberOf(value);
    // Above 7 is taken as 7; a negative number (never written by us) as 0.
    return number > kPatchCount - 1 ? kPatchCount - 1 : number < 0 ? 0 : static_cast<int>(number);
}

// Six digits after the point in scientific form, so 1.0f becomes "1.000000e+00". The 64-byte
// buffer holds any float in this form; the fallback string is used only if to_chars reports an
// error.
std::string formatScientific(float value) {
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 6);
    if (error != std::errc()) return "0.000000e+00";
    return std::string(buffer, end);
}

// ---- writer ---------------------------------------------------------------------------------

PatchFileWriter::PatchFileWriter(const PatchIdentifiers& ids, PresetFileLocation where)
    : identifiers(ids), location(where) {}

// Builds the text in the order readProgram expects: the three "Nom" lines, then the "@ATTR" lines,
// then the global entries, then the instrument entries.
std::string PatchFileWriter::parametresText(const std::string& bankName, const std::string& subBankName,
                                            const std::string& presetName, const Preset* attributes) const {
    // A name is any bytes up to a NUL: one holding a line end still heads one line.
    std::string text = "Nom du fichier      : " + oneLineText(bankName) + "\n";
    text += "Nom de la banque    : " + oneLineText(subBankName) + "\n";
    text += "Nom de l'instrument : " + oneLineText(presetName) + "\n";
    if (attributes != nullptr)
        for (int i = 0; i < attributes->attributeCount(); ++i)
            text +=
                "@ATTR " + attributes->attributeAt(i)->getName() + "=" + attributes->attributeAt(i)->getValue() + "\n";

    std::string identifier;
    float value = 0.0f;
    for (int index = 0; index < kGlobalIndexCount; ++index) {
        identifier.clear();
        // An index with no identifier is skipped, so the file holds only the entries that
        // getIdentifierAndValue names.
        identifiers.getIdentifierAndValue(identifier, value, index, -1, true);
        if (!identifier.empty()) appendLine(text, identifier, formatScientific(value));
    }
    for (int index = 0; index < kInstrumentIndexCount; ++index) {
        identifier.clear();
        // When the call returns true, the entry holds a patch number. It is written as a whole
        // number (3.0 becomes "3"), and readProgram turns it back into a patch with patchNumberOf.
        const bool isPatchNumber = identifiers.getIdentifierAndValue(identifier, value, index, -1, false);
        if (identifier.empty()) continue;
        appendLine(text, identifier, isPatchNumber ? std::to_string(wholeNumberOf(value)) : formatScientific(value));
    }
    return text;
}

// A patch is marked used when at least one voice's instrument entry reports it as its patch
// number. patchNumberOf keeps the index in range.
std::array<bool, kPatchCount> PatchFileWriter::usedPatches() const {
    std::array<bool, kPatchCount> used{};
    std::string identifier;
    float value = 0.0f;
    for (int voice = 0; voice < kProgramVoiceCount; ++voice)
        if (identifiers.getIdentifierAndValue(identifier, value, voice, -1, false))
            used[static_cast<std::size_t>(patchNumberOf(value))] = true;
    return used;
}

// Returns the Patch files in ascending patch order, with Parametres last. Patch 0 goes to the file
// whose name ends in "1".
std::vector<std::pair<std::string, std::string>> PatchFileWriter::presetFiles(const std::string& bankName,
                                                                              const std::string& subBankName,
                                                                              const std::string& presetName,
                                                                              const Preset* attributes) const {
    std::vector<std::pair<std::string, std::string>> files;
    const auto used = usedPatches();
    for (int patch = 0; patch < kPatchCount; ++patch)
        if (used[static_cast<std::size_t>(patch)])
            files.emplace_back(kPatchFilePrefix + std::to_string(patch + 1), patchFileText(patch));
    files.emplace_back(kParametresFile, parametresText(bankName, subBankName, presetName, attributes));
    return files;
}

// Names and attributes are left empty, so the digest follows only the sound's values. Each file is
// framed by its name, a NUL, its decimal length and another NUL, so bytes cannot shift from one
// file to the next without changing the digest.
std::uint32_t PatchFileWriter::soundDigest() const {
    Fnv1a fnv;
    fnv.add("sound 1");
    for (const auto& [name, bytes] : presetFiles({}, {}, {}, nullptr)) {
        fnv.add(name);
        fnv.add(static_cast<unsigned char>(0));
        fnv.add(std::to_string(bytes.size()));
        fnv.add(static_cast<unsigned char>(0));
        fnv.add(bytes);
    }
    // The high half of the hash is folded onto the low half. A result of 0 is replaced by 1, so a
    // digest is never 0.
    const auto digest = static_cast<std::uint32_t>(fnv.value() ^ (fnv.value() >> 32));
    return digest != 0 ? digest : 1;
}

int PatchFileWriter::writeProgram(const std::string& bankName, const std::string& subBankName,
                                  const std::string& presetName, const Preset* attributes) {
    const auto used = usedPatches();
    const auto& settings = location.database.getPathSettings();
    const auto folder = presetFolder();
    auto io = createFileIO(settings);

    // Every new file is written beside the old ones under a name of the change's own; then all take
    // their places in one change, and the Patch files the program no longer uses go with it: a failure
    // or a kill at any moment leaves the preset all old or all new.
    TreeChange change(settings);
    // The private name staged for each used patch, kept so that the write loop below fills the
    // same file that the change will move into place.
    std::array<std::string, kPatchCount> staged{};
    for (int patch = 0; patch < kPatchCount; ++patch) {
        const auto name = kPatchFilePrefix + std::to_string(patch + 1);
        if (used[static_cast<std::size_t>(patch)]) {
            staged[static_cast<std::size_t>(patch)] = change.privateName();
            change.move(folder, staged[static_cast<std::size_t>(patch)], name);
        } else if (io->fileExists(joinPath(settings, folder, name).c_str())) {
            change.move(folder, name, {});
        }
    }
    const auto parametres = change.privateName();
    change.move(folder, parametres, kParametresFile);
    // The moves are only planned until begin(); if begin fails, nothing has been written and the
    // method returns 1.
    if (change.begin() != kFileOk) return 1;
    for (int patch = 0; patch < kPatchCount; ++patch)
        if (used[static_cast<std::size_t>(patch)] &&
            writeWholeFile(settings, joinPath(settings, folder, staged[static_cast<std::size_t>(patch)]),
                           patchFileText(patch)) != kFileOk)
            return 1;  // the change is undone as it goes
    if (writeWholeFile(settings, joinPath(settings, folder, parametres),
                       parametresText(bankName, subBankName, presetName, attributes)) != kFileOk)
        return 1;
    // Returns 0 only when every staged file was written and the change was committed; every other
    // path returns 1.
    return change.commit() == kFileOk ? 0 : 1;
}

// Rewrites one Patch file alone, outside any TreeChange, and leaves Parametres and the other Patch
// files as they are. `patchNumber` counts from 0.
int PatchFileWriter::writePatchFile(int patchNumber) {
    if (patchNumber < 0 || patchNumber >= kPatchCount) return 1;
    return rewriteTreeFile(location.database.getPathSettings(), presetFolder(),
                           kPatchFilePrefix + std::to_string(patchNumber + 1), patchFileText(patchNumber)) == kFileOk
               ? 0
               : 1;
}

std::string PatchFileWriter::presetFolder() const {
    return presetFolderPath(location.database.getPathSettings(), location.database.bankFolderPath(location.bank),
                            location.subBank, location.preset);
}

// A packed entry takes four lines, each repeating the identifier with one of the four codec
// integers; readPackedValue reads them back in that order. Every other entry takes one scientific
// line.
std::string PatchFileWriter::patchFileText(int patchNumber) const {
    std::string text;
    std::string identifier;
    float value = 0.0f;
    for (int index = 0; index < kPerPatchIndexCount; ++index) {
        identifier.clear();
        identifiers.getIdentifierAndValue(identifier, value, index, patchNumber, true);
        if (identifier.empty()) continue;
        // Whether an entry is packed is decided from the id composed from index and patch, not
        // from the identifier text.
        if (isPackedVoiceParameter(composeParameterId(index, patchNumber, ParameterKind::PerPatch))) {
            std::array<int, 4> integers{};
            ParamWordCodec::instance().encode(value, integers);
            for (const int integer : integers) appendLine(text, identifier, std::to_string(integer));
        } else {
            appendLine(text, identifier, formatScientific(value));
        }
    }
    for (int index = 0; index < kExtendedIndexCount; ++index) {
        identifier.clear();
        identifiers.getIdentifierAndValue(identifier, value, index, patchNumber, false);
        if (!identifier.empty()) appendLine(text, identifier, formatScientific(value));
    }
    return text;
}

// ---- reader ---------------------------------------------------------------------------------

PatchFileReader::PatchFileReader(PatchIdentifiers& ids, PresetFileLocation where) : identifiers(ids), location(where) {}

// Returns -1 when there is no Parametres file. Otherwise it returns 0, even if reading stopped
// early, with the values read up to that point already set.
int PatchFileReader::readProgram(Preset* attributes, PatchVoiceLists& voiceLists) {
    voiceLists.clear();
    loaded.fill(false);
    patchesLoaded = 0;

    auto file = location.database.openParametres(location.bank, location.subBank, location.preset, false);
    if (file == nullptr) return -1;

    char word[kNameBufferSize] = {};
    char scratch[kNameBufferSize] = {};
    bool header = true;
    bool more = file->readWord(word) == kFileOk;
    while (more) {
        if (header) {
            // A "Nom" or '#' word drops the rest of its line. This holds only while `header` is
            // true; after that, "Nom" would be read as an identifier.
            if (std::strcmp(word, "Nom") == 0 || word[0] == '#') {
                file->skipLine(kNameBufferSize, scratch);
                more = file->readWord(word) == kFileOk;
                continue;
            }
            if (std::strcmp(word, "@ATTR") == 0) {
                if (file->readWord(word) != kFileOk) break;
                // When there is no attribute sink, or parseAttribute does not return 0, the
                // attribute word falls through and is read as the first identifier.
                if (attributes != nullptr && attributes->parseAttribute(word) == 0) {
                    more = file->readWord(word) == kFileOk;
                    continue;
                }
            }
            header = false;  // this word is the first identifier
        }

        int parameterId = -1;
        const int patchVoice = identifiers.parseIdentifier(word, parameterId, -1);
        float value = 0.0f;
        const int valueResult = file->readFloat(&value);
        // Only the end of the stream stops the loop. Any other read failure skips this value and
        // goes on with the next word.
        if (valueResult == kFileEndOfStream) break;
        const bool valueOk = valueResult == kFileOk && std::isfinite(value);
        // Every valid value is stored, the patch-number entries included, before those entries are
        // used below.
        if (valueOk) identifiers.setValueByIdentifier(word, value, -1);
        if (patchVoice >= 0 && valueOk) {
            const int patch = patchNumberOf(value);
            voiceLists.append(patch, patchVoice);
            // Each patch file is read at most once. For example, voices 0 and 1 both on patch 2
            // are both added to list 2, but the Patch file ending in "3" is opened once.
            if (!loaded[static_cast<std::size_t>(patch)]) {
                loaded[static_cast<std::size_t>(patch)] = true;
                ++patchesLoaded;
                if (!readPatchFile(patch)) break;  // the file ended inside a packed value: stop here
            }
        }
        more = file->readWord(word) == kFileOk;
    }
    file->close();
    return 0;
}

bool PatchFileReader::readPackedValue(CCPFileIO& file, const char* firstWord, float& value, bool& valid) {
    valid = false;
    if (std::strchr(firstWord, '.') != nullptr)  // an older file stores the plain float
    {
        valid = parseFloatWord(firstWord, value);
        return true;
    }
    std::array<int, 4> integers{parseIntWord(firstWord), 0, 0, 0};
    char repeated[kNameBufferSize];
    for (std::size_t k = 1; k < 4; ++k)
        if (file.readWord(repeated) != kFileOk || file.readIntLine(&integers[k]) != kFileOk) return false;
    // A set of integers the codec refuses still returns true, so the caller keeps reading; `valid`
    // stays false and the parameter is not set.
    valid = ParamWordCodec::instance().decode(integers, value) && std::isfinite(value);
    return true;
}

// Returns false only when readPackedValue found the file cut short. A missing file, an empty word
// or the end of the file all return true.
bool PatchFileReader::readPatchFile(int patch) {
    auto file = location.database.openPatchFile(location.bank, location.subBank, location.preset, patch + 1, false);
    if (file == nullptr) return true;  // a missing Patch file leaves its block at the defaults

    char identifier[kNameBufferSize];
    char valueWord[kNameBufferSize];
    bool complete = true;
    while (file->readWord(identifier) == kFileOk && identifier[0] != '\0') {
        int parameterId = -1;
        identifiers.parseIdentifier(identifier, parameterId, patch);
        float value = 0.0f;
        bool valid = false;
        // An identifier starting with "MODULATION" is read as one plain float, even when its id
        // counts as a packed parameter.
        const bool isModulation = std::strncmp(identifier, "MODULATION", 10) == 0;
        if (parameterId >= 0 && isPackedVoiceParameter(parameterId) && !isModulation) {
            // The value word is read here so that readPackedValue can recognise the older
            // plain-float form by its '.'.
            if (file->readWord(valueWord) != kFileOk || valueWord[0] == '\0') break;
            if (!readPackedValue(*file, valueWord, value, valid)) {
                complete = false;
                break;
            }
        } else {
            const int result = file->readFloat(&value);
            if (result == kFileEndOfStream) break;
            valid = result == kFileOk && std::isfinite(value);
        }
        // An invalid value is skipped, and the parameter keeps what it held before this file.
        if (valid) identifiers.setValueByIdentifier(identifier, value, patch);
    }
    file->close();
    return complete;
}

}  // namespace obel
