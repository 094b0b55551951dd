// Paths and small file helpers of the preset folder tree.
#include "presets/PresetPaths.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"

#include <cstring>
#include <set>

namespace obel {

std::string joinPath(const PathSettings& settings, const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder + settings.getSeparator() + name;
}

std::string bankFolderPath(const PathSettings& settings, int bank) {
    return joinPath(settings, settings.getSaveFolder(), "P" + std::to_string(bank));
}

std::string subBankFolderPath(const PathSettings& settings, const std::string& bankFolder, int subBank) {
    return joinPath(settings, bankFolder, "B" + std::to_string(subBank));
}

std::string presetFolderPath(const PathSettings& settings, const std::string& bankFolder, int subBank, int preset) {
    return joinPath(settings, subBankFolderPath(settings, bankFolder, subBank), "I" + std::to_string(preset));
}

std::string placeholderParametres(const std::string& presetName) {
    return "Nom de l'instrument : " + presetName + "\n";
}

int writeWholeFile(const PathSettings& settings, const std::string& relativePath, const std::string& bytes) {
    auto io = createFileIO(settings);
    int result = io->openInDataFolder(relativePath.c_str(), "w");
    if (result != kFileOk) return result;
    result = io->write(bytes.data(), 1, bytes.size());
    const int closed = io->close();
    return result != kFileOk ? result : closed;
}

int readNameFile(const PathSettings& settings, const std::string& relativePath, std::string& name, bool* isFactory) {
    auto io = createFileIO(settings);
    const int result = io->openInDataFolder(relativePath.c_str(), "r");
    if (result != kFileOk) return result;
    char word[kNameBufferSize] = {};
    io->readWord(word);
    name = word;
    if (isFactory != nullptr) {
        char type[kNameBufferSize] = {};
        *isFactory = io->readWord(type) == kFileOk && std::strcmp(type, "FACTORY") == 0;
    }
    io->close();
    return kFileOk;
}

void renumberFolders(const PathSettings& settings, const std::string& parent, const char* prefix,
                     std::vector<int>& indices) {
    std::vector<std::string> names;
    for (int index : indices) names.push_back(prefix + std::to_string(index));
    renameFoldersInOrder(settings, parent, prefix, names);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<int>(i);
}

void renameFoldersInOrder(const PathSettings& settings, const std::string& parent, const char* prefix,
                          const std::vector<std::string>& currentNames) {
    // The bare numbers are temporary names that cannot collide with a prefixed folder; one that a
    // user's file or folder already has is passed over for a free variant.
    auto io = createFileIO(settings);
    std::set<std::string> taken;
    for (const auto& names : {io->fileNames(parent.c_str()), io->folderNames(parent.c_str())})
        taken.insert(names.begin(), names.end());
    std::vector<std::string> temporary(currentNames.size());
    for (std::size_t i = 0; i < currentNames.size(); ++i) {
        if (currentNames[i] == prefix + std::to_string(i)) continue;
        std::string name = std::to_string(i);
        for (int variant = 1; taken.count(name) != 0; ++variant)
            name = std::to_string(i) + "-" + std::to_string(variant);
        if (io->renameInFolder(parent.c_str(), currentNames[i].c_str(), name.c_str()) != kFileOk) continue;
        taken.insert(name);
        temporary[i] = name;
    }
    for (std::size_t i = 0; i < currentNames.size(); ++i)
        if (!temporary[i].empty())
            io->renameInFolder(parent.c_str(), temporary[i].c_str(), (prefix + std::to_string(i)).c_str());
}

}  // namespace obel
