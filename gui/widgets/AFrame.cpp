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
    : gui::Control(size, listener, tag), frame(frame), origin(origin), controlWidth(size.width()),
      controlHeight(size.height()), instrument(instrument), gui(gui)
{
}

AFrame::~AFrame()
{
    delete root;
}

void AFrame::setRoot(AComponent* newRoot)
{
    root = newRoot;
    if (APanel* panel = rootPanel())
        panel->setFrame(this);
}

APanel* AFrame::rootPanel() const
{
    return dynamic_cast<APanel*>(root);
}

void AFrame::draw(gui::DrawContext& context)
{
    if (root == nullptr)
        return;
    if (offscreen == nullptr) {
        offscreen = gui::OffscreenContext::create(root->getWidth(), root->getHeight(), kOffscreenBackground);
        root->invalidate();
    }
    CRect dirtyRect = kNoRect;
    root->drawIfDirty(offscreen.get(), 0, 0, dirtyRect);
    if (APanel* panel = rootPanel())
        panel->drawModal(offscreen.get(), 0, 0, dirtyRect);
    if (!resizing)
        offscreen->copyTo(context, size.offsetBy(-origin.x, -origin.y), {0, 0});
    offscreen->resetClipRect();
}

gui::MouseResult AFrame::onMouseDown(gui::Point where, int32_t buttons)
{
    if (root == nullptr)
        return gui::MouseResult::HandledNoMoveOrUp;
    root->onMouseDown(where.x - size.left, where.y - size.top, buttons);
    mouseDown = true;
    pressPosition = where;
    pressButtons = buttons;
    return gui::MouseResult::Handled;
}

gui::MouseResult AFrame::onMouseMoved(gui::Point where, int32_t buttons)
{
    if ((buttons & (gui::buttons::kLeft | gui::buttons::kRight)) == 0)
        return gui::MouseResult::Handled;
    if (root != nullptr && where != pressPosition && buttons == pressButtons) {
        pressPosition = where;
        root->onMouseMoved(where.x - size.left, where.y - size.top, buttons);
    }
    return gui::MouseResult::Handled;
}

gui::MouseResult AFrame::onMouseUp(gui::Point where, int32_t buttons)
{
    if (root != nullptr)
        root->onMouseUp(where.x - size.left, where.y - size.top, buttons);
    mouseDown = false;
    return gui::MouseResult::Handled;
}

bool AFrame::onWheel(gui::Point where, float distance, int32_t)
{
    return onWheelAt(nullptr, where, distance);
}

bool AFrame::onWheelAt(gui::DrawContext*, gui::Point, float)
{
    return root != nullptr;
}

bool AFrame::onKeyDown(int32_t key)
{
    return root != nullptr && root->onKeyDown(key);
}

bool AFrame::onKeyUp(int32_t key)
{
    return root != nullptr && root->onKeyUp(key);
}

void AFrame::idle(int32_t px, int32_t py)
{
    runIdle(px, py, false);
}

void AFrame::idleInvalidate(int32_t px, int32_t py)
{
    runIdle(px, py, true);
}

void AFrame::runIdle(int32_t px, int32_t py, bool repaintNow)
{
    if (root == nullptr || resizing)
        return;
    const gui::Point position{px, py};
    if (position != hoverPosition) {
        if (!mouseDown)
            root->onMouseOver(px - size.left, py - size.top);
        hoverPosition = position;
    }
    root->idle();
    if (!root->isUpToDate()) {
        if (repaintNow)
            invalid();
        else
            setDirty(true);
    }
}

bool AFrame::setContentSize(int32_t width, int32_t height, int32_t)
{
    resizing = true;
    setViewSize(gui::Rect::ofSize(size.left, size.top, width, height), true);
    setMouseableArea(size);
    if (frame != nullptr)
        frame->setSize(size.left + width, size.top + height);
    if (instrument != nullptr)
        instrument->sizeWindow(size.left + width, size.top + height);
    if (frame != nullptr) {
        frame->setSize(size.left + width, size.top + height);
        frame->setDirty(true);
    }
    resizing = false;
    return true;
}

bool AFrame::popupMenu(gui::OptionMenu* menu)
{
    if (frame == nullptr || menu == nullptr)
        return false;
    if (openMenu != nullptr)
        frame->removeView(openMenu, false);
    openMenu = menu;
    frame->addView(menu); // adding pops it up (takeFocus)
    return frame->isOpenInWindow();
}

void AFrame::closePopupMenu(bool release)
{
    if (openMenu == nullptr)
        return;
    if (frame != nullptr && frame->isChild(openMenu))
        frame->removeView(openMenu, release);
    else if (release)
        delete openMenu;
    openMenu = nullptr;
}

void AFrame::prepareClose()
{
    if (openMenu != nullptr) {
        if (frame != nullptr)
            frame->removeView(openMenu, false);
        openMenu = nullptr;
    }
    if (root != nullptr)
        root->setVisible(false);
    offscreen.reset();
}

} // namespace obel
