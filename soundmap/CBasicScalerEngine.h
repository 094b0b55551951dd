// Placing feature vectors on the map: the pipeline of a scaler engine and its neutral steps.
#pragma once

#include "soundmap/PresetMapData.h"

#include <Eigen/Dense>

#include <vector>

namespace obel {

// scale runs the steps once each, in the order declared; the engine keeps nothing between calls.
// All matrices are single-precision, column by column; eigenvalues rise with their index.
//
// The long steps (distances, decomposition) ask the stop request between small pieces of their work
// (a few tens of milliseconds at most for a library of thousands of presets) and answer false when
// it said stop: a build that is cancelled, or whose window is closed, ends at once.
class CBasicScalerEngine {
public:
    // The map's two axes: the decomposition gives the largest eigenpairs, at most this many.
    static constexpr int kAxes = 2;

    virtual ~CBasicScalerEngine() = default;

    // Euclidean distances, n × n; symmetric with a zero diagonal. Components beyond a shorter
    // vector's end count as 0. False when stopped (the matrix is then unfinished).
    virtual bool computeDistances(Eigen::MatrixXf& distances, const std::vector<FeatureVector>& vectors,
                                  const StopRequest& stop);
    // In place, so that the library's largest matrix exists once: the distances in, the transformed
    // matrix out. The base leaves the distances as they are.
    virtual void transform(Eigen::MatrixXf& matrix);
    // The largest eigenpairs (kAxes of them, fewer when the matrix is smaller) of the symmetric
    // matrix: eigenvalues increasing, eigenvector k in column k (n × kAxes). False when stopped.
    virtual bool decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues,
                           const Eigen::MatrixXf& transformed, const StopRequest& stop);
    // The base places nothing.
    virtual void computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                                    const Eigen::VectorXf& eigenvalues);
    // Each axis stretched on its own to 0 … 1023; an axis without spread (or not a number) is 511.5.
    virtual void normalise(std::vector<MapPoint>& points);
    // Appends one point per vector to the caller's list. When stopped it appends nothing and answers
    // false.
    virtual bool scale(std::vector<MapPoint>& points, const std::vector<FeatureVector>& vectors,
                       const StopRequest& stop = {});
};

// Classical multidimensional scaling onto the two largest eigenpairs of the double-centred squared
// distances. The eigenvectors' signs are the solver's: a rebuild elsewhere may mirror an axis.
class CMDSScalerEngine : public CBasicScalerEngine {
public:
    void transform(Eigen::MatrixXf& matrix) override;
    // One point per row of the eigenvectors; x from the largest eigenpair (the last column), y from
    // the one before it. An axis whose eigenpair does not exist (fewer than two vectors) or whose
    // eigenvalue is negative gets 0 for every point, which the normalisation turns into the middle
    // of the map.
    void computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                            const Eigen::VectorXf& eigenvalues) override;
};

}  // namespace obel
