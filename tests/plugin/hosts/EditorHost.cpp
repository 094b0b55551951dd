// A small outside host that opens the plug-in's editor in an X11 window of its own on $DISPLAY, the
// way a host without a toolkit does: it installs no X error handler unless asked to count errors.
//
//   editor_host xerrors PLUGIN none|count [ROUNDS]   open and close the editor ROUNDS times (default
//                                                   3); "none" leaves Xlib's default handler (an X
//                                                   error ends the process), "count" records every
//                                                   X error and fails on any
//   editor_host gone PLUGIN none|count              destroys its window while the editor is open in
//                                                   it, as a host that tears its window down before
//                                                   it closes the editor, then closes the editor and
//                                                   the instance and unloads the file; the plug-in's
//                                                   requests on its windows fail meanwhile. "none":
//                                                   the host lives, and Xlib's default handler is the
//                                                   process's again once the file is unloaded;
//                                                   "count": the host's handler is left in place and
//                                                   gets those errors
//   editor_host pair FIRST SECOND first|second [alone|chained]
//                                                   loads both files (FIRST first), each with an
//                                                   instance whose editor is open in a window of its
//                                                   own, and destroys the window under the named
//                                                   file's editor, once both have drawn their
//                                                   windows (with "alone", once the other
//                                                   file's instance is closed and its file unloaded);
//                                                   then closes and unloads both. It installs no X
//                                                   error handler: the host lives, and Xlib's default
//                                                   handler is the process's again at the end. With
//                                                   "chained" it sets a handler of its own between
//                                                   the two editors' opens, which reports each X
//                                                   error and hands it to the one it replaced, and
//                                                   destroys the other window afterwards too: the
//                                                   host lives, its handler still in place
//   editor_host chained PLUGIN                      sets a handler of its own while the editor is
//                                                   open, which reports each X error and hands it to
//                                                   the handler it replaced; closes the editor and
//                                                   the instance, unloads the file, then makes an X
//                                                   error of its own: ends with 1 through Xlib's
//                                                   handler, as without the plug-in
//   editor_host stress PLUGIN SECONDS               the editor open (and reopened every few seconds)
//                                                   while an audio thread renders notes and
//                                                   automation and a second thread takes and restores
//                                                   chunks and sets and reads parameters (for runs
//                                                   under a race detector)
//   editor_host wakes PLUGIN SECONDS [LIMIT]        idles SECONDS with the editor closed, then
//                                                   SECONDS with it open and untouched (no audio),
//                                                   then one second after a click and one after a
//                                                   wheel notch on an empty place of it, and prints
//                                                   for each the wake-ups per second of every thread
//                                                   the plug-in runs and the process's CPU; with
//                                                   LIMIT it fails when the plug-in's threads
//                                                   together wake more than LIMIT times a second with
//                                                   the editor untouched, or more than 50 times more
//                                                   after the wheel notch than after the click
//   editor_host paint PLUGIN IDLE_MS [DRAWN_LIMIT_MS UNCOVERED_LIMIT_MS]
//                                                   opens the editor with the host's idle every
//                                                   IDLE_MS (0: none at all) and prints how long
//                                                   after opening its window first equals the
//                                                   picture regular idles leave, then how long after
//                                                   another window over part of it went the part
//                                                   is repainted (uncovered 50 ms after a host idle
//                                                   when there are any); with the limits it fails
//                                                   when either takes longer
//   editor_host closes PLUGIN ROUNDS                ROUNDS times: an instance, its editor open with
//                                                   no host idle, and after a pause that differs from
//                                                   round to round (up to 0.3 s) another thread
//                                                   closes the editor and the instance, or only the
//                                                   instance
//   editor_host restores PLUGIN COUNT               the editor open and a fader dragged with real
//                                                   pointer input (XTest) while a host thread
//                                                   restores a chunk every 20 ms and now and then
//                                                   sets the program: COUNT restores with the host
//                                                   suspended (never resumed), then COUNT more while
//                                                   it processes; fails when no restore ends for
//                                                   45 s (the threads wait for each other)
//   editor_host exit-painting PLUGIN PAUSE_MS       the editor open and painting the changes of every
//                                                   parameter that another thread keeps setting; after
//                                                   PAUSE_MS of host idles, an X error of the host's own
//                                                   under Xlib's default handler, which ends the process
//                                                   with exit(1) while the editor paints: a handler the
//                                                   host registered with atexit() before the editor
//                                                   opened lets it paint on for 0.3 s during the exit
// It exits with 0 when the plug-in let it do all that (exit-painting: with 1, Xlib's status); a crash,
// an X error or a hang shows in its status.
#include "tests/plugin/hosts/OutsideHost.h"
#include "tests/support/ThreadSwitches.h"
#include "tools/xerrors/XErrorReport.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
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
        if (window != 0) XDestroyWindow(display, window);
        XCloseDisplay(display);
    }
    void drainEvents() {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    // Where the editor's area (the window's top left corner) is on the screen.
    XRectangle editorOnScreen() const {
        int x = 0, y = 0;
        Window unused = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &unused);
        return {static_cast<short>(x), static_cast<short>(y), kWindowWidth, kWindowHeight};
    }
};

// What the screen shows in an area, one 0xRRGGBB value a pixel, row by row.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;

    bool operator==(const Picture& other) const {
        return width == other.width && height == other.height && rgb == other.rgb;
    }
    // The part at (x, y) of the given size.
    Picture part(int x, int y, int partWidth, int partHeight) const {
        Picture result{partWidth, partHeight, {}};
        for (int row = y; row < y + partHeight; ++row)
            for (int column = x; column < x + partWidth; ++column)
                result.rgb.push_back(rgb[static_cast<std::size_t>(row * width + column)]);
        return result;
    }
};

// From the root window: what is on screen there, whichever window shows it.
Picture takePicture(Display* display, const XRectangle& area) {
    XSync(display, False);
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (image == nullptr) fail("no picture of the screen");
    Picture picture{area.width, area.height, {}};
    picture.rgb.reserve(static_cast<std::size_t>(area.width * area.height));
    // Read straight from a 32-bit image in this machine's byte order (what a 24-bit screen gives),
    // pixel by pixel through Xlib otherwise: a look at the whole editor then takes a few
    // milliseconds, not a hundred.
    const int order = [] {
        const uint16_t probe = 1;
        return *reinterpret_cast<const uint8_t*>(&probe) == 1 ? LSBFirst : MSBFirst;
    }();
    const bool direct = image->bits_per_pixel == 32 && image->byte_order == order;
    for (int y = 0; y < area.height; ++y) {
        const char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
        for (int x = 0; x < area.width; ++x) {
            uint32_t pixel = 0;
            if (direct)
                std::memcpy(&pixel, row + 4 * x, sizeof pixel);
            else
                pixel = static_cast<uint32_t>(XGetPixel(image, x, y));
            picture.rgb.push_back(pixel & 0xffffffu);
        }
    }
    XDestroyImage(image);
    return picture;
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

XErrorHandler xlibDefaultHandler() {
    const auto xlibHandler = reinterpret_cast<XErrorHandler>(dlsym(RTLD_DEFAULT, "_XDefaultError"));
    if (xlibHandler == nullptr) fail("libX11 exports no _XDefaultError");
    return xlibHandler;
}

void requireXlibHandler() {
    if (XSetErrorHandler(nullptr) != xlibDefaultHandler())
        fail("the X error handler is not Xlib's once the plug-in is unloaded");
}

// The handler the host set is still the process's: the plug-in left it alone.
void requireHostHandler() {
    const XErrorHandler inPlace = XSetErrorHandler(nullptr);
    XSetErrorHandler(inPlace);
    if (inPlace == xlibDefaultHandler()) fail("the host's X error handler was taken out");
}

int runWindowGone(const char* path, bool counting) {
    XInitThreads();
    if (counting) obel::xerrors::reportXErrors();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    openEditor(effect, host);
    idleFor(effect, host, std::chrono::milliseconds(700));
    XDestroyWindow(host.display, host.window);
    host.window = 0;
    settle(effect, host);
    dispatch(effect, EffectOpcode::EditClose);
    settle(effect, host);
    closeInstance(effect);
    library.unload();
    const int errors = obel::xerrors::reportedXErrors();
    std::printf("x errors: %d\n", errors);
    if (counting) return errors > 0 ? 0 : 1;
    // A handler of the plug-in's left in place would now point into the unloaded file.
    requireXlibHandler();
    return 0;
}

// A plug-in file loaded with one instance, its editor open in a window of the host's own.
struct EditorInWindow {
    HostWindow host;
    Library library;
    AEffect* effect;

    explicit EditorInWindow(const char* path) : library(path), effect(openInstance(library, kFrames)) {
        openEditor(effect, host);
        awaitFirstPicture();
    }
    // Idles until the editor has drawn into the window, which is the newest and so on top. The
    // window goes only then: one that goes before the editor made its drawing context for it leaves
    // a later error that is not of a gone window (BadGC, as the context that was never made is freed).
    void awaitFirstPicture() {
        const XRectangle area = host.editorOnScreen();
        const auto giveUp = Clock::now() + std::chrono::seconds(20);
        for (;;) {
            idle();
            const Picture picture = takePicture(host.display, area);
            if (std::any_of(picture.rgb.begin(), picture.rgb.end(), [](uint32_t pixel) { return pixel != 0; })) return;
            if (Clock::now() > giveUp) fail("the editor drew nothing into its window within 20 s");
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    }
    void idle() {
        if (effect != nullptr) dispatch(effect, EffectOpcode::EditIdle);
        host.drainEvents();
    }
    // As a host that tears its window down before it closes the editor in it.
    void destroyWindow() {
        XDestroyWindow(host.display, host.window);
        host.window = 0;
        XSync(host.display, False);
    }
    void closeAndUnload() {
        dispatch(effect, EffectOpcode::EditClose);
        host.drainEvents();
        closeInstance(effect);
        effect = nullptr;
        library.unload();
    }
};

using EditorPair = std::optional<EditorInWindow>[2];

// The host's UI thread: idles every editor still open, long enough for the plug-ins' connections to
// read the answers (errors included) to the requests made before.
void idleAll(EditorPair& editors, std::chrono::milliseconds span) {
    const auto until = Clock::now() + span;
    while (Clock::now() < until) {
        for (auto& editor : editors)
            if (editor) editor->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
}

// What else the host does around the window that goes.
enum class PairCase {
    both,     // both editors stay open
    alone,    // the other file's instance is closed and its file unloaded first
    chained,  // the host sets a chaining handler of its own between the two editors' opens, and the
              // other window goes afterwards too
};

int runPair(const char* first, const char* second, bool secondGoes, PairCase pairCase) {
    XInitThreads();
    EditorPair editors;
    editors[0].emplace(first);
    if (pairCase == PairCase::chained) obel::xerrors::reportXErrorsAndChain();
    editors[1].emplace(second);
    idleAll(editors, std::chrono::milliseconds(300));
    const int gone = secondGoes ? 1 : 0;
    if (pairCase == PairCase::alone) {
        editors[1 - gone]->closeAndUnload();
        idleAll(editors, std::chrono::milliseconds(300));
    }
    editors[gone]->destroyWindow();
    idleAll(editors, std::chrono::milliseconds(500));
    if (pairCase == PairCase::chained) {
        editors[1 - gone]->destroyWindow();
        idleAll(editors, std::chrono::milliseconds(500));
    }
    for (auto& editor : editors)
        if (editor->effect != nullptr) editor->closeAndUnload();
    std::printf("both editors closed\n");
    if (pairCase == PairCase::chained) {
        std::printf("x errors: %d\n", obel::xerrors::reportedXErrors());
        requireHostHandler();
    } else {
        requireXlibHandler();
    }
    return 0;
}

int runChained(const char* path) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    openEditor(effect, host);
    idleFor(effect, host, std::chrono::milliseconds(700));
    obel::xerrors::reportXErrorsAndChain();
    dispatch(effect, EffectOpcode::EditClose);
    settle(effect, host);
    closeInstance(effect);
    library.unload();
    // A request of the host's own on a window that is gone.
    const Window gone = XCreateSimpleWindow(host.display, host.window, 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow(host.display, gone);
    XMapWindow(host.display, gone);
    std::printf("the host makes an X error of its own\n");
    std::fflush(stdout);
    XSync(host.display, False);
    std::printf("the host lived through its own X error\n");
    return 0;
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

// Real input through the X server, at a point of the editor's area.
void movePointer(HostWindow& host, int x, int y) {
    const XRectangle editor = host.editorOnScreen();
    XTestFakeMotionEvent(host.display, -1, editor.x + x, editor.y + y, CurrentTime);
    XSync(host.display, False);
}

void pressAndRelease(HostWindow& host, unsigned button) {
    XTestFakeButtonEvent(host.display, button, True, CurrentTime);
    XTestFakeButtonEvent(host.display, button, False, CurrentTime);
    XSync(host.display, False);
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
    const double untouched = measureWakes(effect, host, true, seconds, "editor open");
    // A click and a wheel notch where the editor has nothing to change, each followed by a second's
    // count. The pointer is moved in first and rests there for longer than the editor's longest
    // wait for input it missed (2 s).
    const auto afterInput = [&](unsigned button, const char* label) {
        movePointer(host, 560, 405);
        idleFor(effect, host, std::chrono::milliseconds(2500));
        pressAndRelease(host, button);
        return measureWakes(effect, host, true, 1.0, label);
    };
    const double afterClick = afterInput(1, "a second after a click");
    const double afterWheel = afterInput(5, "a second after a wheel notch");
    dispatch(effect, EffectOpcode::EditClose);
    host.drainEvents();
    closeInstance(effect);
    if (limit <= 0.0) return 0;
    int status = 0;
    if (untouched > limit) {
        std::printf("the plug-in's threads woke %.1f times a second with the editor open and untouched (limit %.1f)\n",
                    untouched, limit);
        status = 1;
    }
    // About as few as a click: the refresh timer a wheel notch restarts (100 wake-ups a second of
    // two threads) is held as soon as the click's.
    constexpr double kWheelOverClick = 50.0;
    if (afterWheel > afterClick + kWheelOverClick) {
        std::printf(
            "a wheel notch woke the plug-in's threads %.1f times in a second, a click %.1f (at most %.1f more)\n",
            afterWheel, afterClick, kWheelOverClick);
        status = 1;
    }
    return status;
}

// The host's editor idle every period (none with a zero period), served whenever the host looks.
class IdlePacer {
public:
    IdlePacer(AEffect* effect, int periodMs)
        : effect(effect), period(periodMs), next(Clock::now() + std::chrono::milliseconds(periodMs)) {}
    // True when it idled the editor now.
    bool serve() {
        if (period <= 0 || Clock::now() < next) return false;
        dispatch(effect, EffectOpcode::EditIdle);
        next = Clock::now() + std::chrono::milliseconds(period);
        return true;
    }

private:
    AEffect* effect;
    int period;
    Clock::time_point next;
};

using Milliseconds = std::optional<long long>;

long long millisecondsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Looks at the area every 10 ms, idling as the pacer says, until it shows the picture: how long
// that took from the start, or nothing within the span.
Milliseconds timeUntilShown(HostWindow& host, IdlePacer& pacer, const XRectangle& area, const Picture& expected,
                            Clock::time_point start, std::chrono::milliseconds span) {
    while (Clock::now() < start + span) {
        pacer.serve();
        host.drainEvents();
        if (takePicture(host.display, area) == expected) return millisecondsSince(start);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

std::string describe(const Milliseconds& ms) { return ms ? std::to_string(*ms) + " ms" : std::string("never"); }

int runCloses(const char* path, int rounds) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    for (int round = 0; round < rounds; ++round) {
        AEffect* effect = openInstance(library, kFrames);
        openEditor(effect, host);
        // Pauses 37 ms apart, wrapping at 0.3 s: they fall before, at and between the editor's own
        // idles (every 0.1 s after the first 0.1 s).
        const auto pause = std::chrono::milliseconds(round * 37 % 300);
        std::thread closer([&] {
            std::this_thread::sleep_for(pause);
            if (round % 2 == 0) dispatch(effect, EffectOpcode::EditClose);
            closeInstance(effect);
        });
        closer.join();
        host.drainEvents();
    }
    host.drainEvents();
    std::printf("%d rounds closed\n", rounds);
    return 0;
}

// The exit runs it after it has destroyed what was made after its registration (before the editor
// opened), and before what was made before: the editor goes on painting meanwhile.
void paintOnWhileExiting() { std::this_thread::sleep_for(std::chrono::milliseconds(300)); }

int runExitPainting(const char* path, int pauseMs) {
    XInitThreads();
    HostWindow host;
    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    std::atexit(paintOnWhileExiting);
    openEditor(effect, host);
    idleFor(effect, host, std::chrono::milliseconds(300));
    // The host's automation: every parameter moves, so every control of the editor repaints.
    std::thread automation([effect] {
        for (int round = 0;; ++round)
            for (int id = 0; id < kParameterCount; ++id)
                effect->setParameter(effect, id, static_cast<float>((round + id) % 100) / 100.0f);
    });
    automation.detach();
    idleFor(effect, host, std::chrono::milliseconds(pauseMs));
    // A window that does not exist: Xlib's default handler writes the error and calls exit(1).
    XDestroyWindow(host.display, host.window + 0x100000);
    XSync(host.display, False);
    fail("the host's X error did not end it");
}

int runPaint(const char* path, int idleMs, long long drawnLimitMs, long long uncoveredLimitMs) {
    XInitThreads();
    HostWindow host;
    Display* display = host.display;
    const XRectangle editor = host.editorOnScreen();
    // The pointer rests outside the editor: no tip or hover differs between the pictures.
    const int screenWidth = DisplayWidth(display, DefaultScreen(display));
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));
    if (editor.x + editor.width >= screenWidth && editor.y + editor.height >= screenHeight)
        fail("the editor's area reaches the screen's bottom right corner");
    XTestFakeMotionEvent(display, -1, screenWidth - 1, screenHeight - 1, CurrentTime);
    XSync(display, False);

    Library library(path);
    AEffect* effect = openInstance(library, kFrames);
    // The picture regular idles leave: two equal looks 100 ms apart, after a second of idles.
    openEditor(effect, host);
    idleFor(effect, host, std::chrono::milliseconds(1000));
    Picture expected = takePicture(display, editor);
    for (int look = 0;; ++look) {
        idleFor(effect, host, std::chrono::milliseconds(100));
        Picture again = takePicture(display, editor);
        if (again == expected) break;
        if (look == 50) fail("the editor's window does not settle under regular idles");
        expected = std::move(again);
    }
    dispatch(effect, EffectOpcode::EditClose);
    settle(effect, host);

    // Opened again, idled every idleMs or never.
    IdlePacer pacer(effect, idleMs);
    const auto opened = Clock::now();
    openEditor(effect, host);
    const Milliseconds drawn = timeUntilShown(host, pacer, editor, expected, opened, std::chrono::seconds(6));
    std::printf("host idle every %d ms: the window drawn after %s\n", idleMs, describe(drawn).c_str());

    // Another window over a part of the editor, then gone.
    Milliseconds repainted;
    if (drawn) {
        const XRectangle part{static_cast<short>(editor.x + 200), static_cast<short>(editor.y + 150), 400, 250};
        const Picture partExpected = expected.part(200, 150, part.width, part.height);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = 0xff00ffu;
        const Window cover =
            XCreateWindow(display, DefaultRootWindow(display), part.x, part.y, part.width, part.height, 0,
                          CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, cover);
        const Picture covered{part.width, part.height,
                              std::vector<uint32_t>(static_cast<std::size_t>(part.width * part.height), 0xff00ffu)};
        if (!timeUntilShown(host, pacer, part, covered, Clock::now(), std::chrono::seconds(2)))
            fail("the covering window was not shown");
        // Uncovered shortly after a host idle, once the editor has done the work it asked for: the
        // next one is the furthest away.
        const auto until = Clock::now() + std::chrono::milliseconds(300);
        while (Clock::now() < until || (idleMs > 0 && !pacer.serve())) {
            host.drainEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(idleMs > 0 ? 50 : 0));
        XUnmapWindow(display, cover);
        XSync(display, False);
        repainted = timeUntilShown(host, pacer, part, partExpected, Clock::now(), std::chrono::seconds(3));
        XDestroyWindow(display, cover);
        std::printf("host idle every %d ms: the uncovered part repainted after %s\n", idleMs,
                    describe(repainted).c_str());
    } else {
        std::printf("host idle every %d ms: nothing to uncover, the window was never drawn\n", idleMs);
    }
    dispatch(effect, EffectOpcode::EditClose);
    host.drainEvents();
    closeInstance(effect);
    if (drawnLimitMs <= 0) return 0;
    int status = 0;
    if (!drawn || *drawn > drawnLimitMs) {
        std::printf("the window was not drawn within %lld ms of opening\n", drawnLimitMs);
        status = 1;
    }
    if (!repainted || *repainted > uncoveredLimitMs) {
        std::printf("the uncovered part was not repainted within %lld ms\n", uncoveredLimitMs);
        status = 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 && !(argc == 3 && std::strcmp(argv[1], "chained") == 0)) {
        std::fprintf(
            stderr,
            "usage: editor_host xerrors PLUGIN none|count [ROUNDS] | gone PLUGIN none|count | pair FIRST SECOND "
            "first|second [alone|chained] | chained PLUGIN | stress PLUGIN "
            "SECONDS | wakes PLUGIN "
            "SECONDS [LIMIT] | paint PLUGIN IDLE_MS [DRAWN_LIMIT_MS UNCOVERED_LIMIT_MS] | closes PLUGIN "
            "ROUNDS | restores PLUGIN COUNT | exit-painting PLUGIN PAUSE_MS\n");
        return 2;
    }
    const std::string mode = argv[1];
    const char* path = argv[2];
    if (mode == "xerrors")
        return runXErrors(path, std::strcmp(argv[3], "count") == 0, argc > 4 ? std::atoi(argv[4]) : 3);
    if (mode == "gone") return runWindowGone(path, std::strcmp(argv[3], "count") == 0);
    if (mode == "pair" && argc > 4) {
        const std::string pairCase = argc > 5 ? argv[5] : "";
        return runPair(path, argv[3], std::strcmp(argv[4], "second") == 0,
                       pairCase == "alone"     ? PairCase::alone
                       : pairCase == "chained" ? PairCase::chained
                                               : PairCase::both);
    }
    if (mode == "chained") return runChained(path);
    if (mode == "stress") return runStress(path, std::atof(argv[3]));
    if (mode == "restores") return runRestores(path, std::max(1, std::atoi(argv[3])));
    if (mode == "wakes") return runWakes(path, std::atof(argv[3]), argc > 4 ? std::atof(argv[4]) : 0.0);
    if (mode == "closes") return runCloses(path, std::atoi(argv[3]));
    if (mode == "exit-painting") return runExitPainting(path, std::atoi(argv[3]));
    if (mode == "paint")
        return runPaint(path, std::atoi(argv[3]), argc > 5 ? std::atoll(argv[4]) : 0,
                        argc > 5 ? std::atoll(argv[5]) : 0);
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
