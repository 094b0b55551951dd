// The about and tuning window: version texts, master and voice tunes, voice lamps, popup switches.
#pragma once

#include "gui/widgets/AButton.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/APanel.h"
#include "gui/widgets/AParameterReceptor.h"
#include "parameters/ParameterIds.h"

namespace obel {

class ObelGuiInterface;
class AKnob;
class ALamp;
class ASwitch;

// 621 x 399 over the full page, opened and closed by the root panel (closing saves the tuning).
// The popup-on-hover switch shows only while the popup-on-click switch is off.
class ObelAboutWindow : public AWindow, public AParameterReceptor, public AButtonListener {
public:
    static constexpr int kVoices = 8;
    static constexpr int kClickPopupsOffId = kPopupClickId;
    static constexpr int kHoverPopupsOffId = kPopupOverId;
    static constexpr int kFirstVoiceTuneId = kVoiceTuneFirstId;
    static constexpr int kMasterTuneId = obel::kMasterTuneId;
    static constexpr const char* kVersion = "2.7.0";

    ObelAboutWindow(InstrumentInterface* instrument, ObelGuiInterface* gui);
    ~ObelAboutWindow() override;

    void drawRect(DrawContext* context, int32_t x, int32_t y, const CRect& rect) override;
    void idle() override;
    void drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha) override;
    void draw(DrawContext* context, int32_t x, int32_t y) override;

    void parameterChanged(int id, float value) override;
    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton*, int32_t) override {}

    ADisplay* getLine(int index) const { return lines[index]; }
    ASwitch* getClickSwitch() const { return clickSwitch; }
    ASwitch* getHoverSwitch() const { return hoverSwitch; }
    AKnob* getTuneKnob(int index) const { return tunes[index]; }
    ALamp* getLamp(int index) const { return lamps[index]; }
    AButton* getResetButton() const { return resetButton; }
    AButton* getCloseButton() const { return closeButton; }

    // "2.7.0 <build>", "<"revision"> (<date> / <time>)", "64-bit".
    static std::string versionText();
    static std::string buildText();
    static std::string architectureText();

private:
    ObelGuiInterface* obelGui;
    Bitmap* face;
    ADisplayStyle style;
    ADisplay* lines[3] = {};
    ASwitch* clickSwitch = nullptr;
    ASwitch* hoverSwitch = nullptr;
    AKnob* tunes[kVoices + 1] = {};
    ALamp* lamps[kVoices] = {};
    AButton* resetButton = nullptr;
    AButton* closeButton = nullptr;
};

}  // namespace obel
