// Biquad: clamps, the glide of its settings and measured frequency responses.
#include "engine/Biquad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace obel {
namespace {

// Every test here runs at this rate; init takes its reciprocal as the sample period.
constexpr float kRate = 44100.0f;

// Gain in dB of a settled filter for a sine at `hz`, measured by RMS after the transient.
double measuredGain(Biquad& filter, float hz) {
    // A unit sine is processed and only the second half, from sample 4096 on, is summed, so the
    // transient after the start is left out; the power ratio in dB means an output at half
    // amplitude reads 10·log10(0.25) ≈ −6.02.
    std::vector<float> in(8192), out(8192);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<float>(std::sin(6.283185307179586 * hz * i / kRate));
    filter.processMono(in.data(), out.data(), static_cast<int>(in.size()));
    double inPower = 0, outPower = 0;
    for (size_t i = 4096; i < in.size(); ++i) {
        inPower += in[i] * in[i];
        outPower += out[i] * out[i];
    }
    return 10.0 * std::log10(outPower / inPower);
}

// Each processMono call moves the settings a tenth of the way, whatever its length, so 200
// one-sample calls leave 0.9^200, under 1e-9, of the gap.
void settle(Biquad& filter) {
    float silence[1] = {0.0f}, out[1];
    for (int i = 0; i < 200; ++i) filter.processMono(silence, out, 1);
}

// Frequency is held to 10..20000 and setQ's bandwidth to 0.7..4, so 0.5 reads 0.7 and 9 reads 4;
// an unknown type becomes peaking.
TEST(Biquad, SettersClampToTheirRanges) {
    Biquad f;
    f.init(1.0f / kRate);
    f.setFrequency(5.0f);
    EXPECT_EQ(f.requestedFrequency(), 10.0f);
    f.setFrequency(30000.0f);
    EXPECT_EQ(f.requestedFrequency(), 20000.0f);
    f.setQ(0.5f);
    EXPECT_FLOAT_EQ(f.requestedBandwidth(), 0.7f);
    f.setQ(9.0f);
    EXPECT_EQ(f.requestedBandwidth(), 4.0f);
    f.setType(3);
    EXPECT_EQ(f.type(), Biquad::kPeaking) << "type 3 does not exist";
}

TEST(Biquad, SettingsGlideATenthOfTheWayPerCall) {
    Biquad f;
    f.init(1.0f / kRate);
    // The glide starts from 1000: the first call gives 1000 + (9000 − 1000)/10 = 1800 and the
    // second 1800 + 7200/10 = 2520, four samples each.
    f.setFrequency(9000.0f);
    float in[4] = {}, out[4];
    f.processMono(in, out, 4);
    EXPECT_FLOAT_EQ(f.currentFrequency(), 1800.0f);
    f.processMono(in, out, 4);
    EXPECT_FLOAT_EQ(f.currentFrequency(), 2520.0f);
}

TEST(Biquad, SettledResponsesMatchTheirType) {
    struct Case {
        int type;
        float cutoff, probe;
        double minDb, maxDb;
    };
    // Passbands stay within ±0.5 dB; a probe a decade past the cutoff is at least 30 dB down, and
    // the band-pass three octaves above its centre at least 12 dB.
    const Case cases[] = {
        {Biquad::kLowPass, 1000.0f, 100.0f, -0.5, 0.5},     {Biquad::kLowPass, 1000.0f, 10000.0f, -60.0, -30.0},
        {Biquad::kHighPass, 1000.0f, 100.0f, -60.0, -30.0}, {Biquad::kHighPass, 1000.0f, 10000.0f, -0.5, 0.5},
        {Biquad::kBandPass, 1000.0f, 1000.0f, -0.5, 0.5},   {Biquad::kBandPass, 1000.0f, 8000.0f, -60.0, -12.0},
    };
    for (const Case& c : cases) {
        Biquad f;
        f.init(1.0f / kRate);
        f.setType(c.type);
        f.setFrequency(c.cutoff);
        settle(f);
        const double gain = measuredGain(f, c.probe);
        EXPECT_GE(gain, c.minDb) << "type " << c.type << " probe " << c.probe;
        EXPECT_LE(gain, c.maxDb) << "type " << c.type << " probe " << c.probe;
    }
}

TEST(Biquad, GainTypesBoostWhereTheyShould) {
    struct Case {
        int type;
        float probe;
        double expectedDb;
    };
    // With +6 dB, the peaking probe sits at its centre and each shelf probe deep inside its shelf;
    // the low shelf at 15 kHz shows the gain stays out of the other band.
    for (Case c : {Case{Biquad::kPeaking, 1000.0f, 6.0}, Case{Biquad::kLowShelf, 50.0f, 6.0},
                   Case{Biquad::kHighShelf, 15000.0f, 6.0}, Case{Biquad::kLowShelf, 15000.0f, 0.0}}) {
        Biquad f;
        f.init(1.0f / kRate);
        f.setType(c.type);
        f.setGain(6.0f);
        settle(f);
        EXPECT_NEAR(measuredGain(f, c.probe), c.expectedDb, 0.3) << "type " << c.type << " probe " << c.probe;
    }
}

TEST(Biquad, SilenceComesOutAsTinyDitherNotZeros) {
    Biquad f;
    f.init(1.0f / kRate);
    f.setType(Biquad::kLowPass);
    std::vector<float> in(4096, 0.0f), out(4096);
    f.processMono(in.data(), out.data(), 4096);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    // Silent input still gives non-zero output, but its peak stays below 1e-18.
    EXPECT_GT(peak, 0.0f);
    EXPECT_LT(peak, 1e-18f);
}

}  // namespace
}  // namespace obel

namespace obel {
namespace {

// Skipping silence moves the settings and the dither exactly as processing it would: after the
// memory is emptied, the two filters go on sample for sample alike.
TEST(Biquad, SkippingSilenceKeepsTheDitherAndGlideInStep) {
    // Counts cover zero, one and both sides of 44.
    for (int count : {0, 1, 43, 44, 1000}) {
        Biquad skipped, processed;
        for (Biquad* filter : {&skipped, &processed}) {
            filter->init(1.0f / 44100.0f);
            filter->setType(Biquad::kHighPass);
            filter->setFrequency(10.0f);
            filter->setQ(1.0f);
        }
        // One extra sample keeps data() usable when count is 0.
        std::vector<float> silence(static_cast<size_t>(count) + 1, 0.0f);
        skipped.skip(count);
        processed.process(silence.data(), silence.data(), silence.data(), silence.data(), count);
        // With the memory emptied, any later difference can only come from the dither or the glide
        // position.
        skipped.clearMemory();
        processed.clearMemory();
        std::vector<float> a(64), b(64), c(64), d(64);
        // silence: what comes out is the dither alone, so any step out of place shows
        c = a;
        d = b;
        skipped.process(a.data(), b.data(), a.data(), b.data(), 64);
        processed.process(c.data(), d.data(), c.data(), d.data(), 64);
        // Exact equality is asked because both filters must have run the same arithmetic.
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i], c[i]) << count << " samples skipped, at " << i;
            ASSERT_EQ(b[i], d[i]) << count << " samples skipped, at " << i;
        }
    }
}

}  // namespace
}  // namespace obel
