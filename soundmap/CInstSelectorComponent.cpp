// The category filter's toggles, icons and all/none place.
#include "soundmap/CInstSelectorComponent.h"

#include "soundmap/MapImages.h"

namespace obel {

namespace {

struct CategoryToggle {
    const char* text;
    const char* tooltip;
};

// Indexed by category: entry k labels the toggle whose bit in the mask is 1 << k, so the order
// here fixes which bit each caption controls.
const CategoryToggle kToggles[CInstSelectorComponent::kCategories] = {
    {"Other", "Hide/Show Other Presets"},
    {"Pad", "Hide/Show Pad Presets"},
    {"Bass", "Hide/Show Bass Presets"},
    {"Lead", "Hide/Show Lead Presets"},
    {"EFX", "Hide/Show EFX Presets"},
    {"FM", "Hide/Show FM Presets"},
    {"Brass", "Hide/Show Brass Presets"},
    {"Percussive", "Hide/Show Percussive Presets"},
    {"Sequence", "Hide/Show Sequence/Arp Presets"},
    {"Strings", "Hide/Show Strings Presets"},
    {"Guitar", "Hide/Show Guitar Presets"},
    {"Keyboard", "Hide/Show Keyboard Presets"},
};

// The images neither resize the button now nor lose their proportions, they carry a fully
// transparent overlay colour, and there is no separate hover image; the pressed image shows only
// while the button is held.
std::unique_ptr<juce::ImageButton> makeAllNoneButton(const char* name, const char* tooltip, MapImage normal,
                                                     MapImage pressed) {
    auto button = std::make_unique<juce::ImageButton>(name);
    button->setTooltip(tooltip);
    const juce::Colour none(0x00000000);
    button->setImages(false, true, true, mapImage(normal), 1.0f, none, juce::Image(), 1.0f, none, mapImage(pressed),
                      1.0f, none, 0.0f);
    return button;
}

}  // namespace

CInstSelectorComponent::CInstSelectorComponent() {
    all = makeAllNoneButton("all", "Select all instrument types", MapImage::allNormal, MapImage::allPressed);
    none = makeAllNoneButton("none", "Unselect all instrument types", MapImage::noneNormal, MapImage::nonePressed);
    // Both buttons share one listener and the same bounds; none is added after all, so it sits on
    // top, and the click handler picks which one shows by hiding or showing none.
    for (auto* button : {all.get(), none.get()}) {
        button->addListener(this);
        addAndMakeVisible(*button);
    }
    // Every toggle starts ticked without a callback, matching the initial mask in which all twelve
    // bits are set.
    for (int k = 0; k < kCategories; ++k) {
        auto& toggle = toggles[static_cast<std::size_t>(k)];
        toggle = std::make_unique<juce::ToggleButton>(kToggles[k].text);
        toggle->setTooltip(kToggles[k].tooltip);
        toggle->setColour(juce::ToggleButton::textColourId, juce::Colour(0xFFDCE0DF));
        toggle->setToggleState(true, juce::dontSendNotification);
        toggle->addListener(this);
        if (k > 0) toggle->setExplicitFocusOrder(k);
        addAndMakeVisible(*toggle);
    }
    // The icons only show each category's marker, over the right end of its toggle row (x 107
    // inside the toggle's 8 to 120); nothing listens to them.
    for (int k = 0; k < kCategories; ++k) {
        auto& icon = icons[static_cast<std::size_t>(k)];
        icon = std::make_unique<PresetMapButton>(nullptr, k);
        addAndMakeVisible(*icon);
    }
    setSize(600, 400);
}

CInstSelectorComponent::~CInstSelectorComponent() {
    all->removeListener(this);
    none->removeListener(this);
    for (auto& toggle : toggles) toggle->removeListener(this);
}

void CInstSelectorComponent::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xFF292B2A)); }

void CInstSelectorComponent::resized() {
    for (int k = 0; k < kCategories; ++k) {
        // Rows are 24 pixels apart from y 8, so the last toggle ends at 296, above the all/none
        // place at 307.
        toggles[static_cast<std::size_t>(k)]->setBounds(8, 8 + 24 * k, 112, 24);
        icons[static_cast<std::size_t>(k)]->setBounds(107, 14 + 24 * k, 12, 12);
    }
    // One place: the none button over the all button.
    all->setBounds(42, 307, 38, 23);
    none->setBounds(42, 307, 38, 23);
}

void CInstSelectorComponent::buttonClicked(juce::Button* button) {
    if (button == all.get()) {
        // All sets every bit, ticks each toggle silently and shows none on top, so the next click
        // in that place clears.
        categoryMask = kAllCategories;
        setButtonStates(kAllCategories);
        none->setVisible(true);
        sendChangeMessage();
        return;
    }
    if (button == none.get()) {
        // None clears the mask and hides itself, so the all button underneath takes the next
        // click.
        categoryMask = 0;
        setButtonStates(0);
        none->setVisible(false);
        sendChangeMessage();
        return;
    }
    // Any other sender is a category toggle; its new tick state decides its bit.
    for (int k = 0; k < kCategories; ++k)
        if (button == toggles[static_cast<std::size_t>(k)].get()) {
            setCategoryToggled(k, button->getToggleState());
            return;
        }
}

void CInstSelectorComponent::setCategoryToggled(int category, bool toggled) {
    // An out-of-range category changes nothing and announces nothing.
    if (category < 0 || category >= kCategories) return;
    const int bit = 1 << category;
    // Shift makes a solo and ignores the toggled argument: shift-clicking Bass (k 2) leaves mask 4
    // with only its toggle ticked, whatever was on before.
    if (juce::ModifierKeys::getCurrentModifiers().isShiftDown()) {
        categoryMask = bit;
        setButtonStates(bit);
    } else if (toggled)
        categoryMask |= bit;
    else
        categoryMask &= ~bit;
    // Listeners hear of every accepted call, even when the bit already had that value.
    sendChangeMessage();
}

void CInstSelectorComponent::setButtonStates(int mask) {
    // The updates are silent, so this never re-enters buttonClicked.
    for (int k = 0; k < kCategories; ++k)
        toggles[static_cast<std::size_t>(k)]->setToggleState((mask & (1 << k)) != 0, juce::dontSendNotification);
}

}  // namespace obel
