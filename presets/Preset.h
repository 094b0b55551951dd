// A preset of the tree with its attributes, and the parameter lines a bank file carries for it.
#pragma once

#include "presets/ElementIdentity.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

// One "@ATTR" attribute: name=value.
class PresetParameter {
public:
    static constexpr std::size_t kMaxLength = 127;  // longer names and values are cut

    const std::string& getName() const { return name; }
    const std::string& getValue() const { return value; }
    void setName(const std::string& text) { name = text.substr(0, kMaxLength); }
    void setValue(const std::string& text) { value = text.substr(0, kMaxLength); }

private:
    std::string name;
    std::string value;
};

// One line of a parameter text file as a pair of words, each shorter than 256 characters.
class ParameterEntry {
public:
    static constexpr std::size_t kMaxLength = 255;

    ParameterEntry() = default;
    ParameterEntry(const char* name, const char* value);

    int setName(const char* text);
    int setValue(const char* text);
    const char* getName() const { return name.c_str(); }
    const char* getValue() const { return value.c_str(); }

private:
    std::string name;
    std::string value;
};

// One Patch<n> file carried by a bank file.
class PresetPatch {
public:
    PresetPatch() = default;
    PresetPatch(const PresetPatch& other);
    PresetPatch& operator=(const PresetPatch&) = delete;

    int setFileName(const char* text);
    const std::string& getFileName() const { return fileName; }
    void appendEntry(std::unique_ptr<ParameterEntry> entry) { entries.push_back(std::move(entry)); }
    int entryCount() const { return static_cast<int>(entries.size()); }
    ParameterEntry* entryAt(int i) const;
    std::unique_ptr<ParameterEntry> takeEntry(int i);
    void clearEntries() { entries.clear(); }

private:
    std::vector<std::unique_ptr<ParameterEntry>> entries;
    std::string fileName;
};

class Preset {
public:
    Preset() = default;
    Preset(const Preset& other);  // deep; the copy's origin is reset
    Preset& operator=(const Preset&) = delete;

    int setName(const std::string& text);
    const std::string& getName() const { return name; }
    int getIndex() const { return index; }
    void setIndex(int i) { index = i; }
    int getOriginBank() const { return originBank; }
    int getOriginSubBank() const { return originSubBank; }
    int getOriginPreset() const { return originPreset; }
    void setOrigin(int bank, int subBank, int preset);
    // Its token (ElementToken), as the library last read it from its folder; unknown in a copy.
    const ElementToken& getIdentity() const { return identity; }
    void setIdentity(const ElementToken& token) { identity = token; }

    // name=value; 0, or -1 when the text holds no "=". The first value read for a name stays.
    int parseAttribute(const char* text);
    bool hasAttribute(const std::string& attributeName) const;
    int setAttribute(const std::string& attributeName, const std::string& value);
    int attributeCount() const { return static_cast<int>(attributes.size()); }
    PresetParameter* attributeAt(int i) const;
    void clearAttributes() { attributes.clear(); }

    int entryCount() const { return static_cast<int>(entries.size()); }
    ParameterEntry* entryAt(int i) const;
    void appendEntry(std::unique_ptr<ParameterEntry> entry) { entries.push_back(std::move(entry)); }
    std::unique_ptr<ParameterEntry> takeEntry(int i);

    int patchCount() const { return static_cast<int>(patches.size()); }
    PresetPatch* patchAt(int i) const;
    void appendPatch(std::unique_ptr<PresetPatch> patch) { patches.push_back(std::move(patch)); }
    std::unique_ptr<PresetPatch> takePatch(int i);

private:
    std::vector<std::unique_ptr<ParameterEntry>> entries;
    std::vector<std::unique_ptr<PresetParameter>> attributes;
    std::vector<std::unique_ptr<PresetPatch>> patches;
    int index = -1;
    int originBank = -1;
    int originSubBank = -1;
    int originPreset = -1;
    ElementToken identity;
    std::string name = "Preset?";
};

}  // namespace obel
