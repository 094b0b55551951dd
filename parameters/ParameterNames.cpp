// Short and display names of parameter ids, looked up in the parameter table.
#include "parameters/ParameterNames.h"

#include "parameters/ParameterTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace obel {

namespace {

constexpr char kDefaultShortName[] = "def";
constexpr float kSwitchOn = 0.5f;

// Copies as much of `source` as fits and terminates; `size` is at least 1.
void copyBounded(char* text, std::size_t size, const char* source) {
    const std::size_t length = std::min(std::strlen(source), size - 1);
    std::memcpy(text, source, length);
    text[length] = '\0';
}

}  // namespace

void writeShortName(ParameterId id, char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return;
    const std::size_t size = std::min(capacity, kShortNameCapacity);
    if (id < 0) {
        copyBounded(text, size, "s1");
        return;
    }
    const ParameterAddress address = splitParameterId(id);
    const ParameterInfo& info = parameterInfo(id);
    if (address.kind == ParameterKind::PerPatch && info.shortName != nullptr) {
        char composed[32];  // room for any voice number; the host gets at most `size` bytes of it
        std::snprintf(composed, sizeof composed, "s%d%s", address.patch + 1, info.shortName);
        copyBounded(text, size, composed);
    } else if (address.kind == ParameterKind::Global && info.shortName != nullptr)
        copyBounded(text, size, info.shortName);
    else
        copyBounded(text, size, kDefaultShortName);
}

void writeDisplayName(const ProgramRecord& current, ParameterId id, char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return;
    const ParameterInfo& info = parameterInfo(id);
    const char* name = info.displayName;
    if (info.tremoloDisplayName != nullptr && readParameterValue(current, kChorusTypeId) >= kSwitchOn)
        name = info.tremoloDisplayName;
    copyBounded(text, capacity, name != nullptr ? name : "");
}

}  // namespace obel
