// Default behaviour of components and containers, and the rectangle helpers.
#include "gui/widgets/AComponent.h"

#include "gui/widgets/AContainer.h"
#include "gui/widgets/APanel.h"

#include <algorithm>

namespace obel {

void unionRect(CRect& a, const CRect& b) {
    if (b.isEmpty()) return;
    if (a.isEmpty()) {
        a = b;
        return;
    }
    // {0,0,10,10} with {5,5,20,8} gives {0,0,20,10}.
    a = {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

CRect intersectRect(const CRect& a, const CRect& b) {
    // Emptiness follows gui::Rect::isEmpty; an empty input gives the all-zero rectangle.
    if (a.isEmpty() || b.isEmpty()) return {0, 0, 0, 0};
    return a.intersection(b);
}

AComponent::~AComponent() = default;

void AComponent::setBounds(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight) {
    x = newX;
    y = newY;
    width = newWidth;
    height = newHeight;
}

void AComponent::setPosition(int32_t newX, int32_t newY) {
    x = newX;
    y = newY;
}

bool AComponent::contains(int32_t px, int32_t py) const {
    return x <= px && px < x + width && y <= py && py < y + height;
}

// This base version only climbs the tree; a component with no parent answers null.
AFrame* AComponent::getFrame() { return parent != nullptr ? parent->asComponent()->getFrame() : nullptr; }

int32_t AComponent::getAbsoluteX(bool inFrame) {
    // Sums the x of each ancestor, but the topmost answers 0, so its own x is left out. inFrame is
    // passed up unchanged.
    return parent != nullptr ? parent->asComponent()->getAbsoluteX(inFrame) + x : 0;
}

int32_t AComponent::getAbsoluteY(bool inFrame) {
    return parent != nullptr ? parent->asComponent()->getAbsoluteY(inFrame) + y : 0;
}

void AComponent::drawRect(DrawContext* context, int32_t atX, int32_t atY, const CRect&) { draw(context, atX, atY); }

void AComponent::drawIfDirty(DrawContext* context, int32_t atX, int32_t atY, CRect& dirtyRect) {
    // An up-to-date component draws nothing and reports kNoRect.
    if (upToDate) {
        dirtyRect = kNoRect;
        return;
    }
    // The flag is set before draw, so an invalidate made during draw leaves it dirty for the next
    // pass.
    upToDate = true;
    draw(context, atX, atY);
    dirtyRect = CRect::ofSize(atX, atY, width, height);
}

bool AComponent::isUpToDate() { return upToDate; }

void AComponent::setEnabled(bool state) {
    if (enabled != state) {
        enabled = state;
        invalidate();
    }
}

void AComponent::setVisible(bool state) {
    if (visible != state) {
        visible = state;
        invalidate();
        // A hidden component draws nothing: its parent paints over what it showed.
        if (!state && parent != nullptr)
            if (auto* panel = dynamic_cast<APanel*>(parent->asComponent())) panel->eraseArea(bounds());
    }
}

// ---- AContainer ----

AContainer::~AContainer() = default;

// Nothing stops the same child being added twice, which draws it twice; removeChild takes out
// every copy.
void AContainer::addChild(AComponent* child) {
    child->setParent(this);
    children.push_back(child);
    child->invalidate();
    childrenChanged = true;
}

bool AContainer::removeChild(AComponent* child) {
    const bool present = hasChild(child);
    // The parent link is cleared only if it still points to this container.
    if (child != nullptr && child->getParent() == this) child->setParent(nullptr);
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    childrenChanged = true;
    return present;
}

bool AContainer::hasChild(const AComponent* child) const {
    return std::find(children.begin(), children.end(), child) != children.end();
}

void AContainer::removeAllChildren() {
    for (AComponent* child : children) child->setParent(nullptr);
    children.clear();
    childrenChanged = true;
}

void AContainer::deleteAllChildren() {
    std::vector<AComponent*> gone;
    // The list is emptied before any delete, so a child reaching this container while being
    // destroyed finds no children.
    gone.swap(children);
    childrenChanged = true;
    for (AComponent* child : gone) {
        child->setParent(nullptr);
        delete child;
    }
}

}  // namespace obel
