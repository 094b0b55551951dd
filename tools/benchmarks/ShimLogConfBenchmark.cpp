// The AAX shim's log engine loading a 50 MB log.conf, as the description and every new instance
// do: loads of bytes parsed before in the process, and loads of a file that changed every time.
#include "aaxshim/src/CLog.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr size_t kConfBytes = 50u << 20;

// Two configurations of 50 MB that differ in their first line, in a folder of their own.
struct LargeConfs {
    LargeConfs() {
        char pattern[] = "/tmp/obel_logconf_XXXXXX";
        folder = mkdtemp(pattern);
        for (const char* first : {"description info\n", "description notice\n"}) {
            const std::string path = folder + "/" + std::to_string(paths.size()) + ".conf";
            std::ofstream file(path, std::ios::binary);
            file << first;
            const std::string line = "parameters debug\n";
            for (size_t written = 0; written < kConfBytes; written += line.size()) file << line;
            paths.push_back(path);
        }
        // the engine's default configuration is looked for here and not found
        setenv("XDG_DATA_DIRS", folder.c_str(), 1);
    }
    ~LargeConfs() { fs::remove_all(folder); }
    std::string folder;
    std::vector<std::string> paths;
};

const LargeConfs& Confs() {
    static LargeConfs confs;
    return confs;
}

void LoadLargeConf(benchmark::State& state, bool changedEveryTime) {
    const LargeConfs& confs = Confs();
    std::ostringstream sink;
    std::streambuf* previous = std::cout.rdbuf(sink.rdbuf());
    {
        CLog log;
        size_t next = 0;
        for (auto _ : state) {
            // the same path with the other file's bytes (the copy is not timed)
            if (changedEveryTime || next == 0) {
                state.PauseTiming();
                fs::copy_file(confs.paths[next % 2], confs.folder + "/log.conf", fs::copy_options::overwrite_existing);
                state.ResumeTiming();
            }
            ++next;
            log.LoadConf(confs.folder + "/log.conf");
            sink.str("");
        }
    }
    std::cout.rdbuf(previous);
}

void BM_LoadSameLargeConf(benchmark::State& state) { LoadLargeConf(state, false); }
void BM_LoadChangedLargeConf(benchmark::State& state) { LoadLargeConf(state, true); }

}  // namespace

BENCHMARK(BM_LoadSameLargeConf)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChangedLargeConf)->Unit(benchmark::kMillisecond);
