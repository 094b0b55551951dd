// The morph pad: the four snapshot presets at its edges, a press and drag blends them.
#pragma once

#include "soundmap/CMorpherUtil.h"
#include "soundmap/PresetMapButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace obel {

class CMorpherComponent : public juce::Component,
                          public CMorpherUtil,
                          public juce::ActionBroadcaster,
                          public juce::Button::Listener {
public:
    static constexpr int kSize = 512;

    explicit CMorpherComponent(ISoundMapSupport& support);
    ~CMorpherComponent() override;

    // The slot (0 north, 1 east, 2 south, 3 west) takes the entry and the plug-in's current program.
    void setSnapshot(const PresetMapEntry* entry, int slot);
    // Puts the map distances between the filled slots on the clipboard, and answers the text.
    juce::String comparePresets();
    void showInfos() {}

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void buttonClicked(juce::Button* button) override;

    PresetMapButton& cornerMarker(int slot) { return *markers[static_cast<std::size_t>(slot)]; }
    juce::Label& nameLabel(int slot) { return *labels[static_cast<std::size_t>(slot)]; }

private:
    juce::Image pad;
    std::array<std::unique_ptr<juce::Label>, kSlots> labels;
    std::array<std::unique_ptr<PresetMapButton>, kSlots> markers;
};

}  // namespace obel
