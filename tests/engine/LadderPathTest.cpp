// The ladder filter's two instruction paths (portable and AVX2) give the same audio: lane by lane in
// the kernel, and through whole engine renders. With OBEL_TEST_LADDER_PATH=baseline in the
// environment every engine test in this binary runs on the portable path.
#include "engine/FilterModule.h"
#include "tests/support/engine/EngineTestSupport.h"
#include "tests/support/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace obel {
namespace {

// Chooses the path before any test initialises an engine.
class LadderPathEnvironment : public testing::Environment {
public:
    // Runs once, before any test in this binary, so every engine the tests create afterwards is
    // built on the chosen path; with the variable unset the path stays as the process started with
    // it.
    void SetUp() override {
        const char* wanted = std::getenv("OBEL_TEST_LADDER_PATH");
        if (wanted == nullptr) return;
        const std::string name = wanted;
        ASSERT_TRUE(name == "baseline" || name == "avx2") << "unknown ladder path " << name;
        // Any accepted name other than "avx2" is "baseline" here; a false return means the
        // processor cannot run that path, and the run fails instead of quietly testing the default
        // path.
        ASSERT_TRUE(setPreferredLadderPath(name == "avx2" ? LadderPath::kAvx2 : LadderPath::kBaseline))
            << "this processor cannot run the " << name << " path";
    }
};
// Registering through a namespace-scope constant runs during static initialisation, before the
// test runner starts; Google Test then owns the environment object.
const testing::Environment* const kLadderPathEnvironment = testing::AddGlobalTestEnvironment(new LadderPathEnvironment);

// Restores the path the process had when the test began.
class PathGuard {
public:
    // Takes a snapshot of the current path, including one set by the environment, and puts it back
    // on destruction, so a helper that switches paths cannot leak its choice into later tests.
    PathGuard() : saved(preferredLadderPath()) {}
    ~PathGuard() { setPreferredLadderPath(saved); }
    // Copies are deleted so the saved path is restored exactly once.
    PathGuard(const PathGuard&) = delete;
    PathGuard& operator=(const PathGuard&) = delete;

private:
    LadderPath saved;
};

// GTEST_SKIP returns from the enclosing function, so this belongs at the top of a test body, where
// it ends the test before either path is run.
#define REQUIRE_AVX2() \
    if (!ladderPathAvailable(LadderPath::kAvx2)) GTEST_SKIP() << "this processor has no AVX2 to compare with"

// The same bound is used for rendered samples and for the kernels' final feedback state.
constexpr double kTolerance = 1e-5;  // of full scale

// One kernel scenario; lanes goes up to 32 slots, and the cutoff coefficient ramps from gStart to
// gEnd over the first block only.
struct KernelCase {
    const char* name;
    int lanes;
    bool lowPass;
    bool fourStages;
    float resonance;  // before the four-stage factor
    float gStart, gEnd;
    float amplitude;  // of the noise input
};

// Saturation table as the module builds it: tanh(i/10), 50 entries.
std::vector<float> saturationTable() {
    std::vector<float> table(50);
    for (int i = 0; i < 50; ++i) table[i] = static_cast<float>(std::tanh(i / 10.0));
    return table;
}

// Lanes set up as the module does for a block, every lane with its own input noise and cutoff.
void fillLanes(LadderLanes& lanes, const KernelCase& c, std::vector<std::vector<float>>& inputs,
               std::vector<std::vector<float>>& outputs, int frames) {
    // Zeroing the whole struct gives both paths identical filter state for every field not set
    // below.
    std::memset(&lanes, 0, sizeof lanes);
    // A fixed seed makes the two fillLanes calls produce the same noise, so the baseline and AVX2
    // lanes get identical inputs.
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    inputs.assign(c.lanes, std::vector<float>(frames));
    // Outputs start as NaN rather than zero, so frames the kernel leaves unwritten cannot pass as
    // silence.
    outputs.assign(c.lanes, std::vector<float>(frames, std::numeric_limits<float>::quiet_NaN()));
    for (int lane = 0; lane < c.lanes; ++lane) {
        for (float& x : inputs[lane]) x = c.amplitude * noise(random);
        // Each lane's cutoff is 2% above the previous one, e.g. lane 3 starts at 1.06 × gStart, so
        // lanes are not copies of each other.
        const float spread = 1.0f + 0.02f * lane;
        const float resonance = c.fourStages ? c.resonance * 2.8f : c.resonance;
        // Worked example: resonance 1 in two-stage low-pass gives (1/5.8) × 0.52 ≈ 0.0897; the
        // same in high-pass adds 1 first, giving ≈ 0.6097.
        lanes.feedbackGain[lane] = (resonance / 5.8f + (c.lowPass ? 0.0f : 1.0f)) * 0.52f;
        // Low-pass takes a stage output alone; high-pass adds the input and subtracts the second
        // or fourth stage, whichever the stage count selects.
        lanes.mixInput[lane] = c.lowPass ? 0.0f : 1.0f;
        lanes.mixSecond[lane] = c.fourStages ? 0.0f : (c.lowPass ? 1.0f : -1.0f);
        lanes.mixFourth[lane] = c.fourStages ? (c.lowPass ? 1.0f : -1.0f) : 0.0f;
        lanes.g[lane] = c.gStart * spread;
        // The step spreads the ramp over one block, so g reaches gEnd × spread at its last frame.
        lanes.gStep[lane] = (c.gEnd - c.gStart) * spread / static_cast<float>(frames);
        // Nonzero, distinct seeds per lane; their final values are compared to show both paths
        // advance the dither identically.
        lanes.dither[lane] = 1u + lane;
        // The lanes keep raw pointers into these vectors, so the vectors must not be resized while
        // the lanes are in use.
        lanes.input[lane] = inputs[lane].data();
        lanes.output[lane] = outputs[lane].data();
    }
}

TEST(LadderPaths, KernelLanesAgreeForEveryLaneCountTypeAndResonance) {
    REQUIRE_AVX2();
    const KernelCase cases[] = {
        {"one lane, two-stage low-pass", 1, true, false, 1.0f, 0.05f, 0.06f, 0.5f},
        {"seven lanes, four-stage low-pass near self-oscillation", 7, true, true, 50.0f, 0.2f, 0.2f, 0.8f},
        {"eight lanes, four-stage high-pass", 8, false, true, 3.0f, 0.01f, 0.4f, 1.0f},
        {"nine lanes: a group and one more", 9, true, false, 20.0f, 0.3f, 0.1f, 1.0f},
        {"every slot, hot input into the saturation", 32, true, true, 30.0f, 0.5f, 0.5f, 4.0f},
        {"every slot, quiet input near the denormal range", 32, false, false, 0.707f, 0.02f, 0.02f, 1e-30f},
    };
    const std::vector<float> saturation = saturationTable();
    constexpr int kFrames = kBlockLength;
    constexpr int kBlocks = 200;
    for (const KernelCase& c : cases) {
        SCOPED_TRACE(c.name);
        LadderLanes baseline, wide;
        std::vector<std::vector<float>> baselineIn, baselineOut, wideIn, wideOut;
        fillLanes(baseline, c, baselineIn, baselineOut, kFrames);
        fillLanes(wide, c, wideIn, wideOut, kFrames);
        std::vector<std::vector<float>> heardBaseline(c.lanes), heardWide(c.lanes);
        for (int block = 0; block < kBlocks; ++block) {
            // Both paths get the same block; each call overwrites its output buffers, which is why
            // they are appended below before the next call.
            runLadderLanes(baseline, c.lanes, kFrames, saturation.data(), LadderPath::kBaseline);
            runLadderLanes(wide, c.lanes, kFrames, saturation.data(), LadderPath::kAvx2);
            for (int lane = 0; lane < c.lanes; ++lane) {
                heardBaseline[lane].insert(heardBaseline[lane].end(), baselineOut[lane].begin(),
                                           baselineOut[lane].end());
                heardWide[lane].insert(heardWide[lane].end(), wideOut[lane].begin(), wideOut[lane].end());
                baseline.gStep[lane] = wide.gStep[lane] = 0.0f;  // later blocks hold the reached cutoff
            }
        }
        for (int lane = 0; lane < c.lanes; ++lane) {
            SCOPED_TRACE("lane " + std::to_string(lane));
            EXPECT_LE(test::largestDifference(heardBaseline[lane], heardWide[lane]).largest, kTolerance);
            // Dither state is integer, so it must match exactly, not within tolerance.
            EXPECT_EQ(baseline.dither[lane], wide.dither[lane]);
            // The feedback state left after 200 blocks must also agree, not just the audio.
            EXPECT_LE(std::fabs(baseline.feedback[lane] - wide.feedback[lane]), kTolerance);
        }
        // the filter did something: it is not comparing two silences
        EXPECT_GT(test::peakLevel(heardBaseline[0]), c.amplitude * 1e-3f);
    }
}

// Slots of every filter instance at once, as a stacked pad plays them: 32 slots through four
// four-stage filters with resonance, two lines detuned, pulse-width modulation and the ring buses.
std::vector<float> renderStackedPad(LadderPath path, float rate, bool fourStages, float resonance) {
    // Restores the caller's path on return; the engine below is created while the requested path
    // is set.
    PathGuard guard;
    EXPECT_TRUE(setPreferredLadderPath(path));
    auto engine = test::makeEngine(rate);
    test::DefaultProgram program;
    program.saw = 1;
    program.square = 1;
    program.triangle = 0;
    program.copies = 4;
    program.noise = 0.1f;
    program.send(*engine);
    for (int voice = 0; voice < kEngineVoiceCount; ++voice) {
        EngineCommand cmd{};
        cmd.voice = voice;
        cmd.resonance = resonance;
        cmd.cutoff = 300.0f;
        // High-pass cutoffs are 300 Hz on both lines; low-pass cutoffs rise by 200 Hz per voice,
        // e.g. voice 7 at 2900 Hz.
        engine->message(cmd, ENG_HP1_CUTOFF_RES);
        engine->message(cmd, ENG_HP2_CUTOFF_RES);
        cmd.cutoff = 1500.0f + 200.0f * voice;
        engine->message(cmd, ENG_LP1_CUTOFF_RES);
        engine->message(cmd, ENG_LP2_CUTOFF_RES);
        // switchOn selects four stages for both filter lines.
        cmd.switchOn = fourStages ? 1 : 0;
        engine->message(cmd, ENG_FILTER1_TYPE);
        engine->message(cmd, ENG_FILTER2_TYPE);
        cmd.factor = 1.004f;
        engine->message(cmd, ENG_OSC2_DETUNE);
        // oscillators → high-pass → low-pass → amplifiers on both lines
        engine->disconnect(57, -1, voice);
        engine->disconnect(64, -1, voice);
        engine->connect(0, 22, voice);
        engine->connect(6, 38, voice);
        engine->connect(3, 30, voice);
        engine->connect(7, 46, voice);
        engine->connect(8, 57, voice);
        engine->connect(9, 64, voice);
    }
    // One note per voice, five semitones apart from 40.
    for (int n = 0; n < kEngineVoiceCount; ++n) test::sendNote(*engine, 40 + 5 * n, true);
    std::vector<float> left, right;
    // Held for 0.4 s, then 0.1 s of release: 17640 and 4410 frames at 44.1 kHz.
    test::render(*engine, left, right, static_cast<int>(0.4f * rate));
    for (int n = 0; n < kEngineVoiceCount; ++n) test::sendNote(*engine, 40 + 5 * n, false);
    test::render(*engine, left, right, static_cast<int>(0.1f * rate));
    engine->free();
    // Right is appended after left, so one comparison covers both channels.
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(LadderPaths, EngineRendersAgreeOnBothPaths) {
    REQUIRE_AVX2();
    struct Case {
        const char* name;
        float rate;
        bool fourStages;
        float resonance;
    } const cases[] = {
        {"two stages, mild resonance, 44.1 kHz", 44100.0f, false, 0.5f},
        {"four stages, strong resonance, 44.1 kHz", 44100.0f, true, 8.0f},
        {"four stages, resonance at its ceiling, 96 kHz", 96000.0f, true, 50.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> baseline = renderStackedPad(LadderPath::kBaseline, c.rate, c.fourStages, c.resonance);
        const std::vector<float> wide = renderStackedPad(LadderPath::kAvx2, c.rate, c.fourStages, c.resonance);
        // The level check ensures the comparison is not between two silences.
        EXPECT_GT(test::peakLevel(baseline), 0.01f);
        EXPECT_LE(test::largestDifference(baseline, wide).largest, kTolerance);
    }
}

// Two filter modules wired as the test says, every slot sounding, fed a noisy saw.
struct FilterPair {
    enum Wiring { kApart, kSecondHearsFirst, kFirstHearsSecond, kFirstSweepsSecond };

    explicit FilterPair(LadderPath path) {
        PathGuard guard;
        EXPECT_TRUE(setPreferredLadderPath(path));
        FilterModule::Message config;
        config.historyLength = test::kTestHistory;
        // Both modules are initialised with 2 and 44.1 kHz, and init must return 0 for each.
        for (FilterModule* module : {&first, &second}) EXPECT_EQ(module->init(config, 2, 44100.0f), 0);
        for (int slot = 0; slot < kSlotCount; ++slot) {
            FilterModule::Message m;
            m.slot = slot;
            m.cutoffHz = 400.0f + 150.0f * slot;
            m.resonance = 0.1f * slot;
            // Every third slot is high-pass; the cutoff rises 150 Hz per slot from 400 Hz and
            // resonance 0.1 per slot.
            m.typeOrStages = slot % 3 == 0 ? FilterModule::kTypeHighPass : FilterModule::kTypeLowPass;
            for (FilterModule* module : {&first, &second}) {
                module->message(m, FilterModule::kCodeCutoff);
                // typeOrStages is reused: the stage count (slot % 2) goes out with kCodeStages,
                // then the type is put back for the slot-state message and the next module's
                // cutoff message.
                m.typeOrStages = slot % 2;
                module->message(m, FilterModule::kCodeStages);
                m.typeOrStages = slot % 3 == 0 ? FilterModule::kTypeHighPass : FilterModule::kTypeLowPass;
                m.state = kSlotSounding;
                module->message(m, FilterModule::kCodeSlotState);
            }
            // Output records are cached so wire() and render() can reach every slot without asking
            // the modules again.
            firstOut[slot] = first.output(0, slot);
            secondOut[slot] = second.output(0, slot);
            // Each slot of both modules initially hears the shared source; wire() may replace that
            // input later.
            first.connectAudioInput(&source.record, slot);
            second.connectAudioInput(&source.record, slot);
        }
    }
    // Rewires every slot while the pair plays.
    void wire(Wiring wiring) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (wiring == kFirstHearsSecond) first.connectAudioInput(secondOut[slot], slot);
            if (wiring == kSecondHearsFirst) second.connectAudioInput(firstOut[slot], slot);
            if (wiring == kFirstSweepsSecond) {  // the first's output moves the second's cutoff
                EXPECT_EQ(second.connectInput(FilterModule::kInputCutoffMod, firstOut[slot], slot, 6), 0);
            }
        }
    }
    ~FilterPair() {
        first.free();
        second.free();
    }

    // Both modules' outputs of every slot over `blocks` blocks, rendered together or one after the other.
    std::vector<float> render(int blocks, bool together) {
        std::vector<float> heard;
        // rendered carries across calls, so the source keeps its phase instead of restarting when
        // render is called again.
        for (int block = 0; block < blocks; ++block, ++rendered) {
            for (int i = 0; i < kBlockLength; ++i) {
                const int n = rendered * kBlockLength + i;
                // A sawtooth of period 97 from the sample index, e.g. n = 0 gives −1 and n = 96
                // gives ≈ 0.979, plus a small sine so the input is not strictly periodic.
                source.record.samples[i] = static_cast<float>((n % 97) / 48.5 - 1.0 + 0.05 * std::sin(n * 1.3));
            }
            if (together) {
                // One pass over both modules versus first then second; the test below checks the
                // two give identical output.
                FilterModule::processPair(first, second);
            } else {
                first.process();
                second.process();
            }
            // Per block, every slot of the first module, then every slot of the second.
            for (const SignalRecord* const* outputs : {firstOut, secondOut})
                for (int slot = 0; slot < kSlotCount; ++slot)
                    heard.insert(heard.end(), outputs[slot]->samples, outputs[slot]->samples + kBlockLength);
        }
        return heard;
    }

    test::TestSignal source;
    int rendered = 0;  // blocks so far
    FilterModule first, second;
    SignalRecord* firstOut[kSlotCount] = {};
    SignalRecord* secondOut[kSlotCount] = {};
};

// Rendering two modules in one pass gives what rendering them in turn gives, also when one hears
// or modulates the other (the second must take the first's block just rendered, the first the
// second's last).
TEST(LadderPaths, TwoModulesInOnePassSoundAsInTurn) {
    const struct {
        const char* name;
        FilterPair::Wiring wiring;
    } cases[] = {
        {"independent", FilterPair::kApart},
        {"second hears first", FilterPair::kSecondHearsFirst},
        {"first hears second", FilterPair::kFirstHearsSecond},
        {"first sweeps the second's cutoff", FilterPair::kFirstSweepsSecond},
    };
    for (LadderPath path : {LadderPath::kBaseline, LadderPath::kAvx2}) {
        // Unavailable paths are skipped one by one, so the baseline still runs on processors
        // without AVX2.
        if (!ladderPathAvailable(path)) continue;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (path == LadderPath::kAvx2 ? ", AVX2" : ", baseline"));
            // wired after some blocks, as a routing change arrives while notes sound
            FilterPair inTurn(path), together(path);
            // Ten blocks unwired first, so the rewiring lands on filters already holding state.
            std::vector<float> expected = inTurn.render(10, false);
            std::vector<float> heard = together.render(10, true);
            inTurn.wire(c.wiring);
            together.wire(c.wiring);
            const std::vector<float> laterInTurn = inTurn.render(30, false);
            const std::vector<float> laterTogether = together.render(30, true);
            expected.insert(expected.end(), laterInTurn.begin(), laterInTurn.end());
            heard.insert(heard.end(), laterTogether.begin(), laterTogether.end());
            EXPECT_GT(test::peakLevel(expected), 0.01f);
            // Both sides use the same path and arithmetic, so unlike the cross-path tests the
            // output must be bit-identical, with zero difference.
            EXPECT_EQ(test::largestDifference(expected, heard).largest, 0.0);
        }
    }
}

}  // namespace
}  // namespace obel
