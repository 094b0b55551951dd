// Cost of the four ladder filters of 8 or 32 sounding slots per block, reported per slot-sample, on
// the portable and the AVX2 path, the filters of both lines rendered in pairs as the engine does.
#include "engine/FilterModule.h"
#include "engine/SharedTables.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace {

using obel::FilterModule;
using obel::kBlockLength;
using obel::kSlotCount;

constexpr int kHistory = 9;

struct FourFilters {
    obel::SharedTables tables;
    FilterModule filters[4];  // HP I, HP II, LP I, LP II
    std::vector<float> audio = std::vector<float>((kHistory + kBlockLength) * kSlotCount);
    obel::SignalRecord inputs[kSlotCount];

    FourFilters(int stages, int sounding) {
        tables.build();
        FilterModule::Message m;
        m.historyLength = kHistory;
        m.powerTable = tables.power().data;
        m.powerCount = tables.power().count;
        m.powerLower = -3.0f;
        m.powerUpper = 3.0f;
        for (int slot = 0; slot < kSlotCount; ++slot) {
            inputs[slot].samples = audio.data() + slot * (kHistory + kBlockLength) + kHistory;
            inputs[slot].historyLength = kHistory;
            inputs[slot].blockLength = kBlockLength;
            for (int i = 0; i < kBlockLength; ++i)  // a different saw per slot
                inputs[slot].samples[i] = std::fmod(i * (0.01f + 0.003f * slot), 1.0f) - 0.5f;
        }
        for (int f = 0; f < 4; ++f) {
            FilterModule& filter = filters[f];
            filter.init(m, 2, 44100.0f);
            filter.setSampleRate(44100.0f);
            for (int slot = 0; slot < kSlotCount; ++slot) {
                filter.connectAudioInput(&inputs[slot], slot);
                filter.output(0, slot);
                m.slot = slot;
                m.cutoffHz = f < 2 ? 80.0f + 10.0f * slot : 800.0f + 200.0f * slot;
                m.resonance = 0.2f * slot;
                m.typeOrStages = f < 2 ? FilterModule::kTypeHighPass : FilterModule::kTypeLowPass;
                filter.message(m, FilterModule::kCodeCutoff);
                m.typeOrStages = stages == 4 ? 1 : 0;
                filter.message(m, FilterModule::kCodeStages);
                m.state = slot < sounding ? obel::kSlotSounding : obel::kSlotEnded;
                filter.message(m, FilterModule::kCodeSlotState);
            }
        }
    }
    ~FourFilters() {
        for (auto& filter : filters) filter.free();
    }
};

void FourFilterModules(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    const auto path = state.range(1) == 0 ? obel::LadderPath::kBaseline : obel::LadderPath::kAvx2;
    const int sounding = static_cast<int>(state.range(2));
    const obel::LadderPath saved = obel::preferredLadderPath();
    if (!obel::setPreferredLadderPath(path)) {
        state.SkipWithError("this processor has no AVX2");
        return;
    }
    FourFilters rig(stages, sounding);  // the modules take the path at init
    obel::setPreferredLadderPath(saved);
    for (auto _ : state) {
        FilterModule::processPair(rig.filters[0], rig.filters[1]);
        FilterModule::processPair(rig.filters[2], rig.filters[3]);
        benchmark::ClobberMemory();
    }
    const double slotSamples = static_cast<double>(state.iterations()) * sounding * kBlockLength;
    // time per slot-sample for all four filters of the slot
    state.counters["ns_per_slot_sample"] =
        benchmark::Counter(slotSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_slot_sample"].value = slotSamples;
}
// stages, path (0 portable, 1 AVX2), sounding slots
BENCHMARK(FourFilterModules)->ArgsProduct({{2, 4}, {0, 1}, {8, 32}})->Unit(benchmark::kMicrosecond);

}  // namespace
