// The bottom section: global controls, preset-voice rows, the playing keyboard, ribbon and logo zone.
#pragma once

#include "gui/editor/ObelGuiInterface.h"
#include "gui/widgets/AButton.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/APanel.h"
#include "parameters/ParameterIds.h"

namespace obel {

class AKnob;
class ASlider;
class ASwitch;
class AOBKeyboard;
class ARuban;

// 1008 x 275, on both pages. The two rows of twelve buttons load a preset voice (or the user's own
// "Panel" settings) into line I or line II of every selected patch; any edit of a line lights that
// row's "Panel" button. Owns its controls, which are also its children.
class ObelKeyboardPanel : public APanel,
                          public AButtonListener,
                          public ObelLineChangeListener,
                          public AHitZoneListener {
public:
    static constexpr int kSliderCount = 6;
    static constexpr int kVoiceSliderCount = 2;
    static constexpr int kKnobCount = 19;
    static constexpr int kVoiceKnobCount = 2;
    static constexpr int kOtherKnobCount = 9;
    static constexpr int kSwitchCount = 16;
    static constexpr int kButtonCount = 24;
    static constexpr int kPanelColumn = 11;
    static constexpr int kRibbonId = kPitchBendId;

    ObelKeyboardPanel(InstrumentInterface* instrument, ObelGuiInterface* gui);
    ~ObelKeyboardPanel() override;

    void noteOn(int note);
    void noteOff(int note);
    bool isKeyLit(int note) const;
    void voiceSelectionChanged(bool several);

    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton*, int32_t) override {}
    void lineChanged(bool lineTwo) override;
    void hitZoneClicked(int32_t tag, int32_t x, int32_t y) override;

    AButton* getButton(int index) const { return buttons[index]; }
    AOBKeyboard* getKeyboard() const { return keyboard; }
    ARuban* getRibbon() const { return ribbon; }
    AHitZone* getHitZone() const { return hitZone; }

private:
    void build();

    ObelGuiInterface* obelGui;
    ASlider* sliders[kSliderCount] = {};
    ASlider* voiceSliders[kVoiceSliderCount] = {};
    AKnob* knobs[kKnobCount] = {};
    AKnob* voiceKnobs[kVoiceKnobCount] = {};
    AKnob* otherKnobs[kOtherKnobCount] = {};
    ASwitch* switches[kSwitchCount] = {};
    AButton* buttons[kButtonCount] = {};
    AOBKeyboard* keyboard = nullptr;
    ARuban* ribbon = nullptr;
    AHitZone* hitZone = nullptr;
};

}  // namespace obel
