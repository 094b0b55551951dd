// Multi panel: voice rows, patch menus with New, Copy and Paste, selection, zones, multi button, fans.
#include "gui/editor/ObelPanelMulti.h"

#include "gui/editor/ObelInterface.h"
#include "gui/widgets/AKnob.h"
#include "gui/widgets/ASwitch.h"
#include "gui/widgets/BitmapCache.h"
#include "gui/widgets/WidgetDescriptors.h"
#include "parameters/ParameterIds.h"
#include "platform/gui/PreferencesManager.h"

#include <cstdio>
#include <string>

namespace obel {

namespace {

constexpr int kPatchIdBase = kPatchNumberFirstId;
constexpr int kSingleModeId = kSingleVoiceModeId;
constexpr int kFanBitmap = 1005;
constexpr const char* kFansPreference = "fanson";
// kLeftX and kRightX are column indexes into the x tables below, not pixel positions.
constexpr int kLeftX = 0;
constexpr int kRightX = 1;
// x of each control per column: left (voices 0-3) and right (voices 4-7).
constexpr int kZoneMenuX[2] = {95, 426};
constexpr int kPatchMenuX[2] = {129, 460};
constexpr int kLampX[2] = {164, 495};
constexpr int kSelectX[2] = {188, 519};
constexpr int kKnobX[4][2] = {{212, 544}, {243, 574}, {273, 604}, {303, 634}};
constexpr int kStripKnobDescriptor = 1;  // the strip's own 22-pixel knob
constexpr int kStripKnobSize = 22;
// Each knob column's parameter id is its base plus the voice number, and the switches follow the
// same rule.
constexpr int kKnobIdBase[4] = {kVoiceTransposeFirstId, kVoiceDetuneFirstId, kVoiceLevelFirstId, kVoicePanFirstId};
constexpr int kSwitchX[3][2] = {{332, 664}, {359, 691}, {386, 718}};
constexpr int kSwitchIdBase[3] = {kVoicePortamentoFirstId, kVoiceRingFirstId, kVoiceEffectsFirstId};

// Rows are 22 pixels apart: the 22-pixel knobs of the strip touch without overlapping, and the
// fourth row ends inside the frames, above the strip's last row (127).
int rowTop(int voice) { return 35 + 22 * (voice % 4); }

// Voices 0 to 3 use the left column and voices 4 to 7 the right one.
int column(int voice) { return voice < 4 ? kLeftX : kRightX; }

}  // namespace

// build runs first because setEnabled, multiButton and the fans all need the controls it creates.
// The fans run unless the preference holds 0, and they default to on.
ObelPanelMulti::ObelPanelMulti(InstrumentInterface* instrument, ObelGuiInterface* gui)
    : APanel(instrument, gui), obelGui(gui) {
    build();
    multiMode = !(instrument->getParameter(kSingleModeId) > 0.5f);
    setEnabled(multiMode);
    multiButton->setState(multiMode ? 1 : 0);
    const bool fansOn = getPreferences()->getIntValue(kFansPreference, 1) != 0;
    for (AAnim* fan : fans) fan->setRunning(fansOn);
}

// Null when the instrument is not an ObelInterface; every caller checks for this.
ObelInterface* ObelPanelMulti::bridge() const { return dynamic_cast<ObelInterface*>(instrument); }

void ObelPanelMulti::build() {
    patchDescriptor = std::make_unique<AChoiceDescriptor>(
        kMenuSlots, gui::FontKind::Normal, 12, 0, gui::Colour{0, 230, 0, 255}, gui::Colour{0, 128, 0, 255}, nullptr);
    // The descriptor's items and itemMap are filled before any patch menu exists, and all eight
    // menus share that descriptor.
    rebuildPatchMenu();
    for (int v = 0; v < kVoices; ++v) {
        zoneMenus[v] = new AChoice(obelGui->getChoiceDescriptor(2), instrument, kVoiceZoneFirstId + v);
        zoneMenus[v]->setTag(kVoiceZoneFirstId + v);
        addChild(zoneMenus[v]);
    }
    for (int v = 0; v < kVoices; ++v) {
        // Patch menus are bound to no parameter, and this panel is their listener: choiceChanged
        // writes the patch ids, and the receptors registered here report changes back.
        patchMenus[v] = new AChoice(patchDescriptor.get(), this);
        patchMenus[v]->setTag(kPatchIdBase + v);
        addChild(patchMenus[v]);
        obelGui->addReceptor(kPatchIdBase + v, this);
    }
    // selectPatchItems needs itemMap, which rebuildPatchMenu filled above.
    selectPatchItems();
    for (int v = 0; v < kVoices; ++v) {
        selectButtons[v] = new AButton(obelGui->getButtonDescriptor(0), instrument);
        // Select buttons are tagged 0 to 7, and the multi button gets tag 8; buttonPressed tells
        // them apart with tag > 7.
        selectButtons[v]->setTag(v);
        selectButtons[v]->setListener(this);
        addChild(selectButtons[v]);
    }
    // shownPatch reads each menu's selected index, so the buttons are lit only after
    // selectPatchItems has run.
    relightSelectButtons();
    for (int v = 0; v < kVoices; ++v)
        for (int k = 0; k < 4; ++k) {
            // Voice v's four knobs are stored at 4v to 4v+3, and its switches at 3v to 3v+2.
            AKnob*& knob = knobs[4 * v + k];
            knob =
                new AKnob(obelGui->getKnobDescriptor(kStripKnobDescriptor), instrument, kKnobIdBase[k] + v, -1, true);
            addChild(knob);
        }
    for (int v = 0; v < kVoices; ++v)
        for (int k = 0; k < 3; ++k) {
            ASwitch*& button = switches[3 * v + k];
            button = new ASwitch(obelGui->getSwitchDescriptor(5), instrument, kSwitchIdBase[k] + v, true);
            addChild(button);
        }
    for (int z = 0; z < kZones; ++z) {
        channelMenus[z] = new AChoice(obelGui->getChoiceDescriptor(3), instrument, zoneId(z, ZoneIndex::INPUT));
        addChild(channelMenus[z]);
        ranges[z] = new ARangeChoice(instrument, zoneId(z, ZoneIndex::INF), zoneId(z, ZoneIndex::SUP));
        addChild(ranges[z]);
        modeMenus[z] = new AChoice(obelGui->getChoiceDescriptor(5), instrument, zoneId(z, ZoneIndex::MODE));
        addChild(modeMenus[z]);
        arpeggiatorSwitches[z] =
            new ASwitch(obelGui->getSwitchDescriptor(5), instrument, zoneId(z, ZoneIndex::ARP), false);
        addChild(arpeggiatorSwitches[z]);
    }
    for (int v = 0; v < kVoices; ++v) {
        lamps[v] = new ALamp(obelGui->getSwitchDescriptor(4));
        addChild(lamps[v]);
    }
    multiButton = new AButton(obelGui->getButtonDescriptor(26), instrument);
    multiButton->setTag(kMultiButtonTag);
    multiButton->setListener(this);
    addChild(multiButton);
    obelGui->addReceptor(kSingleModeId, this);

    for (int v = 0; v < kVoices; ++v) {
        // For voice 5, the column is right and the row top is 35 + 22 * 1 = 57, so its patch menu
        // sits at (460, 65).
        const int c = column(v), y0 = rowTop(v);
        zoneMenus[v]->setBounds(kZoneMenuX[c], y0 + 8, 27, 14);
        patchMenus[v]->setBounds(kPatchMenuX[c], y0 + 8, 27, 14);
        lamps[v]->setBounds(kLampX[c], y0 + 6, 17, 18);
        selectButtons[v]->setBounds(kSelectX[c], y0 + 7, 18, 18);
        for (int k = 0; k < 4; ++k) knobs[4 * v + k]->setBounds(kKnobX[k][c], y0 + 2, kStripKnobSize, kStripKnobSize);
        for (int k = 0; k < 3; ++k) switches[3 * v + k]->setBounds(kSwitchX[k][c], y0 + 7, 18, 18);
    }
    for (int z = 0; z < kZones; ++z) {
        // The zones share the voice rows: menus and switches at the heights of the voices' own.
        const int y0 = rowTop(z);
        channelMenus[z]->setBounds(765, y0 + 8, 24, 14);
        ranges[z]->setBounds(799, y0 + 8, 42, 14);
        modeMenus[z]->setBounds(851, y0 + 8, 42, 14);
        arpeggiatorSwitches[z]->setBounds(904, y0 + 7, 18, 18);
    }
    multiButton->setBounds(29, 115, 15, 13);

    for (int i = 0; i < 2; ++i) {
        fans[i] = new AAnim(instrument, getBitmap(kFanBitmap), 63, 63, 12);
        fans[i]->setListener(this);
        fans[i]->setPosition(i == 0 ? 20 : 925, 46);
        addChild(fans[i]);
    }
}

// Receptors go first so that no parameter callback reaches controls being deleted. drop detaches
// each control, frees it and clears its slot.
ObelPanelMulti::~ObelPanelMulti() {
    for (int v = 0; v < kVoices; ++v) obelGui->removeReceptor(kPatchIdBase + v, this);
    obelGui->removeReceptor(kSingleModeId, this);
    // A range window still open at the root goes before its range choice.
    for (ARangeChoice* range : ranges) range->closeWindow();
    auto drop = [this](auto& array) {
        for (auto*& control : array) {
            removeChild(control);
            delete control;
            control = nullptr;
        }
    };
    drop(zoneMenus);
    drop(patchMenus);
    drop(selectButtons);
    drop(knobs);
    drop(switches);
    drop(channelMenus);
    drop(ranges);
    drop(modeMenus);
    drop(arpeggiatorSwitches);
    drop(lamps);
    // The multi button belongs to no array, so it is dropped by hand.
    removeChild(multiButton);
    delete multiButton;
    drop(fans);
}

// write only touches slots whose entry differs, and changed records whether it did. With patches 0
// and 2 in use, the items are 1, 3, New, Copy, then Paste or the disabled entry, giving a count of
// 5. With all eight in use, j = 8: slots 0 to 7 are patches, slot 8 is Copy, and the count is 9.
bool ObelPanelMulti::rebuildPatchMenu() {
    bool changed = false;
    // Every slot is writable while the items are rewritten; the count is set at the end.
    const int previousCount = patchDescriptor->fixedCount;
    patchDescriptor->fixedCount = kMenuSlots;
    auto write = [&](int item, const std::string& text, int entry) {
        // The comparison is by entry only, so a slot keeps its text as long as it maps to the same
        // entry.
        if (itemMap[item] == entry) return;
        patchDescriptor->setSlot(item, text);
        itemMap[item] = entry;
        changed = true;
    };
    ObelInterface* plugin = bridge();
    int j = 0;
    for (int p = 0; p < kVoices; ++p)
        if (plugin != nullptr && plugin->isPatchInUse(p)) write(j++, std::to_string(p + 1), p);
    int count;
    // With j at most 7, the last write goes to slot j + 2 <= 9, which fits in kMenuSlots.
    if (j <= 7) {
        write(j, "New", kNewItem);
        write(j + 1, "Copy", kCopyItem);
        if (plugin != nullptr && plugin->hasVoiceClipboard())
            write(j + 2, "Paste", kPasteItem);
        else
            write(j + 2, "-GPaste", kNoItem);
        count = j + 3;
    } else {
        write(8, "Copy", kCopyItem);
        count = 9;
    }
    // The result is also true when only the count changed, for example when a patch falls out of
    // use and the list shortens.
    patchDescriptor->fixedCount = count;
    return changed || count != previousCount;
}

// The result may be one of the negative entries when the menu sits on New, Copy or a disabled
// item. buttonPressed rejects anything outside 0..7.
int ObelPanelMulti::shownPatch(int voice) const { return itemMap[patchMenus[voice]->getIndex()]; }

void ObelPanelMulti::selectPatchItems() {
    for (int v = 0; v < kVoices; ++v) {
        // The parameter value is truncated to an int. If no item maps to that patch, the menu's
        // selection is left as it was.
        const int patch = static_cast<int>(instrument->getParameter(kPatchIdBase + v));
        for (int k = 0; k < patchDescriptor->itemCount(); ++k)
            if (itemMap[k] == patch) {
                patchMenus[v]->selectValue(k);
                break;
            }
    }
}

void ObelPanelMulti::refillMenus() {
    for (AChoice* menu : patchMenus) {
        menu->rebuildMenu();
        menu->invalidate();
    }
    selectPatchItems();
}

// Selection flags are indexed by patch, so two voices showing the same selected patch both light.
void ObelPanelMulti::relightSelectButtons() {
    for (int v = 0; v < kVoices; ++v) selectButtons[v]->setState(obelGui->isVoiceSelected(shownPatch(v)) ? 1 : 0);
}

// Copy copies the patch this voice currently plays. New and Paste first ask for a free patch and
// give up if none is returned (negative); Paste then fills that patch from the clipboard before
// the voice switches to it. The disabled entry, kNoItem, writes no parameter.
void ObelPanelMulti::choiceChanged(AChoice* choice, int32_t item) {
    const int voice = choice->getTag() - kPatchIdBase;
    if (voice < 0 || voice >= kVoices || item < 0 || item >= kMenuSlots) return;
    const int entry = itemMap[item];
    const int id = kPatchIdBase + voice;
    ObelInterface* plugin = bridge();
    if (entry == kNewItem || entry == kPasteItem || entry == kCopyItem) {
        if (plugin != nullptr) {
            if (entry == kCopyItem) {
                std::puts("Copy single");
                plugin->copyVoice(static_cast<int>(instrument->getParameter(id)));
            } else {
                if (entry == kPasteItem) std::puts("Paste single");
                const int patch = plugin->assignFreePatch(voice);
                if (patch >= 0) {
                    if (entry == kPasteItem) plugin->pasteVoice(patch);
                    instrument->setParameter(id, static_cast<float>(patch));
                }
            }
        }
        // Every menu gets the new items (a copy enables "Paste" everywhere).
        if (rebuildPatchMenu())
            refillMenus();
        else
            selectPatchItems();
    } else if (entry >= 0) {
        instrument->setParameter(id, static_cast<float>(entry));
    }
    // Every choice ends as a plain click on this voice's select button, so the patch it shows
    // becomes the only selected one.
    buttonPressed(selectButtons[voice], 0);
}

// State 1 means multi mode. Leaving it, the first lit voice's patch becomes the sole selection and
// is written as patch + 1: a voice showing patch 5 writes 6. If no voice is lit, the lowest
// selected patch is used. If nothing is selected at all, the value written is 0.
void ObelPanelMulti::buttonPressed(AButton* button, int32_t buttons) {
    if (button->getTag() > 7) {
        if (button->getState() == 1) {
            button->setState(0);
            int patch = -1;
            for (int v = 0; v < kVoices && patch < 0; ++v)
                if (selectButtons[v]->getState() != 0) {
                    patch = shownPatch(v);
                    buttonPressed(selectButtons[v], 0);
                }
            // No voice plays a selected patch: the lowest selected patch plays alone.
            for (int p = 0; p < kVoices && patch < 0; ++p)
                if (obelGui->isVoiceSelected(p)) patch = p;
            instrument->setParameter(kSingleModeId, static_cast<float>(patch + 1));
        } else {
            button->setState(1);
            instrument->setParameter(kSingleModeId, 0.0f);
        }
        return;
    }
    // A select button's tag is its voice index.
    const int patch = shownPatch(button->getTag());
    if (patch < 0 || patch >= kVoices) return;
    // A shift-click toggles one patch but never deselects the last selected patch.
    if ((buttons & gui::buttons::kShift) != 0) {
        const bool selected = obelGui->isVoiceSelected(patch);
        if (selected && obelGui->selectedVoiceCount() < 2) return;
        obelGui->setVoiceSelected(patch, !selected);
    } else {
        // The new patch first, so that the selection is never empty on the way.
        obelGui->setVoiceSelected(patch, true);
        for (int p = 0; p < kVoices; ++p)
            if (p != patch && obelGui->isVoiceSelected(p)) obelGui->setVoiceSelected(p, false);
    }
    relightSelectButtons();
}

// A change of single mode re-enables or disables the strip. A patch id change either rebuilds
// every menu and clicks voice 0 when the item list changed, or just moves that voice's menu to the
// item for the truncated value.
void ObelPanelMulti::parameterChanged(int id, float value) {
    if (id == kSingleModeId) {
        multiMode = !(value > 0.5f);
        multiButton->setState(multiMode ? 1 : 0);
        setEnabled(multiMode);
        invalidate();
        return;
    }
    const int voice = id - kPatchIdBase;
    if (voice < 0 || voice >= kVoices) return;
    if (rebuildPatchMenu()) {
        refillMenus();
        buttonPressed(selectButtons[0], 0);
        return;
    }
    for (int k = 0; k < patchDescriptor->itemCount(); ++k)
        if (itemMap[k] == static_cast<int>(value)) {
            patchMenus[voice]->selectValue(k);
            break;
        }
}

// Overrides the base's enabling to cascade over every control array. The multi button is not
// included, so it stays usable in single mode.
void ObelPanelMulti::setEnabled(bool state) {
    auto apply = [state](auto& array) {
        for (auto* control : array) control->setEnabled(state);
    };
    apply(zoneMenus);
    apply(patchMenus);
    apply(selectButtons);
    apply(knobs);
    apply(switches);
    apply(channelMenus);
    apply(ranges);
    apply(modeMenus);
    apply(arpeggiatorSwitches);
    apply(lamps);
    apply(fans);
    invalidate();
}

// Clicking either fan toggles fan 0's state; fan 1 copies it, and the preference stores it for the
// next constructor.
void ObelPanelMulti::animClicked() {
    const bool running = fans[0]->toggleRunning();
    fans[1]->setRunning(running);
    getPreferences()->setValue(kFansPreference, running ? 1 : 0);
}

// Each idle copies every voice's state from the plugin into its lamp.
void ObelPanelMulti::idle() {
    if (ObelInterface* plugin = bridge())
        for (int v = 0; v < kVoices; ++v) lamps[v]->setState(plugin->getVoiceState(v));
    APanel::idle();
}

// In single mode only the background is painted, and no child is drawn.
void ObelPanelMulti::draw(DrawContext* context, int32_t atX, int32_t atY) {
    if (multiMode) {
        APanel::draw(context, atX, atY);
        return;
    }
    drawBackground(context, CRect::ofSize(atX, atY, width, height), {0, 0}, 255);
}

void ObelPanelMulti::drawRect(DrawContext* context, int32_t atX, int32_t atY, const CRect& rect) {
    if (multiMode) {
        APanel::drawRect(context, atX, atY, rect);
        return;
    }
    // The offset is the rect's position relative to the panel's own origin.
    drawBackground(context, rect, {rect.left - atX, rect.top - atY}, 255);
}

// In single mode the whole strip is painted once. After that, while upToDate stays set, calls
// report kNoRect as the dirty area.
void ObelPanelMulti::drawIfDirty(DrawContext* context, int32_t atX, int32_t atY, CRect& dirtyRect) {
    if (multiMode) {
        APanel::drawIfDirty(context, atX, atY, dirtyRect);
        return;
    }
    if (upToDate) {
        dirtyRect = kNoRect;
        return;
    }
    upToDate = true;
    draw(context, atX, atY);
    dirtyRect = CRect::ofSize(atX, atY, width, height);
}

}  // namespace obel
