// Decoding of the test sub-codes of the 'CorX' vendor-specific call.
#include "plugin/TestApi.h"

#include <cmath>
#include <cstring>

namespace obel {

namespace {

// The sub-codes dispatchTestCall decodes; any other sub-code falls to its default case and answers
// 0.
enum TestSubCode : int {
    kGetTestValue = 10,
    kSetTestValue = 11,
    kNextPreset = 12,
    kLoadPreset = 13,
    kPresetName = 14,
    kQueryTestValue = 15,
};

// The low 32 bits of the call's value carry a float.
float floatFromValueBits(std::intptr_t value) {
    // Only the low 32 bits are kept: the cast through uintptr_t and then uint32_t drops any upper
    // half of a 64-bit value, so a float sent as its bits (1.0f as 0x3F800000) reads back
    // unchanged.
    const auto bits = static_cast<std::uint32_t>(static_cast<std::uintptr_t>(value));
    float result;
    std::memcpy(&result, &bits, sizeof result);
    return result;
}

std::intptr_t bitsOfFloat(float value) {
    // The bits are copied into a signed 32-bit integer, so a float with its sign bit set comes
    // back as a negative intptr_t; floatFromValueBits still recovers it from the low 32 bits.
    std::int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Truncation toward zero; a value an int cannot hold (or NaN) answers 0 instead of being undefined.
std::intptr_t truncatedOrZero(float value) {
    // For example, 3.9 answers 3, -3.9 answers -3, and 3e9 answers 0.
    if (!std::isfinite(value) || std::fabs(value) >= 2147483648.0f) return 0;
    return static_cast<std::int32_t>(value);
}

// Where intptr_t is 64 bits, 5000000000 becomes INT32_MAX and -5000000000 becomes INT32_MIN.
std::int32_t clampedInt32(std::intptr_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<std::int32_t>(value);
}

}  // namespace

// At most 32 characters are counted, so text is never read past 32 bytes. The zeroed local field
// pads a shorter text: "Pad" gives 3 bytes and then 29 zeros.
void writeFixedName32(void* destination, const char* text) {
    char field[TestAPIDispatcher::kNameBytes] = {};
    if (text != nullptr) {
        std::size_t length = 0;
        while (length < sizeof field && text[length] != '\0') ++length;
        std::memcpy(field, text, length);
    }
    std::memcpy(destination, field, sizeof field);
}

std::intptr_t TestAPIDispatcher::dispatchTestCall(int subCode, std::intptr_t value, void* ptr) {
    const auto* name = static_cast<const char*>(ptr);
    switch (subCode) {
        case kGetTestValue: return bitsOfFloat(getTestValue(name));
        case kSetTestValue: {
            const float number = floatFromValueBits(value);
            setTestValue(name, number);
            // The call answers the received value, truncated, rather than setTestValue's bool.
            return truncatedOrZero(number);
        }
        case kNextPreset: return nextPreset(clampedInt32(value));
        case kLoadPreset: loadPreset(clampedInt32(value)); return 0;
        case kPresetName:
            if (ptr != nullptr) writeFixedName32(ptr, presetName(clampedInt32(value)));
            return 0;
        case kQueryTestValue: return bitsOfFloat(queryTestValue(name, floatFromValueBits(value)));
        default: return 0;
    }
}

}  // namespace obel
