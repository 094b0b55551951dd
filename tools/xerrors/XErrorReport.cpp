#include "tools/xerrors/XErrorReport.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstdio>

namespace obel::xerrors {

namespace {
std::atomic<int> errorCount{0};

int reportXError(Display* display, XErrorEvent* event) {
    char text[256] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "X error: %s (request %d.%d, resource 0x%lx)\n", text, event->request_code, event->minor_code,
                 event->resourceid);
    ++errorCount;
    return 0;
}
}  // namespace

void reportXErrors() { XSetErrorHandler(reportXError); }

int reportedXErrors() { return errorCount.load(); }

}  // namespace obel::xerrors
