// The draw context over juce::Graphics, the offscreen image context and the editor's text faces.
#include "platform/gui/DrawContext.h"

#include "platform/gui/CutText.h"
#include "resources/BitmapResources.h"

#include <juce_graphics/juce_graphics.h>

#include <cstdlib>

namespace obel::gui {

namespace {

// Font heights in pixels: fontHeight starts at the normal one, and setFont falls back to these
// when it is given no size above 0.
constexpr int32_t kNormalFontSize = 12;  // pixels
constexpr int32_t kSmallFontSize = 10;

juce::Colour toJuce(Colour c) { return juce::Colour(c.red, c.green, c.blue, c.alpha); }

// The embedded faces, loaded at their first use; null when the plug-in embeds none. Held with the
// plug-in file, not made at that use: an exit destroys the objects made after the message thread's exit
// handler (MessageThread) before that handler stops the thread, which may be drawing with them.
juce::Typeface::Ptr regular, boldFace;
// Set before the first attempt, so resources that give no face are not read again on each call;
// the faces then stay null and makeFont falls back.
bool loaded = false;

// A bold request gets the regular face when no bold face was made; the result is null when neither
// face was made.
juce::Typeface::Ptr embeddedFace(bool bold) {
    if (!loaded) {
        loaded = true;
        const Corvane::Resources::FontData r = Corvane::Resources::regularFont();
        const Corvane::Resources::FontData b = Corvane::Resources::boldFont();
        if (r.data != nullptr && r.size > 0) regular = juce::Typeface::createSystemTypefaceFor(r.data, r.size);
        if (b.data != nullptr && b.size > 0) boldFace = juce::Typeface::createSystemTypefaceFor(b.data, b.size);
    }
    if (bold && boldFace != nullptr) return boldFace;
    return regular;
}

// With an embedded face, `bold` only picks which face is used; without one, JUCE's default face is
// drawn at the height in bold or plain style.
juce::Font makeFont(int32_t height, bool bold) {
    if (juce::Typeface::Ptr face = embeddedFace(bold)) return juce::Font(face).withHeight(static_cast<float>(height));
    return juce::Font(static_cast<float>(height), bold ? juce::Font::bold : juce::Font::plain);
}

}  // namespace

// The state saved here is the base that applyClip returns to and the destructor restores, so clips
// set on this context do not outlive it.
DrawContext::DrawContext(juce::Graphics& graphics, const Rect& bounds)
    : graphics(graphics), bounds(bounds), clip(bounds), fontHeight(kNormalFontSize) {
    graphics.saveState();
}

DrawContext::~DrawContext() { graphics.restoreState(); }

int32_t DrawContext::fontSize(FontKind kind) { return kind == FontKind::Small ? kSmallFontSize : kNormalFontSize; }

// Restoring and saving again goes back to the state saved at construction, so a new clip replaces
// the old one rather than intersecting with it. The clip is shifted by the origin, then kept
// inside bounds: a clip at left 0, top 0 with origin (10, 5) starts at left 10, top 5. An empty
// result clips everything away.
void DrawContext::applyClip() {
    graphics.restoreState();
    graphics.saveState();
    const Rect shifted = clip.offsetBy(origin.x, origin.y).intersection(bounds);
    if (shifted.isEmpty())
        graphics.reduceClipRegion(juce::Rectangle<int>());
    else
        graphics.reduceClipRegion(juce::Rectangle<int>(shifted.left, shifted.top, shifted.width(), shifted.height()));
}

void DrawContext::setClipRect(const Rect& newClip) {
    clip = newClip;
    applyClip();
}

// Bounds are shifted back by the origin so that applyClip's shift lands exactly on bounds again.
void DrawContext::resetClipRect() {
    clip = bounds.offsetBy(-origin.x, -origin.y);
    applyClip();
}

// A size of 0 or less takes the kind's height: Small gives 10, Normal 12. Drawing reads only
// fontHeight and fontBold.
void DrawContext::setFont(FontKind kind, int32_t size, bool bold) {
    fontKind = kind;
    fontHeight = size > 0 ? size : fontSize(kind);
    fontBold = bold;
}

// The +1 covers the right and bottom coordinates; a rectangle whose right or bottom lies before
// its left or top draws nothing.
void DrawContext::fillRect(const Rect& rect) {
    if (rect.right < rect.left || rect.bottom < rect.top) return;
    graphics.setColour(toJuce(fillColour));
    graphics.fillRect(rect.left + origin.x, rect.top + origin.y, rect.width() + 1, rect.height() + 1);
}

// Four lines in the frame colour at the line width; the corners are drawn twice.
void DrawContext::drawRect(const Rect& rect) {
    if (rect.right < rect.left || rect.bottom < rect.top) return;
    drawLine({rect.left, rect.top}, {rect.right, rect.top});
    drawLine({rect.left, rect.bottom}, {rect.right, rect.bottom});
    drawLine({rect.left, rect.top}, {rect.left, rect.bottom});
    drawLine({rect.right, rect.top}, {rect.right, rect.bottom});
}

// Aliased, both end points included, a square pen of the line width.
void DrawContext::drawLine(Point from, Point to) {
    graphics.setColour(toJuce(frameColour));
    const int pen = lineWidth;
    // Offset of the square pen around each point: pen 3 gives half 1, centred; pen 2 gives half 0,
    // so the extra pixel falls right and below.
    const int half = (pen - 1) / 2;
    int x = from.x, y = from.y;
    const int dx = std::abs(to.x - from.x), dy = -std::abs(to.y - from.y);
    const int sx = from.x < to.x ? 1 : -1, sy = from.y < to.y ? 1 : -1;
    // Level or upright lines are one rectangle: (2, 4) to (8, 4) with pen 1 gives dx 6 and fills 7
    // x 1 pixels from x 2.
    if (dy == 0 || dx == 0) {
        const int left = std::min(from.x, to.x) - half, top = std::min(from.y, to.y) - half;
        graphics.fillRect(left + origin.x, top + origin.y, dx + pen, -dy + pen);
        return;
    }
    // Bresenham's error term, with dy kept negative; each step stamps a pen square, and the loop
    // ends only on reaching `to` exactly.
    int error = dx + dy;
    for (;;) {
        graphics.fillRect(x - half + origin.x, y - half + origin.y, pen, pen);
        if (x == to.x && y == to.y) break;
        const int twice = 2 * error;
        if (twice >= dy) {
            error += dy;
            x += sx;
        }
        if (twice <= dx) {
            error += dx;
            y += sy;
        }
    }
}

void DrawContext::drawString(const std::string& text, const Rect& rect, TextAlign align) {
    graphics.setColour(toJuce(fontColour));
    graphics.setFont(makeFont(fontHeight, fontBold));
    const juce::Justification justification = align == TextAlign::Left    ? juce::Justification::centredLeft
                                              : align == TextAlign::Right ? juce::Justification::centredRight
                                                                          : juce::Justification::centred;
    // The text is centred vertically, and false tells JUCE to add no ellipsis of its own where the
    // text is too wide.
    graphics.drawText(juce::String::fromUTF8(validUtf8(text).c_str()),
                      juce::Rectangle<int>(rect.left + origin.x, rect.top + origin.y, rect.width(), rect.height()),
                      justification, false);
}

int32_t DrawContext::getStringWidth(const std::string& text) {
    // Measured with the same font and the same validUtf8 text as drawString, so widths match what
    // is drawn.
    return makeFont(fontHeight, fontBold).getStringWidth(juce::String::fromUTF8(validUtf8(text).c_str()));
}

// ---- Offscreen ----

namespace detail {
struct OffscreenSurface {
    // The image is declared before the graphics, so the graphics are built on an image that
    // already exists; the image is made uncleared.
    OffscreenSurface(int32_t width, int32_t height) : image(juce::Image::RGB, width, height, false), graphics(image) {}
    juce::Image image;
    juce::Graphics graphics;
};

OffscreenSurfaceHolder::OffscreenSurfaceHolder(std::unique_ptr<OffscreenSurface> surface)
    : surface(std::move(surface)) {}
OffscreenSurfaceHolder::~OffscreenSurfaceHolder() = default;
}  // namespace detail

std::unique_ptr<OffscreenContext> OffscreenContext::create(int32_t width, int32_t height, Colour background) {
    // Sizes below 1 become 1, and the uncleared image is then filled with the background.
    if (width < 1) width = 1;
    if (height < 1) height = 1;
    auto surface = std::make_unique<detail::OffscreenSurface>(width, height);
    surface->image.clear(surface->image.getBounds(), toJuce(background));
    return std::unique_ptr<OffscreenContext>(new OffscreenContext(std::move(surface), width, height));
}

// The holder is the first base, so the surface exists before DrawContext takes its graphics and
// outlives DrawContext's restoreState.
OffscreenContext::OffscreenContext(std::unique_ptr<detail::OffscreenSurface> newSurface, int32_t width, int32_t height)
    : OffscreenSurfaceHolder(std::move(newSurface)), DrawContext(surface->graphics, Rect{0, 0, width, height}) {}

OffscreenContext::~OffscreenContext() = default;

void OffscreenContext::copyTo(DrawContext& target, const Rect& dest, Point sourceOffset) {
    const Point origin = target.getOrigin();
    juce::Graphics& g = target.getGraphics();
    // The copied size is cut to what the image holds past the offset: image width 100, offset 80
    // and a dest 50 wide copy 20 columns.
    const int w = std::min(dest.width(), surface->image.getWidth() - sourceOffset.x);
    const int h = std::min(dest.height(), surface->image.getHeight() - sourceOffset.y);
    if (w <= 0 || h <= 0) return;
    g.drawImage(surface->image, dest.left + origin.x, dest.top + origin.y, w, h, sourceOffset.x, sourceOffset.y, w, h);
}

uint32_t OffscreenContext::pixelAt(int32_t x, int32_t y) const {
    // Outside the image this gives 0, as a black pixel does; the mask drops the alpha.
    if (x < 0 || y < 0 || x >= surface->image.getWidth() || y >= surface->image.getHeight()) return 0;
    return surface->image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

int32_t OffscreenContext::getWidth() const { return surface->image.getWidth(); }
int32_t OffscreenContext::getHeight() const { return surface->image.getHeight(); }
const juce::Image& OffscreenContext::getImage() const { return surface->image; }

}  // namespace obel::gui
