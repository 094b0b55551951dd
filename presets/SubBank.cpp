// Sub-bank nodes and their preset folders.
#include "presets/SubBank.h"

#include "presets/CCPFileIO.h"
#include "presets/PathSettings.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"

#include <algorithm>

namespace obel {

SubBank::SubBank(const PathSettings& settings, Ownership owns) : pathSettings(&settings), ownership(owns) {}

// The settings are kept by pointer and not owned, so they must outlive the sub-bank.
SubBank::SubBank(const SubBank& other)
    : index(other.index), pathSettings(other.pathSettings), name(other.name), ownership(Ownership::ownsPresets) {
    for (const auto* preset : other.presets) {
        auto* copy = new Preset(*preset);
        // Each copy's index becomes its position: source indices 4 and 7 become 0 and 1.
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
    // Any out-of-range i, negative included, gives null.
    return i >= 0 && i < presetCount() ? presets[static_cast<std::size_t>(i)] : nullptr;
}

int SubBank::findPreset(const std::string& presetName) const {
    for (int i = 0; i < presetCount(); ++i)
        if (presets[static_cast<std::size_t>(i)]->getName() == presetName) return i;
    return -1;
}

void SubBank::addPreset(std::unique_ptr<Preset> preset) {
    preset->setIndex(presetCount());
    presets.push_back(preset.release());
}

// Appended without ownership: only a listsOnly sub-bank leaves it undeleted on removal or
// clearing.
void SubBank::appendPreset(Preset* preset) { presets.push_back(preset); }

void SubBank::removePreset(int i) {
    if (i < 0 || i >= presetCount()) return;
    Preset* preset = presets[static_cast<std::size_t>(i)];
    presets.erase(presets.begin() + i);
    // Removal does not renumber the indices of the presets after i.
    if (ownership == Ownership::ownsPresets) delete preset;
}

int SubBank::sortPresets() {
    // Indices stay untouched, so orderPresetsByIndex can restore the old order and
    // renumberPresetFolders can still read each preset's current folder number.
    std::stable_sort(presets.begin(), presets.end(),
                     [](const Preset* a, const Preset* b) { return a->getName() < b->getName(); });
    return 0;
}

void SubBank::orderPresetsByIndex() {
    std::stable_sort(presets.begin(), presets.end(),
                     [](const Preset* a, const Preset* b) { return a->getIndex() < b->getIndex(); });
}

int SubBank::renumberPresetFolders(TreeChange& change, const std::string& subBankFolder,
                                   const std::string& newFolderName) {
    std::vector<int> indices;
    // Indices in list order: each preset's present folder number, or -1 for a new one.
    for (const auto* preset : presets) indices.push_back(preset->getIndex());
    planRenumbering(change, subBankFolder, kPresetFolders, numberedNames(kPresetFolders, indices, newFolderName));
    // Indices become positions only after the moves are planned; the folders themselves move when
    // the change commits.
    for (std::size_t i = 0; i < presets.size(); ++i) presets[i]->setIndex(static_cast<int>(i));
    return 0;
}

int SubBank::clearPresets() {
    if (ownership == Ownership::ownsPresets)
        for (auto* preset : presets) delete preset;
    presets.clear();
    return 0;
}

int SubBank::createPresetFolder(const std::string& presetName, const std::string& parent, const std::string& name) {
    const auto folder = joinPath(*pathSettings, parent, name);
    auto io = createFileIO(*pathSettings);
    // Each step stops at the first error, and a folder already made stays.
    int result = io->createFolder(parent.c_str(), name.c_str());
    if (result != kFileOk) return result;
    result = writeWholeFile(*pathSettings, joinPath(*pathSettings, folder, kPresetNameFile), presetName);
    if (result != kFileOk) return result;
    return writeWholeFile(*pathSettings, joinPath(*pathSettings, folder, kParametresFile),
                          placeholderParametres(presetName));
}

}  // namespace obel
