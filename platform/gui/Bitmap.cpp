// Bitmap pixels as JUCE images: an opaque copy and, once asked for, a copy with the key colour cleared.
#include "platform/gui/Bitmap.h"

#include "platform/gui/DrawContext.h"
#include "resources/BitmapResources.h"

#include <juce_graphics/juce_graphics.h>

namespace obel::gui {

// Keeps the juce::Image behind the pimpl, so Bitmap.h needs no JUCE headers.
struct Bitmap::Pixels {
    juce::Image image;
};

namespace {

// Source rectangle of a draw, cut to the bitmap; dest's top-left moves with the cut.
bool sourceArea(const juce::Image& image, const Rect& dest, Point offset, juce::Rectangle<int>& source,
                juce::Point<int>& at) {
    // Example: dest left 10 and width 50, offset x -5, image width 30. dx becomes 15 and w 45,
    // then w is cut to min(45, 30 - 0) = 30.
    int sx = offset.x, sy = offset.y, dx = dest.left, dy = dest.top;
    int w = dest.width(), h = dest.height();
    if (sx < 0) {
        dx -= sx;
        w += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy;
        h += sy;
        sy = 0;
    }
    w = std::min(w, image.getWidth() - sx);
    h = std::min(h, image.getHeight() - sy);
    // An empty dest, or an area entirely off the bitmap, leaves nothing to draw.
    if (w <= 0 || h <= 0) return false;
    source = {sx, sy, w, h};
    at = {dx, dy};
    return true;
}

void blit(DrawContext& context, const juce::Image& image, const Rect& dest, Point offset, float opacity) {
    if (!image.isValid()) return;
    juce::Rectangle<int> source;
    juce::Point<int> at;
    if (!sourceArea(image, dest, offset, source, at)) return;
    const Point origin = context.getOrigin();
    juce::Graphics& g = context.getGraphics();
    // Saving the state keeps the opacity and resampling settings from leaking into later drawing
    // on the same Graphics.
    juce::Graphics::ScopedSaveState state(g);
    g.setOpacity(opacity);
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    // Source and destination have the same size, so nothing is scaled. The destination is shifted
    // by the context origin, which makes dest relative to the context.
    g.drawImage(image, at.x + origin.x, at.y + origin.y, source.getWidth(), source.getHeight(), source.getX(),
                source.getY(), source.getWidth(), source.getHeight());
}

}  // namespace

Bitmap::Bitmap() : pixels(std::make_unique<Pixels>()) {}

Bitmap::Bitmap(const void* imageData, std::size_t size) : Bitmap() {
    if (imageData == nullptr || size == 0) return;
    juce::Image decoded = juce::ImageFileFormat::loadFrom(imageData, size);
    // Converting to RGB drops any alpha in the file, so the pixels are held opaque.
    if (decoded.isValid()) pixels->image = decoded.convertedToFormat(juce::Image::RGB);
}

Bitmap::Bitmap(int32_t width, int32_t height, const uint32_t* rgbPixels) : Bitmap() {
    if (width <= 0 || height <= 0 || rgbPixels == nullptr) return;
    juce::Image image(juce::Image::RGB, width, height, false);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixelAt(x, y, juce::Colour(0xff000000u | (rgbPixels[y * width + x] & 0xffffffu)));
    pixels->image = image;
}

Bitmap::~Bitmap() = default;

std::unique_ptr<Bitmap> Bitmap::fromResource(int id) {
    const Corvane::Resources::Bitmap* resource = Corvane::Resources::findBitmap(id);
    // A missing resource, or one without PNG data, yields an empty bitmap rather than null, so
    // callers can draw it without a check.
    if (resource == nullptr || resource->png == nullptr) return std::make_unique<Bitmap>();
    return std::make_unique<Bitmap>(resource->png, resource->pngSize);
}

int32_t Bitmap::getWidth() const { return pixels->image.isValid() ? pixels->image.getWidth() : 0; }
int32_t Bitmap::getHeight() const { return pixels->image.isValid() ? pixels->image.getHeight() : 0; }

void Bitmap::setTransparentColour(Colour newKey) {
    // Setting the same key again keeps the cached keyed image. Any change drops the cache, so the
    // next keyed draw rebuilds it.
    if (transparent && newKey == key) return;
    transparent = true;
    key = newKey;
    keyed.reset();
}

// Built on first use and cached; keyed is mutable so the const draw methods can fill it.
const Bitmap::Pixels& Bitmap::keyedPixels() const {
    if (keyed == nullptr) {
        keyed = std::make_unique<Pixels>();
        const juce::Image& source = pixels->image;
        if (source.isValid()) {
            // The new image starts cleared to transparent, so the key-coloured pixels the loop
            // skips stay fully transparent.
            juce::Image image(juce::Image::ARGB, source.getWidth(), source.getHeight(), true);
            const juce::Image::BitmapData in(source, juce::Image::BitmapData::readOnly);
            juce::Image::BitmapData out(image, juce::Image::BitmapData::writeOnly);
            const uint32_t keyRgb = key.rgb();
            for (int y = 0; y < source.getHeight(); ++y)
                for (int x = 0; x < source.getWidth(); ++x) {
                    const juce::Colour c = in.getPixelColour(x, y);
                    // Alpha is masked off, so pixels are matched against the key by RGB alone.
                    const uint32_t rgb = c.getARGB() & 0xffffffu;
                    if (rgb != keyRgb) out.setPixelColour(x, y, c.withAlpha(static_cast<juce::uint8>(255)));
                }
            // Even for an invalid source, keyed is left non-null, so the build is not retried;
            // blit then sees an invalid image and draws nothing.
            keyed->image = image;
        }
    }
    return *keyed;
}

void Bitmap::draw(DrawContext& context, const Rect& dest, Point offset) const {
    blit(context, pixels->image, dest, offset, 1.0f);
}

void Bitmap::drawTransparent(DrawContext& context, const Rect& dest, Point offset) const {
    blit(context, keyedPixels().image, dest, offset, 1.0f);
}

void Bitmap::drawAlphaBlend(DrawContext& context, const Rect& dest, Point offset, uint8_t alpha) const {
    // The keyed image is used only after a key was set; otherwise the opaque pixels are blended.
    const juce::Image& image = transparent ? keyedPixels().image : pixels->image;
    // Alpha 128 gives opacity 128 / 255, about 0.502.
    blit(context, image, dest, offset, static_cast<float>(alpha) / 255.0f);
}

uint32_t Bitmap::pixelAt(int32_t x, int32_t y) const {
    // getWidth answers 0 for an empty bitmap, so every coordinate of an empty bitmap answers 0.
    if (x < 0 || y < 0 || x >= getWidth() || y >= getHeight()) return 0;
    return pixels->image.getPixelAt(x, y).getARGB() & 0xffffffu;
}

}  // namespace obel::gui
