// The engine from the lowest sample rate it takes up to 192 kHz: refused rates, filters, noise and
// oscillators pushed to their ceilings, and recovery of a state that went non-finite.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every voice's filters asked for far more than any ceiling: low-pass cutoffs above 20 kHz at the
// highest resonance with four stages, and the line oscillators transposed three octaves up.
void pushToCeilings(SynthEngine& engine) {
    for (int voice = 0; voice < 8; ++voice) {
        EngineCommand cmd{};
        cmd.voice = voice;
        cmd.cutoff = 30000.0f;
        cmd.resonance = 50.0f;
        engine.message(cmd, ENG_LP1_CUTOFF_RES);
        engine.message(cmd, ENG_LP2_CUTOFF_RES);
        cmd.switchOn = 1;
        engine.message(cmd, ENG_FILTER1_TYPE);
        engine.message(cmd, ENG_FILTER2_TYPE);
        cmd.semitones = 36;
        cmd.factor = 1.0f;
        engine.message(cmd, ENG_LINE1_TRANSPOSE);
        engine.message(cmd, ENG_LINE2_TRANSPOSE);
    }
}

// Ring modulator (swept to its 12 kHz ceiling), chorus and a delay with high feedback, all on.
void effectsOn(SynthEngine& engine) {
    sendRing(engine, {6000.0f, 1.0f, 1, 1.0f});
    sendChorus(engine, {1, 10.0f, 1.0f, 1});
    sendDelay(engine, {300.0f, 0.9f, 0.5f, 1});
}

void setVoiceLevels(SynthEngine& engine, float level) {
    for (int voice = 0; voice < 8; ++voice) {
        EngineCommand cmd{};
        cmd.voice = voice;
        cmd.value = level;
        engine.message(cmd, ENG_VOICE_LEVEL);
    }
}

std::vector<float> playNote(SynthEngine& engine, int key, float rate, double seconds) {
    std::vector<float> left, right;
    sendNote(engine, key, true);
    render(engine, left, right, static_cast<int>(seconds * rate));
    sendNote(engine, key, false);
    render(engine, left, right, static_cast<int>(0.1 * rate));
    return left;
}

}  // namespace

// A rate below 8 kHz (or none at all) is refused and the engine plays on at the rate it had: note 69
// keeps its 440 Hz measured at that rate.
TEST(EngineSampleRate, RatesBelowTheFloorAreRefusedAndThePreviousRateKept) {
    constexpr float kRate = 22050.0f;
    for (float refused :
         {7999.0f, 100.0f, 1.0f, 1e-30f, 0.0f, -44100.0f, kNaN, std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(refused);
        auto engine = makeEngine(kRate);
        DefaultProgram{}.send(*engine);
        sendSampleRate(*engine, refused);
        const std::vector<float> out = playNote(*engine, 69, kRate, 0.5);
        ASSERT_LT(peakLevel(out), 2.0f);
        EXPECT_NEAR(strongestNear(out, 440.0, 20.0, 0.1, kRate, out.size() / 4, out.size() / 2), 440.0, 0.5);
    }
    for (float refused : {7999.0f, 100.0f}) {
        SynthEngine engine;
        EngineCommand cmd{};
        cmd.sampleRate = refused;
        cmd.count = 2;
        EXPECT_EQ(engine.init(cmd), 1) << refused;
    }
}

// Every rate from the floor up plays in tune, and nothing turns unstable when the filters, the noise
// filter and the oscillators are asked for frequencies above the rate's Nyquist frequency, nor at
// the highest rates, where the buses' 10 Hz high-pass lies very close to 0 Hz.
TEST(EngineSampleRate, EveryRateFromTheFloorUpPlaysInTuneAndStaysBounded) {
    for (float rate : {8000.0f, 11025.0f, 16000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f, 384000.0f, 768000.0f}) {
        SCOPED_TRACE(rate);
        auto engine = makeEngine(rate);
        DefaultProgram program;
        program.saw = 1;
        program.triangle = 0;
        program.send(*engine);
        const std::vector<float> inTune = playNote(*engine, 69, rate, 0.5);
        ASSERT_LT(peakLevel(inTune), 2.0f);
        EXPECT_NEAR(strongestNear(inTune, 440.0, 20.0, 0.1, rate, inTune.size() / 4, inTune.size() / 2), 440.0, 0.5);

        program.noise = 1.0f;
        program.effects = 1;
        program.send(*engine);
        pushToCeilings(*engine);
        effectsOn(*engine);
        for (int key : {21, 69, 127}) {
            const std::vector<float> pushed = playNote(*engine, key, rate, 0.3);
            ASSERT_LT(peakLevel(pushed), 8.0f) << key;
            EXPECT_GT(toDb(rms(pushed, 0, pushed.size() / 2)), -40.0) << key;
        }
    }
}

// A value that went non-finite in the buses and effects (here through a broken voice level) stays
// there, echoing in the delay, until the next reset or rate change empties them.
TEST(EngineSampleRate, NonFiniteStateRecoversAtTheNextResetOrRateChange) {
    struct Case {
        const char* name;
        void (*recover)(SynthEngine&);
    };
    const Case cases[] = {
        {"reset", [](SynthEngine& engine) { engine.reset(); }},
        {"rate change", [](SynthEngine& engine) { sendSampleRate(engine, 48000.0f); }},
        {"same rate again", [](SynthEngine& engine) { sendSampleRate(engine, 44100.0f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = makeEngine(44100.0f);
        DefaultProgram program;
        program.ring = 1;
        program.effects = 1;
        program.send(*engine);
        effectsOn(*engine);
        std::vector<float> left, right;
        sendNote(*engine, 69, true);
        render(*engine, left, right, 4410);
        setVoiceLevels(*engine, kNaN);
        render(*engine, left, right, 4410);
        setVoiceLevels(*engine, 0.5f);
        sendNote(*engine, 69, false);
        render(*engine, left, right, 44100);
        ASSERT_FALSE(allFinite(std::vector<float>(left.end() - 4410, left.end()))) << "the state was not broken";

        c.recover(*engine);
        left.clear();
        right.clear();
        render(*engine, left, right, 4410);
        ASSERT_TRUE(allFinite(left));
        EXPECT_LT(peakLevel(left), kSilence);
        const std::vector<float> after = playNote(*engine, 69, 44100.0f, 0.3);
        ASSERT_TRUE(allFinite(after));
        EXPECT_GT(toDb(rms(after, 0, after.size() / 2)), -40.0);
    }
}
