// A sub-bank of the tree: an ordered list of presets, mirrored as folders I<p> on disk.
#pragma once

#include "presets/Preset.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

class PathSettings;
class TreeChange;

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
    // Its token (ElementToken), as the library last read it from its folder; unknown in a copy and in
    // a listing of "All".
    const ElementToken& getIdentity() const { return identity; }
    void setIdentity(const ElementToken& token) { identity = token; }

    int presetCount() const { return static_cast<int>(presets.size()); }
    Preset* presetAt(int i) const;
    int findPreset(const std::string& presetName) const;

    // The list in memory; the folders change through a TreeChange (renumberPresetFolders).
    // Takes ownership; the preset's index becomes its position.
    void addPreset(std::unique_ptr<Preset> preset);
    // For "All": lists a preset owned elsewhere, its index untouched.
    void appendPreset(Preset* preset);
    void removePreset(int i);
    // Stable, in byte order of the names.
    int sortPresets();
    // Puts the presets back in the order of their indices (a sort whose change failed, undone).
    void orderPresetsByIndex();
    // Plans the moves that give each preset's folder I<p> in `subBankFolder` the number of its
    // position (a preset of index -1 is new, made under `newFolderName`), then sets the indices.
    int renumberPresetFolders(TreeChange& change, const std::string& subBankFolder,
                              const std::string& newFolderName = {});
    int clearPresets();

    // Makes the preset folder `name` in `parent` with its NomInstrument and a Parametres that reads as
    // the default program. 0 or the first error of the file layer.
    int createPresetFolder(const std::string& presetName, const std::string& parent, const std::string& name);

private:
    std::vector<Preset*> presets;  // owned unless ownership is listsOnly
    int index = -1;
    const PathSettings* pathSettings;  // not owned
    std::string name = "SubBank?";
    Ownership ownership;
    ElementToken identity;
};

}  // namespace obel
