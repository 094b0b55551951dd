// The packed preset id through which the toolbar and the Sound MAP name a preset.
#pragma once

namespace obel {

struct PresetPosition {
    int bank = 0;
    int subBank = 0;
    int preset = 0;
};

// bank × 1000000 + sub-bank × 1000 + preset + 1001001 (indices from 0).
constexpr int packPresetId(int bank, int subBank, int preset) {
    return bank * 1000000 + subBank * 1000 + preset + 1001001;
}

// The id that names no preset: the instance holds none of the library (a state saved without one,
// such as a fresh install's, restored). Every preset's id is at least packPresetId(0, 0, 0).
constexpr int kNoPresetId = 0;
static_assert(kNoPresetId < packPresetId(0, 0, 0), "a preset's id would read as no preset");

constexpr PresetPosition unpackPresetId(int id) {
    return {id / 1000000 - 1, id / 1000 - (id / 1000000) * 1000 - 1, id % 1000 - 1};
}

}  // namespace obel
