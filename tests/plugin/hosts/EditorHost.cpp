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
//   editor_host wakes PLUGIN SECONDS [LIMIT]        idles SECONDS with the editor closed, then
//                                                   SECONDS with it open and untouched (no audio),
//                                                   and prints for each the wake-ups per second of
//                                                   every thread the plug-in runs and the process's
//                                                   CPU; with LIMIT it fails when the plug-in's
//                                                   threads together wake more than LIMIT times a
//                                                   second with the editor open
//   editor_host restores PLUGIN COUNT               the editor open and a fader dragged with real
//                                                   pointer input (XTest) while a host thread
//                                                   restores a chunk every 20 ms and now and then
//                                                   sets the program: COUNT restores with the host
//                                                   suspended (never resumed), then COUNT more while
//                                                   it processes; fails when no restore ends for
//                                                   45 s (the threads wait for each other)
// It exits with 0 when the plug-in let it do all that; a crash, an X error or a hang shows in its status.
#include "tests/plugin/hosts/OutsideHost.h"
#include "tests/support/ThreadSwitches.h"
#include "tools/xerrors/XErrorReport.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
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

// Real pointer input through the XTest extension, on a connection of its own; positions are the
// editor's (its top left corner is the host window's).
class Pointer {
public:
    explicit Pointer(Window target) : display(XOpenDisplay(nullptr)), target(target) {
        int event = 0, error = 0, major = 0, minor = 0;
        if (display == nullptr || !XTestQueryExtension(display, &event, &error, &major, &minor))
            fail("no XTest extension on the display");
    }
    ~Pointer() { XCloseDisplay(display); }
    Pointer(const Pointer&) = delete;
    Pointer& operator=(const Pointer&) = delete;

    void move(int x, int y) {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, target, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
        XFlush(display);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XFlush(display);
    }

private:
    Display* display;
    Window target;
};

// The line I LFO rate fader: pressed at its knob, dragged up and down by 30 pixels, released and
// pressed again now and then, until `done`.
void dragFader(Window target, const std::atomic<bool>& done) {
    constexpr int kX = 397, kY = 191, kTravel = 30;
    Pointer pointer(target);
    for (int stroke = 0; !done.load(); ++stroke) {
        pointer.move(kX, kY);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pointer.button(true);
        for (int step = 0; step < 40 && !done.load(); ++step) {
            const int offset = step < 20 ? step : 40 - step;  // up, then back
            pointer.move(kX, kY - offset * kTravel / 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pointer.button(false);
    }
}

// Edits the plug-in reports to the host (a dragged fader reports each of its moves).
std::atomic<long> automationReports{0};

intptr_t countingHostCallback(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (opcode == static_cast<int32_t>(HostOpcode::Automate)) automationReports.fetch_add(1);
    return hostCallback(effect, opcode, index, value, ptr, opt);
}

int runRestores(const char* path, int count) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    AEffect* effect = library.entry(countingHostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic) fail("no effect record");
    // Opened but not resumed: no MainsChanged(1) until the second half.
    dispatch(effect, EffectOpcode::Open);
    dispatch(effect, EffectOpcode::SetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, EffectOpcode::SetBlockSize, 0, kFrames);
    openEditor(effect, host);
    idleFor(effect, host, std::chrono::milliseconds(1000));  // mapped and drawn before the drag

    std::atomic<int> restores{0};
    std::atomic<bool> processing{false};
    std::atomic<bool> done{false};
    std::thread chunks([&] {
        const std::vector<char> saved = takeChunk(effect);
        for (int round = 0; round < 2 * count; ++round) {
            if (round == count) {
                dispatch(effect, EffectOpcode::MainsChanged, 0, 1);
                processing.store(true);
            }
            restoreChunk(effect, saved);
            if (round % 10 == 5) dispatch(effect, EffectOpcode::SetProgram, 0, 0);
            restores.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        done.store(true);
    });
    std::thread audio([&] {
        OutputBlock outputs(kFrames);
        for (int block = 0; !done.load(); ++block) {
            if (!processing.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            sendMidi(effect, {{0x90, static_cast<unsigned char>(48 + block % 24), 100}}, kFrames);
            outputs.render(effect);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread drag(dragFader, host.window, std::cref(done));

    // The host's UI thread idles the editor and watches the restores.
    constexpr auto kStallLimit = std::chrono::seconds(45);
    int seen = 0;
    auto lastProgress = Clock::now();
    while (!done.load()) {
        dispatch(effect, EffectOpcode::EditIdle);
        host.drainEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        if (const int now = restores.load(); now != seen) {
            seen = now;
            lastProgress = Clock::now();
        } else if (Clock::now() - lastProgress > kStallLimit) {
            fail("no chunk restore ended for 45 s after " + std::to_string(seen) +
                 " restores (the host's thread and the editor wait for each other)");
        }
    }
    chunks.join();
    audio.join();
    drag.join();
    dispatch(effect, EffectOpcode::EditClose);
    host.drainEvents();
    closeInstance(effect);
    std::printf("restores: %d, %d of them while suspended; %ld edits reported by the dragged fader\n", restores.load(),
                count, automationReports.load());
    if (automationReports.load() == 0) fail("the drag reached no fader: the plug-in reported no edit");
    return 0;
}

// The host idles every 15 ms for the span (calling the editor's idle when it is open); prints each
// thread's wake-ups per second and the process's share of a core. Answers the wake-ups per second
// of the plug-in's threads together (every thread but this one, the host's).
double measureWakes(AEffect* effect, HostWindow& host, bool editorOpen, double seconds, const char* label) {
    const std::map<int, obel::test::ThreadSwitches> before = obel::test::readThreadSwitches();
    const double cpuBefore = obel::test::processCpuSeconds();
    const auto start = Clock::now();
    const auto until = start + std::chrono::duration<double>(seconds);
    while (Clock::now() < until) {
        if (editorOpen) dispatch(effect, EffectOpcode::EditIdle);
        host.drainEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = obel::test::processCpuSeconds() - cpuBefore;
    const std::map<int, obel::test::ThreadSwitches> after = obel::test::readThreadSwitches();
    if (after.empty()) fail("cannot read /proc/self/task");
    std::printf("%s: %.1f s, process cpu %.2f %% of a core\n", label, elapsed, 100.0 * cpu / elapsed);
    const int hostThread = static_cast<int>(getpid());
    double pluginWakes = 0.0;
    for (const auto& [tid, counts] : after) {
        const auto earlier = before.find(tid);
        const long long wakes = counts.voluntary - (earlier != before.end() ? earlier->second.voluntary : 0);
        const double perSecond = static_cast<double>(wakes) / elapsed;
        std::printf("  thread %d %-16s %7.1f wake-ups/s%s\n", tid, counts.name.c_str(), perSecond,
                    tid == hostThread ? " (host)" : "");
        if (tid != hostThread) pluginWakes += perSecond;
    }
    std::printf("  plug-in threads together %.1f wake-ups/s\n", pluginWakes);
    std::fflush(stdout);
    return pluginWakes;
}

int runWakes(const char* path, double seconds, double limit) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    measureWakes(effect, host, false, seconds, "editor closed");
    openEditor(effect, host);
    // The window is mapped, painted and its first page shown before the count starts.
    idleFor(effect, host, std::chrono::milliseconds(1500));
    const double openWakes = measureWakes(effect, host, true, seconds, "editor open");
    dispatch(effect, EffectOpcode::EditClose);
    host.drainEvents();
    closeInstance(effect);
    if (limit > 0.0 && openWakes > limit) {
        std::printf("the plug-in's threads woke %.1f times a second with the editor open and untouched (limit %.1f)\n",
                    openWakes, limit);
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: editor_host xerrors PLUGIN none|count [ROUNDS] | stress PLUGIN SECONDS | wakes PLUGIN "
                     "SECONDS [LIMIT] | restores PLUGIN COUNT\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* path = argv[2];
    if (mode == "xerrors")
        return runXErrors(path, std::strcmp(argv[3], "count") == 0, argc > 4 ? std::atoi(argv[4]) : 3);
    if (mode == "stress") return runStress(path, std::atof(argv[3]));
    if (mode == "restores") return runRestores(path, std::max(1, std::atoi(argv[3])));
    if (mode == "wakes") return runWakes(path, std::atof(argv[3]), argc > 4 ? std::atof(argv[4]) : 0.0);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
