// Panels: components that hold, route, draw and idle children; the root also holds one modal window.
#pragma once

#include "gui/widgets/AComponent.h"
#include "gui/widgets/AContainer.h"

namespace obel {

class DirtyRegion;
class GuiInterface;
class InstrumentInterface;
class AWindow;

// Draws its children with dirty tracking (drawIfDirty), routes mouse events to the child under the
// point (the last child first), and at the root holds at most one modal window, which is drawn over
// the tree and takes the events that fall on it. Inside the frame's pass, drawIfDirty reports each
// piece it paints (a child, an erased area) to the frame, which copies only those to the window.
// Message thread only.
class APanel : public AComponent, public AContainer {
public:
    APanel(InstrumentInterface* instrument = nullptr, GuiInterface* gui = nullptr);
    ~APanel() override;

    AFrame* getFrame() override;
    int32_t getAbsoluteX(bool inFrame) override;
    int32_t getAbsoluteY(bool inFrame) override;
    void drawRect(DrawContext* context, int32_t x, int32_t y, const CRect& rect) override;
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void drawIfDirty(DrawContext* context, int32_t x, int32_t y, CRect& dirtyRect) override;
    bool isUpToDate() override;
    void idle() override;
    void mouseExited() override;
    bool onMouseOver(int32_t x, int32_t y) override;
    bool onMouseMoved(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseLeave() override;
    bool onMouseWheel(int32_t x, int32_t y, float distance) override;
    bool onKeyDown(int32_t key) override;
    bool onKeyUp(int32_t key) override;
    AComponent* componentAt(int32_t x, int32_t y) override;
    void broadcast(int32_t a, int32_t b) override;
    void setVisible(bool state) override;
    bool removeChild(AComponent* child) override;
    void childChanged(AComponent* child) override;
    AComponent* asComponent() override { return this; }

    // rect: the area to paint in the context; offset: where that area lies in this panel.
    virtual void drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha);
    virtual void drawOverlay(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha);
    // Paints the modal window (whole) when it is out of date or the tree was painted under it.
    virtual void drawModal(DrawContext* context, int32_t x, int32_t y, CRect& dirtyRect);
    // The panel and everything below it count as painted, erased areas included.
    void setTreeUpToDate();
    virtual void setFrame(AFrame* frame);
    virtual bool openModal(AWindow* window);
    // Null closes whatever is open; otherwise only that window.
    virtual void closeModal(AWindow* window);
    virtual AComponent* getModal();
    virtual void setDragAutoScroll(bool state);
    // The area (in this panel) is repainted at the next drawIfDirty: background and children.
    void eraseArea(const CRect& area) { unionRect(erased, area); }

    GuiInterface* getGuiInterface() const { return gui; }
    InstrumentInterface* getInstrumentInterface() const { return instrument; }
    AComponent* getActive() const { return active; }
    AComponent* getHovered() const { return hovered; }
    const CRect& getErasedArea() const { return erased; }

protected:
    void activate(AComponent* child);
    APanel* parentPanel() const;
    // Where a drawIfDirty pass reports what it painted; null outside the frame's pass.
    DirtyRegion* regionBeingPainted();

    AComponent* modal = nullptr;
    AComponent* active = nullptr;
    AFrame* frame = nullptr;
    AComponent* hovered = nullptr;
    GuiInterface* gui;
    InstrumentInterface* instrument;
    bool drawing = false;
    bool drawingIfDirty = false;
    bool idling = false;
    CRect erased = kNoRect;
};

// A panel opened as the root's modal child: popups and the editor's small windows. No event passes
// through it, and it paints no background of its parent.
class AWindow : public APanel {
public:
    AWindow(InstrumentInterface* instrument = nullptr, GuiInterface* gui = nullptr) : APanel(instrument, gui) {}

    bool onMouseOver(int32_t x, int32_t y) override;
    bool onMouseMoved(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseDown(int32_t x, int32_t y, int32_t buttons) override;
    bool onMouseUp(int32_t x, int32_t y, int32_t buttons) override;
    void drawBackground(DrawContext*, const CRect&, gui::Point, uint8_t) override {}

    // False: an open window of this kind is not closed to make room for a replaceable one.
    virtual bool isReplaceable() { return true; }
    virtual void onOpen() {}
    virtual void onClose() {}
};

}  // namespace obel
