// The plan of a save: what it makes of the tree in memory, and the moves and writes that make it on disk.
#pragma once

#include "presets/PresetDatabase.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace obel {

// Planned on the tree in memory, which changes first, into one TreeChange (PresetDatabase::savePreset).
// A new element's folder, under the change's private name stagedName(), lies where the element it makes
// lies: a new preset, sub-bank or bank. An existing preset keeps its folder: its files are written there
// under private names of the change, which take their places when it is made.
class SavePlan {
public:
    using ElementNames = PresetDatabase::ElementNames;

    SavePlan(PresetDatabase& database, TreeChange& change);
    SavePlan(const SavePlan&) = delete;
    SavePlan& operator=(const SavePlan&) = delete;

    // The levels saved into: the bank, sub-bank and preset given, each renamed to its name in `names` where
    // that differs. A level given as null is made anew with the levels below it, named as the create
    // operations name them (the names asked for made unique; empty: "Default" and a number), and its names
    // come back in `names`, which the plan reads again as it writes. `placeBank` puts a new bank into the
    // library's list in its sorted place and plans the numbering of the banks' folders (the new one's
    // under stagedName()).
    void planLevels(Bank* bank, SubBank* subBank, Preset* preset, ElementNames& names,
                    const std::function<void(std::unique_ptr<Bank>)>& placeBank);
    // All of the preset's files but its name file: in its own folder, each under a private name of the
    // change that takes the file's place, and a Patch file it no longer uses goes; in a new folder, as they
    // are.
    void planFiles(PresetDatabase::PresetFiles files);
    // Makes the new content once the change is begun: a new element's folder with its name files, the
    // preset's files, a renamed level's new name file. 0 or the first error (of the change's beginning or
    // of the file layer).
    int write();
    // Notes a failure of a file of the save as about the file of the preset it was about, when it was one
    // written for the preset (or a temporary of the file layer beside one), else as about its "Parametres",
    // which the failure kept from being written (FailureOf::presetFile): never one of the library's own.
    void notePresetFileFailure(const FileFailure& failure) const;

    const std::string& stagedName() const { return staged; }
    // The elements saved into, or made.
    Bank* savedBank() const { return bank; }
    SubBank* savedSubBank() const { return subBank; }
    Preset* savedPreset() const { return preset; }

private:
    void planNewBank(ElementNames& names, const std::function<void(std::unique_ptr<Bank>)>& placeBank);
    template <typename Node>
    void planRename(Node& node, const std::string& folder, const char* nameFile, const std::string& name);
    void planNewSubBank(Bank& into, const std::string& bankFolder, ElementNames& names);
    // A new preset of the sub-bank in a new folder, named `name` made unique.
    void planPresetFolder(SubBank& into, const std::string& subBankFolder, std::string& name);
    // The preset in its own folder, named `name`.
    void planPresetInPlace(Preset& saved, const std::string& subBankFolder, const std::string& name);

    PresetDatabase& database;
    const PathSettings& settings;  // the database's
    TreeChange& change;
    std::string staged;
    std::string presetFiles;          // the folder the preset's files are written into, below the data folder
    std::string presetFolder;         // the preset's folder as it is, or as the save makes it
    std::function<int()> makeFolder;  // makes a new element's folder with its name files
    bool inPlace = false;             // the files go into the preset's own folder
    Bank* bank = nullptr;
    SubBank* subBank = nullptr;
    Preset* preset = nullptr;
    std::vector<std::pair<std::string, std::string>> nameFiles;  // a renamed level's new name file, its text
    std::string digestFile;  // the preset's new digest, under a private name of the change (in its own folder)
    PresetDatabase::PresetFiles files;
    // Each path written below the data folder (a file's private name, and in its own folder the file it
    // becomes), with the name of the preset's file it is.
    std::vector<std::pair<std::string, std::string>> written;
};

}  // namespace obel
