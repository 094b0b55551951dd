// Points, rectangles, colours and mouse-button bits of the editor's drawing layer.
#pragma once

#include <algorithm>
#include <cstdint>

namespace obel::gui {

struct Point {
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const Point& other) const { return x == other.x && y == other.y; }
    bool operator!=(const Point& other) const { return !(*this == other); }
};

// Left and top inside, right and bottom outside for hit tests and view sizes; the draw context's
// outline and fill treat right and bottom as the last pixel (see DrawContext).
struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    static Rect ofSize(int32_t x, int32_t y, int32_t width, int32_t height) { return {x, y, x + width, y + height}; }

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool isEmpty() const { return left >= right || top >= bottom; }
    bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    Rect offsetBy(int32_t dx, int32_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    Rect intersection(const Rect& other) const {
        return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
                std::min(bottom, other.bottom)};
    }
    bool overlaps(const Rect& other) const { return !intersection(other).isEmpty(); }
    bool operator==(const Rect& other) const {
        return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
    }
    bool operator!=(const Rect& other) const { return !(*this == other); }
};

struct Colour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    uint8_t alpha = 255;

    // 0xRRGGBB, opaque.
    static constexpr Colour fromRgb(uint32_t rgb) {
        return {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb), 255};
    }
    uint32_t rgb() const { return (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue; }
    bool operator==(const Colour& o) const {
        return red == o.red && green == o.green && blue == o.blue && alpha == o.alpha;
    }
};

// The key colour of the editor's bitmaps: pixels of this colour are not drawn by keyed draws.
constexpr Colour kMagenta = Colour::fromRgb(0xff00ff);

// Mouse-button and modifier bits passed with every mouse event.
namespace buttons {
constexpr int32_t kLeft = 1 << 1;
constexpr int32_t kMiddle = 1 << 2;
constexpr int32_t kRight = 1 << 3;
constexpr int32_t kShift = 1 << 4;
constexpr int32_t kControl = 1 << 5;
constexpr int32_t kAlt = 1 << 6;
}  // namespace buttons

}  // namespace obel::gui
