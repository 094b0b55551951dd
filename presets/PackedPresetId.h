// The packed preset id through which the toolbar and the Sound MAP name a preset.
#pragma once

namespace obel {

struct PresetPosition {
    int bank = 0;
    int subBank = 0;
    int preset = 0;
};

// The id names a preset exactly only inside this range. The sub-bank and the preset each have three
// decimal digits holding the index + 1, so index 999 would carry into the digits above it (preset 999
// of sub-bank s packs as preset -1 of sub-bank s + 1); a bank index of 2146 or more could pass the
// largest int32. The library itself may hold more: what lies beyond has no id.
inline constexpr int kPackedIndexLimit = 999;  // sub-bank and preset indices below this
inline constexpr int kPackedBankLimit = 2146;  // bank indices below this

constexpr bool isPackable(int bank, int subBank, int preset) {
    return bank >= 0 && bank < kPackedBankLimit && subBank >= 0 && subBank < kPackedIndexLimit && preset >= 0 &&
           preset < kPackedIndexLimit;
}

// The id that names no preset: the instance holds none of the library (a state saved without one,
// such as a fresh install's, restored), or one that no id can name. Every preset's id is at least
// packPresetId(0, 0, 0).
inline constexpr int kNoPresetId = 0;

// bank × 1000000 + sub-bank × 1000 + preset + 1001001 (indices from 0); kNoPresetId outside the range.
constexpr int packPresetId(int bank, int subBank, int preset) {
    return isPackable(bank, subBank, preset) ? bank * 1000000 + subBank * 1000 + preset + 1001001 : kNoPresetId;
}
static_assert(kNoPresetId < packPresetId(0, 0, 0), "a preset's id would read as no preset");
static_assert(packPresetId(kPackedBankLimit - 1, kPackedIndexLimit - 1, kPackedIndexLimit - 1) > 0,
              "the largest id stays within int32");

// The place an id names; -1 in every field for an id that names none (kNoPresetId, a negative id, an
// id with a group of 000 or past the range), so that pack(unpack(id)) is id or kNoPresetId.
constexpr PresetPosition unpackPresetId(int id) {
    if (id < packPresetId(0, 0, 0)) return {-1, -1, -1};
    const PresetPosition at{id / 1000000 - 1, id / 1000 - (id / 1000000) * 1000 - 1, id % 1000 - 1};
    return isPackable(at.bank, at.subBank, at.preset) ? at : PresetPosition{-1, -1, -1};
}

constexpr bool namesPreset(int id) { return unpackPresetId(id).bank >= 0; }

}  // namespace obel
