// Merging list of painted rectangles.
#include "gui/widgets/DirtyRegion.h"

#include <algorithm>

namespace obel {

namespace {

// Gives the smallest rectangle that holds both a and b. For example, (0,0,10,10) and (5,5,20,8)
// give (0,0,20,10).
gui::Rect bounding(const gui::Rect& a, const gui::Rect& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

}  // namespace

void DirtyRegion::add(const gui::Rect& area) {
    // The empty check comes before the count, so additions grows only for rectangles that can
    // paint something.
    if (area.isEmpty()) return;
    ++additions;
    gui::Rect merged = area;
    // A merge may reach rectangles the new one did not: repeat until nothing overlaps.
    for (bool grown = true; grown;) {
        // Another full pass is needed only if the last merge enlarged the rectangle, because a
        // rectangle skipped earlier may now overlap the larger one. A rectangle that lies inside
        // merged is erased without causing another pass.
        grown = false;
        for (auto it = rectangles.begin(); it != rectangles.end();) {
            if (!it->overlaps(merged)) {
                ++it;
                continue;
            }
            const gui::Rect before = merged;
            merged = bounding(merged, *it);
            grown = grown || merged != before;
            it = rectangles.erase(it);
        }
    }
    rectangles.push_back(merged);
    // The 17th separate rectangle turns the whole list into its single bounding rectangle.
    if (rectangles.size() > kMostRectangles) {
        gui::Rect all = rectangles.front();
        for (const gui::Rect& r : rectangles) all = bounding(all, r);
        rectangles.assign(1, all);
    }
}

bool DirtyRegion::overlaps(const gui::Rect& area) const {
    return std::any_of(rectangles.begin(), rectangles.end(), [&](const gui::Rect& r) { return r.overlaps(area); });
}

int64_t DirtyRegion::area() const {
    int64_t total = 0;
    // The width is widened to 64 bits before the multiply. Since the stored rectangles never
    // overlap, the sum counts each covered pixel once.
    for (const gui::Rect& r : rectangles) total += int64_t(r.width()) * r.height();
    return total;
}

}  // namespace obel
