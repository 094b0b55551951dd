// The one view through which the widget tree lives in the editor window.
#pragma once

#include "gui/widgets/DirtyRegion.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/View.h"

#include <memory>

namespace obel {

namespace gui {
class Frame;
class OptionMenu;
}  // namespace gui

class AComponent;
class APanel;
class GuiInterface;
class InstrumentInterface;

// Draws the tree into an offscreen image and copies it to the window, turns the window's mouse
// events into the root's calls in root coordinates (a frame point (px, py) is the root point
// (px - left, py - top)), tracks the hovering pointer and drives the tree's idle, resizes the
// window for the root's pages and hosts the one pop-up menu of the menu widgets.
// The idle paints what is not up to date into the offscreen and asks the window to repaint only
// the rectangles that pass painted; a window paint copies only its own clip from the offscreen.
// An idle with nothing out of date paints and asks for nothing.
// Owns the root. Message thread only.
class AFrame : public gui::Control, public gui::ControlListener {
public:
    AFrame(const gui::Rect& size, gui::ControlListener* listener, int32_t tag, gui::Point origin, gui::Frame* frame,
           InstrumentInterface* instrument, GuiInterface* gui);
    ~AFrame() override;

    void setParentFrame(gui::Frame* newFrame) { frame = newFrame; }
    gui::Frame* getParentFrame() const { return frame; }
    void setRoot(AComponent* newRoot);
    AComponent* getRoot() const { return root; }
    gui::Point getOrigin() const { return origin; }

    void draw(gui::DrawContext& context) override;
    gui::MouseResult onMouseDown(gui::Point where, int32_t buttons) override;
    gui::MouseResult onMouseUp(gui::Point where, int32_t buttons) override;
    gui::MouseResult onMouseMoved(gui::Point where, int32_t buttons) override;
    bool onWheel(gui::Point where, float distance, int32_t buttons) override;
    void valueChanged(gui::Control*) override {}

    // Pointer position in frame coordinates; called by the editor at most every 34 ms.
    virtual void idle(int32_t x, int32_t y);
    // The same: the idle already asks the window for its repaints at once.
    virtual void idleInvalidate(int32_t x, int32_t y);
    virtual bool onKeyDown(int32_t key);
    virtual bool onKeyUp(int32_t key);
    // The wheel does not reach the widgets: answers true (false without a root).
    virtual bool onWheelAt(gui::DrawContext* context, gui::Point where, float distance);

    // Resizes the view, the frame and the host's window; scroll -1 keeps the offset (always 0).
    bool setContentSize(int32_t width, int32_t height, int32_t scroll);
    bool popupMenu(gui::OptionMenu* menu);
    void closePopupMenu(bool release);
    gui::OptionMenu* getOpenMenu() const { return openMenu; }
    // Before the view leaves the frame: drops the menu, hides the root's widgets, drops the offscreen.
    void prepareClose();
    void setDragAutoScroll(bool state) { dragAutoScroll = state; }

    bool hasOffscreen() const { return offscreen != nullptr; }
    // While the tree paints into the offscreen: where the painted areas go (offscreen coordinates,
    // which are root coordinates); null otherwise.
    DirtyRegion* regionBeingPainted() { return paintingTree ? &painted : nullptr; }
    bool isResizing() const { return resizing; }
    bool isMouseDown() const { return mouseDown; }
    GuiInterface* getGuiInterface() const { return gui; }

private:
    // True when it made a new offscreen (and so invalidated the whole tree).
    bool ensureOffscreen();
    // Paints what is out of date into the offscreen; the painted areas join `painted`.
    void paintTree();
    // The window rectangle (frame coordinates) of an offscreen rectangle.
    gui::Rect toWindow(const gui::Rect& offscreenArea) const;
    APanel* rootPanel() const;

    AComponent* root = nullptr;
    gui::Frame* frame;
    std::unique_ptr<gui::OffscreenContext> offscreen;
    // Painted into the offscreen and not yet asked of the window.
    DirtyRegion painted;
    bool paintingTree = false;
    gui::OptionMenu* openMenu = nullptr;
    gui::Point origin;
    int32_t controlWidth;
    int32_t controlHeight;
    gui::Point hoverPosition;
    bool mouseDown = false;
    gui::Point pressPosition;
    int32_t pressButtons = 0;
    bool resizing = false;
    bool dragAutoScroll = false;
    InstrumentInterface* instrument;
    GuiInterface* gui;
};

}  // namespace obel
