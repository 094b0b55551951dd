// The Sound MAP's placing step for libraries of 1,000, 3,000 and 6,000 presets: its time, and the
// process's peak resident memory once it has run (sizes run smallest first, so each reading is that
// size's peak). Last, for comparison, the whole eigen decomposition of a 3,000 × 3,000 float matrix
// that the placing does without.
#include "soundmap/CBasicScalerEngine.h"
#include "tools/smaptool/VariedLibrary.h"

#include <benchmark/benchmark.h>

#include <Eigen/Eigenvalues>

#include <sys/resource.h>

#include <vector>

namespace {

using namespace obel;

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void placing(benchmark::State& state) {
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(static_cast<int>(state.range(0)), 1);
    for (auto _ : state) {
        std::vector<MapPoint> points;
        CMDSScalerEngine().scale(points, vectors);
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["peak_resident_MB"] = peakResidentMegabytes();
}
BENCHMARK(placing)->Arg(1000)->Arg(3000)->Arg(6000)->Iterations(1)->Unit(benchmark::kMillisecond);

void wholeDecomposition(benchmark::State& state) {
    const auto n = static_cast<Eigen::Index>(state.range(0));
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(static_cast<int>(n), 1);
    CMDSScalerEngine engine;
    Eigen::MatrixXf matrix;
    engine.computeDistances(matrix, vectors, {});
    engine.transform(matrix);
    for (auto _ : state) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> whole(matrix, Eigen::ComputeEigenvectors);
        benchmark::DoNotOptimize(whole.eigenvalues().data());
    }
}
BENCHMARK(wholeDecomposition)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
