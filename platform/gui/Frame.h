// The editor window's top view: a JUCE component in the host's window, or an image without a window.
#pragma once

#include "platform/gui/View.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace juce {
class Component;
class Image;
}  // namespace juce

namespace obel::gui {

class OffscreenContext;
class TooltipSupport;

// Holds the window's views and the JUCE component that shows them. open() makes the component an X11
// child window of the host's window, 1:1 in pixels; a frame never opened stays without a window and
// is drawn with render() (one drawing path for both: paint()).
// Mouse events of the window, or injected ones (mouseDown and friends), go to the topmost view under
// the point; the view that took the press gets the drags and the release.
// Made, used and destroyed on the message thread.
class Frame : public ViewContainer {
public:
    Frame(int32_t width, int32_t height);
    ~Frame() override;

    // False when there is no display or no parent window.
    bool open(void* parentWindow);
    bool isOpenInWindow() const;
    // X11 window id of the frame's own window, 0 without one.
    unsigned long getNativeWindow() const;

    // Resizes the frame and its window.
    void setSize(int32_t width, int32_t height);
    int32_t getWidth() const { return size.width(); }
    int32_t getHeight() const { return size.height(); }

    // Repaints the area (frame coordinates) as soon as the window can; nothing without a window.
    void invalidRect(const Rect& area);
    // Told of every repaint asked of the window (invalidRect, a resize: the whole frame), with or
    // without a window; for tests. An empty function ends it.
    void setRepaintObserver(std::function<void(const Rect&)> observer) { repaintObserver = std::move(observer); }
    // Repaints what is dirty. A window is painted here only: JUCE's display-refresh timer, which
    // would wake the message thread at the display's rate, is held (WindowRepaints.h).
    void idle();
    // Pointer position in frame coordinates from the last mouse event (window or injected);
    // kPointerOutside after the pointer left the window.
    Point getCurrentMouseLocation() const;
    static constexpr Point kPointerOutside{-100000, -100000};

    // Paints the views that meet the clip (frame coordinates) into a context of the frame's size.
    void paint(DrawContext& context, const Rect& clip);
    // The whole frame painted into a new image.
    std::unique_ptr<OffscreenContext> render();

    // Mouse entry points: window events and injected ones. Points in frame coordinates.
    void mouseDown(Point where, int32_t buttons);
    void mouseMoved(Point where, int32_t buttons);
    void mouseUp(Point where, int32_t buttons);
    void mouseWheel(Point where, float distance, int32_t buttons);
    // Views that took a press and have not had their release yet: none after this.
    void cancelMouseCapture();
    // The pointer left the window.
    void mouseLeft();

    juce::Component* getComponent() const;

private:
    class WindowComponent;
    std::unique_ptr<WindowComponent> component;
    Point lastMouse;
    bool painting = false;
    std::unique_ptr<TooltipSupport> tooltips;  // while in a window
    std::function<void(const Rect&)> repaintObserver;
    static constexpr uint32_t kRefreshTimerHoldIntervalMs = 2000;
    bool refreshTimerRestarted = false;
    uint32_t lastRefreshTimerHold = 0;
};

}  // namespace obel::gui
