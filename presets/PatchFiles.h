// The text files of a preset folder: "Parametres" and "Patch1".."Patch8".
#pragma once

#include "parameters/PatchIdentifiers.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace obel {

class CCPFileIO;
class Preset;
class PresetDatabase;

// For each patch 0-7 the engine voices (0-7) that play it, in the order the file names them.
struct PatchVoiceLists {
    std::array<std::array<int, kPatchCount>, kPatchCount> voices;
    std::array<int, kPatchCount> counts;

    PatchVoiceLists() { clear(); }
    void clear();
    void append(int patch, int voice);
};

// The patch number a NUM_PATCH_VOIE value names: truncated toward zero, kept within 0-7.
int patchNumberOf(float value);

// Where the files of one preset lie: its folder in the database's tree.
struct PresetFileLocation {
    const PresetDatabase& database;
    int bank;
    int subBank;
    int preset;
};

class PatchFileWriter {
public:
    PatchFileWriter(const PatchIdentifiers& identifiers, PresetFileLocation location);

    // Writes the Patch files the program uses and "Parametres", and removes the Patch files it no
    // longer uses, in one change of the preset's folder (TreeChange): a failure or a kill at any moment
    // leaves the preset's files all as before or all new. 0, or 1 on failure (the failure noted by the
    // file layer, lastFileFailure()).
    int writeProgram(const std::string& bankName, const std::string& subBankName, const std::string& presetName,
                     const Preset* attributes);
    // The Patch files the program uses and "Parametres", each by its name and bytes, as writeProgram
    // writes them (what PresetDatabase::savePreset puts into the preset's folder).
    std::vector<std::pair<std::string, std::string>> presetFiles(const std::string& bankName,
                                                                 const std::string& subBankName,
                                                                 const std::string& presetName,
                                                                 const Preset* attributes) const;
    // Writes the Patch file of patch number p (file number p + 1) alone; 0, or 1 on failure.
    int writePatchFile(int patchNumber);
    // A digest of the sound the files hold: presetFiles without names or attributes, so that a rename, a
    // copy, a move or a mirror of the preset keeps it; never 0. Read from a preset's files and re-applied as
    // a load applies them, the program gives the digest of what the preset holds.
    std::uint32_t soundDigest() const;

private:
    // The patches the program's voices play.
    std::array<bool, kPatchCount> usedPatches() const;
    std::string presetFolder() const;
    std::string patchFileText(int patchNumber) const;
    std::string parametresText(const std::string& bankName, const std::string& subBankName,
                               const std::string& presetName, const Preset* attributes) const;

    const PatchIdentifiers& identifiers;
    PresetFileLocation location;
};

class PatchFileReader {
public:
    PatchFileReader(PatchIdentifiers& identifiers, PresetFileLocation location);

    // Reads "Parametres" and the Patch files it names into the record; values the files do not
    // name keep what the record held. "@ATTR" lines of the header go to attributes (may be null).
    // 0, or -1 when "Parametres" cannot be opened.
    int readProgram(Preset* attributes, PatchVoiceLists& voiceLists);

    int loadedPatchCount() const { return patchesLoaded; }
    bool isPatchLoaded(int patch) const { return patch >= 0 && patch < kPatchCount && loaded[patch]; }

private:
    bool readPatchFile(int patch);  // false when the file ended inside a packed value
    static bool readPackedValue(CCPFileIO& file, const char* firstWord, float& value, bool& stop);

    PatchIdentifiers& identifiers;
    PresetFileLocation location;
    std::array<bool, kPatchCount> loaded{};
    int patchesLoaded = 0;
};

// "%e" without the locale: six digits after the point and a signed two-digit exponent.
std::string formatScientific(float value);

}  // namespace obel
