// The recording host answering and recording the calls of a plug-in built on our effect base.
#include "platform/vst2/EffectBase.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <cstring>

namespace obel::vsthost {
namespace {

// Keeps every value delivered through setParameter in values, so a test can see that
// setParameterAutomated reached the effect as well as the host.
struct SilentEffect : vst2::EffectBase {
    SilentEffect() : EffectBase(&RecordingHost::callback, 1, 4) {}
    void processReplacing(float**, float**, int32_t) override {}
    void setParameter(int32_t index, float value) override { values[index] = value; }
    float values[4] = {};
};

class RecordingHostTest : public ::testing::Test {
protected:
    // Attaching in SetUp gives the host the effect's AEffect before any test body calls; host is
    // declared before effect, so it is built first and outlives the effect.
    void SetUp() override { host.attach(effect.getAeffect()); }
    RecordingHost host;
    SilentEffect effect;
};

TEST_F(RecordingHostTest, RecordsAutomationEditsAndWindowRequests) {
    EXPECT_TRUE(effect.beginEdit(2));
    effect.setParameterAutomated(2, 0.625f);
    EXPECT_TRUE(effect.endEdit(2));
    // The width travels in the call's index and the height in its value, as the checks below read
    // them.
    EXPECT_TRUE(effect.sizeWindow(1008, 608));
    effect.wantEvents();

    const auto automations = host.callsWith(vst2::HostOpcode::Automate);
    ASSERT_EQ(automations.size(), 1u);
    EXPECT_EQ(automations[0].index, 2);
    EXPECT_FLOAT_EQ(automations[0].opt, 0.625f);
    EXPECT_FLOAT_EQ(effect.values[2], 0.625f);
    ASSERT_EQ(host.callsWith(vst2::HostOpcode::BeginEdit).size(), 1u);
    EXPECT_EQ(host.callsWith(vst2::HostOpcode::EndEdit).at(0).index, 2);
    const auto resize = host.callsWith(vst2::HostOpcode::SizeWindow).at(0);
    EXPECT_EQ(resize.index, 1008);
    EXPECT_EQ(resize.value, 608);
    // Five calls: begin edit, automate, end edit, size window and the wantEvents request, so each
    // helper reached the host exactly once.
    EXPECT_EQ(host.calls().size(), 5u);
    host.clearCalls();
    EXPECT_TRUE(host.calls().empty());
}

TEST_F(RecordingHostTest, SettableAnswers) {
    EXPECT_EQ(effect.getMasterVersion(), 2400);
    host.setVersion(0);
    EXPECT_EQ(effect.getMasterVersion(), 0);

    host.setCanDo("NIMKPIVendorSpecificCallbacks", 1);
    EXPECT_TRUE(effect.canHostDo("NIMKPIVendorSpecificCallbacks"));
    EXPECT_FALSE(effect.canHostDo("somethingUnknown"));  // 0: don't know

    // The caller's buffer holds 128 bytes, so the cut to 63 characters plus terminator comes from
    // the host's answer, not from the buffer.
    host.setVendorString("A vendor name that is far longer than the sixty-four bytes a host may write");
    host.setProductString("Product");
    char text[128];
    effect.getHostVendorString(text, sizeof text);
    EXPECT_EQ(std::strlen(text), 63u);
    effect.getHostProductString(text, sizeof text);
    EXPECT_STREQ(text, "Product");

    int32_t seenIndex = 0;
    // Returning value plus one shows that the hook's return value, here 41 + 1 = 42, travels back
    // through the callback to the effect.
    host.setVendorSpecificHook([&](int32_t index, intptr_t value, void*, float) {
        seenIndex = index;
        return value + 1;
    });
    EXPECT_EQ(effect.hostVendorSpecific(0x4B490013, 41, nullptr, 0.0f), 42);
    EXPECT_EQ(seenIndex, 0x4B490013);
}

TEST_F(RecordingHostTest, TimeInfoAdvancesWithRenderedFrames) {
    host.setTransport(48000.0, 256, 90.0);
    // The returned pointer stays live: the checks after advance read new positions through this
    // same pointer without calling getTimeInfo again.
    const vst2::VstTimeInfo* time = effect.getTimeInfo(vst2::time_flags::TempoValid | vst2::time_flags::PpqPosValid);
    ASSERT_NE(time, nullptr);
    EXPECT_DOUBLE_EQ(time->tempo, 90.0);
    EXPECT_NE(time->flags & vst2::time_flags::TempoValid, 0);
    EXPECT_EQ(host.callsWith(vst2::HostOpcode::GetTime).at(0).value,
              vst2::time_flags::TempoValid | vst2::time_flags::PpqPosValid);

    for (int block = 0; block < 6; ++block) host.advance(16000);  // 2 s at 48 kHz
    // Six blocks of 16000 frames make 96000; 90 beats per minute is 1.5 quarter notes per second.
    EXPECT_DOUBLE_EQ(time->samplePos, 96000.0);
    EXPECT_DOUBLE_EQ(time->ppqPos, 3.0);  // 2 s at 90 beats per minute
    host.advance(96000);
    EXPECT_DOUBLE_EQ(time->ppqPos, 6.0);
    EXPECT_DOUBLE_EQ(time->barStartPos, 4.0);  // 4/4: the second bar began at quarter note 4
}

}  // namespace
}  // namespace obel::vsthost
