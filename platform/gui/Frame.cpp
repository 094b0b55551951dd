// The frame's JUCE component: window placement in the host's window, painting and mouse translation.
#include "platform/gui/Frame.h"

#include "platform/gui/DrawContext.h"
#include "platform/gui/TooltipSupport.h"
#include "platform/gui/WindowRepaints.h"

// The X11 declarations of JUCE's window system: the idle hands JUCE the events Xlib has queued.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace obel::gui {

namespace {

int32_t buttonsOf(const juce::ModifierKeys& mods) {
    int32_t bits = 0;
    if (mods.isLeftButtonDown()) bits |= buttons::kLeft;
    if (mods.isMiddleButtonDown()) bits |= buttons::kMiddle;
    if (mods.isRightButtonDown()) bits |= buttons::kRight;
    if (mods.isShiftDown()) bits |= buttons::kShift;
    if (mods.isCtrlDown()) bits |= buttons::kControl;
    if (mods.isAltDown()) bits |= buttons::kAlt;
    return bits;
}

Point pointOf(const juce::MouseEvent& event) { return {event.getPosition().x, event.getPosition().y}; }

// JUCE reports one wheel notch as 50/256 on this platform.
constexpr float kWheelUnitsPerNotch = 50.0f / 256.0f;

}  // namespace

class Frame::WindowComponent : public juce::Component, public juce::TooltipClient {
public:
    explicit WindowComponent(Frame& frame) : frame(frame) {
        setOpaque(true);
        setWantsKeyboardFocus(false);
    }

    void paint(juce::Graphics& g) override {
        DrawContext context(g, Rect{0, 0, getWidth(), getHeight()});
        const juce::Rectangle<int> area = g.getClipBounds();
        frame.paint(context, Rect::ofSize(area.getX(), area.getY(), area.getWidth(), area.getHeight()));
    }

    void mouseDown(const juce::MouseEvent& e) override { frame.mouseDown(pointOf(e), buttonsOf(e.mods)); }
    void mouseDrag(const juce::MouseEvent& e) override { frame.mouseMoved(pointOf(e), buttonsOf(e.mods)); }
    void mouseMove(const juce::MouseEvent& e) override { frame.mouseMoved(pointOf(e), buttonsOf(e.mods)); }
    void mouseUp(const juce::MouseEvent& e) override {
        frame.refreshTimerRestarted = true;
        frame.mouseUp(pointOf(e), buttonsOf(e.mods));
    }
    void mouseExit(const juce::MouseEvent&) override { frame.mouseLeft(); }
    // JUCE restarts the window's refresh timer when the pointer enters it or a button is released
    // over it (a wheel notch is a press and a release of a button of its own, which comes with the
    // press), and when it moves or is resized.
    void mouseEnter(const juce::MouseEvent&) override { frame.refreshTimerRestarted = true; }
    void moved() override { frame.refreshTimerRestarted = true; }
    void resized() override { frame.refreshTimerRestarted = true; }
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override {
        frame.refreshTimerRestarted = true;
        const float notches = (wheel.deltaY != 0.0f ? wheel.deltaY : wheel.deltaX) / kWheelUnitsPerNotch;
        frame.mouseWheel(pointOf(e), notches, buttonsOf(e.mods));
    }

    juce::String getTooltip() override {
        const juce::Point<int> mouse = getMouseXYRelative();
        return juce::String::fromUTF8(frame.tooltipAt(Point{mouse.x, mouse.y}).c_str());
    }

private:
    Frame& frame;
};

Frame::Frame(int32_t width, int32_t height)
    : ViewContainer(Rect{0, 0, width, height}), component(std::make_unique<WindowComponent>(*this)) {
    component->setSize(width, height);
}

Frame::~Frame() {
    // Children go before the window (the base destructor runs after this one).
    for (View* child : children) {
        child->removed();
        delete child;
    }
    children.clear();
    tooltips.reset();
    if (component->isOnDesktop()) component->removeFromDesktop();
    component.reset();
}

bool Frame::open(void* parentWindow) {
    if (parentWindow == nullptr || juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return false;
    component->setBounds(0, 0, size.width(), size.height());
    component->addToDesktop(0, parentWindow);
    if (!component->isOnDesktop()) return false;
    component->setVisible(true);
    // Repainted at the idle (paintPendingRepaints), not from JUCE's display-refresh timer.
    holdRefreshTimer(*component);
    lastRefreshTimerHold = juce::Time::getMillisecondCounter();
    tooltips = std::make_unique<TooltipSupport>(*component);
    return true;
}

bool Frame::isOpenInWindow() const { return component->isOnDesktop(); }

unsigned long Frame::getNativeWindow() const {
    if (!component->isOnDesktop()) return 0;
    return static_cast<unsigned long>(reinterpret_cast<uintptr_t>(component->getWindowHandle()));
}

void Frame::setSize(int32_t width, int32_t height) {
    size = Rect{0, 0, width, height};
    mouseArea = size;
    if (repaintObserver) repaintObserver(size);
    component->setSize(width, height);
    component->repaint();
}

void Frame::invalidRect(const Rect& area) {
    if (area.isEmpty()) return;
    if (repaintObserver) repaintObserver(area);
    if (component->isOnDesktop()) component->repaint(area.left, area.top, area.width(), area.height());
}

namespace {

// JUCE reads the X connection when its socket becomes readable. A round trip to the server (a
// pointer query, a screen copy, a repaint's image upload) moves events that arrived meanwhile into
// Xlib's queue, where the socket no longer announces them: a mouse release could then wait for the
// next input, and an exposure (a closed pop-up menu uncovering the window) would stay unpainted,
// since the editor repaints only what changed. The idle hands such queued events to JUCE's reader,
// also while a pop-up menu is on screen: the menu's own windows are served by the same reader, and
// a release or key held in the queue would leave the menu open, its choice unmade, until more input.
void deliverQueuedWindowEvents() {
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    ::Display* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr) return;
    auto* x11 = juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11->xEventsQueued(display, QueuedAlready);
    }
    if (queued > 0) juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(x11->xConnectionNumber(display));
}

}  // namespace

void Frame::idle() {
    if (component->isOnDesktop()) deliverQueuedWindowEvents();
    invalidateDirtyViews();
    if (!component->isOnDesktop()) return;
    // JUCE also restarts the timer on rarer events that reach no component (a parent window that
    // changes, a configuration that leaves the bounds as they were): held again now and then.
    const auto now = juce::Time::getMillisecondCounter();
    if (refreshTimerRestarted || now - lastRefreshTimerHold >= kRefreshTimerHoldIntervalMs) {
        refreshTimerRestarted = false;
        lastRefreshTimerHold = now;
        holdRefreshTimer(*component);
    }
    paintPendingRepaints(*component);
    if (tooltips != nullptr) tooltips->idle();
}

// From the window's own mouse events, not by asking the X server: a pointer query reads the events
// that are on their way into Xlib's queue, where JUCE's loop would not see them until more input.
Point Frame::getCurrentMouseLocation() const { return lastMouse; }

void Frame::mouseLeft() { lastMouse = kPointerOutside; }

void Frame::paint(DrawContext& context, const Rect& clip) {
    if (painting) return;
    painting = true;
    context.setOrigin({0, 0});
    drawChildren(context, clip.intersection(size));
    painting = false;
}

std::unique_ptr<OffscreenContext> Frame::render() {
    auto image = OffscreenContext::create(size.width(), size.height(), Colour{0, 0, 0, 255});
    paint(*image, size);
    return image;
}

void Frame::mouseDown(Point where, int32_t buttonState) {
    lastMouse = where;
    if (tooltips != nullptr) tooltips->dismiss();
    ViewContainer::onMouseDown(where, buttonState);
}

void Frame::mouseMoved(Point where, int32_t buttonState) {
    lastMouse = where;
    if (mouseDownView != nullptr) {
        ViewContainer::onMouseMoved(where, buttonState);
        return;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->isVisible() && (*it)->getMouseableArea().contains(where)) {
            (*it)->onMouseMoved(where, buttonState);
            return;
        }
}

void Frame::mouseUp(Point where, int32_t buttonState) {
    lastMouse = where;
    ViewContainer::onMouseUp(where, buttonState);
}

void Frame::mouseWheel(Point where, float distance, int32_t buttonState) {
    lastMouse = where;
    if (tooltips != nullptr) tooltips->dismiss();
    ViewContainer::onWheel(where, distance, buttonState);
}

void Frame::cancelMouseCapture() { mouseDownView = nullptr; }

juce::Component* Frame::getComponent() const { return component.get(); }

}  // namespace obel::gui
