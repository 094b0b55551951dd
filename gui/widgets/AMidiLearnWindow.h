// The MIDI-learn window: the parameter being learned, its controller (CC, or NRPN as MSB and LSB),
// the remove and NRPN buttons, and the range of the assignment.
#pragma once

#include "gui/widgets/AButton.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/APanel.h"
#include "gui/widgets/WidgetDescriptors.h"

#include <memory>
#include <string>
#include <vector>

namespace obel {

// Controller numbers as the control-map handler counts them: CC 0-119, NRPN 128 + MSB x 128 + LSB.
// Types: 1 CC, 2 NRPN. The panel shows what is stored and reads it again at every idle, so a
// controller learned from MIDI shows at once. Message thread only.
class AMidiLearnPanel : public APanel, public AChoiceListener, public AButtonListener {
public:
    static constexpr int32_t kWidth = 272;
    static constexpr int32_t kHeight = 94;
    static constexpr int32_t kHighestNrpn = 16511;
    static constexpr int32_t kHighestCc = 119;
    enum LearnState { kOff = 0, kUnassigned = 1, kAssigned = 2 };

    AMidiLearnPanel(InstrumentInterface* instrument, int32_t parameterId, int32_t minId, int32_t maxId);
    ~AMidiLearnPanel() override;

    static int32_t lsbOf(int32_t number) { return number < 128 ? 0 : (number - 128) % 128; }
    static int32_t msbOf(int32_t number) { return number < 128 ? 0 : (number - 128) / 128; }

    void readAssignment();
    void refreshView();
    void leaveLearn();
    void idle() override;
    void choiceChanged(AChoice* choice, int32_t index) override;
    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton* button, int32_t buttons) override;
    void drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha) override;

    int32_t getLearnState() const { return learnState; }
    int32_t getType() const { return type; }
    int32_t getControlNumber() const { return controlNumber; }
    int32_t getParameterId() const { return parameterId; }
    AChoice* getCcMenu() const { return ccMenu.get(); }
    AChoice* getMsbMenu() const { return msbMenu.get(); }
    AChoice* getLsbMenu() const { return lsbMenu.get(); }
    AButton* getRemoveButton() const { return removeButton.get(); }
    AButton* getNrpnButton() const { return nrpnButton.get(); }
    ADisplay* getStateDisplay() const { return stateDisplay.get(); }
    ASlider* getMinSlider() const { return minSlider.get(); }
    ASlider* getMaxSlider() const { return maxSlider.get(); }

private:
    void assign();

    std::string parameterName;
    std::vector<std::string> channelTexts;  // prepared; no menu shows them
    std::vector<std::string> controlTexts;
    std::vector<std::string> msbTexts;
    std::vector<std::string> lsbTexts;
    std::unique_ptr<AChoiceDescriptor> ccLook, lsbLook, msbLook;
    std::unique_ptr<AButtonDescriptor> removeLook, nrpnLook;
    std::unique_ptr<ASliderDescriptor> sliderLook;
    std::unique_ptr<ADisplayStyle> whiteStyle, greyStyle;
    std::unique_ptr<AChoice> ccMenu, lsbMenu, msbMenu;
    std::unique_ptr<AButton> removeButton, nrpnButton;
    std::unique_ptr<ADisplay> stateDisplay;
    std::unique_ptr<ASlider> minSlider, maxSlider;
    int32_t learnState = kUnassigned;
    int32_t type = 1;
    int32_t controlNumber = -1;
    int32_t parameterId;
    float rangeMin = 0.0f;
    float rangeMax = 1.0f;
};

// "MIDI Control Setup": a modal window of 280 x 114 around one panel, closed by its close button or
// by the instrument. Nothing replaces it while it is open.
class AMidiLearnWindow : public AWindow, public AButtonListener {
public:
    AMidiLearnWindow(InstrumentInterface* instrument, int32_t parameterId, int32_t minId, int32_t maxId);
    ~AMidiLearnWindow() override;

    bool isReplaceable() override { return false; }
    // The window leaves its parent; learning goes on without a target.
    void close();
    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton*, int32_t) override {}
    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void drawRect(DrawContext* context, int32_t x, int32_t y, const CRect& rect) override;
    void drawBackground(DrawContext* context, const CRect& rect, gui::Point offset, uint8_t alpha) override;

    AMidiLearnPanel* getPanel() const { return panel.get(); }
    // Windows of this kind alive in the process.
    static int liveCount();
    AButton* getCloseButton() const { return closeButton.get(); }

private:
    std::unique_ptr<AMidiLearnPanel> panel;
    Bitmap* background;
    std::unique_ptr<AButtonDescriptor> closeLook;
    std::unique_ptr<AButton> closeButton;
    InstrumentInterface* learnInstrument;
};

}  // namespace obel
