// Cost of the value curves, the id-to-word lookup and the value texts.
#include "parameters/ParameterCurves.h"
#include "parameters/ParameterIds.h"
#include "parameters/ParameterTexts.h"

#include <benchmark/benchmark.h>

namespace {

// One table curve over a sweep of 1024 values: the per-call cost on the dispatcher's audio path.
void tableCurveSweep(benchmark::State& state) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 1024; ++i) sum += obel::curveCutoffHz(static_cast<float>(i) / 1023.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(tableCurveSweep);

void modAmountSweep(benchmark::State& state) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 1024; ++i) sum += obel::curveModAmount(static_cast<float>(i) / 1023.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(modAmountSweep);

void voiceLevelSweep(benchmark::State& state) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (int i = 0; i < 1024; ++i) sum += obel::curveVoiceLevel(static_cast<float>(i) / 1023.0f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(voiceLevelSweep);

// Reading every table id back from a record, as a full re-application does.
void readEveryId(benchmark::State& state) {
    const obel::ProgramRecord record = obel::makeDefaultProgramRecord();
    const obel::ParameterId ranges[][2] = {{0, 548}, {1000, 1351}, {2000, 2108}};
    for (auto _ : state) {
        float sum = 0.0f;
        for (const auto& range : ranges)
            for (obel::ParameterId id = range[0]; id <= range[1]; ++id) sum += obel::readParameterValue(record, id);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * (549 + 352 + 109));
}
BENCHMARK(readEveryId);

// The value texts of all 549 host parameters, as an editor refresh asks for them.
void hostParameterTexts(benchmark::State& state) {
    const obel::ProgramRecord record = obel::makeDefaultProgramRecord();
    char text[1024];
    for (auto _ : state) {
        for (obel::ParameterId id = 0; id < obel::kHostParameterCount; ++id) {
            obel::writeParameterText(record, id, text, sizeof text);
            benchmark::DoNotOptimize(text[0]);
        }
    }
    state.SetItemsProcessed(state.iterations() * obel::kHostParameterCount);
}
BENCHMARK(hostParameterTexts);

}  // namespace
