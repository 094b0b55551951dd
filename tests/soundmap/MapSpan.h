// A placement stretches its points over the whole map: on both axes the smallest coordinate is 0
// and the largest 1023.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>

namespace obel::test {

// position(point) gives the point's (x, y) as a pair of floats.
template <class Points, class Position>
void expectPointsSpanTheMap(const Points& points, Position position) {
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (const auto& point : points) {
        const auto [x, y] = position(point);
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    EXPECT_EQ(minX, 0.0f);
    EXPECT_EQ(maxX, 1023.0f);
    EXPECT_EQ(minY, 0.0f);
    EXPECT_EQ(maxY, 1023.0f);
}

}  // namespace obel::test
