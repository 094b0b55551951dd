// Cost of the four ladder filters of 32 sounding slots per block, reported per slot-sample.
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

    explicit FourFilters(int stages) {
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
                m.state = obel::kSlotSounding;
                filter.message(m, FilterModule::kCodeSlotState);
            }
        }
    }
    ~FourFilters() {
        for (auto& filter : filters) filter.free();
    }
};

void FourFiltersOf32Slots(benchmark::State& state) {
    FourFilters rig(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (auto& filter : rig.filters) filter.process();
        benchmark::ClobberMemory();
    }
    const double slotSamples = static_cast<double>(state.iterations()) * kSlotCount * kBlockLength;
    // time per slot-sample for all four filters of the slot
    state.counters["ns_per_slot_sample"] =
        benchmark::Counter(slotSamples, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_slot_sample"].value = slotSamples;
}
BENCHMARK(FourFiltersOf32Slots)->Arg(2)->Arg(4)->Unit(benchmark::kMicrosecond);

}  // namespace
