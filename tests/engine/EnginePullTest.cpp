// The pulls: host block sizes against the engine's 44-frame blocks, channel layouts and reset.
#include <gtest/gtest.h>

#include "tests/support/engine/EngineTestSupport.h"

using namespace obel;
using namespace obel::test;

// Every host block size is delivered exactly, one rendered block per pull at most, and the engine
// never holds more than 43 frames between pulls.
TEST(EnginePull, HostBlockSizesAreDeliveredExactly) {
    // Sizes around the block length (43, 44, 45), a single frame, and a size spanning many blocks
    // cover partial, exact and multi-block pulls.
    for (int hostBlock : {1, 43, 44, 45, 100, 4096}) {
        SCOPED_TRACE(hostBlock);
        auto engine = makeEngine();
        HostOutputs out(2, hostBlock);
        int totalDelivered = 0;
        for (int callback = 0; callback < 5; ++callback) {
            int delivered = 0;
            while (delivered < hostBlock) {
                // more starts at -1 so that a pull which left it untouched fails the check below.
                int frames = hostBlock - delivered, more = -1;
                const int bufferedBefore = engine->bufferedFrames();
                engine->pullReplacing(out.get(), delivered, frames, more);
                ASSERT_GT(frames, 0);
                ASSERT_LE(frames, hostBlock - delivered);
                // A pull gives at most what was buffered plus one newly rendered block, and it
                // leaves fewer than 44 frames buffered.
                ASSERT_LE(frames, bufferedBefore + kBlockLength);
                ASSERT_LE(engine->bufferedFrames(), kBlockLength - 1);
                // more reports whether any frames remain buffered after the pull.
                EXPECT_EQ(more, engine->bufferedFrames() > 0 ? 1 : 0);
                delivered += frames;
            }
            totalDelivered += delivered;
            // whatever was rendered is delivered or still buffered, in whole blocks
            EXPECT_EQ((totalDelivered + engine->bufferedFrames()) % kBlockLength, 0);
            EXPECT_LT(peakLevel(out.data[0]), kSilence);
            EXPECT_LT(peakLevel(out.data[1]), kSilence);
        }
        EXPECT_EQ(totalDelivered, 5 * hostBlock);
    }
}

TEST(EnginePull, OnePullRendersAtMostOneBlock) {
    auto engine = makeEngine();
    HostOutputs out(2, 100);
    int frames = 100, more = -1;
    engine->pullReplacing(out.get(), 0, frames, more);
    // A request for 100 frames from an empty buffer renders one block and returns its 44 frames
    // with nothing left over, so more is 0.
    EXPECT_EQ(frames, 44);
    EXPECT_EQ(more, 0);
    EXPECT_TRUE(std::isnan(out.data[0][44]));  // nothing written past the delivered frames

    // ten frames: one block rendered, 34 kept; the next three pulls come from the buffer
    const int expectedBuffered[] = {34, 24, 14, 4, 38};
    // The first 10-frame pull renders 44 frames and keeps 34; the next three pulls leave 24, 14
    // and 4. The fifth pull needs 10 frames but has only 4, so it renders another block: 4 + 44 -
    // 10 = 38.
    for (int remaining : expectedBuffered) {
        frames = 10;
        engine->pullReplacing(out.get(), 0, frames, more);
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(engine->bufferedFrames(), remaining);
        EXPECT_EQ(more, 1);
    }
}

// Zero and negative requests render nothing and report both frames and more as 0. The host buffer
// keeps its NaN fill.
TEST(EnginePull, ZeroOrNegativeFramesDeliverNothing) {
    auto engine = makeEngine();
    HostOutputs out(2, 8);
    for (int wanted : {0, -5}) {
        int frames = wanted, more = -1;
        engine->pullReplacing(out.get(), 0, frames, more);
        EXPECT_EQ(frames, 0);
        EXPECT_EQ(more, 0);
        EXPECT_EQ(engine->bufferedFrames(), 0);
    }
    EXPECT_TRUE(std::isnan(out.data[0][0]));
}

// Accumulating silence over the host's data leaves 0.25 in every frame of both channels.
TEST(EnginePull, AccumulatingAddsToWhatTheHostHolds) {
    auto engine = makeEngine();
    HostOutputs out(2, 4096, 0.25f);
    pullAll(*engine, out.get(), 4096, true);
    for (const auto& channel : out.data) {
        for (float sample : channel) ASSERT_EQ(sample, 0.25f);
    }
}

TEST(EnginePull, MonoLayoutWritesOnlyTheFirstOutput) {
    auto engine = makeEngine(44100.0f, 1);
    std::vector<float> left(500, 1.0f);
    float* outputs[1] = {left.data()};  // a mono host hands over a single pointer
    // With one output the engine may use only the first pointer, since the array here holds just
    // one.
    pullAll(*engine, outputs, 500);
    EXPECT_LT(peakLevel(left), kSilence);
}

TEST(EnginePull, TenOutputsSkipNullVoiceOutputs) {
    auto engine = makeEngine(44100.0f, kTenOutputChannelCount);
    HostOutputs out(kTenOutputChannelCount, 300);
    out.pointers[2 + 3] = nullptr;  // the host leaves voice 4's output unconnected
    pullAll(*engine, out.get(), 300);
    for (int c = 0; c < kTenOutputChannelCount; ++c) {
        // Index 5 is the nulled voice output: its backing data keeps the NaN fill, so nothing was
        // written through it.
        if (c == 5)
            EXPECT_TRUE(std::isnan(out.data[c][0]));
        else
            EXPECT_LT(peakLevel(out.data[c]), kSilence) << "output " << c;
    }
}

TEST(EnginePull, OffsetPlacesFramesInsideTheHostBuffer) {
    auto engine = makeEngine();
    HostOutputs out(2, 64);
    int frames = 20, more = 0;
    // An offset of 30 with 20 frames writes frames 30 to 49 only; frames 29 and 50 stay NaN.
    engine->pullReplacing(out.get(), 30, frames, more);
    EXPECT_EQ(frames, 20);
    EXPECT_TRUE(std::isnan(out.data[0][29]));
    EXPECT_LT(peakLevel(out.data[0], 30, 50), kSilence);
    EXPECT_TRUE(std::isnan(out.data[0][50]));
}

// After a 10-frame pull, 34 frames wait in the buffer. reset keeps that count, but those frames
// then come back as zeros. They are served without rendering a new block, which leaves more at 0.
TEST(EnginePull, ResetKeepsBufferedFramesAsSilence) {
    auto engine = makeEngine(44100.0f, kTenOutputChannelCount);
    HostOutputs out(kTenOutputChannelCount, 64);
    int frames = 10, more = 0;
    engine->pullReplacing(out.get(), 0, frames, more);
    ASSERT_EQ(engine->bufferedFrames(), 34);

    engine->reset();
    EXPECT_EQ(engine->bufferedFrames(), 34);
    for (int s = 0; s < kSlotCount; ++s) EXPECT_EQ(engine->slot(s).state, kSlotEnded);

    HostOutputs after(kTenOutputChannelCount, 64);
    frames = 34;
    engine->pullReplacing(after.get(), 0, frames, more);
    EXPECT_EQ(frames, 34);  // served from the buffer, no new block
    EXPECT_EQ(more, 0);
    EXPECT_EQ(engine->bufferedFrames(), 0);
    for (int c = 0; c < kTenOutputChannelCount; ++c) EXPECT_EQ(peakLevel(after.data[c], 0, 34), 0.0f);
}

// allNotesOffAndReset queues a single kAllNotesOff cell in the note ring. The 44-frame pull
// renders exactly one block, and that block empties the ring.
TEST(EnginePull, AllNotesOffAndResetQueuesAnAllNotesOff) {
    auto engine = makeEngine();
    engine->allNotesOffAndReset();
    ASSERT_EQ(engine->noteRing().pending(), 1);
    EXPECT_EQ(engine->noteRing().cell(0).key, NoteRing::kAllNotesOff);
    HostOutputs out(2, 44);
    pullAll(*engine, out.get(), 44);
    EXPECT_EQ(engine->noteRing().pending(), 0);  // the next block drains it
}
