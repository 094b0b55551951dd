// The Sound MAP's category filter: one tick toggle per category and an all/none place; keeps a
// 12-bit category mask and announces each change.
#pragma once

#include "soundmap/PresetMapButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace obel {

class CInstSelectorComponent : public juce::Component, public juce::ChangeBroadcaster, public juce::Button::Listener {
public:
    static constexpr int kCategories = 12;
    static constexpr int kAllCategories = 4095;

    CInstSelectorComponent();
    ~CInstSelectorComponent() override;

    // Bit k: category k is shown.
    int getCategoryMask() const { return categoryMask; }
    // With Shift held only category k stays on; else its bit follows the toggle. Announces the change.
    void setCategoryToggled(int category, bool toggled);
    // Each toggle on exactly when its bit is set; no button callbacks follow.
    void setButtonStates(int mask);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    juce::ToggleButton& toggle(int category) { return *toggles[static_cast<std::size_t>(category)]; }
    PresetMapButton& icon(int category) { return *icons[static_cast<std::size_t>(category)]; }
    juce::ImageButton& allButton() { return *all; }
    juce::ImageButton& noneButton() { return *none; }

private:
    int categoryMask = kAllCategories;
    std::unique_ptr<juce::ImageButton> all, none;
    std::array<std::unique_ptr<juce::ToggleButton>, kCategories> toggles;
    std::array<std::unique_ptr<PresetMapButton>, kCategories> icons;
};

}  // namespace obel
