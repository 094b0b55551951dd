// Zone commands: voice lists, key release through the gates, and the key colours sent to the notifier.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/EngineNotifier.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

class RecordingNotifier : public EngineNotifier {
public:
    struct Colour {
        int key, colour;
    };
    void notifyKeyState(int key, bool pressed) override { states.push_back({key, pressed ? 1 : 0}); }
    void notifyKeyColour(int key, int colour) override { colours.push_back({key, colour}); }
    std::vector<Colour> states;
    std::vector<Colour> colours;
};

class KeyboardZones : public testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = makeEngine();
    RecordingNotifier notifier;
    EngineCommand cmd{};

    void setZone(int zone, int low, int high, int arpeggiator = 0) {
        cmd.zone = zone;
        cmd.zoneChannel = kOmniChannel;
        cmd.lowKey = low;
        cmd.highKey = high;
        cmd.assignMode = 1;
        cmd.flag = arpeggiator;
        engine->message(cmd, ENG_ZONE);
    }
    void moveVoice(int voice, int zone) {
        cmd.voice = voice;
        cmd.zone = zone;
        engine->message(cmd, ENG_VOICE_ZONE);
    }
    std::vector<int> voicesOf(int zone) const {
        const KeyboardZone& z = engine->zone(zone);
        return std::vector<int>(z.voices, z.voices + z.voiceCount);
    }
    // the colour of every key as the last 128 messages gave it
    std::vector<int> lastColourMap() const {
        std::vector<int> map;
        EXPECT_GE(notifier.colours.size(), 128u);
        for (size_t i = notifier.colours.size() - 128; i < notifier.colours.size(); ++i) {
            EXPECT_EQ(notifier.colours[i].key, static_cast<int>(map.size()));  // in key order
            map.push_back(notifier.colours[i].colour);
        }
        return map;
    }
};

}  // namespace

TEST_F(KeyboardZones, ZoneColoursWithoutNotifierAreSkipped) {
    setZone(0, 36, 59);  // no notifier attached: nothing to report to, nothing breaks
    EXPECT_EQ(engine->zone(0).lowKey, 36);
    engine->setNotifier(&notifier);
    setZone(1, 60, 72);
    EXPECT_EQ(notifier.colours.size(), 128u);
    setZone(2, 0, 10);
    EXPECT_EQ(notifier.colours.size(), 256u);
    EXPECT_TRUE(notifier.states.empty());
}

TEST_F(KeyboardZones, KeyColourMaps) {
    engine->setNotifier(&notifier);
    // zones 2 and 3 out of the way (no key), zone 0 everywhere, zone 1 nested: the narrower one shows
    setZone(2, -1, -1);
    setZone(3, -1, -1);
    setZone(0, 0, 127);
    setZone(1, 60, 72);
    std::vector<int> map = lastColourMap();
    for (int key = 0; key < 128; ++key) EXPECT_EQ(map[key], key >= 60 && key <= 72 ? 2 : 0) << key;

    // partial overlap: the map cannot be shown
    setZone(0, 36, 59);
    setZone(1, 48, 72);
    map = lastColourMap();
    for (int key = 0; key < 128; ++key) EXPECT_EQ(map[key], 16) << key;

    // disjoint zones, keys in none of them get 17; zone 3 shows as 6
    setZone(0, 0, 20);
    setZone(1, 21, 40);
    setZone(3, 100, 110);
    map = lastColourMap();
    EXPECT_EQ(map[0], 0);
    EXPECT_EQ(map[40], 2);
    EXPECT_EQ(map[41], 17);
    EXPECT_EQ(map[105], 6);
    EXPECT_EQ(map[127], 17);

    // equal widths: the higher zone number wins
    setZone(0, 0, 127);
    setZone(1, 0, 127);
    setZone(3, -1, -1);
    map = lastColourMap();
    for (int key = 0; key < 128; ++key) EXPECT_EQ(map[key], 2) << key;
}

TEST_F(KeyboardZones, ZoneCommandClampsItsZone) {
    for (int zone : {-7, 4, INT_MAX}) {
        setZone(zone, 30, 40);
        const int expected = zone < 0 ? 0 : 3;
        EXPECT_EQ(engine->zone(expected).lowKey, 30);
        EXPECT_EQ(engine->zone(expected).highKey, 40);
    }
}

TEST_F(KeyboardZones, VoicesMoveBetweenSortedZoneLists) {
    moveVoice(5, 1);
    moveVoice(2, 1);
    moveVoice(7, 1);
    EXPECT_EQ(voicesOf(1), (std::vector<int>{2, 5, 7}));
    moveVoice(5, 2);
    EXPECT_EQ(voicesOf(1), (std::vector<int>{2, 7}));
    EXPECT_EQ(voicesOf(2), (std::vector<int>{5}));
    moveVoice(7, 4);  // above 3: in no zone
    EXPECT_EQ(voicesOf(1), (std::vector<int>{2}));
    moveVoice(2, -3);  // negative: zone 0
    EXPECT_EQ(voicesOf(0), (std::vector<int>{2}));
    EXPECT_TRUE(voicesOf(1).empty());
    moveVoice(99, 3);  // voice clamped to 7
    EXPECT_EQ(voicesOf(3), (std::vector<int>{7}));
    for (int z = 0; z < 4; ++z)
        for (int i = engine->zone(z).voiceCount; i < kEngineVoiceCount; ++i) EXPECT_EQ(engine->zone(z).voices[i], -1);
}

// Releasing every key of a zone takes the gates of all its voices' copies off, marked as released
// for the block; the render clears the mark at the end of the block.
TEST_F(KeyboardZones, ZoneReleaseGoesThroughTheGates) {
    moveVoice(3, 0);
    moveVoice(6, 0);  // moving a voice releases every zone's keys too
    const SignalRecord* gate = engine->controllerSignal(kSourceGate, 3 + 16);
    ASSERT_NE(gate, nullptr);
    EXPECT_EQ(gate->intSamples[kGateReleased], 1);
    HostOutputs out(2, 44);
    pullAll(*engine, out.get(), 44);
    EXPECT_EQ(gate->intSamples[kGateReleased], 0);

    setZone(0, 0, 127, 0);  // arpeggiator flag 0 releases the zone's keys
    for (int copy = 0; copy < 4; ++copy) {
        EXPECT_EQ(engine->controllerSignal(kSourceGate, 3 + 8 * copy)->intSamples[kGateReleased], 1);
        EXPECT_EQ(engine->controllerSignal(kSourceGate, 6 + 8 * copy)->intSamples[kGateReleased], 1);
        EXPECT_EQ(engine->controllerSignal(kSourceGate, 1 + 8 * copy)->intSamples[kGateReleased], 0);
    }
    EXPECT_EQ(engine->zone(0).heldCount, 0);
    EXPECT_EQ(engine->voiceActivity(3), 0);

    pullAll(*engine, out.get(), 44);
    EXPECT_EQ(gate->intSamples[kGateReleased], 0);
    EXPECT_EQ(gate->intSamples[kGateRetrigger], 0);
}

TEST_F(KeyboardZones, VoiceActivityOutsideTheVoices) {
    for (int voice : {-1, 8, INT_MIN, INT_MAX}) EXPECT_EQ(engine->voiceActivity(voice), 0);
}
