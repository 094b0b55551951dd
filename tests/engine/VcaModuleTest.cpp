// The amplifier measured in dB: level, exponential modulation, envelope floor, smoothing times.
#include "engine/VcaModule.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace obel {
namespace {

using test::TestSignal;

// Every message, input, output and restart flag in these tests uses this one slot.
constexpr int kSlot = 9;

class VcaHarness {
public:
    // init takes its history length from the message at 44100. With setRate false, setSampleRate
    // is never called, which is the case where the level jumps straight to its target.
    explicit VcaHarness(float rate, bool setRate = true) {
        VcaModule::Message config;
        config.historyLength = test::kTestHistory;
        EXPECT_EQ(vca.init(config, VcaModule::kConfigureFromRecord, 44100.0f), 0);
        if (setRate) vca.setSampleRate(rate);
        vca.connectAudioInput(VcaModule::kInputAudio, &audio.record, kSlot);
        out = vca.output(2, kSlot);
        msg.slot = kSlot;
        msg.state = kSlotSounding;
        vca.message(msg, VcaModule::kCodeSlotState);
        // Until a level is sent, DC 1.0 comes out as 1.0, as the ending-slot test shows.
        audio.fill(1.0f);  // DC: the output is the gain itself
    }
    ~VcaHarness() { vca.free(); }

    void level(float value) {
        msg.level = value;
        vca.message(msg, VcaModule::kCodeLevel);
    }
    // One block; `restart` marks the slot as started since the last block.
    std::vector<float> block(bool restart = false) {
        // One restart flag per slot, all zero except this slot's when restart is asked for.
        uint8_t flags[kSlotCount] = {};
        flags[kSlot] = restart ? 1 : 0;
        vca.process(flags);
        // Copies the block out, so rendering later blocks does not change earlier results.
        return std::vector<float>(out->samples, out->samples + kBlockLength);
    }

    VcaModule vca;
    VcaModule::Message msg;
    TestSignal audio;
    SignalRecord* out = nullptr;
};

TEST(VcaModule, ModulationSumIsTwentyDecibelsPerThird) {
    struct Case {
        float sum;
        double expectedDb;
    };
    // The cases follow a gain of 10^(3 × sum). A third gives 10, or 20 dB. -0.1 gives 10^-0.3 ≈
    // 0.501, about -6.0 dB.
    for (const Case c : {Case{-1.0f / 3.0f, -20.0}, Case{1.0f / 3.0f, 20.0}, Case{0.0f, 0.0}, Case{-0.1f, -6.0}}) {
        VcaHarness h(44100.0f);
        TestSignal mod(SignalRecord::kControlRate);
        mod.fill(c.sum);
        ASSERT_EQ(h.vca.connectInput(VcaModule::kInputModulation, &mod.record, kSlot, 11), 0);
        h.level(0.5f);
        h.audio.setBlock(test::sine(1000.0, 44100.0, kBlockLength).data());
        h.block(true);
        for (int b = 0; b < 30; ++b) h.block();  // the level glides from 1 to 0.5
        const auto y = h.block();
        const auto x = test::sine(1000.0, 44100.0, kBlockLength);
        // The input block is the same 1 kHz sine, so the RMS ratio is the gain. Level 0.5 adds
        // -6.02 dB to every case.
        EXPECT_NEAR(test::toDb(test::rms(y, 0, y.size()) / test::rms(x, 0, x.size())), c.expectedDb - 6.02, 0.05)
            << c.sum;
    }
}

TEST(VcaModule, DepthsScaleTheirSourcesIntoTheSum) {
    VcaHarness h(44100.0f);
    TestSignal tremolo(SignalRecord::kControlRate), velocity(SignalRecord::kControlRate),
        aftertouch(SignalRecord::kControlRate), keyLevel(SignalRecord::kControlRate);
    tremolo.fill(1.0f);
    velocity.fill(0.5f);
    aftertouch.fill(0.25f);
    keyLevel.fill(-0.1f);
    // The sum shown below takes tremolo 1 × 0.1, velocity 0.5 × 0.2 and aftertouch 0.25 × 0.4. The
    // keyboard level's -0.1 is added with no depth.
    h.vca.connectInput(VcaModule::kInputTremolo, &tremolo.record, kSlot, 1);
    h.vca.connectInput(VcaModule::kInputVelocity, &velocity.record, kSlot, 2);
    h.vca.connectInput(VcaModule::kInputAftertouch, &aftertouch.record, kSlot, 3);
    h.vca.connectInput(VcaModule::kInputKeyboardLevel, &keyLevel.record, kSlot, 4);
    h.msg.tremoloDepth = 0.4f;  // a quarter of it is used: 0.1
    h.vca.message(h.msg, VcaModule::kCodeTremolo);
    h.msg.velocityDepth = 0.2f;
    h.msg.aftertouchDepth = 0.4f;
    h.vca.message(h.msg, VcaModule::kCodeDepths);
    const auto y = h.block(true);
    // sum = 0.1 + 0.1 + 0.1 - 0.1 = 0.2 -> 10^0.6
    EXPECT_NEAR(test::toDb(y[10]), 20.0 * 0.6, 0.01);
}

TEST(VcaModule, NegativeEnvelopeSilencesInsteadOfInverting) {
    VcaHarness h(44100.0f);
    TestSignal envelope;
    // A negative envelope gives zeros, not inverted audio. An envelope of 0.25 then scales the
    // sine by exactly 0.25 at sample 5, with no glide.
    envelope.fill(-0.5f);
    h.vca.connectInput(VcaModule::kInputEnvelope, &envelope.record, kSlot, 12);
    h.audio.setBlock(test::sine(500.0, 44100.0, kBlockLength).data());
    for (float v : h.block(true)) ASSERT_EQ(v, 0.0f);
    envelope.fill(0.25f);
    const auto y = h.block();
    EXPECT_NEAR(y[5], 0.25f * h.audio.record.samples[5], 1e-6f);
}

// Without a rate the level follows its target at once; with one it glides with a 5 ms time constant.
TEST(VcaModule, LevelGlidesWithFiveMillisecondsOnceARateIsSet) {
    {
        // Without setSampleRate, sample 0 of the first block is already the new level 0.25.
        VcaHarness h(44100.0f, false);
        h.level(0.25f);
        EXPECT_FLOAT_EQ(h.block()[0], 0.25f);
    }
    for (float rate : {44100.0f, 96000.0f}) {
        VcaHarness h(rate);
        h.block(true);
        h.level(0.0f);
        int blocks = 0;
        while (h.block()[kBlockLength - 1] > std::exp(-1.0f) && blocks < 1000) ++blocks;
        // The +1 adds the block that crossed the threshold, which was rendered but not counted.
        // The tolerance is one block's duration at the given rate.
        const double ms = 1000.0 * (blocks + 1) * kBlockLength / rate;
        EXPECT_NEAR(ms, 5.0, 1000.0 * kBlockLength / rate) << rate;
    }
}

// A slot that starts takes its modulation gain at once; a sounding one glides to a new one.
TEST(VcaModule, RestartedSlotTakesItsModulationGainAtOnce) {
    VcaHarness h(44100.0f);
    TestSignal mod(SignalRecord::kControlRate);
    h.vca.connectInput(VcaModule::kInputModulation, &mod.record, kSlot, 1);
    mod.fill(1.0f / 3.0f);
    // A third with the restart flag set gives a gain of 10 at once.
    h.block(true);
    mod.fill(-1.0f / 3.0f);
    const auto gliding = h.block(false);
    EXPECT_GT(gliding[0], 5.0f);  // still near 10 after one sample of a 5 ms glide
    mod.fill(1.0f / 3.0f);
    h.block(true);
    mod.fill(-1.0f / 3.0f);
    // The restart flag is set on the same block that reads -1/3, so sample 0 is already 10^(3 ×
    // -1/3) = 0.1.
    EXPECT_NEAR(h.block(true)[0], 0.1f, 1e-5f);
}

TEST(VcaModule, EndingASlotClearsItsOutputAndUnboundAudioRendersSilence) {
    VcaHarness h(44100.0f);
    h.block(true);
    h.msg.state = kSlotEnded;
    h.vca.message(h.msg, VcaModule::kCodeSlotState);
    // Ending the slot zeroes the whole output buffer, the history entries included.
    for (int i = -test::kTestHistory; i < kBlockLength; ++i) ASSERT_EQ(h.out->samples[i], 0.0f);

    h.msg.state = kSlotSounding;
    h.vca.message(h.msg, VcaModule::kCodeSlotState);
    // Back to sounding, DC 1.0 at the default level renders 1.0 again.
    EXPECT_EQ(h.block()[3], 1.0f);
    h.vca.connectAudioInput(VcaModule::kInputAudio, nullptr, kSlot);  // input 1 bound to nothing
    for (float v : h.block()) ASSERT_EQ(v, 0.0f);
}

// The module runs here without the harness and with null restart flags. Its output for slot 0
// stays 0 until audio is bound, and reads 1.0 once it is. After the last user releases it, one
// more block clears it.
TEST(VcaModule, RendersOnlyWithAnAudioInputAndAnOutputUser) {
    VcaModule vca;
    VcaModule::Message config;
    config.historyLength = test::kTestHistory;
    ASSERT_EQ(vca.init(config, VcaModule::kConfigureFromRecord, 44100.0f), 0);
    TestSignal audio;
    audio.fill(1.0f);
    SignalRecord* out = vca.output(2, 0);  // a user, but no audio input yet
    VcaModule::Message m;
    m.slot = 0;
    m.state = kSlotSounding;
    vca.message(m, VcaModule::kCodeSlotState);
    vca.process(nullptr);
    EXPECT_EQ(out->samples[0], 0.0f);
    vca.connectAudioInput(VcaModule::kInputAudio, &audio.record, 0);
    vca.process(nullptr);
    EXPECT_EQ(out->samples[0], 1.0f);
    vca.releaseOutput(2, 0);
    vca.process(nullptr);  // the last user went: cleared once
    EXPECT_EQ(out->samples[0], 0.0f);
    // Input 2 refuses the binding with 1, unlike the 0 returned for accepted bindings.
    EXPECT_EQ(vca.connectInput(2, &audio.record, 0, 1), 1);
    vca.free();
}

}  // namespace
}  // namespace obel
