// The scaler pipeline and classical multidimensional scaling.
#include "soundmap/CBasicScalerEngine.h"

#include <Eigen/Eigenvalues>
#include <Spectra/SymEigsSolver.h>

#include <algorithm>
#include <cmath>

namespace obel {

namespace {

constexpr float kMapLast = 1023.0f;
constexpr float kMapMiddle = kMapLast / 2.0f;

// Columns of the distance matrix between two asks for the stop: a band of a library of thousands of
// presets is one matrix product of a few tens of milliseconds.
constexpr Eigen::Index kBandColumns = 64;
// |a − b|² taken as |a|² + |b|² − 2 a·b keeps rounding errors of about this share of |a|² + |b|²
// (float sums over the components). A pair whose result is not well above that, equal presets among
// them, is summed directly, component by component.
constexpr float kCancellationShare = 1e-4f;

// The eigen solver: Lanczos vectors kept (n × 20 doubles), restarts at most, and the tolerance of each
// eigenvalue relative to itself, on the matrix scaled to unit norm.
constexpr Eigen::Index kLanczosVectors = 20;
constexpr Eigen::Index kMostRestarts = 1000;
constexpr double kTolerance = 1e-8;

using RowVectors = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

struct DecompositionStopped {};

// y = (B / norm) x for the solver, summed in double precision over the single-precision matrix (whose
// entries doubles hold exactly): the solver then meets its tolerance whatever the spread of the
// eigenvalues. Each product first asks for the stop; a stop leaves the solver by an exception,
// which decompose catches, between two of its iterations.
class StoppableProduct {
public:
    using Scalar = double;

    StoppableProduct(const Eigen::MatrixXf& matrix, double scale, const StopRequest& stop)
        : matrix(matrix), scale(scale), stop(stop) {}
    Eigen::Index rows() const { return matrix.rows(); }
    Eigen::Index cols() const { return matrix.cols(); }
    void perform_op(const double* in, double* out) const {
        if (isStopped(stop)) throw DecompositionStopped{};
        Eigen::Map<Eigen::VectorXd> product(out, matrix.rows());
        product.setZero();
        for (Eigen::Index j = 0; j < matrix.cols(); ++j) product += matrix.col(j).cast<double>() * (in[j] * scale);
    }

private:
    const Eigen::MatrixXf& matrix;
    const double scale;
    const StopRequest& stop;
};

}  // namespace

bool CBasicScalerEngine::computeDistances(Eigen::MatrixXf& distances, const std::vector<FeatureVector>& vectors,
                                          const StopRequest& stop) {
    const Eigen::Index n = static_cast<Eigen::Index>(vectors.size());
    const std::size_t length = vectors.empty() ? 0 : vectors.front().size();
    // The vectors as rows, moved to their mean: the distances stay, and the squares below stay small.
    RowVectors rows = RowVectors::Zero(n, static_cast<Eigen::Index>(length));
    for (Eigen::Index i = 0; i < n; ++i) {
        const FeatureVector& vector = vectors[static_cast<std::size_t>(i)];
        for (std::size_t t = 0; t < std::min(length, vector.size()); ++t)
            rows(i, static_cast<Eigen::Index>(t)) = vector[t];
    }
    if (n > 0) rows.rowwise() -= rows.colwise().mean();
    const Eigen::VectorXf squares = rows.rowwise().squaredNorm();

    // One band of columns at a time: the products a·b below the diagonal, the distances from them,
    // then the band's mirror image above the diagonal.
    distances.resize(n, n);
    for (Eigen::Index first = 0; first < n; first += kBandColumns) {
        if (isStopped(stop)) return false;
        const Eigen::Index width = std::min(kBandColumns, n - first), below = n - first - width;
        distances.block(first, first, n - first, width).noalias() =
            rows.middleRows(first, n - first) * rows.middleRows(first, width).transpose();
        for (Eigen::Index k = first; k < first + width; ++k) {
            distances(k, k) = 0.0f;
            for (Eigen::Index i = k + 1; i < n; ++i) {
                const float magnitude = squares(i) + squares(k);
                float squared = magnitude - 2.0f * distances(i, k);
                if (squared <= kCancellationShare * magnitude) squared = (rows.row(i) - rows.row(k)).squaredNorm();
                distances(i, k) = std::sqrt(std::max(squared, 0.0f));
            }
        }
        auto square = distances.block(first, first, width, width);
        square.triangularView<Eigen::StrictlyUpper>() = square.transpose();
        distances.block(first, first + width, width, below) =
            distances.block(first + width, first, below, width).transpose();
    }
    return true;
}

void CBasicScalerEngine::transform(Eigen::MatrixXf&) {}

bool CBasicScalerEngine::decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues,
                                   const Eigen::MatrixXf& transformed, const StopRequest& stop) {
    const Eigen::Index n = transformed.rows();
    const Eigen::Index pairs = std::min<Eigen::Index>(kAxes, n);
    const double norm = transformed.cast<double>().norm();
    if (!(norm > 0.0) || !std::isfinite(norm)) {
        // Every entry 0 (all vectors equal), or not a number: no axis has any spread.
        eigenvectors.setZero(n, pairs);
        eigenvalues.setZero(pairs);
        return true;
    }
    if (n <= kAxes) {
        // The solver below needs more rows than eigenpairs; a matrix this small is decomposed whole.
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> whole(transformed, Eigen::ComputeEigenvectors);
        eigenvectors = whole.eigenvectors();
        eigenvalues = whole.eigenvalues();
        return true;
    }

    StoppableProduct product(transformed, 1.0 / norm, stop);
    Spectra::SymEigsSolver<StoppableProduct> solver(product, kAxes, std::min(n, kLanczosVectors));
    try {
        solver.init();  // a product already
        solver.compute(Spectra::SortRule::LargestAlge, kMostRestarts, kTolerance, Spectra::SortRule::LargestAlge);
    } catch (const DecompositionStopped&) {
        return false;
    }
    // Largest first, and only the eigenpairs that converged.
    const Eigen::VectorXd values = solver.eigenvalues();
    const Eigen::MatrixXd vectors = solver.eigenvectors();
    const Eigen::Index found = values.size();
    eigenvalues.resize(found);
    eigenvectors.resize(n, found);
    for (Eigen::Index k = 0; k < found; ++k) {
        eigenvalues(found - 1 - k) = static_cast<float>(values(k) * norm);
        eigenvectors.col(found - 1 - k) = vectors.col(k).cast<float>();
    }
    return true;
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

bool CBasicScalerEngine::scale(std::vector<MapPoint>& points, const std::vector<FeatureVector>& vectors,
                               const StopRequest& stop) {
    Eigen::MatrixXf matrix, eigenvectors;
    Eigen::VectorXf eigenvalues;
    if (!computeDistances(matrix, vectors, stop)) return false;
    transform(matrix);
    if (!decompose(eigenvectors, eigenvalues, matrix, stop)) return false;
    matrix.resize(0, 0);
    std::vector<MapPoint> placed;
    computeCoordinates(placed, eigenvectors, eigenvalues);
    normalise(placed);
    points.insert(points.end(), placed.begin(), placed.end());
    return true;
}

// ---- Classical scaling ----

void CMDSScalerEngine::transform(Eigen::MatrixXf& matrix) {
    const Eigen::Index n = matrix.rows();
    if (n == 0) return;
    matrix.array() = matrix.array().square();
    const Eigen::VectorXf rowSums = matrix.rowwise().sum();
    const float total = rowSums.sum();
    const float count = static_cast<float>(n);
    for (Eigen::Index j = 0; j < n; ++j)
        for (Eigen::Index i = 0; i < n; ++i)
            matrix(i, j) = -0.5f * (matrix(i, j) - rowSums(i) / count - rowSums(j) / count + total / (count * count));
}

void CMDSScalerEngine::computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                                          const Eigen::VectorXf& eigenvalues) {
    const Eigen::Index axes = eigenvalues.size();
    // The axis of the eigenpair at `index`, or none.
    auto axisScale = [&](Eigen::Index index) {
        return index >= 0 && eigenvalues(index) >= 0.0f ? std::sqrt(eigenvalues(index)) : 0.0f;
    };
    const float s1 = axisScale(axes - 1), s2 = axisScale(axes - 2);
    for (Eigen::Index i = 0; i < eigenvectors.rows(); ++i)
        points.emplace_back(s1 != 0.0f ? s1 * eigenvectors(i, axes - 1) : 0.0f,
                            s2 != 0.0f ? s2 * eigenvectors(i, axes - 2) : 0.0f);
}

}  // namespace obel
