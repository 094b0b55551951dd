// Modulation panel: matrix slots, their enabling rule and the cover button.
#include "gui/editor/ObelModulationPanel.h"

#include "gui/editor/ObelPanel.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/InstrumentInterface.h"

namespace obel {

namespace {
constexpr int kSourceDescriptor = 0;
constexpr int kDestinationDescriptor = 1;
constexpr int kAmountKnobDescriptor = 2;
constexpr int kCoverButtonDescriptor = 25;
// The cover counts as open above 0.5. The constructor, parameterChanged and buttonPressed all use
// this value.
constexpr float kOpenAbove = 0.5f;
}  // namespace

ObelModulationPanel::ObelModulationPanel(InstrumentInterface* instrument, ObelGuiInterface* gui)
    : APanel(instrument, gui), obelGui(gui) {
    // Both flags are set before build(), which draws the cover button from coverOpen.
    several = gui->selectedVoiceCount() > 1;
    coverOpen = instrument->getParameter(kCoverId) > kOpenAbove;
    build();
    updateEnabling();
}

void ObelModulationPanel::build() {
    for (int column = 0; column < 2; ++column) {
        // Slot r = 5 * column + k: column 0 holds slots 0 to 4 and column 1 holds slots 5 to 9.
        const int sourceX = column == 0 ? 35 : 162, destinationX = column == 0 ? 106 : 233;
        for (int k = 0; k < 5; ++k) {
            const int r = 5 * column + k;
            sources[r] = new AChoice(obelGui->getChoiceDescriptor(kSourceDescriptor), instrument,
                                     patchZeroId(ExtendedIndex::MODULATION01_INPUT) + 2 * r);
            sources[r]->setBounds(sourceX, 38 + 26 * k, 42, 14);
            addChild(sources[r]);
            destinations[r] = new AChoice(obelGui->getChoiceDescriptor(kDestinationDescriptor), instrument,
                                          patchZeroId(ExtendedIndex::MODULATION01_OUTPUT) + 2 * r);
            destinations[r]->setBounds(destinationX, 38 + 26 * k, 42, 14);
            addChild(destinations[r]);
        }
    }
    for (int r = 0; r < kSlotCount; ++r) {
        amounts[r] = new AKnob(obelGui->getKnobDescriptor(kAmountKnobDescriptor), instrument,
                               patchZeroId(PatchIndex::MODULATION01_AMOUNT) + r, -1, true);
        // The amount ids advance by 1 per slot. Slot 7 sits at (207, 86), which is 4 pixels above
        // its choices' row at y = 90.
        amounts[r]->setPosition(r < 5 ? 80 : 207, 34 + 26 * (r % 5));
        addChild(amounts[r]);
    }
    coverButton = new AButton(obelGui->getButtonDescriptor(kCoverButtonDescriptor), instrument);
    coverButton->setState(coverOpen ? 1 : 0);
    coverButton->setListener(this);
    coverButton->setBounds(31, 157, 15, 19);
    addChild(coverButton);
    // Cover changes then arrive in parameterChanged. The destructor removes this registration
    // first.
    obelGui->addReceptor(kCoverId, this);
}

ObelModulationPanel::~ObelModulationPanel() {
    obelGui->removeReceptor(kCoverId, this);
    for (int r = 0; r < kSlotCount; ++r) {
        removeChild(sources[r]);
        delete sources[r];
        removeChild(destinations[r]);
        delete destinations[r];
    }
    for (AKnob* knob : amounts) {
        removeChild(knob);
        delete knob;
    }
    removeChild(coverButton);
    delete coverButton;
}

// Every slot's three controls get the same enabled state from isMatrixEnabled(), then show the
// current value again. The panel is then redrawn as a whole.
void ObelModulationPanel::updateEnabling() {
    const bool enabled = isMatrixEnabled();
    for (int r = 0; r < kSlotCount; ++r) {
        sources[r]->setEnabled(enabled);
        destinations[r]->setEnabled(enabled);
        amounts[r]->setEnabled(enabled);
        sources[r]->refresh();
        destinations[r]->refresh();
        amounts[r]->updateFromSelection();
    }
    invalidate();
}

void ObelModulationPanel::voiceSelectionChanged(bool multiple) {
    several = multiple;
    updateEnabling();
}

void ObelModulationPanel::parameterChanged(int, float value) {
    // Only kCoverId is registered, so the id argument is not checked.
    coverOpen = value > kOpenAbove;
    coverButton->setState(coverOpen ? 1 : 0);
    updateEnabling();
}

void ObelModulationPanel::buttonPressed(AButton*, int32_t) {
    // When the root panel's finishCoverMotion() answers true, this press is used up and the cover
    // is not toggled.
    if (auto* root = dynamic_cast<ObelPanel*>(parentPanel()); root != nullptr && root->finishCoverMotion()) return;
    // The same threshold as everywhere else the cover is read.
    if (instrument->getParameter(kCoverId) > kOpenAbove) {
        instrument->setParameter(kCoverId, 0.0f);
        coverButton->setState(0);
        coverOpen = false;
    } else {
        instrument->setParameter(kCoverId, 1.0f);
        coverButton->setState(1);
        coverOpen = true;
    }
    updateEnabling();
}

}  // namespace obel
