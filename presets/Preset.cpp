// Preset nodes, attributes and carried parameter lines.
#include "presets/Preset.h"

#include <cstring>

namespace obel {

namespace {
// Gives the element at i without taking it, or null when i is negative or not below the list's
// size.
template <typename T>
T* elementAt(const std::vector<std::unique_ptr<T>>& list, int i) {
    return i >= 0 && i < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(i)].get() : nullptr;
}

// Moves ownership of element i to the caller and closes the gap: every later element's position
// drops by one. Out of range, the list stays as it is and the result is null.
template <typename T>
std::unique_ptr<T> takeElement(std::vector<std::unique_ptr<T>>& list, int i) {
    if (i < 0 || i >= static_cast<int>(list.size())) return nullptr;
    auto element = std::move(list[static_cast<std::size_t>(i)]);
    list.erase(list.begin() + i);
    return element;
}
}  // namespace

// Both words are set, or neither: a null text, or one over 255 characters, leaves name and value
// empty. For example, a 256-character name also leaves a valid value unset.
ParameterEntry::ParameterEntry(const char* nameText, const char* valueText) {
    if (nameText != nullptr && valueText != nullptr && std::strlen(nameText) <= kMaxLength &&
        std::strlen(valueText) <= kMaxLength) {
        name = nameText;
        value = valueText;
    }
}

// Refuses, unchanged and with -1, a text that PresetParameter would instead cut to its length.
int ParameterEntry::setName(const char* text) {
    if (text == nullptr || std::strlen(text) > kMaxLength) return -1;
    name = text;
    return 0;
}

int ParameterEntry::setValue(const char* text) {
    if (text == nullptr || std::strlen(text) > kMaxLength) return -1;
    value = text;
    return 0;
}

// Each entry is copied into a node of its own, so the copy and the original share no entries.
PresetPatch::PresetPatch(const PresetPatch& other) : fileName(other.fileName) {
    for (const auto& entry : other.entries) entries.push_back(std::make_unique<ParameterEntry>(*entry));
}

int PresetPatch::setFileName(const char* text) {
    if (text == nullptr) return -1;
    fileName = text;
    return 0;
}

ParameterEntry* PresetPatch::entryAt(int i) const { return elementAt(entries, i); }
std::unique_ptr<ParameterEntry> PresetPatch::takeEntry(int i) { return takeElement(entries, i); }

// Entries, attributes and patches are all copied anew; the origin and the identity are not taken
// from other and keep their defaults.
Preset::Preset(const Preset& other) : index(other.index), name(other.name) {
    for (const auto& entry : other.entries) entries.push_back(std::make_unique<ParameterEntry>(*entry));
    for (const auto& attribute : other.attributes) attributes.push_back(std::make_unique<PresetParameter>(*attribute));
    for (const auto& patch : other.patches) patches.push_back(std::make_unique<PresetPatch>(*patch));
}

int Preset::setName(const std::string& text) {
    name = text;
    return 0;
}

void Preset::setOrigin(int bank, int subBank, int preset) {
    originBank = bank;
    originSubBank = subBank;
    originPreset = preset;
}

// The name ends at the first '=' and the value is the rest, later '=' included: "a=b=c" gives name
// "a" and value "b=c". An empty name, as in "=x", is accepted.
int Preset::parseAttribute(const char* text) {
    if (text == nullptr) return -1;
    const char* equals = std::strchr(text, '=');
    if (equals == nullptr) return -1;
    const std::string attributeName(text, equals);
    // Compared as it would be stored, cut to 127 characters, so a longer name that matches a
    // stored one in its first 127 characters counts as already present and is ignored.
    if (hasAttribute(attributeName.substr(0, PresetParameter::kMaxLength))) return 0;
    auto attribute = std::make_unique<PresetParameter>();
    attribute->setName(attributeName);
    attribute->setValue(equals + 1);
    attributes.push_back(std::move(attribute));
    return 0;
}

bool Preset::hasAttribute(const std::string& attributeName) const {
    for (const auto& attribute : attributes)
        if (attribute->getName() == attributeName) return true;
    return false;
}

int Preset::setAttribute(const std::string& attributeName, const std::string& value) {
    for (auto& attribute : attributes)
        if (attribute->getName() == attributeName) {
            attribute->setValue(value);
            return 0;
        }
    auto attribute = std::make_unique<PresetParameter>();
    attribute->setName(attributeName);
    attribute->setValue(value);
    attributes.push_back(std::move(attribute));
    return 0;
}

PresetParameter* Preset::attributeAt(int i) const { return elementAt(attributes, i); }
ParameterEntry* Preset::entryAt(int i) const { return elementAt(entries, i); }
// The taken entry leaves the preset, and the entries after it move up one place.
std::unique_ptr<ParameterEntry> Preset::takeEntry(int i) { return takeElement(entries, i); }
PresetPatch* Preset::patchAt(int i) const { return elementAt(patches, i); }
std::unique_ptr<PresetPatch> Preset::takePatch(int i) { return takeElement(patches, i); }

}  // namespace obel
