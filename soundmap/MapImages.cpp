// Decoding of the embedded pictures.
#include "soundmap/MapImages.h"

namespace obel {

juce::Image mapImage(MapImage id) {
    const EmbeddedImage png = embeddedMapImage(id);
    return juce::ImageCache::getFromMemory(png.data, png.size);
}

}  // namespace obel
