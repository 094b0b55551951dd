// The scaler engines: the matrices of each step and the points they give, degenerate inputs included.
#include "soundmap/CBasicScalerEngine.h"
#include "tests/soundmap/MapSpan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace obel {
namespace {

// Runs the steps one by one so that each matrix can be looked at.
struct Steps {
    Eigen::MatrixXf distances, transformed, eigenvectors;
    Eigen::VectorXf eigenvalues;
    std::vector<MapPoint> points;

    Steps(CBasicScalerEngine& engine, const std::vector<FeatureVector>& vectors) {
        engine.computeDistances(distances, vectors);
        engine.transform(transformed, distances);
        engine.decompose(eigenvectors, eigenvalues, transformed);
        engine.computeCoordinates(points, eigenvectors, eigenvalues);
        engine.normalise(points);
    }
};

std::vector<FeatureVector> sampleVectors() {
    std::vector<FeatureVector> vectors;
    for (int k = 0; k < 9; ++k)
        vectors.push_back(
            {static_cast<float>(k % 3), std::sin(static_cast<float>(k)), static_cast<float>(k * k) / 10.0f, 1.0f});
    return vectors;
}

TEST(ScalerEngine, MatricesOfTheMdsSteps) {
    CMDSScalerEngine engine;
    const Steps steps(engine, sampleVectors());
    const Eigen::Index n = steps.distances.rows();
    ASSERT_EQ(n, 9);
    for (Eigen::Index i = 0; i < n; ++i) {
        EXPECT_EQ(steps.distances(i, i), 0.0f);
        for (Eigen::Index j = 0; j < n; ++j) EXPECT_EQ(steps.distances(i, j), steps.distances(j, i));
        EXPECT_NEAR(steps.transformed.row(i).sum(), 0.0f, 1e-3f) << "row " << i << " of the centred matrix";
    }
    for (Eigen::Index k = 1; k < n; ++k)
        EXPECT_LE(steps.eigenvalues(k - 1), steps.eigenvalues(k)) << "eigenvalues rise";
    test::expectPointsSpanTheMap(steps.points, [](const MapPoint& p) { return p; });
}

TEST(ScalerEngine, RightTrianglePlacedUpToMirroring) {
    std::vector<MapPoint> points;
    CMDSScalerEngine().scale(points, {{0, 0}, {3, 0}, {0, 4}});
    ASSERT_EQ(points.size(), 3u);
    const MapPoint expected[] = {{715.0f, 0.0f}, {1023.0f, 1023.0f}, {0.0f, 783.4f}};
    const bool mirrorX = std::abs(points[1].first - 1023.0f) > 1.0f;
    const bool mirrorY = std::abs(points[1].second - 1023.0f) > 1.0f;
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(points[k].first, mirrorX ? 1023.0f - expected[k].first : expected[k].first, 0.1f);
        EXPECT_NEAR(points[k].second, mirrorY ? 1023.0f - expected[k].second : expected[k].second, 0.1f);
    }
}

TEST(ScalerEngine, OrderAlongOneVaryingComponentKept) {
    std::vector<FeatureVector> vectors;
    const float values[] = {0.5f, 3.0f, 1.0f, 7.0f, 2.0f};
    for (float v : values) vectors.push_back({1.0f, v, 2.0f});
    std::vector<MapPoint> points;
    CMDSScalerEngine().scale(points, vectors);
    ASSERT_EQ(points.size(), 5u);
    // Order by the component, then the x values must rise or fall monotonically.
    std::vector<std::size_t> order = {0, 2, 4, 1, 3};
    const bool rising = points[order.front()].first < points[order.back()].first;
    for (std::size_t k = 1; k < order.size(); ++k)
        EXPECT_EQ(points[order[k - 1]].first < points[order[k]].first, rising) << k;
    EXPECT_EQ(std::min(points[0].first, points[3].first), 0.0f);
    EXPECT_EQ(std::max(points[0].first, points[3].first), 1023.0f);
    // One varying component leaves the second axis without spread: the middle of the map.
    for (const MapPoint& p : points) EXPECT_TRUE(std::isfinite(p.second));
}

TEST(ScalerEngine, DegenerateInputsGiveFinitePointsInRange) {
    const struct {
        const char* what;
        std::vector<FeatureVector> vectors;
        std::size_t points;
        bool xMiddle, yMiddle;
    } cases[] = {
        {"no vectors", {}, 0, false, false},
        {"one vector", {{1, 2, 3}}, 1, true, true},
        {"two equal vectors", {{1, 2}, {1, 2}}, 2, true, true},
        {"three equal vectors", {{5}, {5}, {5}}, 3, true, true},
        {"all on one line", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, 4, false, false},
        {"a shorter vector", {{0, 0, 0}, {1}, {0, 2, 0}}, 3, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MapPoint> points;
        CMDSScalerEngine().scale(points, c.vectors);
        ASSERT_EQ(points.size(), c.points);
        for (const MapPoint& p : points) {
            EXPECT_TRUE(std::isfinite(p.first) && std::isfinite(p.second));
            EXPECT_GE(p.first, 0.0f);
            EXPECT_LE(p.first, 1023.0f);
            EXPECT_GE(p.second, 0.0f);
            EXPECT_LE(p.second, 1023.0f);
            if (c.xMiddle) {
                EXPECT_EQ(p.first, 511.5f);
            }
            if (c.yMiddle) {
                EXPECT_EQ(p.second, 511.5f);
            }
        }
    }
}

TEST(ScalerEngine, NegativeEigenvalueAxisIsTheMiddle) {
    CMDSScalerEngine engine;
    Eigen::MatrixXf vectors = Eigen::MatrixXf::Identity(3, 3);
    Eigen::VectorXf values(3);
    values << -1.0f, -0.5f, 4.0f;
    std::vector<MapPoint> points;
    engine.computeCoordinates(points, vectors, values);
    engine.normalise(points);
    ASSERT_EQ(points.size(), 3u);
    for (const MapPoint& p : points) EXPECT_EQ(p.second, 511.5f);
    EXPECT_EQ(points[2].first, 1023.0f);
}

TEST(ScalerEngine, TheBaseEnginePlacesNothing) {
    std::vector<MapPoint> points;
    CBasicScalerEngine().scale(points, sampleVectors());
    EXPECT_TRUE(points.empty());
}

}  // namespace
}  // namespace obel
