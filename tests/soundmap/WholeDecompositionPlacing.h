// The map's placing as the whole eigen decomposition of the n × n double-centred matrix gives it, with
// the distances summed component by component: the reference the scaler engine's placing is held
// against.
#pragma once

#include "soundmap/CBasicScalerEngine.h"

#include <Eigen/Eigenvalues>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace obel::test {

// −½ J D⁽²⁾ J of the Euclidean distances D between the vectors (components beyond a shorter vector's
// end count as 0), in single precision.
inline Eigen::MatrixXf doubleCentredSquaredDistances(const std::vector<FeatureVector>& vectors) {
    const auto n = static_cast<Eigen::Index>(vectors.size());
    const std::size_t length = vectors.empty() ? 0 : vectors.front().size();
    Eigen::MatrixXf squares = Eigen::MatrixXf::Zero(n, n);
    for (Eigen::Index i = 0; i < n; ++i)
        for (Eigen::Index k = 0; k < i; ++k) {
            const FeatureVector& a = vectors[static_cast<std::size_t>(i)];
            const FeatureVector& b = vectors[static_cast<std::size_t>(k)];
            float sum = 0.0f;
            for (std::size_t t = 0; t < length; ++t) {
                const float difference = (t < a.size() ? a[t] : 0.0f) - (t < b.size() ? b[t] : 0.0f);
                sum += difference * difference;
            }
            const float distance = std::sqrt(sum);
            squares(i, k) = squares(k, i) = distance * distance;
        }
    if (n == 0) return squares;
    const Eigen::VectorXf rowSums = squares.rowwise().sum();
    const float total = rowSums.sum(), count = static_cast<float>(n);
    Eigen::MatrixXf centred(n, n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            centred(i, j) = -0.5f * (squares(i, j) - rowSums(i) / count - rowSums(j) / count + total / (count * count));
    return centred;
}

inline std::vector<MapPoint> placeWithTheWholeDecomposition(const std::vector<FeatureVector>& vectors) {
    std::vector<MapPoint> points;
    if (vectors.empty()) return points;
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> whole(doubleCentredSquaredDistances(vectors),
                                                               Eigen::ComputeEigenvectors);
    CMDSScalerEngine engine;
    engine.computeCoordinates(points, whole.eigenvectors(), whole.eigenvalues());
    engine.normalise(points);
    return points;
}

// Equal positions within the tolerance (map units), each axis up to its sign: a solver's eigenvector
// may point either way, which mirrors that axis of the map.
inline void expectSamePlacingUpToMirroring(const std::vector<MapPoint>& placed, const std::vector<MapPoint>& reference,
                                           float tolerance) {
    ASSERT_EQ(placed.size(), reference.size());
    for (int axis = 0; axis < 2; ++axis) {
        float straight = 0.0f, mirrored = 0.0f;
        for (std::size_t k = 0; k < placed.size(); ++k) {
            const float value = axis == 0 ? placed[k].first : placed[k].second;
            const float expected = axis == 0 ? reference[k].first : reference[k].second;
            ASSERT_TRUE(std::isfinite(value)) << "point " << k;
            straight = std::max(straight, std::abs(value - expected));
            mirrored = std::max(mirrored, std::abs(value - (1023.0f - expected)));
        }
        EXPECT_LE(std::min(straight, mirrored), tolerance) << (axis == 0 ? "x" : "y") << " axis";
    }
}

}  // namespace obel::test
