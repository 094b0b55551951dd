// Drawing of the editor: one context type over JUCE graphics, for the window and for offscreen images.
#pragma once

#include "platform/gui/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace juce {
class Graphics;
class Image;
}  // namespace juce

namespace obel::gui {

enum class FontKind { Normal, Small };
enum class TextAlign { Left, Center, Right };

// Wraps the juce::Graphics that paints the window or an offscreen image, so that both go through the
// same drawing code. Coordinates are those of the context's owner; an origin shift (setOrigin)
// applies to drawing and clipping alike.
// - A new clip rectangle replaces the previous one (it does not intersect with it); resetClip
//   returns to the whole context.
// - drawRect, fillRect and drawLine include their right/bottom coordinates and their end points:
//   fillRect (0, 0, 9, 9) covers 10 x 10 pixels.
// - Text uses the embedded faces (regular for the normal font, the small font a size below), or
//   JUCE's default sans-serif face when none is embedded.
// Message thread only.
class DrawContext {
public:
    // bounds: the area of the graphics this context may draw into, in its own coordinates.
    DrawContext(juce::Graphics& graphics, const Rect& bounds);
    virtual ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    juce::Graphics& getGraphics() { return graphics; }
    const Rect& getBounds() const { return bounds; }

    void setOrigin(Point origin) { this->origin = origin; }
    Point getOrigin() const { return origin; }

    void setClipRect(const Rect& clip);
    const Rect& getClipRect() const { return clip; }
    void resetClipRect();

    void setFrameColour(Colour colour) { frameColour = colour; }
    void setFillColour(Colour colour) { fillColour = colour; }
    void setFontColour(Colour colour) { fontColour = colour; }
    void setFont(FontKind kind, int32_t size = 0, bool bold = false);
    void setLineWidth(int32_t width) { lineWidth = width < 1 ? 1 : width; }

    void drawRect(const Rect& rect);
    void fillRect(const Rect& rect);
    void drawLine(Point from, Point to);
    // A text's bytes that are not UTF-8 are drawn and measured as U+FFFD (CutText.h: validUtf8).
    void drawString(const std::string& text, const Rect& rect, TextAlign align = TextAlign::Center);
    int32_t getStringWidth(const std::string& text);

    // Font height in pixels of a kind.
    static int32_t fontSize(FontKind kind);

private:
    void applyClip();

    juce::Graphics& graphics;
    Rect bounds;
    Rect clip;
    Point origin;
    Colour frameColour{0, 0, 0, 255};
    Colour fillColour{255, 255, 255, 255};
    Colour fontColour{255, 255, 255, 255};
    FontKind fontKind = FontKind::Normal;
    int32_t fontHeight = 0;
    bool fontBold = false;
    int32_t lineWidth = 1;
};

namespace detail {
struct OffscreenSurface;
// Holds the image before the context is built on it and after the context is gone.
struct OffscreenSurfaceHolder {
    explicit OffscreenSurfaceHolder(std::unique_ptr<OffscreenSurface> surface);
    ~OffscreenSurfaceHolder();
    std::unique_ptr<OffscreenSurface> surface;
};
}  // namespace detail

// A context over an image of its own, filled with a background colour at creation. copyTo puts an
// area of it on another context at 1:1.
class OffscreenContext : private detail::OffscreenSurfaceHolder, public DrawContext {
public:
    static std::unique_ptr<OffscreenContext> create(int32_t width, int32_t height, Colour background);
    ~OffscreenContext() override;

    // Copies the area of this image starting at sourceOffset, of dest's size, to dest of target.
    void copyTo(DrawContext& target, const Rect& dest, Point sourceOffset = {});
    // 0xRRGGBB of a pixel; for tests.
    uint32_t pixelAt(int32_t x, int32_t y) const;
    int32_t getWidth() const;
    int32_t getHeight() const;
    const juce::Image& getImage() const;

private:
    OffscreenContext(std::unique_ptr<detail::OffscreenSurface> surface, int32_t width, int32_t height);
};

}  // namespace obel::gui
