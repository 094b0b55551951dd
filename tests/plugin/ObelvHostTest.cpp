// The host part on its own, with a stand-in Sound MAP support: the 'CorX' test calls reach the
// preset library only through that support.
#include "plugin/host/ObelvHost.h"

#include "tests/soundmap/FakeSoundMapSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace obel {
namespace {

// An EffectBase whose processReplacing does nothing, giving ObelvHost an effect to hold with no
// instrument behind it.
class SilentEffect : public vst2::EffectBase {
public:
    SilentEffect() : EffectBase(nullptr, 1, 1) {}
    void processReplacing(float**, float**, std::int32_t) override {}
};

// The vendor-specific opcode that carries the extension's test calls.
constexpr std::int32_t kExtensionCall = vst2::fourCharId("CorX");

class ObelvHostTest : public ::testing::Test {
protected:
    std::intptr_t extensionCall(int subCode, std::intptr_t value, void* ptr = nullptr) {
        // The sub-code travels in the float argument, the preset id in value and any buffer in
        // ptr; each call also gets the fixture's ProgramRecord.
        return host.vendorSpecific(kExtensionCall, value, ptr, static_cast<float>(subCode), record);
    }

    SilentEffect effect;
    test::FakeSoundMapSupport soundMap{test::fakeLibrary(2)};
    ProgramRecord record{};
    // Declared after effect, soundMap and record, so they are built before it and outlive it.
    ObelvHost host{effect, nullptr, kStereoVariant, soundMap};
};

TEST_F(ObelvHostTest, TestCallsWalkLoadAndNameThePresetsOfTheSoundMapSupport) {
    constexpr int kNextPreset = 12, kLoadPreset = 13, kPresetName = 14;
    // The walk starts from -1; each answer is the id that follows the one passed, and after the
    // last of fakeLibrary(2)'s two presets the answer is -1 again.
    EXPECT_EQ(extensionCall(kNextPreset, -1), 1001001);
    EXPECT_EQ(extensionCall(kNextPreset, 1001001), 1001002);
    EXPECT_EQ(extensionCall(kNextPreset, 1001002), -1);
    EXPECT_EQ(extensionCall(kLoadPreset, 1001002), 0);
    char name[32];
    // Filled with 'x' so the check can see that the name's terminating zero was written.
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(extensionCall(kPresetName, 1001001, name), 0);
    EXPECT_EQ(std::string(name, 8), std::string("Preset0\0", 8));
    // Each test call reaches the support once, in the order made, with the id passed unchanged.
    EXPECT_EQ(soundMap.calls, (std::vector<std::string>{"nextPreset -1", "nextPreset 1001001", "nextPreset 1001002",
                                                        "selectPreset 1001002", "getPresetName 1001001"}));
}

TEST_F(ObelvHostTest, FixedAnswersNeedNoInstrument) {
    // Sub-code -1 answers the recognition constant and sub-code 0 the version, 12.
    EXPECT_EQ(extensionCall(-1, 0), ObelvHost::kExtensionRecognition);
    EXPECT_EQ(extensionCall(0, 0), 12) << "the extension's version";
    const std::intptr_t wheel = vst2::fourCharId("Whee");
    EXPECT_EQ(host.vendorSpecific(vst2::fourCharId("stCA"), wheel, nullptr, 1.0f, record), 0) << "no editor, no wheel";
    EXPECT_EQ(host.canDo("receiveVstMidiEvent"), vst2::can_do::Yes);
    EXPECT_EQ(host.canDo("sendVstMidiEvent"), vst2::can_do::No);
    // None of these answers went through the Sound MAP support.
    EXPECT_TRUE(soundMap.calls.empty());
}

}  // namespace
}  // namespace obel
