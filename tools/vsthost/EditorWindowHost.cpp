// The windowed editor host: X11 window, idle and audio threads, XTest input, XGetImage shots.
#include "tools/vsthost/EditorWindowHost.h"

#include "tools/hostfiles/HostFiles.h"
#include "tools/vsthost/EditorScript.h"
#include "tools/vsthost/PluginHost.h"
#include "tools/vsthost/Sweep.h"
#include "tools/xerrors/XErrorReport.h"

#include <juce_graphics/juce_graphics.h>

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace obel::vsthost {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kIdleThreadTickMs = 15;  // how often the idle thread looks whether an idle or the end is due
constexpr int kInputSettleMs = 25;     // lets the plug-in's event loop take an X event before the next
// The longest wait for a window of the plug-in to show or to go: a window that a machine loaded to
// three times its cores shows after seconds still counts, one that never comes fails the script.
constexpr int kLongestWindowWaitMs = 30000;
constexpr int kBlockFrames = 512;
constexpr double kSampleRate = 44100.0;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// When the script ended (steady clock, ns; 0: no script ran), for the report of the host's end: its
// own closes and unloads and the exit handlers of what it loaded (a plug-in thread they wait for,
// say) come after it.
std::atomic<long long> scriptEnd{0};

// Nanoseconds since the steady clock's epoch. Only differences are meaningful, as in reportEnd.
long long steadyNanoseconds() {
    return static_cast<long long>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

// Registered before the plug-in is loaded, so it runs after every exit handler the plug-in registers.
void reportEnd() {
    // Zero means no script ran, and then nothing is printed. The difference is truncated to whole
    // milliseconds.
    if (const long long end = scriptEnd.load(); end != 0)
        std::printf("host ended %lld ms after its script\n", (steadyNanoseconds() - end) / 1000000);
}
// Whole milliseconds from start to now, truncated.
long long millisecondsSince(Clock::time_point start) {
    return static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// ---- Thread names for the call log ----
std::mutex logMutex;
// A function-local static, so the map exists before any thread names itself. Every read and write
// goes through logMutex.
std::map<std::thread::id, std::string>& threadNames() {
    static std::map<std::thread::id, std::string> names;
    return names;
}
void nameThisThread(const std::string& name) {
    std::lock_guard<std::mutex> lock(logMutex);
    threadNames()[std::this_thread::get_id()] = name;
}
// Threads that never called nameThisThread, which includes any the plug-in starts, read as
// "plug-in thread". answerReentrantly and the size hook compare against the names given here.
std::string threadName(std::thread::id id) {
    std::lock_guard<std::mutex> lock(logMutex);
    const auto found = threadNames().find(id);
    return found != threadNames().end() ? found->second : "plug-in thread";
}

// Readable names for host callback opcodes, used by the trace and as the keys of the reentrant
// answer counts. Every unlisted opcode shares the name "other".
const char* opcodeName(int32_t opcode) {
    switch (static_cast<vst2::HostOpcode>(opcode)) {
        case vst2::HostOpcode::Automate: return "Automate";
        case vst2::HostOpcode::Version: return "Version";
        case vst2::HostOpcode::Idle: return "Idle";
        case vst2::HostOpcode::WantMidi: return "WantMidi";
        case vst2::HostOpcode::GetTime: return "GetTime";
        case vst2::HostOpcode::ProcessEvents: return "ProcessEvents";
        case vst2::HostOpcode::IOChanged: return "IOChanged";
        case vst2::HostOpcode::SizeWindow: return "SizeWindow";
        case vst2::HostOpcode::GetSampleRate: return "GetSampleRate";
        case vst2::HostOpcode::GetBlockSize: return "GetBlockSize";
        case vst2::HostOpcode::GetVendorString: return "GetVendorString";
        case vst2::HostOpcode::GetProductString: return "GetProductString";
        case vst2::HostOpcode::GetVendorVersion: return "GetVendorVersion";
        case vst2::HostOpcode::VendorSpecific: return "VendorSpecific";
        case vst2::HostOpcode::CanDo: return "CanDo";
        case vst2::HostOpcode::UpdateDisplay: return "UpdateDisplay";
        case vst2::HostOpcode::BeginEdit: return "BeginEdit";
        case vst2::HostOpcode::EndEdit: return "EndEdit";
        default: return "other";
    }
}

// Pixels row by row, width * height entries. Each is the value XGetPixel gave, masked to its low
// 24 bits, which writeShot and compareShot treat as 0xRRGGBB.
struct Shot {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> rgb;
};

// Reads the whole file as bytes and fails only if it cannot be opened. It is used for the script,
// chunk files and the standard error file.
bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Drives one plug-in editor in a real X window. run loads the plug-in, opens a top-level window of
// the editor's size, and starts an idle thread (EditIdle under idleMutex) and an audio thread
// (processBlock with MIDI from pendingMidi). It then opens the editor, plays the script and an
// optional sweep, checks the final picture, and tears everything down. Script input goes through
// XTest to the X server, where the plug-in's own connection picks it up.
class WindowHost {
    friend class WindowSweepTarget;

public:
    // options is held by reference and must outlive the host; runEditorWindowHost keeps both on
    // its stack.
    explicit WindowHost(const EditorWindowOptions& options) : options(options) {}

    int run();

private:
    bool openWindow(int width, int height);
    void watchDrawing();
    std::vector<XRectangle> takeDrawings();
    bool editorPainted();
    bool awaitEditorPainted();
    bool openEditor();
    void closeEditor();
    void closeInstance();
    void idleLoop();
    void audioLoop();
    bool childWindow(Window& child, XRectangle& area);
    bool takeShot(Shot& shot);
    bool stableShot(Shot& shot);
    bool writeShot(const Shot& shot, const std::string& path);
    int compareShot(const Shot& shot, const std::string& path);
    bool playScript(const std::vector<ScriptStep>& steps, std::string& error);
    void fakeButtons(int32_t buttons, bool press);
    void fakeMotion(int x, int y);
    void fakeKey(const std::string& name);
    void reportWindow(const std::string& title);
    void closeWindowNamed(const std::string& title);
    bool shownWindowNamed(const std::string& title);
    bool awaitWindowNamed(const std::string& title);
    bool awaitNoWindowNamed(const std::string& title);
    bool awaitOutput(const std::string& text, std::string& error);
    bool awaitFile(const std::string& pattern, bool present, std::string& error);
    bool awaitUnloaded(std::string& error);
    void answerReentrantly(const HostCall& call);
    void reportReentrantAnswers();

    const EditorWindowOptions& options;
    std::vector<std::unique_ptr<PluginHost>> otherInstances;  // closed after the first
    PluginHost plugin;
    // Used from the UI thread and, through the size hook, from whatever thread the plug-in calls
    // from. XInitThreads in run allows that sharing.
    Display* display = nullptr;
    Window window = 0;
    int editorWidth = 0;
    int editorHeight = 0;
    // What is drawn into the host's window, the editor's window included (the damage extension):
    // until the plug-in draws, its window shows the host's background, which is as still as any
    // settled picture. UI thread only.
    Damage drawing = 0;
    int damageEventBase = 0;
    Window paintedEditor = 0;  // the editor window the plug-in has drawn into; 0: none yet
    std::atomic<bool> editorOpen{false};
    std::atomic<bool> running{true};
    std::atomic<bool> audioRunning{true};
    // Held by the idle thread around each idle, and by the close of the instance: no idle reaches a
    // closed instance.
    std::mutex idleMutex;
    // Set by closeInstance while it holds idleMutex, and read under the same lock by the idle
    // loop. playScript reads it to refuse steps that would call the closed plug-in.
    bool instanceClosed = false;
    // Counted by the size hook. sizeFromIdleThread turns false on the first request from any other
    // thread and never turns back.
    std::atomic<int> sizeRequests{0};
    std::atomic<bool> sizeFromIdleThread{true};
    std::thread idleThread;
    std::thread audioThread;
    std::mutex midiMutex;
    // Filled by the script's MIDI steps and swapped out whole by the audio thread each block.
    // Every event therefore lands at offset 0 of the next block.
    std::vector<MidiEvent> pendingMidi;
    // With --wav: what the audio thread rendered, and how far it got (read by the script's log).
    std::vector<std::vector<float>> recorded;
    std::atomic<int64_t> renderedFrames{0};
    // With --reentrant: whether calls are still answered (not once the instance goes), and how many
    // of each kind were.
    std::atomic<bool> answering{false};
    std::mutex answeredMutex;
    std::map<std::string, int> answered;
};

// Creates a black top-level window of the editor's size and maps it. It waits up to 5 s, polling
// every 5 ms, for the MapNotify, and only then starts watching drawing. The editor is opened into
// this window later.
bool WindowHost::openWindow(int width, int height) {
    const int screen = DefaultScreen(display);
    window =
        XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, BlackPixel(display, screen), BlackPixel(display, screen));
    XStoreName(display, window, "vsthost editor");
    // As a host's window does: closed by the window manager's close message.
    Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, window, &deleteWindow, 1);
    // StructureNotifyMask is what makes the server send the MapNotify that the loop below waits
    // for.
    XSelectInput(display, window, StructureNotifyMask);
    XMapWindow(display, window);
    XEvent event;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < deadline) {
        if (XCheckTypedWindowEvent(display, window, MapNotify, &event)) {
            watchDrawing();
            return true;
        }
        sleepMs(5);
    }
    std::fprintf(stderr, "vsthost: the host window was not mapped\n");
    return false;
}

// What is drawn into the host's window, its children's included, gathers in one region that the
// host takes when it looks (the server tells only that the region is no longer empty, so nothing
// piles up between looks). The host's own background is drawn only where no child window lies:
// what is drawn within the editor's window is the plug-in's.
void WindowHost::watchDrawing() {
    int errorBase = 0, fixesEventBase = 0;
    if (!XDamageQueryExtension(display, &damageEventBase, &errorBase) ||
        !XFixesQueryExtension(display, &fixesEventBase, &errorBase)) {
        std::printf("no damage extension: a picture may be taken before the editor drew\n");
        return;
    }
    // With XDamageReportNonEmpty the server sends one notice when the region turns non-empty.
    // takeDrawings empties the region again, so notices do not pile up between looks.
    drawing = XDamageCreate(display, window, XDamageReportNonEmpty);
    // Syncing here makes errors from creating the damage object show up now rather than at some
    // later request.
    XSync(display, False);
}

// The rectangles drawn since the last call (host window coordinates).
std::vector<XRectangle> WindowHost::takeDrawings() {
    const XserverRegion parts = XFixesCreateRegion(display, nullptr, 0);
    // With no repair region, XDamageSubtract moves the whole gathered damage into parts and leaves
    // the damage object empty.
    XDamageSubtract(display, drawing, None, parts);
    int count = 0;
    XRectangle* rectangles = XFixesFetchRegion(display, parts, &count);
    // A null answer from XFixesFetchRegion gives an empty vector rather than reading count
    // entries.
    std::vector<XRectangle> drawn(rectangles, rectangles + (rectangles != nullptr ? count : 0));
    if (rectangles != nullptr) XFree(rectangles);
    XFixesDestroyRegion(display, parts);
    // The notices of a region no longer empty: what they announced has just been taken.
    XEvent event;
    while (XCheckTypedEvent(display, damageEventBase + XDamageNotify, &event)) {}
    return drawn;
}

// Whether the plug-in has drawn into its present editor window. Reads the drawings reported so far.
bool WindowHost::editorPainted() {
    // Without the damage extension the editor is taken as painted at once, which the message in
    // watchDrawing warns about.
    if (drawing == 0) return true;
    const std::vector<XRectangle> drawn = takeDrawings();
    // No new drawing and no editor painted so far: there is nothing to test against the child's
    // area.
    if (drawn.empty() && paintedEditor == 0) return false;
    Window child = 0;
    XRectangle area{};
    if (!childWindow(child, area)) return false;
    // A drawn rectangle counts when it overlaps the child on both axes. For example, part (0, 0,
    // 10, 10) and area (5, 5, 100, 100) overlap, because 0 < 105, 5 < 10, 0 < 105 and 5 < 10.
    for (const XRectangle& part : drawn)
        if (part.x < area.x + area.width && area.x < part.x + part.width && part.y < area.y + area.height &&
            area.y < part.y + part.height)
            paintedEditor = child;
    // A child painted earlier but since replaced, as when the editor was closed and opened again,
    // no longer equals child, so the new window must draw first.
    return paintedEditor == child;
}

// The plug-in paints its window when its idle or its own loop comes to it, which a loaded machine
// puts off for as long as it likes: the wait is for the drawing itself.
bool WindowHost::awaitEditorPainted() {
    // Polls every 10 ms for at most 60 s.
    constexpr int kPollMs = 10;
    constexpr int kLongestWaitMs = 60000;
    const auto start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(kLongestWaitMs)) {
        if (editorPainted()) return true;
        sleepMs(kPollMs);
    }
    std::fprintf(stderr, "vsthost: the editor drew nothing in its window within 60 s\n");
    return false;
}

bool WindowHost::openEditor() {
    // What was drawn before is the host's background or an earlier editor's window.
    if (drawing != 0) takeDrawings();
    paintedEditor = 0;
    const intptr_t answer =
        plugin.dispatch(vst2::EffectOpcode::EditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window)));
    std::printf("EditOpen answered %ld\n", static_cast<long>(answer));
    // editorOpen gates the idle thread's EditIdle calls and tells run whether an editor is left to
    // photograph.
    editorOpen = answer != 0;
    return answer != 0;
}

void WindowHost::closeEditor() {
    // Holding idleMutex means no EditIdle is in flight during EditClose. editorOpen is false
    // before the lock is released, so no idle follows it.
    const std::lock_guard<std::mutex> idling(idleMutex);
    editorOpen = false;
    const auto start = Clock::now();
    plugin.dispatch(vst2::EffectOpcode::EditClose);
    std::printf("editor closed in %lld ms\n", millisecondsSince(start));
}

// As a host closing a project does: the audio stops, then Close with the editor still open (the
// plug-in closes it itself). The time Close took is printed: it is the host's wait.
void WindowHost::closeInstance() {
    // The order matters. Reentrant answers stop first. The audio thread is then stopped and
    // joined, so no processBlock overlaps the unload. Finally idleMutex is taken, so no idle is in
    // flight. instanceClosed is set under that lock, which keeps the idle loop from touching the
    // unloaded plug-in.
    answering = false;
    audioRunning = false;
    if (audioThread.joinable()) audioThread.join();
    const std::lock_guard<std::mutex> idling(idleMutex);
    editorOpen = false;
    const auto start = Clock::now();
    plugin.unload();
    instanceClosed = true;
    std::printf("instance closed in %lld ms\n", millisecondsSince(start));
}

void WindowHost::answerReentrantly(const HostCall& call) {
    // A per-thread flag: calls the plug-in makes back into the host while an answer is running on
    // that thread are not answered again, so answers never nest.
    static thread_local bool insideAnswer = false;
    if (insideAnswer || !answering || !plugin.isLoaded()) return;
    insideAnswer = true;
    using vst2::HostOpcode;
    // One byte more than the program-name size, zero-filled, so the name ends in a terminator even
    // if the plug-in fills the whole field.
    char name[vst2::text_size::ProgramName + 1] = {};
    const auto opcode = static_cast<HostOpcode>(call.opcode);
    // Calls made on the host's audio thread are answered only with a parameter read, whatever
    // their opcode.
    if (threadName(call.thread) == "host audio thread") {
        plugin.getParameter(0);
    } else if (opcode == HostOpcode::UpdateDisplay) {
        // On UpdateDisplay an open editor is closed and reopened into the same window. The chunk,
        // the program name and every parameter are then read back.
        if (editorOpen) {
            plugin.dispatch(vst2::EffectOpcode::EditClose);
            editorOpen = plugin.dispatch(vst2::EffectOpcode::EditOpen, 0, 0,
                                         reinterpret_cast<void*>(static_cast<uintptr_t>(window))) != 0;
        }
        plugin.getChunk();
        plugin.dispatch(vst2::EffectOpcode::GetProgramName, 0, 0, name);
        for (int32_t id = 0; id < plugin.getEffect()->numParams; ++id) plugin.getParameter(id);
    } else if (opcode == HostOpcode::Automate) {
        plugin.getParameter(call.index);
        plugin.setParameter(call.index, call.opt);
    } else if (opcode == HostOpcode::BeginEdit || opcode == HostOpcode::EndEdit) {
        plugin.getParameter(call.index);
        plugin.getChunk();
    } else {
        plugin.dispatch(vst2::EffectOpcode::GetProgramName, 0, 0, name);
    }
    {
        const std::lock_guard<std::mutex> lock(answeredMutex);
        ++answered[opcodeName(call.opcode)];
    }
    insideAnswer = false;
}

void WindowHost::reportReentrantAnswers() {
    const std::lock_guard<std::mutex> lock(answeredMutex);
    std::printf("answered by calling back:");
    for (const auto& [opcode, count] : answered) std::printf(" %s %d", opcode.c_str(), count);
    std::printf("\n");
}

// Sends EditIdle whenever it is due and the editor is open. An idleMs of 0 or less sends none but
// keeps ticking until running is false. Each sleep is at most 15 ms, so the stop is seen quickly:
// with idleMs 50 it ticks every 15 ms, and with idleMs 5 every 5 ms.
void WindowHost::idleLoop() {
    nameThisThread("host idle thread");
    auto nextIdle = Clock::now();
    while (running) {
        if (options.idleMs > 0 && Clock::now() >= nextIdle) {
            {
                const std::lock_guard<std::mutex> idling(idleMutex);
                if (editorOpen && !instanceClosed) plugin.dispatch(vst2::EffectOpcode::EditIdle);
            }
            // The next idle is timed from the end of this one, so a slow idle stretches the period
            // instead of causing a burst of catch-up idles.
            nextIdle = Clock::now() + std::chrono::milliseconds(options.idleMs);
        }
        sleepMs(options.idleMs > 0 ? std::min(kIdleThreadTickMs, options.idleMs) : kIdleThreadTickMs);
    }
}

// Renders 512-frame blocks in real time into one buffer per output of the plug-in, until either
// running or audioRunning turns false.
void WindowHost::audioLoop() {
    nameThisThread("host audio thread");
    std::vector<std::vector<float>> buffers(static_cast<std::size_t>(plugin.info().numOutputs),
                                            std::vector<float>(kBlockFrames));
    std::vector<float*> outputs;
    for (auto& buffer : buffers) outputs.push_back(buffer.data());
    // 512 * 1e6 / 44100 = 11609.98, truncated to 11609 µs.
    const auto blockTime = std::chrono::microseconds(static_cast<int64_t>(kBlockFrames * 1e6 / kSampleRate));
    auto next = Clock::now();
    while (running && audioRunning) {
        std::vector<MidiEvent> events;
        {
            std::lock_guard<std::mutex> lock(midiMutex);
            // Swapping under the lock takes every pending event at once and leaves pendingMidi
            // empty for the script thread.
            events.swap(pendingMidi);
        }
        plugin.processBlock(events, outputs.data(), kBlockFrames);
        if (options.audioCalls) {
            plugin.dispatch(vst2::EffectOpcode::GetTailSize);
            plugin.dispatch(vst2::EffectOpcode::Idle);
        }
        if (!options.wavPath.empty()) {
            // With --wav, up to the first two output channels are appended after each block. run
            // reads recorded only after this thread has been joined.
            recorded.resize(std::min<std::size_t>(2, buffers.size()));
            for (std::size_t channel = 0; channel < recorded.size(); ++channel)
                recorded[channel].insert(recorded[channel].end(), buffers[channel].begin(), buffers[channel].end());
        }
        renderedFrames += kBlockFrames;
        // next advances by a fixed step from the start, so blocks keep to the clock without drift.
        // Blocks that fall behind run back to back until they catch up.
        next += blockTime;
        std::this_thread::sleep_until(next);
    }
}

namespace {

// The plug-in's own connection makes and destroys its windows (a menu, an editor closed and opened
// again) while this host reads the window tree: a window found one request may be gone at the next,
// and the host's reading would make an X error of its own. Holding the server while the host reads
// keeps the tree as it was found until the reading is done.
class ServerHeld {
public:
    // The grab is taken in the constructor and released in the destructor, with a flush so the
    // ungrab reaches the server at once. Copying is deleted so it is released exactly once. Other
    // clients' requests wait while it is held.
    explicit ServerHeld(Display* display) : display(display) { XGrabServer(display); }
    ~ServerHeld() {
        XUngrabServer(display);
        XFlush(display);
    }
    ServerHeld(const ServerHeld&) = delete;
    ServerHeld& operator=(const ServerHeld&) = delete;

private:
    Display* display;
};

}  // namespace

// The editor's window and where it lies in the host's window.
bool WindowHost::childWindow(Window& child, XRectangle& area) {
    // The server is held over both the tree query and the attribute read, so the child cannot
    // vanish between them.
    const ServerHeld held(display);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    // A host window with no children yet, before the editor opened or after it closed, gives
    // false.
    if (!XQueryTree(display, window, &root, &parent, &children, &count) || count == 0) return false;
    // The first child that XQueryTree lists, the bottom of the stacking order, is taken as the
    // editor's window.
    child = children[0];
    XFree(children);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, child, &attributes)) return false;
    area = XRectangle{static_cast<short>(attributes.x), static_cast<short>(attributes.y),
                      static_cast<unsigned short>(attributes.width), static_cast<unsigned short>(attributes.height)};
    return true;
}

// Reads pixels from the host window starting at its origin, in the size of the editor's child
// window, and copies them into shot.
bool WindowHost::takeShot(Shot& shot) {
    Window child = 0;
    XRectangle area{};
    if (!childWindow(child, area)) return false;
    const int width = area.width, height = area.height;
    // Syncing first makes the server process every request already sent before the image is read.
    XSync(display, False);
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    shot.width = width;
    shot.height = height;
    // For example, a 400 x 300 child gives 120000 entries, filled row by row at y * width + x.
    shot.rgb.assign(static_cast<std::size_t>(width * height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            shot.rgb[static_cast<std::size_t>(y * width + x)] =
                static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
    XDestroyImage(image);
    return true;
}

// The window repaints asynchronously: the settled picture is a painted one, and two equal shots
// 100 ms apart.
bool WindowHost::stableShot(Shot& shot) {
    // A picture is taken only after the plug-in has drawn; shots of the host's bare background,
    // which would also hold still, are not accepted.
    if (!awaitEditorPainted()) return false;
    Shot previous;
    if (!takeShot(previous)) return false;
    // Up to 30 further shots 100 ms apart, about 3 s. If no two in a row match, the last one is
    // kept and true is returned.
    for (int attempt = 0; attempt < 30; ++attempt) {
        sleepMs(100);
        if (!takeShot(shot)) return false;
        // Equal pixel vectors with equal width also mean equal height, since each vector holds
        // width * height entries.
        if (shot.rgb == previous.rgb && shot.width == previous.width) return true;
        previous = shot;
    }
    return true;
}

bool WindowHost::writeShot(const Shot& shot, const std::string& path) {
    // Each pixel gets full alpha. The path is resolved against the working directory, and an
    // existing file is deleted first so the new PNG does not go after the old bytes.
    juce::Image image(juce::Image::RGB, shot.width, shot.height, false);
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            image.setPixelAt(x, y, juce::Colour(0xff000000u | shot.rgb[static_cast<std::size_t>(y * shot.width + x)]));
    juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream(image, out);
}

// Returns -1 when the reference cannot be read, width * height when the sizes differ, and
// otherwise the number of differing pixels, printing their bounding box. run fails the check when
// the result is negative or above the tolerance.
int WindowHost::compareShot(const Shot& shot, const std::string& path) {
    juce::File file(juce::File::getCurrentWorkingDirectory().getChildFile(juce::String::fromUTF8(path.c_str())));
    const juce::Image expected = juce::ImageFileFormat::loadFrom(file);
    if (!expected.isValid()) {
        std::fprintf(stderr, "vsthost: cannot read %s\n", path.c_str());
        return -1;
    }
    if (expected.getWidth() != shot.width || expected.getHeight() != shot.height) {
        std::printf("compare: sizes differ: window %d x %d, %s %d x %d\n", shot.width, shot.height, path.c_str(),
                    expected.getWidth(), expected.getHeight());
        return shot.width * shot.height;
    }
    int differing = 0;
    // The box starts inverted, so the first differing pixel sets all four edges.
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if ((expected.getPixelAt(x, y).getARGB() & 0xffffffu) !=
                shot.rgb[static_cast<std::size_t>(y * shot.width + x)]) {
                ++differing;
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
    std::printf("compare: %d of %d pixels differ from %s\n", differing, shot.width * shot.height, path.c_str());
    if (differing > 0) std::printf("compare: differences within (%d, %d) - (%d, %d)\n", left, top, right, bottom);
    return differing;
}

// Converts host-window coordinates to root coordinates, since the XTest motion with screen -1
// moves the pointer absolutely on the current screen. The sync and pause give the plug-in time to
// see the move.
void WindowHost::fakeMotion(int x, int y) {
    int rootX = 0, rootY = 0;
    Window unused = 0;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &unused);
    XTestFakeMotionEvent(display, -1, rootX, rootY, CurrentTime);
    XSync(display, False);
    sleepMs(kInputSettleMs);
}

// Modifiers go down before the buttons and come up after them in reverse order, so the plug-in
// sees shift or alt held through the click. Bits 2, 4 and 8 become X buttons 1, 2 and 3.
void WindowHost::fakeButtons(int32_t buttons, bool press) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode alt = XKeysymToKeycode(display, XK_Alt_L);
    if (press && (buttons & 16)) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    if (press && (buttons & 64)) XTestFakeKeyEvent(display, alt, True, CurrentTime);
    if (buttons & 2) XTestFakeButtonEvent(display, 1, press, CurrentTime);
    if (buttons & 4) XTestFakeButtonEvent(display, 2, press, CurrentTime);
    if (buttons & 8) XTestFakeButtonEvent(display, 3, press, CurrentTime);
    if (!press && (buttons & 64)) XTestFakeKeyEvent(display, alt, False, CurrentTime);
    if (!press && (buttons & 16)) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    sleepMs(kInputSettleMs);
}

// One key by its X name, or a character as its own name ("a", "_", "1"); Shift is held for keys
// whose symbol lies on the shifted level.
void WindowHost::fakeKey(const std::string& name) {
    // Characters whose X keysym name differs from the character itself. Letters and digits need no
    // entry, since they are their own names.
    static const std::pair<const char*, const char*> punctuation[] = {
        {"_", "underscore"}, {"-", "minus"}, {".", "period"}, {"&", "ampersand"}, {"(", "parenleft"},
        {")", "parenright"}, {"+", "plus"},  {"/", "slash"},  {"*", "asterisk"}};
    std::string symbolName = name;
    for (const auto& [character, symbol] : punctuation)
        if (name == character) symbolName = symbol;
    const KeySym symbol = XStringToKeysym(symbolName.c_str());
    // A name X does not know, or a symbol with no key on the current keymap, is reported and
    // skipped rather than failing the script.
    const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0) {
        std::printf("key %s: not on this keyboard\n", name.c_str());
        return;
    }
    // A key needs Shift when its symbol is missing from level 0 of group 0 but present on level 1.
    // For example, "A" typically shares a key with "a".
    const bool shifted =
        XkbKeycodeToKeysym(display, code, 0, 0) != symbol && XkbKeycodeToKeysym(display, code, 0, 1) == symbol;
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (shifted) XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (shifted) XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XSync(display, False);
    sleepMs(kInputSettleMs);
}

namespace {

// The first window below root (depth first) whose name is the title.
// The window's title: the bytes of _NET_WM_NAME, else of WM_NAME, whatever their encoding type.
std::string windowTitle(Display* display, Window window) {
    // Tries _NET_WM_NAME, then WM_NAME. The atom is only looked up, never created, so a missing
    // one is skipped. At most 256 32-bit units are read, only 8-bit formats are used, and an empty
    // value falls through to the next property.
    for (const char* property : {"_NET_WM_NAME", "WM_NAME"}) {
        const Atom atom = XInternAtom(display, property, True);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (atom == None || XGetWindowProperty(display, window, atom, 0, 256, False, AnyPropertyType, &type, &format,
                                               &count, &after, &data) != Success)
            continue;
        std::string title;
        if (data != nullptr && format == 8) title.assign(reinterpret_cast<char*>(data), count);
        if (data != nullptr) XFree(data);
        if (!title.empty()) return title;
    }
    return {};
}

// Depth first, checking the window itself before its children in stacking order, and stopping at
// the first match; 0 means none. Callers hold the server so the tree stays the same during the
// walk.
Window findWindowNamed(Display* display, Window root, const std::string& title) {
    const std::string name = windowTitle(display, root);
    if (name == title) return root;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, root, &rootReturn, &parent, &children, &count) == 0) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; ++i) found = findWindowNamed(display, children[i], title);
    if (children != nullptr) XFree(children);
    return found;
}

}  // namespace

void WindowHost::reportWindow(const std::string& title) {
    // A short pause first lets the plug-in act on input sent just before. The position printed is
    // relative to the root window.
    sleepMs(kInputSettleMs);
    const ServerHeld held(display);
    const Window found = findWindowNamed(display, DefaultRootWindow(display), title);
    if (found == 0) {
        std::printf("window \"%s\": none\n", title.c_str());
        return;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, found, &attributes);
    int x = 0, y = 0;
    Window unused = 0;
    XTranslateCoordinates(display, found, DefaultRootWindow(display), 0, 0, &x, &y, &unused);
    std::printf("window \"%s\": at %d %d size %d x %d shown %s\n", title.c_str(), x, y, attributes.width,
                attributes.height, attributes.map_state == IsViewable ? "yes" : "no");
}

// Only the first window of that title in depth-first order is checked. Shown means IsViewable,
// that is mapped along with all its ancestors.
bool WindowHost::shownWindowNamed(const std::string& title) {
    const ServerHeld held(display);
    const Window found = findWindowNamed(display, DefaultRootWindow(display), title);
    XWindowAttributes attributes{};
    return found != 0 && XGetWindowAttributes(display, found, &attributes) != 0 && attributes.map_state == IsViewable;
}

// Input meant for a window (keys for a menu) goes only once the window is there: on a loaded machine
// the plug-in may take longer than any fixed pause to open it.
bool WindowHost::awaitWindowNamed(const std::string& title) {
    constexpr int kPollMs = 10;
    const auto start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(kLongestWindowWaitMs)) {
        // The sync sends this host's pending requests and lets the server catch up before each
        // look.
        XSync(display, False);
        if (shownWindowNamed(title)) {
            // Once the window shows, a settle pause lets it take input before the next step sends
            // keys to it.
            sleepMs(kInputSettleMs);
            return true;
        }
        sleepMs(kPollMs);
    }
    return false;
}

// The host's standard error is read back from its file: what the plug-in wrote there (a line of its
// log) marks a moment of its work that a script can wait for.
bool WindowHost::awaitOutput(const std::string& text, std::string& error) {
    constexpr int kPollMs = 10;
    constexpr int kLongestWaitMs = 60000;
    struct stat status {};
    // Reading the output back needs standard error to be a regular file; a pipe or terminal cannot
    // be read again.
    if (fstat(STDERR_FILENO, &status) != 0 || !S_ISREG(status.st_mode)) {
        error = "await-output needs the host's standard error in a file";
        return false;
    }
    const auto start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(kLongestWaitMs)) {
        // Flushing first puts the host's own buffered messages into the file too.
        std::fflush(stderr);
        std::string written;
        // The whole file is read on every poll, so text written before this step also matches.
        if (readText("/proc/self/fd/2", written) && written.find(text) != std::string::npos) {
            std::printf("output \"%s\" after %lld ms\n", text.c_str(), millisecondsSince(start));
            return true;
        }
        sleepMs(kPollMs);
    }
    error = "no \"" + text + "\" written within 60 s";
    return false;
}

// Polls every 5 ms, finer than the 10 ms used elsewhere, so the printed time to disappear is
// closer to the real one.
bool WindowHost::awaitNoWindowNamed(const std::string& title) {
    constexpr int kPollMs = 5;
    const auto start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(kLongestWindowWaitMs)) {
        XSync(display, False);
        if (!shownWindowNamed(title)) {
            std::printf("window \"%s\" gone after %lld ms\n", title.c_str(), millisecondsSince(start));
            return true;
        }
        sleepMs(kPollMs);
    }
    return false;
}

namespace {

// True only when glob succeeds with at least one path. Sorting is skipped because only existence
// matters, and globfree runs whatever the outcome.
bool anyPathMatches(const std::string& pattern) {
    glob_t found{};
    const bool any = ::glob(pattern.c_str(), GLOB_NOSORT, nullptr, &found) == 0 && found.gl_pathc > 0;
    ::globfree(&found);
    return any;
}

// A line of /proc/self/maps counts when it ends in "/" followed by the plug-in's file name. A file
// of the same name loaded from another folder therefore also counts.
bool isMapped(const std::string& pluginPath) {
    std::ifstream maps("/proc/self/maps");
    const std::string name = "/" + std::filesystem::path(pluginPath).filename().string();
    std::string line;
    while (std::getline(maps, line))
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return true;
    return false;
}

}  // namespace

// What the plug-in writes or removes beside it (its library's folders) marks a moment of its work.
bool WindowHost::awaitFile(const std::string& pattern, bool present, std::string& error) {
    constexpr int kPollMs = 10;
    constexpr int kLongestWaitMs = 60000;
    const auto start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(kLongestWaitMs)) {
        // With present true the wait is for a match; with present false it is for no match.
        if (anyPathMatches(pattern) == present) {
            std::printf("%s \"%s\" after %lld ms\n", present ? "file" : "no file", pattern.c_str(),
                        millisecondsSince(start));
            return true;
        }
        sleepMs(kPollMs);
    }
    error =
        present ? "nothing matches \"" + pattern + "\" within 60 s" : "\"" + pattern + "\" still matches after 60 s";
    return false;
}

// After the host's close and unload, a thread of the plug-in that runs on keeps its file mapped.
bool WindowHost::awaitUnloaded(std::string& error) {
    constexpr int kPollMs = 10;
    constexpr int kLongestWaitMs = 10000;
    const auto start = Clock::now();
    while (Clock::now() - start <= std::chrono::milliseconds(kLongestWaitMs)) {
        if (!isMapped(options.pluginPath)) {
            std::printf("plug-in file unmapped after %lld ms\n", millisecondsSince(start));
            return true;
        }
        sleepMs(kPollMs);
    }
    error = "the plug-in file is still mapped after 10 s";
    return false;
}

namespace {

// The threads of this process: the plug-in's own (a map builder's worker among them) and the host's.
int threadCount() {
    // Each entry of /proc/self/task is one thread. Counting stops at the first error, with what
    // was counted so far.
    std::error_code error;
    int count = 0;
    for (auto task = std::filesystem::directory_iterator("/proc/self/task", error);
         !error && task != std::filesystem::directory_iterator(); task.increment(error))
        ++count;
    return count;
}

}  // namespace

// The message a window manager sends when the title bar's close button is pressed.
void WindowHost::closeWindowNamed(const std::string& title) {
    {
        // The server is held while finding the window and sending the message, so the window
        // cannot be destroyed in between.
        const ServerHeld held(display);
        const Window found = findWindowNamed(display, DefaultRootWindow(display), title);
        if (found == 0) {
            std::printf("close \"%s\": no such window\n", title.c_str());
            return;
        }
        XEvent event{};
        // The ClientMessage has the form a window manager sends: type WM_PROTOCOLS, format 32,
        // first datum WM_DELETE_WINDOW. Sent with no event mask, it goes to the client that
        // created the window.
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, found, False, NoEventMask, &event);
        XSync(display, False);
    }
    sleepMs(kInputSettleMs);
}

// Runs the steps in order on the UI thread and stops at the first failing step, with "line N: ..."
// in error. Steps that only report, such as window, close, threads or an unknown key, never fail.
// Input goes through XTest, MIDI through pendingMidi, and the plug-in calls are made directly from
// this thread.
bool WindowHost::playScript(const std::vector<ScriptStep>& steps, std::string& error) {
    using Kind = ScriptStep::Kind;
    for (const ScriptStep& step : steps) {
        // These steps call into the plug-in, so after close-instance they fail the script instead
        // of running.
        const bool needsInstance = step.kind == Kind::Set || step.kind == Kind::Chunk || step.kind == Kind::Restore ||
                                   step.kind == Kind::Program || step.kind == Kind::Shot ||
                                   step.kind == Kind::CloseEditor || step.kind == Kind::CloseInstance;
        if (instanceClosed && needsInstance) {
            error = "line " + std::to_string(step.line) + ": the instance is closed";
            return false;
        }
        // With --wav, each button step prints the frame count rendered so far, which lets recorded
        // audio be lined up with the script.
        if (!options.wavPath.empty() && (step.kind == Kind::Down || step.kind == Kind::Up || step.kind == Kind::Click))
            std::printf("line %d (%s) at frame %lld\n", step.line,
                        step.kind == Kind::Down ? "down"
                        : step.kind == Kind::Up ? "up"
                                                : "click",
                        static_cast<long long>(renderedFrames.load()));
        switch (step.kind) {
            case Kind::Move: fakeMotion(step.x, step.y); break;
            case Kind::Down:
                fakeMotion(step.x, step.y);
                fakeButtons(step.buttons, true);
                break;
            case Kind::Up:
                fakeMotion(step.x, step.y);
                fakeButtons(step.buttons, false);
                break;
            case Kind::Click:
                fakeMotion(step.x, step.y);
                fakeButtons(step.buttons, true);
                fakeButtons(step.buttons, false);
                break;
            case Kind::Wheel: {
                fakeMotion(step.x, step.y);
                // X buttons 4 and 5 are wheel up and down, so positive notches mean up. The count
                // is truncated: 2.7 gives two notches and 0.5 gives none.
                const unsigned button = step.amount > 0 ? 4 : 5;
                for (int n = 0; n < static_cast<int>(std::abs(step.amount)); ++n) {
                    XTestFakeButtonEvent(display, button, True, CurrentTime);
                    XTestFakeButtonEvent(display, button, False, CurrentTime);
                }
                XSync(display, False);
                sleepMs(kInputSettleMs);
                break;
            }
            case Kind::NoteOn:
            case Kind::NoteOff: {
                std::lock_guard<std::mutex> lock(midiMutex);
                // Note on 0x90 or note off 0x80 on channel 1, at frame offset 0 of the next block.
                pendingMidi.push_back({0,
                                       {static_cast<uint8_t>(step.kind == Kind::NoteOn ? 0x90 : 0x80),
                                        static_cast<uint8_t>(step.key), static_cast<uint8_t>(step.velocity)}});
                break;
            }
            case Kind::Controller: {
                std::lock_guard<std::mutex> lock(midiMutex);
                pendingMidi.push_back({0, {0xB0, static_cast<uint8_t>(step.key), static_cast<uint8_t>(step.velocity)}});
                break;
            }
            case Kind::Type:
                // Each character becomes one key. A space goes by its keysym name, and other
                // characters by the table in fakeKey.
                for (char c : step.path) fakeKey(c == ' ' ? "space" : std::string(1, c));
                break;
            case Kind::Key: fakeKey(step.path); break;
            case Kind::Window: reportWindow(step.path); break;
            case Kind::Close: closeWindowNamed(step.path); break;
            case Kind::CloseEditor: closeEditor(); break;
            case Kind::CloseInstance: closeInstance(); break;
            case Kind::Gone:
                if (!awaitNoWindowNamed(step.path)) {
                    error = "line " + std::to_string(step.line) + ": the window \"" + step.path +
                            "\" is still shown after " + std::to_string(kLongestWindowWaitMs / 1000) + " s";
                    return false;
                }
                break;
            case Kind::Threads: std::printf("threads: %d\n", threadCount()); break;
            case Kind::AwaitOutput:
            case Kind::AwaitFile:
            case Kind::GoneFile:
            case Kind::Unloaded:
                if (!(step.kind == Kind::AwaitOutput ? awaitOutput(step.path, error)
                      : step.kind == Kind::Unloaded  ? awaitUnloaded(error)
                                                     : awaitFile(step.path, step.kind == Kind::AwaitFile, error))) {
                    // The helpers write their own message into error; the step's line number is
                    // put in front of it.
                    error = "line " + std::to_string(step.line) + ": " + error;
                    return false;
                }
                break;
            case Kind::Await:
                if (!awaitWindowNamed(step.path)) {
                    error = "line " + std::to_string(step.line) + ": no window \"" + step.path + "\" shown within " +
                            std::to_string(kLongestWindowWaitMs / 1000) + " s";
                    return false;
                }
                break;
            case Kind::Chunk: {
                const std::vector<char> chunk = plugin.getChunk();
                std::ofstream out(step.path, std::ios::binary);
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                // The stream state after the write catches both a file that could not be opened
                // and a short write.
                if (!out) {
                    error = "line " + std::to_string(step.line) + ": no chunk written to " + step.path;
                    return false;
                }
                break;
            }
            case Kind::Restore: {
                std::string data;
                if (!readText(step.path, data)) {
                    error = "line " + std::to_string(step.line) + ": cannot read " + step.path;
                    return false;
                }
                // Instance 1 is plugin, and instance n ≥ 2 is otherInstances[n - 2]. For example,
                // --instances 3 gives two extra instances, so ids 1 to 3 are valid.
                if (step.id > 1 + static_cast<int>(otherInstances.size())) {
                    error = "line " + std::to_string(step.line) + ": no instance " + std::to_string(step.id);
                    return false;
                }
                PluginHost& target = step.id == 1 ? plugin : *otherInstances[static_cast<std::size_t>(step.id - 2)];
                const auto start = Clock::now();
                // The plug-in's answer is only printed; it does not fail the step.
                const intptr_t answer = target.setChunk(std::vector<char>(data.begin(), data.end()));
                const std::string which = step.id == 1 ? "" : " (instance " + std::to_string(step.id) + ")";
                std::printf("restore %s: answer %ld in %lld ms%s\n", step.path.c_str(), static_cast<long>(answer),
                            millisecondsSince(start), which.c_str());
                break;
            }
            case Kind::Program:
                // The program number travels in the value argument of SetProgram.
                plugin.dispatch(vst2::EffectOpcode::SetProgram, 0, step.id);
                std::printf("program %d\n", step.id);
                break;
            case Kind::Screen: {
                // Damage tracking covers only the host window, so a fixed 300 ms pause lets menus
                // and other windows finish drawing before the whole screen is read.
                sleepMs(300);
                XSync(display, False);
                const Window root = DefaultRootWindow(display);
                XWindowAttributes attributes{};
                XGetWindowAttributes(display, root, &attributes);
                Shot shot;
                if (XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap)) {
                    shot.width = attributes.width;
                    shot.height = attributes.height;
                    shot.rgb.resize(static_cast<std::size_t>(shot.width * shot.height));
                    for (int y = 0; y < shot.height; ++y)
                        for (int x = 0; x < shot.width; ++x)
                            shot.rgb[static_cast<std::size_t>(y * shot.width + x)] =
                                static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xffffffu;
                    XDestroyImage(image);
                }
                // A width of 0 means XGetImage gave nothing.
                if (shot.width == 0 || !writeShot(shot, step.path)) {
                    error = "line " + std::to_string(step.line) + ": no screen shot written to " + step.path;
                    return false;
                }
                std::printf("screen %s: %d x %d\n", step.path.c_str(), shot.width, shot.height);
                break;
            }
            case Kind::Set: plugin.setParameter(step.id, step.amount); break;
            case Kind::Wait: sleepMs(step.milliseconds); break;
            case Kind::Shot: {
                Shot shot;
                // The part is clamped to what lies right of and below its corner. For example, in
                // a 400-wide shot, x 350 with width 100 gives 50 columns.
                if (stableShot(shot) && step.width > 0) {
                    Shot part;
                    part.width = std::min(step.width, shot.width - step.x);
                    part.height = std::min(step.height, shot.height - step.y);
                    for (int y = 0; y < part.height; ++y)
                        for (int x = 0; x < part.width; ++x)
                            part.rgb.push_back(
                                shot.rgb[static_cast<std::size_t>((step.y + y) * shot.width + step.x + x)]);
                    shot = part;
                }
                if (shot.width <= 0 || shot.height <= 0 || !writeShot(shot, step.path)) {
                    error = "line " + std::to_string(step.line) + ": no shot written to " + step.path;
                    return false;
                }
                std::printf("shot %s: %d x %d\n", step.path.c_str(), shot.width, shot.height);
                break;
            }
        }
    }
    return true;
}

class WindowSweepTarget : public SweepTarget {
public:
    // Lets runSweep drive the windowed host: the steps are played through playScript, and perform
    // returns once the plug-in has settled.
    explicit WindowSweepTarget(WindowHost& host) : host(host) {}
    void perform(const std::vector<ScriptStep>& steps, bool hostCallsExpected,
                 const std::function<bool()>& reached) override {
        std::string error;
        // The error from playScript is not used; the settling loop below decides when perform
        // returns.
        host.playScript(steps, error);
        // The plug-in takes the X events on its own thread: wait until its calls began (when there
        // are any to come), every gesture it opened is closed, the state the steps lead to is reached
        // and no parameter call came for 300 ms (at most 20 s: a loaded machine takes seconds).
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        std::size_t seen = 0;
        int quietPolls = 0;
        int lastOpen = 0;
        // Polls every 20 ms; 15 settled polls in a row make the 300 ms of quiet.
        while (Clock::now() < deadline && quietPolls < 15) {
            sleepMs(20);
            std::size_t parameterCalls = 0;
            int open = 0;
            // The whole recorded call list is recounted on each poll. open is the number of
            // BeginEdit calls minus EndEdit calls.
            for (const HostCall& call : host.plugin.host().calls()) {
                const bool begin = call.opcode == static_cast<int32_t>(vst2::HostOpcode::BeginEdit);
                const bool end = call.opcode == static_cast<int32_t>(vst2::HostOpcode::EndEdit);
                open += begin ? 1 : end ? -1 : 0;
                if (begin || end || call.opcode == static_cast<int32_t>(vst2::HostOpcode::Automate)) ++parameterCalls;
            }
            // Settled means no new parameter call since the last poll, no gesture left open, at
            // least one parameter call when calls are expected, and the caller's reached test
            // passing.
            const bool settled =
                parameterCalls == seen && open <= 0 && (parameterCalls > 0 || !hostCallsExpected) && reached();
            quietPolls = settled ? quietPolls + 1 : 0;
            seen = parameterCalls;
            lastOpen = open;
        }
        if (quietPolls < 15)
            std::printf("sweep: the plug-in did not settle in 20 s (%zu parameter calls, %d gestures open)\n", seen,
                        lastOpen);
    }
    float hostParameter(int id) override { return host.plugin.getParameter(id); }
    std::vector<char> chunk() override { return host.plugin.getChunk(); }
    RecordingHost& recorder() override { return host.plugin.host(); }

private:
    WindowHost& host;
};

int WindowHost::run() {
    nameThisThread("host UI thread");
    // XInitThreads must come before any other Xlib call, so the display can be used from the size
    // hook on other threads.
    XInitThreads();
    xerrors::reportXErrors();
    // Before anything else: without a display there is nothing to do, and one line says why.
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "vsthost: no X display (is DISPLAY set? try xvfb-run -a)\n");
        return 1;
    }
    std::vector<ScriptStep> steps;
    std::string error;
    if (!options.scriptPath.empty()) {
        std::string text;
        // An empty error here means the script file could not be read, not that it failed to
        // parse.
        if (!readText(options.scriptPath, text) || !parseEditorScript(text, steps, error)) {
            std::fprintf(stderr, "vsthost: %s: %s\n", options.scriptPath.c_str(),
                         error.empty() ? "cannot read" : error.c_str());
            return 1;
        }
    }
    // The observer is installed only when tracing or reentrant answers need it.
    if (options.trace || options.reentrant)
        plugin.host().setCallObserver([this](const HostCall& call) {
            if (options.trace)
                std::printf("host call %-16s index %d value %ld opt %g  [%s]\n", opcodeName(call.opcode), call.index,
                            static_cast<long>(call.value), static_cast<double>(call.opt),
                            threadName(call.thread).c_str());
            if (options.reentrant) answerReentrantly(call);
        });
    // Resizes the host window to the size requested, from whatever thread asks, and always accepts
    // the request.
    plugin.host().setSizeWindowHook([this](int32_t width, int32_t height) {
        ++sizeRequests;
        if (threadName(std::this_thread::get_id()) != "host idle thread") sizeFromIdleThread = false;
        std::printf("size request %d x %d [%s]\n", width, height, threadName(std::this_thread::get_id()).c_str());
        if (display != nullptr && window != 0) {
            XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
            XFlush(display);
        }
        return true;
    });
    bool loaded = true;
    // The extra instances are loaded before the main one, and loading stops at the first failure.
    // For example, --instances 3 loads two extras.
    for (int other = 1; other < options.instances && loaded; ++other) {
        otherInstances.push_back(std::make_unique<PluginHost>());
        loaded = otherInstances.back()->load(options.pluginPath, error);
    }
    if (!loaded || !plugin.load(options.pluginPath, error)) {
        std::fprintf(stderr, "vsthost: %s\n", error.c_str());
        return 1;
    }
    if (!options.chunkPath.empty()) {
        std::string data;
        if (!readText(options.chunkPath, data)) {
            std::fprintf(stderr, "vsthost: cannot read %s\n", options.chunkPath.c_str());
            return 1;
        }
        // The chunk goes in before the editor opens; the plug-in's answer is not checked.
        plugin.setChunk(std::vector<char>(data.begin(), data.end()));
    }
    vst2::ERect* rect = nullptr;
    // EditGetRect writes a pointer to the plug-in's own rectangle into rect.
    plugin.dispatch(vst2::EffectOpcode::EditGetRect, 0, 0, &rect);
    if (rect == nullptr) {
        std::fprintf(stderr, "vsthost: the plug-in gives no editor size\n");
        return 1;
    }
    editorWidth = rect->right - rect->left;
    editorHeight = rect->bottom - rect->top;
    std::printf("editor rectangle %d x %d\n", editorWidth, editorHeight);
    if (!openWindow(editorWidth, editorHeight)) return 1;

    // The plug-in is started before the audio thread, whose first act is processBlock.
    plugin.start(kSampleRate, kBlockFrames);
    // Answering begins only now, so calls made during load and start are not answered.
    answering = options.reentrant;
    idleThread = std::thread([this] { idleLoop(); });
    audioThread = std::thread([this] { audioLoop(); });

    int result = 0;
    // rounds - 1 open-close cycles of 150 ms each come before the editor that stays open. For
    // example, rounds 3 gives two cycles.
    for (int round = 1; round < options.rounds && result == 0; ++round) {
        if (!openEditor()) result = 1;
        sleepMs(150);
        closeEditor();
    }
    Shot shot;
    // A negative knob mode means none is set.
    if (options.knobMode >= 0) plugin.dispatch(vst2::EffectOpcode::SetEditKnobMode, 0, options.knobMode);
    if (result == 0 && !openEditor()) result = 1;
    // The script's input and pictures meet an editor that has painted, however late that comes.
    if (result == 0 && !awaitEditorPainted()) result = 1;
    if (result == 0) {
        // A further 300 ms lets the painted editor settle before the first input.
        sleepMs(300);
        if (!playScript(steps, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            result = 1;
        }
        // scriptEnd is set only when steps ran, so reportEnd stays silent otherwise.
        if (!steps.empty()) scriptEnd = steadyNanoseconds();
    }
    if (result == 0 && !options.sweepPanel.empty()) {
        std::vector<SweepControl> controls;
        if (!loadSweepControls(options.layoutPath, options.sweepPanel, controls, error)) {
            std::fprintf(stderr, "vsthost: %s\n", error.c_str());
            result = 1;
        } else {
            WindowSweepTarget target(*this);
            const std::vector<std::string> failures = runSweep(controls, {0}, target, stdout);
            std::printf("sweep: %zu controls, %zu failed\n", controls.size(), failures.size());
            if (!failures.empty()) result = 1;
        }
    }
    // When the script closed the editor or the instance, there is no final picture to check.
    if (result == 0 && (instanceClosed || !editorOpen)) {
        // The script closed the editor or the instance: no editor left to look at.
    } else if (result == 0 && stableShot(shot)) {
        std::printf("child window %d x %d\n", shot.width, shot.height);
        // The settled child must have exactly the size EditGetRect reported, or the run fails.
        if (shot.width != editorWidth || shot.height != editorHeight) {
            std::printf("the editor's window is not %d x %d\n", editorWidth, editorHeight);
            result = 1;
        }
        if (!options.shotPath.empty()) {
            if (writeShot(shot, options.shotPath))
                std::printf("wrote %s\n", options.shotPath.c_str());
            else
                result = 1;
        }
        if (!options.comparePath.empty()) {
            const int differing = compareShot(shot, options.comparePath);
            // The tolerance is inclusive: exactly tolerance differing pixels still passes.
            if (differing < 0 || differing > options.tolerance) result = 1;
        }
    } else if (result == 0) {
        std::fprintf(stderr, "vsthost: no editor window to take a picture of\n");
        result = 1;
    }
    std::printf("size requests: %d, all from the host idle thread: %s\n", sizeRequests.load(),
                sizeFromIdleThread ? "yes" : "no");
    if (options.reentrant) reportReentrantAnswers();
    // Answering stops before the closing EditClose, so the plug-in's calls during the close are
    // not answered.
    answering = false;
    // With leaveOpen the editor is still open when the plug-in is unloaded.
    if (!options.leaveOpen && !instanceClosed) closeEditor();
    // running false ends both loops. The audio thread may already have been joined by
    // closeInstance, hence the joinable check.
    running = false;
    idleThread.join();
    if (audioThread.joinable()) audioThread.join();
    // recorded is read only here, after the audio thread has been joined.
    if (!options.wavPath.empty()) {
        std::string wavError;
        if (writeWavFile(options.wavPath, recorded, kSampleRate, wavError))
            std::printf("wrote %s\n", options.wavPath.c_str());
        else {
            std::fprintf(stderr, "vsthost: %s\n", wavError.c_str());
            result = 1;
        }
    }
    // The plug-in stops and unloads and the extra instances are destroyed before the X window and
    // connection go away.
    plugin.stop();
    plugin.unload();  // with leaveOpen the plug-in closes its editor itself
    otherInstances.clear();
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    std::printf("X errors: %d\n", xerrors::reportedXErrors());
    return result;
}

}  // namespace

// Registers reportEnd, then runs one WindowHost and returns its exit code: 0 on success, 1 on any
// failure.
int runEditorWindowHost(const EditorWindowOptions& options) {
    std::atexit(reportEnd);
    WindowHost host(options);
    return host.run();
}

}  // namespace obel::vsthost
