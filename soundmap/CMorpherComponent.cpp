// The morph pad's layout, drawing and commands.
#include "soundmap/CMorpherComponent.h"

#include "platform/gui/CMapLookAndFeel.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapImages.h"
#include "soundmap/PresetMapEntry.h"
#include "soundmap/ShownName.h"

#include <cmath>
#include <sstream>

namespace obel {

namespace {

// One slot's fixed geometry on the 512-pixel pad: the point weights are measured from, the bounds
// of its marker and name label, where its caption is drawn, the id a marker click sends, and the
// name used for the marker and in comparePresets.
struct Corner {
    juce::Point<float> position;
    juce::Rectangle<int> marker, label, text;
    const char* padText;
    const char* actionId;
    const char* compassName;
};

// Indexed by slot in the order north, east, south, west; the captions do not follow that order
// (north reads Snap #2).
const Corner kCorners[CMorpherUtil::kSlots] = {
    {{256, 32}, {240, 33, 32, 32}, {272, 72, 104, 16}, {295, 55, 57, 14}, "Snap #2", "FN", "North"},
    {{480, 256}, {447, 240, 32, 32}, {360, 296, 104, 16}, {403, 276, 57, 14}, "Snap #4", "FE", "East"},
    {{256, 480}, {240, 447, 32, 32}, {128, 440, 104, 16}, {151, 424, 57, 14}, "Snap #3", "FS", "South"},
    {{32, 256}, {34, 240, 32, 32}, {40, 224, 104, 16}, {59, 204, 57, 14}, "Snap #1", "FW", "West"},
};

}  // namespace

CMorpherComponent::CMorpherComponent(ISoundMapSupport& mapSupport) {
    pad = mapImage(MapImage::morphPad);
    // Each label starts with placeholder text and lets clicks through, so a press over a name
    // still starts a morph.
    for (int k = 0; k < kSlots; ++k) {
        const auto slot = static_cast<std::size_t>(k);
        auto& label = labels[slot];
        label = std::make_unique<juce::Label>("new label", "<no preset loaded>");
        label->setFont(juce::Font(15.0f, juce::Font::plain));
        label->setJustificationType(juce::Justification::centredLeft);
        label->setEditable(false, false, false);
        label->setColour(juce::Label::textColourId, kMapLight);
        label->setColour(juce::TextEditor::textColourId, juce::Colours::black);
        label->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00000000));
        label->setInterceptsMouseClicks(false, false);
        addAndMakeVisible(*label);

        // Markers start hidden and appear only once setSnapshot fills their slot.
        auto& marker = markers[slot];
        marker = std::make_unique<PresetMapButton>(juce::String("corner ") + kCorners[k].compassName);
        marker->addListener(this);
        addChildComponent(*marker);
        positions[slot] = kCorners[k].position;
    }
    // Runs after positions are filled, as it builds the arrow overlay from them; it also empties
    // every slot's source and block.
    attach(*this, mapSupport);
    setSize(kSize, kSize);
}

CMorpherComponent::~CMorpherComponent() {
    for (auto& marker : markers) marker->removeListener(this);
}

void CMorpherComponent::setSnapshot(const PresetMapEntry* entry, int slot) {
    // A bad slot or a null entry leaves everything as it was.
    if (slot < 0 || slot >= kSlots || entry == nullptr) return;
    const auto index = static_cast<std::size_t>(slot);
    sources[index] = entry;
    labels[index]->setText(shownName(entry->name), juce::sendNotificationAsync);
    markers[index]->setCategory(entry->category);
    markers[index]->setShape(PresetMapButton::shapeOf(entry->category), false, true, false);
    markers[index]->repaint();
    markers[index]->setVisible(true);
    // The block stored is the program the plug-in holds at this call, not one read from the entry;
    // the entry gives only the name, marker and map place.
    support->getCurrentProgram(&blocks[index]);
}

juce::String CMorpherComponent::comparePresets() {
    std::ostringstream text;
    // A header line, then one line per pair.
    text << "\n\n\nCouple, Dist. carte\n";
    // Each pair i < j once: six lines with all four slots filled; a pair with an empty slot is
    // left out.
    for (int i = 0; i < kSlots; ++i)
        for (int j = i + 1; j < kSlots; ++j) {
            const PresetMapEntry* a = sources[static_cast<std::size_t>(i)];
            const PresetMapEntry* b = sources[static_cast<std::size_t>(j)];
            if (a == nullptr || b == nullptr) continue;
            // Distance in map coordinates: entries at (100, 200) and (400, 600) give sqrt(300² +
            // 400²) = 500.
            const float dx = a->x - b->x, dy = a->y - b->y;
            text << kCorners[i].compassName << "-" << kCorners[j].compassName << ", " << std::sqrt(dx * dx + dy * dy)
                 << "\n";
        }
    const juce::String result(text.str());
    juce::SystemClipboard::copyTextToClipboard(result);
    return result;
}

void CMorpherComponent::paint(juce::Graphics& g) {
    g.fillAll(juce::Colours::white);
    g.setColour(juce::Colours::black);
    // The pad image fills the whole 512 × 512 area; the captions go on top, then the last gesture
    // arrow from paintOverlay.
    g.drawImage(pad, juce::Rectangle<float>(0.0f, 0.0f, 512.0f, 512.0f));
    g.setColour(kMapLight);
    g.setFont(juce::Font(15.0f, juce::Font::plain));
    for (const Corner& corner : kCorners) g.drawText(corner.padText, corner.text, juce::Justification::centred, true);
    paintOverlay(g);
}

void CMorpherComponent::resized() {
    for (int k = 0; k < kSlots; ++k) {
        // Bounds are fixed pixels from the corner table and do not follow the component's size.
        labels[static_cast<std::size_t>(k)]->setBounds(kCorners[k].label);
        markers[static_cast<std::size_t>(k)]->setBounds(kCorners[k].marker);
    }
}

void CMorpherComponent::mouseDown(const juce::MouseEvent& e) {
    // Base handler first, then the morph: a press applies the whole blended program, a drag sends
    // only live parameters, and a release leaves the gesture arrow drawn.
    juce::Component::mouseDown(e);
    startMorph(e);
}

void CMorpherComponent::mouseDrag(const juce::MouseEvent& e) {
    juce::Component::mouseDrag(e);
    dragMorph(e);
}

void CMorpherComponent::mouseUp(const juce::MouseEvent& e) {
    juce::Component::mouseUp(e);
    endMorph();
}

void CMorpherComponent::buttonClicked(juce::Button* button) {
    // Only the corner markers have this component as listener; the clicked one sends its corner's
    // action id.
    for (int k = 0; k < kSlots; ++k)
        if (button == markers[static_cast<std::size_t>(k)].get()) sendActionMessage(kCorners[k].actionId);
}

}  // namespace obel
