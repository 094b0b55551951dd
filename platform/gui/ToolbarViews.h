// Bitmap controls of the toolbar: kick button, on/off button and movie bitmap.
#pragma once

#include "platform/gui/View.h"

namespace obel::gui {

// Each draws one image of a bitmap whose images are stacked vertically, imageHeight rows apart.

// Shows image 1 while pressed with the pointer inside, else image 0. A release inside sets the value
// to 1 and tells the listener, then returns to 0 and tells it again.
class KickButton : public Control {
public:
    KickButton(const Rect& size, ControlListener* listener, int32_t tag, int32_t imageHeight, const Bitmap* bitmap,
               Point offset = {});
    void draw(DrawContext& context) override;
    MouseResult onMouseDown(Point where, int32_t buttons) override;
    MouseResult onMouseMoved(Point where, int32_t buttons) override;
    MouseResult onMouseUp(Point where, int32_t buttons) override;

private:
    int32_t imageHeight;
    Point offset;
    bool pressed = false;
};

// A left press toggles the value between 0 and 1 and tells the listener; image 1 shows 1.
class OnOffButton : public Control {
public:
    OnOffButton(const Rect& size, ControlListener* listener, int32_t tag, const Bitmap* bitmap, Point offset = {});
    void draw(DrawContext& context) override;
    MouseResult onMouseDown(Point where, int32_t buttons) override;

private:
    Point offset;
};

// Shows image round(value × (count - 1)); takes no mouse events.
class MovieBitmap : public Control {
public:
    MovieBitmap(const Rect& size, int32_t imageCount, int32_t imageHeight, const Bitmap* bitmap, Point offset = {});
    void draw(DrawContext& context) override;

private:
    int32_t imageCount;
    int32_t imageHeight;
    Point offset;
};

}  // namespace obel::gui
