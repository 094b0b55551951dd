// Layout and behaviour of the generation-settings dialog.
#include "soundmap/MapBuilderSettings.h"

namespace obel {

namespace {
// One dialog row per weight. `key` is the text that setWeight and getWeight match, the same texts
// that MapFeatureWeights::get and set accept.
struct SettingsRow {
    const char* label;
    const char* sliderName;
    const char* key;
};
// The array is sized by kRows, so listing more rows than kRows does not compile.
constexpr SettingsRow kSettingsRows[MapBuilderSettings::kRows] = {
    {"Instrument Weight:", "slider inst", "Inst"},
    {"Attributes Weight:", "slider attribs", "Att"},
    {"Parameters Weight:", "slider params", "Par"},
    {"Matrix Weight:", "slider matrix", "Matx"},
};
const juce::Colour kDialogBackground(41, 43, 42);
const juce::Colour kDialogText(220, 224, 223);
}  // namespace

// Builds one label and one slider per row in table order, so a row's index ties its label, its
// slider and its key together.
MapBuilderSettings::MapBuilderSettings() {
    for (int row = 0; row < kRows; ++row) {
        auto& label = labels[static_cast<std::size_t>(row)];
        label = std::make_unique<juce::Label>("new label", kSettingsRows[row].label);
        label->setFont(juce::Font(15.0f, juce::Font::plain));
        label->setJustificationType(juce::Justification::centredLeft);
        label->setEditable(false, false, false);
        label->setColour(juce::Label::textColourId, kDialogText);
        label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
        addAndMakeVisible(*label);

        auto& slider = sliders[static_cast<std::size_t>(row)];
        slider = std::make_unique<juce::Slider>(kSettingsRows[row].sliderName);
        // An interval of 0 leaves the slider continuous between 0 and 10.
        slider->setRange(0.0, 10.0, 0.0);
        slider->setSliderStyle(juce::Slider::LinearHorizontal);
        slider->setTextBoxStyle(juce::Slider::TextBoxRight, false, 80, 20);
        slider->addListener(this);
        addAndMakeVisible(*slider);
    }
    ok = std::make_unique<juce::TextButton>("new button");
    ok->setButtonText("OK");
    ok->setColour(juce::TextButton::buttonColourId, kDialogBackground);
    ok->setColour(juce::TextButton::textColourOnId, kDialogText);
    ok->addListener(this);
    addAndMakeVisible(*ok);
    // setSize comes last because it can call resized(), which needs every child to exist.
    setSize(500, 220);
}

// Removes itself as a listener before the member pointers destroy the sliders and the button.
MapBuilderSettings::~MapBuilderSettings() {
    for (auto& slider : sliders) slider->removeListener(this);
    ok->removeListener(this);
}

// Matches the key exactly and case-sensitively; gives -1 for an unknown key.
int MapBuilderSettings::rowOf(const std::string& key) const {
    for (int row = 0; row < kRows; ++row)
        if (key == kSettingsRows[row].key) return row;
    return -1;
}

void MapBuilderSettings::setWeight(const std::string& key, float value) {
    const int row = rowOf(key);
    // The asynchronous notification only reaches sliderValueChanged, which does nothing.
    if (row >= 0) sliders[static_cast<std::size_t>(row)]->setValue(value, juce::sendNotificationAsync);
}

float MapBuilderSettings::getWeight(const std::string& key) const {
    const int row = rowOf(key);
    return row >= 0 ? static_cast<float>(sliders[static_cast<std::size_t>(row)]->getValue()) : 0.0f;
}

void MapBuilderSettings::paint(juce::Graphics& g) { g.fillAll(kDialogBackground); }

// Rows sit 24 pixels apart from y = 8, so the fourth ends at 104, above the OK button at 144.
void MapBuilderSettings::resized() {
    for (int row = 0; row < kRows; ++row) {
        labels[static_cast<std::size_t>(row)]->setBounds(8, 8 + 24 * row, 150, 24);
        sliders[static_cast<std::size_t>(row)]->setBounds(184, 8 + 24 * row, 280, 24);
    }
    ok->setBounds(209, 144, 150, 24);
}

// Nothing happens on a change; callers read the values through getWeight.
void MapBuilderSettings::sliderValueChanged(juce::Slider*) {}

void MapBuilderSettings::buttonClicked(juce::Button* button) {
    if (button != ok.get()) return;
    // Outside a DialogWindow, OK does nothing.
    if (auto* dialog = findParentComponentOfClass<juce::DialogWindow>()) dialog->exitModalState(kAcceptedResult);
}

}  // namespace obel
