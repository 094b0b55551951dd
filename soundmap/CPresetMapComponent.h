// The map canvas: the background picture and one marker per preset; a click on a marker selects its
// preset, a press on the canvas morphs between the four nearest, the right button rebuilds the map.
#pragma once

#include "soundmap/CMorpherUtil.h"
#include "soundmap/ModalUi.h"
#include "soundmap/PresetMapButton.h"
#include "soundmap/PresetMapData.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace obel {

class IPresetSelector;

class CPresetMapComponent : public juce::Component, public juce::Button::Listener, public CMorpherUtil {
public:
    static constexpr int kMapUnits = 1024;

    explicit CPresetMapComponent(ISoundMapSupport& support);
    ~CPresetMapComponent() override;

    void setSelector(IPresetSelector* selector) { selectionListener = selector; }
    void setZoom(float factor);
    float getZoom() const { return zoom; }
    // Bit k shows the markers of category k.
    void setCategoryMask(int mask);
    // The listed entries' markers on (and shown when asked), every other marker off.
    void highlightEntries(const PresetMapEntry* const* list, int count, bool makeVisible);
    // The four nearest visible markers to the point (canvas pixels) into the morph's slots; answers
    // how many were found.
    int findNearestFour(float mx, float my);

    const PresetMapData& entries() const { return data; }
    PresetMapButton& marker(int index) { return *markers[static_cast<std::size_t>(index)]; }
    int markerCount() const { return static_cast<int>(markers.size()); }

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;

private:
    // The rebuild's questions, one after the other as their answers come from the message loop:
    // the menu, the OK/Cancel box, the build, "Rebuild complete", then the listener's mapRebuilt.
    void offerRebuild();
    void rebuildMap();
    void runRebuild();
    void endRebuild();

    PresetMapData data;
    std::vector<std::unique_ptr<PresetMapButton>> markers;
    juce::Image background;
    float zoom = 1.0f;
    IPresetSelector* selectionListener = nullptr;
    std::array<float, kSlots> slotDistances{};
    // The rebuild's open question: a canvas deleted meanwhile (its window closed with the editor or
    // the instance) takes it off the screen, stops the build, and hears no answer.
    std::unique_ptr<ModalUi::Pending> rebuildStep;
    // The box telling that a press's source names no preset now; it goes with the canvas.
    std::unique_ptr<ModalUi::Pending> notice;
};

}  // namespace obel
