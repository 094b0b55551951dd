// The identities of the stored tree's elements.
#include "presets/TreeIdentities.h"

#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"
#include "presets/TreeWalk.h"

#include <sys/stat.h>

#include <algorithm>

namespace obel {

TreeIdentities::TreeIdentities(const std::vector<std::unique_ptr<Bank>>& banks, const PathSettings& settings)
    : banks(banks), settings(settings) {}

std::string TreeIdentities::fullPathOf(const std::string& relativePath) const {
    const auto dataFolder = settings.dataFolder(false);
    return dataFolder.empty() ? std::string() : dataFolder + "/" + relativePath;
}

void TreeIdentities::learn(bool mayGive) {
    walkTree(banks, TreeElement::presetLevel, [&](const TreeElement& element) {
        if (element.identity().known()) return;
        const auto fullPath = fullPathOf(element.folder(settings));
        const ElementToken token = mayGive ? giveElementToken(fullPath) : readElementToken(fullPath);
        element.setIdentity(token.known() ? token : localElementToken());
    });
}

ElementIdentity TreeIdentities::of(int b, int s, int p) const {
    ElementIdentity element;
    if (b < 0 || b >= static_cast<int>(banks.size())) return element;
    const Bank& bank = *banks[static_cast<std::size_t>(b)];
    element.levels[0] = bank.getIdentity();
    element.depth = 1;
    if (s < 0) return element;
    const SubBank* subBank = bank.subBankAt(s);
    if (subBank == nullptr) return element;
    element.levels[1] = subBank->getIdentity();
    element.depth = 2;
    if (p < 0) return element;
    const Preset* preset = subBank->presetAt(p);
    if (preset == nullptr) return element;
    element.levels[2] = preset->getIdentity();
    element.depth = 3;
    return element;
}

int TreeIdentities::locate(const ElementIdentity& element, int& b, int& s, int& p, bool* alike) const {
    if (alike != nullptr) *alike = false;
    for (int level = std::min(element.depth, 3); level >= 1; --level) {
        const ElementToken& token = element.levels[static_cast<std::size_t>(level - 1)];
        if (!token.known()) continue;
        int keepers = 0;
        TreeElement found;
        walkTree(banks, level, [&](const TreeElement& candidate) {
            if (candidate.level != level || candidate.identity() != token) return;
            ++keepers;
            found = candidate;
        });
        if (keepers == 1) {
            b = found.b;
            if (level > 1) s = found.s;
            if (level > 2) p = found.p;
            return level;
        }
        // Kept by none, the level above is looked for by its own token; kept by several (a copy made by
        // hand), nothing tells which one is meant.
        if (keepers > 1 && alike != nullptr) *alike = true;
    }
    return 0;
}

// One look at each folder of the levels the caller acts on: a handful of calls to the system, where
// reading the tree again reads a name file for every element.
bool TreeIdentities::foldersHold(int b, int s) const {
    const auto holds = [this](const std::string& folder, const ElementToken& token) {
        const auto fullPath = fullPathOf(folder);
        const ElementToken kept = readElementToken(fullPath);
        // An element known by this reading alone: its folder is still there and keeps no token of another.
        struct stat info {};
        if (token.local) return !kept.known() && ::stat(fullPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        return kept == token;
    };
    const int bankTotal = static_cast<int>(banks.size());
    for (int i = 0; i < bankTotal; ++i) {
        const Bank& bank = *banks[static_cast<std::size_t>(i)];
        if (!holds(bankFolderPath(settings, bank.getIndex()), bank.getIdentity())) return false;
    }
    const Bank* bank = b >= 0 && b < bankTotal ? banks[static_cast<std::size_t>(b)].get() : nullptr;
    if (bank == nullptr) return true;
    const auto bankFolder = bankFolderPath(settings, bank->getIndex());
    for (int i = 0; i < bank->subBankCount(); ++i) {
        const SubBank& subBank = *bank->subBankAt(i);
        if (!holds(subBankFolderPath(settings, bankFolder, subBank.getIndex()), subBank.getIdentity())) return false;
    }
    const SubBank* subBank = bank->subBankAt(s);
    if (subBank == nullptr) return true;
    const auto subBankFolder = subBankFolderPath(settings, bankFolder, subBank->getIndex());
    for (int i = 0; i < subBank->presetCount(); ++i) {
        const Preset& preset = *subBank->presetAt(i);
        if (!holds(joinPath(settings, subBankFolder, "I" + std::to_string(preset.getIndex())), preset.getIdentity()))
            return false;
    }
    return true;
}

}  // namespace obel
