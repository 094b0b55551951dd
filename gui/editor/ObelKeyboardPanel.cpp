// Keyboard panel: tables of its controls in child order, the preset-voice rows and the key lights.
#include "gui/editor/ObelKeyboardPanel.h"

#include "gui/editor/ObelInterface.h"
#include "gui/widgets/AKeyboards.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/ASwitch.h"
#include "parameters/ParameterIds.h"

namespace obel {

namespace {

using P = PatchIndex;
using E = ExtendedIndex;

// Each control's parameter id, the index of the descriptor that build() asks the GUI interface for
// (which sets the control's look), and its top-left corner in the panel.
struct Place {
    int id;
    int descriptor;
    int x;
    int y;
};

// The arrays are sized by the panel's count constants, so an extra entry fails to compile. Within
// each table, the order is the order in which build() adds the controls as children.
constexpr Place kSliders[ObelKeyboardPanel::kSliderCount] = {
    {kSubWaveId, 8, 233, 9},    {kArpModeId, 7, 169, 67},     {kArpOctaveId, 9, 197, 67},
    {kArpRepeatId, 9, 224, 67}, {kSustainTimeId, 2, 71, 137}, {kPortamentoId, 0, 93, 137},
};
// Patch-0 ids: a move writes the same word of every selected patch, and the shown value comes from
// the first. That is why voiceSelectionChanged refreshes these controls.
constexpr Place kVoiceSliders[ObelKeyboardPanel::kVoiceSliderCount] = {
    {patchZeroId(E::RANGE1), 0, 359, 9},
    {patchZeroId(E::RANGE2), 0, 396, 9},
};
constexpr Place kKnobs[ObelKeyboardPanel::kKnobCount] = {
    {kRingAttackId, 5, 99, 19},           {kRingDecayId, 5, 120, 19},           {kRingDepthId, 4, 141, 19},
    {kRingSpeedId, 3, 162, 19},           {kRingModulationId, 4, 183, 19},      {kSubSpeedId, 3, 265, 19},
    {kSubAmountVcoId, 3, 286, 19},        {kSubAmountVcfId, 7, 307, 19},        {kSubAmountVcaId, 4, 328, 19},
    {kBrillianceId, 7, 699, 19},          {kResonanceId, 6, 720, 19},           {kTouchInitialId, 3, 754, 19},
    {kTouchSpeedId, 3, 775, 19},          {kTouchAmountVcoId, 3, 796, 19},      {kTouchAmountVcfId, 7, 817, 19},
    {kKeyScalingFirstId, 8, 851, 19},     {kKeyScalingFirstId + 1, 8, 872, 19}, {kKeyScalingFirstId + 2, 9, 893, 19},
    {kKeyScalingFirstId + 3, 9, 914, 19},
};
// Knobs from index 15 to the end of kKnobs, which are the four kKeyScalingFirstId entries (15 to
// 18), are built with setInverted(true).
constexpr int kFirstInvertedKnob = 15;  // the key scaling knobs turn the other way
constexpr Place kVoiceKnobs[ObelKeyboardPanel::kVoiceKnobCount] = {
    {patchZeroId(P::DETUNE), 3, 72, 19},
    {patchZeroId(P::MIXE), 5, 678, 19},
};
// All of these use knob descriptor 0.
constexpr Place kOtherKnobs[ObelKeyboardPanel::kOtherKnobCount] = {
    {kVolumeId, 0, 947, 24},       {kModulationWheelId, 0, 40, 17}, {kArpSpeedId, 0, 62, 85},
    {kChorusSpeedId, 0, 118, 135}, {kChorusDepthId, 0, 144, 135},   {kDelayTimeId, 0, 182, 135},
    {kDelayDepthId, 0, 215, 135},  {kDelayDryWetId, 0, 248, 135},   {kPitchBendCoarseId, 0, 797, 85},
};
// learnable goes to ASwitch's constructor as its last argument. In the table below, only the
// modulation-to-vibrato switch passes false.
struct SwitchPlace {
    Place place;
    bool learnable;
};
constexpr SwitchPlace kSwitches[ObelKeyboardPanel::kSwitchCount] = {
    {{kModulationToVibratoId, 9, 30, 43}, false},
    {{kArpSyncId, 1, 38, 89}, true},
    {{kArpHoldId, 1, 121, 89}, true},
    {{kArpPlayId, 1, 94, 89}, true},
    {{kExpressionPedalId, 1, 29, 142}, true},
    {{kWahPedalId, 1, 29, 157}, true},
    {{kPedalSustainOnId, 0, 30, 201}, true},
    {{kPedalPortamentoOnId, 0, 51, 201}, true},
    {{kSustainModeId, 0, 73, 201}, true},
    {{kGlissandoId, 0, 95, 201}, true},
    {{kChorusOnId, 10, 145, 190}, true},
    {{kChorusTypeId, 12, 122, 190}, true},
    {{kDelayOnId, 11, 215, 190}, true},
    {{kDelaySyncId, 1, 245, 212}, true},
    {{kPitchBendEnabledId, 1, 774, 89}, true},
    {{kRingModOnId, 13, 183, 9}, true},
};
// Index 4 of kSwitches; build() gives this switch explicit bounds instead of only a position.
constexpr int kExpressionPedalSwitch = 4;  // kExpressionPedalId: 18 x 15, not its descriptor's size

// Entry i is the button at column i % 12 and row i / 12. Entries 11 and 23 are the "Panel"
// buttons, matching kPanelColumn.
constexpr const char* kButtonNames[ObelKeyboardPanel::kButtonCount] = {
    "String 1",      "String 3", "Brass 1",  "Flute",   "Electric Piano", "Clavichord 1",
    "Harpsichord 1", "Organ 1",  "Guitar 1", "Funky 1", "Funky 3",        "Panel",
    "String 2",      "String 4", "Brass 2",  "Brass 3", "Bass",           "Clavichord 2",
    "Harpsichord 2", "Organ 2",  "Guitar 2", "Funky 2", "Funky 4",        "Panel",
};

}  // namespace

// The whole panel is built here, so every control pointer is set once construction returns.
ObelKeyboardPanel::ObelKeyboardPanel(InstrumentInterface* instrument, ObelGuiInterface* gui)
    : APanel(instrument, gui), obelGui(gui) {
    build();
}

// Each control is created with new, placed and added as a child. It is also kept in the array or
// field of its kind so that the destructor can remove and delete it.
void ObelKeyboardPanel::build() {
    auto addSlider = [&](const Place& p) {
        auto* slider = new ASlider(obelGui->getSliderDescriptor(p.descriptor), instrument, p.id, true);
        slider->setPosition(p.x, p.y);
        addChild(slider);
        return slider;
    };
    auto addKnob = [&](const Place& p) {
        auto* knob = new AKnob(obelGui->getKnobDescriptor(p.descriptor), instrument, p.id, -1, true);
        knob->setPosition(p.x, p.y);
        addChild(knob);
        return knob;
    };
    for (int i = 0; i < kSliderCount; ++i) sliders[i] = addSlider(kSliders[i]);
    for (int i = 0; i < kVoiceSliderCount; ++i) voiceSliders[i] = addSlider(kVoiceSliders[i]);
    for (int i = 0; i < kKnobCount; ++i) {
        knobs[i] = addKnob(kKnobs[i]);
        knobs[i]->setInverted(i >= kFirstInvertedKnob);
    }
    for (int i = 0; i < kVoiceKnobCount; ++i) voiceKnobs[i] = addKnob(kVoiceKnobs[i]);
    for (int i = 0; i < kOtherKnobCount; ++i) otherKnobs[i] = addKnob(kOtherKnobs[i]);
    for (int i = 0; i < kSwitchCount; ++i) {
        const SwitchPlace& s = kSwitches[i];
        switches[i] =
            new ASwitch(obelGui->getSwitchDescriptor(s.place.descriptor), instrument, s.place.id, s.learnable);
        if (i == kExpressionPedalSwitch)
            switches[i]->setBounds(s.place.x, s.place.y, 18, 15);
        else
            switches[i]->setPosition(s.place.x, s.place.y);
        addChild(switches[i]);
    }
    for (int i = 0; i < kButtonCount; ++i) {
        // Buttons 0 to 23 use button descriptors 1 to 24.
        buttons[i] = new AButton(obelGui->getButtonDescriptor(i + 1), instrument);
        buttons[i]->setTag(i);
        buttons[i]->setListener(this);
        // Two rows of twelve 18-pixel cells. For example, i = 13 gives column 1 and row 1, so the
        // button sits at (457, 28).
        buttons[i]->setPosition(439 + 18 * (i % 12), 10 + 18 * (i / 12));
        buttons[i]->setName(kButtonNames[i]);
        // Both rows start with their "Panel" button lit.
        buttons[i]->setState(i % 12 == kPanelColumn ? 1 : 0);
        addChild(buttons[i]);
    }
    // Lets the GUI interface call lineChanged. The destructor clears this registration.
    obelGui->setLineChangeListener(this);

    keyboard = new AOBKeyboard(instrument);
    keyboard->setBounds(288, 129, AOBKeyboard::kWidth, AOBKeyboard::kHeight);
    addChild(keyboard);
    ribbon = new ARuban(instrument, obelGui, kRibbonId);
    ribbon->setBounds(260, 99, 500, 14);
    addChild(ribbon);
    // Tag 0; a click arrives in hitZoneClicked.
    hitZone = new AHitZone(0, this);
    hitZone->setBounds(850, 76, 120, 40);
    addChild(hitZone);
}

ObelKeyboardPanel::~ObelKeyboardPanel() {
    // Unregistered before the buttons are deleted, so that no lineChanged call reaches the freed
    // buttons.
    if (obelGui != nullptr) obelGui->setLineChangeListener(nullptr);
    // Each control leaves the child list before it is deleted, and its slot is nulled.
    auto drop = [this](auto& array) {
        for (auto*& control : array) {
            removeChild(control);
            delete control;
            control = nullptr;
        }
    };
    drop(sliders);
    drop(voiceSliders);
    drop(knobs);
    drop(voiceKnobs);
    drop(otherKnobs);
    drop(switches);
    drop(buttons);
    AComponent* others[] = {keyboard, ribbon, hitZone};
    for (AComponent* c : others) {
        removeChild(c);
        delete c;
    }
}

// The note number goes to the keyboard unchanged; it only lights or darkens the drawn key.
void ObelKeyboardPanel::noteOn(int note) { keyboard->setKeyLit(note, true); }

void ObelKeyboardPanel::noteOff(int note) { keyboard->setKeyLit(note, false); }

bool ObelKeyboardPanel::isKeyLit(int note) const { return keyboard->isKeyLit(note); }

void ObelKeyboardPanel::voiceSelectionChanged(bool) {
    // Only the patch-0 controls depend on which voices are selected. The flag for several voices
    // is not used here.
    for (ASlider* slider : voiceSliders) slider->updateFromSelection();
    for (AKnob* knob : voiceKnobs) knob->updateFromSelection();
}

void ObelKeyboardPanel::buttonPressed(AButton* button, int32_t) {
    // The tag is the button's index. For example, tag 14 gives row 1 (line II) and column 2.
    const int row = button->getTag() / 12;
    const int column = button->getTag() % 12;
    // Read before the row's states are reset below, so it tells whether "Panel" was lit before
    // this press.
    const bool panelOn = buttons[12 * row + kPanelColumn]->getState() != 0;
    // When the instrument is not an ObelInterface, nothing is applied, but the button states below
    // still change.
    auto* bridge = dynamic_cast<ObelInterface*>(instrument);
    auto applyToSelected = [&](int type) {
        if (bridge == nullptr) return;
        // The row picks the line, and type is the pressed column (or -1). The call is made once
        // for each selected voice.
        for (int v = 0; v < ObelGuiInterface::kVoiceCount; ++v)
            if (obelGui->isVoiceSelected(v)) bridge->getPlugin()->applyPanelPresetVoice(row, type, v);
    };
    // Leaving "Panel" for a preset keeps the user's line first, so that "Panel" brings it back.
    if (column != kPanelColumn && panelOn) applyToSelected(-1);
    // Tracing the cases: with "Panel" lit, pressing column 3 applies -1 and then 3. With "Panel"
    // lit, pressing "Panel" applies nothing. With "Panel" dark, pressing "Panel" applies type 11.
    // With "Panel" dark, pressing column 3 applies only 3.
    if (column < kPanelColumn || !panelOn) applyToSelected(column);
    // Only the pressed button of the row stays lit.
    for (int i = 0; i < 12; ++i) buttons[12 * row + i]->setState(0);
    button->setState(1);
}

void ObelKeyboardPanel::lineChanged(bool lineTwo) {
    const int row = lineTwo ? 1 : 0;
    // An edit of a line moves that row's light to "Panel" and leaves the other row as it was.
    for (int i = 0; i < 12; ++i) buttons[12 * row + i]->setState(i == kPanelColumn ? 1 : 0);
}

// The tag and the coordinates are ignored.
void ObelKeyboardPanel::hitZoneClicked(int32_t, int32_t, int32_t) { obelGui->showAboutWindow(); }

}  // namespace obel
