// Bank nodes and their sub-bank folders.
#include "presets/Bank.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"

#include <algorithm>

namespace obel {

Bank::Bank(const PathSettings& settings) : pathSettings(&settings) {}

int Bank::setName(const std::string& text) {
    name = text;
    return 0;
}

SubBank* Bank::subBankAt(int i) const {
    return i >= 0 && i < subBankCount() ? subBanks[static_cast<std::size_t>(i)].get() : nullptr;
}

int Bank::findSubBank(const std::string& subBankName) const {
    for (int i = 0; i < subBankCount(); ++i)
        if (subBanks[static_cast<std::size_t>(i)]->getName() == subBankName) return i;
    return -1;
}

void Bank::addSubBank(std::unique_ptr<SubBank> subBank, const std::string& bankFolder, bool createFolder) {
    subBank->setIndex(subBankCount());
    if (createFolder) {
        auto io = createFileIO(*pathSettings);
        const auto folderName = "B" + std::to_string(subBank->getIndex());
        if (io->createFolder(bankFolder.c_str(), folderName.c_str()) == kFileOk)
            writeWholeFile(*pathSettings,
                           joinPath(*pathSettings, joinPath(*pathSettings, bankFolder, folderName), kSubBankNameFile),
                           subBank->getName());
    }
    subBanks.push_back(std::move(subBank));
}

void Bank::removeSubBank(const std::string& bankFolder, int i) {
    SubBank* subBank = subBankAt(i);
    if (subBank == nullptr) return;
    const auto folder = subBankFolderPath(*pathSettings, bankFolder, subBank->getIndex());
    for (int p = 0; p < subBank->presetCount(); ++p)
        subBank->deletePresetFolder(bankFolder, subBank->getIndex(), subBank->presetAt(p)->getIndex());
    auto io = createFileIO(*pathSettings);
    io->deleteFile(joinPath(*pathSettings, folder, kSubBankNameFile).c_str());
    io->deleteFolder(folder.c_str());
    subBanks.erase(subBanks.begin() + i);
}

int Bank::sortSubBanks(const std::string& bankFolder) {
    std::stable_sort(subBanks.begin(), subBanks.end(),
                     [](const auto& a, const auto& b) { return a->getName() < b->getName(); });
    return renumberSubBankFolders(bankFolder);
}

int Bank::renumberSubBankFolders(const std::string& bankFolder) {
    std::vector<int> indices;
    for (const auto& subBank : subBanks) indices.push_back(subBank->getIndex());
    renumberFolders(*pathSettings, bankFolder, "B", indices);
    for (std::size_t i = 0; i < subBanks.size(); ++i) subBanks[i]->setIndex(indices[i]);
    return 0;
}

void Bank::setPathSettings(const PathSettings& settings) {
    pathSettings = &settings;
    for (auto& subBank : subBanks) subBank->setPathSettings(settings);
}

int Bank::clearSubBankList() {
    subBanks.clear();
    return 0;
}

}  // namespace obel
