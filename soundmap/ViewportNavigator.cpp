// The viewport mini-map.
#include "soundmap/ViewportNavigator.h"

namespace juce {

ViewportNavigator::ViewportNavigator(ObservableViewport* v) {
    setOpaque(true);
    setWantsKeyboardFocus(false);
    setViewport(v);
}

ViewportNavigator::~ViewportNavigator() { setViewport(nullptr); }

void ViewportNavigator::setViewport(ObservableViewport* v) {
    // A null viewport also counts as a change, so clearing it still schedules a refresh.
    const bool changed = v != viewport || v == nullptr;
    if (viewport != nullptr) {
        viewport->removeComponentListener(this);
        if (watchedContent != nullptr) watchedContent->removeComponentListener(this);
        // The listener slot is cleared only while this navigator holds it, so another listener set
        // on the viewport stays in place.
        if (viewport->getViewportListener() == this) viewport->setViewportListener(nullptr);
    }
    viewport = v;
    // The viewed component is remembered separately so that later removal targets the component
    // actually listened to, even after the viewport has changed its content.
    watchedContent = nullptr;
    if (viewport != nullptr) {
        watchedContent = viewport->getViewedComponent();
        if (watchedContent != nullptr) watchedContent->addComponentListener(this);
        viewport->addComponentListener(this);
        viewport->setViewportListener(this);
    }
    if (changed) resized();
}

// Each size change restarts the 500 ms timer, so a burst of resizes yields one snapshot after the
// last of them.
void ViewportNavigator::resized() { startTimer(500); }

void ViewportNavigator::timerCallback() {
    // One-shot: stopped before the refresh so it fires once per burst.
    stopTimer();
    refreshNow();
}

void ViewportNavigator::refreshNow() {
    takeSnapshot();
    updateFractions();
    repaint();
}

void ViewportNavigator::takeSnapshot() {
    // With no viewport or a zero-sized navigator no snapshot is taken and the previous one stays.
    if (viewport == nullptr || getWidth() <= 0 || getHeight() <= 0) return;
    if (auto* content = viewport->getViewedComponent())
        snapshot = content->createComponentSnapshot(content->getLocalBounds(), true, 1.0f);
}

void ViewportNavigator::updateFractions() {
    if (viewport == nullptr) return;
    auto* content = viewport->getViewedComponent();
    // Zero-sized content would divide by zero, so the fractions keep their last values.
    if (content == nullptr || content->getWidth() <= 0 || content->getHeight() <= 0) return;
    const float width = static_cast<float>(content->getWidth()), height = static_cast<float>(content->getHeight());
    // Example: content 2000 x 1000 viewed at (500, 250) through a 400 x 300 view gives fx 0.25, fy
    // 0.25, fw 0.2, fh 0.3.
    fx = static_cast<float>(viewport->getViewPositionX()) / width;
    fy = static_cast<float>(viewport->getViewPositionY()) / height;
    fw = static_cast<float>(viewport->getViewWidth()) / width;
    fh = static_cast<float>(viewport->getViewHeight()) / height;
}

void ViewportNavigator::viewedComponentChanged(ObservableViewport*, Component* newComponent) {
    // Follow the new content for its size changes.
    if (watchedContent != nullptr) watchedContent->removeComponentListener(this);
    watchedContent = newComponent;
    if (watchedContent != nullptr) watchedContent->addComponentListener(this);
    // The snapshot of the new content is left to the timer.
    resized();
}

void ViewportNavigator::visibleAreaChanged(ObservableViewport*, int, int, int, int) {
    // Scrolling only moves the frame; the snapshot is kept as it is.
    updateFractions();
    repaint();
}

void ViewportNavigator::componentMovedOrResized(Component& component, bool wasMoved, bool wasResized) {
    bool repaintLater = false;
    // A resized viewport changes only how much of the content shows, so the fractions change but
    // not the snapshot.
    if (wasResized && &component == viewport) {
        updateFractions();
        repaintLater = true;
    }
    // Resized content is snapshotted at once, not through the timer, and the early return keeps to
    // one repaint.
    if (wasResized && viewport != nullptr && &component == viewport->getViewedComponent()) {
        takeSnapshot();
        updateFractions();
        repaint();
        return;
    }
    if (wasMoved || repaintLater) repaint();
}

void ViewportNavigator::paint(Graphics& g) {
    // Black until the first snapshot exists.
    if (snapshot.isNull())
        g.fillAll(Colours::black);
    else
        g.drawImage(snapshot, getLocalBounds().toFloat());
    if (viewport != nullptr) {
        const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
        g.setColour(Colours::red.withAlpha(0.55f));
        // The fractions scale to the navigator's size, so the frame shows the visible part in the
        // stretched snapshot.
        g.drawRect(Rectangle<float>(w * fx, h * fy, w * fw, h * fh), 2.0f);
    }
}

bool ViewportNavigator::isInFrame(Point<float> p) const {
    const float w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    // Edges count as inside the frame.
    return w * fx <= p.x && p.x <= w * fx + w * fw && h * fy <= p.y && p.y <= h * fy + h * fh;
}

void ViewportNavigator::updateCursor(const MouseEvent& e) {
    setMouseCursor(isInFrame(e.position) ? MouseCursor::DraggingHandCursor : MouseCursor::NormalCursor);
}

void ViewportNavigator::mouseMove(const MouseEvent& e) { updateCursor(e); }

void ViewportNavigator::mouseDown(const MouseEvent& e) {
    if (!e.mods.isLeftButtonDown() || !isInFrame(e.position)) return;
    // The frame's origin at the press; ox at or above zero marks a drag that began inside the
    // frame.
    ox = fx;
    oy = fy;
    setMouseCursor(MouseCursor::DraggingHandCursor);
}

void ViewportNavigator::mouseDrag(const MouseEvent& e) {
    // A drag whose press missed the frame left ox at -1 and is ignored.
    if (!e.mods.isLeftButtonDown() || ox < 0.0f || viewport == nullptr) return;
    auto* content = viewport->getViewedComponent();
    if (content == nullptr || getWidth() <= 0 || getHeight() <= 0) return;
    // Drag distance as a fraction of the navigator plus the origin, clamped to [0, 1 - fw] so the
    // frame stays inside: 200 px wide, ox 0.25, a 60 px drag gives 0.55, within the 0.8 cap for fw
    // 0.2.
    const float nx = jmax(
        0.0f, jmin(static_cast<float>(e.getDistanceFromDragStartX()) / static_cast<float>(getWidth()) + ox, 1.0f - fw));
    const float ny =
        jmax(0.0f,
             jmin(static_cast<float>(e.getDistanceFromDragStartY()) / static_cast<float>(getHeight()) + oy, 1.0f - fh));
    // Back to content pixels, truncated; the viewport's visibleAreaChanged then recomputes the
    // fractions from the position it took.
    viewport->setViewPosition(static_cast<int>(static_cast<float>(content->getWidth()) * nx),
                              static_cast<int>(static_cast<float>(content->getHeight()) * ny));
}

void ViewportNavigator::mouseUp(const MouseEvent& e) {
    // Back to -1, so the next drag needs a new press inside the frame.
    ox = oy = -1.0f;
    updateCursor(e);
}

}  // namespace juce
