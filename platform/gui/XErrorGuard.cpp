// The X error handler that passes over the errors of the plug-in's windows that went away.
#include "platform/gui/XErrorGuard.h"

// The X11 declarations of JUCE's window system (its display), before any other include brings
// JUCE's GUI header without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace obel {

namespace {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);
using ErrorHandlerSetter = ErrorHandler (*)(ErrorHandler);

// Message thread only. While ours is installed, libX11 is held open here as well: JUCE lets go of
// it at its shutdown, and a host that links it keeps the handler we must put back.
void* x11Library = nullptr;
ErrorHandlerSetter setErrorHandler = nullptr;

// Read on whichever thread meets an error.
std::atomic<::Display*> guardedDisplay{nullptr};
std::atomic<ErrorHandler> handlerBefore{nullptr};
std::atomic<ErrorHandler> xlibHandler{nullptr};
std::atomic<bool> reported{false};

int passOverGoneWindows(::Display* display, XErrorEvent* event) {
    const bool windowGone = event->error_code == BadWindow || event->error_code == BadDrawable;
    if (windowGone && display == guardedDisplay.load()) {
        if (!reported.exchange(true))
            std::fprintf(stderr,
                         "X error %s of a window that went away (request %d.%d, resource 0x%lx): passed over, as "
                         "are later ones\n",
                         event->error_code == BadWindow ? "BadWindow" : "BadDrawable", event->request_code,
                         event->minor_code, event->resourceid);
        return 0;
    }
    // Set a moment after ours: until then, the handler a host may have had is not known yet.
    const ErrorHandler before = handlerBefore.load();
    return (before != nullptr ? before : xlibHandler.load())(display, event);
}

void letGoOfLibrary() {
    ::dlclose(x11Library);
    x11Library = nullptr;
    setErrorHandler = nullptr;
    guardedDisplay = nullptr;
}

}  // namespace

void startXErrorGuard() {
    if (x11Library != nullptr) return;
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr) return;  // no display: no windows, no errors
    // The copy of libX11 JUCE loaded to connect (there is one per process).
    x11Library = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (x11Library == nullptr) return;
    setErrorHandler = reinterpret_cast<ErrorHandlerSetter>(::dlsym(x11Library, "XSetErrorHandler"));
    // Xlib's own handler, which writes the error and ends the process; libX11 exports it by this name.
    const auto xlibDefault = reinterpret_cast<ErrorHandler>(::dlsym(x11Library, "_XDefaultError"));
    if (setErrorHandler == nullptr || xlibDefault == nullptr) {
        letGoOfLibrary();
        return;
    }
    xlibHandler = xlibDefault;
    handlerBefore = nullptr;
    guardedDisplay = display;
    // Xlib has no question for the handler in place: ours goes in, and the one it replaced goes back
    // at once when it is the host's.
    const ErrorHandler before = setErrorHandler(passOverGoneWindows);
    handlerBefore = before;
    if (before != xlibDefault) {
        setErrorHandler(before);
        letGoOfLibrary();
    }
}

void stopXErrorGuard() {
    if (x11Library == nullptr) return;
    const ErrorHandler current = setErrorHandler(handlerBefore.load());
    // A handler the host installed after ours stays.
    if (current != passOverGoneWindows) setErrorHandler(current);
    letGoOfLibrary();
}

}  // namespace obel
