// Voice allocation: notes sent as engine commands and rendered, slots and gates read back per mode.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "engine/EngineNotifier.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

class KeyRecorder : public EngineNotifier {
public:
    void notifyKeyState(int key, bool pressed) override { states.push_back({key, pressed ? 1 : 0}); }
    void notifyKeyColour(int, int) override {}
    std::vector<std::pair<int, int>> states;
};

class VoiceAllocation : public testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = makeEngine();
    EngineCommand cmd{};

    void setZone(int zone, int mode, int low = 0, int high = 127, int channel = kOmniChannel, int arpeggiator = 0) {
        cmd.zone = zone;
        cmd.zoneChannel = channel;
        cmd.lowKey = low;
        cmd.highKey = high;
        cmd.assignMode = mode;
        cmd.flag = arpeggiator;
        engine->message(cmd, ENG_ZONE);
    }
    void moveVoices(std::initializer_list<int> voices, int zone) {
        for (int v : voices) {
            cmd.voice = v;
            cmd.zone = zone;
            engine->message(cmd, ENG_VOICE_ZONE);
        }
    }
    void setCopies(int copies) {
        cmd.count = copies;
        engine->message(cmd, ENG_VOICE_COPIES);
    }
    void note(int key, bool on, int channel = 0, int velocity = 100) {
        cmd.flag = on ? kNoteOnKind : kNoteOffKind;
        cmd.key = key;
        cmd.channel = channel;
        cmd.velocity = velocity;
        engine->message(cmd, ENG_NOTE_EVENT);
    }
    // one rendered block: the note ring is drained at its start
    void block() {
        HostOutputs out(2, kBlockLength);
        pullAll(*engine, out.get(), kBlockLength);
    }
    void play(std::initializer_list<int> keys) {
        for (int k : keys) note(k, true);
        block();
    }
    void release(std::initializer_list<int> keys) {
        for (int k : keys) note(k, false);
        block();
    }
    int gate(int slot, GateEntry entry) { return engine->controllerSignal(kSourceGate, slot)->intSamples[entry]; }
    // slot -> key of every slot that holds a key with its gate on
    std::map<int, int> held() {
        std::map<int, int> result;
        for (int s = 0; s < kSlotCount; ++s) {
            const int key = engine->slot(s).key;
            EXPECT_EQ(key > 0, gate(s, kGateOn) == 1) << "slot " << s;
            if (key > 0) result[s] = key;
        }
        return result;
    }
};

}  // namespace

// The scenarios of every assignment mode: zone 0 with voices 0 and 1, one copy, keys pressed
// and released block by block; after each step the held slots are compared.
TEST_F(VoiceAllocation, AssignmentModeScenarios) {
    struct Step {
        bool on;
        int key;
        std::map<int, int> expected;  // slot -> key afterwards
    };
    const struct {
        const char* name;
        int mode;
        std::vector<Step> steps;
    } cases[] = {
        {"Rotate: 67 takes over 60's slot and gives it back",
         1,
         {{true, 60, {{1, 60}}},
          {true, 64, {{0, 64}, {1, 60}}},
          {true, 67, {{0, 64}, {1, 67}}},
          {false, 67, {{0, 64}, {1, 60}}},
          {false, 60, {{0, 64}}},
          {false, 64, {}}}},
        {"Reset: copies before voices, the last voice takes over",
         3,
         {{true, 60, {{0, 60}}},
          {true, 64, {{0, 60}, {1, 64}}},
          {true, 67, {{0, 60}, {1, 67}}},
          {false, 60, {{0, 64}, {1, 67}}},  // 64 lost its slot to 67 and falls back onto 60's
          {true, 62, {{0, 64}, {1, 62}}}}},
        {"ReAssign: a key comes back to the slot that played it last",
         2,
         {{true, 60, {{0, 60}}},
          {true, 62, {{0, 60}, {1, 62}}},
          {false, 60, {{1, 62}}},
          {false, 62, {}},
          {true, 62, {{1, 62}}},
          {true, 60, {{0, 60}, {1, 62}}}}},
        {"UniLow: the lowest held key sounds on every slot",
         4,
         {{true, 60, {{0, 60}, {1, 60}}},
          {true, 55, {{0, 55}, {1, 55}}},
          {true, 58, {{0, 55}, {1, 55}}},
          {false, 55, {{0, 58}, {1, 58}}},
          {false, 58, {{0, 60}, {1, 60}}},
          {false, 60, {}}}},
        {"UniHigh: the highest held key sounds on every slot",
         5,
         {{true, 60, {{0, 60}, {1, 60}}},
          {true, 55, {{0, 60}, {1, 60}}},
          {true, 67, {{0, 67}, {1, 67}}},
          {false, 67, {{0, 60}, {1, 60}}},
          {false, 60, {{0, 55}, {1, 55}}},
          {false, 55, {}}}},
        {"UniLast: the newest key sounds on every slot",
         6,
         {{true, 60, {{0, 60}, {1, 60}}},
          {true, 55, {{0, 55}, {1, 55}}},
          {false, 60, {{0, 55}, {1, 55}}},
          {false, 55, {}}}},
        {"Random: no free voice means no sound, the key becomes a fallback",
         7,
         {{true, 60, {}},  // checked below by count
          {true, 64, {}},
          {true, 67, {}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine = makeEngine();
        setZone(0, c.mode);
        moveVoices({0, 1}, 0);
        for (const Step& step : c.steps) {
            if (step.on)
                play({step.key});
            else
                release({step.key});
            if (c.mode == 7) continue;
            EXPECT_EQ(held(), step.expected) << (step.on ? "on " : "off ") << step.key;
        }
        if (c.mode == 7) {
            std::set<int> keys;
            for (const auto& [slot, key] : held()) keys.insert(key);
            EXPECT_EQ(held().size(), 2u);
            EXPECT_EQ(keys.size(), 2u);
            const int unplayed = keys.count(60) ? (keys.count(64) ? 67 : 64) : 60;
            const int played = *keys.begin();
            release({played});
            std::set<int> after;
            for (const auto& [slot, key] : held()) after.insert(key);
            EXPECT_TRUE(after.count(unplayed)) << "the unplayed key takes the released slot";
        }
    }
}

// A fallback switch keeps the gate: no retrigger, the slot just changes key.
TEST_F(VoiceAllocation, FallbackChangesKeyWithoutNewGate) {
    setZone(0, 4);
    moveVoices({2}, 0);
    play({60, 55});
    release({55});
    EXPECT_EQ(engine->slot(2).key, 60);
    EXPECT_EQ(gate(2, kGateOn), 1);
    EXPECT_EQ(gate(2, kGateRetrigger), 0);
    EXPECT_EQ(gate(2, kGateReleased), 0);
    EXPECT_FLOAT_EQ(engine->slot(2).keyFrequency, 261.62f);
}

TEST_F(VoiceAllocation, RepeatedKeyRestartsItsSlot) {
    setZone(0, 1);
    moveVoices({0, 1, 2}, 0);
    play({60});
    const auto first = held();
    play({60});  // same key again
    EXPECT_EQ(held(), first);
    EXPECT_EQ(engine->zone(0).heldCount, 1);
    EXPECT_EQ(engine->zone(0).soundingCount, 1);
}

TEST_F(VoiceAllocation, OverlappingZonesBothSoundANote) {
    setZone(0, 1, 36, 72, 3);
    setZone(1, 1, 60, 96, 3);
    setZone(2, 1, 0, 127, 5);  // another channel: stays silent
    moveVoices({0}, 0);
    moveVoices({1}, 1);
    moveVoices({2}, 2);
    note(64, true, 3);
    note(90, true, 7);  // no zone listens on channel 7
    block();
    EXPECT_EQ(held(), (std::map<int, int>{{0, 64}, {1, 64}}));
}

TEST_F(VoiceAllocation, EightVoicesTimesFourCopiesSoundThirtyTwoSlots) {
    setZone(0, 1);
    moveVoices({0, 1, 2, 3, 4, 5, 6, 7}, 0);
    setCopies(4);
    for (int k = 0; k < 32; ++k) note(40 + k, true);
    block();
    const auto slots = held();
    std::set<int> keys;
    for (const auto& [slot, key] : slots) keys.insert(key);
    EXPECT_EQ(slots.size(), 32u);
    EXPECT_EQ(keys.size(), 32u);
    for (int v = 0; v < kEngineVoiceCount; ++v) EXPECT_EQ(engine->voiceActivity(v), 4);

    // a 33rd key takes one slot over instead of hanging or being lost
    play({100});
    EXPECT_EQ(held().size(), 32u);
}

// Copies reduced from 4 to 1 while 32 keys are held, then every key released one by one and in
// a burst: no slot keeps its key or its gate.
TEST_F(VoiceAllocation, ReducingCopiesLeavesNoHangingNote) {
    for (int mode : {1, 2, 3, 6, 7}) {
        SCOPED_TRACE(mode);
        engine = makeEngine();
        setZone(0, mode);
        moveVoices({0, 1, 2, 3, 4, 5, 6, 7}, 0);
        setCopies(4);
        for (int k = 0; k < 32; ++k) note(40 + k, true);
        block();
        setCopies(1);
        play({90});
        for (int k = 0; k < 32; ++k) note(40 + k, false);
        block();
        release({90});
        EXPECT_TRUE(held().empty());
        setCopies(4);
        for (int v = 0; v < kEngineVoiceCount; ++v) EXPECT_EQ(engine->voiceActivity(v), 0);
    }
}

TEST_F(VoiceAllocation, PanicOfEveryNoteOffReleasesEverything) {
    setZone(0, 1);
    moveVoices({0, 1, 2, 3, 4, 5, 6, 7}, 0);
    setCopies(4);
    for (int k = 0; k < 32; ++k) note(60 + k, true);
    block();
    ASSERT_EQ(held().size(), 32u);
    // 128 note-offs between two blocks, twice the ring: none of them may get lost
    for (int k = 127; k >= 0; --k) note(k, false);
    block();
    EXPECT_TRUE(held().empty());
}

TEST_F(VoiceAllocation, NoteOffForKeyOneIsNotAllNotesOff) {
    setZone(0, 1);
    moveVoices({0, 1}, 0);
    play({60, 64});
    release({1});
    EXPECT_EQ(held().size(), 2u);
    EXPECT_EQ(engine->zone(0).heldCount, 2);
}

TEST_F(VoiceAllocation, KeyLightsFollowAllocationAndRelease) {
    KeyRecorder recorder;
    engine->setNotifier(&recorder);
    setZone(0, 1, 0, 127, kOmniChannel);
    setZone(1, 1, 60, 127, kOmniChannel);
    moveVoices({0}, 0);
    moveVoices({1}, 1);
    play({50, 70});
    release({70});
    release({-1});  // all notes off: the key still lit goes dark
    const std::vector<std::pair<int, int>> expected = {{50, 1}, {70, 1}, {70, 1}, {70, 0}, {70, 0}, {50, 0}};
    EXPECT_EQ(recorder.states, expected);
}

// An arpeggiating zone sounds its keys one at a time, the first one at once; the other zones play
// their chords as before.
TEST_F(VoiceAllocation, ArpeggiatingZoneSoundsOneKeyAtATime) {
    setZone(0, 1, 0, 59, kOmniChannel, 1);
    setZone(1, 1, 60, 127, kOmniChannel, 0);
    moveVoices({0, 2}, 0);
    moveVoices({1, 3}, 1);
    play({48});
    ASSERT_EQ(held().size(), 1u);  // play is off: the zone plays normally
    cmd.arpPlay = 1;
    cmd.syncOn = 0;
    cmd.time = 500.0f;
    engine->message(cmd, ENG_ARPEGGIATOR);  // play on ends the zone's keys
    EXPECT_TRUE(held().empty());
    play({52, 50, 64, 67});
    EXPECT_EQ(held(), (std::map<int, int>{{0, 50}, {1, 67}, {3, 64}}));
}
