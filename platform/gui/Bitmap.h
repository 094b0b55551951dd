// A bitmap of the editor: pixels decoded once, drawn opaque, colour-keyed or alpha-blended.
#pragma once

#include "platform/gui/Geometry.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace obel::gui {

class DrawContext;

// Pixels are held opaque. A bitmap made transparent (setTransparentColour) leaves its pixels of the
// key colour out of the keyed and alpha-blended draws; the opaque draw copies every pixel.
// An empty bitmap (missing resource, undecodable data) has size 0 x 0 and draws nothing.
// Made, drawn and destroyed on the message thread.
class Bitmap {
public:
    Bitmap();
    // PNG (or other image file) data; empty when it cannot be decoded.
    Bitmap(const void* imageData, std::size_t size);
    // Opaque pixels 0xRRGGBB, row by row; for tests and generated images.
    Bitmap(int32_t width, int32_t height, const uint32_t* rgbPixels);
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // The embedded bitmap with this resource id, or an empty bitmap when the plug-in has none.
    static std::unique_ptr<Bitmap> fromResource(int id);

    int32_t getWidth() const;
    int32_t getHeight() const;
    bool isEmpty() const { return getWidth() == 0 || getHeight() == 0; }

    void setTransparentColour(Colour key);
    bool isTransparent() const { return transparent; }
    Colour getTransparentColour() const { return key; }

    // Copies the source area starting at offset (the size of dest) to dest, every pixel.
    void draw(DrawContext& context, const Rect& dest, Point offset = {}) const;
    // The same without the pixels of the key colour (magenta unless another key was set).
    void drawTransparent(DrawContext& context, const Rect& dest, Point offset = {}) const;
    // Blends the source area over the destination with alpha 0-255; keyed when transparent.
    void drawAlphaBlend(DrawContext& context, const Rect& dest, Point offset, uint8_t alpha) const;

    // 0xRRGGBB of one pixel (0 outside); for tests.
    uint32_t pixelAt(int32_t x, int32_t y) const;

private:
    struct Pixels;
    const Pixels& keyedPixels() const;

    std::unique_ptr<Pixels> pixels;
    mutable std::unique_ptr<Pixels> keyed;  // built at the first keyed draw
    bool transparent = false;
    Colour key = kMagenta;
};

}  // namespace obel::gui
