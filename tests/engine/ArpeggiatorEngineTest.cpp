// The arpeggiator inside the engine: held keys played one by one on rendered audio, the pitch of
// every step and its onset in samples, by period and by tempo, at 44.1 and 96 kHz; hold modes,
// flushes and key lights.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "engine/EngineNotifier.h"
#include "tests/support/AudioMeasurements.h"
#include "tests/support/engine/ArpeggiatorSettings.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

// A note heard on one voice output: where it starts (first sample above the threshold), and its pitch.
struct HeardNote {
    long onset;
    int key;
};

constexpr float kAudible = 1e-4f;  // -80 dBFS
constexpr int kGapFrames = 64;     // this long below the threshold ends a note (a triangle crosses zero faster)

int keyOfFrequency(double hz) {
    return hz > 0.0 ? static_cast<int>(std::lround(69.0 + 12.0 * std::log2(hz / 440.0))) : -1;
}

// Every note of every voice output, in onset order. The arpeggiated notes rotate over the eight
// voices, so each voice output holds them one at a time with silence between.
std::vector<HeardNote> notesHeard(const std::vector<std::vector<float>>& voiceOutputs, double rate) {
    std::vector<HeardNote> notes;
    for (const std::vector<float>& x : voiceOutputs) {
        long onset = -1, lastLoud = -1;
        auto finish = [&](long end) {
            // the pitch from the steady middle of the note, away from attack and release
            const long length = end - onset;
            const double hz = crossingFrequency(x, rate, onset + length / 5, end - length / 5);
            notes.push_back({onset, keyOfFrequency(hz)});
            onset = -1;
        };
        for (long i = 0; i < static_cast<long>(x.size()); ++i) {
            if (std::fabs(x[i]) > kAudible) {
                if (onset < 0) onset = i;
                lastLoud = i;
            } else if (onset >= 0 && i - lastLoud > kGapFrames) {
                finish(lastLoud + 1);
            }
        }
        if (onset >= 0) finish(lastLoud + 1);
    }
    std::sort(notes.begin(), notes.end(), [](const HeardNote& a, const HeardNote& b) { return a.onset < b.onset; });
    return notes;
}

std::vector<int> keysOf(const std::vector<HeardNote>& notes) {
    std::vector<int> keys;
    for (const HeardNote& n : notes) keys.push_back(n.key);
    return keys;
}

class KeyLights : public EngineNotifier {
public:
    void notifyKeyState(int key, bool pressed) override { states.push_back(pressed ? key : -key); }
    void notifyKeyColour(int, int) override {}
    std::vector<int> states;  // key pressed, -key released
};

// An engine in the ten-output layout playing the default program (5 ms release, so that a note is
// silent soon after its step ends it), with every voice in zone 0.
class ArpeggiatorRig {
public:
    explicit ArpeggiatorRig(float rate) : rate_(rate), engine_(makeEngine(rate, kTenOutputChannelCount)) {
        DefaultProgram program;
        program.releaseMs = 5.0f;
        program.send(*engine_);
        setZone(0, 127, true);
        voices_.resize(kEngineVoiceCount);
    }

    void setZone(int low, int high, bool arpeggiate) {
        EngineCommand cmd{};
        cmd.zone = 0;
        cmd.zoneChannel = kOmniChannel;
        cmd.lowKey = low;
        cmd.highKey = high;
        cmd.assignMode = 1;
        cmd.flag = arpeggiate ? 1 : 0;
        engine_->message(cmd, ENG_ZONE);
    }
    // Returns the record as the engine left it (a tempo of 0 comes back as 120). With `settle`, one
    // block is rendered after it, as a host renders between a settings change and the next notes:
    // only a step of an empty zone sets its clock so that a first note steps at once.
    EngineCommand arpeggiate(const ArpSettings& s, bool settle = true) {
        EngineCommand cmd{};
        setArpeggiatorFields(cmd, s);
        engine_->message(cmd, ENG_ARPEGGIATOR);
        if (settle) renderBlocks(1);
        return cmd;
    }
    void keys(std::initializer_list<int> keys, bool on) {
        for (int key : keys) sendNote(*engine_, key, on);
    }
    void renderMs(double ms) { renderBlocks(static_cast<long>(std::ceil(ms * rate_ / 1000.0 / kBlockLength))); }
    void renderBlocks(long blocks) {
        blocks_ += blocks;
        const int frames = static_cast<int>(blocks * kBlockLength);
        HostOutputs out(kTenOutputChannelCount, frames, 0.0f);
        pullAll(*engine_, out.get(), frames);
        for (int v = 0; v < kEngineVoiceCount; ++v)
            voices_[v].insert(voices_[v].end(), out.data[2 + v].begin(), out.data[2 + v].end());
    }
    std::vector<HeardNote> notes() const { return notesHeard(voices_, rate_); }
    double blockMs() const { return kBlockLength * 1000.0 / rate_; }
    long blocksRendered() const { return blocks_; }
    SynthEngine& engine() { return *engine_; }

private:
    float rate_;
    std::unique_ptr<SynthEngine> engine_;
    std::vector<std::vector<float>> voices_;
    long blocks_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Step timing

struct TimingCase {
    std::string name;
    float rate;
    ArpSettings settings;
    double periodMs;  // the period the settings mean
};

void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class ArpeggiatorStepTiming : public testing::TestWithParam<TimingCase> {};

// The first step comes in the block that drains the note; step k in the first block whose end lies
// beyond k periods: block floor(k P / d) after it, for a block of d ms. Each note is heard from the
// block after its step, as every note is: an envelope's start stage holds its initial level for the
// block that sees the gate.
TEST_P(ArpeggiatorStepTiming, OnsetsFallOnTheBlocksThatCrossEachPeriod) {
    const TimingCase& c = GetParam();
    ArpeggiatorRig rig(c.rate);
    rig.arpeggiate(c.settings);
    const long firstBlock = rig.blocksRendered();
    rig.keys({84, 91}, true);  // high keys: even a 4 ms step holds several cycles
    const int steps = 6;
    rig.renderMs(c.periodMs * steps + 20.0);
    const std::vector<HeardNote> notes = rig.notes();
    ASSERT_GE(notes.size(), static_cast<size_t>(steps));

    const double d = rig.blockMs();
    for (int k = 0; k < steps; ++k) {
        SCOPED_TRACE(k);
        const double blocks = k * c.periodMs / d;
        const long expected = firstBlock + static_cast<long>(std::floor(blocks)) + 1;
        const long block = notes[k].onset / kBlockLength;
        if (std::fabs(blocks - std::round(blocks)) < 1e-3 && k > 0)
            EXPECT_NEAR(block, expected, 1);  // a period ending on a block edge may round either way
        else
            EXPECT_EQ(block, expected);
        // the note sounds from the first frames of its block, not a block late
        EXPECT_LT(notes[k].onset - block * kBlockLength, 8);
        EXPECT_EQ(notes[k].key, k % 2 == 0 ? 84 : 91);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Periods, ArpeggiatorStepTiming,
    testing::Values(TimingCase{"Period100msAt44k", 44100.0f, freeRunning(100.0f), 100.0},
                    TimingCase{"Period100msAt96k", 96000.0f, freeRunning(100.0f), 100.0},
                    TimingCase{"Period37msAt96k", 96000.0f, freeRunning(37.0f), 37.0},
                    // 4 ms is the shortest period; 2 ms asks for less
                    TimingCase{"PeriodRaisedTo4msAt44k", 44100.0f, freeRunning(2.0f), 4.0},
                    TimingCase{"FourStepsPerBeatAt150bpm", 44100.0f, synced(150.0f, 4), 100.0},
                    TimingCase{"FourStepsPerBeatAt150bpmAt96k", 96000.0f, synced(150.0f, 4), 100.0},
                    TimingCase{"OneBeatPerStepAt240bpm", 44100.0f, synced(240.0f, -1), 250.0},
                    TimingCase{"ThreeStepsPerBeatAt90bpmAt96k", 96000.0f, synced(90.0f, 3), 60000.0 / 270.0},
                    TimingCase{"NoTempoMeans120bpm", 44100.0f, synced(0.0f, 2), 250.0}),
    [](const testing::TestParamInfo<TimingCase>& info) { return info.param.name; });

TEST(ArpeggiatorEngine, ATempoOfZeroComesBackAs120) {
    ArpeggiatorRig rig(44100.0f);
    EXPECT_EQ(rig.arpeggiate(synced(0.0f, 2)).tempo, 120.0f);
}

// ---------------------------------------------------------------------------------------------
// Patterns, pitch of every step

constexpr float kStepMs = 80.0f;  // the patterns' period: long enough to measure the pitch of every step

class ArpeggiatorEnginePattern : public testing::TestWithParam<PatternCase> {};

TEST_P(ArpeggiatorEnginePattern, EveryStepSoundsAtThePitchOfItsKey) {
    const PatternCase& c = GetParam();
    for (float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        ArpeggiatorRig rig(rate);
        rig.arpeggiate(c.settings);
        for (int key : c.pressed) rig.keys({key}, true);
        rig.renderMs(c.settings.timeMs * c.expected.size() - 20.0);
        EXPECT_EQ(keysOf(rig.notes()), c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, ArpeggiatorEnginePattern,
    testing::Values(
        PatternCase{
            "UpTwoOctaves", pattern(Arpeggiator::kUp, 2, 1, kStepMs), {60, 64, 67}, {60, 64, 67, 72, 76, 79, 60}},
        PatternCase{
            "DownTwoOctaves", pattern(Arpeggiator::kDown, 2, 1, kStepMs), {60, 64, 67}, {79, 76, 72, 67, 64, 60, 79}},
        PatternCase{
            "UpAndDown", pattern(Arpeggiator::kUpDown, 1, 1, kStepMs), {60, 64, 67}, {60, 64, 67, 64, 60, 64, 67}},
        PatternCase{"AsPlayed", pattern(Arpeggiator::kAsPlayed, 1, 1, kStepMs), {67, 60, 64}, {67, 60, 64, 67}},
        PatternCase{
            "UpTwoRepeats", pattern(Arpeggiator::kUp, 2, 2, kStepMs), {60, 64}, {60, 64, 60, 64, 72, 76, 72, 76, 60}},
        PatternCase{
            "DownThreeOctaves", pattern(Arpeggiator::kDown, 3, 1, kStepMs), {60, 64}, {88, 84, 76, 72, 64, 60, 88}}),
    [](const testing::TestParamInfo<PatternCase>& info) { return info.param.name; });

// Random draws its positions from the engine's own sequence: every step is one of the held keys at
// the octave the repeats have reached, and the pattern does not stick to one key.
TEST(ArpeggiatorEngine, RandomModePlaysHeldKeysInEveryOctave) {
    ArpeggiatorRig rig(44100.0f);
    rig.arpeggiate(pattern(Arpeggiator::kRandom, 2, 1, kStepMs));
    rig.keys({60, 64, 67}, true);
    const int steps = 16;
    rig.renderMs(80.0 * steps - 20.0);
    const std::vector<int> keys = keysOf(rig.notes());
    ASSERT_EQ(keys.size(), static_cast<size_t>(steps));
    std::set<int> distinct;
    for (size_t k = 0; k < keys.size(); ++k) {
        // with one repeat the octave moves at every step, the first one included: 1 0 1 0 ...
        const int octave = static_cast<int>((k + 1) % 2);
        const int key = keys[k] - 12 * octave;
        EXPECT_TRUE(key == 60 || key == 64 || key == 67) << "step " << k << " key " << keys[k];
        distinct.insert(key);
    }
    EXPECT_GE(distinct.size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Holding, releasing and flushing

TEST(ArpeggiatorEngine, HoldModesDecideWhatReleasedKeysDo) {
    struct Case {
        const char* name;
        int hold;
        std::vector<int> expected;
    } const cases[] = {
        // the released 64 leaves at the next step; once every key is up the pattern stops, and the
        // next chord starts it afresh at once
        {"Off", Arpeggiator::kHoldOff, {60, 64, 67, 60, 67, 60, 67, 72, 74, 72, 74}},
        // the keys go on playing after they are released; new keys join them
        {"Hold", Arpeggiator::kHold, {60, 64, 67, 60, 64, 67, 60, 64, 67, 60, 64, 67, 72}},
        // a new chord after all keys are up replaces the latched ones and starts at once
        {"Latch", Arpeggiator::kLatch, {60, 64, 67, 60, 64, 67, 60, 64, 67, 60, 72, 74, 72, 74}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArpeggiatorRig rig(44100.0f);
        ArpSettings s = pattern(Arpeggiator::kUp, 1, 1, kStepMs);
        s.hold = c.hold;
        rig.arpeggiate(s);
        // steps every 80 ms; the keys change halfway between steps
        rig.keys({60, 64, 67}, true);
        rig.renderMs(280.0);
        rig.keys({64}, false);
        rig.renderMs(240.0);
        rig.keys({60, 67}, false);
        rig.renderMs(240.0);
        rig.keys({72, 74}, true);
        rig.renderMs(260.0);
        EXPECT_EQ(keysOf(rig.notes()), c.expected);
    }
}

// Notes still waiting in the ring when play goes on are dropped; those sent afterwards play.
TEST(ArpeggiatorEngine, PlayOnDropsThePendingNotesOnly) {
    ArpeggiatorRig rig(44100.0f);
    rig.keys({48}, true);
    rig.arpeggiate(pattern(Arpeggiator::kUp, 1, 1, kStepMs), false);
    EXPECT_EQ(rig.engine().noteRing().pending(), 0);
    rig.keys({62}, true);
    rig.renderMs(80.0 * 2 - 20.0);
    EXPECT_EQ(keysOf(rig.notes()), (std::vector<int>{62, 62}));
}

// All notes off empties the pattern; the next key starts it afresh at once.
TEST(ArpeggiatorEngine, AllNotesOffClearsAndRestarts) {
    ArpeggiatorRig rig(44100.0f);
    ArpSettings s = pattern(Arpeggiator::kUp, 1, 1, kStepMs);
    s.hold = Arpeggiator::kHold;
    rig.arpeggiate(s);
    rig.keys({60, 64, 67}, true);
    rig.renderMs(80.0 + 40.0);  // 60, 64
    rig.keys({-1}, false);      // key -1: all notes off
    rig.renderMs(80.0 * 2);
    const long restartBlock = rig.blocksRendered();
    rig.keys({70}, true);
    rig.renderMs(80.0 * 2 - 20.0);
    const std::vector<HeardNote> notes = rig.notes();
    EXPECT_EQ(keysOf(notes), (std::vector<int>{60, 64, 70, 70}));
    // the restart steps in the very block that takes the key; it is heard from the next one
    ASSERT_EQ(notes.size(), 4u);
    EXPECT_EQ(notes[2].onset / kBlockLength, restartBlock + 1);
}

// Turning the zone's arpeggiator off ends its notes; its keys then play as chords again.
TEST(ArpeggiatorEngine, ZoneFlagOffEndsThePatternAndPlaysChords) {
    ArpeggiatorRig rig(44100.0f);
    rig.arpeggiate(pattern(Arpeggiator::kUp, 1, 1, kStepMs));
    rig.keys({60, 64}, true);
    rig.renderMs(80.0 + 40.0);
    rig.setZone(0, 127, false);
    rig.renderMs(40.0);
    rig.keys({60, 64}, false);
    rig.renderMs(40.0);
    int sounding = 0;
    for (int v = 0; v < kEngineVoiceCount; ++v) sounding += rig.engine().voiceActivity(v);
    EXPECT_EQ(sounding, 0);
    rig.keys({72, 76}, true);
    rig.renderMs(40.0);
    for (int v = 0; v < kEngineVoiceCount; ++v) sounding += rig.engine().voiceActivity(v);
    EXPECT_EQ(sounding, 2);
}

// Keys held as a chord when the zone starts arpeggiating are ended: their note-offs now go to the
// arpeggiator and could not release them any more.
TEST(ArpeggiatorEngine, ZoneFlagOnEndsTheChordItHeld) {
    ArpeggiatorRig rig(44100.0f);
    rig.setZone(0, 127, false);
    rig.arpeggiate(pattern(Arpeggiator::kUp, 1, 1, kStepMs));
    rig.keys({50, 53}, true);
    rig.renderMs(20.0);
    rig.setZone(0, 127, true);
    rig.keys({50, 53}, false);
    rig.renderMs(200.0);
    int sounding = 0;
    for (int v = 0; v < kEngineVoiceCount; ++v) sounding += rig.engine().voiceActivity(v);
    EXPECT_EQ(sounding, 0);
}

// Key lights follow the steps, but only for keys inside the zone: 79, an octave above the zone's
// top key 72, sounds without a light.
TEST(ArpeggiatorEngine, KeyLightsOnlyInsideTheZone) {
    ArpeggiatorRig rig(44100.0f);
    KeyLights lights;
    rig.engine().setNotifier(&lights);
    rig.setZone(0, 72, true);
    lights.states.clear();
    rig.arpeggiate(pattern(Arpeggiator::kUp, 2, 1, kStepMs));
    rig.keys({67}, true);
    rig.renderMs(80.0 * 3 - 20.0);
    EXPECT_EQ(keysOf(rig.notes()), (std::vector<int>{67, 79, 67}));
    EXPECT_EQ(lights.states, (std::vector<int>{67, -67, 67}));
    rig.engine().setNotifier(nullptr);
}

// Notes cut without note-offs of their own leave no key lit at the host: after all notes off, a
// reset, a program load's reset or a zone that stops arpeggiating, every key that was reported
// pressed was last reported released.
TEST(ArpeggiatorEngine, CutNotesLeaveNoKeyLit) {
    struct Case {
        const char* name;
        bool arpeggiate;
        void (*cut)(ArpeggiatorRig&);
    } const cases[] = {
        {"all notes off", false,
         [](ArpeggiatorRig& rig) {
             EngineCommand cmd{};
             cmd.flag = kNoteOffKind;
             cmd.key = NoteRing::kAllNotesOff;
             rig.engine().message(cmd, ENG_NOTE_EVENT);
         }},
        {"reset", false, [](ArpeggiatorRig& rig) { rig.engine().reset(); }},
        {"program load", false, [](ArpeggiatorRig& rig) { rig.engine().allNotesOffAndReset(); }},
        {"arpeggiator, all notes off", true, [](ArpeggiatorRig& rig) { rig.engine().allNotesOffAndReset(); }},
        {"arpeggiator switched off in the zone", true, [](ArpeggiatorRig& rig) { rig.setZone(0, 127, false); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ArpeggiatorRig rig(44100.0f);
        KeyLights lights;
        rig.engine().setNotifier(&lights);
        if (c.arpeggiate) rig.arpeggiate(pattern(Arpeggiator::kUp, 1, 4, kStepMs));
        if (!c.arpeggiate) rig.setZone(0, 127, false);
        rig.keys({48, 60, 64, 67}, true);
        rig.renderMs(150.0);
        std::map<int, bool> lit;
        for (int state : lights.states) lit[std::abs(state)] = state > 0;
        ASSERT_FALSE(std::none_of(lit.begin(), lit.end(), [](const auto& key) { return key.second; }))
            << "a key is lit before the cut";
        c.cut(rig);
        rig.renderBlocks(3);
        for (int state : lights.states) lit[std::abs(state)] = state > 0;
        for (const auto& [key, on] : lit) EXPECT_FALSE(on) << "key " << key << " still lit";
        rig.engine().setNotifier(nullptr);
    }
}

// The steps gate the ring modulators; the two zones arpeggiate side by side on their own keys.
TEST(ArpeggiatorEngine, TwoZonesArpeggiateTheirOwnKeys) {
    ArpeggiatorRig rig(44100.0f);
    EngineCommand cmd{};
    cmd.zone = 1;
    cmd.zoneChannel = kOmniChannel;
    cmd.lowKey = 72;
    cmd.highKey = 127;
    cmd.assignMode = 1;
    cmd.flag = 1;
    rig.engine().message(cmd, ENG_ZONE);
    rig.setZone(0, 71, true);
    for (int voice : {4, 5, 6, 7}) {
        cmd.voice = voice;
        cmd.zone = 1;
        rig.engine().message(cmd, ENG_VOICE_ZONE);
    }
    rig.arpeggiate(pattern(Arpeggiator::kUp, 1, 1, kStepMs));
    rig.keys({60, 64, 76, 79}, true);
    rig.renderMs(80.0 * 3 - 20.0);
    // both zones step together: each pair starts in the same block, lower zone's key first or not
    std::vector<HeardNote> notes = rig.notes();
    ASSERT_EQ(notes.size(), 6u);
    for (size_t i = 0; i < notes.size(); i += 2) {
        EXPECT_EQ(notes[i].onset / kBlockLength, notes[i + 1].onset / kBlockLength);
        std::set<int> pair{notes[i].key, notes[i + 1].key};
        const std::set<int> expected = i / 2 % 2 == 0 ? std::set<int>{60, 76} : std::set<int>{64, 79};
        EXPECT_EQ(pair, expected) << "step " << i / 2;
    }
}

}  // namespace
