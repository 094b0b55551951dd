// Short and display names of parameter ids, looked up in the parameter table.
#include "plugin/ParameterNames.h"

#include "plugin/ParameterTable.h"

#include <algorithm>
#include <cstdio>

namespace obel {

namespace {

constexpr char kDefaultShortName[] = "def";
constexpr float kSwitchOn = 0.5f;

}  // namespace

// The text is capped at the smaller of `capacity` and kShortNameCapacity, and snprintf always
// terminates it. Negative ids get "s1"; ids that are neither per-voice nor global, or that have no
// short name, get kDefaultShortName.
void writeShortName(ParameterId id, char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return;
    const std::size_t size = std::min(capacity, kShortNameCapacity);
    if (id < 0) {
        std::snprintf(text, size, "s1");
        return;
    }
    const ParameterAddress address = splitParameterId(id);
    const ParameterInfo& info = parameterInfo(id);
    if (address.kind == ParameterKind::PerVoice && info.shortName != nullptr) {
        char composed[32];  // room for any voice number; the host gets at most `size` bytes of it
        // The 1-based patch number goes in front of the table name: patch 2 with the short name
        // "cut" gives "s3cut", which is then cut to `size` bytes.
        std::snprintf(composed, sizeof composed, "s%d%s", address.patch + 1, info.shortName);
        std::snprintf(text, size, "%s", composed);
    } else if (address.kind == ParameterKind::Global && info.shortName != nullptr)
        std::snprintf(text, size, "%s", info.shortName);
    else
        std::snprintf(text, size, "%s", kDefaultShortName);
}

void writeDisplayName(const ProgramRecord& current, ParameterId id, char* text, std::size_t capacity) {
    if (text == nullptr || capacity == 0) return;
    const ParameterInfo& info = parameterInfo(id);
    const char* name = info.displayName;
    // The tremolo name takes over only when that id has one and the current record's chorus-type
    // word is at least 0.5. A null name is written as an empty string.
    if (info.tremoloDisplayName != nullptr && readParameterValue(current, kChorusTypeId) >= kSwitchOn)
        name = info.tremoloDisplayName;
    std::snprintf(text, capacity, "%s", name != nullptr ? name : "");
}

}  // namespace obel
