// Modulation routing: the routing table through connect and disconnect, ids out of range, and
// routes heard in the rendered audio.
#include <gtest/gtest.h>

#include <climits>

#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

// Ids in the engine's routing table: kLine1PitchMod is a summing destination, kAmp1Audio takes one
// input, and the kSource constants are source ids, kSourceOsc1 being kAmp1Audio's default route.
constexpr int kLine1PitchMod = 2;  // summing
constexpr int kAmp1Audio = 57;
constexpr int kAmp2Audio = 64;
constexpr int kSourceOsc1 = 0;
constexpr int kSourceOsc2 = 3;
constexpr int kSourceLfo1 = 29;

// Counts the cells of one destination and voice that hold `source`, scanning all kRoutingCellCount
// cells; a source of -1 counts empty cells.
int cellsHolding(const SynthEngine& engine, int destination, int voice, int source) {
    int count = 0;
    for (int c = 0; c < kRoutingCellCount; ++c) count += engine.routingCell(destination, voice, c) == source;
    return count;
}

}  // namespace

// The same source may take several cells of a summing destination; the seventh connect on voice 3
// fails with 1, and voice 4 is left untouched.
TEST(ModulationRouting, SummingDestinationTakesSixSources) {
    auto engine = makeEngine();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(engine->connect(kSourceAftertouch, kLine1PitchMod, 3), 0) << i;
    EXPECT_EQ(engine->connect(kSourceAftertouch, kLine1PitchMod, 3), 1);
    EXPECT_EQ(cellsHolding(*engine, kLine1PitchMod, 3, kSourceAftertouch), 6);
    EXPECT_EQ(cellsHolding(*engine, kLine1PitchMod, 4, kSourceAftertouch), 0) << "other voices untouched";

    // Source -1 clears every cell of the destination on voice 3, leaving all six empty.
    engine->disconnect(kLine1PitchMod, -1, 3);
    EXPECT_EQ(cellsHolding(*engine, kLine1PitchMod, 3, -1), 6);
}

TEST(ModulationRouting, NegativeDestinationRemovesASourceEverywhere) {
    auto engine = makeEngine();
    ASSERT_EQ(engine->connect(kSourceLfo1, kLine1PitchMod, 5), 0);
    ASSERT_EQ(engine->connect(kSourceLfo1, 74, 5), 0);  // LFO 1 amount
    ASSERT_EQ(engine->connect(kSourceAftertouch, kLine1PitchMod, 5), 0);
    EXPECT_EQ(engine->connect(kSourceLfo1, -1, 5), 0);
    EXPECT_EQ(cellsHolding(*engine, kLine1PitchMod, 5, kSourceLfo1), 0);
    EXPECT_EQ(cellsHolding(*engine, 74, 5, kSourceLfo1), 0);
    EXPECT_EQ(cellsHolding(*engine, kLine1PitchMod, 5, kSourceAftertouch), 1);
}

// Each voice's amp 1 audio input holds oscillator 1 in cell 0 by default, so another source is
// refused with 1 until that route is removed; destination 71 has a default route on voice 0 only.
TEST(ModulationRouting, SingleInputHoldsItsDefaultRoute) {
    auto engine = makeEngine();
    for (int voice = 0; voice < kEngineVoiceCount; ++voice) {
        EXPECT_EQ(engine->routingCell(kAmp1Audio, voice, 0), kSourceOsc1);
        EXPECT_EQ(engine->routingCell(7, voice, 0), 5) << "line II is line I's sync master";
        EXPECT_EQ(engine->connect(6, kAmp1Audio, voice), 1);
    }
    EXPECT_EQ(engine->routingCell(71, 0, 0), kSourceGlobalAftertouch);
    EXPECT_EQ(engine->routingCell(71, 1, 0), -1) << "the sub-oscillator speed is routed for voice 0 only";
    // Disconnecting only kSourceOsc1 on voice 2 frees the cell, and source 6 then takes cell 0.
    engine->disconnect(kAmp1Audio, kSourceOsc1, 2);
    EXPECT_EQ(engine->connect(6, kAmp1Audio, 2), 0);
    EXPECT_EQ(engine->routingCell(kAmp1Audio, 2, 0), 6);
}

// inputCount is static; it gives 1 or kRoutingCellCount for every destination in range, 44 of them
// summing, and 0 for ids outside it, extremes included.
TEST(ModulationRouting, InputCountsOfTheDestinations) {
    int summing = 0;
    for (int d = 0; d < kRoutingDestinationCount; ++d) {
        const int count = SynthEngine::inputCount(d);
        EXPECT_TRUE(count == 1 || count == kRoutingCellCount) << d;
        summing += count == kRoutingCellCount;
    }
    EXPECT_EQ(summing, 44);
    for (int d : {-1, 112, INT_MIN, INT_MAX}) EXPECT_EQ(SynthEngine::inputCount(d), 0) << d;
}

// Ids from a corrupt program are refused, never used as indices.
TEST(ModulationRouting, OutOfRangeIdsAreRefused) {
    auto engine = makeEngine();
    // Refused cases return 1: unknown destinations, sources and voices, and a removal (destination
    // -1) with a bad voice; removing an unknown source from a valid voice returns 0, and
    // kRoutingSourceNone is accepted.
    const struct {
        int source, destination, voice, result;
    } cases[] = {
        {0, 112, 0, 1},
        {0, INT_MAX, 0, 1},
        {42, 2, 0, 1},
        {INT_MAX, 2, 0, 1},
        {-5, 2, 0, 1},
        {25, 2, -1, 1},
        {25, 2, 8, 1},
        {25, 2, INT_MIN, 1},
        {25, -1, 99, 1},
        {INT_MAX, -1, 0, 0},
        {kRoutingSourceNone, 2, 0, 0},  // "none" takes a cell but carries nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->connect(c.source, c.destination, c.voice), c.result)
            << c.source << " " << c.destination << " " << c.voice;
    // Disconnects with bad voices or destinations return nothing; the check at the end shows voice
    // 0's default route survived them.
    for (int voice : {-1, 8, INT_MAX}) engine->disconnect(kAmp1Audio, -1, voice);
    for (int destination : {112, INT_MIN}) engine->disconnect(destination, -1, 0);
    // Unknown and none sources have no signal, while an out-of-range slot is clamped to a valid
    // one.
    EXPECT_EQ(engine->sourceSignal(42, 0), nullptr);
    EXPECT_EQ(engine->sourceSignal(kRoutingSourceNone, 0), nullptr);
    EXPECT_NE(engine->sourceSignal(kSourceOsc1, INT_MAX), nullptr) << "slots are clamped";
    engine->releaseSource(kSourceOsc1, INT_MAX);
    // Releasing a source's signal leaves the routing table unchanged.
    EXPECT_EQ(engine->routingCell(kAmp1Audio, 0, 0), kSourceOsc1);
}

// The routes carry the audio: without them a voice is silent, with one line back it sounds again.
TEST(ModulationRouting, AudioFollowsTheRoutes) {
    // With every route into both amp audio inputs removed on every voice, a held note stays below
    // kSilence; connecting oscillator 2 to amp 1 on every voice brings it back above -40 dB.
    auto engine = makeEngine();
    DefaultProgram{}.send(*engine);
    for (int voice = 0; voice < kEngineVoiceCount; ++voice) {
        engine->disconnect(kAmp1Audio, -1, voice);
        engine->disconnect(kAmp2Audio, -1, voice);
    }
    std::vector<float> left, right;
    // The note is never released, so it stays held through both renders.
    sendNote(*engine, 60, true);
    render(*engine, left, right, 4410);
    EXPECT_LT(peakLevel(left), kSilence);

    for (int voice = 0; voice < kEngineVoiceCount; ++voice) engine->connect(kSourceOsc2, kAmp1Audio, voice);
    left.clear();
    right.clear();
    render(*engine, left, right, 4410);
    EXPECT_GT(toDb(peakLevel(left, 2205)), -40.0);
}
