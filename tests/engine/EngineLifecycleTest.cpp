// Construction, init, release and sample rate of the engine, and what it renders without any voice.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/EngineTables.h"
#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

// An engine that never got an init answers every request with nothing: no controller signal and no
// voice activity. Its pulls fill the whole request with zeros and report nothing buffered (more =
// 0).
TEST(EngineLifecycle, UninitialisedEnginePullsSilenceAndRefusesRequests) {
    auto engine = std::make_unique<SynthEngine>();
    EXPECT_FALSE(engine->isInitialised());
    EXPECT_EQ(engine->controllerSignal(kSourceModWheel, 0), nullptr);
    EXPECT_EQ(engine->voiceActivity(0), 0);

    HostOutputs out(2, 4096);
    int frames = 4096, more = 1;
    // The full 4096 frames come back in one call. An initialised engine delivers at most one
    // 44-frame block beyond its buffer per pull, but this engine has no blocks and simply writes
    // zeros.
    engine->pullReplacing(out.get(), 0, frames, more);
    EXPECT_EQ(frames, 4096);
    EXPECT_EQ(more, 0);
    EXPECT_EQ(peakLevel(out.data[0]), 0.0f);
    EXPECT_EQ(peakLevel(out.data[1]), 0.0f);

    HostOutputs kept(2, 100, 0.25f);
    frames = 100;
    // The accumulating pull adds silence, so the host's 0.25 is still there at the last frame.
    engine->pullAccumulating(kept.get(), 0, frames, more);
    EXPECT_EQ(frames, 100);
    EXPECT_EQ(kept.data[0][99], 0.25f);

    // Each of these must be callable on an engine that never allocated anything; the test passes
    // only if none of them crashes.
    engine->renderBlock();  // nothing to render from
    engine->reset();
    engine->free();
}

// Read-only tables are the process's: every engine lends its modules the same ones, and one
// engine's release leaves them to the others.
TEST(EngineLifecycle, EveryEngineOfTheProcessLendsTheSameTables) {
    // The second engine differs in rate and output count, yet it must hand out the very same table
    // pointers as the first.
    auto first = makeEngine();
    auto second = makeEngine(48000.0f, 10);
    EXPECT_EQ(first->sharedTables().sine().data, second->sharedTables().sine().data);
    EXPECT_EQ(first->sharedTables().exponent().data, second->sharedTables().exponent().data);
    EXPECT_EQ(first->sharedTables().tangent().data, second->sharedTables().tangent().data);
    EXPECT_EQ(first->sharedTables().power().data, second->sharedTables().power().data);
    // The raw pointer is kept so the tables can be read after the first engine's free. The reads
    // below show that one engine's release leaves the shared storage in place.
    const float* sine = second->sharedTables().sine().data;
    first->free();
    ASSERT_NE(second->sharedTables().sine().data, nullptr);
    EXPECT_EQ(sine[SharedTables::kSineEntries], sine[0]);  // guard entry still in place
    // Reading a quarter of the way into the table checks that the contents survived the first
    // free, not just the pointer.
    EXPECT_NEAR(sine[SharedTables::kSineEntries / 4], 1.0f - 0.005203f + 0.0015f, 1e-6f);
    second->free();
}

// free leaves the engine uninitialised and drops its table pointer. A second free on the same
// engine must do no harm, and a later pull still delivers the full request as zeros.
TEST(EngineLifecycle, InitAllocatesFreeReleasesAndCanRunTwice) {
    auto engine = makeEngine();
    EXPECT_TRUE(engine->isInitialised());
    EXPECT_EQ(engine->blockLength(), kBlockLength);
    // historyLength is the number of samples each signal record keeps readable ahead of its block;
    // the controller-signal test reads samples[-historyLength].
    EXPECT_EQ(engine->historyLength(), 9);
    EXPECT_FALSE(engine->hasVoiceOutputs());
    EXPECT_NE(engine->sharedTables().sine().data, nullptr);

    engine->free();
    EXPECT_FALSE(engine->isInitialised());
    EXPECT_EQ(engine->sharedTables().sine().data, nullptr);
    engine->free();

    // released buffers are never rendered from: pulls fall back to silence
    HostOutputs out(2, 64);
    int frames = 64, more = 0;
    engine->pullReplacing(out.get(), 0, frames, more);
    EXPECT_EQ(frames, 64);
    EXPECT_EQ(peakLevel(out.data[0]), 0.0f);
}

// Voice buffers come only with kTenOutputChannelCount outputs; stereo and nine outputs get none.
TEST(EngineLifecycle, TenOutputsAllocateVoiceBuffers) {
    EXPECT_TRUE(makeEngine(44100.0f, kTenOutputChannelCount)->hasVoiceOutputs());
    EXPECT_FALSE(makeEngine(44100.0f, 2)->hasVoiceOutputs());
    EXPECT_FALSE(makeEngine(44100.0f, 9)->hasVoiceOutputs());
}

// Zero, negative, NaN and infinite rates all make init return 1 and leave the engine
// uninitialised. Pulls still fill the request with zeros, and freeing twice is tolerated.
TEST(EngineLifecycle, UnusableRateFailsInitAndLeavesEngineSilent) {
    for (float rate :
         {0.0f, -44100.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(rate);
        auto engine = std::make_unique<SynthEngine>();
        EngineCommand cmd{};
        cmd.sampleRate = rate;
        cmd.count = 2;
        EXPECT_EQ(engine->init(cmd), 1);
        EXPECT_FALSE(engine->isInitialised());
        HostOutputs out(2, 50);
        int frames = 50, more = 0;
        engine->pullReplacing(out.get(), 0, frames, more);
        EXPECT_EQ(frames, 50);
        EXPECT_EQ(peakLevel(out.data[1]), 0.0f);
        engine->free();
        engine->free();
    }
}

// After init every slot is ended in both its current and previous state, with key -72 and fixed
// filter and line defaults.
TEST(EngineLifecycle, InitialStateOfSlotsZonesAndRouting) {
    auto engine = makeEngine();
    for (int s = 0; s < kSlotCount; ++s) {
        const SlotSettings& slot = engine->slot(s);
        EXPECT_EQ(slot.state, kSlotEnded);
        EXPECT_EQ(slot.previousState, kSlotEnded);
        EXPECT_EQ(slot.key, -72);
        EXPECT_FLOAT_EQ(slot.cutoff[kHighPass1], 10.0f);
        EXPECT_FLOAT_EQ(slot.cutoff[kLowPass2], 1000.0f);
        EXPECT_FLOAT_EQ(slot.line[kLine2].width, 0.2f);
    }
    // rows of the voices hold the default routes, the other rows are never used
    for (int d : {0, 57, 111})
        for (int v : {8, 31})
            for (int c = 0; c < kRoutingCellCount; ++c) EXPECT_EQ(engine->routingCell(d, v, c), -1);
    // Voices 0 and 7 bound the voice rows: destination 57 holds route 0 in both, while destination
    // 111 holds none.
    for (int v : {0, 7}) {
        EXPECT_EQ(engine->routingCell(57, v, 0), 0);    // oscillator I into amplifier I
        EXPECT_EQ(engine->routingCell(111, v, 0), -1);  // the matrix stays unrouted
    }
    EXPECT_EQ(engine->zone(0).channel, kOmniChannel);
    EXPECT_EQ(engine->zone(3).voiceCount, 0);
    EXPECT_EQ(engine->chordWindowBlocks(), 200);  // 200 ms of 1 ms blocks
    EXPECT_EQ(engine->copiesPerVoice(), 1);
    EXPECT_EQ(engine->noteRing().pending(), 0);
}

TEST(EngineLifecycle, ConstantTablesHoldTheirStoredValues) {
    // key frequencies keep two decimals, cut off except for four keys that round up
    const struct {
        int key;
        float hz;
    } keys[] = {{0, 0.0f},       {20, 0.0f},      {21, 27.5f},     {60, 261.62f},   {62, 293.66f},   {69, 440.0f},
                {108, 4186.01f}, {110, 4698.64f}, {115, 6271.93f}, {120, 8372.02f}, {127, 12543.85f}};
    // Keys 0 and 20 hold 0 Hz. The other keys are checked against the equal-tempered formula: for
    // key 60, 440 * 2^(-9/12) = 261.6256, stored as 261.62, which lies within 0.01 Hz plus one
    // part per million.
    for (const auto& k : keys) EXPECT_FLOAT_EQ(kKeyFrequencyTable[k.key], k.hz) << "key " << k.key;
    for (int key = kLowestKey; key < kKeyCount; ++key) {
        const double exact = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        EXPECT_NEAR(kKeyFrequencyTable[key], exact, 0.01 + exact * 1e-6) << "key " << key;
    }
    // The shaper table samples tanh in steps of 0.1, so entry 10 is tanh(1.0), about 0.7616.
    for (int i = 0; i < kShaperEntries; ++i) EXPECT_NEAR(kShaperTable[i], std::tanh(i / 10.0), 5e-7 + 1e-7) << i;
}

// The wheel smooths once per block with a 3 ms time constant counted in samples, so it reaches
// 1 - 1/e of a step after 3 * rate / 1000 blocks. Before any sample-rate command the rate of init
// applies; the command moves it.
TEST(EngineLifecycle, ControllerSmoothingFollowsTheRate) {
    const struct {
        float initRate;
        float commandRate;  // 0: no sample-rate command
    } cases[] = {{44100.0f, 0.0f}, {96000.0f, 0.0f}, {44100.0f, 48000.0f}, {22050.0f, 96000.0f}};
    // The rate that counts is the last one given: the command's rate if one is sent, otherwise
    // init's. The wheel needs ceil(3 * 44100 / 1000) = ceil(132.3) = 133 blocks at 44.1 kHz and
    // 288 at 96 kHz.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.initRate << " -> " << c.commandRate);
        auto engine = makeEngine(c.initRate, 2, false);
        EngineCommand cmd{};
        float rate = c.initRate;
        if (c.commandRate > 0.0f) {
            cmd.sampleRate = rate = c.commandRate;
            engine->message(cmd, ENG_SAMPLE_RATE);
        }
        cmd.wheel = 1.0f;
        engine->message(cmd, ENG_WHEEL);
        const SignalRecord* wheel = engine->controllerSignal(kSourceModWheel, 0);
        ASSERT_NE(wheel, nullptr);

        HostOutputs out(2, kBlockLength);
        int blocks = 0;
        // The 10000-block cap ends the loop if the wheel never gets there, so the expectation
        // fails instead of the test hanging.
        while (wheel->samples[0] < 1.0f - 1.0f / std::exp(1.0f) && blocks < 10000) {
            pullAll(*engine, out.get(), kBlockLength);
            ASSERT_TRUE(std::isfinite(wheel->samples[0]));
            ++blocks;
        }
        EXPECT_NEAR(blocks, std::ceil(3.0 * rate / 1000.0), 1.0);
        // Both timings derive from the same rate. At 48 kHz that is 48 samples per ms, and a
        // 44-frame block lasts 44 * 1000 / 48000 = 0.9167 ms.
        EXPECT_FLOAT_EQ(engine->samplesPerMs(), rate * 0.001f);
        EXPECT_NEAR(engine->blockDurationMs(), kBlockLength * 1000.0 / rate, 1e-3);
    }
}

// A bend jump of more than half the range moves with the fast coefficient (0.02 ms), then the rest
// glides with the slow one (0.8 ms, about 35 blocks at 44.1 kHz).
TEST(EngineLifecycle, PitchBendJumpsFastThenSettlesSlowly) {
    auto engine = makeEngine();
    EngineCommand cmd{};
    cmd.bend = 1.0f;
    engine->message(cmd, ENG_BEND);
    HostOutputs out(2, kBlockLength);
    pullAll(*engine, out.get(), kBlockLength);
    const float first = engine->controllers().bend;
    // The first block uses the fast coefficient. 0.02 ms at 44.1 samples per ms is 0.882 samples,
    // so the step covers 1 - e^(-1/0.882), about 0.678 of the jump.
    EXPECT_NEAR(first, 1.0 - std::exp(-1.0 / (0.02 * 44.1)), 1e-4);

    const float remaining = 1.0f - first;
    int blocks = 0;
    while (1.0f - engine->controllers().bend > remaining / std::exp(1.0f) && blocks < 1000) {
        pullAll(*engine, out.get(), kBlockLength);
        ++blocks;
    }
    // The remaining gap shrinks to 1/e with the slow coefficient: 0.8 * 44.1 = 35.28, so ceil
    // gives 36 blocks, give or take one.
    EXPECT_NEAR(blocks, std::ceil(0.8 * 44.1), 1.0);
}

// Both with and without the sample-rate command, a ten-output engine must render 4410 frames below
// kSilence on every output and keep the global aftertouch finite.
TEST(EngineLifecycle, RenderWithoutCommandsIsSilentAndFinite) {
    for (bool sendRate : {false, true}) {
        auto engine = makeEngine(48000.0f, kTenOutputChannelCount, sendRate);
        HostOutputs out(kTenOutputChannelCount, 4410);
        pullAll(*engine, out.get(), 4410);
        for (int c = 0; c < kTenOutputChannelCount; ++c) EXPECT_LT(peakLevel(out.data[c]), kSilence) << "output " << c;
        EXPECT_TRUE(std::isfinite(engine->controllers().globalAftertouch));
    }
}

TEST(EngineLifecycle, ControllerSignalsAreControlRateRecordsWithHistory) {
    auto engine = makeEngine();
    const struct {
        int source;
        int secondFlag;
        int kind;
        bool engineWide;
    } signals[] = {{kSourceKeyFollow, 0, SignalRecord::kFloatSignal, false},
                   {kSourceKeyboardBrilliance, 0, SignalRecord::kFloatSignal, false},
                   {kSourceKeyboardLevel, 0, SignalRecord::kFloatSignal, false},
                   {kSourceGate, 0, SignalRecord::kGate, false},
                   {kSourceModWheel, 1, SignalRecord::kFloatSignal, true},
                   {kSourceVelocity, 0, SignalRecord::kFloatSignal, false},
                   {kSourceAftertouch, 0, SignalRecord::kFloatSignal, false},
                   {kSourcePitchBend, 1, SignalRecord::kFloatSignal, false},
                   {kSourceExpression, 1, SignalRecord::kFloatSignal, true},
                   {kSourceGlobalAftertouch, 1, SignalRecord::kFloatSignal, true}};
    // The count starts from what the default routes already hold, so only this test's own requests
    // are added on top.
    int users = engine->controllerUserCount();  // the default routes hold some already
    for (const auto& s : signals) {
        SCOPED_TRACE(s.source);
        // Each request raises the user count, even when voices 0 and 31 get back the same
        // engine-wide record. That is why the count rises by 2 per source.
        SignalRecord* first = engine->controllerSignal(s.source, 0);
        SignalRecord* last = engine->controllerSignal(s.source, 31);
        users += 2;
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->rate, SignalRecord::kControlRate);
        EXPECT_EQ(first->secondFlag, s.secondFlag);
        EXPECT_EQ(first->kind, s.kind);
        EXPECT_EQ(first->historyLength, engine->historyLength());
        EXPECT_EQ(first->blockLength, kBlockLength);
        // Wheel, expression and global aftertouch are one record for the whole engine; every other
        // source gives voices 0 and 31 separate records.
        EXPECT_EQ(first == last, s.engineWide);
        if (s.kind == SignalRecord::kGate) {
            ASSERT_NE(first->intSamples, nullptr);
            EXPECT_EQ(first->intSamples[kGateOn], 0);
        } else {
            ASSERT_NE(first->samples, nullptr);
            // the history ahead of the block is readable and zeroed
            EXPECT_EQ(first->samples[-engine->historyLength()], 0.0f);
        }
    }
    EXPECT_EQ(engine->controllerUserCount(), users);
    // Sources 11 and 0 get no record and leave the count as it was.
    EXPECT_EQ(engine->controllerSignal(11, 0), nullptr);
    EXPECT_EQ(engine->controllerSignal(0, 0), nullptr);
    EXPECT_EQ(engine->controllerUserCount(), users);
    // The count stops at zero however often it is released. It is one count for the whole engine,
    // since releasing only the gate source brings it all the way down.
    for (int i = 0; i < users + 5; ++i) engine->releaseControllerSignal(kSourceGate, 0);  // never below 0
    EXPECT_EQ(engine->controllerUserCount(), 0);
}
