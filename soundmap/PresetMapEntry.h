// One preset as the map knows it: its packed id, category, map position and names.
#pragma once

#include <cstdint>

namespace obel {

// Map positions run from 0 to 1023 in both directions once placed; y grows downwards.
struct PresetMapEntry {
    static constexpr int kNameBytes = 24;  // 23 characters and the terminator

    std::int32_t presetId = 0;
    std::int32_t category = 0;
    float x = 0.0f;
    float y = 0.0f;
    std::uint8_t flag1 = 0;
    std::uint8_t flag2 = 0;
    char name[kNameBytes] = {};
    char bankName[kNameBytes] = {};

    void setName(const char* text);
    void setBankName(const char* text);
};

}  // namespace obel
