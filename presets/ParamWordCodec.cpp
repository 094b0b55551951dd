// Encoding of a float as four integers, one per byte of its bit pattern.
#include "presets/ParamWordCodec.h"

#include <cstdint>
#include <cstring>

namespace obel {

const ParamWordCodec& ParamWordCodec::instance() {
    static const ParamWordCodec codec;
    return codec;
}

// For example, 1.0f has the pattern 0x3F800000, whose bytes, lowest first, are 0, 0, 128 and 63;
// these encode as 101, 257, 2053 and 1574.
void ParamWordCodec::encode(float value, std::array<int, 4>& integers) const {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (std::size_t k = 0; k < 4; ++k)
        integers[k] = kMultipliers[k] * static_cast<int>((bits >> (8 * k)) & 0xFFu) + kAddends[k];
}

bool ParamWordCodec::decode(const std::array<int, 4>& integers, float& value) const {
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) {
        const int scaled = integers[k] - kAddends[k];
        // The check refuses any integer below its addend, any integer not on the multiplier's
        // step, and any byte above 255. Because `value` is written only after all four pass, a
        // refusal leaves it unchanged.
        if (scaled < 0 || scaled % kMultipliers[k] != 0 || scaled / kMultipliers[k] > 255) return false;
        bits |= static_cast<std::uint32_t>(scaled / kMultipliers[k]) << (8 * k);
    }
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

}  // namespace obel
