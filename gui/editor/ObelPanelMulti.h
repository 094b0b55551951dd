// The top strip of the full page: eight voice rows, four keyboard zones, the multi button and fans.
#pragma once

#include "gui/editor/ObelGuiInterface.h"
#include "gui/widgets/AButton.h"
#include "gui/widgets/AChoice.h"
#include "gui/widgets/AHitZone.h"
#include "gui/widgets/APanel.h"
#include "gui/widgets/AParameterReceptor.h"

#include <memory>

namespace obel {

class AChoiceDescriptor;
class AKnob;
class ALamp;
class ASwitch;
class ObelInterface;

// Patches and voices: the eight ids from kPatchNumberFirstId hold the patch each voice plays; the
// selection flags of the GUI are indexed by patch. Each voice's patch menu lists the patches in use,
// then "New", "Copy" and "Paste" (disabled while nothing was copied). In single mode
// (kSingleVoiceModeId above 0.5) the strip draws
// only the background and only the multi button takes input. Owns its controls.
class ObelPanelMulti : public APanel,
                       public AChoiceListener,
                       public AButtonListener,
                       public AParameterReceptor,
                       public AAnimListener {
public:
    static constexpr int kVoices = 8;
    static constexpr int kZones = 4;
    static constexpr int kMenuSlots = 10;
    static constexpr int kMultiButtonTag = 8;
    // Item map entries beside patch numbers.
    static constexpr int kNewItem = -1;
    static constexpr int kPasteItem = -2;
    static constexpr int kCopyItem = -3;
    static constexpr int kNoItem = -10;

    ObelPanelMulti(InstrumentInterface* instrument, ObelGuiInterface* gui);
    ~ObelPanelMulti() override;

    void draw(DrawContext* context, int32_t x, int32_t y) override;
    void drawRect(DrawContext* context, int32_t x, int32_t y, const CRect& rect) override;
    void drawIfDirty(DrawContext* context, int32_t x, int32_t y, CRect& dirtyRect) override;
    void idle() override;
    void setEnabled(bool state) override;

    void choiceChanged(AChoice* choice, int32_t index) override;
    void buttonPressed(AButton* button, int32_t buttons) override;
    void buttonReleased(AButton*, int32_t) override {}
    void parameterChanged(int id, float value) override;
    void animClicked() override;

    // Rewrites the menu items from the patches in use; answers whether any item changed.
    bool rebuildPatchMenu();
    int itemEntry(int item) const { return itemMap[item]; }
    // The patch number voice v's menu shows (an item map entry).
    int shownPatch(int voice) const;
    bool isMultiMode() const { return multiMode; }

    AChoice* getPatchMenu(int voice) const { return patchMenus[voice]; }
    AChoice* getZoneMenu(int voice) const { return zoneMenus[voice]; }
    AButton* getSelectButton(int voice) const { return selectButtons[voice]; }
    ALamp* getLamp(int voice) const { return lamps[voice]; }
    ARangeChoice* getRange(int zone) const { return ranges[zone]; }
    AChoice* getChannelMenu(int zone) const { return channelMenus[zone]; }
    AChoice* getModeMenu(int zone) const { return modeMenus[zone]; }
    AButton* getMultiButton() const { return multiButton; }
    AAnim* getFan(int index) const { return fans[index]; }

private:
    void build();
    void selectPatchItems();
    void relightSelectButtons();
    void refillMenus();
    ObelInterface* bridge() const;

    ObelGuiInterface* obelGui;
    bool multiMode = true;
    std::unique_ptr<AChoiceDescriptor> patchDescriptor;
    int itemMap[kMenuSlots] = {kNoItem, kNoItem, kNoItem, kNoItem, kNoItem,
                               kNoItem, kNoItem, kNoItem, kNoItem, kNoItem};
    AChoice* zoneMenus[kVoices] = {};
    AChoice* patchMenus[kVoices] = {};
    AButton* selectButtons[kVoices] = {};
    AKnob* knobs[kVoices * 4] = {};
    ASwitch* switches[kVoices * 3] = {};
    AChoice* channelMenus[kZones] = {};
    ARangeChoice* ranges[kZones] = {};
    AChoice* modeMenus[kZones] = {};
    ASwitch* arpeggiatorSwitches[kZones] = {};
    ALamp* lamps[kVoices] = {};
    AButton* multiButton = nullptr;
    AAnim* fans[2] = {};
};

}  // namespace obel
