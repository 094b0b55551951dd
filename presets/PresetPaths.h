// Paths and small file helpers of the preset folder tree (save/P<b>/B<s>/I<p>).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace obel {

class PathSettings;
class TreeChange;

inline constexpr const char* kBankNameFile = "NomPreset";
inline constexpr const char* kSubBankNameFile = "NomBanque";
inline constexpr const char* kPresetNameFile = "NomInstrument";
inline constexpr const char* kParametresFile = "Parametres";
inline constexpr const char* kPatchFilePrefix = "Patch";

// A level of the folder tree: its folders are named by the level's letter and the number of their
// element ("P3": bank 3 in the save folder; "B0": sub-bank 0 in a bank's folder; "I12": preset 12 in a
// sub-bank's folder), and each holds the level's name file.
struct FolderLevel {
    char letter;
    const char* nameFile;
    // The folder of the element numbered `number` ("P3").
    std::string folderName(long long number) const;
};
inline constexpr FolderLevel kBankFolders{'P', kBankNameFile};
inline constexpr FolderLevel kSubBankFolders{'B', kSubBankNameFile};
inline constexpr FolderLevel kPresetFolders{'I', kPresetNameFile};
// The level whose folders start with `letter`; null for none.
const FolderLevel* folderLevelOf(char letter);

// A bank import writes into a staging folder of the save folder, ".import-" and a token of its own,
// while it holds the lock file of the same name followed by ".lock" beside it.
inline constexpr const char* kImportStagingPrefix = ".import-";
inline std::string importLockFileName(const std::string& stagingName) { return stagingName + ".lock"; }

// "a" + separator + "b".
std::string joinPath(const PathSettings& settings, const std::string& folder, const std::string& name);
std::string bankFolderPath(const PathSettings& settings, int bank);  // save/P<b>
std::string subBankFolderPath(const PathSettings& settings, const std::string& bankFolder, int subBank);
std::string presetFolderPath(const PathSettings& settings, const std::string& bankFolder, int subBank, int preset);

// The "Parametres" of a preset folder made before any save into it: a header line naming the
// preset and no value, so that it reads as the default program. Never an empty file.
std::string placeholderParametres(const std::string& presetName);

// Writes a whole file below the data folder (mode "w"); 0 or the first error of the file layer.
int writeWholeFile(const PathSettings& settings, const std::string& relativePath, const std::string& bytes);

// The name, an optional type word and a NUL byte: the form a rename writes. 0 or the file layer's error.
int writeNameFile(const PathSettings& settings, const std::string& relativePath, const std::string& bytes);

// The longest name read from a name file: what one chunk of the name cache or of a bank file holds.
inline constexpr std::size_t kLongestStoredName = 512;

// `stem` followed by the first of 0, 1, 2 ... that no sibling has (`taken`): the name a new element
// takes when its own is a sibling's. A long stem is cut, at the start of a character, so that the name
// with its number stays within kLongestStoredName bytes: its name file gives it back as it was made.
std::string numberedName(const std::string& stem, const std::function<bool(const std::string&)>& taken);

// The whole name a name file holds (wholeNameOf: up to its NUL, less trailing blanks and line end; a
// longer one cut to kLongestStoredName) and, for bank name files (`isFactory` given), whether it ends
// in the type word "FACTORY", which is then no part of the name. Returns 0 or the error of the file layer.
int readNameFile(const PathSettings& settings, const std::string& relativePath, std::string& name,
                 bool* isFactory = nullptr);

// Plans, in `change`, that the folder currentNames[i] inside parent becomes the folder of `level` numbered
// i; folders that trade numbers pass through private names of the change.
void planRenumbering(TreeChange& change, const std::string& parent, const FolderLevel& level,
                     const std::vector<std::string>& currentNames);
// The current names of the folders of `level` numbered by `indices`, an index below 0 standing for new
// content made under `newName`.
std::vector<std::string> numberedNames(const FolderLevel& level, const std::vector<int>& indices,
                                       const std::string& newName);

}  // namespace obel
