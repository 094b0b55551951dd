// Placing feature vectors on the map: the pipeline of a scaler engine and its neutral steps.
#pragma once

#include "soundmap/PresetMapData.h"

#include <Eigen/Dense>

#include <array>
#include <stdexcept>
#include <vector>

namespace obel {

// The presets' feature vectors as the rows of one single-precision matrix (n × L, row by row in
// memory). The distance of two presets is the Euclidean distance of their rows; no step ever holds
// a matrix of n × n.
using VectorRows = Eigen::Matrix<float, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// A placing that cannot end: the eigen solver converged in none of its attempts, or failed itself.
class ScalerFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// scale runs the steps once each, in the order declared; the engine keeps nothing between calls.
// Eigenvalues rise with their index.
//
// The steps ask the stop request between small pieces of their work (bands of rows, products of the
// eigen solver: tens of milliseconds at most for the 20,000 presets a map holds) and answer false
// when it said stop: a build that is cancelled, or whose window is closed, ends at once. Memory and
// time grow with n × L. A step may also throw: ScalerFailure, or the allocation error of the platform.
class CBasicScalerEngine {
public:
    // The map's two axes: the decomposition gives the largest eigenpairs, at most this many.
    static constexpr int kAxes = 2;

    virtual ~CBasicScalerEngine() = default;

    // The vectors as rows: the distances between presets, kept as what they are computed from.
    // Components beyond a shorter vector's end count as 0. False when stopped.
    virtual bool computeDistances(VectorRows& rows, const std::vector<FeatureVector>& vectors, const StopRequest& stop);
    // In place, on the rows, so that the library's largest matrix exists once. The base leaves them
    // as they are. False when stopped.
    virtual bool transform(VectorRows& rows, const StopRequest& stop);
    // The largest eigenpairs (kAxes of them, fewer when there are fewer rows) of rows × rowsᵀ, which
    // is never formed: the solver only asks for its product with a vector, two thin products with
    // the rows. Eigenvalues increasing, eigenvector k in column k (n × kAxes). False when stopped;
    // ScalerFailure when no attempt of the solver converges.
    virtual bool decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues, const VectorRows& rows,
                           const StopRequest& stop);
    // The base places nothing.
    virtual void computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                                    const Eigen::VectorXf& eigenvalues);
    // Each axis stretched on its own to 0 … 1023; an axis without spread (or not a number) is 511.5.
    virtual void normalise(std::vector<MapPoint>& points);
    // Appends one point per vector to the caller's list. When stopped, or when a step throws, it
    // appends nothing; it answers false when stopped.
    virtual bool scale(std::vector<MapPoint>& points, const std::vector<FeatureVector>& vectors,
                       const StopRequest& stop = {});

protected:
    // One run of the eigen solver: the Lanczos vectors it keeps (n × this many doubles; at most n),
    // its restarts at most, and the tolerance of each eigenvalue relative to itself.
    struct SolverAttempt {
        Eigen::Index lanczosVectors;
        Eigen::Index mostRestarts;
        double tolerance;
    };
    // Tried in order until one converges: a larger subspace finds eigenvalues that lie close together.
    std::array<SolverAttempt, 2> solverAttempts{{{20, 1000, 1e-8}, {60, 1000, 1e-8}}};
};

// Classical multidimensional scaling onto the two largest eigenpairs of the double-centred squared
// distances. The eigenvectors' signs are the solver's: a rebuild elsewhere may mirror an axis.
class CMDSScalerEngine : public CBasicScalerEngine {
public:
    // Moves the rows to their mean (summed in double precision). For Euclidean distances D between
    // the rows, the double-centred matrix −½ J D⁽²⁾ J is then rows × rowsᵀ.
    bool transform(VectorRows& rows, const StopRequest& stop) override;
    // One point per row of the eigenvectors; x from the largest eigenpair (the last column), y from
    // the one before it. An axis whose eigenpair does not exist (fewer than two vectors) or whose
    // eigenvalue is negative gets 0 for every point, which the normalisation turns into the middle
    // of the map.
    void computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                            const Eigen::VectorXf& eigenvalues) override;
};

}  // namespace obel
