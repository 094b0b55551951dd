// The "Generation settings" dialog: one slider per map feature weight and an OK button.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <string>

namespace obel {

// Shown in a modal dialog window: OK ends that window's modal loop with kAcceptedResult; closing the
// window another way changes nothing.
class MapBuilderSettings : public juce::Component, public juce::Slider::Listener, public juce::Button::Listener {
public:
    static constexpr int kAcceptedResult = 1234;
    static constexpr int kRows = 4;

    MapBuilderSettings();
    ~MapBuilderSettings() override;

    // By the whole key text ("Inst", "Att", "Par", "Matx"); an unknown key sets nothing and reads 0.
    void setWeight(const std::string& key, float value);
    float getWeight(const std::string& key) const;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;

    juce::TextButton& okButton() { return *ok; }

private:
    int rowOf(const std::string& key) const;

    std::array<std::unique_ptr<juce::Label>, kRows> labels;
    std::array<std::unique_ptr<juce::Slider>, kRows> sliders;
    std::unique_ptr<juce::TextButton> ok;
};

}  // namespace obel
