/*
 * Installs an Xlib error handler that prints each X error to stderr and adds one to an atomic
 * count. The chaining variant also flushes stderr and then hands the event to the handler it
 * replaced, returning that handler's result.
 */
#include "tools/xerrors/XErrorReport.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace obel::xerrors {

namespace {
std::atomic<int> errorCount{0};
std::atomic<XErrorHandler> replacedHandler{nullptr};

int reportXError(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, event->request_code, event->minor_code,
                 event->resourceid);
    ++errorCount;
    return 0;
}

int reportXErrorAndChain(Display* display, XErrorEvent* event) {
    reportXError(display, event);
    // Flushed before chaining, so the report is written even if the replaced handler ends the
    // process.
    std::fflush(stderr);
    const XErrorHandler replaced = replacedHandler.load();
    return replaced != nullptr ? replaced(display, event) : 0;
}
}  // namespace

void reportXErrors() { XSetErrorHandler(reportXError); }

void reportXErrorsAndChain() { replacedHandler = XSetErrorHandler(reportXErrorAndChain); }

int reportedXErrors() { return errorCount.load(); }

}  // namespace obel::xerrors
