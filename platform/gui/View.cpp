// Views, containers and controls: drawing order, mouse routing and dirty marks.
#include "platform/gui/View.h"

#include "platform/gui/Bitmap.h"
#include "platform/gui/DrawContext.h"
#include "platform/gui/Frame.h"

#include <algorithm>

namespace obel::gui {

// ---- View ----

View::View(const Rect& size) : size(size), mouseArea(size) {}

View::~View() = default;

void View::draw(DrawContext& context) {
    // The background is painted over the whole view rectangle, given in the parent's coordinates,
    // which is where the context's origin sits while a child draws.
    if (background != nullptr) background->draw(context, size);
}

MouseResult View::onMouseDown(Point, int32_t) { return MouseResult::NotHandled; }
MouseResult View::onMouseUp(Point, int32_t) { return MouseResult::NotHandled; }
MouseResult View::onMouseMoved(Point, int32_t) { return MouseResult::NotHandled; }
bool View::onWheel(Point, float, int32_t) { return false; }

void View::attached(ViewContainer* newParent) {
    parent = newParent;
    // A newly attached view starts dirty, so the frame's next idle paints it even if nothing else
    // changes.
    dirty = true;
}

void View::removed() { parent = nullptr; }

void View::invalid() {
    // The mark is cleared even when the view has no frame yet, so a detached view asks for
    // nothing.
    dirty = false;
    if (Frame* frame = getFrame()) frame->invalidRect(frameRect());
}

void View::setViewSize(const Rect& newSize, bool invalidate) {
    // With invalidate false only the rectangle changes: nothing is marked, so nothing is repainted
    // until something else marks the view.
    size = newSize;
    if (invalidate) setDirty(true);
}

void View::setBackground(const Bitmap* bitmap) {
    background = bitmap;
    setDirty(true);
}

void View::setVisible(bool state) {
    if (visible != state) {
        visible = state;
        setDirty(true);
    }
}

Frame* View::getFrame() const {
    const View* top = this;
    while (top->parent != nullptr) top = top->parent;
    // The walk ends at the root view; the cast gives null when that root is a plain container
    // rather than a Frame.
    return dynamic_cast<Frame*>(const_cast<View*>(top));
}

Point View::toFrame(Point where) const {
    // Each container's offset is added except the root's, since the root's children already use
    // frame coordinates: a view inside a container at (10, 20) in the frame maps (5, 5) to (15,
    // 25).
    for (const ViewContainer* p = parent; p != nullptr && p->getParent() != nullptr; p = p->getParent()) {
        where.x += p->getViewSize().left;
        where.y += p->getViewSize().top;
    }
    return where;
}

Rect View::frameRect() const {
    const Point topLeft = toFrame({size.left, size.top});
    return Rect::ofSize(topLeft.x, topLeft.y, size.width(), size.height());
}

// ---- ViewContainer ----

ViewContainer::ViewContainer(const Rect& size, const Bitmap* background) : View(size) { this->background = background; }

ViewContainer::~ViewContainer() {
    // Children are owned here: each is told it was removed and then deleted.
    for (View* child : children) {
        child->removed();
        delete child;
    }
}

void ViewContainer::addView(View* child) {
    // A null or already added child is ignored, so a view is never listed or deleted twice.
    if (child == nullptr || isChild(child)) return;
    children.push_back(child);
    child->attached(this);
    // Focus is offered only once the container is in a frame; a view added to a detached container
    // is not offered it later by this code.
    if (getFrame() != nullptr) child->takeFocus();
}

bool ViewContainer::removeView(View* child, bool release) {
    const auto found = std::find(children.begin(), children.end(), child);
    if (found == children.end()) return false;
    // The area is repainted before the child is erased, while its frame position can still be
    // worked out through this parent.
    if (Frame* frame = getFrame()) frame->invalidRect(child->frameRect());
    children.erase(found);
    // Later ups and moves must not reach a view that is no longer a child.
    if (mouseDownView == child) mouseDownView = nullptr;
    child->removed();
    if (release) delete child;
    return true;
}

bool ViewContainer::isChild(const View* child) const {
    return std::find(children.begin(), children.end(), child) != children.end();
}

void ViewContainer::draw(DrawContext& context) {
    // The background covers the container; children are drawn in its coordinates.
    if (background != nullptr) background->draw(context, size);
    const Point origin = context.getOrigin();
    // The clip goes into the container's coordinates: with the container at (100, 50), a clip
    // starting at (120, 60) becomes (20, 10).
    const Rect clip = context.getClipRect().offsetBy(-size.left, -size.top);
    context.setOrigin({origin.x + size.left, origin.y + size.top});
    drawChildren(context, clip);
    context.setOrigin(origin);
    // Both origin and clip go back to the parent's coordinates for the next sibling.
    context.setClipRect(clip.offsetBy(size.left, size.top));
}

void ViewContainer::drawChildren(DrawContext& context, const Rect& clip) {
    for (View* child : children) {
        if (!child->isVisible()) continue;
        const Rect area = child->getViewSize().intersection(clip);
        if (area.isEmpty()) continue;
        context.setClipRect(area);
        child->draw(context);
    }
    context.setClipRect(clip);
}

MouseResult ViewContainer::onMouseDown(Point where, int32_t buttons) {
    const Point local{where.x - size.left, where.y - size.top};
    // Children are tried last first, the topmost view taking the press.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        View* child = *it;
        if (!child->isVisible() || !child->getMouseableArea().contains(local)) continue;
        const MouseResult result = child->onMouseDown(local, buttons);
        if (result == MouseResult::NotHandled) continue;
        // A child returning HandledNoMoveOrUp ends the search but gets no later moves or the up.
        mouseDownView = result == MouseResult::Handled ? child : nullptr;
        return result;
    }
    return MouseResult::NotHandled;
}

MouseResult ViewContainer::onMouseUp(Point where, int32_t buttons) {
    View* target = mouseDownView;
    // Capture ends with this up, whatever the target answers.
    mouseDownView = nullptr;
    if (target == nullptr) return MouseResult::NotHandled;
    return target->onMouseUp({where.x - size.left, where.y - size.top}, buttons);
}

MouseResult ViewContainer::onMouseMoved(Point where, int32_t buttons) {
    // Moves are passed on only while a child holds a press; there is no hover routing.
    if (mouseDownView == nullptr) return MouseResult::NotHandled;
    return mouseDownView->onMouseMoved({where.x - size.left, where.y - size.top}, buttons);
}

bool ViewContainer::onWheel(Point where, float distance, int32_t buttons) {
    const Point local{where.x - size.left, where.y - size.top};
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->isVisible() && (*it)->getMouseableArea().contains(local) && (*it)->onWheel(local, distance, buttons))
            return true;
    return false;
}

bool ViewContainer::isDirty() const {
    if (dirty) return true;
    return std::any_of(children.begin(), children.end(), [](const View* child) { return child->isDirty(); });
}

void ViewContainer::setDirty(bool state) {
    // Marking only marks the container; clearing clears the whole subtree.
    dirty = state;
    if (!state)
        for (View* child : children) child->setDirty(false);
}

void ViewContainer::invalidateDirtyViews() {
    // A dirty container repaints its whole area, which covers all its children, so their marks are
    // cleared without repainting each one.
    if (dirty) {
        invalid();
        setDirty(false);
        return;
    }
    for (View* child : children) {
        if (auto* container = dynamic_cast<ViewContainer*>(child))
            container->invalidateDirtyViews();
        else if (child->isDirty())
            child->invalid();
    }
}

// ---- Control ----

Control::Control(const Rect& size, ControlListener* listener, int32_t tag, const Bitmap* background)
    : View(size), listener(listener), tag(tag) {
    this->background = background;
}

// std::clamp expects minimum not above maximum; changing the bounds later leaves the current value
// as it is.
void Control::setValue(float newValue) { value = std::clamp(newValue, minimum, maximum); }

void Control::notifyListener() {
    if (listener != nullptr) listener->valueChanged(this);
}

std::string ViewContainer::tooltipAt(Point where) const {
    const Point local{where.x - size.left, where.y - size.top};
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        const View* child = *it;
        // The search uses the view rectangle, not the mouseable area.
        if (!child->isVisible() || !child->getViewSize().contains(local)) continue;
        if (auto* container = dynamic_cast<const ViewContainer*>(child)) {
            // A tip from inside a child container wins; otherwise that container's own tip is
            // used.
            const std::string inner = container->tooltipAt(local);
            if (!inner.empty()) return inner;
        }
        if (!child->getTooltip().empty()) return child->getTooltip();
    }
    return {};
}

}  // namespace obel::gui
