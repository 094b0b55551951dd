// The Sound MAP's placing step for libraries of 1,000 to 20,000 presets (the most a map holds): its
// time, the process's peak resident memory once it has run (sizes run smallest first, so each
// reading is that size's peak, the feature vectors themselves included), and the longest time
// between two asks for the stop, which is how long a Cancel may wait. Last, for comparison, the
// whole eigen decomposition of a 3,000 × 3,000 float matrix that the placing does without.
#include "soundmap/CBasicScalerEngine.h"
#include "tools/smaptool/VariedLibrary.h"

#include <benchmark/benchmark.h>

#include <Eigen/Eigenvalues>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

using namespace obel;
using Clock = std::chrono::steady_clock;

double peakResidentMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void placing(benchmark::State& state) {
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(static_cast<int>(state.range(0)), 1);
    double longestGap = 0.0;  // ms
    for (auto _ : state) {
        std::vector<MapPoint> points;
        Clock::time_point last = Clock::now();
        auto sinceLast = [&] {
            const Clock::time_point now = Clock::now();
            longestGap = std::max(longestGap, std::chrono::duration<double, std::milli>(now - last).count());
            last = now;
        };
        CMDSScalerEngine().scale(points, vectors, [&] {
            sinceLast();
            return false;
        });
        sinceLast();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["peak_resident_MB"] = peakResidentMegabytes();
    state.counters["longest_gap_ms"] = longestGap;
}
BENCHMARK(placing)->Arg(1000)->Arg(3000)->Arg(6000)->Arg(12000)->Arg(20000)->Iterations(1)->Unit(
    benchmark::kMillisecond);

void wholeDecomposition(benchmark::State& state) {
    const auto n = static_cast<Eigen::Index>(state.range(0));
    const std::vector<FeatureVector> vectors = smaptool::variedFeatureVectors(static_cast<int>(n), 1);
    CMDSScalerEngine engine;
    VectorRows rows;
    engine.computeDistances(rows, vectors, {});
    engine.transform(rows, {});
    const Eigen::MatrixXf matrix = rows * rows.transpose();  // the double-centred matrix
    for (auto _ : state) {
        Eigen::SelfAdjointEigenSolver<Eigen::MatrixXf> whole(matrix, Eigen::ComputeEigenvectors);
        benchmark::DoNotOptimize(whole.eigenvalues().data());
    }
}
BENCHMARK(wholeDecomposition)->Arg(3000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
