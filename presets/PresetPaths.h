// Paths and small file helpers of the preset folder tree (save/P<b>/B<s>/I<p>).
#pragma once

#include <string>
#include <vector>

namespace obel {

class PathSettings;

inline constexpr const char* kBankNameFile = "NomPreset";
inline constexpr const char* kSubBankNameFile = "NomBanque";
inline constexpr const char* kPresetNameFile = "NomInstrument";
inline constexpr const char* kParametresFile = "Parametres";
inline constexpr const char* kPatchFilePrefix = "Patch";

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

// First word of a name file and, for bank name files, whether its second word is "FACTORY".
// Returns 0 or the error of the file layer.
int readNameFile(const PathSettings& settings, const std::string& relativePath, std::string& name,
                 bool* isFactory = nullptr);

// Two-step renaming inside parent: the folder prefix + indices[i] becomes prefix + i through the
// bare number i, so two folders can trade numbers. indices are set to their positions.
void renumberFolders(const PathSettings& settings, const std::string& parent, const char* prefix,
                     std::vector<int>& indices);
// The same for folders of any current names: currentNames[i] becomes prefix + i.
void renameFoldersInOrder(const PathSettings& settings, const std::string& parent, const char* prefix,
                          const std::vector<std::string>& currentNames);

}  // namespace obel
