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
#include "platform/vst2/VstAbi.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace obel::vst2;
using Clock = std::chrono::steady_clock;

constexpr int kFrames = 256;
constexpr int kMaxOutputs = 10;
constexpr int kWindowWidth = 1008;
constexpr int kWindowHeight = 608;
constexpr int kParameterCount = 549;

std::atomic<int> xErrorCount{0};

int countXError(Display*, XErrorEvent* error) {
    xErrorCount.fetch_add(1);
    std::fprintf(stderr, "editor_host: X error %d, request %d.%d, resource 0x%lx\n", error->error_code,
                 error->request_code, error->minor_code, error->resourceid);
    return 0;
}

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == static_cast<int32_t>(HostOpcode::Version) ? kVstVersion : 0;
}

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "editor_host: %s\n", why.c_str());
    std::fflush(stderr);
    std::_Exit(1);
}

intptr_t dispatch(AEffect* effect, EffectOpcode opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                  float opt = 0.0f) {
    return effect->dispatcher(effect, static_cast<int32_t>(opcode), index, value, ptr, opt);
}

struct Library {
    void* handle = nullptr;
    PluginEntryProc entry = nullptr;

    explicit Library(const char* path) {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) fail(std::string("cannot open the plug-in: ") + dlerror());
        entry = reinterpret_cast<PluginEntryProc>(dlsym(handle, "VSTPluginMain"));
        if (entry == nullptr) fail("no VSTPluginMain");
    }
    ~Library() { dlclose(handle); }
};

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

AEffect* openInstance(const Library& library) {
    AEffect* effect = library.entry(hostCallback);
    if (effect == nullptr || effect->magic != kEffectMagic) fail("no effect record");
    dispatch(effect, EffectOpcode::Open);
    dispatch(effect, EffectOpcode::SetSampleRate, 0, 0, nullptr, 44100.0f);
    dispatch(effect, EffectOpcode::SetBlockSize, 0, kFrames);
    dispatch(effect, EffectOpcode::MainsChanged, 0, 1);
    return effect;
}

void closeInstance(AEffect* effect) {
    dispatch(effect, EffectOpcode::MainsChanged, 0, 0);
    dispatch(effect, EffectOpcode::Close);
}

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
    if (counting) XSetErrorHandler(countXError);
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library);
    for (int round = 0; round < rounds; ++round) {
        openEditor(effect, host);
        idleFor(effect, host, std::chrono::milliseconds(700));
        dispatch(effect, EffectOpcode::EditClose);
        settle(effect, host);
    }
    closeInstance(effect);
    XSync(host.display, False);
    std::printf("x errors: %d\n", xErrorCount.load());
    return xErrorCount.load() == 0 ? 0 : 1;
}

void sendMidi(AEffect* effect, const std::vector<std::vector<unsigned char>>& messages) {
    std::vector<VstMidiEvent> midi(messages.size());
    std::vector<unsigned char> list(vstEventsSize(messages.size()));
    auto* events = reinterpret_cast<VstEvents*>(list.data());
    events->numEvents = static_cast<int32_t>(messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        midi[i].type = event_type::Midi;
        midi[i].byteSize = sizeof(VstMidiEvent);
        midi[i].deltaFrames = static_cast<int32_t>(i * 7 % kFrames);
        for (std::size_t b = 0; b < messages[i].size() && b < 3; ++b)
            midi[i].midiData[b] = static_cast<char>(messages[i][b]);
        events->events[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    }
    dispatch(effect, EffectOpcode::ProcessEvents, 0, 0, events);
}

int runStress(const char* path, double seconds) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library);
    std::atomic<bool> running{true};

    std::thread audio([&] {
        std::vector<float> samples(static_cast<std::size_t>(kMaxOutputs) * kFrames, 0.0f);
        float* outputs[kMaxOutputs];
        for (int channel = 0; channel < kMaxOutputs; ++channel) outputs[channel] = samples.data() + channel * kFrames;
        for (int block = 0; running.load(); ++block) {
            sendMidi(effect, {{0x90, static_cast<unsigned char>(48 + block % 24), 100},
                              {0x80, static_cast<unsigned char>(48 + (block + 12) % 24), 0},
                              {0xB0, 1, static_cast<unsigned char>(block % 128)}});
            // Host automation arrives on the audio thread in many hosts.
            effect->setParameter(effect, block * 13 % kParameterCount, static_cast<float>(block % 100) / 100.0f);
            effect->processReplacing(effect, nullptr, outputs, kFrames);
            for (float sample : samples)
                if (!std::isfinite(sample)) fail("a non-finite sample");
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::thread chunks([&] {
        std::vector<char> saved;
        {
            void* data = nullptr;
            const intptr_t size = dispatch(effect, EffectOpcode::GetChunk, 0, 0, &data);
            saved.assign(static_cast<char*>(data), static_cast<char*>(data) + size);
        }
        char text[256];
        for (int round = 0; running.load(); ++round) {
            const int32_t id = round * 37 % kParameterCount;
            effect->setParameter(effect, id, static_cast<float>(round % 100) / 100.0f);
            effect->getParameter(effect, id);
            dispatch(effect, EffectOpcode::GetParamDisplay, id, 0, text);
            dispatch(effect, EffectOpcode::GetProgramName, 0, 0, text);
            void* data = nullptr;
            dispatch(effect, EffectOpcode::GetChunk, 0, 0, &data);
            if (round % 20 == 0) {
                std::vector<char> restored = saved;
                dispatch(effect, EffectOpcode::SetChunk, 0, static_cast<intptr_t>(restored.size()), restored.data());
            }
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
