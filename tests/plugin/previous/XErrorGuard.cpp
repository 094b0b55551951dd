// The X error guard as the plug-in files of the version before this one carry it, unchanged but for
// these lines: a plug-in file built with it stands for that version's file in a host beside this
// version's (its table's layout 2, the note that leads to it and the calls through it are fixed in
// the files out there).
#include "platform/gui/XErrorGuard.h"

// The X11 declarations of JUCE's window system (its display), before any other include brings
// JUCE's GUI header without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace obel::xerrorguard {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);

// What the guard of one plug-in file offers the other files of ours in the process. Each file
// carries its own copy of this code and of JUCE, with a display connection of its own, while the
// process has one libX11 and so one handler. The note below leads from a file to its table.
struct Table {
    std::uint32_t layout;  // kLayout; a table of another layout is not called
    ErrorHandler handler;
    // Any thread. Adds a display to those whose gone windows the handler passes over; false when
    // this handler is not the process's.
    bool (*join)(::Display*);
    // Any thread. Takes the display out again; with the last one out, Xlib's handler goes back.
    void (*leave)(::Display*);
    // True from the handler's installation until it is taken out again, whatever was set after it.
    // A file whose handler was installed stays loaded, so once this reads true the functions above
    // may be called at any later time.
    const std::atomic<bool>* installed;
};

// Files of different builds may meet in one process: a change of the table takes a new number.
constexpr std::uint32_t kLayout = 2;

}  // namespace obel::xerrorguard

// Defined below. Hidden, and local to the plug-in file through its version script: the note reaches
// it by an offset the linker fixes, so nothing is exported for it.
extern "C" const obel::xerrorguard::Table obelXErrorGuardTable;

// An ELF note named "Corvane" of type 1, whose descriptor holds the offset from itself to the table.
// Notes are mapped with the file, and the loader lists each loaded file's (dl_iterate_phdr).
asm(R"(
    .pushsection .note.corvane.xerrorguard, "a", %note
    .balign 4
    .4byte 8
    .4byte 8
    .4byte 1
    .asciz "Corvane"
    .balign 4
0:  .8byte obelXErrorGuardTable - 0b
    .popsection
)");

namespace obel {

namespace {

using xerrorguard::ErrorHandler;
using ErrorHandlerSetter = ErrorHandler (*)(ErrorHandler);

constexpr char kNoteName[] = "Corvane";
constexpr std::uint32_t kNoteType = 1;
// Plug-in files of ours with a window open at once, one display each.
constexpr int kMaxDisplays = 8;
// Looks at the handler in place before a file goes without the guard: between a look and a join,
// another file's guard may go or come.
constexpr int kLooks = 3;

// The libX11 JUCE loaded to connect (there is one per process), held open while in use: JUCE lets
// go of it at its shutdown.
class Xlib {
public:
    bool open() {
        library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
        if (library == nullptr) return false;
        setter = reinterpret_cast<ErrorHandlerSetter>(::dlsym(library, "XSetErrorHandler"));
        // Xlib's own handler, which writes the error and ends the process, and the variable that
        // holds the handler in place (null until one was set); libX11 exports both by these names.
        xlibDefault = reinterpret_cast<ErrorHandler>(::dlsym(library, "_XDefaultError"));
        handlerInPlace = static_cast<ErrorHandler*>(::dlsym(library, "_XErrorFunction"));
        if (setter != nullptr && xlibDefault != nullptr && handlerInPlace != nullptr) return true;
        close();
        return false;
    }
    void close() {
        if (library != nullptr) ::dlclose(library);
        *this = Xlib();
    }
    bool isOpen() const { return library != nullptr; }
    ErrorHandler defaultHandler() const { return xlibDefault; }
    // Read without setting one: a look never puts another handler in the host's place.
    ErrorHandler current() const {
        const ErrorHandler handler = __atomic_load_n(handlerInPlace, __ATOMIC_ACQUIRE);
        return handler != nullptr ? handler : xlibDefault;
    }
    // Null sets Xlib's handler. Answers the one replaced.
    ErrorHandler set(ErrorHandler handler) const { return setter(handler); }

private:
    void* library = nullptr;
    ErrorHandlerSetter setter = nullptr;
    ErrorHandler xlibDefault = nullptr;
    ErrorHandler* handlerInPlace = nullptr;
};

// This file's guard, when its handler is the process's. Read on whichever thread meets an error.
std::atomic<::Display*> guardedDisplays[kMaxDisplays];
std::atomic<ErrorHandler> handlerBefore{nullptr};
std::atomic<ErrorHandler> xlibHandler{nullptr};
std::atomic<bool> reported{false};
// Written with guardMutex held; read by the other files of ours as they look for a guard to join.
std::atomic<bool> handlerInstalled{false};

// Taken on the message thread of any file of ours, through the table, and on this file's own when
// it installs the handler. A leaf lock: nothing else is taken while it is held but Xlib's own.
std::mutex guardMutex;
// Open from the handler's installation until it is taken out again; a handler set after ours keeps
// it open, for that one may hand its errors on to ours. Guarded by guardMutex.
Xlib installedXlib;

bool isGuarded(::Display* display) {
    for (const auto& guarded : guardedDisplays)
        if (guarded.load() == display) return true;
    return false;
}

const char* goneWindowErrorName(int code) {
    switch (code) {
        case BadWindow: return "BadWindow";
        case BadDrawable: return "BadDrawable";
        // A window gone before its first paint leaves the graphics context made for it unmade: its
        // release fails too.
        case BadGC: return "BadGC";
        default: return nullptr;
    }
}

int passOverGoneWindows(::Display* display, XErrorEvent* event) {
    const char* gone = goneWindowErrorName(event->error_code);
    if (gone != nullptr && isGuarded(display)) {
        if (!reported.exchange(true))
            std::fprintf(stderr,
                         "X error %s of a window that went away (request %d.%d, resource 0x%lx): passed over, as "
                         "are later ones\n",
                         gone, event->request_code, event->minor_code, event->resourceid);
        return 0;
    }
    // Set while another handler that came in between a look and the installation goes back.
    const ErrorHandler before = handlerBefore.load();
    return (before != nullptr ? before : xlibHandler.load())(display, event);
}

// With guardMutex held.
bool addDisplay(::Display* display) {
    for (auto& slot : guardedDisplays) {
        if (slot.load() == nullptr) {
            slot = display;
            return true;
        }
    }
    return false;
}

// With guardMutex held. Answers whether another display is still guarded.
bool removeDisplay(::Display* display) {
    bool othersLeft = false;
    for (auto& slot : guardedDisplays) {
        if (slot.load() == display)
            slot = nullptr;
        else if (slot.load() != nullptr)
            othersLeft = true;
    }
    return othersLeft;
}

// Also under a handler the host set over ours since, which may hand its errors on to ours.
bool joinGuard(::Display* display) {
    std::lock_guard<std::mutex> lock(guardMutex);
    return handlerInstalled.load() && addDisplay(display);
}

void leaveGuard(::Display* display) {
    Xlib released;
    {
        std::lock_guard<std::mutex> lock(guardMutex);
        if (removeDisplay(display) || !installedXlib.isOpen()) return;
        const ErrorHandler current = installedXlib.set(handlerBefore.load());
        if (current != &passOverGoneWindows) {
            installedXlib.set(current);  // a handler set after ours stays, and ours with it
            return;
        }
        handlerInstalled = false;
        released = installedXlib;
        installedXlib = Xlib();
    }
    released.close();
}

// Keeps this file loaded for the rest of the process, from before its handler is first installed:
// a handler set after ours holds it as the one to hand errors on to, and may call it at any later
// time. A loaded file that is opened again stays the same mapping, so a host that loads and unloads
// the plug-in many times keeps one copy. False when the file cannot be found again.
bool keepThisFileLoaded() {
    static bool kept = false;  // message thread only
    if (kept) return true;
    Dl_info info{};
    link_map* file = nullptr;
    if (::dladdr1(reinterpret_cast<void*>(&passOverGoneWindows), &info, reinterpret_cast<void**>(&file),
                  RTLD_DL_LINKMAP) == 0 ||
        file == nullptr)
        return false;
    // The program itself (a tool linking this code) is never unloaded; a shared file is made
    // undeletable, and the reference taken for that is never given back.
    kept = file->l_name[0] == '\0' || ::dlopen(file->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE) != nullptr;
    return kept;
}

enum class Installation { done, raced, refused };

Installation installGuard(::Display* display) {
    if (!keepThisFileLoaded()) return Installation::refused;
    Xlib opened;
    if (!opened.open()) return Installation::refused;
    Installation outcome = Installation::done;
    {
        std::lock_guard<std::mutex> lock(guardMutex);
        if (!installedXlib.isOpen()) std::swap(installedXlib, opened);
        xlibHandler = installedXlib.defaultHandler();
        handlerBefore = nullptr;
        if (!addDisplay(display)) {
            outcome = Installation::refused;
        } else {
            const ErrorHandler before = installedXlib.set(&passOverGoneWindows);
            if (before != installedXlib.defaultHandler() && before != &passOverGoneWindows) {
                // Another handler came in since the look: it goes back, and the next look decides.
                handlerBefore = before;
                installedXlib.set(before);
                removeDisplay(display);
                outcome = Installation::raced;
            } else {
                handlerInstalled = true;
            }
        }
    }
    opened.close();
    return outcome;
}

// Whether the file has the bytes at an address mapped (notes and data lie in its loaded segments).
bool isMapped(const dl_phdr_info& file, const void* address, std::size_t size) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    for (int i = 0; i < file.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file.dlpi_phdr[i];
        const std::uintptr_t start = file.dlpi_addr + segment.p_vaddr;
        if (segment.p_type == PT_LOAD && at >= start && at - start <= segment.p_memsz &&
            size <= segment.p_memsz - (at - start))
            return true;
    }
    return false;
}

// The note of ours among a segment's notes, or null.
const xerrorguard::Table* tableInNotes(const char* notes, std::size_t size, std::size_t alignment) {
    const auto padded = [alignment](std::size_t length) { return (length + alignment - 1) / alignment * alignment; };
    std::size_t at = 0;
    while (size - at >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        const std::size_t description = at + sizeof header + padded(header.n_namesz);
        const std::size_t next = description + padded(header.n_descsz);
        if (next > size) break;
        if (header.n_type == kNoteType && header.n_namesz == sizeof kNoteName &&
            std::memcmp(notes + at + sizeof header, kNoteName, sizeof kNoteName) == 0 &&
            header.n_descsz == sizeof(std::int64_t)) {
            std::int64_t offset = 0;
            std::memcpy(&offset, notes + description, sizeof offset);
            return reinterpret_cast<const xerrorguard::Table*>(notes + description + offset);
        }
        at = next;
    }
    return nullptr;
}

struct TableSearch {
    std::uintptr_t handlerInPlace;
    const xerrorguard::Table* inPlace;    // the guard whose handler is the one in place
    const xerrorguard::Table* installed;  // the first guard found whose handler is installed
};

// Called by the loader for each loaded file, with its lock held: the file cannot go meanwhile.
int searchFile(dl_phdr_info* file, std::size_t, void* data) {
    auto* search = static_cast<TableSearch*>(data);
    for (int i = 0; i < file->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file->dlpi_phdr[i];
        const auto* notes = reinterpret_cast<const char*>(file->dlpi_addr + segment.p_vaddr);
        if (segment.p_type != PT_NOTE || !isMapped(*file, notes, segment.p_memsz)) continue;
        const xerrorguard::Table* table = tableInNotes(notes, segment.p_memsz, segment.p_align == 8 ? 8 : 4);
        if (table == nullptr || !isMapped(*file, table, sizeof *table) || table->layout != xerrorguard::kLayout ||
            !isMapped(*file, table->installed, sizeof *table->installed))
            continue;
        if (reinterpret_cast<std::uintptr_t>(table->handler) == search->handlerInPlace) {
            search->inPlace = table;
            return 1;
        }
        // Read here, while the file cannot go: once true, the file stays loaded.
        if (search->installed == nullptr && table->installed->load()) search->installed = table;
    }
    return 0;
}

// The guard a display of this file joins, in a file of ours (this one or another), given the
// handler in place: that handler's own guard, else one whose handler is installed under a handler
// the host set since (which may hand its errors on to ours). Null when no file of ours has its
// handler installed: the handler in place is the host's own. Either way the file found stays loaded
// for the rest of the process, its handler having been installed.
const xerrorguard::Table* guardToJoin(ErrorHandler inPlace) {
    TableSearch search{reinterpret_cast<std::uintptr_t>(inPlace), nullptr, nullptr};
    ::dl_iterate_phdr(&searchFile, &search);
    return search.inPlace != nullptr ? search.inPlace : search.installed;
}

// Message thread only: the guard this file's display joined (its own or another file's), and the
// display.
const xerrorguard::Table* joinedGuard = nullptr;
::Display* joinedDisplay = nullptr;

}  // namespace

void startXErrorGuard() {
    if (joinedGuard != nullptr) return;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr) return;  // no display: no windows, no errors
    Xlib xlib;
    if (!xlib.open()) return;
    for (int look = 0; look < kLooks; ++look) {
        const ErrorHandler current = xlib.current();
        const xerrorguard::Table* guard = nullptr;
        if (current == xlib.defaultHandler()) {
            const Installation installation = installGuard(display);
            if (installation == Installation::refused) break;
            if (installation == Installation::raced) continue;
            guard = &obelXErrorGuardTable;
        } else {
            guard = guardToJoin(current);
            if (guard == nullptr) break;  // the host's own: left alone
            if (!guard->join(display)) continue;
        }
        joinedGuard = guard;
        joinedDisplay = display;
        break;
    }
    xlib.close();
}

void stopXErrorGuard() {
    if (joinedGuard == nullptr) return;
    joinedGuard->leave(joinedDisplay);
    joinedGuard = nullptr;
    joinedDisplay = nullptr;
}

}  // namespace obel

extern "C" const obel::xerrorguard::Table obelXErrorGuardTable{obel::xerrorguard::kLayout, &obel::passOverGoneWindows,
                                                               &obel::joinGuard, &obel::leaveGuard,
                                                               &obel::handlerInstalled};
