// A small outside host that opens and closes instances of a built plug-in the way hosts do on
// their threads, quits with instances open, forks and unloads the file. It exits with 0 when the
// plug-in let it do so cleanly; a crash, an abort or a hang shows in its status.
//
//   lifecycle_host threads PLUGIN COUNT   two threads each create and close COUNT/2 instances,
//                                         several rounds; then unload; no thread may remain
//   lifecycle_host exit PLUGIN            exit() with an instance open
//   lifecycle_host exit-rendering PLUGIN  exit() while another thread renders an open instance
//   lifecycle_host fork-exit PLUGIN       a child made by fork() calls exit(); the parent closes
//   lifecycle_host unload-open PLUGIN     unload the file with an instance open, then exit()
//   lifecycle_host rounds PLUGIN COUNT    COUNT rounds of load, open, render, close and unload; after
//                                         the first round the heap in use may not grow by more than
//                                         a few kilobytes a round (run under LeakSanitizer too)
//   lifecycle_host open-on PLUGIN FILE    loads the file, makes "FILE.ready-<pid>" and waits until FILE
//                                         is there, then opens and closes one instance and unloads (for
//                                         tests that start instances in several processes at once)
//   lifecycle_host unload-on PLUGIN FILE  opens and closes one instance, unloads the file, makes
//                                         "FILE.unloaded" and waits until FILE is there (for tests of
//                                         what a thread of the plug-in does once it is unloaded)
//   lifecycle_host last-close PLUGIN      opens one instance, renders, then closes it (the process's last
//                                         close) between two marks a trace of its calls shows on the
//                                         host's thread: access() of kLastCloseBegins and of
//                                         kLastCloseEnds; then unloads
//   lifecycle_host stress PLUGIN SECONDS  one instance renders with notes, controllers, bend and MIDI
//                                         program changes; a UI thread sets and reads parameters,
//                                         takes and restores chunks, selects the program and asks
//                                         for texts and vendor calls; a third thread makes and
//                                         closes other instances (for runs under a race detector)
#include "tests/plugin/hosts/OutsideHost.h"
#include "tests/support/Waiting.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace obel::vst2;
using namespace obel::outsidehost;

constexpr int kFrames = 256;
// Paths that name nothing: the marks of the last close in a trace.
constexpr const char* kLastCloseBegins = "lifecycle_host: the last close begins";
constexpr const char* kLastCloseEnds = "lifecycle_host: the last close ends";

using obel::test::threadCount;
using obel::test::threadCountSettlingAt;

bool isMapped(const char* path) {
    std::ifstream maps("/proc/self/maps");
    const std::string name = std::filesystem::path(path).filename().string();
    std::string line;
    while (std::getline(maps, line))
        if (line.find(name) != std::string::npos) return true;
    return false;
}

// One buffer, after a new note when withNote; every sample must be finite.
void render(AEffect* effect, bool withNote) {
    if (withNote) sendMidi(effect, {{0x90, 60, 100}});
    OutputBlock(kFrames).render(effect);
}

int runThreads(const char* path, int count) {
    constexpr int kRounds = 4;
    const std::size_t threadsBefore = threadCount();
    Library library(path);
    const int perThread = count / 2 > 0 ? count / 2 : 1;
    std::atomic<int> ready{0};
    auto work = [&] {
        // Both threads start each round together, so first and last instances meet.
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            std::vector<AEffect*> open;
            for (int i = 0; i < perThread; ++i) open.push_back(openInstance(library, kFrames));
            render(open.front(), true);
            for (AEffect* effect : open) closeInstance(effect);
        }
    };
    std::thread first(work);
    std::thread second(work);
    first.join();
    second.join();
    library.unload();
    if (isMapped(path)) fail("the file stays loaded after the last close and unload");
    if (const std::size_t threads = threadCountSettlingAt(threadsBefore); threads != threadsBefore)
        fail("threads left after the last close and unload: " + std::to_string(threads - threadsBefore));
    return 0;
}

int runExit(const char* path) {
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    render(effect, true);
    std::exit(0);
}

int runExitWhileRendering(const char* path) {
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    std::atomic<int> buffers{0};
    // The host's process thread keeps going while its main thread quits.
    std::thread audio([&] {
        for (;;) {
            render(effect, buffers.load() == 0);
            buffers.fetch_add(1);
        }
    });
    audio.detach();
    while (buffers.load() < 4) std::this_thread::yield();
    std::exit(0);
}

int runForkExit(const char* path) {
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    render(effect, true);
    const pid_t child = fork();
    if (child < 0) fail("fork failed");
    if (child == 0) std::exit(0);  // the child has no message thread: its exit must not wait for one
    int status = 0;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) {
            kill(child, SIGKILL);
            fail("the forked child hangs in exit()");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail("the forked child did not exit with 0");
    render(effect, false);
    closeInstance(effect);
    library.unload();
    return 0;
}

int runStress(const char* path, double seconds) {
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    std::atomic<bool> running{true};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);

    std::thread audio([&] {
        for (int block = 0; running.load(); ++block) {
            const auto step = static_cast<unsigned char>(block % 128);
            std::vector<std::vector<unsigned char>> messages = {
                {0x90, static_cast<unsigned char>(48 + block % 24), 100},
                {0x80, static_cast<unsigned char>(48 + (block + 12) % 24), 0},
                {0xB0, 1, step},
                {0xE0, 0, step}};
            if (block % 50 == 0) messages.push_back({0xC0, static_cast<unsigned char>(block / 50 % 4)});
            if (block % 120 == 0) messages.push_back({0xB0, 0, static_cast<unsigned char>(block / 120 % 3)});
            sendMidi(effect, messages, kFrames);
            effect->setParameter(effect, block % 549, 0.5f);
            render(effect, false);
        }
    });
    std::thread ui([&] {
        const std::vector<char> saved = takeChunk(effect);
        char text[256];
        for (int round = 0; running.load(); ++round) {
            const int32_t id = round * 37 % 549;
            effect->setParameter(effect, id, static_cast<float>(round % 100) / 100.0f);
            effect->getParameter(effect, id);
            dispatch(effect, EffectOpcode::GetParamName, id, 0, text);
            dispatch(effect, EffectOpcode::GetParamDisplay, id, 0, text);
            dispatch(effect, EffectOpcode::GetParamLabel, id, 0, text);
            dispatch(effect, EffectOpcode::GetProgramName, 0, 0, text);
            dispatch(effect, EffectOpcode::VendorSpecific, fourCharId("CorX"), id, text, 25.0f);
            dispatch(effect, EffectOpcode::VendorSpecific, fourCharId("CorX"), 0, nullptr, 0.0f);
            void* data = nullptr;
            dispatch(effect, EffectOpcode::GetChunk, 0, 0, &data);
            if (round % 40 == 0) restoreChunk(effect, saved);
            if (round % 60 == 0) dispatch(effect, EffectOpcode::SetProgram, 0, 0);
        }
    });
    std::thread creator([&] {
        while (running.load()) {
            AEffect* other = openInstance(library, kFrames);
            render(other, true);
            closeInstance(other);
        }
    });
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    running.store(false);
    audio.join();
    ui.join();
    creator.join();
    closeInstance(effect);
    library.unload();
    return 0;
}

// Bytes the heap has handed out, mapped blocks included.
std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

int runRounds(const char* path, int count) {
    // The first round makes what the process keeps once made (the loader's and the C library's own
    // state); a file that frees what it made leaves the later rounds flat. Far below one table set.
    constexpr std::size_t kAllowedGrowthPerRound = 16 * 1024;
    std::size_t afterFirst = 0;
    for (int round = 0; round < count; ++round) {
        Library library(path);
        AEffect* effect = openInstance(library, kFrames);
        render(effect, true);
        closeInstance(effect);
        library.unload();
        if (isMapped(path)) fail("the file stays loaded after the last close and unload");
        const std::size_t inUse = heapInUse();
        std::printf("round %d: %zu bytes in use\n", round + 1, inUse);
        if (round == 0) afterFirst = inUse;
    }
    std::fflush(stdout);
    const std::size_t later = static_cast<std::size_t>(count > 1 ? count - 1 : 1);
    if (heapInUse() > afterFirst + later * kAllowedGrowthPerRound)
        fail("the heap grows with every load and unload: " + std::to_string(heapInUse() - afterFirst) +
             " bytes after " + std::to_string(later) + " more rounds");
    return 0;
}

int runOpenOn(const char* path, const std::string& start) {
    Library library(path);
    std::ofstream(start + ".ready-" + std::to_string(::getpid())).close();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(start)) {
        if (std::chrono::steady_clock::now() > giveUp) fail("no start");
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    closeInstance(openInstance(library, kFrames));
    library.unload();
    return 0;
}

int runUnloadOn(const char* path, const std::string& end) {
    Library library(path);
    closeInstance(openInstance(library, kFrames));
    library.unload();
    std::ofstream(end + ".unloaded").close();
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!std::filesystem::exists(end)) {
        if (std::chrono::steady_clock::now() > giveUp) fail("no end");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
}

int runLastClose(const char* path) {
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    render(effect, true);
    ::access(kLastCloseBegins, F_OK);
    closeInstance(effect);
    ::access(kLastCloseEnds, F_OK);
    library.unload();
    return 0;
}

int runUnloadOpen(const char* path) {
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    render(effect, true);
    library.unload();
    std::exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: lifecycle_host threads|exit|exit-rendering|fork-exit|unload-open|last-close|rounds|stress PLUGIN "
            "[COUNT]\n"
            "       lifecycle_host open-on|unload-on PLUGIN FILE\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* path = argv[2];
    if (mode == "threads") return runThreads(path, argc > 3 ? std::atoi(argv[3]) : 2);
    if (mode == "exit") return runExit(path);
    if (mode == "exit-rendering") return runExitWhileRendering(path);
    if (mode == "fork-exit") return runForkExit(path);
    if (mode == "unload-open") return runUnloadOpen(path);
    if (mode == "open-on" && argc > 3) return runOpenOn(path, argv[3]);
    if (mode == "unload-on" && argc > 3) return runUnloadOn(path, argv[3]);
    if (mode == "last-close") return runLastClose(path);
    if (mode == "rounds") return runRounds(path, argc > 3 ? std::atoi(argv[3]) : 5);
    if (mode == "stress") return runStress(path, argc > 3 ? std::atof(argv[3]) : 2.0);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
