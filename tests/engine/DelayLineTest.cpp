// The ring delay line: its inverted B-spline read across the ring's wrap, clearing, reads kept inside
// the ring, a size that follows the rate within the room allocated once, and memory that becomes
// resident only where the ring is written.
#include "engine/DelayLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>

using obel::DelayLine;

namespace {

// A line at 44.1 kHz fed with a ramp 1, 2, 3, ... so a value tells how far back it lies.
struct DelayLineOnRamp : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(line.init(44100.0f, DelayLine::capacityFor(44100.0f, 20.0f)));  // 885 samples
        for (int i = 1; i <= pushed; ++i) line.push(static_cast<float>(i));
    }
    DelayLine line;
    int pushed = 2000;  // wraps the ring twice: the newest sample sits near the ring's start
};

}  // namespace

TEST_F(DelayLineOnRamp, ZeroDelayAveragesNewestTwoWithInvertedSign) {
    EXPECT_FLOAT_EQ(line.read(0.0f), -0.5f * (pushed + (pushed - 1)));
}

TEST_F(DelayLineOnRamp, SplineCentreLiesHalfASampleBehindTheDelay) {
    // On a ramp the spline returns its centre: d + 0.5 samples behind the newest sample.
    for (float samples : {1.0f, 10.25f, 100.5f, 500.75f}) {
        const float ms = samples / 44.1f;
        const double d = static_cast<double>(ms) * 44.1f;
        EXPECT_NEAR(line.read(ms), -(pushed - d - 0.5), 2e-3) << samples << " samples";
    }
}

// Every delay the ring holds, those whose samples straddle the wrap included.
TEST_F(DelayLineOnRamp, EveryDelayReadsItsDistanceBackAcrossTheWrap) {
    for (int samples = 0; samples <= line.capacity() - 2; ++samples) {
        for (float fraction : {0.0f, 0.5f}) {
            const float ms = (static_cast<float>(samples) + fraction) / 44.1f;
            if (ms > line.longestDelayMs()) continue;
            const double d = static_cast<double>(ms) * 44.1f;
            ASSERT_NEAR(line.read(ms), -(pushed - d - 0.5), 2e-3) << samples << " samples";
        }
    }
}

TEST_F(DelayLineOnRamp, ReadsPastTheBufferStopTwoSamplesShortOfItsEnd) {
    const float longest = line.longestDelayMs();
    EXPECT_NEAR(longest * 44.1f, line.capacity() - 2, 1e-2);
    const float atLimit = line.read(longest);
    // Beyond the end the spline would reach before the buffer's first element.
    EXPECT_FLOAT_EQ(line.read(longest + 0.1f), atLimit);
    EXPECT_FLOAT_EQ(line.read(1e9f), atLimit);
    EXPECT_FLOAT_EQ(line.read(std::numeric_limits<float>::infinity()), atLimit);
    EXPECT_NEAR(atLimit, -(pushed - (line.capacity() - 2) - 0.5), 1e-3);
}

TEST_F(DelayLineOnRamp, NegativeOrNaNDelayReadsZeroDelay) {
    const float atZero = line.read(0.0f);
    EXPECT_FLOAT_EQ(line.read(-5.0f), atZero);
    EXPECT_FLOAT_EQ(line.read(std::numeric_limits<float>::quiet_NaN()), atZero);
}

TEST(DelayLine, ConstantSignalReadsItsNegativeAtEveryDelay) {
    DelayLine line;
    ASSERT_TRUE(line.init(48000.0f, DelayLine::capacityFor(48000.0f, 5.0f)));
    for (int i = 0; i < 1000; ++i) line.push(0.25f);
    for (float ms : {0.0f, 0.013f, 1.0f, 3.3f, 4.9f}) EXPECT_NEAR(line.read(ms), -0.25f, 1e-6f) << ms;
}

TEST(DelayLine, ClearSilencesEveryDelayUntilNewSamplesArrive) {
    DelayLine line;
    ASSERT_TRUE(line.init(96000.0f, DelayLine::capacityFor(96000.0f, 5.0f)));
    for (int i = 0; i < 700; ++i) line.push(1.0f);
    line.clear();
    for (float ms : {0.0f, 1.0f, 4.9f}) EXPECT_EQ(line.read(ms), 0.0f);
    line.push(1.0f);
    EXPECT_FLOAT_EQ(line.read(0.0f), -0.5f);
}

// A line holds what its longest delay needs at the rate in use, and no more: a new rate sizes it anew.
TEST(DelayLine, SizedForTheRateInUse) {
    struct Case {
        float rate;
        float longestMs;
        int capacity;
    };
    const Case cases[] = {{44100.0f, 1000.0f, 44103},
                          {48000.0f, 5001.0f, 240051},
                          {96000.0f, 7.5f, 723},
                          {192000.0f, 1000.0f, 192003},
                          {8000.0f, 0.0f, 3}};
    for (const Case& c : cases) {
        DelayLine line;
        ASSERT_TRUE(line.init(c.rate, DelayLine::capacityFor(c.rate, c.longestMs))) << c.rate;
        EXPECT_EQ(line.capacity(), c.capacity) << c.rate;
        EXPECT_GE(line.longestDelayMs(), c.longestMs) << c.rate;
    }
    DelayLine line;
    ASSERT_TRUE(line.init(44100.0f, DelayLine::capacityFor(44100.0f, 1000.0f)));
    for (int i = 0; i < 100; ++i) line.push(1.0f);
    ASSERT_TRUE(line.init(96000.0f, DelayLine::capacityFor(96000.0f, 1000.0f)));
    EXPECT_EQ(line.capacity(), 96003);
    EXPECT_EQ(line.read(0.5f), 0.0f);      // the new line starts empty
    EXPECT_FALSE(line.init(44100.0f, 2));  // no room for the spline
    EXPECT_FALSE(line.isReady());
    line.free();
    line.free();  // a second release does nothing
    EXPECT_FALSE(line.isReady());
}

// One room serves every length within it: each new length starts empty (also where an earlier,
// longer ring wrote), reads its delays back across its own wrap, and a length beyond the room is
// held to the room.
TEST(DelayLine, EveryLengthWithinTheRoomStartsEmptyAndReadsBackItsDelays) {
    constexpr int kRoom = 1000;
    DelayLine line;
    ASSERT_TRUE(line.init(44100.0f, kRoom));
    for (int i = 0; i < 2 * kRoom; ++i) line.push(1.0f);  // the whole room written
    // a shorter ring written only in part, then the whole room again: none of the first writes is left
    ASSERT_TRUE(line.setCapacity(44100.0f, 400));
    for (int i = 0; i < 10; ++i) line.push(1.0f);
    ASSERT_TRUE(line.setCapacity(44100.0f, kRoom));
    for (int samples = 0; samples <= kRoom - 2; ++samples)
        ASSERT_EQ(line.read(static_cast<float>(samples) / 44.1f), 0.0f) << samples << " samples";

    struct Case {
        float rate;
        int capacity;  // asked for
        int held;      // what the ring gets
    };
    const Case cases[] = {{44100.0f, 400, 400}, {96000.0f, kRoom, kRoom}, {22050.0f, 3, 3},
                          {48000.0f, 999, 999}, {192000.0f, 5000, kRoom}, {44100.0f, 885, 885}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        ASSERT_TRUE(line.setCapacity(c.rate, c.capacity));
        ASSERT_EQ(line.capacity(), c.held);
        EXPECT_EQ(line.room(), kRoom);
        const float samplesPerMs = c.rate * 0.001f;
        for (int samples = 0; samples <= c.held - 2; ++samples)
            ASSERT_EQ(line.read(static_cast<float>(samples) / samplesPerMs), 0.0f) << samples << " samples";

        // a ramp twice round the new ring: each delay reads its distance back
        const int pushed = 2 * c.held + 7;
        for (int i = 1; i <= pushed; ++i) line.push(static_cast<float>(i));
        for (int samples = 0; samples <= c.held - 2; ++samples) {
            const float ms = static_cast<float>(samples) / samplesPerMs;
            const double d = static_cast<double>(ms) * samplesPerMs;
            ASSERT_NEAR(line.read(ms), -(pushed - d - 0.5), 2e-3) << samples << " samples";
        }
    }

    EXPECT_FALSE(line.setCapacity(44100.0f, 2));  // no room for the spline
    EXPECT_FALSE(line.isReady());
    ASSERT_TRUE(line.setCapacity(44100.0f, 500));
    EXPECT_TRUE(line.isReady());
    EXPECT_EQ(line.read(1.0f), 0.0f);
}

namespace {

long residentBytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

}  // namespace

// A line with room for far more than its ring costs only what is written into it: the room is fresh
// zero pages, and clears and length changes zero only what was written since the last zeroing.
TEST(DelayLine, ClearsAndLengthChangesTouchOnlyWhatWasWritten) {
    constexpr int kRoom = 16 << 20;  // 64 MB of floats
    constexpr long kTouchedAtMost = 8L << 20;
    const long before = residentBytes();
    DelayLine line;
    ASSERT_TRUE(line.init(44100.0f, kRoom));
    for (int round = 0; round < 3; ++round) {
        for (float rate : {96000.0f, 44100.0f, 22050.0f}) {
            ASSERT_TRUE(line.setCapacity(rate, kRoom / (round + 1)));
            for (int i = 0; i < 10000; ++i) line.push(1.0f);
            line.clear();
            EXPECT_EQ(line.read(100.0f), 0.0f);
            for (int i = 0; i < 10000; ++i) line.push(1.0f);
        }
    }
    EXPECT_LT(residentBytes() - before, kTouchedAtMost);
}
