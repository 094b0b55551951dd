// Placing feature vectors on the map: the pipeline of a scaler engine and its neutral steps.
#pragma once

#include "soundmap/PresetMapData.h"

#include <Eigen/Dense>

#include <vector>

namespace obel {

// scale runs the steps once each, in the order declared; the engine keeps nothing between calls.
// All matrices are n × n single-precision, column by column; eigenvalues rise with their index.
class CBasicScalerEngine {
public:
    virtual ~CBasicScalerEngine() = default;

    // Euclidean distances; symmetric with a zero diagonal. Components beyond a shorter vector's end
    // count as 0.
    virtual void computeDistances(Eigen::MatrixXf& distances, const std::vector<FeatureVector>& vectors);
    // The base passes the distances on unchanged.
    virtual void transform(Eigen::MatrixXf& transformed, const Eigen::MatrixXf& distances);
    // Self-adjoint eigen decomposition: eigenvalues increasing, eigenvector k in column k.
    virtual void decompose(Eigen::MatrixXf& eigenvectors, Eigen::VectorXf& eigenvalues,
                           const Eigen::MatrixXf& transformed);
    // The base places nothing.
    virtual void computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                                    const Eigen::VectorXf& eigenvalues);
    // Each axis stretched on its own to 0 … 1023; an axis without spread (or not a number) is 511.5.
    virtual void normalise(std::vector<MapPoint>& points);
    // Appends one point per vector to the caller's list.
    virtual void scale(std::vector<MapPoint>& points, const std::vector<FeatureVector>& vectors);
};

// Classical multidimensional scaling onto the two largest eigenpairs of the double-centred squared
// distances. The eigenvectors' signs are the solver's: a rebuild elsewhere may mirror an axis.
class CMDSScalerEngine : public CBasicScalerEngine {
public:
    void transform(Eigen::MatrixXf& transformed, const Eigen::MatrixXf& distances) override;
    // An axis whose eigenpair does not exist (fewer than two vectors) or whose eigenvalue is negative
    // gets 0 for every point, which the normalisation turns into the middle of the map.
    void computeCoordinates(std::vector<MapPoint>& points, const Eigen::MatrixXf& eigenvectors,
                            const Eigen::VectorXf& eigenvalues) override;
};

}  // namespace obel
