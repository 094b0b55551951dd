// Commands with arbitrary field values, interleaved with pulls: nothing may index out of bounds.
// Commands whose fields hold values of their own kind (finite times, levels, rates and frequencies,
// any whole numbers) keep the audio finite.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <limits>
#include <random>

#include "engine/EngineNotifier.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

namespace {

// Every key reported through either notification must lie in 0..127; messages counts the
// notifications that arrive.
class CountingNotifier : public EngineNotifier {
public:
    void notifyKeyState(int key, bool) override { check(key); }
    void notifyKeyColour(int key, int) override { check(key); }
    void check(int key) {
        EXPECT_GE(key, 0);
        EXPECT_LT(key, 128);
        ++messages;
    }
    int messages = 0;
};

// Three draws are equally likely: a fixed boundary value from the table, a small value in
// -150..149 (rng() % 300 of 0 gives -150, of 299 gives 149), or the generator's full 32-bit output
// reinterpreted as signed.
int32_t randomInt(std::mt19937& rng) {
    static const int32_t extremes[] = {INT_MIN, INT_MIN + 1, -1000, -37, -36, -1,  0,   1,   3,   4,    7,
                                       8,       31,          32,    71,  72,  105, 112, 127, 128, 1000, INT_MAX};
    switch (rng() % 3) {
        case 0: return extremes[rng() % std::size(extremes)];
        case 1: return static_cast<int32_t>(rng() % 300) - 150;
        default: return static_cast<int32_t>(rng());
    }
}

// A quarter of draws come from the table, which includes negative zero, the largest float,
// infinity and NaN; the rest are uniform in [-2000, 2000).
float randomFloat(std::mt19937& rng) {
    static const float extremes[] = {0.0f,
                                     -0.0f,
                                     1.0f,
                                     -1.0f,
                                     0.5f,
                                     1e-30f,
                                     1e30f,
                                     -1e30f,
                                     std::numeric_limits<float>::max(),
                                     std::numeric_limits<float>::infinity(),
                                     std::numeric_limits<float>::quiet_NaN()};
    if (rng() % 4 == 0) return extremes[rng() % std::size(extremes)];
    return std::uniform_real_distribution<float>(-2000.0f, 2000.0f)(rng);
}

}  // namespace

TEST(EngineFuzz, RandomCommandsNeverBreakTheEngine) {
    for (int channels : {2, kTenOutputChannelCount}) {
        SCOPED_TRACE(channels);
        // Adding the channel count to the seed gives each output layout its own reproducible
        // stream.
        std::mt19937 rng(20261214u + channels);
        auto engine = makeEngine(44100.0f, channels);
        CountingNotifier notifier;
        engine->setNotifier(&notifier);
        // 512 frames is the largest pull drawn below, so every pull fits the buffers.
        HostOutputs out(channels, 512, 0.0f);

        for (int i = 0; i < 5000; ++i) {
            EngineCommand cmd;
            // every 32-bit field: ints and floats drawn by their own distributions
            int32_t words[sizeof(EngineCommand) / 4];
            for (int32_t& word : words) {
                if (rng() % 2) {
                    word = randomInt(rng);
                } else {
                    const float f = randomFloat(rng);
                    std::memcpy(&word, &f, 4);
                }
            }
            std::memcpy(&cmd, words, sizeof cmd);
            // rng() % 125 spans 0..124, so codes run from -5 to 119 and include values below any
            // valid code.
            const int code = static_cast<int>(rng() % 125) - 5;
            // message() is expected to return 0 for every code, whether in range or not.
            EXPECT_EQ(engine->message(cmd, static_cast<EngineCommandCode>(code)), 0);

            // On the first iteration, i = 0, this pull, the voiceActivity call and the reset all
            // run, so a reset happens before any audio has been pulled.
            if (i % 17 == 0) {
                const int frames = 1 + static_cast<int>(rng() % 512);
                pullAll(*engine, out.get(), frames, rng() % 2 == 0);
                // Whatever the pull size, fewer than one block of frames may remain buffered
                // afterwards.
                EXPECT_LE(engine->bufferedFrames(), kBlockLength - 1);
            }
            // The result is ignored; only an argument of any value, extremes included, must not
            // fault.
            if (i % 97 == 0) engine->voiceActivity(randomInt(rng));
            if (i % 499 == 0) engine->reset();
        }
        // After 5000 random commands and about ten resets the engine must still report itself
        // initialised.
        EXPECT_TRUE(engine->isInitialised());
        engine->free();
    }
}

namespace {

// One seeded stream of engine work: a default program, then notes, routing requests with any ids,
// commands with arbitrary fields, sample-rate changes, resets and pulls of any size.
void runStream(SynthEngine& engine, uint32_t seed, std::vector<float>& audio) {
    // Every choice comes from this generator, so the same seed repeats the same call sequence
    // exactly, which the bit-for-bit test depends on.
    std::mt19937 rng(seed);
    DefaultProgram program;
    program.saw = program.square = 1;
    program.copies = 4;
    program.ring = 1;
    program.send(engine);
    std::vector<float> left, right;
    for (int i = 0; i < 3000; ++i) {
        // The buckets give notes 45%, routing 15%, raw commands 25%, resets 2% and renders the
        // remaining 13%.
        const uint32_t pick = rng() % 100;
        if (pick < 45) {
            // Keys -6..133 and velocities 0..139 reach past the 0..127 range; two draws in three
            // are note-ons.
            sendNote(engine, static_cast<int>(rng() % 140) - 6, rng() % 3 != 0, static_cast<int>(rng() % 140));
        } else if (pick < 60) {
            // Ids mostly sit just around their valid range, starting at -1, and one draw in four
            // (one in eight for the voice) takes any 32-bit value.
            const int source = rng() % 4 == 0 ? randomInt(rng) : static_cast<int>(rng() % 44) - 1;
            const int destination = rng() % 4 == 0 ? randomInt(rng) : static_cast<int>(rng() % 114) - 1;
            const int voice = rng() % 8 == 0 ? randomInt(rng) : static_cast<int>(rng() % 8);
            // disconnect receives destination before source, the reverse of connect's order.
            if (rng() % 2)
                engine.connect(source, destination, voice);
            else
                engine.disconnect(destination, source, voice);
        } else if (pick < 85) {
            EngineCommand cmd;
            int32_t words[sizeof(EngineCommand) / 4];
            for (int32_t& word : words) {
                if (rng() % 2) {
                    // Half of each kind is biased to small values: ints 0..9, floats rng() % 1000
                    // / 500 in [0, 1.998].
                    word = rng() % 2 ? randomInt(rng) : static_cast<int32_t>(rng() % 10);
                } else {
                    const float f = rng() % 2 ? randomFloat(rng) : static_cast<float>(rng() % 1000) / 500.0f;
                    std::memcpy(&word, &f, 4);
                }
            }
            std::memcpy(&cmd, words, sizeof cmd);
            // One command in four keeps the raw bits as its voice; otherwise the voice is 0..7.
            cmd.voice = rng() % 4 == 0 ? cmd.voice : static_cast<int32_t>(rng() % 8);
            const int code = static_cast<int>(rng() % 120);
            // Sample-rate changes stay at one of two ordinary rates, so the stream keeps producing
            // audio.
            if (code == ENG_SAMPLE_RATE) cmd.sampleRate = rng() % 2 ? 48000.0f : 44100.0f;
            // Note events are sent as ENG_WHEEL instead, leaving notes to sendNote.
            engine.message(cmd, static_cast<EngineCommandCode>(code == ENG_NOTE_EVENT ? ENG_WHEEL : code));
        } else if (pick < 87) {
            if (rng() % 2)
                engine.reset();
            else
                engine.allNotesOffAndReset();
        } else {
            render(engine, left, right, 1 + static_cast<int>(rng() % 700), 1 + static_cast<int>(rng() % 300));
            EXPECT_LE(engine.bufferedFrames(), kBlockLength - 1);
            // Each voice's activity must stay within 0..kMaxCopiesPerVoice after every render.
            for (int v = 0; v < kEngineVoiceCount; ++v) {
                EXPECT_GE(engine.voiceActivity(v), 0);
                EXPECT_LE(engine.voiceActivity(v), kMaxCopiesPerVoice);
            }
        }
    }
    // Left then right are concatenated so a single comparison covers both channels.
    audio = left;
    audio.insert(audio.end(), right.begin(), right.end());
}

}  // namespace

// Two engines given the same stream render the same audio, bit for bit; under the sanitizers the
// stream also shows that no index reaches past a table.
TEST(EngineFuzz, SeededStreamsRenderIdenticallyOnTwoEngines) {
    for (uint32_t seed : {1u, 77u, 20261214u}) {
        SCOPED_TRACE(seed);
        auto first = makeEngine();
        auto second = makeEngine();
        CountingNotifier notifier;
        // Only the first engine has a notifier, so identical output also shows that notifications
        // leave the audio unchanged.
        first->setNotifier(&notifier);
        std::vector<float> a, b;
        runStream(*first, seed, a);
        runStream(*second, seed, b);
        ASSERT_EQ(a.size(), b.size());
        EXPECT_GT(a.size(), 0u);
        // memcmp compares bits, stricter than ==: 0 and -0 differ, while identical NaN patterns
        // match.
        EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(float) * a.size()), 0);
        first->free();
        second->free();
    }
}

// Many more seeds on one engine: every stream must run to its end without a fault.
TEST(EngineFuzz, ManySeededStreamsRunToTheirEnd) {
    for (uint32_t i = 0; i < 40; ++i) {
        // Seeds run 0, 7919, ... up to 39 × 7919 = 308841.
        const uint32_t seed = i * 7919u;
        SCOPED_TRACE(seed);
        auto engine = makeEngine();
        std::vector<float> audio;
        runStream(*engine, seed, audio);
        EXPECT_GT(audio.size(), 0u);
        engine->free();
    }
}

namespace {

// A command as a caller of the engine fills it: whole-number fields hold any value, including the
// extremes; each float field holds a finite value of its own kind, often at the ends of its range.
EngineCommand typedCommand(std::mt19937& rng) {
    EngineCommand cmd;
    // Endpoints are deliberately frequent: for pick(0, 20000), a quarter of draws give 0, a
    // quarter 20000, and half fall in between.
    auto pick = [&rng](float low, float high) {
        switch (rng() % 4) {
            case 0: return low;
            case 1: return high;
            default: return std::uniform_real_distribution<float>(low, high)(rng);
        }
    };
    int32_t* const ints[] = {
        &cmd.count,      &cmd.flag,    &cmd.key,      &cmd.velocity,   &cmd.channel,     &cmd.voice,    &cmd.fixedPitch,
        &cmd.semitones,  &cmd.sawOn,   &cmd.squareOn, &cmd.triangleOn, &cmd.syncMode,    &cmd.switchOn, &cmd.selector,
        &cmd.mode,       &cmd.syncOn,  &cmd.ratio,    &cmd.zone,       &cmd.zoneChannel, &cmd.lowKey,   &cmd.highKey,
        &cmd.assignMode, &cmd.arpPlay, &cmd.arpHold,  &cmd.octaves,    &cmd.repeats,     &cmd.option};
    // Half of the int fields get any value including INT_MIN and INT_MAX; the other half get 0..9.
    for (int32_t* field : ints) *field = rng() % 2 ? randomInt(rng) : static_cast<int32_t>(rng() % 10);
    cmd.sampleRate = rng() % 2 ? 44100.0f : 96000.0f;
    // These fields get times from 0 to 20000.
    for (float* ms : {&cmd.attack, &cmd.decay, &cmd.release, &cmd.portamentoTime, &cmd.time})
        *ms = pick(0.0f, 20000.0f);
    for (float* level :
         {&cmd.initialLevel, &cmd.attackLevel, &cmd.sustainLevel, &cmd.width, &cmd.resonance, &cmd.bend, &cmd.wheel,
          &cmd.aftertouch, &cmd.value, &cmd.pan, &cmd.amount1, &cmd.amount2, &cmd.amount3, &cmd.amount4})
        *level = pick(-1.0f, 1.0f);
    cmd.factor = pick(0.5f, 2.0f);
    cmd.cutoff = pick(0.0f, 22000.0f);
    cmd.rate = pick(0.0f, 50.0f);
    cmd.tempo = pick(1.0f, 999.0f);
    return cmd;
}

}  // namespace

// Streams of such commands with notes, resets and pulls of any size: the audio stays finite.
TEST(EngineFuzz, CommandsOfTheirOwnKindKeepTheAudioFinite) {
    for (uint32_t seed : {3u, 1234u, 20261214u}) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        auto engine = makeEngine(44100.0f, kTenOutputChannelCount);
        DefaultProgram program;
        program.copies = 4;
        program.ring = 1;
        program.send(*engine);
        HostOutputs out(kTenOutputChannelCount, 700, 0.0f);
        float loudest = 0.0f;
        for (int i = 0; i < 4000; ++i) {
            const uint32_t choice = rng() % 100;
            if (choice < 30) {
                sendNote(*engine, static_cast<int>(rng() % 128), rng() % 3 != 0, static_cast<int>(rng() % 128));
            } else if (choice < 90) {
                EngineCommand cmd = typedCommand(rng);
                // Codes run from 2 to 114.
                const int code = 2 + static_cast<int>(rng() % 113);
                engine->message(cmd, static_cast<EngineCommandCode>(code));
            } else if (choice < 91) {
                engine->allNotesOffAndReset();
            } else {
                const int frames = 1 + static_cast<int>(rng() % 700);
                pullAll(*engine, out.get(), frames);
                // The assert ends the test at the first non-finite sample, naming the step and
                // output.
                for (int c = 0; c < kTenOutputChannelCount; ++c)
                    ASSERT_TRUE(finiteSamples(out.data[c], 0, static_cast<size_t>(frames)))
                        << "step " << i << ", output " << c;
                // Only output 0 contributes to the loudness check.
                loudest = std::max(loudest, peakLevel(out.data[0], 0, static_cast<size_t>(frames)));
            }
        }
        // A silent stream would satisfy the finiteness check trivially, so some audible output is
        // required.
        EXPECT_GT(loudest, 1e-3f) << "the stream plays notes that are heard";
        engine->free();
    }
}
