// The editor's artwork and fonts, embedded in the plug-in: bitmaps looked up by resource id.
#pragma once

#include <cstddef>

namespace Corvane {
namespace Resources {

// One embedded bitmap. Filmstrips stack their frames vertically: frame k starts at y = k * frameHeight.
struct Bitmap {
    int id;
    int frameWidth;
    int frameHeight;
    int frameCount;
    int keyColour;             // 0xRRGGBB drawn as "not drawn" by keyed draws, or -1 for none
    const unsigned char* png;  // PNG file data
    std::size_t pngSize;
};

// The bitmap with this resource id, or nullptr when the plug-in has none.
const Bitmap* findBitmap(int id);

// Every embedded bitmap, in ascending id order.
const Bitmap* allBitmaps(std::size_t& count);

// TrueType data of the editor's text faces (empty when not embedded).
struct FontData {
    const unsigned char* data;
    std::size_t size;
};
FontData regularFont();
FontData boldFont();

}  // namespace Resources
}  // namespace Corvane
