// Paths and small file helpers of the preset folder tree.
#include "presets/PresetPaths.h"

#include "presets/CCPFileIO.h"
#include "presets/NameWords.h"
#include "presets/PathSettings.h"
#include "presets/TreeChange.h"

#include <cstring>

namespace obel {

// The level's letter and then the decimal number, so kBankFolders.folderName(3) gives "P3"; a
// negative number keeps its sign, so -1 gives "P-1".
std::string FolderLevel::folderName(long long number) const { return letter + std::to_string(number); }

// Looks through the bank, sub-bank and preset levels in that order; a letter none of them uses,
// such as 'X', gives null.
const FolderLevel* folderLevelOf(char letter) {
    for (const FolderLevel* level : {&kBankFolders, &kSubBankFolders, &kPresetFolders})
        if (level->letter == letter) return level;
    return nullptr;
}

// An empty folder gives the name alone, with no leading separator, so names at the root of the
// data folder stay as they are.
std::string joinPath(const PathSettings& settings, const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + settings.getSeparator() + name;
}

std::string bankFolderPath(const PathSettings& settings, int bank) {
    return joinPath(settings, settings.getSaveFolder(), kBankFolders.folderName(bank));
}

std::string subBankFolderPath(const PathSettings& settings, const std::string& bankFolder, int subBank) {
    return joinPath(settings, bankFolder, kSubBankFolders.folderName(subBank));
}

// Nests the sub-bank path inside the bank folder, giving bankFolder/B<s>/I<p>.
std::string presetFolderPath(const PathSettings& settings, const std::string& bankFolder, int subBank, int preset) {
    return joinPath(settings, subBankFolderPath(settings, bankFolder, subBank), kPresetFolders.folderName(preset));
}

std::string placeholderParametres(const std::string& presetName) {
    return "Nom de l'instrument : " + oneLineText(presetName) + "\n";
}

// Writes exactly bytes.size() bytes, with no terminator. A write error wins; otherwise close's
// result is returned, so a failure that only shows at close is not lost.
int writeWholeFile(const PathSettings& settings, const std::string& relativePath, const std::string& bytes) {
    auto io = createFileIO(settings);
    int result = io->openInDataFolder(relativePath.c_str(), "w");
    if (result != kFileOk) return result;
    result = io->write(bytes.data(), 1, bytes.size());
    const int closed = io->close();
    return result != kFileOk ? result : closed;
}

// Writes bytes.size() + 1 bytes from c_str(), so the terminating NUL goes into the file: "Ab"
// writes 3 bytes.
int writeNameFile(const PathSettings& settings, const std::string& relativePath, const std::string& bytes) {
    auto io = createFileIO(settings);
    int result = io->openInDataFolder(relativePath.c_str(), "wb");
    if (result != kFileOk) return result;
    result = io->write(bytes.c_str(), 1, bytes.size() + 1);
    const int closed = io->close();
    return result != kFileOk ? result : closed;
}

// Returns only once `taken` refuses a candidate. The stem is cut to leave room for the digits: at
// n = 10 the stem keeps at most 510 bytes, and with "10" the name is at most 512.
std::string numberedName(const std::string& stem, const std::function<bool(const std::string&)>& taken) {
    for (int n = 0;; ++n) {
        const std::string number = std::to_string(n);
        if (auto candidate = std::string(cutBetweenCharacters(stem, kLongestStoredName - number.size())) + number;
            !taken(candidate))
            return candidate;
    }
}

// Reads one byte at a time and stops at a NUL, at the end of the file or after 528 bytes. Once the
// file opens it answers kFileOk, even if nothing was read, and close's result is ignored.
int readNameFile(const PathSettings& settings, const std::string& relativePath, std::string& name, bool* isFactory) {
    auto io = createFileIO(settings);
    const int result = io->openInDataFolder(relativePath.c_str(), "r");
    if (result != kFileOk) return result;
    // A few bytes more than the longest name, for a bank's type word and a hand-made file's line end.
    std::string bytes;
    char byte = '\0';
    while (bytes.size() < kLongestStoredName + 16 && io->read(&byte, 1, 1) == 1 && byte != '\0') bytes += byte;
    io->close();
    name = isFactory != nullptr ? wholeNameOf(bytes, isFactory) : wholeNameOf(bytes);
    // A name still too long is cut to 512 bytes and passed through wholeNameOf again.
    if (name.size() > kLongestStoredName) name = wholeNameOf(name.substr(0, kLongestStoredName));
    return kFileOk;
}

// Maps position to number: {"I3", "I7"} become I0 and I1, in the order the list gives.
void planRenumbering(TreeChange& change, const std::string& parent, const FolderLevel& level,
                     const std::vector<std::string>& currentNames) {
    for (std::size_t i = 0; i < currentNames.size(); ++i) change.move(parent, currentNames[i], level.folderName(i));
}

// For presets, indices {0, -1, 1} with newName ".x" give {"I0", ".x", "I1"}.
std::vector<std::string> numberedNames(const FolderLevel& level, const std::vector<int>& indices,
                                       const std::string& newName) {
    std::vector<std::string> names;
    for (const int index : indices) names.push_back(index < 0 ? newName : level.folderName(index));
    return names;
}

}  // namespace obel
