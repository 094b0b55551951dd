// The Sound MAP's embedded pictures (bar buttons, bar background, morph pad, cursor, zoom and filter
// buttons) by name.
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace obel {

// In the order of soundmap/pictures/pictures.txt, which tools/smapart writes.
// clang-format off
enum class MapImage
{
    barBackground,
    snapNormal1, snapPressed1, snapMarked1,
    snapNormal2, snapPressed2, snapMarked2,
    snapNormal3, snapPressed3, snapMarked3,
    snapNormal4, snapPressed4, snapMarked4,
    previousNormal, previousPressed,
    nextNormal, nextPressed,
    mapNormal, mapPressed,
    listNormal, listPressed,
    compassNormal, compassPressed,
    tool,
    morphPad,
    morphCursor,
    zoomOutNormal, zoomOutPressed,
    zoomInNormal, zoomInPressed,
    zoomActualNormal, zoomActualPressed,
    zoomFitNormal, zoomFitPressed,
    allNormal, allPressed,
    noneNormal, nonePressed,
};
// clang-format on

struct EmbeddedImage {
    const unsigned char* data;
    int size;
};

// PNG data built into the program from soundmap/pictures.
EmbeddedImage embeddedMapImage(MapImage id);
// The picture, decoded once and kept in JUCE's image cache.
juce::Image mapImage(MapImage id);

}  // namespace obel
