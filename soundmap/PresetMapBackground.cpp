// The map's background picture as a JUCE image, and its PNG file.
#include "soundmap/PresetMapData.h"

#include "presets/CCPFileIO.h"
#include "soundmap/CorvaneFileOutputStream.h"
#include "soundmap/ISoundMapSupport.h"

#include <juce_graphics/juce_graphics.h>

namespace obel {

juce::Image PresetMapData::renderBackground(const StopRequest& stop) const {
    const std::vector<std::uint8_t> pixels = renderBackgroundPixels(stop);
    if (pixels.empty()) return {};
    juce::Image image(juce::Image::RGB, kMapSize, kMapSize, false);
    juce::Image::BitmapData bitmap(image, juce::Image::BitmapData::writeOnly);
    for (int j = 0; j < kMapSize; ++j)
        for (int i = 0; i < kMapSize; ++i) {
            const std::uint8_t* rgb =
                &pixels[(static_cast<std::size_t>(j) * kMapSize + static_cast<std::size_t>(i)) * 3];
            bitmap.setPixelColour(i, j, juce::Colour(rgb[0], rgb[1], rgb[2]));
        }
    return image;
}

void PresetMapData::buildBackgroundImage(ISoundMapSupport& support, const StopRequest& stop) const {
    // Rendered before the old picture goes, so that a stopped build keeps it.
    const juce::Image image = renderBackground(stop);
    if (!image.isValid()) return;
    auto file = createFileIO(support.getPathSettings());
    const std::string path = support.getMapBackgroundPath(false);
    file->deleteFile(path.c_str());
    if (file->openInDataFolder(path.c_str(), "wb") != kFileOk) return;
    {
        CorvaneFileOutputStream stream(*file);
        juce::PNGImageFormat().writeImageToStream(image, stream);
    }
    file->close();
}

}  // namespace obel
