// The navigator's current-preset marker.
#include "soundmap/CMapNavigator.h"

#include "soundmap/PresetMapEntry.h"

namespace obel {

CMapNavigator::CMapNavigator(juce::ObservableViewport* viewport)
    : juce::ViewportNavigator(viewport), marker(nullptr, 0) {
    // Ticked and click-through, so it draws as selected while presses reach the navigator beneath;
    // it stays hidden until a preset is set.
    marker.setSize(kMarkerSize, kMarkerSize);
    marker.setToggleState(true, juce::dontSendNotification);
    marker.setInterceptsMouseClicks(false, false);
    addChildComponent(marker);
}

void CMapNavigator::setCurrentPreset(const PresetMapEntry* entry) {
    marker.setVisible(entry != nullptr);
    if (entry == nullptr) return;
    marker.setCategory(entry->category);
    // Map coordinates span 0 to 1024 and scale to the navigator's size: x 512 on a 200-pixel-wide
    // navigator puts the marker's top-left corner at 100, not its centre.
    marker.setTopLeftPosition(static_cast<int>(static_cast<float>(getWidth()) * entry->x / 1024.0f),
                              static_cast<int>(static_cast<float>(getHeight()) * entry->y / 1024.0f));
}

}  // namespace obel
