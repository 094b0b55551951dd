// Sixteen instances in one process, as a project with many tracks holds them: resident memory per
// instance, CPU per instance while they render silence, and what one loaded instance costs a host
// that then sleeps (process CPU and wake-ups per second of each thread the plug-in runs); and the
// making of an instance over a library of 6,000 presets, which the first instance of every process
// reads whole.
// Each plug-in file is measured in a child process of its own, so one file's memory and threads
// never show in another's figures; the peer instrument's figures follow when it is installed.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst2/VstAbi.h"
#include "tests/support/ThreadSwitches.h"

namespace {

namespace vst2 = obel::vst2;

constexpr double kRate = 44100.0;
constexpr int kCallbackFrames = 128;
constexpr int kInstances = 16;
constexpr double kRenderSeconds = 5.0;
constexpr double kSleepSeconds = 10.0;
constexpr int kMaxThreads = 16;

const char* const kPeerPath = "/usr/lib/vst/amsynth_vst.so";

// ---- a minimal host: answers what instruments ask while they play, records nothing ----

vst2::VstTimeInfo timeInfo{};

intptr_t hostCallback(vst2::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    switch (static_cast<vst2::HostOpcode>(opcode)) {
        case vst2::HostOpcode::Version: return vst2::kVstVersion;
        case vst2::HostOpcode::GetTime: return reinterpret_cast<intptr_t>(&timeInfo);
        default: return 0;
    }
}

class Instance {
public:
    explicit Instance(vst2::PluginEntryProc entry) : effect_(entry(hostCallback)) {
        if (effect_ == nullptr) return;
        dispatch(vst2::EffectOpcode::Open);
        dispatch(vst2::EffectOpcode::SetSampleRate, 0, nullptr, static_cast<float>(kRate));
        dispatch(vst2::EffectOpcode::SetBlockSize, kCallbackFrames);
        dispatch(vst2::EffectOpcode::MainsChanged, 1);
        dispatch(vst2::EffectOpcode::StartProcess);
        const int outputs = std::max(effect_->numOutputs, 1);
        buffers_.assign(static_cast<size_t>(outputs) * kCallbackFrames, 0.0f);
        silence_.assign(kCallbackFrames, 0.0f);
        for (int c = 0; c < outputs; ++c)
            outputs_.push_back(buffers_.data() + static_cast<size_t>(c) * kCallbackFrames);
        inputs_.assign(static_cast<size_t>(std::max(effect_->numInputs, 1)), silence_.data());
    }
    bool ok() const { return effect_ != nullptr; }
    void callback() { effect_->processReplacing(effect_, inputs_.data(), outputs_.data(), kCallbackFrames); }

private:
    intptr_t dispatch(vst2::EffectOpcode opcode, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f) {
        return effect_->dispatcher(effect_, static_cast<int32_t>(opcode), 0, value, ptr, opt);
    }
    vst2::AEffect* effect_;
    std::vector<float> buffers_, silence_;
    std::vector<float*> outputs_, inputs_;
};

// ---- process and thread readings ----

double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// ---- the measurements, made in a child process ----

struct Figures {
    bool loaded = false;
    double firstInstanceMB = 0.0;     // resident growth of the first instance, after rendering
    double perExtraInstanceMB = 0.0;  // resident growth of each further instance, after rendering
    double idleCpuPercent = 0.0;      // of one core per instance, rendering silence in real time
    double sleepingCpuPercent = 0.0;  // of one core, one instance loaded, the host asleep
    int threadCount = 0;
    char threadNames[kMaxThreads][16] = {};
    double threadWakesPerSecond[kMaxThreads] = {};
};

void renderSilence(std::vector<std::unique_ptr<Instance>>& instances, double seconds) {
    const int callbacks = static_cast<int>(seconds * kRate / kCallbackFrames);
    for (int i = 0; i < callbacks; ++i)
        for (auto& instance : instances) instance->callback();
}

Figures measureInstances(const std::string& path) {
    Figures figures;
    const double before = residentMB();
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return figures;
    auto entry = reinterpret_cast<vst2::PluginEntryProc>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) return figures;

    std::vector<std::unique_ptr<Instance>> instances;
    instances.push_back(std::make_unique<Instance>(entry));
    if (!instances.back()->ok()) return figures;
    renderSilence(instances, kRenderSeconds);
    const double first = residentMB();
    for (int n = 1; n < kInstances; ++n) instances.push_back(std::make_unique<Instance>(entry));
    renderSilence(instances, 0.5);  // every instance past its first callbacks
    const double cpuBegin = obel::test::processCpuSeconds();
    renderSilence(instances, kRenderSeconds);
    const double cpuSeconds = obel::test::processCpuSeconds() - cpuBegin;
    const double all = residentMB();

    figures.loaded = true;
    figures.firstInstanceMB = first - before;
    figures.perExtraInstanceMB = (all - first) / (kInstances - 1);
    figures.idleCpuPercent = 100.0 * cpuSeconds / kRenderSeconds / kInstances;
    return figures;
}

Figures measureSleepingHost(const std::string& path) {
    Figures figures;
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return figures;
    auto entry = reinterpret_cast<vst2::PluginEntryProc>(dlsym(library, "VSTPluginMain"));
    if (entry == nullptr) return figures;
    Instance instance(entry);
    if (!instance.ok()) return figures;
    std::this_thread::sleep_for(std::chrono::seconds(1));  // start-up work out of the way

    const auto threadsBegin = obel::test::readThreadSwitches();
    const double cpuBegin = obel::test::processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSleepSeconds));
    const double cpuSeconds = obel::test::processCpuSeconds() - cpuBegin;
    const auto threadsEnd = obel::test::readThreadSwitches();

    figures.loaded = true;
    figures.sleepingCpuPercent = 100.0 * cpuSeconds / kSleepSeconds;
    const int self = static_cast<int>(getpid());
    for (const auto& [tid, end] : threadsEnd) {
        if (tid == self || figures.threadCount == kMaxThreads) continue;  // the host's own thread sleeps
        const auto begin = threadsBegin.find(tid);
        const long long switches =
            end.voluntary + end.involuntary -
            (begin == threadsBegin.end() ? 0 : begin->second.voluntary + begin->second.involuntary);
        std::snprintf(figures.threadNames[figures.threadCount], sizeof figures.threadNames[0], "%s", end.name.c_str());
        figures.threadWakesPerSecond[figures.threadCount] = static_cast<double>(switches) / kSleepSeconds;
        ++figures.threadCount;
    }
    return figures;
}

// Runs the measurement in a child process and hands its figures back through a pipe.
Figures inChild(Figures (*measure)(const std::string&), const std::string& path) {
    int channel[2];
    Figures figures;
    if (pipe(channel) != 0) return figures;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        unsetenv("DISPLAY");  // as on a build machine: no editor support to start
        const Figures measured = measure(path);
        ssize_t written = write(channel[1], &measured, sizeof measured);
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(channel[1]);
    size_t got = 0;
    auto* bytes = reinterpret_cast<char*>(&figures);
    while (got < sizeof figures) {
        const ssize_t n = read(channel[0], bytes + got, sizeof figures - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got != sizeof figures) figures = Figures{};
    return figures;
}

void BM_SixteenInstances(benchmark::State& state, const std::string& path) {
    Figures figures;
    for (auto _ : state) figures = inChild(measureInstances, path);
    if (!figures.loaded) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    state.counters["first_instance_MB"] = figures.firstInstanceMB;
    state.counters["per_extra_instance_MB"] = figures.perExtraInstanceMB;
    state.counters["idle_cpu_pct_per_instance"] = figures.idleCpuPercent;
}

void BM_SleepingHost(benchmark::State& state, const std::string& path) {
    Figures figures;
    for (auto _ : state) figures = inChild(measureSleepingHost, path);
    if (!figures.loaded) {
        state.SkipWithError(("cannot load " + path).c_str());
        return;
    }
    state.counters["cpu_pct"] = figures.sleepingCpuPercent;
    double wakes = 0.0;
    std::string perThread;
    for (int t = 0; t < figures.threadCount; ++t) {
        wakes += figures.threadWakesPerSecond[t];
        char text[64];
        std::snprintf(text, sizeof text, " %s %.1f/s", figures.threadNames[t], figures.threadWakesPerSecond[t]);
        perThread += text;
    }
    state.counters["threads"] = figures.threadCount;
    state.counters["wakes_per_s"] = wakes;
    state.SetLabel(perThread.empty() ? "no threads of its own" : "wakes:" + perThread);
}

// ---- the making of an instance over a large library ----

constexpr int kLibraryBanks = 6, kLibrarySubBanks = 10, kLibraryPresets = 100;  // 6,000 presets
constexpr int kMakings = 9;

// A library of 6,000 presets, each with a name, a sound and one patch, in a data folder of its own, removed
// as the benchmark ends.
struct LargeLibrary {
    LargeLibrary() : root(std::filesystem::temp_directory_path() / ("obel-making-" + std::to_string(getpid()))) {
        const auto save = root / "Corvane" / "Obel V2" / "save";
        for (int b = 0; b < kLibraryBanks; ++b) {
            const auto bank = save / ("P" + std::to_string(b));
            std::filesystem::create_directories(bank);
            std::ofstream(bank / "NomPreset") << "Bank" << b;
            for (int s = 0; s < kLibrarySubBanks; ++s) {
                const auto subBank = bank / ("B" + std::to_string(s));
                std::filesystem::create_directories(subBank);
                std::ofstream(subBank / "NomBanque") << "Sub" << s;
                for (int p = 0; p < kLibraryPresets; ++p) {
                    const auto preset = subBank / ("I" + std::to_string(p));
                    std::filesystem::create_directories(preset);
                    std::ofstream(preset / "NomInstrument") << "Preset" << p;
                    std::ofstream(preset / "Parametres") << "SUSTAIN_TIME " << p << ".000000e-02\n";
                    std::ofstream(preset / "Patch1") << "CUTOFF_LOW1 5.000000e-01\n";
                }
            }
        }
    }
    ~LargeLibrary() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    const std::filesystem::path root;
};

const std::filesystem::path& largeLibrary() {
    static const LargeLibrary library;
    return library.root;
}

// One instance made in a process of its own, as a host that runs each plug-in in a process of its own
// makes it: the seconds from the plug-in's entry to the end of its opening.
double makingSeconds(const std::string& path) {
    const std::filesystem::path& library = largeLibrary();  // made here, once: every child reads the same
    int channel[2];
    if (pipe(channel) != 0) return -1.0;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        unsetenv("DISPLAY");
        setenv("XDG_DATA_HOME", library.c_str(), 1);
        double seconds = -1.0;
        if (void* plugin = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (auto entry = reinterpret_cast<vst2::PluginEntryProc>(dlsym(plugin, "VSTPluginMain"))) {
                const auto begin = std::chrono::steady_clock::now();
                vst2::AEffect* effect = entry(hostCallback);
                if (effect != nullptr) {
                    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::Open), 0, 0, nullptr, 0.0f);
                    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
                    effect->dispatcher(effect, static_cast<int32_t>(vst2::EffectOpcode::Close), 0, 0, nullptr, 0.0f);
                }
            }
        }
        const ssize_t written = write(channel[1], &seconds, sizeof seconds);
        _exit(written == static_cast<ssize_t>(sizeof seconds) ? 0 : 1);
    }
    close(channel[1]);
    double seconds = -1.0;
    if (read(channel[0], &seconds, sizeof seconds) != static_cast<ssize_t>(sizeof seconds)) seconds = -1.0;
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return seconds;
}

// The library as the plug-in leaves it once it has read it (its elements' identities given), then the
// best and the median of several makings.
void BM_MakingOnALargeLibrary(benchmark::State& state, const std::string& path) {
    if (makingSeconds(path) < 0.0) {
        state.SkipWithError(("cannot make an instance of " + path).c_str());
        return;
    }
    std::vector<double> makings;
    for (auto _ : state) {
        const double seconds = makingSeconds(path);
        makings.push_back(seconds);
        state.SetIterationTime(seconds);
    }
    std::sort(makings.begin(), makings.end());
    state.counters["best_ms"] = 1000.0 * makings.front();
    state.counters["median_ms"] = 1000.0 * makings[makings.size() / 2];
    state.counters["presets"] = kLibraryBanks * kLibrarySubBanks * kLibraryPresets;
}

bool fileExists(const char* path) { return std::ifstream(path).good(); }

std::string pluginPath(const char* variable, const char* built) {
    const char* other = std::getenv(variable);
    return other != nullptr && *other != '\0' ? other : built;
}

// The files measured: the builds made here (or others named in OBEL_BENCH_PLUGIN and
// OBEL_BENCH_PLUGIN_TEN, to compare builds), then the peer when it is installed.
const bool kRegistered = [] {
    const std::string stereo = pluginPath("OBEL_BENCH_PLUGIN", OBEL_STEREO_PLUGIN_PATH);
    const std::string ten = pluginPath("OBEL_BENCH_PLUGIN_TEN", OBEL_TEN_OUTPUT_PLUGIN_PATH);
    std::vector<std::pair<std::string, std::string>> files = {{"stereo", stereo}, {"ten_output", ten}};
    if (fileExists(kPeerPath)) files.emplace_back("amsynth", kPeerPath);
    for (const auto& [name, path] : files)
        benchmark::RegisterBenchmark(("BM_SixteenInstances/" + name).c_str(), BM_SixteenInstances, path)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    for (const auto& [name, path] : files)
        benchmark::RegisterBenchmark(("BM_SleepingHost/" + name).c_str(), BM_SleepingHost, path)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("BM_MakingOnALargeLibrary/stereo", BM_MakingOnALargeLibrary, stereo)
        ->Iterations(kMakings)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
