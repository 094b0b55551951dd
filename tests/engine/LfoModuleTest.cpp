// LFO module measured on its rendered control values: periods, tempo sync, retrigger, master slots.
#include "engine/LfoModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/SharedTables.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/TestSignals.h"
#include "tests/support/engine/ModuleSetUp.h"
#include "tests/support/engine/ModulationWaves.h"

namespace obel {
namespace {

using test::TestGate;
using test::TestSignal;
using PeriodCase = test::WaveCase;

// Owns the shared tables and the LFO module started from them; tables is declared before lfo, so
// it is constructed first and destroyed last, after the destructor body has already freed the
// module.
class LfoFixture {
public:
    explicit LfoFixture(float sampleRate) {
        // A failed table build is reported as a test failure, but construction goes on and the
        // module is still started with these tables.
        EXPECT_TRUE(tables.build());
        test::startSlotModule(lfo, test::slotModuleRecord<LfoModule>(tables), sampleRate);
    }
    ~LfoFixture() { lfo.free(); }

    // Packs one slot's parameters into a single kCodeSetParams message; the defaults leave tempo
    // sync off (sync 0), so the wave runs at rate, and keep tempo 120 with ratio 1 ready for when
    // sync is turned on.
    void setWave(int slot, int wave, float rate, int sync = 0, float tempo = 120.0f, int ratio = 1) {
        LfoModule::Message m;
        m.slot = slot;
        m.waveCode = wave;
        m.rate = rate;
        m.sync = sync;
        m.tempo = tempo;
        m.ratio = ratio;
        lfo.message(m, LfoModule::kCodeSetParams);
    }

    // Renders `blocks` blocks and returns the slot's value of each.
    std::vector<float> render(const SignalRecord* out, int blocks) {
        // Each process call renders one block; the output is control rate, so samples[0] is the
        // slot's value for that block and the vector holds one entry per block. The same record
        // pointer is read after every call, so it must stay valid across process.
        std::vector<float> values;
        for (int b = 0; b < blocks; ++b) {
            lfo.process();
            values.push_back(out->samples[0]);
        }
        return values;
    }

    SharedTables tables;
    LfoModule lfo;
};

// Block count covering `seconds`, truncated and then raised by one: 12 periods at 2 Hz and 44100
// Hz with 44-frame blocks give 6 * 44100 / 44 = 6013.6, so 6014 blocks.
int blocksFor(double seconds, float sampleRate) { return static_cast<int>(seconds * sampleRate / kBlockLength) + 1; }

// Period of each wave in blocks, found by the feature that marks one cycle.
double measuredPeriodBlocks(int wave, const std::vector<float>& v) {
    // The marks are fractional block positions picked per wave, so the mean spacing is a period in
    // blocks that may fall between blocks.
    return test::meanSpacing(test::cycleMarks(wave, v));
}

// Parameterised over WaveCase entries, each giving wave, rate in Hz and sample rate.
class LfoPeriod : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(LfoPeriod, EveryWaveRunsAtItsRateAndStaysInItsRange) {
    const PeriodCase c = GetParam();
    LfoFixture f(c.sampleRate);
    f.setWave(5, c.wave, c.rateHz);
    // The output record is looked up by output number and slot after the parameters are set; the
    // next checks require it to exist and to be a control-rate signal.
    const SignalRecord* out = f.lfo.output(LfoModule::kOutputValue, 5);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->rate, SignalRecord::kControlRate);

    // Twelve periods give enough cycle marks for the mean spacing to settle.
    const std::vector<float> v = f.render(out, blocksFor(12.0 / c.rateHz, c.sampleRate));
    const double period = test::blocksToSeconds(measuredPeriodBlocks(c.wave, v), c.sampleRate);
    test::expectPeriodOfRate(c.wave, period, c.rateHz, c.sampleRate);

    // Range per wave: the square is exactly 0 or 1, sample-and-hold and random lie strictly inside
    // (0, 1), and the remaining bipolar waves stay within 1.01 in magnitude.
    for (float x : v) {
        switch (c.wave) {
            case kWaveSquare: EXPECT_TRUE(x == 0.0f || x == 1.0f) << x; break;
            case kWaveSampleHold:
            case kWaveRandom:
                EXPECT_GT(x, 0.0f);
                EXPECT_LT(x, 1.0f);
                break;
            default: EXPECT_LE(std::fabs(x), 1.01f);
        }
    }
    if (c.wave == kWaveRampUp || c.wave == kWaveRampDown) {
        // between the jumps the ramp moves in its direction
        const float direction = c.wave == kWaveRampUp ? 1.0f : -1.0f;
        // Counts block-to-block steps that move in the ramp's direction; with one jump per period,
        // 12 jumps against about 4000 steps at 3 Hz and 44100 Hz stay far above the 90 percent
        // bound.
        int along = 0;
        for (std::size_t i = 1; i < v.size(); ++i) along += (v[i] - v[i - 1]) * direction > 0.0f;
        // Integer size_t arithmetic: for 4010 blocks the bound is 4010 * 9 / 10 = 3609.
        EXPECT_GT(along, static_cast<int>(v.size() * 9 / 10));
    }
}

// Every wave but random, each at two sample rates; random is checked on its own below because it
// changes every block instead of once per period.
INSTANTIATE_TEST_SUITE_P(
    WavesAndRates, LfoPeriod,
    ::testing::Values(PeriodCase{kWaveSine, 2.0f, 44100.0f}, PeriodCase{kWaveSine, 7.5f, 96000.0f},
                      PeriodCase{kWaveSquare, 2.0f, 44100.0f}, PeriodCase{kWaveSquare, 7.5f, 96000.0f},
                      PeriodCase{kWaveRampUp, 3.0f, 44100.0f}, PeriodCase{kWaveRampUp, 3.0f, 96000.0f},
                      PeriodCase{kWaveRampDown, 1.5f, 44100.0f}, PeriodCase{kWaveRampDown, 6.0f, 96000.0f},
                      PeriodCase{kWaveSampleHold, 4.0f, 44100.0f}, PeriodCase{kWaveSampleHold, 4.0f, 96000.0f}));

// At 1 Hz the random wave still changes on every block: all 199 consecutive pairs out of 200
// blocks must differ, each value inside (0, 1).
TEST(LfoModule, RandomWaveTakesANewValueEveryBlock) {
    LfoFixture f(44100.0f);
    f.setWave(0, kWaveRandom, 1.0f);
    const std::vector<float> v = f.render(f.lfo.output(LfoModule::kOutputValue, 0), 200);
    int changes = 0;
    for (std::size_t i = 1; i < v.size(); ++i) {
        changes += v[i] != v[i - 1];
        EXPECT_GT(v[i], 0.0f);
        EXPECT_LT(v[i], 1.0f);
    }
    EXPECT_EQ(changes, 199);
}

struct SyncCase {
    float tempo;
    int ratio;
    double expectedHz;
};

class LfoTempoSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P(LfoTempoSync, FrequencyFollowsTempoAndRatioNotRate) {
    const SyncCase c = GetParam();
    LfoFixture f(48000.0f);
    // The free rate of 9 Hz matches none of the expected values, so a module that kept following
    // rate with sync on would fail.
    f.setWave(2, kWaveSine, 9.0f, 1, c.tempo, c.ratio);
    const std::vector<float> v =
        f.render(f.lfo.output(LfoModule::kOutputValue, 2), blocksFor(8.0 / c.expectedHz, 48000.0f));
    const double hz = 1.0 / test::blocksToSeconds(measuredPeriodBlocks(kWaveSine, v), 48000.0f);
    // The tolerance is 0.2 percent of the expected frequency, 0.014 Hz at 7 Hz.
    EXPECT_NEAR(hz, c.expectedHz, c.expectedHz * 0.002);
}

INSTANTIATE_TEST_SUITE_P(TempoAndRatio, LfoTempoSync,
                         ::testing::Values(SyncCase{120.0f, 1, 2.0}, SyncCase{120.0f, 2, 4.0}, SyncCase{140.0f, 3, 7.0},
                                           SyncCase{120.0f, -4, 0.5}, SyncCase{90.0f, -1, 1.5}));

// Two speed inputs of 0.25 each add to 0.5; at six octaves per unit the 1 Hz rate is multiplied by
// 64^0.5 = 8, giving 8 Hz.
TEST(LfoModule, SpeedInputsSumAndRaiseTheFrequencySixOctavesPerUnit) {
    LfoFixture f(44100.0f);
    TestSignal a(SignalRecord::kControlRate), b(SignalRecord::kControlRate);
    a.fill(0.25f);
    b.fill(0.25f);
    f.setWave(1, kWaveSine, 1.0f);
    // Cells 25 and 29 are distinct cells of the same speed input on slot 1; a result of 0 means
    // the connection took a free cell.
    ASSERT_EQ(f.lfo.connectInput(LfoModule::kInputSpeed, &a.record, 1, 25), 0);
    ASSERT_EQ(f.lfo.connectInput(LfoModule::kInputSpeed, &b.record, 1, 29), 0);
    const SignalRecord* out = f.lfo.output(LfoModule::kOutputValue, 1);
    std::vector<float> v = f.render(out, blocksFor(2.0, 44100.0f));
    EXPECT_NEAR(1.0 / test::blocksToSeconds(measuredPeriodBlocks(kWaveSine, v), 44100.0f), 8.0, 0.02);

    f.lfo.disconnectInput(LfoModule::kInputSpeed, 1, 29);  // back to 64^0.25 = 2.83 Hz
    // v is replaced, so only blocks rendered after the disconnect enter the second measurement;
    // six seconds cover about 17 periods at 2.83 Hz.
    v = f.render(out, blocksFor(6.0, 44100.0f));
    EXPECT_NEAR(1.0 / test::blocksToSeconds(measuredPeriodBlocks(kWaveSine, v), 44100.0f), 2.828, 0.01);
}

// Slot 0 runs free with rate 0 and slot 1 is tempo-synced with ratio 0; both stay nearly still,
// and slot 0 must still fall, so the wave is slowed to a floor rather than frozen.
TEST(LfoModule, ZeroRateOrZeroRatioSettlesAtTheLowestFrequency) {
    LfoFixture f(44100.0f);
    f.setWave(0, kWaveRampDown, 0.0f);
    f.setWave(1, kWaveRampDown, 5.0f, 1, 120.0f, 0);
    const SignalRecord* out0 = f.lfo.output(LfoModule::kOutputValue, 0);
    const SignalRecord* out1 = f.lfo.output(LfoModule::kOutputValue, 1);
    // One block first, so the start values are taken after each slot has rendered.
    f.lfo.process();
    const float start0 = out0->samples[0], start1 = out1->samples[0];
    // Rendering reads only slot 0, but every process call advances all slots, so slot 1 moves
    // through the same 1000 blocks, just under one second at 44 frames per block.
    f.render(out0, 1000);
    // 1e-5 Hz: a full fall of 2 takes 1e5 s, so one second moves it by 2e-5
    EXPECT_NEAR(out0->samples[0], start0, 1e-4f);
    EXPECT_NEAR(out1->samples[0], start1, 1e-4f);
    // Strictly below the start: the ramp is still falling, so a zero rate does not stop the phase.
    EXPECT_LT(out0->samples[0], start0);
}

// Amount inputs sum and scale the swing: no input leaves the full swing of 1, one input at 0
// silences it, and two at 0.25 add to 0.5, halving the peak.
TEST(LfoModule, AmountInputsScaleTheSwing) {
    struct Case {
        int amountInputs;
        float amountEach;
        float expectedPeak;
    };
    for (const Case c : {Case{0, 0.0f, 1.0f}, Case{1, 0.0f, 0.0f}, Case{2, 0.25f, 0.5f}}) {
        LfoFixture f(44100.0f);
        // Both signals are built on every pass, but only the first amountInputs of them are filled
        // and connected, on cells 40 and 41.
        TestSignal amounts[2] = {TestSignal(SignalRecord::kControlRate), TestSignal(SignalRecord::kControlRate)};
        f.setWave(4, kWaveSine, 5.0f);
        for (int k = 0; k < c.amountInputs; ++k) {
            amounts[k].fill(c.amountEach);
            ASSERT_EQ(f.lfo.connectInput(LfoModule::kInputAmount, &amounts[k].record, 4, 40 + k), 0);
        }
        const std::vector<float> v = f.render(f.lfo.output(LfoModule::kOutputValue, 4), blocksFor(1.0, 44100.0f));
        float peak = 0.0f;
        // One second at 5 Hz covers five cycles, so the absolute peak reaches the full scaled
        // swing.
        for (float x : v) peak = std::max(peak, std::fabs(x));
        EXPECT_NEAR(peak, c.expectedPeak, 0.02f) << c.amountInputs << " amount inputs";
    }
}

// The gate restarts the oscillator at phase 0 when it goes on, or when it is on with its
// retrigger entry set; measured a quarter period after a first restart, where the sine is at its top.
TEST(LfoModule, GateRetriggerRestartsAtPhaseZero) {
    // Fields are the gate level one block before the event, the level and retrigger entry on the
    // event block, and whether the sine restarts: rising from off or retriggering while on
    // restarts it, while staying on, turning off or retriggering while off does not.
    struct Case {
        int levelBefore, level, retrigger;
        bool restarts;
    };
    const Case cases[] = {{1, 1, 0, false}, {1, 1, 1, true}, {0, 1, 0, true}, {1, 0, 0, false}, {0, 0, 1, false}};
    const float rateHz = 2.0f;
    // About 125.28 blocks at 2 Hz: 44100 / 44 / 2 / 4.
    const double quarter = 44100.0 / kBlockLength / rateHz / 4.0;  // in blocks
    for (const Case& c : cases) {
        LfoFixture f(44100.0f);
        TestGate gate;
        f.setWave(6, kWaveSine, rateHz);
        ASSERT_EQ(f.lfo.connectInput(LfoModule::kInputRetrigger, &gate.record, 6, 22), 0);
        const SignalRecord* out = f.lfo.output(LfoModule::kOutputValue, 6);
        f.render(out, 10);
        // The first restart happens on the block rendered next, giving a known phase from which
        // the event block is timed.
        gate.set(1, 0);  // a first restart at a known block
        f.render(out, 1);
        const int event = static_cast<int>(quarter);
        // These 123 blocks plus the levelBefore block and the event block bring a sine that kept
        // running close to a quarter period after the first restart, near its top.
        f.render(out, event - 2);
        gate.set(c.levelBefore, 0);
        f.render(out, 1);
        gate.set(c.level, c.retrigger);
        const float value = f.render(out, 1).back();
        // One block step from phase 0, sin(2π · 2 · 44 / 44100) ≈ 0.0125: a restarted sine has
        // already advanced one step within its restart block, while a sine that kept running stays
        // above 0.95.
        const float firstStep = std::sin(2.0f * 3.14159265f * rateHz * kBlockLength / 44100.0f);
        if (c.restarts)
            EXPECT_NEAR(value, firstStep, 0.003f) << c.levelBefore << c.level << c.retrigger;
        else
            EXPECT_GT(value, 0.95f) << c.levelBefore << c.level << c.retrigger;
        // Clearing the retrigger entry keeps later blocks from restarting the oscillator again
        // while the gate stays on.
        gate.set(c.level, 0);
        // after a restart the next downward zero crossing is half a period later
        if (c.restarts) {
            // Three quarter periods, about 375 blocks, so the crossing expected after half a
            // period falls inside the render.
            std::vector<float> v = f.render(out, static_cast<int>(3 * quarter));
            // Negated, the sine's downward crossing becomes an upward one that upwardCrossings can
            // find.
            for (float& x : v) x = -x;
            // Positions are fractional indices into v; with quarter = 125.28 the first is expected
            // near 250.56 - 2 = 248.56, within 0.05 blocks.
            const std::vector<double> down = test::upwardCrossings(v, 0.0f);
            ASSERT_FALSE(down.empty());
            // entry i is block event + 1 + i, which has advanced i + 2 steps from phase 0
            EXPECT_NEAR(down.front() + 2.0, 2.0 * quarter, 0.05);
        }
    }
}

// Slots 0 and 11 follow slot 3 and copy its value exactly whatever their own waves, but slot 0 is
// processed before slot 3 within a block and so sees the previous block's value.
TEST(LfoModule, MasterSlotIsFollowedLateWhenItRunsAfterTheFollower) {
    LfoFixture f(44100.0f);
    f.setWave(0, kWaveSine, 1.0f);
    f.setWave(3, kWaveRampDown, 3.0f);
    f.setWave(11, kWaveSquare, 5.0f);
    const SignalRecord* out0 = f.lfo.output(LfoModule::kOutputValue, 0);
    const SignalRecord* out3 = f.lfo.output(LfoModule::kOutputValue, 3);
    const SignalRecord* out11 = f.lfo.output(LfoModule::kOutputValue, 11);
    f.lfo.setMasterSlot(0, 3);
    f.lfo.setMasterSlot(11, 3);
    // One block first, so previous3 holds slot 3's value before the loop starts comparing.
    f.lfo.process();
    float previous3 = out3->samples[0];
    for (int b = 0; b < 300; ++b) {
        f.lfo.process();
        ASSERT_EQ(out0->samples[0], previous3) << "slot 0 runs before slot 3: one block late";
        ASSERT_EQ(out11->samples[0], out3->samples[0]) << "slot 11 runs after slot 3: same block";
        previous3 = out3->samples[0];
    }

    // Once released, slot 11 must give only 0 and 1 again, which a copy of slot 3's falling ramp
    // would not keep to.
    f.lfo.clearMasterSlot(0);
    f.lfo.clearMasterSlot(11);
    const std::vector<float> own = f.render(out11, 400);
    for (float x : own) EXPECT_TRUE(x == 0.0f || x == 1.0f);  // its own square again
    f.lfo.setMasterSlot(-4, 99);                              // out-of-range slots are clamped, not indexed blindly
    // Nothing is measured after the out-of-range call; the test passes as long as the following
    // block renders.
    f.lfo.process();
    SUCCEED();
}

// Releasing an output zeroes both its current block and the history sample before it; the second
// half checks that each input holds at most kCellsPerInput cells per slot and that unknown input
// and output numbers are refused.
TEST(LfoModule, ReleasedSlotIsSilencedAndInputsAreBounded) {
    LfoFixture f(44100.0f);
    f.setWave(7, kWaveSine, 10.0f);
    const SignalRecord* out = f.lfo.output(LfoModule::kOutputValue, 7);
    f.render(out, 7);
    f.lfo.releaseOutput(LfoModule::kOutputValue, 7);
    f.lfo.process();
    EXPECT_EQ(out->samples[0], 0.0f);
    // samples[-1] is the history sample just before the block.
    EXPECT_EQ(out->samples[-1], 0.0f);

    TestSignal s(SignalRecord::kControlRate);
    for (int k = 0; k < LfoModule::kCellsPerInput; ++k)
        EXPECT_EQ(f.lfo.connectInput(LfoModule::kInputSpeed, &s.record, 7, 20 + k), 0);
    // One more connection on the full input fails with 1; freeing cell 22 makes room for cell 30.
    EXPECT_EQ(f.lfo.connectInput(LfoModule::kInputSpeed, &s.record, 7, 30), 1);
    f.lfo.disconnectInput(LfoModule::kInputSpeed, 7, 22);
    EXPECT_EQ(f.lfo.connectInput(LfoModule::kInputSpeed, &s.record, 7, 30), 0);
    // Input 82 and output 74 are refused: the connection returns 1 and the lookup returns nullptr.
    EXPECT_EQ(f.lfo.connectInput(82, &s.record, 7, 30), 1);
    EXPECT_EQ(f.lfo.output(74, 7), nullptr);
}

// A summed speed far beyond the block rate, or a broken one, must neither hang the audio thread
// nor drive the output out of its range.
TEST(LfoModule, ExtremeSpeedKeepsTheOutputFiniteAndInRange) {
    // A speed of 6 raises 50 Hz by 64^6, about 3.4e12 Hz, far past one step per block; ±40 push
    // the sum to both extremes and NaN makes it undefined.
    const float speeds[] = {6.0f, 40.0f, -40.0f, std::numeric_limits<float>::quiet_NaN()};
    for (int wave : {kWaveSine, kWaveSquare, kWaveRampUp, kWaveRampDown, kWaveSampleHold}) {
        for (float speed : speeds) {
            LfoFixture f(44100.0f);
            TestSignal s(SignalRecord::kControlRate);
            s.fill(speed);
            f.setWave(9, wave, 50.0f);
            // The connection result is not checked; cell 25 is free in each new fixture.
            f.lfo.connectInput(LfoModule::kInputSpeed, &s.record, 9, 25);
            const std::vector<float> v = f.render(f.lfo.output(LfoModule::kOutputValue, 9), 2000);
            for (float x : v) {
                // ASSERT ends the whole test at the first bad sample, so one broken case reports
                // once instead of up to 2000 times.
                ASSERT_TRUE(std::isfinite(x)) << wave << " " << speed;
                ASSERT_LE(std::fabs(x), 1.01f) << wave << " " << speed;
            }
        }
    }
}

// A module initialised directly, without startSlotModule or shared tables, must still give a sine
// of full amplitude 1.
TEST(LfoModule, InitWithoutLentTableUsesAPureSine) {
    LfoModule lfo;
    LfoModule::Message config;
    EXPECT_EQ(lfo.init(config, 0, 44100.0f), 0);  // another kind: 44 frames, H 12, own table
    LfoModule::Message m;
    m.slot = 0;
    m.waveCode = kWaveSine;
    m.rate = 2.0f;
    lfo.message(m, LfoModule::kCodeSetParams);
    const SignalRecord* out = lfo.output(LfoModule::kOutputValue, 0);
    EXPECT_EQ(out->historyLength, 12);
    float peak = 0.0f;
    // 1000 blocks are about one second, two full cycles at 2 Hz, so the peak is reached.
    for (int b = 0; b < 1000; ++b) {
        lfo.process();
        peak = std::max(peak, out->samples[0]);
    }
    EXPECT_NEAR(peak, 1.0f, 1e-3f);
    lfo.free();
    // The second free, on an already freed module, must not fail.
    lfo.free();
}

}  // namespace
}  // namespace obel
