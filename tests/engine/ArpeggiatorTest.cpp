// Arpeggiator: note patterns by mode, octaves, repeats and hold, step timing, flushing and clearing.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/Arpeggiator.h"
#include "tests/support/engine/ArpeggiatorSettings.h"

using namespace obel;
using namespace obel::test;

namespace {

constexpr float kBlockMs44k = 44.0f / 44.1f;  // one 44-frame block at 44.1 kHz, in ms
constexpr float kBlockMs96k = 44.0f / 96.0f;

// Records what the arpeggiator asks of the engine and keeps, like the engine would, the keys
// that sound in each zone, so that a release naming the wrong key shows up as a stuck note.
struct RecordingSink {
    struct Start {
        int zone, key, velocity;
        bool light;
    };
    struct Release {
        int zone, key;
        bool light;
    };

    void arpStartKey(int zone, int key, int velocity, bool keyLight) {
        starts.push_back({zone, key, velocity, keyLight});
        startBlocks.push_back(block);
        // one arpeggiated note at a time: the previous one must have ended before
        EXPECT_TRUE(sounding[zone].empty()) << "key " << *sounding[zone].begin() << " still sounds in zone " << zone;
        sounding[zone].insert(key);
    }
    void arpReleaseKey(int zone, int key, bool keyLight) {
        releases.push_back({zone, key, keyLight});
        sounding[zone].erase(key);
    }
    void arpReleaseZone(int zone) {
        zoneReleases.push_back(zone);
        sounding[zone].clear();
    }
    void arpRingGate(bool on) { (on ? gatesOn : gatesOff)++; }
    void arpDropPendingNotes() { ++ringDrops; }
    double arpNextRandom() {
        ++randomDraws;
        return randoms.empty() ? 0.5 : randoms[(randomDraws - 1) % randoms.size()];
    }

    std::vector<int> startedKeys(int zone = 0) const {
        std::vector<int> keys;
        for (const Start& s : starts)
            if (s.zone == zone) keys.push_back(s.key);
        return keys;
    }
    void forget() {
        starts.clear();
        startBlocks.clear();
        releases.clear();
        zoneReleases.clear();
        gatesOn = gatesOff = ringDrops = 0;
    }

    std::vector<Start> starts;
    std::vector<long> startBlocks;
    std::vector<Release> releases;
    std::vector<int> zoneReleases;
    std::set<int> sounding[kZoneCount];
    int gatesOn = 0, gatesOff = 0, ringDrops = 0;
    size_t randomDraws = 0;
    std::vector<double> randoms;
    long block = 0;
};

class ArpeggiatorTest : public testing::Test {
protected:
    Arpeggiator arp;
    KeyboardZone zones[kZoneCount];
    RecordingSink sink;
    EngineCommand cmd{};

    ArpeggiatorTest() { zones[0].arpeggiatorOn = 1; }

    void apply(const ArpSettings& s) {
        setArpeggiatorFields(cmd, s);
        arp.applySettings(cmd, sink);
    }
    void press(int key, int zone = 0, int velocity = 100, bool beginsNewChord = false) {
        arp.keyOn(zone, zones[zone], key, velocity, beginsNewChord, sink);
    }
    void lift(int key, int zone = 0) { arp.keyOff(zone, key); }
    void run(long blocks, float blockMs) {
        for (long b = 0; b < blocks; ++b) {
            arp.step(zones, blockMs, sink);
            ++sink.block;
        }
    }
    // With the shortest period (4 ms) and 5 ms blocks every block is a step.
    void steps(int count) { run(count, 5.0f); }
};

// ---------------------------------------------------------------------------------------------
// Patterns

class ArpeggiatorPattern : public ArpeggiatorTest, public testing::WithParamInterface<PatternCase> {};

TEST_P(ArpeggiatorPattern, PlaysTheKeysInTheOrderOfItsMode) {
    const PatternCase& c = GetParam();
    apply(c.settings);
    for (int key : c.pressed) press(key);
    steps(static_cast<int>(c.expected.size()));
    EXPECT_EQ(sink.startedKeys(), c.expected);
    EXPECT_EQ(sink.randomDraws, 0u);
    // every step after the first ends the note before it: one gate off per gate on but the last
    EXPECT_EQ(sink.gatesOn, static_cast<int>(c.expected.size()));
    EXPECT_EQ(sink.gatesOff, static_cast<int>(c.expected.size()) - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArpeggiatorPattern,
    testing::Values(
        PatternCase{"UpTwoOctaves", pattern(Arpeggiator::kUp, 2, 1), {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60, 64}},
        PatternCase{
            "DownTwoOctaves", pattern(Arpeggiator::kDown, 2, 1), {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79, 76}},
        PatternCase{"UpAndDown", pattern(Arpeggiator::kUpDown, 1, 1), {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67, 64}},
        PatternCase{"UpAndDownTwoOctaves",
                    pattern(Arpeggiator::kUpDown, 2, 1),
                    {60, 64, 67},
                    {60, 64, 67, 64, 72, 76, 79, 76, 60}},
        PatternCase{"AsPlayed", pattern(Arpeggiator::kAsPlayed, 1, 1), {67, 60, 64}, {67, 60, 64, 67, 60, 64}},
        PatternCase{"AsPlayedTwoOctaves", pattern(Arpeggiator::kAsPlayed, 2, 1), {67, 60}, {67, 60, 79, 72, 67}},
        PatternCase{
            "UpRepeatsEachOctave", pattern(Arpeggiator::kUp, 2, 2), {60, 64}, {60, 64, 60, 64, 72, 76, 72, 76, 60}},
        PatternCase{"UpWithoutRepeatsMovesEveryPass", pattern(Arpeggiator::kUp, 2, 0), {60, 64}, {60, 64, 72, 76, 60}},
        PatternCase{"DownThreeOctavesTwoRepeats",
                    pattern(Arpeggiator::kDown, 3, 2),
                    {60, 64},
                    {88, 84, 88, 84, 76, 72, 76, 72, 64, 60, 64, 60, 88}},
        PatternCase{"SingleKeyUpAndDown", pattern(Arpeggiator::kUpDown, 2, 1), {60}, {60, 72, 60, 72}},
        PatternCase{"PressedOutOfOrderIsSorted", pattern(Arpeggiator::kUp, 1, 1), {67, 60, 64}, {60, 64, 67, 60}},
        // shifts past the key table are held at 127 and end like any other note
        PatternCase{
            "OctavesPastTheTopKeyHoldAt127", pattern(Arpeggiator::kUp, 2, 1), {120, 124}, {120, 124, 127, 127, 120}},
        PatternCase{"DownFromPastTheTop", pattern(Arpeggiator::kDown, 3, 1), {110}, {127, 122, 110, 127}},
        // no octave count yet (the initial state) plays the held keys, not an octave below them
        PatternCase{"DownWithoutOctaveCountPlaysTheKeys", pattern(Arpeggiator::kDown, 0, 1), {60, 64}, {64, 60, 64}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

TEST_F(ArpeggiatorTest, RandomModePicksPositionsFromTheCallersSequence) {
    apply(pattern(Arpeggiator::kRandom, 2, 2));
    for (int key : {60, 64, 67}) press(key);
    // position = integer part of 2x + 0.5; the octave moves up after every second note
    sink.randoms = {0.1, 0.3, 0.9, 0.5, 0.74, 0.2};
    steps(6);
    EXPECT_EQ(sink.randomDraws, 6u);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60, 76, 79, 64, 64, 72}));
}

TEST_F(ArpeggiatorTest, AKeyPressedBelowTheSoundingOneKeepsThePatternOnItsNote) {
    apply(pattern(Arpeggiator::kUp, 1, 1));
    press(60);
    press(67);
    steps(1);  // 60 sounds
    press(55);
    steps(4);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60, 67, 55, 60, 67}));
    EXPECT_EQ(sink.releases.front().key, 60);  // the inserted key did not shift what ends
}

TEST_F(ArpeggiatorTest, OctaveShiftAboveTheZoneSoundsWithoutKeyLight) {
    zones[0].highKey = 72;
    apply(pattern(Arpeggiator::kUp, 2, 1));
    press(67);
    steps(3);
    ASSERT_EQ(sink.startedKeys(), (std::vector<int>{67, 79, 67}));
    EXPECT_TRUE(sink.starts[0].light);
    EXPECT_FALSE(sink.starts[1].light);
    ASSERT_GE(sink.releases.size(), 2u);
    EXPECT_EQ(sink.releases[0].key, 67);
    EXPECT_TRUE(sink.releases[0].light);
    EXPECT_EQ(sink.releases[1].key, 79);
    EXPECT_FALSE(sink.releases[1].light);
}

TEST_F(ArpeggiatorTest, SilentKeyStartsNoVoiceButStillGatesTheRingModulators) {
    apply(pattern(Arpeggiator::kUp, 1, 1));
    press(60, 0, 0);
    steps(2);
    EXPECT_TRUE(sink.starts.empty());
    EXPECT_EQ(sink.gatesOn, 2);
}

// ---------------------------------------------------------------------------------------------
// Hold modes

TEST_F(ArpeggiatorTest, WithoutHoldALiftedKeyLeavesAtTheNextStep) {
    apply(pattern(Arpeggiator::kUp, 1, 1));
    for (int key : {60, 64, 67}) press(key);
    steps(1);
    lift(64);
    steps(4);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60, 67, 60, 67, 60}));
    ASSERT_FALSE(sink.releases.empty());
    EXPECT_EQ(sink.releases.front().key, 64);
    EXPECT_EQ(arp.zoneState(0).noteCount, 2);

    // lifting every key ends the last note and the zone falls silent
    lift(60);
    lift(67);
    steps(3);
    EXPECT_EQ(sink.startedKeys().size(), 5u);
    EXPECT_TRUE(sink.sounding[0].empty());
    EXPECT_EQ(arp.zoneState(0).noteCount, 0);
}

TEST_F(ArpeggiatorTest, AKeyPressedAgainBeforeTheStepStaysInThePattern) {
    apply(pattern(Arpeggiator::kUp, 1, 1));
    press(60);
    press(64);
    steps(1);
    lift(64);
    press(64);
    steps(3);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60, 64, 60, 64}));
}

TEST_F(ArpeggiatorTest, HoldKeepsLiftedKeysPlaying) {
    ArpSettings s = pattern(Arpeggiator::kUp, 1, 1);
    s.hold = Arpeggiator::kHold;
    apply(s);
    for (int key : {60, 64, 67}) press(key);
    steps(1);
    for (int key : {60, 64, 67}) lift(key);
    steps(4);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60, 64, 67, 60, 64}));
}

TEST_F(ArpeggiatorTest, LatchReplacesTheHeldNotesWithANewChord) {
    ArpSettings s = pattern(Arpeggiator::kDown, 1, 1);
    s.hold = Arpeggiator::kLatch;
    apply(s);
    sink.forget();
    press(60, 0, 100, true);
    for (int key : {64, 67, 71}) press(key);  // the rest of the chord joins the first key
    EXPECT_EQ(arp.zoneState(0).noteCount, 4);
    steps(2);  // 71, then 67
    for (int key : {60, 64, 67, 71}) lift(key);
    steps(1);  // still latched: 64
    ASSERT_EQ(sink.startedKeys(), (std::vector<int>{71, 67, 64}));

    const int blocksBefore = zones[0].blocksSinceChordStart;
    press(72, 0, 100, true);
    press(74);
    EXPECT_EQ(zones[0].blocksSinceChordStart, blocksBefore + 2);  // latch counts every note-on
    EXPECT_EQ(sink.zoneReleases, (std::vector<int>{0, 0}));       // first chord's start, then this one
    EXPECT_TRUE(sink.sounding[0].empty());
    EXPECT_EQ(arp.zoneState(0).noteCount, 2);

    // the new chord's pattern starts from its top, without silent steps left over from the old one
    sink.forget();
    steps(3);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{74, 72, 74}));
}

// ---------------------------------------------------------------------------------------------
// Step timing

struct TimingCase {
    std::string name;
    ArpSettings settings;
    float blockMs;
    double periodMs;  // what the settings mean
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ArpeggiatorTiming : public ArpeggiatorTest, public testing::WithParamInterface<TimingCase> {};

TEST_P(ArpeggiatorTiming, StepsFallOnTheBlocksThatCrossEachPeriod) {
    const TimingCase& c = GetParam();
    apply(c.settings);
    arp.restartZone(0);  // as the engine does for a new chord in an idle zone
    press(60);
    press(64);
    const double blocksPerStep = c.periodMs / c.blockMs;
    const int stepCount = 12;
    run(static_cast<long>(std::ceil(blocksPerStep * stepCount)) + 2, c.blockMs);

    ASSERT_GT(sink.startBlocks.size(), static_cast<size_t>(stepCount));
    EXPECT_EQ(sink.startBlocks.front(), 0);  // a note in an idle zone steps at once
    for (size_t i = 1; i < sink.startBlocks.size(); ++i) {
        const long interval = sink.startBlocks[i] - sink.startBlocks[i - 1];
        EXPECT_GE(interval, static_cast<long>(std::floor(blocksPerStep)));
        EXPECT_LE(interval, static_cast<long>(std::floor(blocksPerStep)) + 1);
    }
    const size_t last = static_cast<size_t>(stepCount);
    EXPECT_NEAR(static_cast<double>(sink.startBlocks[last] - sink.startBlocks[0]), blocksPerStep * stepCount, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Periods, ArpeggiatorTiming,
                         testing::Values(TimingCase{"ShortPeriodRaisedTo4ms", freeRunning(2.0f), kBlockMs44k, 4.0},
                                         TimingCase{"Period250msAt44k", freeRunning(250.0f), kBlockMs44k, 250.0},
                                         TimingCase{"Period250msAt96k", freeRunning(250.0f), kBlockMs96k, 250.0},
                                         TimingCase{"FourStepsPerBeatAt120bpm", synced(120.0f, 4), kBlockMs44k, 125.0},
                                         TimingCase{"NoTempoMeans120bpm", synced(0.0f, 4), kBlockMs96k, 125.0},
                                         TimingCase{"TwoBeatsPerStepAt120bpm", synced(120.0f, -2), kBlockMs96k, 1000.0},
                                         TimingCase{"ThreeStepsPerBeatAt90bpm", synced(90.0f, 3), kBlockMs44k,
                                                    60000.0 / 270.0}),
                         [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST_F(ArpeggiatorTest, ShortestPeriodStepsEveryFourthBlockNowAndThenFifth) {
    apply(freeRunning(2.0f));
    press(60);
    run(1000, kBlockMs44k);
    int fourths = 0, fifths = 0;
    for (size_t i = 1; i < sink.startBlocks.size(); ++i) {
        const long interval = sink.startBlocks[i] - sink.startBlocks[i - 1];
        fourths += interval == 4;
        fifths += interval == 5;
    }
    EXPECT_EQ(fourths + fifths, static_cast<int>(sink.startBlocks.size()) - 1);
    EXPECT_GT(fifths, 0);
    EXPECT_GT(fourths, 50 * fifths);
}

TEST_F(ArpeggiatorTest, MissingTempoIsWrittenBackAs120) {
    apply(synced(0.0f, 4));
    EXPECT_EQ(cmd.tempo, 120.0f);
    EXPECT_FLOAT_EQ(arp.periodMs(), 125.0f);
}

TEST_F(ArpeggiatorTest, RatioZeroHaltsAndAFiniteRatioResumesAtItsOwnPace) {
    apply(synced(120.0f, 4));
    press(60);
    press(64);
    run(200, kBlockMs44k);
    const size_t before = sink.starts.size();

    apply(synced(120.0f, 0));  // the same play value: no flush, the keys stay
    run(2000, kBlockMs44k);
    EXPECT_EQ(sink.starts.size(), before);

    apply(synced(120.0f, 4));
    const long resumed = sink.block;
    run(1000, kBlockMs44k);
    // one step at once, then one every 125.3 blocks: 8 within 1000 blocks, not a burst of one
    // note per block to make up for the halted time
    ASSERT_EQ(sink.starts.size() - before, 8u);
    EXPECT_EQ(sink.startBlocks[before], resumed);
    for (size_t i = before + 1; i < sink.startBlocks.size(); ++i) {
        const long interval = sink.startBlocks[i] - sink.startBlocks[i - 1];
        EXPECT_TRUE(interval == 125 || interval == 126) << interval;
    }
}

// ---------------------------------------------------------------------------------------------
// Play, flushing and clearing

TEST_F(ArpeggiatorTest, SettingsFlushOnlyWhenPlayChangesOrHoldIsSwitchedOffWhilePlaying) {
    struct Change {
        const char* what;
        int hold, play;
        bool flushes;
    };
    // starting from play 1, hold 2 before each change
    const Change changes[] = {
        {"same settings again", Arpeggiator::kLatch, 1, false},
        {"latch to hold", Arpeggiator::kHold, 1, false},
        {"latch to off while playing", Arpeggiator::kHoldOff, 1, true},
        {"play off", Arpeggiator::kLatch, 0, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        ArpSettings s;
        s.hold = Arpeggiator::kLatch;
        apply(s);
        press(60, 1);
        sink.forget();

        s.hold = change.hold;
        s.play = change.play;
        apply(s);
        EXPECT_EQ(sink.ringDrops, change.flushes ? 1 : 0);
        EXPECT_EQ(sink.zoneReleases, change.flushes ? (std::vector<int>{0, 1, 2, 3}) : std::vector<int>{});
        EXPECT_EQ(arp.zoneState(1).noteCount, change.flushes ? 0 : 1);
    }

    // switching hold off while stopped flushes nothing more
    ArpSettings stopped;
    stopped.play = 0;
    stopped.hold = Arpeggiator::kLatch;
    apply(stopped);
    sink.forget();
    stopped.hold = Arpeggiator::kHoldOff;
    apply(stopped);
    EXPECT_EQ(sink.ringDrops, 0);
}

TEST_F(ArpeggiatorTest, TurningPlayOnDropsPendingNotesAndEmptiesEveryZone) {
    zones[2].arpeggiatorOn = 1;
    ArpSettings s;
    s.play = 0;
    apply(s);
    press(60, 0);
    press(62, 2);
    s.play = 1;
    apply(s);
    EXPECT_EQ(sink.ringDrops, 1);
    for (int z = 0; z < kZoneCount; ++z) {
        EXPECT_EQ(arp.zoneState(z).noteCount, 0);
        EXPECT_EQ(arp.zoneState(z).sortedKeys[0], Arpeggiator::kEmpty);
        EXPECT_EQ(arp.zoneState(z).orderKeys[0], Arpeggiator::kEmpty);
    }
    steps(3);
    EXPECT_TRUE(sink.starts.empty());
}

TEST_F(ArpeggiatorTest, StoppedArpeggiatorDoesNotStep) {
    ArpSettings s;
    apply(s);
    press(60);
    s.play = 0;
    apply(s);
    press(64);  // only possible through a misrouted note: the lists hold it, the step ignores it
    sink.forget();
    steps(5);
    EXPECT_TRUE(sink.starts.empty());
    EXPECT_EQ(sink.gatesOn + sink.gatesOff, 0);
}

TEST_F(ArpeggiatorTest, ClearedZoneFallsSilentAndRestartsFromItsFirstNote) {
    apply(pattern(Arpeggiator::kUp, 2, 1));
    for (int key : {60, 64}) press(key);
    steps(3);  // 60 64 72
    arp.clearZone(0);
    sink.arpReleaseZone(0);  // the engine releases the zone's keys itself
    const Arpeggiator::ZoneState& state = arp.zoneState(0);
    EXPECT_EQ(state.noteCount, 0);
    for (int i = 0; i < kKeyCount; ++i) {
        ASSERT_EQ(state.sortedKeys[i], Arpeggiator::kEmpty) << i;
        ASSERT_EQ(state.sortedVelocities[i], Arpeggiator::kEmpty) << i;
        ASSERT_EQ(state.orderKeys[i], Arpeggiator::kEmpty) << i;
        ASSERT_EQ(state.orderVelocities[i], Arpeggiator::kEmpty) << i;
    }
    steps(2);
    EXPECT_EQ(sink.startedKeys().size(), 3u);

    press(67);
    press(69);
    steps(2);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60, 64, 72, 67, 69}));
}

TEST_F(ArpeggiatorTest, ZoneWithItsFlagOffKeepsItsListsButDoesNotStep) {
    apply(pattern(Arpeggiator::kUp, 1, 1));
    press(60);
    zones[0].arpeggiatorOn = 0;
    steps(3);
    EXPECT_TRUE(sink.starts.empty());
    EXPECT_EQ(arp.zoneState(0).noteCount, 1);
    zones[0].arpeggiatorOn = 1;
    steps(1);
    EXPECT_EQ(sink.startedKeys(), (std::vector<int>{60}));
}

TEST_F(ArpeggiatorTest, ModeChangeEndsEachZonesNoteFromTheListThatStartedIt) {
    zones[1].arpeggiatorOn = 1;
    apply(pattern(Arpeggiator::kUp, 1, 1));
    // 4 ms period, 1 ms blocks: each zone steps every fourth block, zone 1 three blocks after zone 0
    arp.restartZone(0);
    for (int key : {60, 64}) press(key, 0);
    run(3, 1.0f);  // zone 0 steps at block 0
    arp.restartZone(1);
    for (int key : {67, 60, 64}) press(key, 1);  // order 67 60 64, sorted 60 64 67
    run(1, 1.0f);                                // zone 1 steps at block 3: 60, the first sorted key
    ASSERT_EQ(sink.startedKeys(1), (std::vector<int>{60}));

    // zone 0 steps first in the new mode; zone 1 must still end the 60 it took from the sorted list
    apply(pattern(Arpeggiator::kAsPlayed, 1, 1));
    run(8, 1.0f);
    for (int key : {67, 60, 64}) lift(key, 1);
    for (int key : {60, 64}) lift(key, 0);
    run(8, 1.0f);
    EXPECT_TRUE(sink.sounding[0].empty());
    EXPECT_TRUE(sink.sounding[1].empty()) << "stuck key " << *sink.sounding[1].begin();
}

TEST_F(ArpeggiatorTest, KeysOutsideTheTableAreIgnored) {
    apply(pattern(Arpeggiator::kUp, 1, 1));
    for (int key : {0, -5, 128, 1000}) press(key);
    EXPECT_EQ(arp.zoneState(0).noteCount, 0);
    // zone indices are held to 0..3
    arp.keyOn(7, zones[3], 60, 100, false, sink);
    EXPECT_EQ(arp.zoneState(3).noteCount, 1);
}

}  // namespace
