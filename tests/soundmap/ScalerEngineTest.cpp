// The scaler engines: what each step holds and the points they give, degenerate inputs included.
#include "soundmap/CBasicScalerEngine.h"
#include "tests/soundmap/MapSpan.h"
#include "tests/soundmap/WholeDecompositionPlacing.h"
#include "tools/smaptool/VariedLibrary.h"

#include <gtest/gtest.h>

#include <ctime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

namespace obel {
namespace {

// Runs the steps one by one so that what each holds can be looked at.
struct Steps {
    VectorRows vectors, centred;
    Eigen::MatrixXf eigenvectors;
    Eigen::VectorXf eigenvalues;
    std::vector<MapPoint> points;

    Steps(CBasicScalerEngine& engine, const std::vector<FeatureVector>& input) {
        EXPECT_TRUE(engine.computeDistances(vectors, input, {}));
        centred = vectors;
        EXPECT_TRUE(engine.transform(centred, {}));
        EXPECT_TRUE(engine.decompose(eigenvectors, eigenvalues, centred, {}));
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

// The distance step keeps the vectors, the transform moves them to their mean, so that their product
// with themselves is the double-centred matrix of the squared distances; the decomposition gives its
// two largest eigenpairs.
TEST(ScalerEngine, WhatTheMdsStepsHold) {
    const std::vector<FeatureVector> input = sampleVectors();
    CMDSScalerEngine engine;
    const Steps steps(engine, input);
    const Eigen::Index n = steps.vectors.rows();
    ASSERT_EQ(n, 9);
    ASSERT_EQ(steps.vectors.cols(), 4);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index t = 0; t < 4; ++t)
            EXPECT_EQ(steps.vectors(i, t), input[static_cast<std::size_t>(i)][static_cast<std::size_t>(t)])
                << i << ", " << t;
    for (Eigen::Index t = 0; t < 4; ++t) EXPECT_NEAR(steps.centred.col(t).sum(), 0.0f, 1e-5f) << "component " << t;

    const Eigen::MatrixXf product = steps.centred * steps.centred.transpose();
    const Eigen::MatrixXf reference = test::doubleCentredSquaredDistances(input);
    const float largest = reference.cwiseAbs().maxCoeff();
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index j = 0; j < n; ++j)
            EXPECT_NEAR(product(i, j), reference(i, j), 1e-5f * largest) << i << ", " << j;

    ASSERT_EQ(steps.eigenvalues.size(), CBasicScalerEngine::kAxes) << "the two largest eigenpairs only";
    ASSERT_EQ(steps.eigenvectors.rows(), n);
    ASSERT_EQ(steps.eigenvectors.cols(), CBasicScalerEngine::kAxes);
    EXPECT_LE(steps.eigenvalues(0), steps.eigenvalues(1)) << "eigenvalues rise";
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> whole(reference);
    for (int k = 0; k < CBasicScalerEngine::kAxes; ++k) {
        SCOPED_TRACE(k);
        const Eigen::VectorXf vector = steps.eigenvectors.col(k);
        EXPECT_NEAR(vector.norm(), 1.0f, 1e-5f);
        EXPECT_NEAR(steps.eigenvalues(k), whole.eigenvalues()(n - 2 + k), 1e-5f * largest);
        EXPECT_LE((product * vector - steps.eigenvalues(k) * vector).norm(), 1e-5f * largest);
    }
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
        {"vectors without components", {{}, {}, {}}, 3, true, true},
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

// The rows are the vectors (cut or filled with 0 to the first one's length), moved to their mean:
// the distances between them are the sums over the components within float rounding (relative to
// the largest), and equal vectors stay exactly 0 apart.
TEST(ScalerEngine, TheCentredRowsKeepTheDistancesOfTheVectors) {
    std::vector<FeatureVector> farAway = smaptool::variedFeatureVectors(60, 3);
    for (FeatureVector& vector : farAway)
        for (float& value : vector) value += 1000.0f;
    const struct {
        const char* what;
        std::vector<FeatureVector> vectors;
    } cases[] = {
        {"a varied library with copies", smaptool::variedFeatureVectors(300, 1)},
        {"far from the origin", farAway},
        {"shorter and longer vectors", {{0, 0, 0}, {1}, {0, 2, 0, 9}, {1}, {3, 1, 4}}},
        {"all equal", std::vector<FeatureVector>(40, FeatureVector(914, 0.25f))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CMDSScalerEngine engine;
        VectorRows rows;
        ASSERT_TRUE(engine.computeDistances(rows, c.vectors, {}));
        const auto n = static_cast<Eigen::Index>(c.vectors.size());
        const std::size_t length = c.vectors.front().size();
        ASSERT_EQ(rows.rows(), n);
        ASSERT_EQ(rows.cols(), static_cast<Eigen::Index>(length));
        for (Eigen::Index i = 0; i < n; ++i) {
            const FeatureVector& vector = c.vectors[static_cast<std::size_t>(i)];
            for (std::size_t t = 0; t < length; ++t)
                ASSERT_EQ(rows(i, static_cast<Eigen::Index>(t)), t < vector.size() ? vector[t] : 0.0f)
                    << i << ", " << t;
        }
        ASSERT_TRUE(engine.transform(rows, {}));
        Eigen::MatrixXd sums = Eigen::MatrixXd::Zero(n, n);
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index k = 0; k < n; ++k)
                for (std::size_t t = 0; t < length; ++t) {
                    const FeatureVector &a = c.vectors[static_cast<std::size_t>(i)],
                                        &b = c.vectors[static_cast<std::size_t>(k)];
                    const double difference = (t < a.size() ? a[t] : 0.0) - (t < b.size() ? b[t] : 0.0);
                    sums(i, k) += difference * difference;
                }
        const double largest = std::max(sums.maxCoeff(), 1e-30);
        for (Eigen::Index i = 0; i < n; ++i)
            for (Eigen::Index k = 0; k < n; ++k) {
                const double squared = (rows.row(i) - rows.row(k)).cast<double>().squaredNorm();
                if (sums(i, k) == 0.0) {
                    ASSERT_EQ(squared, 0.0) << i << ", " << k << ": equal vectors";
                } else {
                    ASSERT_NEAR(squared, sums(i, k), 1e-5 * largest) << i << ", " << k;
                }
            }
    }
}

// Only the two largest eigenpairs are computed, iteratively, from products with the centred vectors;
// the map they give is the one the whole decomposition of the n × n matrix gives, each axis up to its
// sign, within a tenth of a map unit (the two differ by about a hundredth).
TEST(ScalerEngine, ThePlacingIsTheWholeDecompositionsUpToMirroring) {
    const struct {
        const char* what;
        std::vector<FeatureVector> vectors;
    } cases[] = {
        {"thirteen presets", smaptool::variedFeatureVectors(13, 7)},
        {"a hundred presets", smaptool::variedFeatureVectors(100, 11)},
        {"a thousand presets with copies", smaptool::variedFeatureVectors(1000, 5)},
        {"three presets", {{0, 0}, {3, 0}, {0, 4}}},
        {"groups of equal presets", {{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 0}, {0, 2}, {0, 2}, {1, 1}}},
        {"all equal", std::vector<FeatureVector>(50, FeatureVector(914, 0.5f))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<MapPoint> points;
        ASSERT_TRUE(CMDSScalerEngine().scale(points, c.vectors));
        test::expectSamePlacingUpToMirroring(points, test::placeWithTheWholeDecomposition(c.vectors), 0.1f);
    }
}

// Presets on a circle make the two largest eigenvalues equal: any pair of axes in their plane is
// right, and the solver must find both rather than the next one. The shape on the map (the
// distances between the unstretched points) is the whole decomposition's.
TEST(ScalerEngine, TwoEqualLargestEigenvaluesAreBothFound) {
    std::vector<FeatureVector> circle;
    for (int k = 0; k < 360; ++k) {
        const float angle = 2.0f * 3.14159265f * static_cast<float>(k) / 360.0f;
        circle.push_back({10.0f * std::cos(angle), 10.0f * std::sin(angle), 0.1f * static_cast<float>(k % 2), 1.0f});
    }
    CMDSScalerEngine engine;
    VectorRows rows;
    Eigen::MatrixXf eigenvectors;
    Eigen::VectorXf eigenvalues;
    ASSERT_TRUE(engine.computeDistances(rows, circle, {}));
    ASSERT_TRUE(engine.transform(rows, {}));
    ASSERT_TRUE(engine.decompose(eigenvectors, eigenvalues, rows, {}));
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> whole(test::doubleCentredSquaredDistances(circle),
                                                               Eigen::ComputeEigenvectors);
    const Eigen::Index n = rows.rows();
    ASSERT_EQ(eigenvalues.size(), 2);
    EXPECT_NEAR(eigenvalues(1), whole.eigenvalues()(n - 1), 1e-3f * whole.eigenvalues()(n - 1));
    EXPECT_NEAR(eigenvalues(0), whole.eigenvalues()(n - 2), 1e-3f * whole.eigenvalues()(n - 1));
    std::vector<MapPoint> placed, reference;
    engine.computeCoordinates(placed, eigenvectors, eigenvalues);
    engine.computeCoordinates(reference, whole.eigenvectors(), whole.eigenvalues());
    auto apart = [](const MapPoint& a, const MapPoint& b) {
        return std::hypot(a.first - b.first, a.second - b.second);
    };
    for (std::size_t i = 0; i < placed.size(); i += 7)
        for (std::size_t k = 0; k < placed.size(); k += 11)
            ASSERT_NEAR(apart(placed[i], placed[k]), apart(reference[i], reference[k]), 1e-2f) << i << ", " << k;
}

// An engine whose eigen solver is run with other attempts: a tolerance of 0 is never met, so such an
// attempt never converges, on any machine.
class SolverAttemptsEngine : public CMDSScalerEngine {
public:
    explicit SolverAttemptsEngine(bool lastConverges) {
        solverAttempts[0] = {20, 3, 0.0};
        if (!lastConverges) solverAttempts[1] = {60, 3, 0.0};
    }
};

// Eigenpairs that do not converge are tried again with a larger subspace; when that does not converge
// either, the placing fails (it never places the axes it found, which could put the second on x).
TEST(ScalerEngine, EigenpairsThatDoNotConvergeAreTriedAgainThenFail) {
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(400, 4);
    std::vector<MapPoint> points;
    ASSERT_TRUE(SolverAttemptsEngine(true).scale(points, vectors));
    test::expectSamePlacingUpToMirroring(points, test::placeWithTheWholeDecomposition(vectors), 0.1f);

    points.assign(3, {1.0f, 2.0f});
    EXPECT_THROW(SolverAttemptsEngine(false).scale(points, vectors), ScalerFailure);
    EXPECT_EQ(points, std::vector<MapPoint>(3, {1.0f, 2.0f})) << "a failed placing appends nothing";
}

// A stop asked for during any step ends the step at its next piece of work: the step answers false,
// and scale places nothing.
TEST(ScalerEngine, AStopEndsTheLongStepsAndPlacesNothing) {
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(3000, 2);
    CMDSScalerEngine engine;
    VectorRows rows;
    Eigen::MatrixXf eigenvectors;
    Eigen::VectorXf eigenvalues;
    ASSERT_TRUE(engine.computeDistances(rows, vectors, {}));

    int asked = 0;
    auto stopAtAsk = [&asked](int which) {
        asked = 0;
        return [&asked, which] { return ++asked >= which; };
    };
    for (int which : {1, 2, 3}) {
        SCOPED_TRACE(which);
        VectorRows copied;
        EXPECT_FALSE(engine.computeDistances(copied, vectors, stopAtAsk(which)));
        EXPECT_EQ(asked, which) << "no ask after the stop";
        VectorRows centred = rows;
        EXPECT_FALSE(engine.transform(centred, stopAtAsk(which)));
        EXPECT_EQ(asked, which) << "no ask after the stop";
    }
    ASSERT_TRUE(engine.transform(rows, {}));
    for (int which : {1, 2, 5, 20}) {
        SCOPED_TRACE(which);
        EXPECT_FALSE(engine.decompose(eigenvectors, eigenvalues, rows, stopAtAsk(which)));
        EXPECT_EQ(asked, which) << "no ask after the stop";
    }
    int asksOfAWholePlacing = 0;
    std::vector<MapPoint> points;
    ASSERT_TRUE(engine.scale(points, vectors, [&] { return ++asksOfAWholePlacing < 0; }));
    ASSERT_GT(asksOfAWholePlacing, 10);
    for (int which : {1, asksOfAWholePlacing / 3, asksOfAWholePlacing - 1, asksOfAWholePlacing}) {
        SCOPED_TRACE(which);
        points.clear();
        EXPECT_FALSE(engine.scale(points, vectors, stopAtAsk(which)));
        EXPECT_TRUE(points.empty());
    }
}

// For a library of thousands of presets, the placing asks for the stop at least every 250 ms (a few
// milliseconds here), so a cancel or a closed window ends it at once.
TEST(ScalerEngine, ALargeLibrarysPlacingAsksForTheStopOften) {
    // The work between two asks, as this thread's processor time: a machine busy with other work
    // stretches the wall-clock gaps, not the work between them.
    const auto workDone = [] {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
    };
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(3000, 9);
    std::vector<double> asks{workDone()};  // ms
    std::vector<MapPoint> points;
    ASSERT_TRUE(CMDSScalerEngine().scale(points, vectors, [&] {
        asks.push_back(workDone());
        return false;
    }));
    asks.push_back(workDone());
    ASSERT_EQ(points.size(), vectors.size());
    std::vector<double> gaps;  // ms
    for (std::size_t k = 1; k < asks.size(); ++k) gaps.push_back(asks[k] - asks[k - 1]);
    const auto longest = std::max_element(gaps.begin(), gaps.end());
    EXPECT_LT(*longest, 250.0) << "between ask " << longest - gaps.begin() << " and the next, of " << asks.size();
}

}  // namespace
}  // namespace obel
