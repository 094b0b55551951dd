// The four-integer text encoding of fifteen per-voice values in the patch files.
#pragma once

#include <array>

namespace obel {

// Byte k of the float's 32-bit pattern (least significant first) is stored as mk × byte + ak.
// Stateless; files written with these constants can be read only with them.
class ParamWordCodec {
public:
    static const ParamWordCodec& instance();

    void encode(float value, std::array<int, 4>& integers) const;
    // False (value untouched) for integers that no encoding produces.
    bool decode(const std::array<int, 4>& integers, float& value) const;

private:
    static constexpr std::array<int, 4> kMultipliers{7, 11, 13, 17};
    static constexpr std::array<int, 4> kAddends{101, 257, 389, 503};
    static_assert(17 * 255 + 503 < 32768, "every mapped integer stays below 32768");
};

}  // namespace obel
