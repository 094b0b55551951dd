// The Sound MAP's navigator: the viewport mini-map with a marker on the current preset.
#pragma once

#include "soundmap/PresetMapButton.h"
#include "soundmap/ViewportNavigator.h"

namespace obel {

class CMapNavigator : public juce::ViewportNavigator {
public:
    static constexpr int kMarkerSize = 9;

    explicit CMapNavigator(juce::ObservableViewport* viewport);

    // Shows the marker at the entry's place (hidden for none).
    void setCurrentPreset(const PresetMapEntry* entry);
    PresetMapButton& currentMarker() { return marker; }

private:
    PresetMapButton marker;
};

}  // namespace obel
