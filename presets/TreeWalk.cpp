// The walk over the stored tree's levels.
#include "presets/TreeWalk.h"

#include "presets/PresetPaths.h"

namespace obel {

// Picks the deepest node that is set: the preset, else the sub-bank, else the bank. So the bank
// pointer must be set whenever the other two are null, as walkTree always does.
const std::string& TreeElement::name() const {
    return preset != nullptr ? preset->getName() : subBank != nullptr ? subBank->getName() : bank->getName();
}

const ElementToken& TreeElement::identity() const {
    return preset != nullptr    ? preset->getIdentity()
           : subBank != nullptr ? subBank->getIdentity()
                                : bank->getIdentity();
}

// Only the element is const: the nodes it points to are not, so this writes the token into the
// node itself.
void TreeElement::setIdentity(const ElementToken& token) const {
    if (preset != nullptr)
        preset->setIdentity(token);
    else if (subBank != nullptr)
        subBank->setIdentity(token);
    else
        bank->setIdentity(token);
}

// The numbers come from the nodes' own getIndex, not from b, s and p. Each level's folder nests
// inside the one above it.
std::string TreeElement::folder(const PathSettings& settings) const {
    const auto bankFolder = bankFolderPath(settings, bank->getIndex());
    if (subBank == nullptr) return bankFolder;
    const auto subBankFolder = subBankFolderPath(settings, bankFolder, subBank->getIndex());
    if (preset == nullptr) return subBankFolder;
    return joinPath(settings, subBankFolder, kPresetFolders.folderName(preset->getIndex()));
}

// A single element is reassigned for each node, so `meet` gets a reference that is valid only
// during its call. Banks are met whatever the depth, even 0 or below.
void walkTree(const std::vector<std::unique_ptr<Bank>>& banks, int depth,
              const std::function<void(const TreeElement&)>& meet) {
    TreeElement element;
    for (std::size_t b = 0; b < banks.size(); ++b) {
        element = {TreeElement::bankLevel, static_cast<int>(b), -1, -1, banks[b].get(), nullptr, nullptr};
        meet(element);
        Bank& bank = *banks[b];
        for (int s = 0; depth > 1 && s < bank.subBankCount(); ++s) {
            SubBank& subBank = *bank.subBankAt(s);
            element = {TreeElement::subBankLevel, static_cast<int>(b), s, -1, &bank, &subBank, nullptr};
            meet(element);
            for (int p = 0; depth > 2 && p < subBank.presetCount(); ++p) {
                element = {TreeElement::presetLevel, static_cast<int>(b), s, p, &bank, &subBank, subBank.presetAt(p)};
                meet(element);
            }
        }
    }
}

}  // namespace obel
