// The tables that the build generates from resources/bitmaps and resources/fonts.
#pragma once

#include "resources/BitmapResources.h"

namespace Corvane {
namespace Resources {
namespace Embedded {

extern const Bitmap bitmaps[];  // ascending ids
extern const std::size_t bitmapCount;
extern const FontData regularFont;
extern const FontData boldFont;

}  // namespace Embedded
}  // namespace Resources
}  // namespace Corvane
