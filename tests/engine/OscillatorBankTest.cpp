// Oscillator bank: pitch, spectra, sync and the slot life cycle, measured on the rendered audio.
#include "engine/OscillatorBank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/engine/OscillatorTestSupport.h"

namespace obel {
namespace {

using test::BankRig;
using test::crossingFrequency;
using test::toDb;
using test::magnitudeSpectrum;
using test::peakNear;

// The four waveforms under test; renderWave turns the first three into mix switches and reads the
// sine from its own output.
enum class Wave { kSaw, kSquare, kTriangle, kSine };

struct PitchCase {
    Wave wave;
    float rate;
    float hz;
};

// Produces the readable names used in failure messages and in the generated test names, so each
// must stay made of letters only.
std::string waveName(Wave w) {
    switch (w) {
        case Wave::kSaw: return "saw";
        case Wave::kSquare: return "square";
        case Wave::kTriangle: return "triangle";
        case Wave::kSine: return "sine";
    }
    // Reached only for a value outside the four enumerators; it gives the function a return on
    // every path.
    return "?";
}

// Renders one second of one waveform on slot 0 after half a second of settling.
std::vector<float> renderWave(BankRig& rig, Wave wave, float hz, float seconds = 1.0f, float width = 0.5f) {
    // The sine has no switch: with kSine all three mix switches go off and the sine output is read
    // instead of the mix.
    const bool sine = wave == Wave::kSine;
    rig.waveforms(0, wave == Wave::kSaw, wave == Wave::kSquare, wave == Wave::kTriangle);
    const SignalRecord* out = rig.bank.output(sine ? OscillatorBank::kOutputSine : OscillatorBank::kOutputMix, 0);
    rig.play(0, hz, width);
    // skip renders whole blocks until it has covered at least half a second, so the settling time
    // rounds up to a block boundary.
    rig.skip(static_cast<int>(rig.rate / 2));
    // render also works in whole blocks and trims to the requested count, so one second at 44.1
    // kHz yields exactly 44100 samples.
    return rig.render(out, static_cast<int>(rig.rate * seconds));
}

class OscillatorPitch : public ::testing::TestWithParam<PitchCase> {};

// The tolerance is relative: 440 Hz must measure within 0.44 Hz, and 7000 Hz within 7 Hz.
TEST_P(OscillatorPitch, RendersTheRequestedFrequencyWithinATenthOfAPercent) {
    const PitchCase c = GetParam();
    BankRig rig(c.rate);
    ASSERT_TRUE(rig.ok);
    const std::vector<float> audio = renderWave(rig, c.wave, c.hz);
    const double measured = crossingFrequency(audio, c.rate);
    EXPECT_NEAR(measured, c.hz, c.hz * 0.001) << waveName(c.wave) << " at " << c.rate << " Hz";
}

// Every combination of 4 waveforms, 3 rates and 4 pitches, giving 48 cases.
std::vector<PitchCase> pitchCases() {
    std::vector<PitchCase> cases;
    for (Wave w : {Wave::kSaw, Wave::kSquare, Wave::kTriangle, Wave::kSine})
        for (float rate : {44100.0f, 48000.0f, 96000.0f})
            for (float hz : {55.0f, 440.0f, 2500.0f, 7000.0f}) cases.push_back({w, rate, hz});
    return cases;
}

// Names each case like saw_44100_440; rate and pitch are truncated to integers, which is exact for
// all values listed.
INSTANTIATE_TEST_SUITE_P(WaveformsRatesPitches, OscillatorPitch, ::testing::ValuesIn(pitchCases()),
                         [](const ::testing::TestParamInfo<PitchCase>& info) {
                             return waveName(info.param.wave) + "_" + std::to_string(int(info.param.rate)) + "_" +
                                    std::to_string(int(info.param.hz));
                         });

TEST(OscillatorSpectrum, SawAt5kHzKeepsAliasesFortyDecibelsDown) {
    BankRig rig(44100.0f);
    const std::vector<float> audio = renderWave(rig, Wave::kSaw, 5000.0f, 1.0f);
    // The first 32768 samples give bins 44100 / 32768, about 1.35 Hz, wide.
    const std::vector<double> mag = magnitudeSpectrum(std::vector<float>(audio.begin(), audio.begin() + 32768));
    const double binHz = 44100.0 / 32768.0;
    const double fundamental = peakNear(mag, 5000.0, 20.0, 44100.0);
    double worstAlias = 0.0;
    // Starting at bin 22 (30 Hz / 1.35) leaves DC and the lowest bins out of the alias search.
    for (size_t i = static_cast<size_t>(30.0 / binHz); i < mag.size(); ++i) {
        const double hz = i * binHz;
        // Bins within 25 Hz of a true harmonic (5, 10, 15 or 20 kHz) are skipped; bins rounding to
        // 0 Hz are not, so low aliases still count. For example 10010 Hz rounds to 10000 and is
        // skipped, while 2500 Hz rounds to 5000 but lies 2500 Hz away and is counted.
        const double nearestHarmonic = std::round(hz / 5000.0) * 5000.0;
        if (nearestHarmonic >= 5000.0 && std::fabs(hz - nearestHarmonic) < 25.0) continue;
        worstAlias = std::max(worstAlias, mag[i]);
    }
    // measured: the strongest alias lies 61.9 dB below the fundamental
    EXPECT_LT(toDb(worstAlias / fundamental), -40.0);
}

TEST(OscillatorSpectrum, SineCarriesTheTableHarmonics) {
    BankRig rig(44100.0f);
    const std::vector<float> audio = renderWave(rig, Wave::kSine, 1000.0f, 1.0f);
    const std::vector<double> mag = magnitudeSpectrum(std::vector<float>(audio.begin(), audio.begin() + 32768));
    const double fundamental = peakNear(mag, 1000.0, 10.0, 44100.0);
    struct Harmonic {
        int number;
        double level;
    };
    // Each harmonic's level relative to the fundamental must match the listed amplitude ratio
    // within 0.3 dB.
    for (Harmonic h : {Harmonic{2, 0.013867}, Harmonic{3, 0.005203}, Harmonic{5, 0.0015}}) {
        const double measured = toDb(peakNear(mag, 1000.0 * h.number, 10.0, 44100.0) / fundamental);
        EXPECT_NEAR(measured, toDb(h.level), 0.3) << "harmonic " << h.number;
    }
    EXPECT_LT(toDb(peakNear(mag, 4000.0, 10.0, 44100.0) / fundamental), -80.0) << "harmonic 4 is not in the table";
}

// The duty cycle is read by counting positive samples over one second, which is 100 periods at 100
// Hz; 0.003 allows about 132 samples of error.
TEST(OscillatorShape, PulseWidthIsClampedAsTheDutyCycleShows) {
    struct Case {
        float width;
        double highFraction;  // the square is high after the pulse edge: 1 - width
    };
    // Width 0.99 gives a high fraction of 0.02 and width 0 gives 0.98, so the width is held inside
    // 0.02 to 0.98 rather than reaching a flat line.
    for (Case c : {Case{0.99f, 0.02}, Case{0.0f, 0.98}, Case{0.3f, 0.7}}) {
        BankRig rig(44100.0f);
        rig.waveforms(0, 0, 1, 0);
        const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
        rig.play(0, 100.0f, c.width);
        rig.skip(4410);
        const std::vector<float> audio = rig.render(out, 44100);
        const double high = std::count_if(audio.begin(), audio.end(), [](float v) { return v > 0.0f; });
        EXPECT_NEAR(high / audio.size(), c.highFraction, 0.003) << "width " << c.width;
    }
}

TEST(OscillatorShape, TriangleSpansOneUnitWhateverTheWidth) {
    for (float width : {0.1f, 0.5f, 0.7f}) {
        BankRig rig(44100.0f);
        const std::vector<float> audio = renderWave(rig, Wave::kTriangle, 220.0f, 0.5f, width);
        const auto [lo, hi] = std::minmax_element(audio.begin(), audio.end());
        // Peak to peak must stay near one unit for narrow, centred and wide triangles alike.
        EXPECT_NEAR(*hi - *lo, 1.0, 0.08) << "width " << width;
    }
}

TEST(OscillatorShape, TriangleIsSilentRightAfterAStart) {
    BankRig rig(44100.0f);
    rig.waveforms(0, 0, 0, 1);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    rig.play(0, 440.0f);
    // 88 samples are rendered in whole blocks, so the output starts exactly at the note start.
    const std::vector<float> first = rig.render(out, 88);
    // The first 4 * lookAhead - 2 samples must be exactly zero; the next four are not checked, and
    // some later sample in the 88 must be positive.
    const int silent = 4 * rig.bank.lookAhead() - 2;
    for (int i = 0; i < silent; ++i) ASSERT_EQ(first[i], 0.0f) << "sample " << i;
    EXPECT_GT(*std::max_element(first.begin() + silent + 4, first.end()), 0.0f);
}

TEST(OscillatorLimits, FrequencyIsClampedTo20kHz) {
    BankRig rig(96000.0f);
    const std::vector<float> audio = renderWave(rig, Wave::kSine, 30000.0f);
    // A 30 kHz request at 96 kHz must measure 20 kHz within 20 Hz.
    EXPECT_NEAR(crossingFrequency(audio, 96000.0), 20000.0, 20.0);
}

// At a few millihertz one period is billions of ticks: more than 32 bits can count. Input 10
// as a linear factor brings the pitch down there (the +-0.3 Hz jitter shrinks with it).
TEST(OscillatorLimits, LowestFrequenciesRampSmoothlyWithoutTickOverflow) {
    struct Case {
        float baseHz, expectedHz;
    };
    // With bend range 0, input 10 multiplies the pitch by 1 + bend (see
    // BendRangeCodeChoosesHowInput10Acts), so -0.99999 leaves 0.00001: 300 Hz becomes 0.003 Hz and
    // 100 Hz becomes 0.001 Hz.
    for (Case c : {Case{300.0f, 0.003f}, Case{100.0f, 0.001f}}) {
        BankRig rig(44100.0f);
        rig.msg.bendRange = 0.0f;
        // msg is kept in the rig, so later messages still carry bend range 0.
        rig.bank.message(rig.msg, OscillatorBank::kCodeBendRange);
        SignalRecord bend;
        float value[1] = {-0.99999f};
        bend.rate = SignalRecord::kControlRate;
        bend.samples = value;
        // Binds the one-value control record to slot 0 under id 3; the record lives only for this
        // loop pass, as does the rig.
        rig.bank.connectInput(OscillatorBank::kInputBend, &bend, 0, 3);
        const std::vector<float> audio = renderWave(rig, Wave::kSaw, c.baseHz, 2.0f);
        double largestStep = 0.0;
        // A wrap or a jump from overflowing ticks would show as a step near one unit; the true
        // rise per sample at 0.003 Hz is about 7e-8.
        for (size_t i = 1; i < audio.size(); ++i)
            largestStep = std::max(largestStep, double(std::fabs(audio[i] - audio[i - 1])));
        EXPECT_LT(largestStep, 1e-5) << c.expectedHz << " Hz";
        // A saw spans one unit per period, so its slope in units per second equals its frequency:
        // 0.003 units per second for 0.003 Hz.
        const double slope = (audio.back() - audio.front()) / (audio.size() - 1) * 44100.0;  // units per second
        EXPECT_NEAR(slope, c.expectedHz, c.expectedHz * 0.05) << c.expectedHz << " Hz";
        // Two seconds cover less than 1 % of a period, so the saw must stay inside its range of
        // plus and minus 0.5 without wrapping.
        EXPECT_LE(*std::max_element(audio.begin(), audio.end()), 0.5f);
        EXPECT_GE(*std::min_element(audio.begin(), audio.end()), -0.5f);
    }
}

// Six pitch cells at full scale ask for +-144 semitones; the exponent table covers +-120.
TEST(OscillatorLimits, PitchOffsetsBeyondTheTableAreClamped) {
    struct Case {
        float baseHz, cellValue, expectedHz, seconds;
    };
    // A clamp at 120 semitones is ten octaves, a factor of 1024: 5 Hz rises to 5120 Hz and 10 kHz
    // falls to about 9.77 Hz, which needs four seconds for enough crossings.
    for (Case c : {Case{5.0f, 1.0f, 5.0f * 1024.0f, 1.0f}, Case{10000.0f, -1.0f, 10000.0f / 1024.0f, 4.0f}}) {
        BankRig rig(44100.0f);
        SignalRecord pitch;
        float value[1] = {c.cellValue};
        pitch.rate = SignalRecord::kControlRate;
        pitch.samples = value;
        for (int cell = 0; cell < 6; ++cell)
            ASSERT_EQ(rig.bank.connectInput(OscillatorBank::kInputPitch, &pitch, 0, 30 + cell), 0);
        const std::vector<float> audio = renderWave(rig, Wave::kSine, c.baseHz, c.seconds);
        EXPECT_NEAR(crossingFrequency(audio, 44100.0), c.expectedHz, c.expectedHz * 0.005) << c.cellValue;
    }
}

TEST(OscillatorInputs, BendRangeCodeChoosesHowInput10Acts) {
    struct Case {
        float bendRange, bend, expectedHz;
    };
    // Bend 0.5 gives three results: with range 0 it is a factor 1.5 (660 Hz); with range -1 it is
    // ignored (440 Hz); with range 12 it is 6 semitones, a factor of the square root of two.
    for (Case c : {Case{0.0f, 0.5f, 660.0f}, Case{-1.0f, 0.5f, 440.0f}, Case{12.0f, 0.5f, 440.0f * std::sqrt(2.0f)}}) {
        BankRig rig(44100.0f);
        rig.msg.bendRange = c.bendRange;
        rig.bank.message(rig.msg, OscillatorBank::kCodeBendRange);
        SignalRecord bend;
        float value[1] = {c.bend};
        bend.rate = SignalRecord::kControlRate;
        bend.samples = value;
        rig.bank.connectInput(OscillatorBank::kInputBend, &bend, 0, 3);
        const std::vector<float> audio = renderWave(rig, Wave::kSine, 440.0f);
        EXPECT_NEAR(crossingFrequency(audio, 44100.0), c.expectedHz, c.expectedHz * 0.001) << c.bendRange;
    }
}

TEST(OscillatorInputs, SummingInputTakesSixSourcesAndRefusesASeventh) {
    BankRig rig(44100.0f);
    SignalRecord source;
    // No block is rendered here, so the source record is only bound and never read.
    for (int id = 0; id < 6; ++id) EXPECT_EQ(rig.bank.connectInput(OscillatorBank::kInputPitch, &source, 2, id), 0);
    // A seventh id is refused with 1; removing id 4 frees a place, so id 6 then binds.
    EXPECT_EQ(rig.bank.connectInput(OscillatorBank::kInputPitch, &source, 2, 6), 1);
    rig.bank.disconnectInput(OscillatorBank::kInputPitch, 2, 4);
    EXPECT_EQ(rig.bank.connectInput(OscillatorBank::kInputPitch, &source, 2, 6), 0);
    EXPECT_EQ(rig.bank.connectInput(42, &source, 2, 1), 1) << "no such input";
}

TEST(OscillatorOutputs, BufferSurvivesUntilItsLastUserLeaves) {
    BankRig rig(44100.0f);
    rig.waveforms(0, 1, 0, 0);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    // The mix output of slot 0 is requested twice, so it has two users.
    rig.bank.output(OscillatorBank::kOutputMix, 0);
    rig.play(0, 440.0f);
    rig.skip(441);
    auto peak = [&] {
        float p = 0.0f;
        // The scan starts historyLength samples before the block to cover the kept history too.
        for (int i = -out->historyLength; i < kBlockLength; ++i) p = std::max(p, std::fabs(out->samples[i]));
        return p;
    };
    // After one of two releases the buffer still holds sound; after the second its samples read
    // all zero.
    rig.bank.releaseOutput(OscillatorBank::kOutputMix, 0);
    EXPECT_GT(peak(), 0.1f);
    rig.bank.releaseOutput(OscillatorBank::kOutputMix, 0);
    EXPECT_EQ(peak(), 0.0f);
    // Output number 5 does not exist, so output returns nullptr.
    EXPECT_EQ(rig.bank.output(5, 0), nullptr);
}

// When a slot's last waveform stops while the bank's silence count is used up by other silent
// slots, the slot's previous block must not go on repeating.
TEST(OscillatorOutputs, NoStaleBlockAfterTheLastWaveformStops) {
    BankRig rig(44100.0f);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    // Slots 1 to 3 sound with no waveform switched on, so they are silent slots using up the
    // bank's silence count.
    for (int s = 1; s < 4; ++s) {
        rig.bank.output(OscillatorBank::kOutputMix, s);
        rig.play(s, 440.0f);
    }
    rig.noise(0, 1.0f);
    rig.play(0, 440.0f);
    rig.skip(4410);
    // Noise was slot 0's only source; turning it off leaves the slot with nothing, and after 441
    // more samples its output must be essentially zero.
    rig.noise(0, 0.0f);
    rig.skip(441);
    float peak = 0.0f;
    for (float v : rig.render(out, 441)) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(peak, 1e-15f);
}

TEST(OscillatorOutputs, NoiseIsLowPassedAndFollowsItsLevel) {
    BankRig rig(44100.0f);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    rig.noise(0, 0.5f);
    rig.play(0, 440.0f);
    rig.skip(4410);
    const std::vector<float> audio = rig.render(out, 32768);
    const std::vector<double> mag = magnitudeSpectrum(audio);
    double low = 0, high = 0;
    // Both bands are 2 kHz wide, so they hold the same number of bins and their power sums compare
    // directly.
    for (size_t i = 0; i < mag.size(); ++i) {
        const double hz = i * 44100.0 / 32768.0;
        if (hz > 1000 && hz < 3000) low += mag[i] * mag[i];
        if (hz > 18000 && hz < 20000) high += mag[i] * mag[i];
    }
    EXPECT_LT(10 * std::log10(high / low), -15.0) << "the 9 kHz low-pass";
    double rms = 0;
    for (float v : audio) rms += v * v;
    // An RMS above 0.05 shows that level 0.5 produces real noise, not just a quiet residue.
    EXPECT_GT(std::sqrt(rms / audio.size()), 0.05);
}

// ---- hard sync ----

struct SyncRig {
    BankRig slave{44100.0f, 1};
    BankRig master{44100.0f, 2};
    const SignalRecord* slaveOut = nullptr;

    // The master's event output must exist before the slave binds it, under id 40 on slot 0.
    SyncRig(float slaveHz, float masterHz, int mode) {
        master.waveforms(0, 1, 0, 0);
        SignalRecord* events = master.bank.output(OscillatorBank::kOutputEvents, 0);
        master.play(0, masterHz);
        slave.waveforms(0, 1, 0, 0);
        slaveOut = slave.bank.output(OscillatorBank::kOutputMix, 0);
        slave.bank.connectInput(OscillatorBank::kInputSync, events, 0, 40);
        slave.play(0, slaveHz, 0.5f, mode);
    }
    std::vector<float> render(int count) {
        std::vector<float> audio;
        while (static_cast<int>(audio.size()) < count) {
            slave.block();  // line I before line II, as the engine orders them
            master.block();
            audio.insert(audio.end(), slaveOut->samples, slaveOut->samples + kBlockLength);
        }
        audio.resize(count);
        return audio;
    }
};

// A slave locked to its master repeats with the master's period: its energy sits on the
// master's harmonics.
TEST(OscillatorSync, SlaveLocksToTheMasterPeriod) {
    struct Case {
        float slaveHz, masterHz;
        int mode;
        bool locked;
    };
    // For late sync against a 310 Hz slave, three quarters of its period is about 2.42 ms; a 400
    // Hz master resets every 2.5 ms, late enough to be kept, while 500 Hz resets every 2.0 ms and
    // is ignored.
    for (Case c :
         {Case{310.0f, 220.0f, OscillatorBank::kSyncOff, false}, Case{310.0f, 220.0f, OscillatorBank::kSyncHard, true},
          Case{310.0f, 500.0f, OscillatorBank::kSyncHard, true}, Case{523.0f, 130.0f, OscillatorBank::kSyncHard, true},
          Case{310.0f, 400.0f, OscillatorBank::kSyncLate, true},
          // late sync ignores master resets before 3/4 of the slave's own period:
          // a master at 1.6 times the slave's pitch always comes too early
          Case{310.0f, 500.0f, OscillatorBank::kSyncLate, false}}) {
        SyncRig rig(c.slaveHz, c.masterHz, c.mode);
        // The first half second is discarded so the lock can form before measuring.
        rig.render(22050);
        const std::vector<float> audio = rig.render(32768);
        // A locked slave puts more than 95 % of its energy on the master's harmonics; a free one
        // puts less than half there.
        const double share = test::harmonicEnergyShare(audio, c.masterHz, 44100.0);
        if (c.locked)
            EXPECT_GT(share, 0.95) << "slave " << c.slaveHz << " master " << c.masterHz << " mode " << c.mode;
        else
            EXPECT_LT(share, 0.5) << "slave " << c.slaveHz << " master " << c.masterHz << " mode " << c.mode;
    }
}

// A sync that stops being possible (input unbound, triangle switched on) must leave the slave
// running at its own pitch.
TEST(OscillatorSync, SlaveRunsOnWhenSyncStops) {
    for (int action = 0; action < 2; ++action) {
        SyncRig rig(310.0f, 220.0f, OscillatorBank::kSyncHard);
        rig.render(22050 + 17);
        if (action == 0)
            rig.slave.bank.disconnectInput(OscillatorBank::kInputSync, 0, 40);
        else
            rig.slave.waveforms(0, 1, 0, 1);
        rig.render(22050);
        const std::vector<float> audio = rig.render(44100);
        // 0.31 Hz is 0.1 % of the slave's own 310 Hz.
        EXPECT_NEAR(crossingFrequency(audio, 44100.0), 310.0, 0.31) << (action == 0 ? "unbound" : "triangle on");
    }
}

TEST(OscillatorSync, NonEventSignalLeavesSyncInputUnbound) {
    SyncRig rig(310.0f, 220.0f, OscillatorBank::kSyncHard);
    SignalRecord floatSignal;
    // The float record is accepted with 0, yet afterwards the master's events bound at id 40 no
    // longer pull the slave, as the 310 Hz measurement shows.
    EXPECT_EQ(rig.slave.bank.connectInput(OscillatorBank::kInputSync, &floatSignal, 0, 41), 0);
    rig.render(22050);
    EXPECT_NEAR(crossingFrequency(rig.render(44100), 44100.0), 310.0, 0.31);
}

// Without a restart the saw goes on rising by 440/44100 per sample across the block boundary.
TEST(OscillatorSlots, TriangleSwitchOnRestartsTheSlotWithANewPhase) {
    BankRig rig(44100.0f);
    rig.waveforms(0, 1, 0, 0);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    rig.play(0, 440.0f);
    const std::vector<float> before = rig.render(out, 4400);
    rig.waveforms(0, 1, 0, 1);
    const std::vector<float> after = rig.render(out, 44100);
    // The sample that would follow if the saw simply went on rising.
    const float expected = before.back() + 440.0f / 44100.0f;
    EXPECT_GT(std::fabs(after[0] - expected), 0.05f);
    EXPECT_NEAR(crossingFrequency(after, 44100.0), 440.0, 0.44);
}

// The switch-off fade has a 50 ms time constant: about 37 % left after 50 ms, nothing after 300 ms.
TEST(OscillatorSlots, SawSwitchedOffFadesWithA50msTimeConstant) {
    BankRig rig(44100.0f);
    rig.waveforms(0, 1, 0, 0);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    rig.play(0, 441.0f);
    auto rms = [](const std::vector<float>& x, size_t from, size_t count) {
        double sum = 0;
        for (size_t i = from; i < from + count; ++i) sum += double(x[i]) * x[i];
        return std::sqrt(sum / count);
    };
    const double full = rms(rig.render(out, 22050), 11025, 4410);
    rig.waveforms(0, 0, 0, 0);
    const std::vector<float> fading = rig.render(out, 13230);
    // At 441 Hz a period is exactly 100 samples, so the 200-sample window around 2205 samples (50
    // ms) covers two whole periods.
    const double at50ms = rms(fading, 2205 - 100, 200) / full;  // 100 samples either side of 50 ms
    EXPECT_NEAR(at50ms, std::exp(-1.0), 0.08);
    // 13230 samples are 300 ms; the last 10 ms must be exactly zero.
    EXPECT_EQ(rms(fading, 13230 - 441, 441), 0.0);
}

TEST(OscillatorSlots, EndedSlotStopsAndStartsAfresh) {
    BankRig rig(44100.0f);
    rig.waveforms(0, 0, 1, 0);
    const SignalRecord* out = rig.bank.output(OscillatorBank::kOutputMix, 0);
    rig.play(0, 440.0f);
    rig.skip(4410);
    // stop also clears the note, so block no longer resends it and the ended slot stays ended.
    rig.stop(0);
    rig.block();
    for (int i = 0; i < kBlockLength; ++i) ASSERT_EQ(out->samples[i], 0.0f);
    rig.play(0, 440.0f);
    // Playing again after the end starts the slot fresh at the requested pitch.
    EXPECT_NEAR(crossingFrequency(rig.render(out, 44100), 44100.0), 440.0, 0.44);
}

}  // namespace
}  // namespace obel
