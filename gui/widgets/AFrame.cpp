// The frame control: offscreen drawing, mouse mapping, hover tracking, window size and menus.
#include "gui/widgets/AFrame.h"

#include "gui/widgets/APanel.h"
#include "gui/widgets/InstrumentInterface.h"
#include "platform/gui/Frame.h"
#include "platform/gui/OptionMenu.h"

namespace obel {

namespace {
constexpr gui::Colour kOffscreenBackground{0, 0, 0, 255};
}

AFrame::AFrame(const gui::Rect& size, gui::ControlListener* listener, int32_t tag, gui::Point origin, gui::Frame* frame,
               InstrumentInterface* instrument, GuiInterface* gui)
    : gui::Control(size, listener, tag),
      frame(frame),
      origin(origin),
      controlWidth(size.width()),
      controlHeight(size.height()),
      instrument(instrument),
      gui(gui) {}

AFrame::~AFrame() { delete root; }

void AFrame::setRoot(AComponent* newRoot) {
    root = newRoot;
    if (APanel* panel = rootPanel()) panel->setFrame(this);
}

APanel* AFrame::rootPanel() const { return dynamic_cast<APanel*>(root); }

bool AFrame::ensureOffscreen() {
    if (offscreen != nullptr) return false;
    offscreen = gui::OffscreenContext::create(root->getWidth(), root->getHeight(), kOffscreenBackground);
    root->invalidate();
    return true;
}

void AFrame::paintTree() {
    paintingTree = true;
    const uint64_t reported = painted.getAdditionCount();
    CRect dirtyRect = kNoRect;
    root->drawIfDirty(offscreen.get(), 0, 0, dirtyRect);
    // A root that is no panel (or paints itself whole) reports nothing of its own.
    if (painted.getAdditionCount() == reported) painted.add(dirtyRect);
    if (APanel* panel = rootPanel()) panel->drawModal(offscreen.get(), 0, 0, dirtyRect);
    offscreen->resetClipRect();
    paintingTree = false;
}

gui::Rect AFrame::toWindow(const gui::Rect& offscreenArea) const {
    return offscreenArea.offsetBy(size.left - origin.x, size.top - origin.y);
}

void AFrame::draw(gui::DrawContext& context) {
    if (root == nullptr) return;
    ensureOffscreen();
    paintTree();
    if (resizing) return;  // the window repaints whole once the new size is in place
    // Only the part of the window this paint covers: the rest of the offscreen is on screen already.
    const gui::Rect dest = size.offsetBy(-origin.x, -origin.y);
    const gui::Rect area = dest.intersection(context.getClipRect());
    if (!area.isEmpty()) offscreen->copyTo(context, area, {area.left - dest.left, area.top - dest.top});
    // Painted now: the window asks for it again, since this paint's clip may be a list of rectangles
    // of which the context knows only the bounds.
    if (frame != nullptr)
        for (const gui::Rect& rect : painted.getRectangles()) frame->invalidRect(toWindow(rect));
    painted.clear();
}

gui::MouseResult AFrame::onMouseDown(gui::Point where, int32_t buttons) {
    if (root == nullptr) return gui::MouseResult::HandledNoMoveOrUp;
    root->onMouseDown(where.x - size.left, where.y - size.top, buttons);
    mouseDown = true;
    pressPosition = where;
    pressButtons = buttons;
    return gui::MouseResult::Handled;
}

gui::MouseResult AFrame::onMouseMoved(gui::Point where, int32_t buttons) {
    if ((buttons & (gui::buttons::kLeft | gui::buttons::kRight)) == 0) return gui::MouseResult::Handled;
    if (root != nullptr && where != pressPosition && buttons == pressButtons) {
        pressPosition = where;
        root->onMouseMoved(where.x - size.left, where.y - size.top, buttons);
    }
    return gui::MouseResult::Handled;
}

gui::MouseResult AFrame::onMouseUp(gui::Point where, int32_t buttons) {
    if (root != nullptr) root->onMouseUp(where.x - size.left, where.y - size.top, buttons);
    mouseDown = false;
    // The pointer came here with a button held, whether or not an idle saw it move: no hover.
    hoverPosition = where;
    return gui::MouseResult::Handled;
}

bool AFrame::onWheel(gui::Point where, float distance, int32_t) { return onWheelAt(nullptr, where, distance); }

bool AFrame::onWheelAt(gui::DrawContext*, gui::Point, float) { return root != nullptr; }

bool AFrame::onKeyDown(int32_t key) { return root != nullptr && root->onKeyDown(key); }

bool AFrame::onKeyUp(int32_t key) { return root != nullptr && root->onKeyUp(key); }

void AFrame::idle(int32_t px, int32_t py) {
    if (root == nullptr || resizing) return;
    const gui::Point position{px, py};
    if (position != hoverPosition) {
        if (!mouseDown) root->onMouseOver(px - size.left, py - size.top);
        hoverPosition = position;
    }
    root->idle();
    // A closed modal window leaves an erased area and marks this view dirty.
    const bool newOffscreen = ensureOffscreen();
    if (newOffscreen || !root->isUpToDate() || isDirty()) {
        setDirty(false);
        paintTree();
    }
    for (const gui::Rect& rect : painted.getRectangles())
        if (frame != nullptr) frame->invalidRect(toWindow(rect));
    painted.clear();
}

void AFrame::idleInvalidate(int32_t px, int32_t py) { idle(px, py); }

bool AFrame::setContentSize(int32_t width, int32_t height, int32_t) {
    resizing = true;
    setViewSize(gui::Rect::ofSize(size.left, size.top, width, height), true);
    setMouseableArea(size);
    if (frame != nullptr) frame->setSize(size.left + width, size.top + height);
    if (instrument != nullptr) instrument->sizeWindow(size.left + width, size.top + height);
    if (frame != nullptr) {
        frame->setSize(size.left + width, size.top + height);
        frame->setDirty(true);
    }
    resizing = false;
    return true;
}

bool AFrame::popupMenu(gui::OptionMenu* menu) {
    if (frame == nullptr || menu == nullptr) return false;
    if (openMenu != nullptr) frame->removeView(openMenu, false);
    openMenu = menu;
    frame->addView(menu);  // adding pops it up (takeFocus)
    return frame->isOpenInWindow();
}

void AFrame::closePopupMenu(bool release) {
    if (openMenu == nullptr) return;
    if (frame != nullptr && frame->isChild(openMenu))
        frame->removeView(openMenu, release);
    else if (release)
        delete openMenu;
    openMenu = nullptr;
}

void AFrame::prepareClose() {
    if (openMenu != nullptr) {
        if (frame != nullptr) frame->removeView(openMenu, false);
        openMenu = nullptr;
    }
    if (root != nullptr) root->setVisible(false);
    offscreen.reset();
}

}  // namespace obel
