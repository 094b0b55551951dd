// The engine commands acting on the engine's own settings: clamps, pitch products, pans, glide, switches.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

// Each test gets a new fixture, so a fresh engine and a zeroed command. Within one test, the same
// `cmd` is reused for every send, so a field set for one code stays set for later codes unless it
// is written again.
class EngineCommands : public testing::Test {
protected:
    std::unique_ptr<SynthEngine> engine = makeEngine();
    EngineCommand cmd{};

    // Every code must return 0, including the unknown ones tested below. Each test then checks the
    // result through the engine's accessors rather than through the return value.
    void send(EngineCommandCode code) { EXPECT_EQ(engine->message(cmd, code), 0); }
    const SlotSettings& slot(int s) const { return engine->slot(s); }
};

// Equal-tempered frequency ratio. For example, ratio(12) = 2 and ratio(7) = 2^(7/12) ≈ 1.498.
double ratio(int semitones) { return std::pow(2.0, semitones / 12.0); }

}  // namespace

// Keys are clamped to 21..127 and velocities to 0..126. A note-off is stored as the negated
// clamped key, so key 1 becomes -21 and cannot be confused with -1, which means all notes off. The
// ring is not drained during this test, so each send lands in the next cell.
TEST_F(EngineCommands, NoteEventsAreClampedIntoTheRing) {
    const struct {
        int flag, key, velocity;
        int storedKey, storedVelocity;
    } cases[] = {
        {kNoteOnKind, 60, 127, 60, 126},  // velocity 127 and above become 126
        {kNoteOnKind, 10, 64, 21, 64},    // keys below the range move up to 21
        {kNoteOnKind, 300, -4, 127, 0},     {kNoteOnKind, INT_MIN, INT_MAX, 21, 126},
        {kNoteOffKind, -1, 5, -1, 5},                                      // all notes off
        {kNoteOffKind, 60, 0, -60, 0},      {0, 64, 9, -64, 9},            // any kind but note-on is a note-off
        {kNoteOffKind, 500, 0, -127, 0},    {kNoteOffKind, 1, 0, -21, 0},  // key 1 must not read back as all notes off
        {kNoteOffKind, -5, 0, -21, 0},                                     // never comes back out as a note-on
        {kNoteOffKind, INT_MIN, 0, -21, 0},
    };
    int position = 0;
    for (const auto& c : cases) {
        cmd.flag = c.flag;
        cmd.key = c.key;
        cmd.velocity = c.velocity;
        cmd.channel = 3;
        send(ENG_NOTE_EVENT);
        const NoteRing::Entry& entry = engine->noteRing().cell(position++);
        EXPECT_EQ(entry.key, c.storedKey) << c.flag << " " << c.key;
        EXPECT_EQ(entry.velocity, c.storedVelocity) << c.flag << " " << c.key;
        EXPECT_EQ(entry.channel, 3);
        EXPECT_LE(entry.key, 127);
    }
}

// The loop sends NoteRing::kCapacity events with keys 30, 31, and so on. Only 63 are kept, so the
// last stored cell, 62, holds key 30 + 62 = 92.
TEST_F(EngineCommands, RingHoldsSixtyThreeEventsBetweenBlocks) {
    cmd.flag = kNoteOnKind;
    cmd.velocity = 100;
    for (int i = 0; i < NoteRing::kCapacity; ++i) {
        cmd.key = 30 + i;
        send(ENG_NOTE_EVENT);
    }
    // the 64th is dropped rather than wiping out the 63 still waiting
    EXPECT_EQ(engine->noteRing().pending(), 63);
    EXPECT_EQ(engine->noteRing().cell(62).key, 92);

    // Rendering one 44-frame pull consumes the pending events, so the ring is empty and accepts
    // new events again.
    HostOutputs out(2, 44);
    pullAll(*engine, out.get(), 44);
    EXPECT_EQ(engine->noteRing().pending(), 0);
    cmd.key = 60;
    send(ENG_NOTE_EVENT);
    EXPECT_EQ(engine->noteRing().pending(), 1);
}

// Voice v reaches slots v, v+8, v+16 and v+24, each clamped to 0..31. For example, voice 9 gives
// 9, 17, 25 and 33→31, and voice -5 gives -5→0, 3, 11 and 19. A fresh engine per case keeps the
// other slots at their starting level of 0.5.
TEST_F(EngineCommands, PerVoiceCodesReachTheFourCopiesWithClampedSlots) {
    const struct {
        int voice;
        int slots[4];
    } cases[] = {{2, {2, 10, 18, 26}}, {7, {7, 15, 23, 31}},        {9, {9, 17, 25, 31}},
                 {-5, {0, 3, 11, 19}}, {INT_MAX, {31, 31, 31, 31}}, {INT_MIN, {0, 0, 0, 0}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.voice);
        engine = makeEngine();
        cmd.voice = c.voice;
        cmd.value = 0.9f;
        send(ENG_VOICE_LEVEL);
        int touched = 0;
        for (int s = 0; s < kSlotCount; ++s) {
            const bool expected = std::find(std::begin(c.slots), std::end(c.slots), s) != std::end(c.slots);
            EXPECT_FLOAT_EQ(slot(s).level, expected ? 0.9f : 0.5f) << "slot " << s;
            touched += expected;
        }
        // Extreme voices collapse onto one slot, as INT_MAX does onto 31. This check ensures at
        // least one slot was still expected to change.
        EXPECT_GT(touched, 0);
    }
}

// Line I's pitch product is the product of accord, detune, transpose, voice detune, footage and
// master tune. Here that is 2 × 1.01 × 0.5 × 1.02 × 1.498 × 0.99 ≈ 1.528.
TEST_F(EngineCommands, PitchProductMultipliesEveryFactor) {
    cmd.voice = 1;
    cmd.width = 0.5f;
    cmd.semitones = 12;
    send(ENG_OSC1_SHAPE);  // accord ratio 2
    cmd.factor = 1.01f;
    send(ENG_OSC1_DETUNE);
    cmd.semitones = -12;
    cmd.factor = 1.02f;
    send(ENG_LINE1_TRANSPOSE);  // transpose 1/2, voice detune 1.02
    cmd.semitones = 7;
    cmd.fixedPitch = 0;
    cmd.syncMode = 2;
    send(ENG_OSC1_WAVE);  // footage a fifth up
    cmd.factor = 0.99f;
    send(ENG_MASTER_TUNE);

    const double expectedI = 2.0 * 1.01 * 0.5 * 1.02 * ratio(7) * 0.99;
    // Only the master tune touches line II, so its product is its starting 0.16 times 0.99, which
    // is 0.1584.
    const double untouchedII = 0.4 * 0.4 * 0.99;  // line II keeps its initial factors
    for (int s : {1, 9, 17, 25}) {
        EXPECT_NEAR(slot(s).line[kLine1].pitchProduct, expectedI, 1e-5);
        EXPECT_NEAR(slot(s).line[kLine2].pitchProduct, untouchedII, 1e-6);
        EXPECT_EQ(slot(s).syncMode, 2);
        EXPECT_EQ(slot(s).line[kLine1].fixedPitch, 0);
        EXPECT_FLOAT_EQ(slot(s).line[kLine1].width, 0.5f);
    }
    // master tune reaches the slots of every voice
    EXPECT_NEAR(slot(0).line[kLine1].pitchProduct, 0.4 * 0.4 * 0.99, 1e-6);
}

// Semitones are held to -36..71. So -37 and INT_MIN read 2^-3 = 0.125, and 72 and INT_MAX read
// ratio(71). Each case uses a fresh engine and a zeroed command, so no earlier code leaves a ratio
// behind.
TEST_F(EngineCommands, SemitoneCountsAreClampedToTheRatioTable) {
    const struct {
        int semitones;
        double ratio;
    } cases[] = {{-36, 0.125},     {71, ratio(71)},     {0, 1.0}, {-37, 0.125}, {72, ratio(71)},
                 {INT_MIN, 0.125}, {INT_MAX, ratio(71)}};
    const EngineCommandCode codes[] = {ENG_OSC2_SHAPE, ENG_OSC2_WAVE, ENG_LINE2_TRANSPOSE};
    for (const auto& c : cases) {
        for (EngineCommandCode code : codes) {
            engine = makeEngine();
            cmd = EngineCommand{};
            cmd.voice = 0;
            cmd.factor = 1.0f;
            cmd.semitones = c.semitones;
            send(code);
            const LineSettings& line = slot(0).line[kLine2];
            const float stored = code == ENG_OSC2_SHAPE  ? line.accordRatio
                                 : code == ENG_OSC2_WAVE ? line.footageRatio
                                                         : line.transposeRatio;
            EXPECT_NEAR(stored, c.ratio, c.ratio * 1e-6) << "code " << code << " semitones " << c.semitones;
        }
    }
}

// The clamp to 0..0.99 is written back into `cmd` itself as well as into the slot. Slot 27 is
// voice 3's fourth copy (3 + 24).
TEST_F(EngineCommands, PulseWidthIsClampedAlsoInTheRecord) {
    const struct { float width, stored; } cases[] = {{1.0f, 0.99f}, {0.3f, 0.3f}, {-0.5f, 0.0f}, {50.0f, 0.99f}};
    for (const auto& c : cases) {
        cmd.voice = 3;
        cmd.width = c.width;
        send(ENG_OSC1_SHAPE);
        EXPECT_FLOAT_EQ(cmd.width, c.stored);
        EXPECT_FLOAT_EQ(slot(27).line[kLine1].width, c.stored);
    }
}

// Each copy of voice 4 (slots 4, 12, 20, 28) stores 1 − pan plus an offset of +0.02, +0.01, 0 or
// −0.01, clamped to 0..1. For example, pan 0 gives 1.02→1, 1.01→1, 1 and 0.99.
TEST_F(EngineCommands, VoicePanSpreadsTheCopies) {
    const struct {
        float pan;
        float copies[4];
    } cases[] = {
        {0.0f, {1.0f, 1.0f, 1.0f, 0.99f}}, {1.0f, {0.02f, 0.01f, 0.0f, 0.0f}}, {0.5f, {0.52f, 0.51f, 0.5f, 0.49f}}};
    for (const auto& c : cases) {
        cmd.voice = 4;
        cmd.pan = c.pan;
        send(ENG_VOICE_PAN);
        for (int copy = 0; copy < 4; ++copy) EXPECT_NEAR(slot(4 + 8 * copy).pan, c.copies[copy], 1e-6) << c.pan;
    }
}

// The coefficient is 1 − exp(−1 / (t · 0.441)), and glideTime is 20 t. For t = 10, exp(−1/4.41) ≈
// 0.797, giving a coefficient of ≈ 0.203 and a glideTime of 200. A zero or negative time gives a
// coefficient of 1 and a glideTime of 1.
TEST_F(EngineCommands, PortamentoTimeSetsTheGlide) {
    const struct {
        float time;
        double coefficient;
        float glideTime;
    } cases[] = {
        {0.0f, 1.0, 1.0f},  // off
        {10.0f, 1.0 - std::exp(-1.0 / (10.0 * 44.1 * 0.01)), 200.0f},
        {0.5f, 1.0 - std::exp(-1.0 / (0.5 * 44.1 * 0.01)), 10.0f},
        {-3.0f, 1.0, 1.0f},  // a negative time is off too
    };
    for (const auto& c : cases) {
        cmd.portamentoTime = c.time;
        cmd.amount1 = 0.25f;
        cmd.switchOn = 1;
        send(ENG_PORTAMENTO);
        EXPECT_NEAR(engine->glide().portamentoCoefficient, c.coefficient, 1e-6) << c.time;
        EXPECT_FLOAT_EQ(engine->glide().glideTime, c.glideTime);
        EXPECT_FLOAT_EQ(engine->glide().initialPitchAmount, 0.25f);
        EXPECT_EQ(engine->glide().glissando, 1);
    }
}

TEST_F(EngineCommands, VoiceTuneDrawsFromTheLogisticSequence) {
    cmd.voice = 0;
    cmd.factor = 1.0f;
    send(ENG_VOICE_TUNE);
    // the sequence starts at x = 0.1: its first value tunes slot 0
    const double x1 = 0.9999999 * 4.0 * 0.1 * 0.9;
    EXPECT_NEAR(slot(0).voiceTune, 1.0 + 0.01 * x1, 1e-6);
    EXPECT_NEAR(slot(0).cutoffTune, 1.0 + 0.2 * x1, 1e-6);
    EXPECT_NEAR(slot(0).line[kLine1].pitchProduct, 0.16 * slot(0).voiceTune, 1e-6);
    // Voice 7 tunes slots 7, 15, 23 and 31. Slots 8, 16 and 24 come from voice 0's earlier send.
    cmd.voice = 7;
    send(ENG_VOICE_TUNE);
    cmd.voice = 0;
    for (int s : {8, 16, 24, 7, 31}) {
        // every copy lies within the random part alone: no slot is pushed sharp by its number
        EXPECT_GE(slot(s).voiceTune, 1.0 - 1e-6) << s;
        EXPECT_LE(slot(s).voiceTune, 1.0 + 0.01 + 1e-6) << s;
        EXPECT_GE(slot(s).cutoffTune, 1.0 - 1e-6) << s;
        EXPECT_LE(slot(s).cutoffTune, 1.0 + 0.2 + 1e-6) << s;
    }
    const float first[] = {slot(0).voiceTune, slot(8).voiceTune};
    // A second send for voice 0 takes further values from the sequence, so slots 0 and 8 get new
    // tunes.
    send(ENG_VOICE_TUNE);
    EXPECT_NE(slot(0).voiceTune, first[0]);
    EXPECT_NE(slot(8).voiceTune, first[1]);
}

TEST_F(EngineCommands, SwitchesAndClampedCounts) {
    // The copy count is held to 0..4.
    const struct { int count, stored; } copies[] = {{7, 4}, {-1, 0}, {3, 3}, {INT_MAX, 4}};
    for (const auto& c : copies) {
        cmd.count = c.count;
        send(ENG_VOICE_COPIES);
        EXPECT_EQ(engine->copiesPerVoice(), c.stored);
    }

    const struct {
        int switchOn, mode, active;
    } chorus[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 1}, {1, 2, 1}};  // mode 0 is the tremolo, always active
    for (const auto& c : chorus) {
        cmd.switchOn = c.switchOn;
        cmd.mode = c.mode;
        send(ENG_CHORUS);
        EXPECT_EQ(engine->effects().chorusActive, c.active) << c.switchOn << " " << c.mode;
    }

    // Bank 0 gives -1. Bank 1 scales the amount by 24, so 0.5 gives 12.
    EXPECT_EQ(SynthEngine::bendRangeForBanks(0, 0.7f), -1.0f);
    EXPECT_EQ(SynthEngine::bendRangeForBanks(1, 0.5f), 12.0f);
    EXPECT_EQ(SynthEngine::bendRangeForBanks(1, 1.0f), 24.0f);
    EXPECT_EQ(SynthEngine::bendRangeForBanks(1, 0.0f), 0.0f);

    // switchOn stays 1, so the delay and ring-mod sends that follow also read it.
    cmd.switchOn = 1;
    send(ENG_BEND_RANGE);
    EXPECT_EQ(engine->controllers().wheelToAftertouch, 1);
    cmd.switchOn = 1;
    send(ENG_DELAY);
    send(ENG_RINGMOD_PARAMS);
    EXPECT_EQ(engine->effects().delayOn, 1);
    EXPECT_EQ(engine->effects().ringOn, 1);
    // With flag 1, portamento and sustain are both enabled, and the option becomes the sustain
    // mode. The following expression-mode and sustain-pedal sends reuse this command.
    cmd.flag = 1;
    cmd.option = 2;
    send(ENG_PEDAL_SETUP);
    EXPECT_EQ(engine->pedals().pedalPortamento, 1);
    EXPECT_EQ(engine->pedals().pedalSustainEnabled, 1);
    EXPECT_EQ(engine->pedals().sustainMode, 2);
    cmd.option = 1;
    send(ENG_EXPR_PEDAL_MODE);
    EXPECT_EQ(engine->pedals().expressionPedal, 1);
    EXPECT_EQ(engine->pedals().wha, 1);
    send(ENG_SUSTAIN_PEDAL);
    EXPECT_EQ(engine->pedals().sustainPedal, 1);
}

// Each stored amount a maps to 2a − 1. So 0 → −1, 1 → 1, 0.5 → 0 and 0.75 → 0.5.
TEST_F(EngineCommands, KeyScalingMapsStoredValuesAroundTheMiddle) {
    cmd.amount1 = 0.0f;
    cmd.amount2 = 1.0f;
    cmd.amount3 = 0.5f;
    cmd.amount4 = 0.75f;
    send(ENG_KEY_SCALING);
    EXPECT_FLOAT_EQ(engine->keyScaling().brillianceLow, -1.0f);
    EXPECT_FLOAT_EQ(engine->keyScaling().brillianceHigh, 1.0f);
    EXPECT_FLOAT_EQ(engine->keyScaling().levelLow, 0.0f);
    EXPECT_FLOAT_EQ(engine->keyScaling().levelHigh, 0.5f);
}

// Voice 6 covers slots 6, 14, 22 and 30. Low-pass 1 keeps its starting cutoff of 1000, and turning
// the ring off leaves effectsOn at 1.
TEST_F(EngineCommands, StoredSlotValuesAndControllerTargets) {
    cmd.voice = 6;
    cmd.cutoff = 2500.0f;
    cmd.resonance = 0.9f;
    send(ENG_LP2_CUTOFF_RES);
    cmd.value = 0.3f;
    send(ENG_LINE_MIX);
    cmd.flag = 0;
    send(ENG_VOICE_RING);
    EXPECT_FLOAT_EQ(slot(30).cutoff[kLowPass2], 2500.0f);
    EXPECT_FLOAT_EQ(slot(30).resonance[kLowPass2], 0.9f);
    EXPECT_FLOAT_EQ(slot(30).cutoff[kLowPass1], 1000.0f);
    EXPECT_FLOAT_EQ(slot(14).balance, 0.3f);
    EXPECT_EQ(slot(22).ringOn, 0);
    EXPECT_EQ(slot(22).effectsOn, 1);

    cmd.wheel = 0.6f;
    send(ENG_EXPRESSION);
    cmd.value = 0.8f;
    send(ENG_MASTER_LEVEL);
    EXPECT_FLOAT_EQ(engine->controllers().expressionTarget, 0.6f);
    EXPECT_FLOAT_EQ(engine->masterLevel(), 0.8f);

    // aftertouch reaches sounding slots only; nothing sounds yet
    cmd.key = -1;
    cmd.aftertouch = 0.7f;
    send(ENG_AFTERTOUCH);
    for (int s = 0; s < kSlotCount; ++s) EXPECT_EQ(slot(s).aftertouchTarget, 0.0f);
}

TEST_F(EngineCommands, UnknownCodesChangeNothing) {
    cmd.voice = 0;
    cmd.value = 0.1f;
    cmd.count = 3;
    // Every unknown code returns 0. The level, copy count and ring are checked afterwards to
    // confirm nothing changed.
    for (int code : {0, 10, 15, 26, 31, 42, 54, 58, 63, 74, 84, 90, 105, 112, 115, 1000, -1, INT_MIN}) {
        EXPECT_EQ(engine->message(cmd, static_cast<EngineCommandCode>(code)), 0);
    }
    EXPECT_FLOAT_EQ(slot(0).level, 0.5f);
    EXPECT_EQ(engine->copiesPerVoice(), 1);
    EXPECT_EQ(engine->noteRing().pending(), 0);
}

// The chord window lasts 200 ms at whatever rate the host runs, within one block.
TEST_F(EngineCommands, ChordWindowKeepsItsTimeAtEveryRate) {
    // The window is a whole number of blocks, so its length may differ from 200 ms by up to one
    // block's duration. At 48 kHz, for example, blocks × kBlockLength must land within one block
    // of 9600 samples.
    for (float rate : {96000.0f, 22050.0f, 48000.0f, 44100.0f, 192000.0f}) {
        cmd.sampleRate = rate;
        send(ENG_SAMPLE_RATE);
        const double windowMs = engine->chordWindowBlocks() * kBlockLength * 1000.0 / rate;
        EXPECT_NEAR(windowMs, 200.0, kBlockLength * 1000.0 / rate) << rate;
    }
}

TEST_F(EngineCommands, SampleRateCommandIgnoresUnusableRates) {
    cmd.sampleRate = 48000.0f;
    send(ENG_SAMPLE_RATE);
    // A zero, negative or NaN rate is ignored, so the rate stays at 48000 and samplesPerMs stays
    // at 48.
    for (float bad : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
        cmd.sampleRate = bad;
        send(ENG_SAMPLE_RATE);
        EXPECT_FLOAT_EQ(engine->sampleRate(), 48000.0f);
        EXPECT_FLOAT_EQ(engine->samplesPerMs(), 48.0f);
    }
}
