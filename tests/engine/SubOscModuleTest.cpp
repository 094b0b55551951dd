// Sub-oscillator measured on its rendered control values: shapes, periods, the 500 Hz ceiling, speed depth.
#include "engine/SubOscModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/SharedTables.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/TestSignals.h"
#include "tests/support/engine/ModuleSetUp.h"
#include "tests/support/engine/ModulationWaves.h"

namespace obel {
namespace {

using test::TestSignal;
using ShapeCase = test::WaveCase;

// Builds the shared tables, starts one sub-oscillator on them at the given sample rate and keeps
// its value output for slot 0. The destructor frees the module.
class SubOscFixture {
public:
    explicit SubOscFixture(float sampleRate) : sampleRate(sampleRate) {
        EXPECT_TRUE(tables.build());
        test::startSlotModule(sub, test::slotModuleRecord<SubOscModule>(tables), sampleRate);
        out = sub.output(SubOscModule::kOutputValue, 0);
    }
    ~SubOscFixture() { sub.free(); }

    // kCodeSetParams carries the wave code and the plain rate in Hz. The zero-speed test shows
    // that sending it again also recalculates the frequency from that plain rate.
    void setWave(int wave, float rate) {
        SubOscModule::Message m;
        m.waveCode = wave;
        m.rate = rate;
        sub.message(m, SubOscModule::kCodeSetParams);
    }
    void setDepth(float depth) {
        SubOscModule::Message m;
        m.speedDepth = depth;
        sub.message(m, SubOscModule::kCodeSetSpeedDepth);
    }
    // Each process call renders one block, and only sample 0 of the output is kept, so the vector
    // holds one value per block. The +1 makes up for the truncating cast, so at least the
    // requested time is covered.
    std::vector<float> render(double seconds) {
        std::vector<float> values;
        const int blocks = static_cast<int>(seconds * sampleRate / kBlockLength) + 1;
        for (int b = 0; b < blocks; ++b) {
            sub.process();
            values.push_back(out->samples[0]);
        }
        return values;
    }
    // Sine frequency from the mean spacing of upward zero crossings.
    double sineHz(double seconds) {
        // Crossing positions are in blocks, so their mean spacing is a period in blocks. Converted
        // to seconds and inverted, it gives Hz; a non-positive spacing yields 0 Hz.
        const double blocks = test::meanSpacing(test::upwardCrossings(render(seconds), 0.0f));
        return blocks > 0.0 ? 1.0 / test::blocksToSeconds(blocks, sampleRate) : 0.0;
    }

    float sampleRate;
    SharedTables tables;
    SubOscModule sub;
    // Points at the module's own output record, which every process call overwrites. render reads
    // it right after each call.
    const SignalRecord* out = nullptr;
};

class SubOscShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SubOscShape, RunsAtItsRateWithinItsRange) {
    const ShapeCase c = GetParam();
    SubOscFixture f(c.sampleRate);
    f.setWave(c.wave, c.rateHz);
    // Ten periods of the requested rate are rendered, for example 2 s for the 5 Hz cases and 0.4 s
    // for the 25 Hz square.
    const std::vector<float> v = f.render(10.0 / c.rateHz);

    // The cycle marks are block positions, one per detected cycle. The first mark also tells where
    // the sample-and-hold value becomes valid.
    const std::vector<double> marks = test::cycleMarks(c.wave, v);
    const double period = test::blocksToSeconds(test::meanSpacing(marks), c.sampleRate);
    test::expectPeriodOfRate(c.wave, period, c.rateHz, c.sampleRate);
    for (std::size_t i = 0; i < v.size(); ++i) {
        const float x = v[i];
        // A square is exactly 0 or 1, and a held sample lies strictly inside 0..1. The remaining
        // shapes only have to stay within ±1.01.
        if (c.wave == kWaveSquare) {
            EXPECT_TRUE(x == 0.0f || x == 1.0f);
        } else if (c.wave == kWaveSampleHold) {
            if (static_cast<double>(i) < marks.front())
                continue;  // the held value starts at 0 until the first period has passed
            EXPECT_GT(x, 0.0f);
            EXPECT_LT(x, 1.0f);
        } else {
            EXPECT_LE(std::fabs(x), 1.01f);
        }
    }
}

// Each wave is checked at both 44.1 kHz and 96 kHz, some at a different rate per sample rate, so
// periods are measured at two block rates.
INSTANTIATE_TEST_SUITE_P(
    WavesAndRates, SubOscShape,
    ::testing::Values(ShapeCase{kWaveSine, 5.0f, 44100.0f}, ShapeCase{kWaveSine, 60.0f, 96000.0f},
                      ShapeCase{kWaveSquare, 5.0f, 44100.0f}, ShapeCase{kWaveSquare, 25.0f, 96000.0f},
                      ShapeCase{kWaveRampUp, 4.0f, 44100.0f}, ShapeCase{kWaveRampUp, 4.0f, 96000.0f},
                      ShapeCase{kWaveRampDown, 2.0f, 44100.0f}, ShapeCase{kWaveRampDown, 8.0f, 96000.0f},
                      ShapeCase{kWaveSampleHold, 3.0f, 44100.0f}, ShapeCase{kWaveSampleHold, 3.0f, 96000.0f}));

TEST(SubOscModule, RandomValuesLieStrictlyBetweenZeroAndOne) {
    SubOscFixture f(44100.0f);
    f.setWave(kWaveRandom, 1.0f);
    const std::vector<float> v = f.render(0.5);
    int changes = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_GT(v[i], 0.0f);
        EXPECT_LT(v[i], 1.0f);
        // Counts blocks whose value differs from the block before. Equality with size - 1 means
        // random mode gives a new value in every block, even though its rate is 1 Hz.
        changes += i > 0 && v[i] != v[i - 1];
    }
    EXPECT_EQ(changes, static_cast<int>(v.size()) - 1);
}

TEST(SubOscModule, RateAndModulatedRateStopAt500Hz) {
    // at 96 kHz the block rate is 2182 Hz, enough to see a 500 Hz sine's zero crossings
    SubOscFixture plain(96000.0f);
    plain.setWave(kWaveSine, 800.0f);
    // 800 Hz is asked for but the plain rate is clipped, so the measured sine runs at 500 Hz.
    EXPECT_NEAR(plain.sineHz(1.0), 500.0, 1.0);

    SubOscFixture modulated(96000.0f);
    TestSignal touch(SignalRecord::kControlRate);
    touch.fill(1.0f);
    modulated.setWave(kWaveSine, 20.0f);  // 20 x 64 = 1280 Hz before the ceiling
    modulated.setDepth(1.0f);
    modulated.sub.connectInput(SubOscModule::kInputSpeed, &touch.record, 0, 28);
    EXPECT_NEAR(modulated.sineHz(1.0), 500.0, 1.0);
}

TEST(SubOscModule, SpeedDepthScalesTheTouchSpeedUp) {
    struct Case {
        float touch, depth;
        double expectedHz;
    };
    // The cases follow a speed factor of 64^(touch × depth). 0.5 × 1 gives 8, so 2 Hz becomes 16
    // Hz; 0.5 × 0.5 gives 64^0.25 ≈ 2.83, so about 5.657 Hz; depth 0 leaves 2 Hz.
    for (const Case c : {Case{0.5f, 1.0f, 16.0}, Case{0.5f, 0.5f, 5.657}, Case{1.0f, 0.0f, 2.0}}) {
        SubOscFixture f(44100.0f);
        TestSignal touch(SignalRecord::kControlRate);
        touch.fill(c.touch);
        f.setWave(kWaveSine, 2.0f);
        f.setDepth(c.depth);
        f.sub.connectInput(SubOscModule::kInputSpeed, &touch.record, 0, 28);
        // The tolerance is 0.3 % of the expected frequency, for example about 0.05 Hz at 16 Hz.
        EXPECT_NEAR(f.sineHz(4.0), c.expectedHz, c.expectedHz * 0.003) << c.touch << " x " << c.depth;
    }
}

TEST(SubOscModule, ZeroSpeedKeepsTheLastFrequencyUntilARecalculation) {
    SubOscFixture f(44100.0f);
    TestSignal touch(SignalRecord::kControlRate);
    f.setWave(kWaveSine, 2.0f);
    f.setDepth(1.0f);
    f.sub.connectInput(SubOscModule::kInputSpeed, &touch.record, 0, 28);
    f.render(0.01);  // the plain recalculation after code 1 is done
    touch.fill(0.5f);
    EXPECT_NEAR(f.sineHz(2.0), 16.0, 0.05);
    // With the touch at zero, the frequency stays at the 16 Hz reached before rather than falling
    // back to 2 Hz. Only a parameter message or unbinding recomputes it.
    touch.fill(0.0f);
    EXPECT_NEAR(f.sineHz(2.0), 16.0, 0.05);
    f.setWave(kWaveSine, 2.0f);  // code 1 recalculates from the plain rate
    EXPECT_NEAR(f.sineHz(6.0), 2.0, 0.01);

    touch.fill(0.5f);
    f.render(0.1);
    // The touch is 0.5 again, so the module would keep running at 16 Hz. Measuring 2 Hz afterwards
    // shows that disconnecting the speed input recalculates from the plain rate.
    f.sub.disconnectInput(SubOscModule::kInputSpeed, 0, 28);  // unbinding recalculates too
    EXPECT_NEAR(f.sineHz(6.0), 2.0, 0.01);
}

TEST(SubOscModule, ReleasedOutputIsSilencedOnce) {
    SubOscFixture f(44100.0f);
    f.setWave(kWaveSquare, 10.0f);
    f.render(0.2);
    // After the release, one more process writes zero to the current block and to the history
    // entry before it. Asking for output 72 then returns null.
    f.sub.releaseOutput(SubOscModule::kOutputValue, 0);
    f.sub.process();
    EXPECT_EQ(f.out->samples[0], 0.0f);
    EXPECT_EQ(f.out->samples[-1], 0.0f);
    EXPECT_EQ(f.sub.output(72, 0), nullptr);
}

}  // namespace
}  // namespace obel
