// Lookup over the embedded artwork table.
#include "resources/BitmapResources.h"

#include <algorithm>

namespace Corvane {
namespace Resources {

namespace {
// Filled by the artwork generator's output as it is added to the build.
const Bitmap* table(std::size_t& count)
{
    count = 0;
    return nullptr;
}
} // namespace

const Bitmap* findBitmap(int id)
{
    std::size_t count = 0;
    const Bitmap* bitmaps = table(count);
    const Bitmap* end = bitmaps + count;
    const Bitmap* found = std::lower_bound(bitmaps, end, id,
                                           [](const Bitmap& b, int wanted) { return b.id < wanted; });
    return (found != end && found->id == id) ? found : nullptr;
}

const Bitmap* allBitmaps(std::size_t& count)
{
    return table(count);
}

FontData regularFont() { return {nullptr, 0}; }
FontData boldFont() { return {nullptr, 0}; }

} // namespace Resources
} // namespace Corvane
