// smaptool: builds, reads and draws the Sound MAP's data on an instrument instance in this process.
// The preset store is the one of the user data folder (XDG_DATA_HOME).
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"
#include "presets/CJuceFileIO.h"
#include "soundmap/CBasicScalerEngine.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapBuildSteps.h"
#include "soundmap/PresetMapData.h"
#include "tools/hostfiles/CommandLine.h"
#include "tools/smaptool/FixtureStore.h"
#include "tools/vsthost/RecordingHost.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace obel;
using Clock = std::chrono::steady_clock;

// Prints every command and option to stderr and answers 2, the exit status used for any malformed
// command line.
int usage() {
    std::fprintf(stderr,
                 "usage: smaptool make-store [--count N]\n"
                 "       smaptool build [--vectors FILE] [--stop-before STEP] [FREEZE]\n"
                 "       smaptool dump\n"
                 "       smaptool background [FREEZE]\n"
                 "       smaptool mds FILE\n"
                 "FREEZE: --freeze-writing TEXT  once the first bytes are written into a file whose path\n"
                 "                               holds TEXT, print \"frozen\" and stop the process (SIGSTOP),\n"
                 "                               to be killed there as a crash or a power cut ends it, or\n"
                 "                               continued (SIGCONT) to go on as if nothing had happened\n"
                 "        --freeze-replacing TEXT  the same just before a file whose path ends with TEXT\n"
                 "                                 is replaced\n"
                 "        The process stops there once only.\n");
    return 2;
}

// The file layer, stopping the process at one moment of a write (see usage).
class FreezingFileIO : public CJuceFileIO {
public:
    // An empty text switches the matching freeze off, since each override tests for emptiness
    // first.
    FreezingFileIO(const PathSettings& settings, std::string writing, std::string replacing)
        : CJuceFileIO(settings), writing(std::move(writing)), replacing(std::move(replacing)) {}
    int openInDataFolder(const char* path, const char* mode) override {
        // Each open decides anew: only a mode containing 'w' on a path holding the text arms the
        // freeze, so a later read open through the same object disarms it.
        watched = !writing.empty() && std::strchr(mode, 'w') != nullptr && std::strstr(path, writing.c_str());
        return CJuceFileIO::openInDataFolder(path, mode);
    }
    int write(const void* data, std::size_t size, std::size_t count) override {
        // The bytes go through first and are then flushed, so the file holds them on disk while
        // the process is stopped.
        const int result = CJuceFileIO::write(data, size, count);
        if (watched) {
            flush();
            freeze();
        }
        return result;
    }
    int replaceFile(const char* from, const char* to) override {
        const std::string target(to);
        // A suffix test: with the text "map.dat", the target "/x/map.dat" stops the process and
        // "/x/map.dat.tmp" does not.
        if (!replacing.empty() && target.size() >= replacing.size() &&
            target.compare(target.size() - replacing.size(), replacing.size(), replacing) == 0)
            freeze();
        // The stop comes before the replacement, so a kill there ends the process with the
        // replacement not yet made, and SIGCONT lets it go on.
        return CJuceFileIO::replaceFile(from, to);
    }

private:
    static void freeze() {
        static std::atomic<bool> frozen{false};  // the file layer's objects are made anew for each file
        // exchange makes the stop happen once per process, even when two threads reach this line
        // together.
        if (frozen.exchange(true)) return;
        // Flushed before stopping, so whoever reads stdout sees "frozen" while the process is
        // stopped.
        std::printf("frozen\n");
        std::fflush(stdout);
        // SIGSTOP cannot be caught; after SIGCONT the process resumes here and returns to the
        // write or replacement.
        std::raise(SIGSTOP);
    }
    std::string writing, replacing;
    bool watched = false;
};

// Without either option the default file layer stays; otherwise every file object made afterwards
// is a FreezingFileIO, so this must run before the Instrument exists.
void installFreeze(const vsthost::CommandLine& line) {
    const std::string writing = line.text("--freeze-writing"), replacing = line.text("--freeze-replacing");
    if (writing.empty() && replacing.empty()) return;
    setFileIOFactory([writing, replacing](const PathSettings& settings) {
        return std::make_unique<FreezingFileIO>(settings, writing, replacing);
    });
}

// One instrument instance over the store, made and closed the way a host does.
class Instrument {
public:
    Instrument() {
        // The instance is constructed inside the host's loading scope and attached only once it
        // exists.
        vsthost::RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant);
        host.attach(plugin->getAeffect());
    }
    ISoundMapSupport& support() { return plugin->soundMap(); }

private:
    // Declared before plugin, so the instance is destroyed first and the host outlives it.
    vsthost::RecordingHost host;
    std::unique_ptr<Obelv> plugin;
};

// One vector per line with blank-separated values, the form mds reads back; answers false when
// opening or any write failed, as the fail bit stays set after close.
bool writeVectors(const std::string& path, const std::vector<FeatureVector>& vectors) {
    std::ofstream out(path);
    for (const FeatureVector& vector : vectors) {
        for (std::size_t t = 0; t < vector.size(); ++t) out << (t > 0 ? " " : "") << vector[t];
        out << '\n';
    }
    out.close();
    return !out.fail();
}

int build(const vsthost::CommandLine& line) {
    const std::string vectorsPath = line.text("--vectors");
    // -1 means no stop, since shouldStop tests stopBefore >= 0.
    double stopBefore = -1;
    std::string error;
    if (!line.number("--stop-before", -1, 0, stopBefore, error)) {
        std::fprintf(stderr, "smaptool: %s\n", error.c_str());
        return 2;
    }

    installFreeze(line);
    Instrument instrument;
    ISoundMapSupport& support = instrument.support();
    MapBuildHooks hooks;
    Clock::time_point stepStart = Clock::now();
    int runningStep = -1;
    // Prints the timing of the step in progress; nothing before the first step (-1) or outside the
    // build's step range.
    auto closeStep = [&] {
        if (runningStep >= 0 && runningStep < kMapBuildSteps)
            std::printf("step %d took %.0f ms\n", runningStep,
                        std::chrono::duration<double, std::milli>(Clock::now() - stepStart).count());
    };
    // Stays true when --vectors is absent or gathered never runs, so only a failed write makes it
    // false.
    bool vectorsWritten = true;
    // With --stop-before 3, steps 0 to 2 run and the build stops when it asks about step 3 or any
    // later one.
    hooks.shouldStop = [&](int step) { return stopBefore >= 0 && step >= stopBefore; };
    // Each new step first closes the previous step's timing; the flush makes the line visible even
    // if the process is frozen soon after.
    hooks.stepStarted = [&](int step, double progress, const char* status) {
        closeStep();
        std::printf("step %d progress %.2f %s\n", step, progress, status);
        std::fflush(stdout);
        runningStep = step;
        stepStart = Clock::now();
    };
    hooks.gathered = [&](const PresetMapData& data, const std::vector<FeatureVector>& vectors) {
        std::printf("entries %d\n", data.size());
        std::printf("vector length %zu\n", vectors.empty() ? std::size_t{0} : vectors.front().size());
        // The lock's count is printed at the moment the data has been gathered, while the build is
        // still running.
        std::printf("process lock %d\n", support.getProcessLock().count());
        if (!vectorsPath.empty()) vectorsWritten = writeVectors(vectorsPath, vectors);
    };
    const MapBuildResult result = runMapBuild(support, hooks);
    // The last step has no following start to close its timing, so it is closed here.
    closeStep();
    if (result.end == MapBuildResult::End::stopped) std::printf("stopped during step %d\n", result.step);
    // A failed vectors write is reported before a failed build and both exit 1; a stopped build
    // exits 0.
    if (!vectorsWritten) {
        std::fprintf(stderr, "smaptool: cannot write %s\n", vectorsPath.c_str());
        return 1;
    }
    if (result.end == MapBuildResult::End::failed) {
        std::fprintf(stderr, "smaptool: the build failed during step %d: %s\n", result.step, result.failure.c_str());
        return 1;
    }
    return 0;
}

int dump() {
    Instrument instrument;
    ISoundMapSupport& support = instrument.support();
    // Only the cached map data is read and printed, one entry per line (id, category, x, y, both
    // flags, name, bank); no build runs.
    PresetMapData data;
    data.loadCache(support.getPresetCachePath(), support.getPathSettings());
    for (const PresetMapEntry& entry : data)
        std::printf("%d %d %g %g %d %d %s %s\n", entry.presetId, entry.category, static_cast<double>(entry.x),
                    static_cast<double>(entry.y), entry.flag1, entry.flag2, entry.name, entry.bankName);
    return 0;
}

int background(const vsthost::CommandLine& line) {
    installFreeze(line);
    Instrument instrument;
    ISoundMapSupport& support = instrument.support();
    PresetMapData data;
    data.loadCache(support.getPresetCachePath(), support.getPathSettings());
    const auto start = Clock::now();
    try {
        // A failure of the background build becomes an error message and exit 1 instead of ending
        // the process.
        data.buildBackgroundImage(support);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "smaptool: %s\n", failure.what());
        return 1;
    }
    std::printf("entries %d, background took %.0f ms\n", data.size(),
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    return 0;
}

// One vector per line, its values separated by blanks or commas.
int mds(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::vector<FeatureVector> vectors;
    std::string line;
    while (std::getline(in, line)) {
        // Commas become blanks, so "1,2 3" and "1 2 3" read alike.
        for (char& c : line)
            if (c == ',') c = ' ';
        std::istringstream values(line);
        FeatureVector vector;
        float value = 0.0f;
        while (values >> value) vector.push_back(value);
        if (!vector.empty()) vectors.push_back(vector);
    }
    std::vector<MapPoint> points;
    try {
        // A throw from the placing is reported and exits 1; otherwise each point prints as "x y"
        // with four decimals.
        CMDSScalerEngine().scale(points, vectors);
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "smaptool: the placing failed: %s\n", failure.what());
        return 1;
    }
    for (const MapPoint& point : points)
        std::printf("%.4f %.4f\n", static_cast<double>(point.first), static_cast<double>(point.second));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string command = argv[1];
    // The option names each command accepts, handed to the parser; an unknown command gets the
    // usage.
    const std::map<std::string, std::map<std::string, bool>> optionsOf = {
        {"make-store", {{"--count", true}}},
        {"build",
         {{"--vectors", true}, {"--stop-before", true}, {"--freeze-writing", true}, {"--freeze-replacing", true}}},
        {"dump", {}},
        {"background", {{"--freeze-writing", true}, {"--freeze-replacing", true}}},
        {"mds", {}},
    };
    const auto options = optionsOf.find(command);
    vsthost::CommandLine line;
    std::string error;
    if (options == optionsOf.end()) return usage();
    if (!vsthost::parseCommandLine(argc, argv, options->second, line, error)) {
        std::fprintf(stderr, "smaptool: %s\n", error.c_str());
        return usage();
    }
    // The command itself counts as a positional: mds needs it plus exactly one file, every other
    // command nothing more.
    if (line.positional.size() != (command == "mds" ? 2u : 1u)) return usage();
    if (command == "make-store") {
        double count = 0;
        if (!line.number("--count", 13, 0, count, error)) {
            std::fprintf(stderr, "smaptool: %s\n", error.c_str());
            return 2;
        }
        // The thirteen presets of the small library come first; a larger count adds a bank of more.
        const int written = smaptool::writeFixtureStore(std::max(0, static_cast<int>(count) - 13));
        if (written < 0) {
            std::fprintf(stderr, "the store could not be written\n");
            return 1;
        }
        std::printf("presets %d\n", written);
        return 0;
    }
    if (command == "build") return build(line);
    if (command == "dump") return dump();
    if (command == "background") return background(line);
    // Every other command returned above, so what remains is mds, whose file is the second
    // positional.
    return mds(line.positional[1].c_str());
}
