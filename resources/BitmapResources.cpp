// Lookup over the embedded artwork table.
#include "resources/BitmapResources.h"

#include "resources/EmbeddedArt.h"

#include <algorithm>

namespace Corvane {
namespace Resources {

// Finds the id by binary search, so the embedded table must stay in ascending id order.
const Bitmap* findBitmap(int id) {
    const Bitmap* begin = Embedded::bitmaps;
    const Bitmap* end = begin + Embedded::bitmapCount;
    const Bitmap* found = std::lower_bound(begin, end, id, [](const Bitmap& b, int wanted) { return b.id < wanted; });
    // lower_bound stops at the first id not below the wanted one, which may be a larger id or the
    // end; both give nullptr.
    return (found != end && found->id == id) ? found : nullptr;
}

// Returns the table itself and writes its length through count.
const Bitmap* allBitmaps(std::size_t& count) {
    count = Embedded::bitmapCount;
    return Embedded::bitmaps;
}

FontData regularFont() { return Embedded::regularFont; }
FontData boldFont() { return Embedded::boldFont; }

}  // namespace Resources
}  // namespace Corvane
