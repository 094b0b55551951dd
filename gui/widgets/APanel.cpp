// Panel drawing with dirty tracking, mouse routing and the root's modal window.
#include "gui/widgets/APanel.h"

#include "gui/widgets/AFrame.h"

namespace obel {

namespace {

// Marks a re-entrancy guard for the length of a scope.
class GuardFlag {
public:
    // The guarded methods test the flag before making a guard, so it is always false here and the
    // destructor's clearing restores it on every return path, early returns included.
    explicit GuardFlag(bool& flag) : flag(flag) { flag = true; }
    ~GuardFlag() { flag = false; }
    GuardFlag(const GuardFlag&) = delete;
    GuardFlag& operator=(const GuardFlag&) = delete;

private:
    // A reference to the panel's own member, so a guard must not outlive the panel that owns the
    // flag.
    bool& flag;
};

}  // namespace

// Both pointers are only stored; a panel built with the defaults has neither, and getGuiInterface
// and getInstrumentInterface then return null.
APanel::APanel(InstrumentInterface* instrument, GuiInterface* gui) : gui(gui), instrument(instrument) {}

APanel::~APanel() = default;

// Null when there is no parent or the parent's component is not an APanel; such a panel acts as
// the root for modal windows and drag auto-scroll.
APanel* APanel::parentPanel() const {
    return parent != nullptr ? dynamic_cast<APanel*>(parent->asComponent()) : nullptr;
}

// Only a panel given a frame through setFrame (the root) has one of its own; every other panel
// defers to AComponent's lookup.
AFrame* APanel::getFrame() {
    if (frame != nullptr) return frame;
    return AComponent::getFrame();
}

// With inFrame and an own frame, adds the frame's visible left edge and origin: a base result of
// 0, view left 10 and origin x 5 give 15.
int32_t APanel::getAbsoluteX(bool inFrame) {
    int32_t result = AComponent::getAbsoluteX(inFrame);
    if (inFrame && frame != nullptr) result += frame->getViewSize().left + frame->getOrigin().x;
    return result;
}

int32_t APanel::getAbsoluteY(bool inFrame) {
    int32_t result = AComponent::getAbsoluteY(inFrame);
    if (inFrame && frame != nullptr) result += frame->getViewSize().top + frame->getOrigin().y;
    return result;
}

// Paints everything: background, then each child clipped to its own rectangle in list order (so
// later children cover earlier ones), then the overlay on top. A nested call while drawing returns
// at once.
void APanel::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (drawing) return;
    GuardFlag guard(drawing);
    const CRect whole = CRect::ofSize(atX, atY, width, height);
    drawBackground(context, whole, {0, 0}, 255);
    for (AComponent* child : children) {
        const int32_t cx = atX + child->getX(), cy = atY + child->getY();
        context->setClipRect(CRect::ofSize(cx, cy, child->getWidth(), child->getHeight()));
        child->draw(context, cx, cy);
        context->setClipRect(CRect{0, 0, width, height});
    }
    drawOverlay(context, whole, {0, 0}, 255);
}

// Paints only rect; offset is where rect lies inside this panel, e.g. atX 100 and rect.left 130
// give offset.x 30. Children outside rect are skipped, the rest get just the overlapping part.
void APanel::drawRect(DrawContext* context, int32_t atX, int32_t atY, const CRect& rect) {
    if (drawing) return;
    GuardFlag guard(drawing);
    // Reported here, not by the caller: a panel that repaints more than it is asked for (a window
    // with a keyed background repaints whole) widens the rectangle before it gets here.
    if (DirtyRegion* region = regionBeingPainted()) region->add(rect);
    context->setClipRect(rect);
    const gui::Point offset{rect.left - atX, rect.top - atY};
    drawBackground(context, rect, offset, 255);
    for (AComponent* child : children) {
        const CRect area = intersectRect(
            rect, CRect::ofSize(atX + child->getX(), atY + child->getY(), child->getWidth(), child->getHeight()));
        if (area.isEmpty()) continue;
        context->setClipRect(area);
        child->drawRect(context, atX + child->getX(), atY + child->getY(), area);
        context->setClipRect(rect);
    }
    drawOverlay(context, rect, offset, 255);
}

// dirtyRect is in and out: on entry the area already painted this pass, on return grown by what
// this call painted. Three cases in order: the panel is invalid, then an erased area is pending,
// then child by child.
void APanel::drawIfDirty(DrawContext* context, int32_t atX, int32_t atY, CRect& dirtyRect) {
    if (drawingIfDirty || drawing) return;
    GuardFlag guard(drawingIfDirty);
    // Set before drawing so a draw that invalidates the panel again is not lost.
    if (!upToDate) {
        upToDate = true;
        draw(context, atX, atY);
        dirtyRect = CRect::ofSize(atX, atY, width, height);
        return;
    }
    DirtyRegion* region = regionBeingPainted();
    // erased is kept in panel coordinates; moved by atX, atY it becomes the context area, e.g.
    // {10,10,20,20} at atX 100, atY 50 gives {110,60,120,70}.
    if (!erased.isEmpty()) {
        const CRect area = erased.offsetBy(atX, atY);
        erased = kNoRect;
        drawRect(context, atX, atY, area);
        // Inside the frame's pass the repainted area reaches the frame through drawRect's own
        // report to the region.
        dirtyRect = kNoRect;
        return;
    }
    for (AComponent* child : children) {
        const CRect area =
            CRect::ofSize(atX + child->getX(), atY + child->getY(), child->getWidth(), child->getHeight());
        // A child under something already painted this pass lost its pixels, so it is drawn whole
        // even if it counts as up to date.
        const bool underPainted = !dirtyRect.isEmpty() && area.overlaps(dirtyRect);
        // Nothing to paint: not even the clip changes (a clip change costs the context a state save).
        if (!underPainted && child->isUpToDate()) continue;
        context->setClipRect(area);
        CRect result = kNoRect;
        // The count before the child paints tells afterwards whether the child reported anything
        // itself.
        const uint64_t reported = region != nullptr ? region->getAdditionCount() : 0;
        if (!underPainted) {
            child->drawIfDirty(context, area.left, area.top, result);
        } else {
            // Marked before drawing, as for the panel itself, so an invalidation during the draw
            // survives.
            child->setUpToDate(true);
            child->draw(context, area.left, area.top);
            result = area;
        }
        // A child panel reports the pieces it painted; for any other child its rectangle is the piece.
        if (region != nullptr && region->getAdditionCount() == reported) region->add(intersectRect(result, area));
        context->setClipRect(CRect{0, 0, width, height});
        // Growing dirtyRect makes a later sibling overlapping this child count as painted under,
        // which keeps the list's stacking order on screen.
        unionRect(dirtyRect, result);
    }
    // The offset turns the accumulated context rectangle into panel coordinates for the overlay.
    drawOverlay(context, dirtyRect, {dirtyRect.left - atX, dirtyRect.top - atY}, 255);
}

bool APanel::isUpToDate() {
    // An erased area waits for its repaint like an invalidated child.
    if (!upToDate || !erased.isEmpty()) return false;
    for (AComponent* child : children)
        if (!child->isUpToDate()) return false;
    // The modal window counts too, so a root with a changed window is repainted.
    return modal == nullptr || modal->isUpToDate();
}

// The modal window idles first, then the children. childrenChanged is cleared before the pass;
// once set during it the loop stops and the remaining children wait for the next idle.
void APanel::idle() {
    if (idling) return;
    GuardFlag guard(idling);
    if (modal != nullptr) modal->idle();
    childrenChanged = false;
    // By index: a child's idle may add or remove children, which ends the pass.
    for (std::size_t i = 0; i < children.size() && !childrenChanged; ++i) children[i]->idle();
}

// The new child gets mouseEntered before the old one gets mouseExited; choosing the same child
// again sends nothing.
void APanel::activate(AComponent* child) {
    if (child == active) return;
    child->mouseEntered();
    if (active != nullptr) active->mouseExited();
    active = child;
}

void APanel::mouseExited() {
    if (active != nullptr) active->mouseExited();
    active = nullptr;
}

// The modal window takes a press falling on it and the press is consumed whatever the window
// returns. Otherwise visible children are tried from the last one down, with the point made local
// to each; a child returning false lets the press fall to the one below.
bool APanel::onMouseDown(int32_t px, int32_t py, int32_t buttons) {
    if (modal != nullptr && modal->contains(px, py)) {
        activate(modal);
        modal->onMouseDown(px - modal->getX(), py - modal->getY(), buttons);
        return true;
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        AComponent* child = *it;
        if (!child->isVisible() || !child->contains(px, py)) continue;
        // A press ends the hover of any other control: one the pointer left before an idle saw it
        // move would still open its popup a second later, over the control pressed.
        if (hovered != child) onMouseLeave();
        activate(child);
        if (child->onMouseDown(px - child->getX(), py - child->getY(), buttons)) return true;
    }
    // A press on no child ends hover, repaints the panel and clears active, so the following moves
    // and the release go nowhere.
    onMouseLeave();
    invalidate();
    if (active != nullptr) active->mouseExited();
    active = nullptr;
    return false;
}

// Moves and the release go to the child that took the press, even when the pointer has left it,
// which lets a drag continue outside the control.
bool APanel::onMouseMoved(int32_t px, int32_t py, int32_t buttons) {
    if (active == nullptr) return false;
    return active->onMouseMoved(px - active->getX(), py - active->getY(), buttons);
}

bool APanel::onMouseUp(int32_t px, int32_t py, int32_t buttons) {
    if (active == nullptr) return false;
    active->onMouseUp(px - active->getX(), py - active->getY(), buttons);
    return true;
}

// Children are tried from the last one down; one that contains the point but returns false passes
// it to the one below. A new hovered child only takes over after the old one got onMouseLeave.
bool APanel::onMouseOver(int32_t px, int32_t py) {
    if (modal != nullptr && modal->contains(px, py)) {
        activate(modal);
        return modal->onMouseOver(px - modal->getX(), py - modal->getY());
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        AComponent* child = *it;
        if (!child->contains(px, py) || !child->onMouseOver(px - child->getX(), py - child->getY())) continue;
        if (child != hovered) {
            if (hovered != nullptr) hovered->onMouseLeave();
            hovered = child;
        }
        return true;
    }
    if (hovered != nullptr) hovered->onMouseLeave();
    hovered = nullptr;
    return false;
}

bool APanel::onMouseLeave() {
    if (hovered != nullptr) hovered->onMouseLeave();
    hovered = nullptr;
    return true;
}

// A wheel turn outside an open modal window closes it before the children see the turn; the turn
// is reported handled even when no child lies under the point.
bool APanel::onMouseWheel(int32_t px, int32_t py, float distance) {
    if (modal != nullptr && modal->contains(px, py)) {
        activate(modal);
        return modal->onMouseWheel(px - modal->getX(), py - modal->getY(), distance);
    }
    if (modal != nullptr) closeModal(nullptr);
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        AComponent* child = *it;
        if (!child->contains(px, py)) continue;
        activate(child);
        return child->onMouseWheel(px - child->getX(), py - child->getY(), distance);
    }
    if (active != nullptr) active->mouseExited();
    active = nullptr;
    return true;
}

// Keys go to children in list order, not topmost first; the first child that takes the key ends
// the search.
bool APanel::onKeyDown(int32_t key) {
    for (AComponent* child : children)
        if (child->onKeyDown(key)) return true;
    return false;
}

bool APanel::onKeyUp(int32_t key) {
    for (AComponent* child : children)
        if (child->onKeyUp(key)) return true;
    return false;
}

// The first child in list order containing the point is asked with local coordinates, recursing
// down; with none, this panel is the answer.
AComponent* APanel::componentAt(int32_t px, int32_t py) {
    for (AComponent* child : children)
        if (child->contains(px, py)) return child->componentAt(px - child->getX(), py - child->getY());
    return this;
}

void APanel::broadcast(int32_t a, int32_t b) {
    for (AComponent* child : children) child->broadcast(a, b);
}

// Only the children change; the panel's own visibility is left as it is.
void APanel::setVisible(bool state) {
    for (AComponent* child : children) child->setVisible(state);
}

// active and hovered are cleared so no event reaches the removed child, and its bounds become the
// erased area, so the next drawIfDirty repaints what lay behind it.
bool APanel::removeChild(AComponent* child) {
    if (!hasChild(child)) return false;
    if (active == child) active = nullptr;
    if (hovered == child) hovered = nullptr;
    erased = child->bounds();
    return AContainer::removeChild(child);
}

void APanel::childChanged(AComponent* child) { child->invalidate(); }

// By default a panel paints no background of its own: it asks its parent, adding its own position
// to offset (offset {5,5} in a panel at 20,30 becomes {25,35}). The root has no parent and paints
// nothing.
void APanel::drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha) {
    if (APanel* up = parentPanel()) up->drawBackground(context, rect, {offset.x + x, offset.y + y}, alpha);
}

void APanel::drawOverlay(DrawContext*, const CRect&, gui::Point, uint8_t) {}

void APanel::drawModal(DrawContext* context, int32_t atX, int32_t atY, CRect& dirtyRect) {
    if (modal == nullptr) return;
    const CRect area = CRect::ofSize(atX + modal->getX(), atY + modal->getY(), modal->getWidth(), modal->getHeight());
    // The window is painted again when it changed or when the tree was painted under it.
    DirtyRegion* region = regionBeingPainted();
    // Inside the frame's pass the region holds everything reported so far; outside it only
    // dirtyRect is known.
    const bool paintedUnder = region != nullptr ? region->overlaps(area) : area.overlaps(dirtyRect);
    if (modal->isUpToDate() && !paintedUnder) return;
    context->setClipRect(area);
    modal->draw(context, area.left, area.top);
    // Painted whole: the window and everything in it are up to date.
    if (auto* window = dynamic_cast<APanel*>(modal))
        window->setTreeUpToDate();
    else
        modal->setUpToDate(true);
    unionRect(dirtyRect, modal->bounds());
    if (region != nullptr) region->add(area);
}

// Clears erased areas and marks every descendant painted; the modal window is not included.
void APanel::setTreeUpToDate() {
    upToDate = true;
    erased = kNoRect;
    for (AComponent* child : children) {
        if (auto* panel = dynamic_cast<APanel*>(child))
            panel->setTreeUpToDate();
        else
            child->setUpToDate(true);
    }
}

DirtyRegion* APanel::regionBeingPainted() {
    AFrame* host = getFrame();
    return host != nullptr ? host->regionBeingPainted() : nullptr;
}

void APanel::setFrame(AFrame* newFrame) { frame = newFrame; }

// A non-root panel moves the window by its own position and hands it up, so the root gets it in
// root coordinates: a window at 10,10 in a panel at 200,50 arrives at 210,60.
bool APanel::openModal(AWindow* window) {
    if (APanel* up = parentPanel()) {
        window->setPosition(window->getX() + x, window->getY() + y);
        return up->openModal(window);
    }
    // Reopening the open window succeeds without change. A non-replaceable open window refuses a
    // replaceable newcomer; in every other case the open window is closed first.
    if (modal != nullptr) {
        if (modal == window) return true;
        auto* open = dynamic_cast<AWindow*>(modal);
        if (open != nullptr && !open->isReplaceable() && window->isReplaceable()) return false;
        closeModal(nullptr);
    }
    if (frame != nullptr) {
        // Clamped inside the AFrame's visible area, in root coordinates (the root's 0, 0 is the
        // AFrame's top-left), keeping the bottom 30 pixels free; the top wins for a tall window.
        const CRect visibleRect = frame->getViewSize();
        const int32_t right = visibleRect.width(), bottom = visibleRect.height();
        int32_t wx = window->getX(), wy = window->getY();
        // With a view of 400 x 300, a 280 x 114 window at 300,250 moves to 120,156: 300+280
        // exceeds 400, and 250+114 exceeds 270.
        if (wx + window->getWidth() > right) wx = right - window->getWidth();
        if (wx < 0) wx = 0;
        if (wy + window->getHeight() > bottom - 30) wy = bottom - 30 - window->getHeight();
        if (wy < 0) wy = 0;
        window->setPosition(wx, wy);
    }
    // onOpen runs before the window gets its parent and becomes the modal.
    window->onOpen();
    window->setParent(this);
    modal = window;
    window->invalidate();
    return true;
}

// Forwarded to the root. null closes whatever is open; a different window than the open one is
// ignored.
void APanel::closeModal(AWindow* window) {
    if (APanel* up = parentPanel()) {
        up->closeModal(window);
        return;
    }
    if (modal == nullptr || (window != nullptr && window != modal)) return;
    if (active == modal) active = nullptr;
    if (frame != nullptr) frame->setDirty(true);
    // Marking the frame dirty and erasing the window's bounds makes the next pass repaint the tree
    // that lay under it.
    erased = modal->bounds();
    modal = nullptr;
}

// Searches upwards, so any panel in the tree sees the root's modal window.
AComponent* APanel::getModal() {
    if (modal != nullptr) return modal;
    if (APanel* up = parentPanel()) return up->getModal();
    return nullptr;
}

// Forwarded to the root, which passes it to its frame; a root without a frame drops it.
void APanel::setDragAutoScroll(bool state) {
    if (APanel* up = parentPanel())
        up->setDragAutoScroll(state);
    else if (frame != nullptr)
        frame->setDragAutoScroll(state);
}

// ---- AWindow ----

bool AWindow::onMouseOver(int32_t px, int32_t py) {
    // Reported handled whatever the base returns, so the pointer over a window never reaches what
    // lies under it; the same holds for moves, presses and releases below.
    APanel::onMouseOver(px, py);
    return true;
}

bool AWindow::onMouseMoved(int32_t px, int32_t py, int32_t buttons) {
    APanel::onMouseMoved(px, py, buttons);
    return true;
}

bool AWindow::onMouseDown(int32_t px, int32_t py, int32_t buttons) {
    APanel::onMouseDown(px, py, buttons);
    return true;
}

bool AWindow::onMouseUp(int32_t px, int32_t py, int32_t buttons) {
    APanel::onMouseUp(px, py, buttons);
    return true;
}

}  // namespace obel
