// A viewport that reports changes of its visible area, and a mini-map of such a viewport whose frame
// the user can drag.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace juce {

class ObservableViewport;

class ViewportListener {
public:
    virtual ~ViewportListener() = default;
    virtual void viewedComponentChanged(ObservableViewport* viewport, Component* newComponent) = 0;
    virtual void visibleAreaChanged(ObservableViewport* viewport, int x, int y, int width, int height) = 0;
};

class ObservableViewport : public Viewport {
public:
    using Viewport::Viewport;
    void setViewportListener(ViewportListener* newListener) { listener = newListener; }
    ViewportListener* getViewportListener() const { return listener; }

    void visibleAreaChanged(const Rectangle<int>& area) override {
        if (listener != nullptr)
            listener->visibleAreaChanged(this, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    }
    void viewedComponentChanged(Component* newComponent) override {
        if (listener != nullptr) listener->viewedComponentChanged(this, newComponent);
    }

private:
    ViewportListener* listener = nullptr;
};

// Shows a snapshot of the viewed component (taken 500 ms after a change) with the visible part framed
// in red; dragging the frame scrolls the viewport.
class ViewportNavigator : public Component, public ViewportListener, public ComponentListener, public Timer {
public:
    explicit ViewportNavigator(ObservableViewport* viewport);
    ~ViewportNavigator() override;

    void setViewport(ObservableViewport* viewport);

    void mouseMove(const MouseEvent& e) override;
    void mouseDown(const MouseEvent& e) override;
    void mouseDrag(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;
    void paint(Graphics& g) override;
    void resized() override;

    void viewedComponentChanged(ObservableViewport* viewport, Component* newComponent) override;
    void visibleAreaChanged(ObservableViewport* viewport, int x, int y, int width, int height) override;
    void componentMovedOrResized(Component& component, bool wasMoved, bool wasResized) override;
    void timerCallback() override;

    // The visible part as fractions of the viewed component (x, y, width, height).
    Rectangle<float> visibleFractions() const { return {fx, fy, fw, fh}; }
    bool isInFrame(Point<float> point) const;
    // Takes the snapshot and the fractions now instead of after the timer.
    void refreshNow();

private:
    void takeSnapshot();
    void updateFractions();
    void updateCursor(const MouseEvent& e);

    ObservableViewport* viewport = nullptr;
    Component* watchedContent = nullptr;
    Image snapshot;
    float fx = 0.0f, fy = 0.0f, fw = 0.0f, fh = 0.0f;
    float ox = -1.0f, oy = -1.0f;
};

}  // namespace juce
