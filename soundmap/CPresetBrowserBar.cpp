// The browser bar's buttons, their pictures and their action ids.
#include "soundmap/CPresetBrowserBar.h"

#include "soundmap/MapImages.h"

namespace obel {

namespace {

// The browser reads the upper-case id as a recall, which stores into an empty slot, and the
// lower-case id as a store.
struct Snapshot {
    const char* name;     // JUCE component name
    const char* storeId;  // sent without Shift; the lower-case form with Shift
    int number;           // shown to the user
    MapImage normal, pressed, marked;
    int x;
};

// W, N, S, E from left to right, shown as 1 to 4.
const Snapshot kSnapshotButtons[CPresetBrowserBar::kSnapshots] = {
    {"snap W", "FW", 1, MapImage::snapNormal1, MapImage::snapPressed1, MapImage::snapMarked1, 262},
    {"snap N", "FN", 2, MapImage::snapNormal2, MapImage::snapPressed2, MapImage::snapMarked2, 299},
    {"snap S", "FS", 3, MapImage::snapNormal3, MapImage::snapPressed3, MapImage::snapMarked3, 336},
    {"snap E", "FE", 4, MapImage::snapNormal4, MapImage::snapPressed4, MapImage::snapMarked4, 373},
};

// The green tint an image button gets under the mouse.
const juce::Colour kOverOverlay(0x6C49DBAB);

// The tooltip and the button text are both set from the arguments; a null pressed image, as the
// tool button passes, leaves the button without a picture for the down state.
std::unique_ptr<juce::ImageButton> makeButton(const char* name, const juce::String& tooltip, MapImage normal,
                                              const juce::Image& pressed, juce::Colour downOverlay) {
    auto button = std::make_unique<juce::ImageButton>(name);
    button->setTooltip(tooltip);
    button->setButtonText(name);
    // A null over image makes JUCE use the normal picture at 0.8428 opacity with the hover tint;
    // the down overlay tints the pressed picture.
    button->setImages(false, true, true, mapImage(normal), 1.0f, juce::Colour(0x00000000), juce::Image(), 0.8428f,
                      kOverOverlay, pressed, 1.0f, downOverlay, 0.0f);
    return button;
}

}  // namespace

CPresetBrowserBar::CPresetBrowserBar() {
    for (int k = 0; k < kSnapshots; ++k) {
        const Snapshot& s = kSnapshotButtons[k];
        // The store buttons show the plain numbered picture and are always visible.
        store[static_cast<std::size_t>(k)] =
            makeButton(s.name, "Save current preset to snapshot memory #" + juce::String(s.number), s.normal,
                       mapImage(s.pressed), juce::Colour(0x00000000));
    }
    for (int k = 0; k < kSnapshots; ++k) {
        const Snapshot& s = kSnapshotButtons[k];
        // A recall button shows the marked picture at the same position as its store button; it
        // was added later, so it lies on top and takes the clicks once shown.
        recall[static_cast<std::size_t>(k)] = makeButton(
            s.name, "Load preset from snapshot memory #" + juce::String(s.number) + " (press \"Shift\" key to save)",
            s.marked, mapImage(s.pressed), juce::Colour(0x00000000));
    }
    // Fully transparent, so the pressed picture of these buttons shows untinted.
    const juce::Colour viewOverlay(0x00DF3E25);
    back = makeButton("prev", "Load previous preset from navigation history", MapImage::previousNormal,
                      mapImage(MapImage::previousPressed), viewOverlay);
    forward = makeButton("next", "Load next preset in navigation history", MapImage::nextNormal,
                         mapImage(MapImage::nextPressed), viewOverlay);
    presetName = std::make_unique<juce::TextEditor>("preset");
    presetName->setTooltip("Current preset name");
    presetName->setMultiLine(false, true);
    presetName->setReturnKeyStartsNewLine(false);
    presetName->setReadOnly(true);
    presetName->setScrollbarsShown(false);
    presetName->setCaretVisible(false);
    presetName->setPopupMenuEnabled(false);
    presetName->setColour(juce::TextEditor::textColourId, juce::Colour(0xFF00FF00));
    presetName->setColour(juce::TextEditor::backgroundColourId, juce::Colour(0x00FFFFFF));
    presetName->setColour(juce::TextEditor::shadowColourId, juce::Colour(0x00000000));
    presetName->setColour(juce::TextEditor::outlineColourId, juce::Colour(0x00000000));
    presetName->setText(kNoPresetName);
    mapView = makeButton("show map", "Show presets using a map", MapImage::mapNormal, mapImage(MapImage::mapPressed),
                         viewOverlay);
    listView = makeButton("show list", "Show presets using a traditional list", MapImage::listNormal,
                          mapImage(MapImage::listPressed), viewOverlay);
    // The tool button has no tooltip and no pressed picture, and stays hidden after setup.
    tool = makeButton("tool", {}, MapImage::tool, juce::Image(), juce::Colour(0x8FDF3E25));
    morpherView = makeButton("show morpher", "Show preset morpher view", MapImage::compassNormal,
                             mapImage(MapImage::compassPressed), viewOverlay);

    // The bar listens to all of its buttons and turns each click into an action message in
    // buttonClicked.
    for (auto* child : {store[0].get(), store[1].get(), store[2].get(), store[3].get(), recall[0].get(),
                        recall[1].get(), recall[2].get(), recall[3].get(), back.get(), forward.get()}) {
        child->addListener(this);
        addAndMakeVisible(*child);
    }
    addAndMakeVisible(*presetName);
    for (auto* child : {mapView.get(), listView.get(), tool.get(), morpherView.get()}) {
        child->addListener(this);
        addAndMakeVisible(*child);
    }
    background = mapImage(MapImage::barBackground);
    // The browser enables back and forward once a history exists.
    back->setEnabled(false);
    forward->setEnabled(false);
    tool->setVisible(false);
    // No snapshot is marked at first; setSnapshotMarked shows a recall button when its slot is
    // filled.
    for (auto& button : recall) button->setVisible(false);
    setSize(kWidth, kHeight);
}

CPresetBrowserBar::~CPresetBrowserBar() {
    // The buttons themselves are destroyed with their owning members after this.
    for (auto* child : {store[0].get(), store[1].get(), store[2].get(), store[3].get(), recall[0].get(),
                        recall[1].get(), recall[2].get(), recall[3].get(), back.get(), forward.get(), mapView.get(),
                        listView.get(), tool.get(), morpherView.get()})
        child->removeListener(this);
}

void CPresetBrowserBar::paint(juce::Graphics& g) {
    g.fillAll(juce::Colour(0xFF8C8C8C));
    g.setColour(juce::Colours::black);
    // The background picture is stretched over the whole bar on top of the grey fill.
    g.drawImage(background,
                juce::Rectangle<float>(0.0f, 0.0f, static_cast<float>(kWidth), static_cast<float>(kHeight)));
}

void CPresetBrowserBar::resized() {
    back->setBounds(7, 5, 38, 23);
    forward->setBounds(44, 5, 38, 23);
    presetName->setBounds(87, 7, 137, 19);
    for (int k = 0; k < kSnapshots; ++k) {
        // A slot's store and recall buttons share one place, so the marked picture replaces the
        // plain one once shown.
        store[static_cast<std::size_t>(k)]->setBounds(kSnapshotButtons[k].x, 5, 38, 23);
        recall[static_cast<std::size_t>(k)]->setBounds(kSnapshotButtons[k].x, 5, 38, 23);
    }
    tool->setBounds(446, 2, 24, 24);
    mapView->setBounds(521, 5, 38, 23);
    listView->setBounds(558, 5, 38, 23);
    morpherView->setBounds(595, 5, 38, 23);
}

juce::String CPresetBrowserBar::actionIdOf(const juce::Button* button, bool shift) const {
    // Both buttons of a slot give the same id: Shift picks the lower-case form, so holding it
    // stores even on a marked slot.
    for (int k = 0; k < kSnapshots; ++k)
        if (button == store[static_cast<std::size_t>(k)].get() || button == recall[static_cast<std::size_t>(k)].get()) {
            const juce::String id(kSnapshotButtons[k].storeId);
            return shift ? id.toLowerCase() : id;
        }
    if (button == back.get()) return "<";
    if (button == forward.get()) return ">";
    if (button == mapView.get()) return "SM";
    if (button == listView.get()) return "SL";
    if (button == tool.get()) return "T";
    if (button == morpherView.get()) return "SMo";
    // A button the bar does not know gives an empty id, which buttonClicked does not send.
    return {};
}

void CPresetBrowserBar::buttonClicked(juce::Button* button) {
    // Shift is read when the click is handled, not when the button was pressed.
    const bool shift = juce::ModifierKeys::getCurrentModifiers().isShiftDown();
    const juce::String id = actionIdOf(button, shift);
    // Listeners get the id through JUCE's action broadcaster.
    if (id.isNotEmpty()) sendActionMessage(id);
}

void CPresetBrowserBar::setButtonEnabled(const juce::String& id, bool enabled) {
    juce::Button* button = nullptr;
    if (id == "<")
        button = back.get();
    else if (id == ">")
        button = forward.get();
    else if (id == "SM")
        button = mapView.get();
    else if (id == "SL")
        button = listView.get();
    else if (id == "SMo")
        button = morpherView.get();
    else if (id == "T")
        button = tool.get();
    else
        for (int k = 0; k < kSnapshots; ++k)
            if (id == kSnapshotButtons[k].storeId) button = store[static_cast<std::size_t>(k)].get();
    // An unknown id leaves every button as it was.
    if (button != nullptr) button->setEnabled(enabled);
}

void CPresetBrowserBar::setPresetName(const juce::String& name) { presetName->setText(name, true); }

void CPresetBrowserBar::setSnapshotMarked(const juce::String& id, bool marked) {
    for (int k = 0; k < kSnapshots; ++k)
        if (id == kSnapshotButtons[k].storeId) recall[static_cast<std::size_t>(k)]->setVisible(marked);
}

}  // namespace obel
