// Kick button, on/off button and movie bitmap: one image of a vertical strip per state.
#include "platform/gui/ToolbarViews.h"

#include "platform/gui/Bitmap.h"

#include <cmath>

namespace obel::gui {

namespace {

// The image is chosen by moving the source offset down by imageTop rows: with imageHeight 20,
// image 2 reads from offset.y + 40. A null bitmap draws nothing.
void drawImage(DrawContext& context, const Bitmap* bitmap, const Rect& size, Point offset, int32_t imageTop) {
    if (bitmap != nullptr) bitmap->drawTransparent(context, size, {offset.x, offset.y + imageTop});
}

}  // namespace

KickButton::KickButton(const Rect& size, ControlListener* listener, int32_t tag, int32_t imageHeight,
                       const Bitmap* bitmap, Point offset)
    : Control(size, listener, tag, bitmap), imageHeight(imageHeight), offset(offset) {}

void KickButton::draw(DrawContext& context) { drawImage(context, background, size, offset, pressed ? imageHeight : 0); }

// Handled, unlike a HandledNoMoveOrUp result, lets the moves and the release that follow reach
// this button.
MouseResult KickButton::onMouseDown(Point, int32_t buttonState) {
    if ((buttonState & buttons::kLeft) == 0) return MouseResult::NotHandled;
    pressed = true;
    setDirty();
    return MouseResult::Handled;
}

// Leaving the button shows it released and coming back shows it pressed; it is redrawn only when
// that flips.
MouseResult KickButton::onMouseMoved(Point where, int32_t) {
    const bool inside = size.contains(where);
    if (inside != pressed) {
        pressed = inside;
        setDirty();
    }
    return MouseResult::Handled;
}

// A release anywhere shows the button up; only one inside sends maximum and then minimum, two
// notifications in a row.
MouseResult KickButton::onMouseUp(Point where, int32_t) {
    pressed = false;
    setDirty();
    if (size.contains(where)) {
        value = maximum;
        notifyListener();
        value = minimum;
        notifyListener();
    }
    return MouseResult::Handled;
}

OnOffButton::OnOffButton(const Rect& size, ControlListener* listener, int32_t tag, const Bitmap* bitmap, Point offset)
    : Control(size, listener, tag, bitmap), offset(offset) {}

void OnOffButton::draw(DrawContext& context) {
    // The second image lies one control height below the first, not an imageHeight; any value
    // above 0.5 counts as on.
    const int32_t imageTop = value > 0.5f ? size.height() : 0;
    drawImage(context, background, size, offset, imageTop);
}

MouseResult OnOffButton::onMouseDown(Point, int32_t buttonState) {
    if ((buttonState & buttons::kLeft) == 0) return MouseResult::NotHandled;
    value = value > 0.5f ? 0.0f : 1.0f;
    setDirty();
    notifyListener();
    return MouseResult::HandledNoMoveOrUp;
}

// At least one image, so count - 1 is never negative in draw.
MovieBitmap::MovieBitmap(const Rect& size, int32_t imageCount, int32_t imageHeight, const Bitmap* bitmap, Point offset)
    : Control(size, nullptr, -1, bitmap),
      imageCount(imageCount < 1 ? 1 : imageCount),
      imageHeight(imageHeight),
      offset(offset) {}

void MovieBitmap::draw(DrawContext& context) {
    // An empty range shows image 0. With range 0 to 1, value 0.6 and 5 images: 0.6 × 4 = 2.4,
    // rounded to 2, so the source starts 2 × imageHeight rows down.
    const float span = maximum - minimum;
    const float position = span > 0.0f ? (value - minimum) / span : 0.0f;
    const auto image = static_cast<int32_t>(std::lround(position * static_cast<float>(imageCount - 1)));
    drawImage(context, background, size, offset, image * imageHeight);
}

}  // namespace obel::gui
