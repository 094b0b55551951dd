// Views of the editor window: plain views, containers and controls with their listeners.
#pragma once

#include "platform/gui/Geometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace obel::gui {

class Bitmap;
class DrawContext;
class Frame;
class ViewContainer;
class Control;

enum class MouseResult { Handled, NotHandled, HandledNoMoveOrUp };

// A rectangle of the window that draws itself and may take mouse events. Its size is given in its
// parent's coordinates; mouse points reach it in the same coordinates. A view is marked dirty to be
// repainted at the frame's next idle; invalid() asks for the repaint at once.
// Message thread only.
class View {
public:
    explicit View(const Rect& size);
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    // Paints with the context's origin at the parent's top-left and the clip on this view.
    // The default draws the background bitmap, if any, from its top-left.
    virtual void draw(DrawContext& context);

    virtual MouseResult onMouseDown(Point where, int32_t buttons);
    virtual MouseResult onMouseUp(Point where, int32_t buttons);
    virtual MouseResult onMouseMoved(Point where, int32_t buttons);
    // distance in notches, positive away from the user; true when used.
    virtual bool onWheel(Point where, float distance, int32_t buttons);
    // Called when the view is added to its frame; menus pop up here. True when it took the focus.
    virtual bool takeFocus() { return false; }

    virtual void attached(ViewContainer* parent);
    virtual void removed();

    virtual bool isDirty() const { return dirty; }
    virtual void setDirty(bool state = true) { dirty = state; }
    // Repaints the view's area as soon as the window can.
    void invalid();

    const Rect& getViewSize() const { return size; }
    virtual void setViewSize(const Rect& newSize, bool invalidate = true);
    const Rect& getMouseableArea() const { return mouseArea; }
    void setMouseableArea(const Rect& area) { mouseArea = area; }

    void setBackground(const Bitmap* bitmap);
    const Bitmap* getBackground() const { return background; }

    bool isVisible() const { return visible; }
    void setVisible(bool state);

    // Shown by the window's tooltip after the pointer rests on the view.
    void setTooltip(const std::string& text) { tooltip = text; }
    const std::string& getTooltip() const { return tooltip; }

    ViewContainer* getParent() const { return parent; }
    // The frame the view belongs to, null while it is not attached.
    Frame* getFrame() const;
    // Frame coordinates of a point given in this view's parent coordinates.
    Point toFrame(Point where) const;
    // The view's rectangle in frame coordinates.
    Rect frameRect() const;

protected:
    Rect size;
    Rect mouseArea;
    const Bitmap* background = nullptr;
    ViewContainer* parent = nullptr;
    bool dirty = false;
    bool visible = true;
    std::string tooltip;
};

// A view holding child views in drawing order (the last on top). Children are placed in the
// container's own coordinates (its top-left is their 0, 0). addView takes ownership; removeView
// deletes the child unless asked not to.
class ViewContainer : public View {
public:
    explicit ViewContainer(const Rect& size, const Bitmap* background = nullptr);
    ~ViewContainer() override;

    void addView(View* child);
    // False when child is not a child. With release the child is deleted, otherwise it is only detached.
    bool removeView(View* child, bool release = true);
    bool isChild(const View* child) const;
    // The tooltip of the topmost visible view under the point (this container's parent
    // coordinates), searching into child containers; empty when none has one.
    std::string tooltipAt(Point where) const;
    const std::vector<View*>& getChildren() const { return children; }

    void draw(DrawContext& context) override;
    MouseResult onMouseDown(Point where, int32_t buttons) override;
    MouseResult onMouseUp(Point where, int32_t buttons) override;
    MouseResult onMouseMoved(Point where, int32_t buttons) override;
    bool onWheel(Point where, float distance, int32_t buttons) override;
    bool isDirty() const override;
    void setDirty(bool state = true) override;

    // Repaints every dirty view through the frame and clears its mark.
    void invalidateDirtyViews();

protected:
    // Draws each child that meets clip (in this container's coordinates), clipped to it.
    void drawChildren(DrawContext& context, const Rect& clip);

    std::vector<View*> children;
    View* mouseDownView = nullptr;
};

class ControlListener {
public:
    virtual ~ControlListener() = default;
    virtual void valueChanged(Control* control) = 0;
};

// A view with a value (0..1 unless other bounds are set), a tag and a listener told of user changes.
class Control : public View {
public:
    Control(const Rect& size, ControlListener* listener, int32_t tag, const Bitmap* background = nullptr);

    float getValue() const { return value; }
    virtual void setValue(float newValue);
    float getMin() const { return minimum; }
    float getMax() const { return maximum; }
    void setMin(float v) { minimum = v; }
    void setMax(float v) { maximum = v; }
    int32_t getTag() const { return tag; }
    void setTag(int32_t newTag) { tag = newTag; }
    ControlListener* getListener() const { return listener; }
    void setListener(ControlListener* newListener) { listener = newListener; }

protected:
    void notifyListener();

    ControlListener* listener;
    int32_t tag;
    float value = 0.0f;
    float minimum = 0.0f;
    float maximum = 1.0f;
};

}  // namespace obel::gui
