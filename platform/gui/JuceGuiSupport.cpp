// The tooltip window and the default look shared by every JUCE window of the process.
#include "platform/gui/JuceGuiSupport.h"

// The X11 declarations of JUCE's window system (its Xlib entry points, loaded at run time), before
// any other include brings JUCE's GUI header without them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/gui/CMapLookAndFeel.h"
#include "platform/gui/TooltipSupport.h"
#include "platform/gui/XErrorGuard.h"

#include <memory>

namespace obel {

namespace {

constexpr int kTooltipDelayMs = 300;  // before a tip is shown

// The process's tooltips, but those of an editor window, which has its own (gui::TooltipSupport).
class SharedTooltipWindow : public juce::TooltipWindow {
public:
    using juce::TooltipWindow::TooltipWindow;

    juce::String getTipFor(juce::Component& component) override {
        return gui::TooltipSupport::ownsTooltips(component) ? juce::String()
                                                            : juce::TooltipWindow::getTipFor(component);
    }
};

// Message thread only.
bool tooltipsPrepared = false;
int tooltipUses = 0;
std::unique_ptr<SharedTooltipWindow> tooltipWindow;  // while prepared and used
std::unique_ptr<CMapLookAndFeel> defaultLook;

// No parent: the window goes on the desktop when a tip is shown; with no display it stays hidden and
// harmless.
void updateTooltipWindow() {
    if (tooltipsPrepared && tooltipUses > 0) {
        if (tooltipWindow == nullptr) tooltipWindow = std::make_unique<SharedTooltipWindow>(nullptr, kTooltipDelayMs);
    } else {
        tooltipWindow.reset();
    }
}

// JUCE looks these up once, when it connects to the display, without creating them, and then sends
// requests that name them regardless (the window's protocols, its minimised state). A window manager
// creates them; on a display without one such a request fails with BadAtom, and under Xlib's default
// error handler that ends the host. Interned here on a connection of our own that stays open until
// JUCE has connected, they exist on every display. Only the basic protocol and state atoms every
// window manager makes: atoms of particular desktops would change what JUCE tells a real one.
class WindowManagerAtoms {
public:
    WindowManagerAtoms() {
        // JUCE binds its Xlib entry points when it connects; bound twice they are the same.
        auto* x11 = juce::X11Symbols::getInstance();
        if (!x11->loadAllSymbols()) return;
        display = x11->xOpenDisplay(nullptr);
        if (display == nullptr) return;  // no display: JUCE will not have one either
        for (const char* name : {"WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                 "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN"})
            x11->xInternAtom(display, name, False);
    }
    ~WindowManagerAtoms() {
        if (display != nullptr) juce::X11Symbols::getInstance()->xCloseDisplay(display);
    }
    WindowManagerAtoms(const WindowManagerAtoms&) = delete;
    WindowManagerAtoms& operator=(const WindowManagerAtoms&) = delete;

private:
    ::Display* display = nullptr;
};

}  // namespace

void startJuceGui() {
    juce::Font::setFallbackFontName(juce::Font::getDefaultSansSerifFontName());
    // JUCE lists the objects it deletes at its shutdown in a static list made on first use. Made
    // now, before the message thread registers its exit handler, the list outlives that handler
    // at exit (statics go in reverse order of construction), whichever JUCE object comes later.
    struct ShutdownListProbe : juce::DeletedAtShutdown {};
    delete new ShutdownListProbe();
}

void prepareJuceWindows() {
    if (tooltipsPrepared) return;
    const WindowManagerAtoms atoms;
    // JUCE connects to the display here and looks its atoms up.
    juce::Desktop::getInstance();
    startXErrorGuard();
    tooltipsPrepared = true;
    updateTooltipWindow();
    defaultLook = std::make_unique<CMapLookAndFeel>();
    juce::LookAndFeel::setDefaultLookAndFeel(defaultLook.get());
}

void stopJuceGui() {
    // Without prepared windows JUCE's desktop was never made: there is nothing to close or reset,
    // and asking the desktop would make it now.
    if (defaultLook == nullptr) return;
    tooltipsPrepared = false;
    updateTooltipWindow();

    // Windows still open (a dialog, a browser window nobody closed) go with the GUI support.
    auto& desktop = juce::Desktop::getInstance();
    const int openWindows = desktop.getNumComponents();
    for (int i = 0; i < openWindows && desktop.getNumComponents() > 0; ++i) {
        juce::Component* window = desktop.getComponent(0);
        window->removeFromDesktop();
        delete window;
    }

    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    defaultLook.reset();
}

bool hasTooltipWindow() { return tooltipsPrepared; }

SharedTooltipsUse::SharedTooltipsUse() {
    ++tooltipUses;
    updateTooltipWindow();
}

SharedTooltipsUse::~SharedTooltipsUse() {
    --tooltipUses;
    updateTooltipWindow();
}

}  // namespace obel
