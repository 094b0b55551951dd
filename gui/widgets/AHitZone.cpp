// Animation and text display.
#include "gui/widgets/AHitZone.h"

#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/WidgetSupport.h"
#include "platform/gui/Bitmap.h"

namespace obel {

namespace {
// Frames per second are this times frameCount, so one run through the filmstrip takes 200 ms
// whatever its length; idle uses it for the step count and repeats it as the literal 5 in the tick
// advance, so both must change together.
constexpr float kCyclesPerSecond = 5.0f;
}

AAnim::AAnim(InstrumentInterface* instrument, Bitmap* bitmap, int32_t width, int32_t height, int32_t frameCount)
    : instrument(instrument), bitmap(bitmap), frameCount(frameCount < 1 ? 1 : frameCount) {
    if (bitmap != nullptr) bitmap->setTransparentColour(gui::kMagenta);
    setBounds(0, 0, width, height);
}

void AAnim::setRunning(bool state) {
    running = state;
    // Forgetting the last tick makes the next idle only take a new reference time, so time spent
    // stopped is never turned into frames.
    lastTick = -1;
}

bool AAnim::toggleRunning() {
    if (running) {
        running = false;
        return false;
    }
    setRunning(true);
    return true;
}

void AAnim::idle() {
    if (!running || !enabled) return;
    const int64_t now = getMilliseconds();
    if (lastTick < 0) {
        lastTick = now;
        return;
    }
    // Whole frames owed since the last tick: with 10 frames and 150 ms gone, 0.15 x 5 x 10 = 7.5,
    // so the frame moves on by 7.
    const float steps = static_cast<float>(now - lastTick) * 0.001f * kCyclesPerSecond * static_cast<float>(frameCount);
    if (steps >= 1.0f) {
        const auto whole = static_cast<int32_t>(steps);
        frame = (frame + whole) % frameCount;
        invalidate();
        // Moves the reference on by just the time the whole frames took (7 x 1000 / 50 = 140 ms in
        // that example), so the 10 ms left over counts toward the next frame.
        lastTick += static_cast<int64_t>(whole) * 1000 / (static_cast<int64_t>(frameCount) * 5);
    }
}

bool AAnim::onMouseDown(int32_t, int32_t, int32_t) {
    if (enabled && listener != nullptr) listener->animClicked();
    // The press is consumed even when disabled or without a listener.
    return true;
}

void AAnim::draw(DrawContext* context, int32_t atX, int32_t atY) {
    // Frame n is the row at n x height of a vertical filmstrip.
    if (bitmap != nullptr)
        bitmap->drawTransparent(*context, CRect::ofSize(atX, atY, width, height), {0, frame * height});
}

ADisplay::ADisplay(ADisplayStyle* style, const std::string& text, bool assignable)
    : AAssignableComponent(assignable), style(style), text(text.substr(0, kTextLimit)) {
    if (style != nullptr) setBounds(0, 0, style->width, style->height);
}

// Both mark the display for redraw only when what it shows changes: panels set them at every idle.
void ADisplay::setStyle(ADisplayStyle* newStyle) {
    if (style == newStyle) return;
    style = newStyle;
    invalidate();
}

void ADisplay::setText(const std::string& newText) {
    std::string shown = newText.substr(0, kTextLimit);
    if (shown == text) return;
    text = std::move(shown);
    invalidate();
}

void ADisplay::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (!visible || style == nullptr) return;
    const CRect box = CRect::ofSize(atX, atY, width, height);
    // Background order: the style's bitmap, else the own colour unless it is the no-colour value,
    // else whatever lies behind the display.
    if (style->background != nullptr) {
        style->background->draw(*context, box, {0, 0});
    } else if (!(backgroundColour == gui::Colour{255, 255, 255, 0})) {
        context->setFillColour(backgroundColour);
        context->fillRect(CRect{box.left, box.top, box.right - 1, box.bottom - 1});
    } else {
        redrawBackground(*this, context, box, 255);
    }
    context->setFontColour(style->colour);
    // Bit 1 of fontStyle picks bold.
    context->setFont(gui::FontKind::Small, style->fontSize, (style->fontStyle & 1) != 0);
    context->drawString(text, box, style->alignment);
}

}  // namespace obel
