// Modulation matrix measured on its outputs: amounts, rate pass-through, unbound sources, slot states.
#include "engine/ModMatrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/ModuleSetUp.h"
#include "tests/support/engine/TestSignals.h"

namespace obel {
namespace {

using test::TestSignal;

// Starts a ModMatrix through the shared slot-module helper at 44100 Hz by default, with no shared
// tables; the destructor frees it.
class MatrixFixture {
public:
    explicit MatrixFixture(float sampleRate = 44100.0f) {
        test::startSlotModule(matrix, test::slotModuleRecord<ModMatrix>(), sampleRate);
    }
    ~MatrixFixture() { matrix.free(); }

    // Amounts are set per pair of matrix slot and voice slot through kCodeSetAmount.
    void setAmount(int matrixSlot, int voiceSlot, float amount) {
        ModMatrix::Message m;
        m.matrixSlot = matrixSlot;
        m.voiceSlot = voiceSlot;
        m.amount = amount;
        matrix.message(m, ModMatrix::kCodeSetAmount);
    }
    // Only voiceSlot and slotState are filled in for the kCodeSetSlotState message.
    void setState(int voiceSlot, int state) {
        ModMatrix::Message m;
        m.voiceSlot = voiceSlot;
        m.slotState = state;
        matrix.message(m, ModMatrix::kCodeSetSlotState);
    }

    ModMatrix matrix;
};

// Fills one block and advances phase by reference, so successive blocks continue one sine without
// a seam.
void fillSine(TestSignal& s, double& phase, double step) {
    for (int i = 0; i < kBlockLength; ++i, phase += step) s.record.samples[i] = static_cast<float>(std::sin(phase));
}

// A 500 Hz sine feeds matrix slot 4 of voice slot 3 at two sample rates; each amount change must
// show in full on the very next block, in level and in sign.
TEST(ModMatrix, AudioRateSourceIsScaledByTheAmountFromTheNextBlockOn) {
    for (float rate : {44100.0f, 96000.0f}) {
        MatrixFixture f(rate);
        TestSignal source(SignalRecord::kAudioRate);
        double phase = 0.0;
        // About 0.0712 rad per sample at 44100 Hz, so a 44-frame block holds about half a cycle;
        // the gain is a ratio of two RMS values over the same samples, so the partial cycle
        // cancels.
        const double step = 2.0 * M_PI * 500.0 / rate;
        f.setState(3, kSlotSounding);
        f.matrix.connectInput(4, &source.record, 3);
        const SignalRecord* out = f.matrix.output(4, 3);
        for (float amount : {0.5f, -1.0f, 0.02f}) {
            f.setAmount(4, 3, amount);
            fillSine(source, phase, step);
            // Read before process, this is the last sample of the previous block, which the new
            // block's history must repeat.
            const float lastOfPreviousBlock = out->samples[kBlockLength - 1];
            f.matrix.process();  // no glide: the whole first block already carries the new amount
            EXPECT_EQ(out->samples[-1], lastOfPreviousBlock) << "history continues the signal";
            EXPECT_EQ(out->rate, SignalRecord::kAudioRate);
            const double gainDb =
                test::rmsDb(out->samples, kBlockLength) - test::rmsDb(source.record.samples, kBlockLength);
            // |amount| 0.5 gives -6.02 dB, 1 gives 0 dB and 0.02 gives -33.98 dB; the sign is
            // checked separately by correlation below.
            EXPECT_NEAR(gainDb, 20.0 * std::log10(std::fabs(amount)), 0.01) << amount << " at " << rate;
            double correlation = 0.0;
            for (int i = 0; i < kBlockLength; ++i) correlation += out->samples[i] * source.record.samples[i];
            // A positive correlation of output with source means the same polarity, so amount -1
            // must give a negative sum.
            EXPECT_EQ(correlation > 0.0, amount > 0.0f) << "polarity of " << amount;
        }
    }
}

// The source value 0.8 times amount 0.5 gives 0.4, and after a single block the history sample
// before it holds 0.4 as well.
TEST(ModMatrix, ControlRateSourceGivesOneValuePerBlock) {
    MatrixFixture f;
    TestSignal source(SignalRecord::kControlRate);
    source.record.samples[0] = 0.8f;
    f.setState(7, kSlotSounding);
    f.setAmount(0, 7, 0.5f);
    f.matrix.connectInput(0, &source.record, 7);
    const SignalRecord* out = f.matrix.output(0, 7);
    f.matrix.process();
    EXPECT_EQ(out->rate, SignalRecord::kControlRate);
    EXPECT_FLOAT_EQ(out->samples[0], 0.4f);
    EXPECT_FLOAT_EQ(out->samples[-1], 0.4f);
}

// Without setAmount the amount starts at 1, so the output equals the source; after disconnecting,
// both the block and its history read zero.
TEST(ModMatrix, UnboundSourceOutputsZero) {
    MatrixFixture f;
    TestSignal source(SignalRecord::kControlRate);
    source.record.samples[0] = 0.8f;
    f.setState(2, kSlotSounding);
    f.matrix.connectInput(9, &source.record, 2);
    const SignalRecord* out = f.matrix.output(9, 2);
    f.matrix.process();
    EXPECT_FLOAT_EQ(out->samples[0], 0.8f);  // initial amount 1
    f.matrix.disconnectInput(9, 2);
    f.matrix.process();
    EXPECT_EQ(out->samples[0], 0.0f);
    EXPECT_EQ(out->samples[-1], 0.0f);
}

// Every one of the 20 matrix slots follows a voice slot's state (the engine uses 10, the module has 20).
TEST(ModMatrix, OnlySoundingVoiceSlotsAndVoiceSlotZeroAreRendered) {
    // Matrix slots 16 to 19 are covered too; voice slot 0 renders without any state message, voice
    // slot 5 only after kSlotSounding, and once ended it holds 0.3 although the source moved to
    // 0.6.
    for (int matrixSlot : {0, 9, 15, 16, 19}) {
        MatrixFixture f;
        TestSignal source(SignalRecord::kControlRate);
        source.record.samples[0] = 0.3f;
        // One source drives the same matrix slot on both voice slots.
        for (int voiceSlot : {0, 5}) f.matrix.connectInput(matrixSlot, &source.record, voiceSlot);
        const SignalRecord* out0 = f.matrix.output(matrixSlot, 0);
        const SignalRecord* out5 = f.matrix.output(matrixSlot, 5);
        f.matrix.process();
        EXPECT_FLOAT_EQ(out0->samples[0], 0.3f) << "voice slot 0 always runs";
        EXPECT_EQ(out5->samples[0], 0.0f) << "ended voice slot, matrix slot " << matrixSlot;
        f.setState(5, kSlotSounding);
        f.matrix.process();
        EXPECT_FLOAT_EQ(out5->samples[0], 0.3f) << "sounding voice slot, matrix slot " << matrixSlot;
        f.setState(5, kSlotEnded);
        source.record.samples[0] = 0.6f;
        f.matrix.process();
        EXPECT_FLOAT_EQ(out5->samples[0], 0.3f) << "an ended voice slot keeps its last value";
    }
}

// Out-of-range indices are clamped: matrix slots 25 and 40 become 19 and voice slots -2 and -1
// become 0, so 0.9 times 0.5 gives 0.45 on output (19, 0).
TEST(ModMatrix, ReleasedMatrixSlotIsClearedAndIndicesAreClamped) {
    MatrixFixture f;
    TestSignal source(SignalRecord::kControlRate);
    source.record.samples[0] = 0.9f;
    f.matrix.connectInput(25, &source.record, -2);  // matrix slot 19, voice slot 0
    f.setAmount(40, -1, 0.5f);
    const SignalRecord* out = f.matrix.output(19, 0);
    f.matrix.process();
    EXPECT_FLOAT_EQ(out->samples[0], 0.45f);
    // releaseOutput takes only the matrix slot; it clears that slot's current block and its
    // history.
    f.matrix.releaseOutput(19);
    f.matrix.process();
    EXPECT_EQ(out->samples[0], 0.0f);
    EXPECT_EQ(out->samples[-1], 0.0f);
}

}  // namespace
}  // namespace obel
