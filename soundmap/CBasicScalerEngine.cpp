// The scaler pipeline and classical multidimensional scaling.
#include "soundmap/CBasicScalerEngine.h"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>

namespace obel {

namespace {
constexpr float kMapLast = 1023.0f;
constexpr float kMapMiddle = kMapLast / 2.0f;
}  // namespace

void CBasicScalerEngine::computeDistances(Eigen::MatrixXf& distances, const std::vector<FeatureVector>& vectors) {
    const Eigen::Index n = static_cast<Eigen::Index>(vectors.size());
    const std::size_t length = vectors.empty() ? 0 : vectors.front().size();
    distances.setZero(n, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const FeatureVector& a = vectors[static_cast<std::size_t>(i)];
        for (Eigen::Index k = 0; k < i; ++k) {
            const FeatureVector& b = vectors[static_cast<std::size_t>(k)];
            float sum = 0.0f;
            for (std::size_t t = 0; t < length; ++t) {
                const float difference = (t < a.size() ? a[t] : 0.0f) - (t < b.size() ? b[t] : 0.0f);
                sum += difference * difference;
            }
            distances(i, k) = distances(k, i) = std::sqrt(sum);
        }
    }
}

void CBasicScalerEngine::transform(Eigen::MatrixXf& transformed, const Eigen::MatrixXf& distances) {
    transformed = distances;
}

void CBasicScalerEngine::decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues,
                                   const Eigen::MatrixXf& transformed) {
    if (transformed.rows() == 0) {
        eigenvectors.resize(0, 0);
        eigenvalues.resize(0);
        return;
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> solver(transformed, Eigen::ComputeEigenvectors);
    eigenvectors = solver.eigenvectors();
    eigenvalues = solver.eigenvalues();
}

void CBasicScalerEngine::computeCoordinates(std::vector<MapPoint>&, const Eigen::MatrixXf&, const Eigen::VectorXf&) {}

void CBasicScalerEngine::normalise(std::vector<MapPoint>& points) {
    float minX = 100000.0f, minY = 100000.0f, maxX = -100000.0f, maxY = -100000.0f;
    for (const MapPoint& point : points) {
        minX = std::min(minX, point.first);
        maxX = std::max(maxX, point.first);
        minY = std::min(minY, point.second);
        maxY = std::max(maxY, point.second);
    }
    auto stretch = [](float value, float low, float high) {
        const float scale = kMapLast / (high - low);
        if (!(high > low) || !std::isfinite(scale) || !std::isfinite(value)) return kMapMiddle;
        return std::clamp((value - low) * scale, 0.0f, kMapLast);
    };
    for (MapPoint& point : points) point = {stretch(point.first, minX, maxX), stretch(point.second, minY, maxY)};
}

void CBasicScalerEngine::scale(std::vector<MapPoint>& points, const std::vector<FeatureVector>& vectors) {
    Eigen::MatrixXf distances, transformed, eigenvectors;
    Eigen::VectorXf eigenvalues;
    computeDistances(distances, vectors);
    transform(transformed, distances);
    decompose(eigenvectors, eigenvalues, transformed);
    std::vector<MapPoint> placed;
    computeCoordinates(placed, eigenvectors, eigenvalues);
    normalise(placed);
    points.insert(points.end(), placed.begin(), placed.end());
}

// ---- Classical scaling ----

void CMDSScalerEngine::transform(Eigen::MatrixXf& transformed, const Eigen::MatrixXf& distances) {
    const Eigen::Index n = distances.rows();
    transformed = distances.cwiseProduct(distances);
    if (n == 0) return;
    const Eigen::VectorXf rowSums = transformed.rowwise().sum();
    const float total = rowSums.sum();
    const float count = static_cast<float>(n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            transformed(i, j) =
                -0.5f * (transformed(i, j) - rowSums(i) / count - rowSums(j) / count + total / (count * count));
}

void CMDSScalerEngine::computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                                          const Eigen::VectorXf& eigenvalues) {
    const Eigen::Index n = eigenvalues.size();
    // The axis of the eigenpair at `index`, or none.
    auto axisScale = [&](Eigen::Index index) {
        return index >= 0 && eigenvalues(index) >= 0.0f ? std::sqrt(eigenvalues(index)) : 0.0f;
    };
    const float s1 = axisScale(n - 1), s2 = axisScale(n - 2);
    for (Eigen::Index i = 0; i < n; ++i)
        points.emplace_back(s1 != 0.0f ? s1 * eigenvectors(i, n - 1) : 0.0f,
                            s2 != 0.0f ? s2 * eigenvectors(i, n - 2) : 0.0f);
}

}  // namespace obel
