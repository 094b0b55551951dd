// Notes played through engine commands and pulls, measured on the rendered audio: pitch, level,
// release, pull-size independence, determinism, and the engine's behaviour around init and reset.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/HostBlocks.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

std::unique_ptr<SynthEngine> playingEngine(float rate, const DefaultProgram& program = DefaultProgram{},
                                           bool sendRate = true) {
    auto engine = makeEngine(rate, 2, sendRate);
    program.send(*engine);
    return engine;
}

}  // namespace

TEST(EngineSound, NoteSixtyNineSoundsAt440HzAndReleasesToSilence) {
    for (float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        auto engine = playingEngine(rate);
        std::vector<float> left, right;
        sendNote(*engine, 69, true);
        render(*engine, left, right, static_cast<int>(rate));  // one second held
        sendNote(*engine, 69, false);
        render(*engine, left, right, static_cast<int>(rate));  // one second released

        const size_t second = static_cast<size_t>(rate);
        std::vector<float> held(left.begin() + second / 10, left.begin() + second);
        EXPECT_NEAR(steadyFrequency(held, 0, rate), 440.0, 0.3);
        EXPECT_GT(toDb(peakLevel(left, second / 10, second)), -30.0);
        // copy 0 of a centred voice sits 0.02 to the left: 0.52 against 0.48
        EXPECT_NEAR(peakLevel(left, second / 10, second) / peakLevel(right, second / 10, second), 0.52 / 0.48, 0.01);
        // 30 ms release: long gone after half a second
        EXPECT_LT(toDb(peakLevel(left, second + second / 2, 2 * second)), -90.0);
        for (int s = 0; s < kSlotCount; ++s) EXPECT_EQ(engine->slot(s).state, kSlotEnded) << s;
    }
}

// A held chord across the voices: every key at its own pitch, seen in the ten-output layout
// where each voice has its own output.
TEST(EngineSound, EachVoiceOutputCarriesItsOwnKey) {
    auto engine = makeEngine(44100.0f, kTenOutputChannelCount);
    DefaultProgram{}.send(*engine);
    const int keys[] = {57, 61, 64, 69};
    for (int key : keys) sendNote(*engine, key, true);
    const int frames = 44100;
    HostOutputs out(kTenOutputChannelCount, frames, 0.0f);
    pullAll(*engine, out.get(), frames);
    // Rotate from list position 1: the keys sound on voices 1, 2, 3, 4
    for (int k = 0; k < 4; ++k) {
        const double expected = 440.0 * std::pow(2.0, (keys[k] - 69) / 12.0);
        EXPECT_NEAR(steadyFrequency(out.data[2 + 1 + k], 4410, 44100.0), expected, 0.01 * expected) << keys[k];
    }
    EXPECT_LT(peakLevel(out.data[2 + 0]), kSilence);
    EXPECT_LT(peakLevel(out.data[2 + 5]), kSilence);
}

// Host pull sizes change nothing: the notes reach the engine at the same frames (the host splits its
// pulls at the events) and the audio is bit for bit the same.
TEST(EngineSound, PullSizesGiveIdenticalAudio) {
    const int total = 44100;
    const struct {
        int frame, key;
        bool on;
    } events[] = {{0, 60, true},     {1000, 64, true},   {9000, 60, false},
                  {20000, 67, true}, {30000, 64, false}, {40000, 67, false}};
    expectSameAudioOverHostBlocks(
        {4096, 1, 43, 44, 45},
        [&](int pullSize, RenderedChannels& out) {
            DefaultProgram program;
            program.saw = 1;
            program.copies = 2;
            auto engine = playingEngine(44100.0f, program);
            std::vector<float> left, right;
            int done = 0;
            for (const auto& e : events) {
                render(*engine, left, right, e.frame - done, pullSize);
                done = e.frame;
                sendNote(*engine, e.key, e.on);
            }
            render(*engine, left, right, total - done, pullSize);
            ASSERT_EQ(left.size(), static_cast<size_t>(total));
            EXPECT_GT(toDb(peakLevel(left, 0, total)), -40.0);
            out = {left};
        },
        0.0);
}

// The modules start at 44.1 kHz; a note rendered before the owner's first sample-rate command
// must already be a clean, finite note, also on the ring and effects buses.
TEST(EngineSound, RenderingBeforeTheSampleRateCommandIsFinite) {
    DefaultProgram program;
    program.ring = 1;
    program.effects = 1;
    auto engine = playingEngine(44100.0f, program, false);
    std::vector<float> left, right;
    sendNote(*engine, 69, true);
    render(*engine, left, right, 22050);
    EXPECT_TRUE(std::isfinite(peakLevel(left, 0, left.size())));
    EXPECT_TRUE(std::isfinite(peakLevel(right, 0, right.size())));
    EXPECT_NEAR(steadyFrequency(left, 4410, 44100.0), 440.0, 0.3);
    EXPECT_GT(toDb(peakLevel(left, 4410, left.size())), -30.0);
}

// A failed init leaves an engine that takes every command and pull without touching memory it
// never had, and answers with silence.
TEST(EngineSound, FailedInitTakesCommandsAndPullsSilently) {
    SynthEngine engine;
    EngineCommand cmd{};
    cmd.sampleRate = std::numeric_limits<float>::quiet_NaN();
    cmd.count = 2;
    ASSERT_EQ(engine.init(cmd), 1);
    DefaultProgram{}.send(engine);
    sendNote(engine, 60, true);
    cmd.sampleRate = 48000.0f;
    engine.message(cmd, ENG_SAMPLE_RATE);
    EXPECT_EQ(engine.connect(0, 57, 0), 1);
    engine.disconnect(57, -1, 0);
    engine.reset();
    engine.allNotesOffAndReset();
    HostOutputs out(2, 300);
    pullAll(engine, out.get(), 300);
    EXPECT_EQ(peakLevel(out.data[0]), 0.0f);
    EXPECT_EQ(peakLevel(out.data[1]), 0.0f);
    EXPECT_EQ(engine.voiceActivity(0), 0);
    engine.free();
}

// After a reset the slots are ended in the modules too: an amplifier no longer renders a slot
// whose note was cut, and the next note starts cleanly.
TEST(EngineSound, ResetEndsTheSlotsInTheModules) {
    auto engine = playingEngine(44100.0f);
    std::vector<float> left, right;
    sendNote(*engine, 69, true);
    render(*engine, left, right, 4410);
    const int slot = 1;  // Rotate from position 1
    ASSERT_EQ(engine->slot(slot).state, kSlotSounding);
    SignalRecord* amplifier = engine->sourceSignal(10, slot);
    SignalRecord* oscillator = engine->sourceSignal(0, slot);
    ASSERT_NE(amplifier, nullptr);
    std::vector<float> block(amplifier->samples, amplifier->samples + kBlockLength);
    EXPECT_GT(*std::max_element(block.begin(), block.end()), 0.01f);

    engine->reset();
    render(*engine, left, right, 4410);
    EXPECT_LT(peakLevel(std::vector<float>(amplifier->samples, amplifier->samples + kBlockLength)), kSilence);
    EXPECT_LT(peakLevel(std::vector<float>(oscillator->samples, oscillator->samples + kBlockLength)), kSilence);
    EXPECT_LT(peakLevel(left, left.size() - 4000, left.size()), kSilence);
    engine->releaseSource(10, slot);
    engine->releaseSource(0, slot);

    // the key is still held: a note-off and a new note-on sound normally again
    sendNote(*engine, 69, false);
    sendNote(*engine, 69, true);
    render(*engine, left, right, 8820);
    std::vector<float> again(left.end() - 4410, left.end());
    EXPECT_NEAR(steadyFrequency(again, 0, 44100.0), 440.0, 0.3);
}

// Stacked copies: 8 voices x 4 copies, 32 keys at once, all sounding and all released again.
TEST(EngineSound, ThirtyTwoSlotsSoundAndRelease) {
    DefaultProgram program;
    program.copies = 4;
    auto engine = playingEngine(44100.0f, program);
    std::vector<float> left, right;
    for (int k = 0; k < 32; ++k) sendNote(*engine, 48 + k, true);
    render(*engine, left, right, 4410);
    int sounding = 0;
    for (int s = 0; s < kSlotCount; ++s) sounding += engine->slot(s).state == kSlotSounding;
    EXPECT_EQ(sounding, 32);
    EXPECT_TRUE(std::isfinite(peakLevel(left, 0, left.size())));
    for (int k = 0; k < 32; ++k) sendNote(*engine, 48 + k, false);
    render(*engine, left, right, 44100);
    EXPECT_LT(toDb(peakLevel(left, left.size() - 4410, left.size())), -90.0);
}

// The ring bus with the ring modulator switched off still passes the waveshaper, whose signal is
// added to the dry one: louder than the same note straight to the output, and still at its pitch.
TEST(EngineSound, RingBusAddsTheShapedSignalToTheDry) {
    double level[2] = {};
    for (int ring : {0, 1}) {
        DefaultProgram program;
        program.ring = ring;
        auto engine = playingEngine(44100.0f, program);
        std::vector<float> left, right;
        sendNote(*engine, 57, true);
        render(*engine, left, right, 22050);
        level[ring] = toDb(peakLevel(left, 4410, left.size()));
        EXPECT_NEAR(steadyFrequency(std::vector<float>(left.begin() + 4410, left.end()), 0, 44100.0), 220.0, 0.3);
    }
    // the shaper runs at about 0.8 for small signals: dry + shaped is some 5 dB above dry
    EXPECT_NEAR(level[1] - level[0], 5.1, 1.0);
}

// Portamento: the second key is reached by a glide, not a jump; with time 0 it is a jump.
TEST(EngineSound, PortamentoGlidesToTheNewKey) {
    for (float time : {0.0f, 20.0f}) {
        SCOPED_TRACE(time);
        DefaultProgram program;
        auto engine = playingEngine(44100.0f, program);
        EngineCommand cmd{};
        cmd.portamentoTime = time;
        engine->message(cmd, ENG_PORTAMENTO);
        for (int voice = 0; voice < kEngineVoiceCount; ++voice) {
            cmd.voice = voice;
            cmd.flag = 1;
            engine->message(cmd, ENG_VOICE_PORTAMENTO);
        }
        cmd.count = 1;
        cmd.zone = 0;
        cmd.zoneChannel = kOmniChannel;
        cmd.highKey = 127;
        cmd.assignMode = 6;  // unison: the second key takes the same slots
        cmd.flag = 0;
        engine->message(cmd, ENG_ZONE);
        std::vector<float> left, right;
        sendNote(*engine, 57, true);
        render(*engine, left, right, 22050);
        sendNote(*engine, 69, true);
        render(*engine, left, right, 44100);
        // 20 x time blocks for the whole keyboard: 12 keys take about 38 blocks (38 ms)
        const std::vector<float> early(left.begin() + 22050 + 441, left.begin() + 22050 + 1323);
        const double earlyFrequency = steadyFrequency(early, 0, 44100.0);
        if (time == 0.0f)
            EXPECT_NEAR(earlyFrequency, 440.0, 5.0);
        else
            EXPECT_LT(earlyFrequency, 400.0);
        EXPECT_NEAR(steadyFrequency(std::vector<float>(left.begin() + 44100, left.end()), 0, 44100.0), 440.0, 0.3);
    }
}

// Sustain mode: a new note in the zone cuts the notes still releasing there to a quick release.
TEST(EngineSound, SustainModeCutsReleasingNotes) {
    double tail[2] = {};
    for (int sustainMode : {0, 1}) {
        auto engine = makeEngine(44100.0f, kTenOutputChannelCount);
        DefaultProgram program;
        program.releaseMs = 2000.0f;
        program.send(*engine);
        EngineCommand cmd{};
        cmd.option = sustainMode;
        engine->message(cmd, ENG_PEDAL_SETUP);
        sendNote(*engine, 60, true);  // voice 1
        HostOutputs first(kTenOutputChannelCount, 8820, 0.0f);
        pullAll(*engine, first.get(), 8820);
        sendNote(*engine, 60, false);
        HostOutputs releasing(kTenOutputChannelCount, 4410, 0.0f);
        pullAll(*engine, releasing.get(), 4410);
        sendNote(*engine, 64, true);  // voice 2
        HostOutputs after(kTenOutputChannelCount, 4410, 0.0f);
        pullAll(*engine, after.get(), 4410);
        ASSERT_GT(toDb(peakLevel(releasing.data[2 + 1])), -40.0) << "a long release is still sounding";
        tail[sustainMode] = toDb(peakLevel(after.data[2 + 1], 1323));  // 30 ms after the new note
    }
    EXPECT_GT(tail[0], -40.0);
    EXPECT_LT(tail[1], -90.0);
}

// Pitch bend over the bank's range: a full bend up raises the note by the range in semitones.
TEST(EngineSound, FullBendRaisesByTheBendRange) {
    struct Case {
        float rangeWord;  // 0..1 of 24 semitones
        double expectedHz;
    };
    for (const Case c : {Case{0.5f, 880.0}, Case{1.0f / 12.0f, 440.0 * std::pow(2.0, 2.0 / 12.0)}}) {
        SCOPED_TRACE(c.rangeWord);
        const float rate = 44100.0f;
        auto engine = playingEngine(rate);
        EngineCommand cmd{};
        cmd.flag = 1;
        cmd.bend = c.rangeWord;
        engine->message(cmd, ENG_BEND_RANGE);
        cmd = EngineCommand{};
        cmd.bend = 1.0f;
        engine->message(cmd, ENG_BEND);
        std::vector<float> left, right;
        sendNote(*engine, 69, true);
        render(*engine, left, right, static_cast<int>(rate));
        std::vector<float> held(left.begin() + static_cast<long>(rate / 2), left.end());
        EXPECT_NEAR(steadyFrequency(held, 0, rate), c.expectedHz, c.expectedHz * 0.002);
    }
}
