// The ring modulator, chorus/tremolo and delay heard through the engine: voices flagged for the ring
// or effects buses, measured on the rendered stereo output at 44.1, 48 and 96 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

constexpr float kRates[] = {44100.0f, 48000.0f, 96000.0f};

// An engine playing the default program with the given bus flags and effect settings.
class EffectsRig {
public:
    EffectsRig(float rate, const DefaultProgram& program) : rate_(rate), engine_(makeEngine(rate)) {
        program.send(*engine_);
    }

    void ring(const RingSettings& s) { sendRing(*engine_, s); }
    void chorus(const ChorusSettings& s) { sendChorus(*engine_, s); }
    void delay(const DelaySettings& s) { sendDelay(*engine_, s); }
    void note(int key, bool on) { sendNote(*engine_, key, on); }
    void renderSeconds(double seconds) { render(*engine_, left, right, static_cast<int>(seconds * rate_)); }
    size_t at(double seconds) const { return static_cast<size_t>(seconds * rate_); }
    std::vector<float> mono() const {
        std::vector<float> m(left.size());
        for (size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (left[i] + right[i]);
        return m;
    }

    std::vector<float> left, right;

private:
    float rate_;
    std::unique_ptr<SynthEngine> engine_;
};

// Cross-correlation of `out` with `ref` at a lag (samples), per unit of ref power, over out[from, to).
double correlation(const std::vector<float>& out, const std::vector<float>& ref, long lag, size_t from, size_t to) {
    if (!finiteSamples(out, from, to) || !finiteSamples(ref, from - lag, to - lag)) return kNotMeasured;
    double sum = 0.0, power = 0.0;
    for (size_t t = from; t < to; ++t) {
        const double r = ref[t - lag];
        sum += out[t] * r;
        power += r * r;
    }
    return sum / power;
}

// The gain of a delayed tap of `ref` in `out`: the correlation summed over the lags around the tap,
// over the same sum of ref's own autocorrelation. Summing over the lags makes the result
// independent of where between samples the tap lies and of the colour of the noise.
struct Tap {
    double gain;
    double lagSamples;  // energy-weighted centre of the tap
};

Tap measureTap(const std::vector<float>& out, const std::vector<float>& ref, double expectedLag, long halfWidth,
               size_t from, size_t to) {
    double own = 0.0;
    // ref[t - l] for negative l looks ahead: stop that far short of the end
    for (long l = -halfWidth; l <= halfWidth; ++l) own += correlation(ref, ref, l, from, to - halfWidth);
    double sum = 0.0, weighted = 0.0, weights = 0.0;
    const long centre = std::lround(expectedLag);
    for (long l = centre - halfWidth; l <= centre + halfWidth; ++l) {
        const double r = correlation(out, ref, l, from, to);
        sum += r;
        weighted += l * r * r;
        weights += r * r;
    }
    return {sum / own, weighted / weights};
}

// The lag of the strongest correlation in [low, high], with its sign.
struct Peak {
    long lag;
    double value;
};
Peak strongestLag(const std::vector<float>& out, const std::vector<float>& ref, long low, long high, size_t from,
                  size_t to) {
    Peak best{low, 0.0};
    for (long l = low; l <= high; ++l) {
        const double r = correlation(out, ref, l, from, to);
        if (std::fabs(r) > std::fabs(best.value)) best = {l, r};
    }
    return best;
}

DefaultProgram noiseProgram(int ring, int effects) {
    DefaultProgram program;
    program.saw = program.square = program.triangle = 0;
    program.noise = 1.0f;
    program.ring = ring;
    program.effects = effects;
    return program;
}

DefaultProgram toneProgram(int ring, int effects) {
    DefaultProgram program;
    program.ring = ring;
    program.effects = effects;
    return program;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Ring modulator: a 440 Hz note and a 100 Hz modulator give sidebands at 340 and 540 Hz, only for
// voices flagged for the ring and only while the ring is on.

TEST(EngineRing, SidebandsAppearAtTheCarrierPlusAndMinusTheModulator) {
    struct Case {
        const char* name;
        int ringFlag, effectsFlag, ringOn;
        bool sidebands;
    } const cases[] = {
        {"RingBus", 1, 0, 1, true},
        {"RingAndEffectsBus", 1, 1, 1, true},
        {"RingSwitchedOff", 1, 0, 0, false},
        {"VoiceNotFlagged", 0, 0, 1, false},
    };
    const double carrier = 440.0, modulator = 100.0;
    for (float rate : kRates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            EffectsRig rig(rate, toneProgram(c.ringFlag, c.effectsFlag));
            rig.ring({static_cast<float>(2.0 * modulator), 1.0f, c.ringOn});
            rig.note(69, true);
            rig.renderSeconds(1.5);
            const size_t from = rig.at(0.5), to = rig.at(1.5);
            const double main = toneAmplitude(rig.left, carrier, rate, from, to);
            const double lower = toneAmplitude(rig.left, carrier - modulator, rate, from, to);
            const double upper = toneAmplitude(rig.left, carrier + modulator, rate, from, to);
            EXPECT_GT(toDb(main), -30.0);
            if (c.sidebands) {
                // the biased modulator keeps the carrier; each sideband lies within 20 dB of it
                EXPECT_GT(toDb(lower / main), -20.0);
                EXPECT_GT(toDb(upper / main), -20.0);
                // and the modulator itself is not heard: a product, not a sum
                EXPECT_LT(toDb(toneAmplitude(rig.left, modulator, rate, from, to) / main), -40.0);
            } else {
                EXPECT_LT(toDb(lower / main), -70.0);
                EXPECT_LT(toDb(upper / main), -70.0);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Chorus: with no modulation the two taps sit at 3.17 + 2 x 1.065 ms (inverted) and a further
// 1.685 + 2 x 0.7575 ms (upright), each a band-passed copy of the bus; switched off, nothing but
// the dry signal is heard.

TEST(EngineChorus, TapsSitAtTheirDelayTimes) {
    const double firstTapMs = 3.17 + 2.0 * 1.065;
    const double secondTapMs = firstTapMs + 1.685 + 2.0 * 0.7575;
    for (float rate : kRates) {
        SCOPED_TRACE(rate);
        EffectsRig dry(rate, noiseProgram(0, 1));
        dry.chorus({1, 0.0f, 0.0f, 0});
        EffectsRig wet(rate, noiseProgram(0, 1));
        wet.chorus({1, 0.0f, 0.0f, 1});  // rate 0: the modulation stands still at its centre
        for (EffectsRig* rig : {&dry, &wet}) {
            rig->note(69, true);
            rig->renderSeconds(1.0);
        }
        const std::vector<float> ref = dry.mono();
        const size_t from = dry.at(0.2), to = dry.at(1.0);
        const double perMs = rate / 1000.0;
        const long slack = std::lround(0.15 * perMs);
        // the read's B-spline centre lies half a sample behind each tap; the second line is read
        // before the first tap's sample is pushed, one more sample back
        const double first = firstTapMs * perMs + 0.5, second = secondTapMs * perMs + 2.0;
        const Peak a = strongestLag(wet.left, ref, std::lround(first) - slack, std::lround(first) + slack, from, to);
        const Peak b = strongestLag(wet.left, ref, std::lround(second) - slack, std::lround(second) + slack, from, to);
        EXPECT_NEAR(a.lag, first, 0.1 * perMs);
        EXPECT_NEAR(b.lag, second, 0.1 * perMs);
        // the dry path alone carries no such taps: its correlation there is the noise floor
        const Peak none =
            strongestLag(dry.left, ref, std::lround(first) - slack, std::lround(second) + slack, from, to);
        EXPECT_LT(a.value, -5.0 * std::fabs(none.value));
        EXPECT_GT(b.value, 5.0 * std::fabs(none.value));
    }
}

// Tremolo: the taps swing between left and right at rate + 2 Hz, by an amount that follows the
// depth. Measured on the balance (EL - ER) / (EL + ER) of 10 ms energy windows of a noise note.
TEST(EngineChorus, TremoloSwingsAtRatePlusTwoHertzByItsDepth) {
    const float tremoloRate = 3.0f;  // heard at 5 Hz
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        double swing[3] = {};
        const float depths[3] = {0.0f, 0.5f, 1.0f};
        for (int d = 0; d < 3; ++d) {
            EffectsRig rig(rate, noiseProgram(0, 1));
            rig.chorus({0, tremoloRate, depths[d], 0});  // tremolo runs whatever the switch says
            rig.note(69, true);
            rig.renderSeconds(5.0);
            std::vector<float> balance;
            const size_t window = rig.at(0.01);
            for (size_t start = rig.at(1.0); start + window <= rig.left.size(); start += window) {
                double el = 0.0, er = 0.0;
                for (size_t i = start; i < start + window; ++i) {
                    el += double(rig.left[i]) * rig.left[i];
                    er += double(rig.right[i]) * rig.right[i];
                }
                balance.push_back(static_cast<float>((el - er) / (el + er)));
            }
            swing[d] = toneAmplitude(balance, tremoloRate + 2.0, 100.0);
            if (d == 2) {
                EXPECT_NEAR(strongestNear(balance, 5.0, 3.0, 0.05, 100.0), tremoloRate + 2.0, 0.2);
            }
        }
        // the centred pan leaves a constant offset only; no swing without depth
        EXPECT_LT(swing[0], 0.01);
        EXPECT_GT(swing[2], 0.1);
        EXPECT_NEAR(swing[2] / swing[1], 2.0, 0.3);
    }
}

// ---------------------------------------------------------------------------------------------
// Delay: the left tap at the delay time, the right one at half of it, echoes alternating in sign
// and falling by the feedback; wet 0.5 is an equal-power mix (0.7071 each).

TEST(EngineDelay, EchoesAtTheSetTimeFallByTheFeedback) {
    struct Case {
        const char* name;
        DelaySettings settings;
        double timeMs;
    } const cases[] = {
        {"Time100ms", {100.0f, 0.5f, 0.5f, 1}, 100.0},
        // four steps per beat at 120 bpm; the plain time is ignored while synced
        {"SyncedQuarterBeat", {700.0f, 0.5f, 0.5f, 1, 1, 120.0f, 4}, 125.0},
    };
    const double wetLevel = std::sqrt(0.5);
    for (float rate : kRates) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(rate));
            EffectsRig dry(rate, noiseProgram(0, 1));
            EffectsRig wet(rate, noiseProgram(0, 1));
            wet.delay(c.settings);
            for (EffectsRig* rig : {&dry, &wet}) {
                rig->note(69, true);
                rig->renderSeconds(3.0);
            }
            const std::vector<float> ref = dry.mono();
            // the read position glides in from 0 over about 2000 samples: measure once it has settled
            const size_t from = dry.at(1.0), to = dry.at(3.0);
            // The line is read before the current sample is pushed, so each pass lies 1.5 samples
            // beyond the time: one for the read-before-push, a half for the read's B-spline centre.
            const double lag = c.timeMs * rate / 1000.0 + 1.5;
            // wide enough for the read's three points and the noise's own correlation, no wider
            const long halfWidth = std::lround(0.1 * rate / 1000.0) + 2;
            Tap echoes[3];
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(k + 1);
                echoes[k] = measureTap(wet.left, ref, (k + 1) * lag, halfWidth, from, to);
                EXPECT_NEAR(echoes[k].lagSamples, (k + 1) * lag, 1.0);
            }
            // the first echo comes inverted at the wet level; each further one is the one before
            // it fed back once more, inverted again
            EXPECT_NEAR(echoes[0].gain, -wetLevel, 0.05);
            EXPECT_NEAR(echoes[1].gain / echoes[0].gain, -c.settings.feedback, 0.06);
            EXPECT_NEAR(echoes[2].gain / echoes[1].gain, -c.settings.feedback, 0.06);
            const Tap right = measureTap(wet.right, ref, 0.5 * c.timeMs * rate / 1000.0 + 1.5, halfWidth, from, to);
            EXPECT_NEAR(right.gain, -wetLevel, 0.05);
        }
    }
}

// A feedback of 1 is held at 0.99: after the note the echoes of a 10 ms delay die away by
// 20 log10(0.99) per pass, about 8.7 dB a second, instead of ringing forever.
TEST(EngineDelay, FeedbackIsCappedSoThatEchoesDieAway) {
    for (float rate : kRates) {
        SCOPED_TRACE(rate);
        DefaultProgram program = toneProgram(0, 1);
        program.releaseMs = 5.0f;
        EffectsRig rig(rate, program);
        rig.delay({10.0f, 1.0f, 1.0f, 1});
        rig.note(69, true);
        rig.renderSeconds(0.1);
        rig.note(69, false);
        rig.renderSeconds(2.2);
        const double early = toneAmplitude(rig.left, 440.0, rate, rig.at(1.0), rig.at(1.2));
        const double late = toneAmplitude(rig.left, 440.0, rate, rig.at(2.0), rig.at(2.2));
        const double passes = 1000.0 / 10.0;
        // the three-point read smooths each pass a little more at 440 Hz: a few tenths of a dB in all
        EXPECT_NEAR(toDb(late / early), passes * toDb(0.99), 1.0);
        EXPECT_TRUE(allFinite(rig.left));
    }
}
