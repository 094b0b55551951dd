// A sub-bank of the tree: an ordered list of presets, mirrored as folders I<p> on disk.
#pragma once

#include "presets/Preset.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

class PathSettings;

class SubBank {
public:
    enum class Ownership { ownsPresets, listsOnly };  // listsOnly: a sub-bank of the "All" bank

    explicit SubBank(const PathSettings& settings, Ownership ownership = Ownership::ownsPresets);
    SubBank(const SubBank& other);  // deep; copies are numbered by position
    SubBank& operator=(const SubBank&) = delete;
    ~SubBank();

    int setName(const std::string& text);
    const std::string& getName() const { return name; }
    int getIndex() const { return index; }
    void setIndex(int i) { index = i; }
    void setPathSettings(const PathSettings& settings) { pathSettings = &settings; }

    int presetCount() const { return static_cast<int>(presets.size()); }
    Preset* presetAt(int i) const;
    int findPreset(const std::string& presetName) const;

    // Takes ownership; with createFolder, makes I<p>, its NomInstrument and an empty Parametres.
    void addPreset(std::unique_ptr<Preset> preset, const std::string& bankFolder, int subBankIndex, bool createFolder);
    // For "All": lists a preset owned elsewhere, its index untouched.
    void appendPreset(Preset* preset);
    void removePreset(const std::string& bankFolder, int subBankIndex, int i);
    int sortPresets(const std::string& bankFolder, int subBankIndex);
    int renumberPresetFolders(const std::string& bankFolder, int subBankIndex);
    int clearPresets();

    int createPresetFolder(const std::string& presetName, const std::string& bankFolder, int subBankIndex,
                           int presetIndex);
    int deletePresetFolder(const std::string& bankFolder, int subBankIndex, int presetIndex);

private:
    std::vector<Preset*> presets;  // owned unless ownership is listsOnly
    int index = -1;
    const PathSettings* pathSettings;  // not owned
    std::string name = "SubBank?";
    Ownership ownership;
};

}  // namespace obel
