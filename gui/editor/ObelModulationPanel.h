// The modulation matrix of the selected patch: ten slots of source, amount and destination.
#pragma once

#include "gui/editor/ObelGuiInterface.h"
#include "gui/widgets/AButton.h"
#include "gui/widgets/APanel.h"
#include "gui/widgets/AParameterReceptor.h"
#include "parameters/ParameterIds.h"

namespace obel {

class AChoice;
class AKnob;

// 290 x 184 under the sliding cover. The matrix takes input only while the cover is open and a
// single patch is selected; otherwise its controls draw disabled. The cover button opens and shuts
// the cover (kModulationMatrixOnId), or finishes a slide that is under way.
class ObelModulationPanel : public APanel, public AButtonListener, public AParameterReceptor {
public:
    static constexpr int kSlotCount = 10;
    static constexpr int kCoverId = kModulationMatrixOnId;

    ObelModulationPanel(InstrumentInterface* instrument, ObelGuiInterface* gui);
    ~ObelModulationPanel() override;

    void voiceSelectionChanged(bool several);
    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton*, int32_t) override {}
    void parameterChanged(int id, float value) override;

    bool isMatrixEnabled() const { return coverOpen && !several; }
    AChoice* getSourceMenu(int slot) const { return sources[slot]; }
    AChoice* getDestinationMenu(int slot) const { return destinations[slot]; }
    AKnob* getAmountKnob(int slot) const { return amounts[slot]; }
    AButton* getCoverButton() const { return coverButton; }

private:
    void build();
    void updateEnabling();

    ObelGuiInterface* obelGui;
    AChoice* sources[kSlotCount] = {};
    AChoice* destinations[kSlotCount] = {};
    AKnob* amounts[kSlotCount] = {};
    AButton* coverButton = nullptr;
    bool coverOpen = false;
    bool several = false;
};

}  // namespace obel
