// A small outside host that opens the plug-in's editor in an X11 window of its own on $DISPLAY, the
// way a host without a toolkit does: it installs no X error handler unless asked to count errors.
//
//   editor_host xerrors PLUGIN none|count [ROUNDS]   open and close the editor ROUNDS times (default
//                                                   3); "none" leaves Xlib's default handler (an X
//                                                   error ends the process), "count" records every
//                                                   X error and fails on any
//   editor_host stress PLUGIN SECONDS               the editor open (and reopened every few seconds)
//                                                   while an audio thread renders notes and
//                                                   automation and a second thread takes and restores
//                                                   chunks and sets and reads parameters (for runs
//                                                   under a race detector)
// It exits with 0 when the plug-in let it do all that; a crash, an X error or a hang shows in its status.
#include "tests/plugin/hosts/OutsideHost.h"
#include "tools/xerrors/XErrorReport.h"

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace obel::vst2;
using namespace obel::outsidehost;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 256;
constexpr int kWindowWidth = 1008;
constexpr int kWindowHeight = 608;
constexpr int kParameterCount = 549;

// The host's own window, parent of the editor.
struct HostWindow {
    Display* display = nullptr;
    Window window = 0;

    HostWindow() {
        display = XOpenDisplay(nullptr);
        if (display == nullptr) fail("no X display");
        const int screen = DefaultScreen(display);
        window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWindowWidth, kWindowHeight, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XSelectInput(display, window, StructureNotifyMask);
        XMapWindow(display, window);
        const auto giveUp = Clock::now() + std::chrono::seconds(5);
        XEvent event;
        while (!XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
            if (Clock::now() > giveUp) fail("the host window was not mapped");
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~HostWindow() {
        XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void drainEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
};

// The host's UI thread: editor idles and the window's events for a while.
void idleFor(AEffect* effect, HostWindow& host, std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        dispatch(effect, EffectOpcode::EditIdle);
        host.drainEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

void openEditor(AEffect* effect, HostWindow& host) {
    if (dispatch(effect, EffectOpcode::EditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(host.window))) ==
        0)
        fail("the editor did not open");
}

// The server has answered every request of the host's connection, and the plug-in's own connection
// has had time to read the answers to its requests (errors included).
void settle(AEffect* effect, HostWindow& host) {
    XSync(host.display, False);
    idleFor(effect, host, std::chrono::milliseconds(300));
}

int runXErrors(const char* path, bool counting, int rounds) {
    XInitThreads();
    if (counting) obel::xerrors::reportXErrors();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    for (int round = 0; round < rounds; ++round) {
        openEditor(effect, host);
        idleFor(effect, host, std::chrono::milliseconds(700));
        dispatch(effect, EffectOpcode::EditClose);
        settle(effect, host);
    }
    closeInstance(effect);
    XSync(host.display, False);
    const int errors = obel::xerrors::reportedXErrors();
    std::printf("x errors: %d\n", errors);
    return errors == 0 ? 0 : 1;
}

int runStress(const char* path, double seconds) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    std::atomic<bool> running{true};

    std::thread audio([&] {
        OutputBlock outputs(kFrames);
        for (int block = 0; running.load(); ++block) {
            sendMidi(effect,
                     {{0x90, static_cast<unsigned char>(48 + block % 24), 100},
                      {0x80, static_cast<unsigned char>(48 + (block + 12) % 24), 0},
                      {0xB0, 1, static_cast<unsigned char>(block % 128)}},
                     kFrames);
            // Host automation arrives on the audio thread in many hosts.
            effect->setParameter(effect, block * 13 % kParameterCount, static_cast<float>(block % 100) / 100.0f);
            outputs.render(effect);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread chunks([&] {
        const std::vector<char> saved = takeChunk(effect);
        char text[256];
        for (int round = 0; running.load(); ++round) {
            const int32_t id = round * 37 % kParameterCount;
            effect->setParameter(effect, id, static_cast<float>(round % 100) / 100.0f);
            effect->getParameter(effect, id);
            dispatch(effect, EffectOpcode::GetParamDisplay, id, 0, text);
            dispatch(effect, EffectOpcode::GetProgramName, 0, 0, text);
            void* data = nullptr;
            dispatch(effect, EffectOpcode::GetChunk, 0, 0, &data);
            if (round % 20 == 0) restoreChunk(effect, saved);
            if (round % 50 == 0) dispatch(effect, EffectOpcode::SetProgram, 0, 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });

    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        // Reopened now and then: the editor is built while the other threads go on.
        openEditor(effect, host);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        idleFor(effect, host, std::min(left, std::chrono::milliseconds(5000)));
        dispatch(effect, EffectOpcode::EditClose);
        host.drainEvents();
    }
    running.store(false);
    audio.join();
    chunks.join();
    closeInstance(effect);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: editor_host xerrors PLUGIN none|count [ROUNDS] | stress PLUGIN SECONDS\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* path = argv[2];
    if (mode == "xerrors")
        return runXErrors(path, std::strcmp(argv[3], "count") == 0, argc > 4 ? std::atoi(argv[4]) : 3);
    if (mode == "stress") return runStress(path, std::atof(argv[3]));
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
