// The section that edits the two synthesis lines of the selected voices.
#pragma once

#include "gui/widgets/APanel.h"

namespace obel {

class ASlider;
class ASwitch;
class ObelGuiInterface;

// 52 faders and 16 switches on the per-voice ids of voice 0; the bridge applies them to every
// selected voice. Owns its controls, which are also its children in creation order.
class ObelVoicePanel : public APanel {
public:
    static constexpr int kSliderCount = 52;
    static constexpr int kSwitchCount = 16;

    ObelVoicePanel(InstrumentInterface* instrument, ObelGuiInterface* gui);
    ~ObelVoicePanel() override;

    // After a change of the voice selection: every control reads the selected voices again.
    void refreshAll();

    ASlider* getSlider(int index) const { return sliders[index]; }
    ASwitch* getSwitch(int index) const { return switches[index]; }

private:
    void build(ObelGuiInterface* gui);

    ASlider* sliders[kSliderCount] = {};
    ASwitch* switches[kSwitchCount] = {};
};

}  // namespace obel
