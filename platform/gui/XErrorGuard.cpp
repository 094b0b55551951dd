// The X error handler that passes over the errors of the plug-in's windows that went away, one for
// every plug-in file of ours in the process.
#include "platform/gui/XErrorGuard.h"

// The X11 declarations of JUCE's window system (its display), before any other include brings
// JUCE's GUI header without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>
#include <link.h>
#include <unwind.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>

namespace obel::xerrorguard {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);

// What the guard of one plug-in file offers the other files of ours in the process. Each file
// carries its own copy of this code and of JUCE, with a display connection of its own, while the
// process has one libX11 and so one handler. Files of different versions meet in one process (an
// upgraded file beside an older one), so the table never changes: what later versions add goes into
// the extension below. One version's file reads and offers a table of layout 2 instead (FlaggedTable);
// a file of this version offers both and reads both, so that each version's file joins the guard of
// any other. The notes below lead from a file to its tables and its extension.
struct Table {
    std::uint32_t layout;  // kLayout, or kFlaggedLayout; a table of another layout is not called
    ErrorHandler handler;
    // Any thread. Adds a display to those whose gone windows the handler passes over; false when
    // this handler is not installed (older versions call it only with this handler in place).
    bool (*join)(::Display*);
    // Any thread. Takes the display out again; with the last one out, the handler it went over (or
    // Xlib's) goes back.
    void (*leave)(::Display*);
};

constexpr std::uint32_t kLayout = 1;

// Layout 2: the fields of layout 1, then the installed flag (as TableExtension::installed).
struct FlaggedTable {
    Table fields;  // fields.layout: kFlaggedLayout
    const std::atomic<bool>* installed;
};

constexpr std::uint32_t kFlaggedLayout = 2;

// The fields the versions since the first add to their table. A version appends its fields at the
// end and reads of another file's extension only the fields its size covers: a file of an older
// version has a shorter extension, or none (no second note).
struct TableExtension {
    std::uint32_t size;  // sizeof the extension in the file that made it
    // True from the handler's installation until it is taken out again, whatever was set after it.
    // A file whose handler was installed stays loaded, so once this reads true the table's
    // functions may be called at any later time.
    const std::atomic<bool>* installed;
};

}  // namespace obel::xerrorguard

// Defined below. Hidden, and local to the plug-in file through its version script: the notes reach
// them by offsets the linker fixes, so nothing is exported for them.
extern "C" const obel::xerrorguard::Table obelXErrorGuardTable;
extern "C" const obel::xerrorguard::TableExtension obelXErrorGuardTableExtension;
extern "C" const obel::xerrorguard::FlaggedTable obelXErrorGuardFlaggedTable;

// ELF notes named "Corvane", each with a descriptor holding the offset from itself to what it leads
// to: type 1 to a table, type 2 to the extension. Notes are mapped with the file, and the loader lists
// each loaded file's note segments (dl_iterate_phdr). Every version reads in each note segment the
// first note of type 1 only, whose descriptor it takes right after the name, the name padded to 8
// bytes in a segment aligned to 8 and to 4 in any other. The note of the layout-1 table is the first
// of ours in the 4-aligned segment, the extension's after it; the note of the layout-2 table has an
// 8-aligned segment of its own (the linker makes one segment of the note sections of one alignment).
// There its descriptor lies 20 bytes in, where every version's reader takes it, while the loader's
// rule for 8-aligned notes (it walks those segments for its own property notes) puts it at 24: the
// note is padded to 32 bytes, where either rule ends it, and the loader steps over it.
asm(R"(
    .pushsection .note.corvane.xerrorguard, "a", %note
    .balign 4
    .4byte 8
    .4byte 8
    .4byte 1
    .asciz "Corvane"
    .balign 4
0:  .8byte obelXErrorGuardTable - 0b
    .4byte 8
    .4byte 8
    .4byte 2
    .asciz "Corvane"
    .balign 4
1:  .8byte obelXErrorGuardTableExtension - 1b
    .popsection
    .pushsection .note.corvane.xerrorguard.flagged, "a", %note
    .balign 8
    .4byte 8
    .4byte 8
    .4byte 1
    .asciz "Corvane"
2:  .8byte obelXErrorGuardFlaggedTable - 2b
    .balign 8
    .popsection
)");

namespace obel {

namespace {

using xerrorguard::ErrorHandler;
using ErrorHandlerSetter = ErrorHandler (*)(ErrorHandler);

constexpr char kNoteName[] = "Corvane";
constexpr std::uint32_t kTableNote = 1;
constexpr std::uint32_t kExtensionNote = 2;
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

// What the note of ours of this type among a segment's notes leads to, or null.
const void* noteTarget(const char* notes, std::size_t size, std::size_t alignment, std::uint32_t type) {
    const auto padded = [alignment](std::size_t length) { return (length + alignment - 1) / alignment * alignment; };
    std::size_t at = 0;
    while (size - at >= sizeof(ElfW(Nhdr))) {
        ElfW(Nhdr) header;
        std::memcpy(&header, notes + at, sizeof header);
        const std::size_t description = at + sizeof header + padded(header.n_namesz);
        const std::size_t next = description + padded(header.n_descsz);
        if (next > size) break;
        if (header.n_type == type && header.n_namesz == sizeof kNoteName &&
            std::memcmp(notes + at + sizeof header, kNoteName, sizeof kNoteName) == 0 &&
            header.n_descsz == sizeof(std::int64_t)) {
            std::int64_t offset = 0;
            std::memcpy(&offset, notes + description, sizeof offset);
            return notes + description + offset;
        }
        at = next;
    }
    return nullptr;
}

// Whether a file carries the note that leads to a guard's table, as the plug-in files of every
// version do.
bool carriesTableNote(const dl_phdr_info& file) {
    for (int i = 0; i < file.dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file.dlpi_phdr[i];
        if (segment.p_type == PT_NOTE &&
            noteTarget(reinterpret_cast<const char*>(file.dlpi_addr + segment.p_vaddr), segment.p_memsz,
                       segment.p_align == 8 ? 8 : 4, kTableNote) != nullptr)
            return true;
    }
    return false;
}

// What the code at a return address on the stack belongs to, as seen from an X error handler.
enum class Caller { xlib, xClientLibrary, pluginFileOfOurs, other };

struct CallerLook {
    std::uintptr_t address;
    std::uintptr_t xlibAddress;  // an address inside libX11
    Caller caller;
};

// Called by the loader for each loaded file, with its lock held.
int lookAtCaller(dl_phdr_info* file, std::size_t, void* data) {
    auto* look = static_cast<CallerLook*>(data);
    if (!isMapped(*file, reinterpret_cast<const void*>(look->address), 1)) return 0;
    const char* path = file->dlpi_name != nullptr ? file->dlpi_name : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    if (isMapped(*file, reinterpret_cast<const void*>(look->xlibAddress), 1))
        look->caller = Caller::xlib;
    else if (std::strncmp(name, "libX", 4) == 0 || std::strncmp(name, "libxcb", 6) == 0)
        look->caller = Caller::xClientLibrary;  // X.Org's client libraries, which call libX11 for their callers
    else if (name[0] != '\0' && carriesTableNote(*file))
        look->caller = Caller::pluginFileOfOurs;  // a shared file of ours (the program is the host's)
    return 1;
}

Caller callerAt(std::uintptr_t address, std::uintptr_t xlibAddress) {
    CallerLook look{address, xlibAddress, Caller::other};
    ::dl_iterate_phdr(&lookAtCaller, &look);
    return look.caller;
}

// Return addresses on this thread's stack, innermost first.
struct CallStack {
    static constexpr int kMaxCalls = 64;
    std::uintptr_t returns[kMaxCalls];
    int calls = 0;
};

_Unwind_Reason_Code addCall(_Unwind_Context* context, void* data) {
    auto* stack = static_cast<CallStack*>(data);
    const std::uintptr_t address = _Unwind_GetIP(context);
    if (address == 0 || stack->calls == CallStack::kMaxCalls) return _URC_END_OF_STACK;
    stack->returns[stack->calls++] = address;
    return _URC_NO_REASON;
}

// Whether the X error being handled on this thread was met by a call that a plug-in file of ours
// made to the X libraries. A connection's errors come to the handler as the connection is read, and
// only the code that opened a connection reads it: such an error is of a window of a file of ours,
// also of one whose connection no guard holds. A file of the version whose table has layout 1 only
// joins just the guard whose handler is in place: under a handler the host set over ours it joins
// none and leaves its connection to the host's handler, which hands the errors on to ours. From here
// the stack holds the handlers that handed the error on (one that left by a tail call is gone),
// libX11's frames, then the call that read the connection, perhaps through another X library. False
// where the unwinder cannot follow the stack. Any thread; takes the loader's lock.
bool metByAFileOfOurs() {
    const ErrorHandler xlib = xlibHandler.load();
    if (xlib == nullptr) return false;
    const auto xlibAddress = reinterpret_cast<std::uintptr_t>(xlib);
    CallStack stack;
    _Unwind_Backtrace(&addCall, &stack);
    bool inXlib = false;
    for (int i = 0; i < stack.calls; ++i) {
        // A return address lies after its call, which may be the last instruction of a function.
        const Caller caller = callerAt(stack.returns[i] - 1, xlibAddress);
        if (caller == Caller::xlib) {
            inXlib = true;
        } else if (inXlib && caller != Caller::xClientLibrary) {
            return caller == Caller::pluginFileOfOurs;
        }
    }
    return false;
}

int passOverGoneWindows(::Display* display, XErrorEvent* event) {
    const char* gone = goneWindowErrorName(event->error_code);
    // The handler ours went over (null: Xlib's), or one that came in between a look and the
    // installation while it goes back.
    const ErrorHandler before = handlerBefore.load();
    // Where the error would go on to Xlib's handler, which ends the process, those of a file of ours
    // that joined no guard are passed over too; a handler below ours gets them as before.
    if (gone != nullptr && (isGuarded(display) || (before == nullptr && metByAFileOfOurs()))) {
        if (!reported.exchange(true))
            std::fprintf(stderr,
                         "X error %s of a window that went away (request %d.%d, resource 0x%lx): passed over, as "
                         "are later ones\n",
                         gone, event->request_code, event->minor_code, event->resourceid);
        return 0;
    }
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

// Installs this file's handler over the one in place, when that is still the one looked at: Xlib's,
// or one whose errors ours hands on (another file's whose guard cannot be joined, or the host's above
// one of those).
Installation installGuard(::Display* display, ErrorHandler over) {
    if (!keepThisFileLoaded()) return Installation::refused;
    Xlib opened;
    if (!opened.open()) return Installation::refused;
    Installation outcome = Installation::done;
    {
        std::lock_guard<std::mutex> lock(guardMutex);
        if (!installedXlib.isOpen()) std::swap(installedXlib, opened);
        const ErrorHandler xlibDefault = installedXlib.defaultHandler();
        // Ours installed under the one in place may be the one that one hands on to: going over it
        // would hand errors round in a circle.
        if ((over != xlibDefault && handlerInstalled.load()) || !addDisplay(display)) {
            outcome = Installation::refused;
        } else {
            xlibHandler = xlibDefault;
            // Set before ours is: an error may come as soon as it is in place.
            handlerBefore = over != xlibDefault ? over : nullptr;
            const ErrorHandler before = installedXlib.set(&passOverGoneWindows);
            if (before != over && before != xlibDefault && before != &passOverGoneWindows) {
                // Another handler came in since the look: it goes back, and the next look decides.
                handlerBefore = before;
                installedXlib.set(before);
                removeDisplay(display);
                outcome = Installation::raced;
            } else {
                if (before == xlibDefault) handlerBefore = nullptr;
                handlerInstalled = true;
            }
        }
    }
    opened.close();
    return outcome;
}

// The flag, when the file has it mapped.
const std::atomic<bool>* mappedFlag(const dl_phdr_info& file, const std::atomic<bool>* installed) {
    return isMapped(file, installed, sizeof *installed) ? installed : nullptr;
}

// The installed flag a file's extension offers, or null when the file is of a version before it.
const std::atomic<bool>* installedFlag(const dl_phdr_info& file, const xerrorguard::TableExtension* extension) {
    using xerrorguard::TableExtension;
    constexpr std::size_t kFieldsUpToFlag = offsetof(TableExtension, installed) + sizeof(TableExtension::installed);
    if (extension == nullptr || !isMapped(file, extension, sizeof extension->size) ||
        extension->size < kFieldsUpToFlag || !isMapped(file, extension, kFieldsUpToFlag))
        return nullptr;
    return mappedFlag(file, extension->installed);
}

// A table of a layout read here, which a segment's first note of type 1 leads to.
struct NoteTable {
    const xerrorguard::Table* table;     // null: no note of ours, or a table of a layout not read
    const std::atomic<bool>* installed;  // null when the file's version tells not
    bool unread;                         // a note of ours, whose table is of a layout not read
};

NoteTable tableInNotes(const dl_phdr_info& file, const char* notes, std::size_t size, std::size_t alignment) {
    using xerrorguard::FlaggedTable;
    using xerrorguard::Table;
    const auto* table = static_cast<const Table*>(noteTarget(notes, size, alignment, kTableNote));
    if (table == nullptr) return {nullptr, nullptr, false};
    if (isMapped(file, table, sizeof(Table))) {
        if (table->layout == xerrorguard::kLayout)
            return {table,
                    installedFlag(file, static_cast<const xerrorguard::TableExtension*>(
                                            noteTarget(notes, size, alignment, kExtensionNote))),
                    false};
        const auto* flagged = reinterpret_cast<const FlaggedTable*>(table);
        if (table->layout == xerrorguard::kFlaggedLayout && isMapped(file, flagged, sizeof(FlaggedTable)))
            return {table, mappedFlag(file, flagged->installed), false};
    }
    return {nullptr, nullptr, true};
}

struct TableSearch {
    std::uintptr_t handlerInPlace;
    const xerrorguard::Table* inPlace;    // the guard whose handler is the one in place
    const xerrorguard::Table* installed;  // the first guard found whose handler is installed
    // A file of ours whose guard cannot be joined here, and whose handler may be installed under the
    // one in place: its table is of a layout not read, or its version tells not whether its handler
    // is installed (it joins none under another handler either).
    bool unjoinable;
};

// Called by the loader for each loaded file, with its lock held: the file cannot go meanwhile.
int searchFile(dl_phdr_info* file, std::size_t, void* data) {
    auto* search = static_cast<TableSearch*>(data);
    for (int i = 0; i < file->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = file->dlpi_phdr[i];
        const auto* notes = reinterpret_cast<const char*>(file->dlpi_addr + segment.p_vaddr);
        if (segment.p_type != PT_NOTE || !isMapped(*file, notes, segment.p_memsz)) continue;
        const NoteTable found = tableInNotes(*file, notes, segment.p_memsz, segment.p_align == 8 ? 8 : 4);
        if (found.unread) search->unjoinable = true;
        if (found.table == nullptr) continue;
        if (reinterpret_cast<std::uintptr_t>(found.table->handler) == search->handlerInPlace) {
            search->inPlace = found.table;
            return 1;
        }
        // Read here, while the file cannot go: once true, the file stays loaded.
        if (found.installed == nullptr)
            search->unjoinable = true;
        else if (search->installed == nullptr && found.installed->load())
            search->installed = found.table;
    }
    return 0;
}

// The guard a display of this file joins, in a file of ours (this one or another), given the
// handler in place: that handler's own guard, else one whose handler is installed under a handler
// the host set since (which may hand its errors on to ours). Either way the file found stays loaded
// for the rest of the process, its handler having been installed.
TableSearch searchGuards(ErrorHandler inPlace) {
    TableSearch search{reinterpret_cast<std::uintptr_t>(inPlace), nullptr, nullptr, false};
    ::dl_iterate_phdr(&searchFile, &search);
    return search;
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
        if (current != xlib.defaultHandler()) {
            const TableSearch search = searchGuards(current);
            guard = search.inPlace != nullptr ? search.inPlace : search.installed;
            if (guard == nullptr && !search.unjoinable) break;  // the host's own: left alone
            // A guard that cannot be joined may pass over its own file's errors but hands this one's
            // on: this file's handler goes over the one in place and hands every other error on to it.
            if (guard != nullptr && !guard->join(display)) guard = nullptr;
        }
        if (guard == nullptr) {
            const Installation installation = installGuard(display, current);
            if (installation == Installation::refused) break;
            if (installation == Installation::raced) continue;
            guard = &obelXErrorGuardTable;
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
                                                               &obel::joinGuard, &obel::leaveGuard};
extern "C" const obel::xerrorguard::TableExtension obelXErrorGuardTableExtension{
    sizeof(obel::xerrorguard::TableExtension), &obel::handlerInstalled};
extern "C" const obel::xerrorguard::FlaggedTable obelXErrorGuardFlaggedTable{
    {obel::xerrorguard::kFlaggedLayout, &obel::passOverGoneWindows, &obel::joinGuard, &obel::leaveGuard},
    &obel::handlerInstalled};
