// The areas of the offscreen painted in one pass of the widget tree, to be copied to the window.
#pragma once

#include "platform/gui/Geometry.h"

#include <cstdint>
#include <vector>

namespace obel {

// A short list of rectangles (offscreen pixels). Overlapping rectangles merge into their bounding
// rectangle, so the list holds no pixel twice; past kMostRectangles the whole list becomes one
// bounding rectangle, which keeps a pass over many scattered widgets cheap to copy.
// Message thread only.
class DirtyRegion {
public:
    static constexpr std::size_t kMostRectangles = 16;

    // Empty rectangles are ignored.
    void add(const gui::Rect& area);
    bool overlaps(const gui::Rect& area) const;
    bool isEmpty() const { return rectangles.empty(); }
    void clear() { rectangles.clear(); }
    // Pixels covered.
    int64_t area() const;
    const std::vector<gui::Rect>& getRectangles() const { return rectangles; }
    // Grows with every non-empty add, merged or not: a caller sees whether a call it made added
    // anything.
    uint64_t getAdditionCount() const { return additions; }

private:
    std::vector<gui::Rect> rectangles;
    uint64_t additions = 0;
};

}  // namespace obel
