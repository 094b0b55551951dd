// Top-level X11 window used as the view container of the test host.
#include "tools/aaxhost/X11ViewContainer.h"

#include "tools/xerrors/XErrorReport.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace obel::aaxhost {

namespace {
Display* Of(void* display) { return static_cast<Display*>(display); }
}  // namespace

// If XOpenDisplay fails, display stays null and window stays 0, so IsOpen() is false and every
// other member returns early or does nothing.
X11ViewContainer::X11ViewContainer(int width, int height) {
    xerrors::reportXErrors();
    Display* connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return;
    display = connection;
    // Both dimensions are cast to unsigned, so the caller must pass positive sizes; the window
    // starts at the root's origin with the background value 0x202020.
    window = XCreateSimpleWindow(connection, DefaultRootWindow(connection), 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, 0, 0x202020);
    XStoreName(connection, window, "aaxhost");
    // A dialog keeps the size its client gives it; window managers fill the screen with plain ones.
    const Atom type = XInternAtom(connection, "_NET_WM_WINDOW_TYPE", False);
    const Atom dialog = XInternAtom(connection, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    XChangeProperty(connection, window, type, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialog), 1);
    // StructureNotifyMask is what lets the loop below see MapNotify for this window.
    XSelectInput(connection, window, StructureNotifyMask);
    XMapWindow(connection, window);
    // Wait until the window manager has mapped it.
    for (XEvent event;;) {
        XNextEvent(connection, &event);
        if (event.type == MapNotify) break;
    }
}

X11ViewContainer::~X11ViewContainer() {
    if (display == nullptr) return;
    // The window is destroyed while the connection is still open, because closing the display
    // first would leave no connection to send the request on.
    if (window != 0) XDestroyWindow(Of(display), window);
    XCloseDisplay(Of(display));
}

AAX_Result X11ViewContainer::SetViewSize(AAX_Point& size) {
    sizes.push_back(size);
    std::printf("container sized to %g x %g\n", size.horz, size.vert);
    // Sizes under one pixel are still recorded and printed, but they do not resize the window,
    // since X rejects zero sizes; a request of 320.7 x 200.2 resizes to 320 x 200.
    if (display != nullptr && size.horz >= 1.0f && size.vert >= 1.0f) {
        XResizeWindow(Of(display), window, static_cast<unsigned>(size.horz), static_cast<unsigned>(size.vert));
        XSync(Of(display), False);
    }
    return AAX_SUCCESS;
}

// Events are read and discarded, so this connection's queue does not keep growing.
void X11ViewContainer::Pump() {
    if (display == nullptr) return;
    while (XPending(Of(display)) > 0) {
        XEvent event;
        XNextEvent(Of(display), &event);
    }
}

std::vector<std::string> X11ViewContainer::Children() {
    std::vector<std::string> children;
    if (display == nullptr) return children;
    Window root = 0, parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    // XSync makes the server handle this connection's earlier requests before the tree is queried.
    XSync(Of(display), False);
    if (XQueryTree(Of(display), window, &root, &parent, &list, &count) == 0) return children;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(Of(display), list[i], &attributes);
        char text[64];
        std::snprintf(text, sizeof text, "0x%lx %dx%d", static_cast<unsigned long>(list[i]), attributes.width,
                      attributes.height);
        children.push_back(text);
    }
    if (list != nullptr) XFree(list);
    return children;
}

bool X11ViewContainer::Capture(int& width, int& height, std::vector<uint32_t>& pixels) {
    if (display == nullptr) return false;
    XSync(Of(display), False);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(Of(display), window, &attributes) == 0) return false;
    width = attributes.width;
    height = attributes.height;
    XImage* image = XGetImage(Of(display), window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) return false;
    pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                0xFF000000u | static_cast<uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return true;
}

}  // namespace obel::aaxhost
