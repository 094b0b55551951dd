// The names of the stored tree's levels and a new sub-bank.
#include "presets/TreeLevels.h"

#include "presets/PresetPaths.h"

#include <algorithm>

namespace obel {

// Names come in index order, and duplicates are kept as they stand. A bank without sub-banks gives
// an empty list.
std::vector<std::string> subBankNamesOf(const Bank& bank) {
    std::vector<std::string> names;
    for (int s = 0; s < bank.subBankCount(); ++s) names.push_back(bank.subBankAt(s)->getName());
    return names;
}

std::vector<std::string> presetNamesOf(const SubBank& subBank) {
    std::vector<std::string> names;
    for (int p = 0; p < subBank.presetCount(); ++p) names.push_back(subBank.presetAt(p)->getName());
    return names;
}

// Siblings are compared by exact, case-sensitive equality. An empty request never comes back as it
// is: it is numbered from "Default" even when no sibling is named "Default". For example, "Pad"
// among {"Pad"} goes to numberedName with the base "Pad".
std::string uniqueName(const std::string& requested, const std::vector<std::string>& siblings) {
    const auto taken = [&siblings](const std::string& name) {
        return std::find(siblings.begin(), siblings.end(), name) != siblings.end();
    };
    if (!requested.empty() && !taken(requested)) return requested;
    return numberedName(requested.empty() ? "Default" : requested, taken);
}

std::unique_ptr<SubBank> subBankHolding(const PathSettings& settings, const std::string& subBankName,
                                        const std::string& presetName) {
    // The preset is moved into the sub-bank, and the caller owns the whole.
    auto preset = std::make_unique<Preset>();
    preset->setName(presetName);
    auto subBank = std::make_unique<SubBank>(settings);
    subBank->setName(subBankName);
    subBank->addPreset(std::move(preset));
    return subBank;
}

}  // namespace obel
