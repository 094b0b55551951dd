// Bank nodes and their sub-bank folders.
#include "presets/Bank.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"

#include <algorithm>

namespace obel {

Bank::Bank(const PathSettings& settings) : pathSettings(&settings) {}

int Bank::setName(const std::string& text) {
    name = text;
    return 0;
}

SubBank* Bank::subBankAt(int i) const {
    // Any index outside 0 to count-1, negative ones included, gives nullptr, which is how
    // removeSubBank ignores a bad index.
    return i >= 0 && i < subBankCount() ? subBanks[static_cast<std::size_t>(i)].get() : nullptr;
}

int Bank::findSubBank(const std::string& subBankName) const {
    for (int i = 0; i < subBankCount(); ++i)
        if (subBanks[static_cast<std::size_t>(i)]->getName() == subBankName) return i;
    return -1;
}

void Bank::addSubBank(std::unique_ptr<SubBank> subBank) {
    // The index is set before the push, so it equals the new position: a third sub-bank gets 2.
    subBank->setIndex(subBankCount());
    subBanks.push_back(std::move(subBank));
}

void Bank::removeSubBank(int i) {
    // The remaining sub-banks keep their old indices until renumberSubBankFolders resets them.
    if (subBankAt(i) != nullptr) subBanks.erase(subBanks.begin() + i);
}

int Bank::sortSubBanks() {
    // Indices stay untouched here, so orderSubBanksByIndex can undo the sort.
    std::stable_sort(subBanks.begin(), subBanks.end(),
                     [](const auto& a, const auto& b) { return a->getName() < b->getName(); });
    return 0;
}

void Bank::orderSubBanksByIndex() {
    std::stable_sort(subBanks.begin(), subBanks.end(),
                     [](const auto& a, const auto& b) { return a->getIndex() < b->getIndex(); });
}

int Bank::renumberSubBankFolders(TreeChange& change, const std::string& bankFolder, const std::string& newFolderName) {
    std::vector<int> indices;
    // Old indices are gathered before the reset: after a sort, indices {2,0,1} plan folders B2,
    // B0, B1 to become B0, B1, B2.
    for (const auto& subBank : subBanks) indices.push_back(subBank->getIndex());
    planRenumbering(change, bankFolder, kSubBankFolders, numberedNames(kSubBankFolders, indices, newFolderName));
    for (std::size_t i = 0; i < subBanks.size(); ++i) subBanks[i]->setIndex(static_cast<int>(i));
    return 0;
}

void Bank::setPathSettings(const PathSettings& settings) {
    // Only the pointer is kept, so the settings must outlive this bank and its sub-banks.
    pathSettings = &settings;
    for (auto& subBank : subBanks) subBank->setPathSettings(settings);
}

int Bank::clearSubBankList() {
    subBanks.clear();
    return 0;
}

}  // namespace obel
