// The scaler pipeline and classical multidimensional scaling.
#include "soundmap/CBasicScalerEngine.h"

#include <Eigen/Eigenvalues>
#include <Spectra/SymEigsSolver.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace obel {

namespace {

constexpr float kMapLast = 1023.0f;
constexpr float kMapMiddle = kMapLast / 2.0f;

// Rows copied, summed or moved between two asks for the stop: a band of vectors of 914 values is
// under 4 MB, a millisecond or two of work.
constexpr Eigen::Index kBandRows = 1024;

// Calls work(first, count) for each band of the rows in turn, asking for the stop before each.
// False when stopped.
template <typename Work>
bool forEachBand(Eigen::Index rows, const StopRequest& stop, Work&& work) {
    for (Eigen::Index first = 0; first < rows; first += kBandRows) {
        if (isStopped(stop)) return false;
        work(first, std::min(kBandRows, rows - first));
    }
    return true;
}

struct DecompositionStopped {};

// The sum of the squared entries in double precision: the trace of rows × rowsᵀ, which is the sum of
// its eigenvalues. False when stopped.
bool sumOfSquares(const VectorRows& rows, double& sum, const StopRequest& stop) {
    sum = 0.0;
    return forEachBand(rows.rows(), stop, [&](Eigen::Index first, Eigen::Index count) {
        sum += rows.middleRows(first, count).cast<double>().squaredNorm();
    });
}

// y = (rows × rowsᵀ / trace) x for the solver, as two thin products with the rows: first
// rowsᵀ x (L values), then rows times that. Both summed in double precision over the single-precision
// rows (whose entries doubles hold exactly), so the solver meets its tolerance whatever the spread of
// the eigenvalues; the division by the trace brings every eigenvalue under 1. Each product first asks
// for the stop; a stop leaves the solver by an exception, which decompose catches, between two of its
// iterations.
class GramProduct {
public:
    using Scalar = double;

    GramProduct(const VectorRows& vectors, double scale, const StopRequest& stop)
        : vectors(vectors), scale(scale), stop(stop), inner(vectors.cols()) {}
    Eigen::Index rows() const { return vectors.rows(); }
    Eigen::Index cols() const { return vectors.rows(); }
    void perform_op(const double* in, double* out) const {
        if (isStopped(stop)) throw DecompositionStopped{};
        inner.setZero();
        for (Eigen::Index i = 0; i < vectors.rows(); ++i)
            inner.noalias() += (in[i] * scale) * vectors.row(i).transpose().cast<double>();
        for (Eigen::Index i = 0; i < vectors.rows(); ++i) out[i] = vectors.row(i).cast<double>().dot(inner.transpose());
    }

private:
    const VectorRows& vectors;
    const double scale;
    const StopRequest& stop;
    mutable Eigen::VectorXd inner;
};

}  // namespace

bool CBasicScalerEngine::computeDistances(VectorRows& rows, const std::vector<FeatureVector>& vectors,
                                          const StopRequest& stop) {
    const Eigen::Index n = static_cast<Eigen::Index>(vectors.size());
    const std::size_t length = vectors.empty() ? 0 : vectors.front().size();
    rows.resize(n, static_cast<Eigen::Index>(length));
    return forEachBand(n, stop, [&](Eigen::Index first, Eigen::Index count) {
        for (Eigen::Index i = first; i < first + count; ++i) {
            const FeatureVector& vector = vectors[static_cast<std::size_t>(i)];
            const std::size_t kept = std::min(length, vector.size());
            float* row = rows.row(i).data();
            std::copy(vector.begin(), vector.begin() + static_cast<std::ptrdiff_t>(kept), row);
            std::fill(row + kept, row + length, 0.0f);
        }
    });
}

bool CBasicScalerEngine::transform(VectorRows&, const StopRequest&) { return true; }

bool CBasicScalerEngine::decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues, const VectorRows& rows,
                                   const StopRequest& stop) {
    const Eigen::Index n = rows.rows();
    const Eigen::Index pairs = std::min<Eigen::Index>(kAxes, n);
    double trace = 0.0;
    if (!sumOfSquares(rows, trace, stop)) return false;
    if (!(trace > 0.0) || !std::isfinite(trace)) {
        // Every row 0 (all vectors equal), or not a number: no axis has any spread.
        eigenvectors.setZero(n, pairs);
        eigenvalues.setZero(pairs);
        return true;
    }
    if (n <= kAxes) {
        // The solver below needs more rows than eigenpairs; a product this small is decomposed whole.
        const Eigen::MatrixXd gram = rows.cast<double>() * rows.cast<double>().transpose();
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> whole(gram, Eigen::ComputeEigenvectors);
        eigenvectors = whole.eigenvectors().cast<float>();
        eigenvalues = whole.eigenvalues().cast<float>();
        return true;
    }

    GramProduct product(rows, 1.0 / trace, stop);
    for (const SolverAttempt& attempt : solverAttempts) {
        const Eigen::Index lanczosVectors = std::clamp<Eigen::Index>(attempt.lanczosVectors, kAxes + 1, n);
        Spectra::SymEigsSolver<GramProduct> solver(product, kAxes, lanczosVectors);
        try {
            solver.init();  // a product already
            solver.compute(Spectra::SortRule::LargestAlge, attempt.mostRestarts, attempt.tolerance,
                           Spectra::SortRule::LargestAlge);
        } catch (const DecompositionStopped&) {
            return false;
        }
        if (solver.info() != Spectra::CompInfo::Successful) continue;
        // Largest first.
        const Eigen::VectorXd values = solver.eigenvalues();
        const Eigen::MatrixXd vectors = solver.eigenvectors();
        eigenvalues.resize(kAxes);
        eigenvectors.resize(n, kAxes);
        for (Eigen::Index k = 0; k < kAxes; ++k) {
            eigenvalues(kAxes - 1 - k) = static_cast<float>(values(k) * trace);
            eigenvectors.col(kAxes - 1 - k) = vectors.col(k).cast<float>();
        }
        return true;
    }
    throw ScalerFailure("the eigen solver found the map's two axes in none of its " +
                        std::to_string(solverAttempts.size()) + " attempts (up to " +
                        std::to_string(std::min(solverAttempts.back().lanczosVectors, n)) + " Lanczos vectors)");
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
    VectorRows rows;
    Eigen::MatrixXf eigenvectors;
    Eigen::VectorXf eigenvalues;
    if (!computeDistances(rows, vectors, stop) || !transform(rows, stop) ||
        !decompose(eigenvectors, eigenvalues, rows, stop))
        return false;
    rows.resize(0, 0);
    std::vector<MapPoint> placed;
    computeCoordinates(placed, eigenvectors, eigenvalues);
    normalise(placed);
    points.insert(points.end(), placed.begin(), placed.end());
    return true;
}

// ---- Classical scaling ----

bool CMDSScalerEngine::transform(VectorRows& rows, const StopRequest& stop) {
    const Eigen::Index n = rows.rows();
    if (n == 0) return true;
    Eigen::RowVectorXd sums = Eigen::RowVectorXd::Zero(rows.cols());
    if (!forEachBand(n, stop, [&](Eigen::Index first, Eigen::Index count) {
            sums += rows.middleRows(first, count).cast<double>().colwise().sum();
        }))
        return false;
    const Eigen::RowVectorXf mean = (sums / static_cast<double>(n)).cast<float>();
    return forEachBand(
        n, stop, [&](Eigen::Index first, Eigen::Index count) { rows.middleRows(first, count).rowwise() -= mean; });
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
