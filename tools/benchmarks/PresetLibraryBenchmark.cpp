// Cost of building the preset tree from the folders against reading it from the name cache,
// and of saving and loading one program through its patch files.
#include "parameters/ParameterIds.h"
#include "presets/PatchFiles.h"
#include "presets/PresetDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

using namespace obel;

// 8 banks x 8 sub-banks x 16 presets under a fresh data folder.
struct Library {
    Library() {
        root = std::filesystem::temp_directory_path() / ("obel-bench-" + std::to_string(::getpid()));
        ::setenv("XDG_DATA_HOME", root.c_str(), 1);
        const auto save = root / "Corvane" / "Obel V2" / "save";
        for (int b = 0; b < 8; ++b)
            for (int s = 0; s < 8; ++s)
                for (int p = 0; p < 16; ++p) {
                    const auto bank = save / ("P" + std::to_string(b));
                    const auto sub = bank / ("B" + std::to_string(s));
                    const auto preset = sub / ("I" + std::to_string(p));
                    std::filesystem::create_directories(preset);
                    std::ofstream(bank / "NomPreset") << "Bank" << b;
                    std::ofstream(sub / "NomBanque") << "Sub" << s;
                    std::ofstream(preset / "NomInstrument") << "Preset" << p;
                    std::ofstream(preset / "Parametres");
                }
    }
    ~Library() { std::filesystem::remove_all(root); }
    std::filesystem::path root;
};

Library& library() {
    static Library instance;
    return instance;
}

void loadFromFolders(benchmark::State& state) {
    library();
    PathSettings settings;
    for (auto _ : state) {
        PresetDatabase database(settings);  // no session marker: the tree comes from the folders
        benchmark::DoNotOptimize(database.storedBankCount());
    }
}
BENCHMARK(loadFromFolders)->Unit(benchmark::kMillisecond);

void loadFromCache(benchmark::State& state) {
    library();
    PathSettings settings;
    PresetDatabase warm(settings);
    for (auto _ : state) {
        state.PauseTiming();
        std::ofstream(library().root / "Corvane" / "Obel V2" / "session.dat");
        state.ResumeTiming();
        PresetDatabase database(settings);
        benchmark::DoNotOptimize(database.storedBankCount());
    }
}
BENCHMARK(loadFromCache)->Unit(benchmark::kMillisecond);

float* lookupWord(ProgramRecord& record, int id) { return parameterWord(record, id); }

// The default program and the patch-file reader and writer over the library's database.
struct ProgramFiles {
    ProgramFiles() { library(); }
    void write(int preset) {
        PatchFileWriter(identifiers, {database, 0, 0, preset})
            .writeProgram("Bank0", "Sub0", "Preset" + std::to_string(preset), nullptr);
    }
    void read(int preset) { PatchFileReader(identifiers, {database, 0, 0, preset}).readProgram(nullptr, lists); }

    PathSettings settings;
    PresetDatabase database{settings};
    ProgramRecord record = makeDefaultProgramRecord();
    int listen = 0;
    PatchIdentifiers identifiers{record, listen, lookupWord};
    PatchVoiceLists lists;
};

void saveAndLoadProgram(benchmark::State& state) {
    ProgramFiles files;
    for (auto _ : state) {
        files.write(0);
        files.read(0);
    }
}
BENCHMARK(saveAndLoadProgram)->Unit(benchmark::kMillisecond);

// A damaged preset: its "Parametres" file carries 200,000 lines of identifiers no table knows after
// the program's own lines. Each costs a lookup in every identifier table.
void loadProgramWithDamagedLines(benchmark::State& state) {
    ProgramFiles files;
    files.write(1);
    const auto parametres = library().root / "Corvane" / "Obel V2" / "save" / "P0" / "B0" / "I1" / "Parametres";
    {
        std::ofstream damaged(parametres, std::ios::app);
        for (int line = 0; line < 200000; ++line) damaged << "UNKNOWN_IDENTIFIER_" << line << " 5.000000e-01\n";
    }
    for (auto _ : state) files.read(1);
    std::ofstream(parametres, std::ios::trunc);
}
BENCHMARK(loadProgramWithDamagedLines)->Unit(benchmark::kMillisecond);

}  // namespace
