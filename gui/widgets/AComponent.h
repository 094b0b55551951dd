// Base of every widget of the editor's own framework, and the rectangle helpers it uses.
#pragma once

#include "platform/gui/DrawContext.h"
#include "platform/gui/Geometry.h"

#include <cstdint>

namespace obel {

namespace gui {
class Bitmap;
}
using Bitmap = gui::Bitmap;
using gui::DrawContext;
using CRect = gui::Rect;

// (-1, -1, -1, -1) stands for "no rectangle".
constexpr CRect kNoRect{-1, -1, -1, -1};
// a := a ∪ b; an empty a takes b, an empty b leaves a.
void unionRect(CRect& a, const CRect& b);
// Empty when either is empty, else the overlap (possibly empty).
CRect intersectRect(const CRect& a, const CRect& b);

class AContainer;
class AFrame;

// A widget: a rectangle of the parent with flags for redraw, enabled and visible. Mouse points
// reach it in its own coordinates (its top-left is 0, 0); buttons carry gui::buttons bits; an
// answer of true means the event was used.
// Message thread only; invalidate is a plain flag write.
class AComponent {
public:
    AComponent() = default;
    virtual ~AComponent();
    AComponent(const AComponent&) = delete;
    AComponent& operator=(const AComponent&) = delete;

    virtual void setBounds(int32_t x, int32_t y, int32_t width, int32_t height);
    virtual void setPosition(int32_t x, int32_t y);
    // Parent coordinates.
    virtual bool contains(int32_t px, int32_t py) const;
    virtual AFrame* getFrame();
    virtual int32_t getAbsoluteX(bool inFrame);
    virtual int32_t getAbsoluteY(bool inFrame);
    virtual void drawRect(DrawContext* context, int32_t x, int32_t y, const CRect& rect);
    // Paints the component with its top-left at (x, y) of the context.
    virtual void draw(DrawContext* context, int32_t x, int32_t y) = 0;
    virtual void drawIfDirty(DrawContext* context, int32_t x, int32_t y, CRect& dirtyRect);
    virtual bool isUpToDate();
    virtual void idle() {}
    virtual void mouseEntered() { mouseInside = true; }
    virtual void mouseExited() { mouseInside = false; }
    virtual bool onMouseOver(int32_t, int32_t) { return false; }
    virtual bool onMouseMoved(int32_t, int32_t, int32_t) { return false; }
    virtual bool onMouseDown(int32_t, int32_t, int32_t) { return false; }
    virtual bool onMouseUp(int32_t, int32_t, int32_t) { return false; }
    virtual bool onMouseLeave() { return false; }
    virtual bool onMouseWheel(int32_t, int32_t, float) { return false; }
    virtual bool onKeyDown(int32_t) { return false; }
    virtual bool onKeyUp(int32_t) { return false; }
    virtual AComponent* componentAt(int32_t, int32_t) { return this; }
    virtual void broadcast(int32_t, int32_t) {}
    virtual void setEnabled(bool state);
    virtual bool isVisible() { return visible; }
    virtual void setVisible(bool state);

    void invalidate() { upToDate = false; }
    void setUpToDate(bool state) { upToDate = state; }
    int32_t getTag() const { return tag; }
    void setTag(int32_t newTag) { tag = newTag; }
    bool isEnabled() const { return enabled; }
    bool isMouseInside() const { return mouseInside; }
    int32_t getX() const { return x; }
    int32_t getY() const { return y; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    AContainer* getParent() const { return parent; }
    void setParent(AContainer* newParent) { parent = newParent; }
    // The rectangle in the parent's coordinates.
    CRect bounds() const { return CRect::ofSize(x, y, width, height); }

protected:
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t tag = 0;
    AContainer* parent = nullptr;
    bool upToDate = false;
    bool enabled = true;
    bool visible = true;
    bool mouseInside = false;
};

}  // namespace obel
