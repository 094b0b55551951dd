// Sub-bank nodes and their preset folders.
#include "presets/SubBank.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <algorithm>

namespace obel {

SubBank::SubBank(const PathSettings& settings, Ownership owns) : pathSettings(&settings), ownership(owns) {}

SubBank::SubBank(const SubBank& other)
    : index(other.index), pathSettings(other.pathSettings), name(other.name), ownership(Ownership::ownsPresets) {
    for (const auto* preset : other.presets) {
        auto* copy = new Preset(*preset);
        copy->setIndex(static_cast<int>(presets.size()));
        presets.push_back(copy);
    }
}

SubBank::~SubBank() { clearPresets(); }

int SubBank::setName(const std::string& text) {
    name = text;
    return 0;
}

Preset* SubBank::presetAt(int i) const {
    return i >= 0 && i < presetCount() ? presets[static_cast<std::size_t>(i)] : nullptr;
}

int SubBank::findPreset(const std::string& presetName) const {
    for (int i = 0; i < presetCount(); ++i)
        if (presets[static_cast<std::size_t>(i)]->getName() == presetName) return i;
    return -1;
}

void SubBank::addPreset(std::unique_ptr<Preset> preset, const std::string& bankFolder, int subBankIndex,
                        bool createFolder) {
    preset->setIndex(presetCount());
    if (createFolder) createPresetFolder(preset->getName(), bankFolder, subBankIndex, preset->getIndex());
    presets.push_back(preset.release());
}

void SubBank::appendPreset(Preset* preset) { presets.push_back(preset); }

void SubBank::removePreset(const std::string& bankFolder, int subBankIndex, int i) {
    if (i < 0 || i >= presetCount()) return;
    Preset* preset = presets[static_cast<std::size_t>(i)];
    presets.erase(presets.begin() + i);
    deletePresetFolder(bankFolder, subBankIndex, preset->getIndex());
    if (ownership == Ownership::ownsPresets) delete preset;
}

int SubBank::sortPresets(const std::string& bankFolder, int subBankIndex) {
    std::stable_sort(presets.begin(), presets.end(),
                     [](const Preset* a, const Preset* b) { return a->getName() < b->getName(); });
    return renumberPresetFolders(bankFolder, subBankIndex);
}

int SubBank::renumberPresetFolders(const std::string& bankFolder, int subBankIndex) {
    std::vector<int> indices;
    for (const auto* preset : presets) indices.push_back(preset->getIndex());
    renumberFolders(*pathSettings, subBankFolderPath(*pathSettings, bankFolder, subBankIndex), "I", indices);
    for (std::size_t i = 0; i < presets.size(); ++i) presets[i]->setIndex(indices[i]);
    return 0;
}

int SubBank::clearPresets() {
    if (ownership == Ownership::ownsPresets)
        for (auto* preset : presets) delete preset;
    presets.clear();
    return 0;
}

int SubBank::createPresetFolder(const std::string& presetName, const std::string& bankFolder, int subBankIndex,
                                int presetIndex) {
    const auto subBankFolder = subBankFolderPath(*pathSettings, bankFolder, subBankIndex);
    const auto folder = presetFolderPath(*pathSettings, bankFolder, subBankIndex, presetIndex);
    auto io = createFileIO(*pathSettings);
    int result = io->createFolder(subBankFolder.c_str(), ("I" + std::to_string(presetIndex)).c_str());
    if (result != kFileOk) return result;
    result = writeWholeFile(*pathSettings, joinPath(*pathSettings, folder, kPresetNameFile), presetName);
    if (result != kFileOk) return result;
    return writeWholeFile(*pathSettings, joinPath(*pathSettings, folder, kParametresFile),
                          placeholderParametres(presetName));
}

int SubBank::deletePresetFolder(const std::string& bankFolder, int subBankIndex, int presetIndex) {
    const auto folder = presetFolderPath(*pathSettings, bankFolder, subBankIndex, presetIndex);
    auto io = createFileIO(*pathSettings);
    io->deleteFile(joinPath(*pathSettings, folder, kPresetNameFile).c_str());
    io->deleteFile(joinPath(*pathSettings, folder, kParametresFile).c_str());
    return io->deleteFolder(folder.c_str());
}

}  // namespace obel
