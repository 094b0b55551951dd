// Cost of building the preset tree from the folders against reading it from the name cache,
// of saving and loading one program through its patch files, and of importing a bank of 3,000
// presets with its files flushed to the disk once and without.
#include "parameters/ParameterIds.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PatchFiles.h"
#include "presets/PresetDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A bank file of 3,000 presets (30 sub-banks of 100), each with 60 parameter pairs and two Patch
// files of 40: about the size of a large factory bank.
std::filesystem::path largeBankFile() {
    static const std::filesystem::path path = [] {
        const auto file = library().root / "large.kvt2";
        std::ofstream out(file, std::ios::binary);
        const auto chunk = [&out](const std::string& tag, const std::string& payload) {
            out << tag << static_cast<char>(payload.size() >> 8) << static_cast<char>(payload.size() & 0xFF) << payload;
        };
        const auto pairs = [&chunk](int count) {
            chunk("NBPA", std::to_string(count));
            for (int i = 0; i < count; ++i) {
                chunk("PARA", "IDENTIFIER_" + std::to_string(i));
                chunk("PARV", "5.000000e-01");
            }
        };
        chunk("OBEL", "0000");
        chunk("BANK", "Large");
        chunk("NBSB", "30");
        for (int s = 0; s < 30; ++s) {
            chunk("SBNK", "Sub" + std::to_string(s));
            chunk("NBPR", "100");
            for (int p = 0; p < 100; ++p) {
                chunk("PRST", "Preset" + std::to_string(p));
                pairs(60);
                chunk("NBPT", "02");
                for (const char* patch : {"Patch1", "Patch2"}) {
                    chunk("PATC", patch);
                    pairs(40);
                }
            }
        }
        return file;
    }();
    return path;
}

// One import of the large bank into the library, then the bank deleted again (not timed). With
// `flushed` false, every flush to the disk is left out, as before the import flushed its files.
void importLargeBank(benchmark::State& state, bool flushed) {
    PathSettings settings;
    const auto file = largeBankFile();
    const std::unique_ptr<DeferredFileSync> noFlush = flushed ? nullptr : std::make_unique<DeferredFileSync>();
    PresetDatabase database(settings);
    for (auto _ : state) {
        auto input = createFileIO(settings);
        input->open(file.c_str(), "r");
        BankImport job(settings);
        const bool staged = job.stage(*input, [] { return false; }) == BankImportResult::imported;
        const bool committed = staged && job.commit(database) == BankImportResult::imported;
        state.PauseTiming();
        if (!committed) state.SkipWithError("the import failed");
        database.deleteBank(database.findBank("Large"));
        state.ResumeTiming();
    }
}
BENCHMARK_CAPTURE(importLargeBank, flushed, true)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(importLargeBank, withoutFlushes, false)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
