// Cost of loading a preferences file of many keys: it grows with the key count, not its square.
#include "platform/gui/PreferencesManager.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void loadManyKeys(benchmark::State& state) {
    const auto keys = static_cast<int>(state.range(0));
    const auto path = std::filesystem::temp_directory_path() / ("obel-prefs-bench-" + std::to_string(::getpid()));
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < keys; ++i) out << "key" << i << ':' << i << "\r\n";
    }
    const std::string file = path.string();
    for (auto _ : state) {
        obel::jucePreferencesManagerImplementation preferences;
        preferences.load(file);
        benchmark::DoNotOptimize(preferences.getAllProperties().size());
    }
    state.SetComplexityN(keys);
    std::filesystem::remove(path);
}

BENCHMARK(loadManyKeys)->RangeMultiplier(10)->Range(1000, 100000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
