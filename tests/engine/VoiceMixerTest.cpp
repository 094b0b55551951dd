// Voice mixer measured on its outputs: gain levels and clamping, the 30 ms glide, sums, pass-through.
#include "engine/VoiceMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/ModuleSetUp.h"
#include "tests/support/engine/TestSignals.h"

namespace obel {
namespace {

using test::TestSignal;

// Owns one VoiceMixer started through the module set-up helper and frees it on destruction; each
// test builds a fresh fixture, so no gain, mode or connection carries over between cases.
class MixerFixture {
public:
    explicit MixerFixture(float sampleRate = 44100.0f) {
        test::startSlotModule(mixer, test::slotModuleRecord<VoiceMixer>(), sampleRate);
    }
    ~MixerFixture() { mixer.free(); }

    // Packs the fields into one Message and hands it to the mixer with the given code; fields a
    // code does not use go as zero, and the slot state defaults to sounding.
    void send(int code, int slot, int cell, float gain = 0.0f, int mode = 0, int state = kSlotSounding) {
        VoiceMixer::Message m;
        m.slot = slot;
        m.cell = cell;
        m.gain = gain;
        m.mode = mode;
        m.slotState = state;
        mixer.message(m, code);
    }
    void setState(int slot, int state) { send(VoiceMixer::kCodeSetSlotState, slot, 0, 0.0f, 0, state); }
    void setGain(int slot, int cell, float gain) { send(VoiceMixer::kCodeSetGain, slot, cell, gain); }
    // Mode messages carry slot 0, yet the tests below rely on the mode in slots 4, 1 and 0 alike.
    void setMode(int cell, int mode) { send(VoiceMixer::kCodeSetCellMode, 0, cell, 0.0f, mode); }

    VoiceMixer mixer;
};

// A 1 kHz sine of amplitude 1, continued from block to block.
struct SineSource {
    // Phase step per sample: at 44.1 kHz it is 2π·1000/44100 ≈ 0.1425 rad, a period of about 44.1
    // samples; the phase is a double carried across blocks, so the sine has no seam at block
    // edges.
    explicit SineSource(float sampleRate) : step(2.0 * M_PI * 1000.0 / sampleRate) {}
    void next() {
        for (int i = 0; i < kBlockLength; ++i, phase += step)
            signal.record.samples[i] = static_cast<float>(std::sin(phase));
    }
    TestSignal signal{SignalRecord::kAudioRate};
    double step;
    double phase = 0.0;
};

TEST(VoiceMixer, GainGlidesWithA30msTimeConstantAtEveryRate) {
    for (float rate : {44100.0f, 96000.0f}) {
        // The fixture starts at 44.1 kHz and the rate is changed afterwards, so the glide must be
        // recomputed by setSampleRate rather than fixed when the module starts.
        MixerFixture f(44100.0f);
        f.mixer.setSampleRate(rate);  // the glide must follow the new rate
        TestSignal one(SignalRecord::kAudioRate);
        one.fill(1.0f);
        f.setState(2, kSlotSounding);
        f.mixer.connectCellInput(0, &one.record, 2);
        const SignalRecord* out = f.mixer.output(0, 2);
        // The input is a constant 1, so each output sample equals the gain in force at that
        // sample.
        f.setGain(2, 0, 0.0f);  // from the initial gain 1 down to 0

        int sample = 0;
        int crossed = -1;
        // A first-order glide from 1 to 0 reaches 1/e after one time constant: 0.03 s is 1323
        // samples at 44.1 kHz and 2880 at 96 kHz; the 200-block cap ends the loop if it never
        // crosses, leaving crossed at -1 and failing the check.
        for (int b = 0; b < 200 && crossed < 0; ++b) {
            f.mixer.process();
            for (int i = 0; i < kBlockLength; ++i, ++sample)
                if (crossed < 0 && out->samples[i] <= std::exp(-1.0f))
                    crossed = sample + 1;  // samples of glide taken so far
        }
        EXPECT_NEAR(crossed, 0.03 * rate, 2.0) << rate << " Hz";
    }
}

TEST(VoiceMixer, LevelIsBaseGainPlusAQuarterOfTheModulationClampedToZeroAndOne) {
    struct Case {
        float baseGain;
        std::vector<float> modulation;
        float expectedGain;
    };
    // Expected levels trace as base plus a quarter of the summed modulation, clamped to [0, 1]:
    // 0.6+0.5 = 1.1 → 1; 0.2+0.1 = 0.3; two modulators add, 0.2+0.1+0.1 = 0.4; 0.5−1 = −0.5 → 0.
    const Case cases[] = {{0.5f, {}, 0.5f},           {0.6f, {2.0f}, 1.0f}, {0.2f, {0.4f}, 0.3f},
                          {0.2f, {0.4f, 0.4f}, 0.4f}, {1.0f, {}, 1.0f},     {0.5f, {-4.0f}, 0.0f}};
    for (const Case& c : cases) {
        MixerFixture f;
        SineSource sine(44100.0f);
        std::vector<std::unique_ptr<TestSignal>> mods;
        for (float m : c.modulation) {
            mods.push_back(std::make_unique<TestSignal>(SignalRecord::kControlRate));
            mods.back()->fill(m);
        }
        f.setState(9, kSlotSounding);
        f.mixer.connectCellInput(0, &sine.signal.record, 9);
        for (std::size_t k = 0; k < mods.size(); ++k)
            ASSERT_EQ(f.mixer.connectModInput(0, &mods[k]->record, 9, 25 + static_cast<int>(k)), 0);
        const SignalRecord* out = f.mixer.output(0, 9);
        f.setGain(9, 0, c.baseGain);
        for (int b = 0; b < 600; ++b) {  // 0.6 s: the glide has settled
            sine.next();
            f.mixer.process();
        }
        // A zero gain is checked as exact silence, because the dB ratio of a silent output would
        // be minus infinity.
        if (c.expectedGain == 0.0f) {
            for (int i = 0; i < kBlockLength; ++i) EXPECT_EQ(out->samples[i], 0.0f);
        } else {
            // Both RMS values cover the same last block, so their difference in dB is the gain;
            // 0.3 must read 20·log10(0.3) ≈ −10.46 dB.
            const double gainDb =
                test::rmsDb(out->samples, kBlockLength) - test::rmsDb(sine.signal.record.samples, kBlockLength);
            EXPECT_NEAR(gainDb, 20.0 * std::log10(c.expectedGain), 0.01) << c.baseGain;
        }
    }
}

TEST(VoiceMixer, TinyGainStepIsTakenAtOnceLargerOneGlides) {
    MixerFixture f;
    TestSignal one(SignalRecord::kAudioRate);
    one.fill(1.0f);
    f.setState(0, kSlotSounding);
    f.mixer.connectCellInput(0, &one.record, 0);
    const SignalRecord* out = f.mixer.output(0, 0);
    // The step from the initial gain 1 to 0.99995 is only 5e-5, so the gain is expected to jump
    // there on the first sample instead of gliding.
    f.setGain(0, 0, 0.99995f);
    f.mixer.process();
    EXPECT_EQ(out->samples[0], 0.99995f);
    EXPECT_EQ(out->samples[43], 0.99995f);
    // A drop to 0.5 glides: with the 30 ms constant the gain after 44 samples is about 0.5 +
    // 0.49995·e^(−44/1323) ≈ 0.983, hence the bound 0.98 at sample 43.
    f.setGain(0, 0, 0.5f);
    f.mixer.process();
    EXPECT_GT(out->samples[0], 0.999f);
    EXPECT_GT(out->samples[43], 0.98f);
}

TEST(VoiceMixer, AccumulateCellAddsIntoTheWriteCellBeforeIt) {
    MixerFixture f;
    TestSignal a(SignalRecord::kAudioRate), b(SignalRecord::kAudioRate);
    a.fill(0.5f);
    b.fill(0.25f);
    // Cell 1 adds into the write-mode cell before it, cell 0, whose gain stays at the initial 1;
    // only cell 1's gain is set, to 0.5.
    f.setMode(1, VoiceMixer::kAccumulate);
    f.setState(4, kSlotSounding);
    f.mixer.connectCellInput(0, &a.record, 4);
    f.mixer.connectCellInput(1, &b.record, 4);
    f.setGain(4, 1, 0.5f);
    f.mixer.message(VoiceMixer::Message{}, 999);     // an unknown code changes nothing
    const SignalRecord* sum = f.mixer.output(0, 4);  // cell 1 has no users of its own
    for (int blk = 0; blk < 600; ++blk) f.mixer.process();
    // Settled sum: 0.5·1 from cell 0 plus 0.25·0.5 from cell 1 = 0.625.
    EXPECT_NEAR(sum->samples[10], 0.5f + 0.5f * 0.25f, 1e-5f);

    f.setMode(1, VoiceMixer::kWrite);  // a write-mode cell 1 no longer adds, nor runs for cell 0
    f.mixer.process();
    EXPECT_NEAR(sum->samples[10], 0.5f, 1e-6f);
}

TEST(VoiceMixer, OutOfRangeCellAndSlotIndicesAreClamped) {
    MixerFixture f;
    TestSignal a(SignalRecord::kAudioRate), b(SignalRecord::kAudioRate);
    a.fill(0.5f);
    b.fill(0.25f);
    // Cell indices past the last cell fold onto it, and negative slots fold onto slot 0.
    f.setMode(99, VoiceMixer::kAccumulate);  // addresses cell 15
    f.setState(0, kSlotSounding);
    f.mixer.connectCellInput(14, &a.record, 0);
    f.mixer.connectCellInput(99, &b.record, -3);  // cell 15, slot 0
    const SignalRecord* out14 = f.mixer.output(14, 0);
    f.mixer.process();
    // Cell 14 writes 0.5 and cell 15 adds 0.25, both at the initial gain 1, so the sum is already
    // 0.75 in the first block with no glide.
    EXPECT_NEAR(out14->samples[0], 0.75f, 1e-6f);  // cell 15 completes cell 14's sum
}

// An accumulate cell whose slot has no write-mode cell running has no sum to add into, or
// (after the slot ended) would find its own output as the sum; it then just renders its product.
TEST(VoiceMixer, AccumulateCellWithoutAWriteCellRendersItsOwnProductOnly) {
    for (bool afterSlotEnded : {false, true}) {
        MixerFixture f;
        TestSignal a(SignalRecord::kAudioRate);
        a.fill(0.5f);
        f.setMode(15, VoiceMixer::kAccumulate);
        f.setState(1, kSlotSounding);
        f.mixer.connectCellInput(15, &a.record, 1);
        const SignalRecord* out = f.mixer.output(15, 1);
        if (afterSlotEnded) {
            // One block is rendered first, so cell 15's output holds data before the slot ends.
            f.mixer.process();
            f.setState(1, kSlotEnded);  // leaves cell 15's own output as the slot's sum
            f.setState(1, kSlotSounding);
        }
        f.mixer.process();
        // 0.5 times the initial gain 1; adding any sum on top would give more than 0.5.
        EXPECT_EQ(out->samples[5], 0.5f) << (afterSlotEnded ? "after the slot ended" : "first block");
    }
}

TEST(VoiceMixer, ControlAndAudioRateInputsKeepTheirRate) {
    for (int32_t rate : {SignalRecord::kControlRate, SignalRecord::kAudioRate}) {
        MixerFixture f;
        TestSignal in(rate);
        in.fill(0.8f);
        f.setState(3, kSlotSounding);
        f.mixer.connectCellInput(2, &in.record, 3);
        const SignalRecord* out = f.mixer.output(2, 3);
        f.mixer.process();
        // The output takes the rate flag of its input, control or audio.
        EXPECT_EQ(out->rate, rate);
        EXPECT_FLOAT_EQ(out->samples[0], 0.8f);
    }
}

TEST(VoiceMixer, EndedSlotIsSilencedAtOnceAndNotRendered) {
    MixerFixture f;
    TestSignal in(SignalRecord::kAudioRate);
    in.fill(0.7f);
    f.mixer.connectCellInput(0, &in.record, 6);
    const SignalRecord* out = f.mixer.output(0, 6);
    // Slot 6 has not been set to sounding yet, so its output stays silent.
    f.mixer.process();
    EXPECT_EQ(out->samples[0], 0.0f);  // never sounded
    f.setState(6, kSlotSounding);
    f.mixer.process();
    f.mixer.process();
    EXPECT_FLOAT_EQ(out->samples[0], 0.7f);
    f.setState(6, kSlotEnded);
    // Ending a slot clears its whole output, history samples below index 0 included, before any
    // further process call.
    for (int i = -test::kTestHistory; i < kBlockLength; ++i) ASSERT_EQ(out->samples[i], 0.0f) << i;
    f.mixer.process();
    EXPECT_EQ(out->samples[0], 0.0f);
}

TEST(VoiceMixer, SixModulationCellsPerCellAndSlot) {
    MixerFixture f;
    TestSignal m(SignalRecord::kControlRate);
    for (int k = 0; k < VoiceMixer::kModCellsPerInput - 1; ++k)
        EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 5, 30 + k), 0);
    EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 5, 30), 0);  // a second cell with source 30
    // Every cell is taken, so a new source is refused with 1.
    EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 5, 40), 1);
    EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 6, 40), 0);  // another slot has its own cells
    // Since every cell holding a source goes, exactly two new sources fit before the next refusal.
    f.mixer.disconnectModInput(2, 5, 30);                        // frees both cells holding 30
    EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 5, 40), 0);
    EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 5, 41), 0);
    EXPECT_EQ(f.mixer.connectModInput(2, &m.record, 5, 42), 1);
}

TEST(VoiceMixer, OutputWithoutUsersIsClearedOnce) {
    MixerFixture f;
    TestSignal in(SignalRecord::kAudioRate);
    in.fill(0.7f);
    f.setState(8, kSlotSounding);
    f.mixer.connectCellInput(4, &in.record, 8);
    const SignalRecord* out = f.mixer.output(4, 8);
    f.mixer.process();
    EXPECT_FLOAT_EQ(out->samples[0], 0.7f);
    // Once cell 4's output has no user, the next block zeroes it, history sample −1 included.
    f.mixer.releaseOutput(4);
    f.mixer.process();
    EXPECT_EQ(out->samples[0], 0.0f);
    EXPECT_EQ(out->samples[-1], 0.0f);
}

}  // namespace
}  // namespace obel
