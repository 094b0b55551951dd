// The lookup tables the engine lends to its modules.
#include "engine/SharedTables.h"

#include <gtest/gtest.h>

#include <cmath>

using obel::SharedTables;

// The exponent table has 241 entries with 1.0 at index 120 and twelve entries per doubling. So
// index 132 is 2.0, and the two ends, 120 entries or ten doublings away, are 2^-10 and 2^10.
TEST(SharedTables, ExponentSpansTenOctavesAroundUnity) {
    SharedTables tables;
    ASSERT_TRUE(tables.build());
    const auto e = tables.exponent();
    EXPECT_EQ(e.count, 241);
    EXPECT_FLOAT_EQ(e.data[120], 1.0f);
    EXPECT_NEAR(e.data[132], 2.0f, 1e-5f);
    EXPECT_NEAR(e.data[0], 1.0f / 1024.0f, 1e-8f);
    EXPECT_NEAR(e.data[240], 1024.0f, 1e-2f);
}

TEST(SharedTables, SineHasGuardAndHarmonicColour) {
    SharedTables tables;
    ASSERT_TRUE(tables.build());
    const auto s = tables.sine();
    // The guard entry at 8192 equals entry 0, one full period of 8192 entries later. Index 2048 is
    // therefore the quarter period checked below.
    EXPECT_EQ(s.data[8192], s.data[0]);
    // at a quarter period: sin + 0.013867 sin(pi) + 0.005203 sin(3pi/2) + 0.0015 sin(5pi/2)
    EXPECT_NEAR(s.data[2048], 1.0f - 0.005203f + 0.0015f, 1e-6f);
}

TEST(SharedTables, TangentAndPowerRanges) {
    SharedTables tables;
    ASSERT_TRUE(tables.build());
    EXPECT_FLOAT_EQ(tables.tangent().data[0], 0.0f);
    EXPECT_NEAR(tables.tangent().data[4096], 1.0f, 1e-6f);
    // The power table runs from 256^-3 at index 0 to 1.0 at index 4096. After release the sine
    // table's data pointer is null.
    EXPECT_NEAR(tables.power().data[0], 1.0f / (256.0f * 256.0f * 256.0f), 1e-12f);
    EXPECT_NEAR(tables.power().data[4096], 1.0f, 1e-6f);
    tables.release();
    EXPECT_EQ(tables.sine().data, nullptr);
}
