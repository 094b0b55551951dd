// Voice panel: the controls of both lines, built from one table each, in the panel's child order.
#include "gui/editor/ObelVoicePanel.h"

#include "gui/editor/ObelGuiInterface.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/ASwitch.h"
#include "parameters/ParameterIds.h"

namespace obel {

namespace {

using P = PatchIndex;
using E = ExtendedIndex;

// One table row per control: the per-voice id of voice 0 it edits, the descriptor it is drawn
// with, its position in the panel, and whether it may be learned.
struct ControlPlace {
    int id;
    // Index passed to getSliderDescriptor for rows of kSliders and to getSwitchDescriptor for rows
    // of kSwitches, so the same number names different looks in the two tables.
    int descriptor;
    int x;
    int y;
    // Passed unchanged to the widget constructor; in these tables it is false only for the last
    // six switches, the filter and sine on-switches.
    bool learnable;
};

// In creation order: line I and line II of the LFO mode and wave (extended ids), then the faders.
constexpr ControlPlace kSliders[ObelVoicePanel::kSliderCount] = {
    {patchZeroId(E::LFO1_TRIGG), 6, 42, 17, true},
    {patchZeroId(E::LFO2_TRIGG), 6, 42, 119, true},
    {patchZeroId(E::LFO1_WAVE), 8, 74, 17, true},
    {patchZeroId(E::LFO2_WAVE), 8, 74, 119, true},
    {patchZeroId(P::LFO1_SPEED), 0, 97, 17, true},
    {patchZeroId(P::LFO1_DEPTH_PWM), 5, 119, 17, true},
    {patchZeroId(P::OSC1_WIDTH), 5, 141, 17, true},
    {patchZeroId(P::OSC1_NOISE), 1, 198, 17, true},
    {patchZeroId(P::LFO2_SPEED), 0, 97, 119, true},
    {patchZeroId(P::LFO2_DEPTH_PWM), 5, 119, 119, true},
    {patchZeroId(P::OSC2_WIDTH), 5, 141, 119, true},
    {patchZeroId(P::OSC2_NOISE), 1, 198, 119, true},
    {patchZeroId(P::CUTOFF_HIGHT1), 5, 243, 17, true},
    {patchZeroId(P::RES_HIGHT1), 4, 265, 17, true},
    {patchZeroId(P::CUTOFF_LOW1), 5, 287, 17, true},
    {patchZeroId(P::RES_LOW1), 4, 309, 17, true},
    {patchZeroId(P::CUTOFF_HIGHT2), 5, 243, 119, true},
    {patchZeroId(P::RES_HIGHT2), 4, 265, 119, true},
    {patchZeroId(P::CUTOFF_LOW2), 5, 287, 119, true},
    {patchZeroId(P::RES_LOW2), 4, 309, 119, true},
    {patchZeroId(P::INIT_LEVEL_VCF1), 3, 331, 17, true},
    {patchZeroId(P::ATTACK_LEVEL_VCF1), 3, 353, 17, true},
    {patchZeroId(P::ATTACK_TEMPS_VCF1), 3, 375, 17, true},
    {patchZeroId(P::DECAY_TEMPS_VCF1), 3, 397, 17, true},
    {patchZeroId(P::RELEASE_TEMPS_VCF1), 2, 419, 17, true},
    {patchZeroId(P::LEVEL_VCF1), 1, 445, 17, true},
    {patchZeroId(P::OSC1_SINUS), 1, 467, 17, true},
    {patchZeroId(P::ATTACK_TEMPS_VCA1), 3, 489, 17, true},
    {patchZeroId(P::DECAY_TEMPS_VCA1), 3, 511, 17, true},
    {patchZeroId(P::SUSTAIN_LEVEL_VCA1), 3, 533, 17, true},
    {patchZeroId(P::RELEASE_TEMPS_VCA1), 2, 555, 17, true},
    {patchZeroId(P::VOLUME_VCA1), 1, 577, 17, true},
    {patchZeroId(P::INIT_LEVEL_VCF2), 3, 331, 119, true},
    {patchZeroId(P::ATTACK_LEVEL_VCF2), 3, 353, 119, true},
    {patchZeroId(P::ATTACK_TEMPS_VCF2), 3, 375, 119, true},
    {patchZeroId(P::DECAY_TEMPS_VCF2), 3, 397, 119, true},
    {patchZeroId(P::RELEASE_TEMPS_VCF2), 2, 419, 119, true},
    {patchZeroId(P::LEVEL_VCF2), 1, 445, 119, true},
    {patchZeroId(P::OSC2_SINUS), 1, 467, 119, true},
    {patchZeroId(P::ATTACK_TEMPS_VCA2), 3, 489, 119, true},
    {patchZeroId(P::DECAY_TEMPS_VCA2), 3, 511, 119, true},
    {patchZeroId(P::SUSTAIN_LEVEL_VCA2), 3, 533, 119, true},
    {patchZeroId(P::RELEASE_TEMPS_VCA2), 2, 555, 119, true},
    {patchZeroId(P::VOLUME_VCA2), 1, 577, 119, true},
    {patchZeroId(P::INITIAL_BRILLANCE1), 5, 603, 17, true},
    {patchZeroId(P::INITIAL_LEVEL1), 1, 625, 17, true},
    {patchZeroId(P::AFTER_BRILLANCE1), 5, 647, 17, true},
    {patchZeroId(P::AFTER_LEVEL1), 1, 669, 17, true},
    {patchZeroId(P::INITIAL_BRILLANCE2), 5, 602, 119, true},
    {patchZeroId(P::INITIAL_LEVEL2), 1, 624, 119, true},
    {patchZeroId(P::AFTER_BRILLANCE2), 5, 646, 119, true},
    {patchZeroId(P::AFTER_LEVEL2), 1, 668, 119, true},
};

// Switch rows in creation order. The array length is fixed by kSwitchCount: more rows fail to
// compile, while fewer leave zero-filled rows that build would still turn into controls at (0, 0).
constexpr ControlPlace kSwitches[ObelVoicePanel::kSwitchCount] = {
    {patchZeroId(E::OSC1_SQR), 0, 161, 20, true},     {patchZeroId(E::OSC1_SAW_TRI), 3, 179, 20, true},
    {patchZeroId(E::OSC2_SQR), 0, 161, 121, true},    {patchZeroId(E::OSC2_SAW_TRI), 3, 179, 121, true},
    {patchZeroId(E::LFO1_SYNC), 1, 5, 45, true},      {patchZeroId(E::LFO2_SYNC), 1, 6, 137, true},
    {patchZeroId(E::OSC2_DERIVE), 1, 75, 84, true},   {patchZeroId(E::OSC1_SYNCHRO), 1, 180, 84, true},
    {patchZeroId(E::FILTRE1_TYPE), 1, 224, 45, true}, {patchZeroId(E::FILTRE2_TYPE), 1, 225, 137, true},
    {patchZeroId(E::ON_HIGHT1), 6, 241, 70, false},   {patchZeroId(E::ON_HIGHT2), 6, 241, 103, false},
    {patchZeroId(E::ON_LOW1), 7, 285, 70, false},     {patchZeroId(E::ON_LOW2), 7, 285, 103, false},
    {patchZeroId(E::OSC1_ON_SIN), 8, 467, 69, false}, {patchZeroId(E::OSC2_ON_SIN), 8, 467, 104, false},
};

}  // namespace

// build reads the panel's instrument member, which exists once the APanel base is constructed.
// Every control is made here, so getSlider and getSwitch return widgets from construction on.
ObelVoicePanel::ObelVoicePanel(InstrumentInterface* instrument, ObelGuiInterface* gui) : APanel(instrument, gui) {
    build(gui);
}

void ObelVoicePanel::build(ObelGuiInterface* obelGui) {
    // Faders are made before switches, so the children are the 52 faders in table order, then the
    // 16 switches. The index given to getSlider or getSwitch is the table row; for example,
    // getSlider(4) is LFO1_SPEED at (97, 17).
    for (int i = 0; i < kSliderCount; ++i) {
        const ControlPlace& c = kSliders[i];
        // Each fader gets the descriptor its row names, the panel's instrument, its voice 0 id and
        // its learnable flag, then takes its position before it is added as a child.
        sliders[i] = new ASlider(obelGui->getSliderDescriptor(c.descriptor), instrument, c.id, c.learnable);
        sliders[i]->setPosition(c.x, c.y);
        addChild(sliders[i]);
    }
    for (int i = 0; i < kSwitchCount; ++i) {
        const ControlPlace& c = kSwitches[i];
        // Switches are built the same way as the faders, but from the switch descriptors.
        switches[i] = new ASwitch(obelGui->getSwitchDescriptor(c.descriptor), instrument, c.id, c.learnable);
        switches[i]->setPosition(c.x, c.y);
        addChild(switches[i]);
    }
}

// Each control leaves the child list before it is deleted, so the panel keeps no pointer to a
// freed widget. The panel made every control itself in build, so it owns them.
ObelVoicePanel::~ObelVoicePanel() {
    for (ASlider* slider : sliders) {
        removeChild(slider);
        delete slider;
    }
    for (ASwitch* button : switches) {
        removeChild(button);
        delete button;
    }
}

// Faders and switches re-read the selected voices through different calls, updateFromSelection and
// refresh. All faders refresh before any switch.
void ObelVoicePanel::refreshAll() {
    for (ASlider* slider : sliders) slider->updateFromSelection();
    for (ASwitch* button : switches) button->refresh();
}

}  // namespace obel
