// Resting blocks: once nothing sounds and the buses' and effects' tails are below the 24-bit floor,
// blocks skip the bus and effect work, and a note after the rest sounds as it would have without it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/engine/EngineTestSupport.h"
#include "tests/support/AudioMeasurements.h"

using namespace obel;
using namespace obel::test;

namespace {

constexpr float kRate = 44100.0f;
constexpr double kFloor = 1.0 / 16777216.0;  // 2^-24

struct RestCase {
    std::string name;
    int ring = 0, effects = 0;  // the voices' bus flags
    int ringOn = 0;
    int chorusOn = 0;
    int chorusMode = 1;  // 0 tremolo: a fast modulation, so a phase that did not move on is heard
    int delayOn = 0;
    double tolerance = 0.0;  // largest difference allowed between the two renders
};

void PrintTo(const RestCase& c, std::ostream* os) { *os << c.name; }

// Two notes with a long silence between them, rendered by one engine that rests and one that
// renders every block in full.
struct Renders {
    std::vector<float> left[2], right[2];
    std::int64_t restingBlocks[2] = {0, 0};
    std::int64_t restingBeforeSecondNote = 0;
};

void configure(SynthEngine& engine, const RestCase& c) {
    DefaultProgram program;
    program.saw = 1;
    program.ring = c.ring;
    program.effects = c.effects;
    program.send(engine);
    sendRing(engine, {300.0f, 0.5f, c.ringOn});
    sendChorus(engine, {c.chorusMode, 3.0f, 0.8f, c.chorusOn});
    sendDelay(engine, {180.0f, 0.5f, 0.4f, c.delayOn});
}

Renders renderBoth(const RestCase& c) {
    Renders r;
    for (int run = 0; run < 2; ++run) {
        auto engine = makeEngine(kRate);
        engine->allowRestingBlocks(run == 0);
        configure(*engine, c);
        std::vector<float> left, right;
        auto play = [&](double seconds) {
            std::vector<float> l, rr;
            render(*engine, l, rr, static_cast<int>(seconds * kRate), 128);
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), rr.begin(), rr.end());
        };
        sendNote(*engine, 60, true);
        play(0.3);
        sendNote(*engine, 60, false);
        play(12.0);  // the echoes die away and the delay line empties below the floor
        if (run == 0) r.restingBeforeSecondNote = engine->restingBlockCount();
        sendNote(*engine, 64, true);
        play(0.5);
        sendNote(*engine, 64, false);
        play(1.5);
        r.left[run] = left;
        r.right[run] = right;
        r.restingBlocks[run] = engine->restingBlockCount();
        engine->free();
    }
    return r;
}

class RestingBlocks : public ::testing::TestWithParam<RestCase> {};

TEST_P(RestingBlocks, TheNoteAfterTheRestSoundsAsWithoutIt) {
    const RestCase& c = GetParam();
    const Renders r = renderBoth(c);
    EXPECT_GT(r.restingBeforeSecondNote, 0) << "the engine never rested";
    EXPECT_EQ(r.restingBlocks[1], 0);
    const size_t secondNote = static_cast<size_t>(12.3 * kRate);
    EXPECT_GT(peakLevel(r.left[0], secondNote), 0.01f) << "the second note is heard";
    for (int side = 0; side < 2; ++side) {
        const std::vector<float>& resting = side == 0 ? r.left[0] : r.right[0];
        const std::vector<float>& full = side == 0 ? r.left[1] : r.right[1];
        const RenderDifference d = largestDifference(resting, full);
        EXPECT_LE(d.largest, c.tolerance) << (side == 0 ? "left" : "right") << " at frame " << d.frame;
    }
}

// Without buses in play the renders differ only by the bus high-passes' 1e-20 denormal dither that
// a full render adds to its silence; through the buses and effects by the tails below the floor.
INSTANTIATE_TEST_SUITE_P(Cases, RestingBlocks,
                         ::testing::Values(RestCase{"plain_voices", 0, 0, 0, 0, 1, 0, 1e-15},
                                           RestCase{"ring_bus", 1, 0, 1, 0, 1, 0, kFloor},
                                           RestCase{"chorus_and_delay", 0, 1, 0, 1, 1, 1, kFloor},
                                           RestCase{"tremolo", 0, 1, 0, 1, 0, 0, kFloor},
                                           RestCase{"ring_and_effects_bus_with_delay", 1, 1, 1, 0, 1, 1, kFloor}),
                         [](const ::testing::TestParamInfo<RestCase>& info) { return info.param.name; });

// An engine that has just been made rests from its first block, and comes out of it for a note
// at once: the note starts in the block it is played in.
TEST(RestingBlocksFromStart, AFreshEngineRestsAndTheFirstNoteIsNotLate) {
    auto engine = makeEngine(kRate);
    configure(*engine, RestCase{"delay", 0, 1, 0, 0, 1, 1, kFloor});
    std::vector<float> left, right;
    render(*engine, left, right, 4410, 128);
    EXPECT_GT(engine->restingBlockCount(), 0);
    EXPECT_LE(maxAbs(left), kSilence);
    const std::int64_t rested = engine->restingBlockCount();
    sendNote(*engine, 60, true);
    render(*engine, left, right, 441, 441);
    EXPECT_GT(peakLevel(left), 0.01f);
    EXPECT_EQ(engine->restingBlockCount(), rested);
    engine->free();
}

}  // namespace
