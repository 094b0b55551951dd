// Envelope stage times measured in samples against the one-pole segment formulas, at 44.1 and 96 kHz.
#include "engine/EnvelopeModule.h"
#include "tests/support/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace obel {
namespace {

using test::TestGate;
using test::TestSignal;

constexpr int kSlot = 3;

// Samples until a one-pole segment from `from` toward `target` with coefficient c first passes
// `threshold` (upward when rising); the crossing sample is n, counted from 1.
int samplesToCross(double from, double target, double c, double threshold, bool rising) {
    double level = from;
    for (int n = 1; n < 10000000; ++n) {
        level += (target - level) * c;
        if (rising ? level > threshold : level < threshold) return n;
    }
    return -1;
}

double coefficient(double timeConstantMs, double rate) {
    return 1.0 - std::exp(-1.0 / (timeConstantMs * rate / 1000.0));
}

// One envelope instance, configured at 44.1 kHz as the engine does, then taken to the rate under test.
class EnvelopeHarness {
public:
    EnvelopeHarness(int mode, float rate) : rate_(rate) {
        EnvelopeModule::Message config;
        config.mode = mode;
        config.historyLength = test::kTestHistory;
        EXPECT_EQ(env.init(config, EnvelopeModule::kConfigureFromRecord, 44100.0f), 0);
        env.connectGate(EnvelopeModule::kInputGate, &gate.record, kSlot);
        out = env.output(0, kSlot);
    }
    ~EnvelopeHarness() { env.free(); }

    void parameters(float attack, float decay, float release, float initial, float attackLevel, float sustain) {
        msg.slot = kSlot;
        msg.attackMs = attack;
        msg.decayMs = decay;
        msg.releaseMs = release;
        msg.initialLevel = initial;
        msg.attackLevel = attackLevel;
        msg.sustainLevel = sustain;
        env.message(msg, EnvelopeModule::kCodeParameters);
    }
    // Parameters are sent at the init rate; the new rate must carry them over.
    void goToRate() { env.setSampleRate(rate_); }

    void render(int blocks) {
        for (int b = 0; b < blocks; ++b) {
            env.process();
            samples.insert(samples.end(), out->samples, out->samples + kBlockLength);
            gate.endBlock();
        }
    }
    int blocksSoFar() const { return static_cast<int>(samples.size()) / kBlockLength; }
    // First sample at or after `from` holding exactly `level`, -1 if none.
    int firstAt(float level, int from) const {
        for (size_t i = from; i < samples.size(); ++i)
            if (samples[i] == level) return static_cast<int>(i);
        return -1;
    }

    float rate() const { return rate_; }

    EnvelopeModule env;
    EnvelopeModule::Message msg;
    TestGate gate;
    SignalRecord* out = nullptr;
    std::vector<float> samples;

private:
    float rate_;
};

struct StageCase {
    int mode;
    float rate;
    float attackMs, decayMs, releaseMs;
    float initial, attackLevel, sustain;
    float pedalOffsetMs;  // with the sustain hold set when above 0
    float releaseMod;     // a release-time modulation sum, 0 for none
};

class EnvelopeStageTimes : public ::testing::TestWithParam<StageCase> {};

TEST_P(EnvelopeStageTimes, AttackDecayAndReleaseEndWhereTheFormulasSay) {
    const StageCase c = GetParam();
    EnvelopeHarness h(c.mode, c.rate);
    EnvelopeHarness* run = &h;
    TestSignal releaseMod(SignalRecord::kControlRate);
    releaseMod.fill(c.releaseMod);
    if (c.releaseMod != 0.0f) {
        ASSERT_EQ(run->env.connectInput(EnvelopeModule::kInputReleaseTime, &releaseMod.record, kSlot, 4), 0);
    }
    run->parameters(c.attackMs, c.decayMs, c.releaseMs, c.initial, c.attackLevel, c.sustain);
    if (c.pedalOffsetMs > 0.0f) {
        run->env.setSustainHold(1);
        run->msg.releaseMs = c.pedalOffsetMs;
        run->env.message(run->msg, EnvelopeModule::kCodePedalRelease);
    }
    run->goToRate();
    const double rate = c.rate;

    run->render(1);  // idle: the level settles on the initial level
    const int gateBlock = run->blocksSoFar();
    run->gate.on();
    run->render(2000 * c.rate / 44100);

    // The gate-on block holds the initial level; the attack starts with the next block.
    const double attackC = c.attackMs >= 1.0f
                               ? coefficient(c.attackMs, rate)
                               : (c.mode == EnvelopeModule::kAmplitudeEnvelope ? coefficient(1.0, rate) : 1.0);
    const int attackStart = (gateBlock + 1) * kBlockLength;
    const int attackEnd =
        attackStart - 1 + samplesToCross(c.initial, 1.05 * c.attackLevel, attackC, c.attackLevel - 0.001, true);
    EXPECT_NEAR(run->firstAt(c.attackLevel, attackStart), attackEnd, 1) << "attack";

    const double decayC = coefficient(c.decayMs >= 1.0f ? c.decayMs : 1.0, rate);
    const int decayEnd =
        attackEnd + samplesToCross(c.attackLevel, c.sustain - 0.2 * c.attackLevel, decayC, c.sustain + 0.001, false);
    EXPECT_NEAR(run->firstAt(c.sustain, attackEnd + 1), decayEnd, 1) << "decay";
    EXPECT_EQ(run->env.stage(kSlot), EnvelopeModule::kSustain);

    const int releaseBlock = run->blocksSoFar();
    run->gate.off();
    run->render(4000 * c.rate / 44100);
    const double floorMs = std::max(c.releaseMs, 4.0f);
    double releaseConstantMs = 0.5 * (floorMs + c.pedalOffsetMs);  // half the time without modulation
    if (c.releaseMod != 0.0f) releaseConstantMs = 500.0 * c.releaseMod + c.releaseMs + c.pedalOffsetMs;
    const int releaseEnd = releaseBlock * kBlockLength - 1 +
                           samplesToCross(c.sustain, c.initial - 0.2 * c.attackLevel,
                                          coefficient(releaseConstantMs, rate), c.initial + 0.001, false);
    EXPECT_NEAR(run->firstAt(c.initial, releaseBlock * kBlockLength), releaseEnd, 1) << "release";
    EXPECT_EQ(run->env.stage(kSlot), EnvelopeModule::kFinished);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EnvelopeStageTimes,
    ::testing::Values(StageCase{2, 44100.0f, 10.0f, 50.0f, 100.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f},
                      StageCase{2, 96000.0f, 10.0f, 50.0f, 100.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f},
                      // a filter envelope below 1 ms jumps at once; a release below 4 ms behaves as 4 ms
                      StageCase{1, 96000.0f, 0.5f, 20.0f, 2.0f, 0.1f, 0.8f, 0.3f, 0.0f, 0.0f},
                      StageCase{1, 44100.0f, 0.5f, 20.0f, 2.0f, 0.1f, 0.8f, 0.3f, 0.0f, 0.0f},
                      // an amplitude envelope below 1 ms follows a 1 ms time constant
                      StageCase{2, 96000.0f, 0.5f, 0.5f, 30.0f, 0.0f, 1.0f, 0.7f, 0.0f, 0.0f},
                      // the held pedal adds its offset to the release time
                      StageCase{2, 44100.0f, 5.0f, 10.0f, 100.0f, 0.0f, 1.0f, 0.6f, 200.0f, 0.0f},
                      StageCase{2, 96000.0f, 5.0f, 10.0f, 100.0f, 0.0f, 1.0f, 0.6f, 200.0f, 0.0f},
                      // with release modulation the whole time is the time constant
                      StageCase{2, 44100.0f, 5.0f, 10.0f, 100.0f, 0.0f, 1.0f, 0.6f, 0.0f, 0.1f},
                      StageCase{2, 96000.0f, 5.0f, 10.0f, 100.0f, 0.0f, 1.0f, 0.6f, 0.0f, 0.1f}));

enum class Action { kRetrigger, kRelease };

struct InterruptCase {
    int atBlock;        // block at which the gate changes
    int expectedStage;  // stage the envelope is in just before
    Action action;
    float rate;
};

class EnvelopeInterrupt : public ::testing::TestWithParam<InterruptCase> {};

// A gate-on in any stage restarts the attack from the current level; a gate-off in any stage
// releases from the current level down to the initial level.
TEST_P(EnvelopeInterrupt, RestartsOrReleasesFromTheCurrentLevel) {
    const InterruptCase c = GetParam();
    const float rate = c.rate;
    const int at = static_cast<int>(c.atBlock * rate / 44100.0f);
    EnvelopeHarness h(EnvelopeModule::kAmplitudeEnvelope, rate);
    h.parameters(20.0f, 40.0f, 60.0f, 0.0f, 1.0f, 0.5f);
    h.goToRate();
    h.gate.on();
    h.render(at);
    if (c.expectedStage == EnvelopeModule::kRelease) {
        h.gate.off();
        h.render(5);
    }
    ASSERT_EQ(h.env.stage(kSlot), c.expectedStage);
    const double before = h.samples.back();
    ASSERT_GT(before, 0.01);
    const int start = static_cast<int>(h.samples.size());

    if (c.action == Action::kRetrigger) {
        h.gate.on();  // while on already, this is a retrigger
        h.render(400);
        const double attackC = coefficient(20.0, rate);
        EXPECT_NEAR(h.samples[start], before + (1.05 - before) * attackC, 1e-5);
        const int end = start - 1 + samplesToCross(before, 1.05, attackC, 0.999, true);
        EXPECT_NEAR(h.firstAt(1.0f, start), end, 1);
    } else {
        h.gate.off();
        h.render(400);
        const double releaseC = coefficient(30.0, rate);
        EXPECT_NEAR(h.samples[start], before + (-0.2 - before) * releaseC, 1e-5);
        const int end = start - 1 + samplesToCross(before, -0.2, releaseC, 0.001, false);
        EXPECT_NEAR(h.firstAt(0.0f, start), end, 1);
        for (int i = start + 1; i <= end; ++i) ASSERT_LE(h.samples[i], h.samples[i - 1]) << i;
        EXPECT_EQ(h.env.stage(kSlot), EnvelopeModule::kFinished);
    }
}

INSTANTIATE_TEST_SUITE_P(Stages, EnvelopeInterrupt,
                         ::testing::Values(InterruptCase{10, EnvelopeModule::kAttack, Action::kRetrigger, 44100.0f},
                                           InterruptCase{80, EnvelopeModule::kDecay, Action::kRetrigger, 44100.0f},
                                           InterruptCase{150, EnvelopeModule::kSustain, Action::kRetrigger, 96000.0f},
                                           InterruptCase{150, EnvelopeModule::kRelease, Action::kRetrigger, 44100.0f},
                                           InterruptCase{10, EnvelopeModule::kAttack, Action::kRelease, 96000.0f},
                                           InterruptCase{80, EnvelopeModule::kDecay, Action::kRelease, 44100.0f},
                                           InterruptCase{150, EnvelopeModule::kSustain, Action::kRelease, 96000.0f}));

TEST(EnvelopeModule, RetriggerFlagRestartsTheAttackEachBlockItIsSeen) {
    EnvelopeHarness h(EnvelopeModule::kAmplitudeEnvelope, 44100.0f);
    h.parameters(100.0f, 40.0f, 60.0f, 0.0f, 1.0f, 0.5f);
    h.gate.on();
    h.render(20);
    ASSERT_EQ(h.env.stage(kSlot), EnvelopeModule::kAttack);
    for (int b = 0; b < 3; ++b) {
        h.gate.record.intSamples[kGateOn] = 1;
        h.gate.record.intSamples[kGateRetrigger] = 1;
        h.env.process();
        // the restarted attack runs in this very block: the block rises from the level before it
        EXPECT_GT(h.out->samples[0], h.out->samples[-1]);
        h.gate.endBlock();
    }
}

// The quick release takes a releasing slot down with a 10 ms time constant at any rate.
TEST(EnvelopeModule, QuickReleaseIsTenMillisecondsAtEveryRate) {
    for (float rate : {44100.0f, 96000.0f}) {
        EnvelopeHarness h(EnvelopeModule::kAmplitudeEnvelope, rate);
        h.parameters(1.0f, 1.0f, 2000.0f, 0.0f, 1.0f, 1.0f);
        h.goToRate();
        h.gate.on();
        h.render(10);
        h.gate.off();
        h.render(1);
        ASSERT_EQ(h.env.stage(kSlot), EnvelopeModule::kRelease);
        h.env.quickRelease(kSlot);
        EXPECT_EQ(h.env.stage(kSlot), EnvelopeModule::kQuickRelease);
        const double before = h.samples.back();
        const int start = static_cast<int>(h.samples.size());
        h.render(200);
        const int end = start - 1 + samplesToCross(before, -0.2, coefficient(10.0, rate), 0.001, false);
        EXPECT_NEAR(h.firstAt(0.0f, start), end, 1) << rate;
    }
}

// A modulated attack time below the floor is as quick as the unmodulated one below 1 ms:
// immediate for a filter envelope.
TEST(EnvelopeModule, ModulatedAttackBelowTheFloorIsImmediateForFilterEnvelopes) {
    EnvelopeHarness h(EnvelopeModule::kFilterEnvelope, 44100.0f);
    TestSignal attackMod(SignalRecord::kControlRate);
    attackMod.fill(-1.0f);  // 500 * -1 + 10 ms: far below zero
    ASSERT_EQ(h.env.connectInput(EnvelopeModule::kInputAttackTime, &attackMod.record, kSlot, 2), 0);
    h.parameters(10.0f, 50.0f, 50.0f, 0.0f, 1.0f, 0.5f);
    h.gate.on();
    h.render(3);
    EXPECT_EQ(h.firstAt(1.0f, 0), kBlockLength);
}

TEST(EnvelopeModule, LevelModulationScalesByPowersOfTen) {
    EnvelopeHarness h(EnvelopeModule::kAmplitudeEnvelope, 44100.0f);
    TestSignal attackLevelMod(SignalRecord::kControlRate);
    attackLevelMod.fill(-1.0f / 1.2f);  // one decade down
    ASSERT_EQ(h.env.connectInput(EnvelopeModule::kInputAttackLevel, &attackLevelMod.record, kSlot, 2), 0);
    h.parameters(1.0f, 2000.0f, 50.0f, 0.0f, 1.0f, 0.0f);
    h.gate.on();
    h.render(20);
    float peak = 0.0f;
    for (float v : h.samples) peak = std::max(peak, v);
    EXPECT_NEAR(peak, 0.1f, 1e-4f);
}

TEST(EnvelopeModule, WithoutUsersGateOnIsIgnoredAndEveryStageReadsIdle) {
    EnvelopeHarness h(EnvelopeModule::kAmplitudeEnvelope, 44100.0f);
    h.parameters(10.0f, 10.0f, 10.0f, 0.0f, 1.0f, 0.5f);
    h.gate.on();
    h.render(2);
    ASSERT_EQ(h.env.stage(kSlot), EnvelopeModule::kAttack);
    h.env.releaseOutput(0, kSlot);
    EXPECT_EQ(h.env.stage(kSlot), EnvelopeModule::kIdle);
    h.env.process();  // the last user went: outputs cleared, slots idle
    for (int i = -test::kTestHistory; i < kBlockLength; ++i) ASSERT_EQ(h.out->samples[i], 0.0f);

    h.msg.slot = 7;
    h.env.message(h.msg, EnvelopeModule::kCodeGateOn);
    h.env.output(0, 7);
    EXPECT_EQ(h.env.stage(7), EnvelopeModule::kIdle);
    h.env.message(h.msg, EnvelopeModule::kCodeGateOn);
    EXPECT_EQ(h.env.stage(7), EnvelopeModule::kStart);
    h.env.message(h.msg, EnvelopeModule::kCodeForceIdle);
    EXPECT_EQ(h.env.stage(7), EnvelopeModule::kIdle);
}

TEST(EnvelopeModule, SummingInputsTakeSixCellsAndRefuseOtherNumbers) {
    EnvelopeHarness h(EnvelopeModule::kAmplitudeEnvelope, 44100.0f);
    TestSignal mod(SignalRecord::kControlRate);
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(h.env.connectInput(EnvelopeModule::kInputDecayTime, &mod.record, 1, id), 0);
    EXPECT_EQ(h.env.connectInput(EnvelopeModule::kInputDecayTime, &mod.record, 1, 6), 1);
    h.env.disconnectInput(EnvelopeModule::kInputDecayTime, 1, 2);
    EXPECT_EQ(h.env.connectInput(EnvelopeModule::kInputDecayTime, &mod.record, 1, 6), 0);
    EXPECT_EQ(h.env.connectInput(1, &mod.record, 1, 0), 1);
    EXPECT_EQ(h.env.connectInput(7, &mod.record, 1, 0), 1);
}

}  // namespace
}  // namespace obel
