// The instrument's test interface, reached by hosts through the 'CorX' vendor-specific call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace obel {

// Seven operations a test harness on the host side may call; a name may be null. UI thread.
class ITestAPI {
public:
    virtual ~ITestAPI() = default;
    virtual bool isTestReady() = 0;
    virtual float getTestValue(const char* name) = 0;
    virtual bool setTestValue(const char* name, float value) = 0;
    // Packed preset ids (bank x 1000000 + sub-bank x 1000 + preset + 1001001).
    virtual std::int32_t nextPreset(std::int32_t packedPresetId) = 0;
    virtual void loadPreset(std::int32_t packedPresetId) = 0;
    // The preset's name, valid until the next call.
    virtual const char* presetName(std::int32_t packedPresetId) = 0;
    virtual float queryTestValue(const char* name, float value) = 0;
};

// The fixed answers of the test interface and the decoding of the 'CorX' sub-codes 10-15. The preset
// operations are left to the plug-in, which reaches its preset store.
class TestAPIDispatcher : public ITestAPI {
public:
    static constexpr std::size_t kNameBytes = 32;  // preset names are written as 32 bytes

    bool isTestReady() override { return true; }
    float getTestValue(const char*) override { return 0.0f; }
    bool setTestValue(const char*, float) override { return true; }
    float queryTestValue(const char*, float) override { return 0.0f; }

    // Runs the test call of a 'CorX' sub-code; unknown sub-codes answer 0. The preset-name call
    // writes nothing when `ptr` is null. Any thread the caller allows; never blocks
    // beyond what the preset operations do.
    std::intptr_t dispatchTestCall(int subCode, std::intptr_t value, void* ptr);
};

// Copies `text` into 32 bytes: the text, then zero bytes; a text of 32 characters or more is cut to
// 32 bytes without a terminator (the receiver reads a fixed field).
void writeFixedName32(void* destination, const char* text);

}  // namespace obel
