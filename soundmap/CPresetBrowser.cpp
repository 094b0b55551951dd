// The browser's assembly, navigation, snapshots, zoom, filter and tool commands.
#include "soundmap/CPresetBrowser.h"

#include "presets/PackedPresetId.h"
#include "soundmap/CBasicScalerEngine.h"
#include "soundmap/CInstSelectorComponent.h"
#include "soundmap/CMapNavigator.h"
#include "soundmap/CMorpherComponent.h"
#include "soundmap/CPresetBrowserBar.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/ISoundMapSupport.h"
#include "soundmap/MapBuilderSettings.h"
#include "soundmap/MapFeatureWeights.h"
#include "soundmap/MapImages.h"
#include "soundmap/ModalUi.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/PresetMapLookup.h"
#include "soundmap/ShownName.h"

#include <algorithm>
#include <exception>

namespace obel {

namespace {

// The bar names a snapshot slot (0 N, 1 E, 2 S, 3 W) by its recall id.
const char* const kRecallIds[CPresetBrowser::kSnapshotSlots] = {"FN", "FE", "FS", "FW"};
// The lower-case ids are the ones the bar sends while Shift is held; actionListenerCallback stores
// into a slot for these and recalls it for the upper-case ids in kRecallIds.
const char* const kStoreIds[CPresetBrowser::kSnapshotSlots] = {"fn", "fe", "fs", "fw"};

// A zoom button's JUCE name, the action id its click is routed through and its two pictures.
struct ZoomButtonLook {
    const char* name;
    const char* actionId;
    MapImage normal, pressed;
};

// Indexed by the ZoomButton enum (zoomOut, zoomIn, actualSize, fit), so the rows must keep that
// order; buttonClicked finds a button's row by that same index.
const ZoomButtonLook kZoomButtons[CPresetBrowser::zoomButtonCount] = {
    {"zoom out", "ZO", MapImage::zoomOutNormal, MapImage::zoomOutPressed},
    {"zoom in", "ZI", MapImage::zoomInNormal, MapImage::zoomInPressed},
    {"actual size", "ZA", MapImage::zoomActualNormal, MapImage::zoomActualPressed},
    {"fit", "ZF", MapImage::zoomFitNormal, MapImage::zoomFitPressed},
};

// Numbered from 1 because JUCE popup item ids must be nonzero; any result that matches no handled
// item, such as a dismissed menu, takes the default branch of runToolMenu.
enum ToolItem {
    comparePresetsItem = 1,
    buildPresetDataItem,
    insertCoordinatesItem,
    buildBackgroundItem,
    mdsItem,
    showInfosItem
};

// The zoom slider's range; changeZoomBy relies on the slider keeping its value inside it.
constexpr double kMinZoom = 0.5;
constexpr double kMaxZoom = 5.0;
// The side of the square viewport set in resized; sliderValueChanged keeps the view position
// within the canvas side minus this.
constexpr int kViewSide = 512;

}  // namespace

// Builds the children, wires their listeners and shows the map view first; the list and morpher
// views share its area hidden.
CPresetBrowser::CPresetBrowser(ISoundMapSupport& mapSupport) : support(mapSupport) {
    presetList = std::make_unique<CPresetListComponent>();
    addAndMakeVisible(*presetList);
    morpherView = std::make_unique<CMorpherComponent>(support);
    addAndMakeVisible(*morpherView);
    mapViewport = std::make_unique<juce::ObservableViewport>("map");
    addAndMakeVisible(*mapViewport);
    // The viewport takes ownership of the map canvas and deletes it; map() gets it back by a cast.
    mapViewport->setViewedComponent(new CPresetMapComponent(support), true);
    selector = std::make_unique<CInstSelectorComponent>();
    addAndMakeVisible(*selector);
    mapNavigator = std::make_unique<CMapNavigator>(nullptr);
    addAndMakeVisible(*mapNavigator);

    slider = std::make_unique<SliderExt>("zoom");
    // An interval of 0 leaves the zoom continuous between 0.5 and 5.
    slider->setRange(kMinZoom, kMaxZoom, 0.0);
    slider->setSliderStyle(juce::Slider::LinearHorizontal);
    slider->setTextBoxStyle(juce::Slider::TextBoxRight, true, 32, 20);
    slider->setColour(juce::Slider::backgroundColourId, juce::Colour(0xFF292B2A));
    slider->setColour(juce::Slider::textBoxTextColourId, juce::Colour(0xFFDCE0DF));
    slider->setColour(juce::Slider::textBoxBackgroundColourId, juce::Colour(0xFF292B2A));
    slider->setTooltip("Map Zoom Factor");
    addAndMakeVisible(*slider);
    slider->addListener(this);

    browserBar = std::make_unique<CPresetBrowserBar>();
    addAndMakeVisible(*browserBar);

    const juce::Colour none(0x00000000);
    for (int k = 0; k < zoomButtonCount; ++k) {
        auto& button = zoomButtons[static_cast<std::size_t>(k)];
        button = std::make_unique<juce::ImageButton>(kZoomButtons[k].name);
        addAndMakeVisible(*button);
        button->addListener(this);
        // A null over image makes JUCE draw the normal one at 0.8428 opacity with the green tint
        // while hovered; the pressed picture shows while held down.
        button->setImages(false, true, true, mapImage(kZoomButtons[k].normal), 1.0f, none, juce::Image(), 0.8428f,
                          juce::Colour(0x6C49DBAB), mapImage(kZoomButtons[k].pressed), 1.0f, none, 0.0f);
    }

    // The navigator is built without a viewport and given one only now that the viewport exists.
    mapNavigator->setViewport(mapViewport.get());
    selector->addChangeListener(this);
    browserBar->addActionListener(this);
    morpherView->addActionListener(this);
    if (CPresetMapComponent* canvas = map()) {
        canvas->setSelector(this);
        // The list reads the canvas's own entries through this pointer, so both views show the
        // same entries.
        presetList->setEntries(&canvas->entries());
    }
    presetList->setSelector(this);
    // The list keeps a pointer to the snapshot slots and draws from them; storeSnapshot repaints
    // it after a change.
    presetList->setSnapshots(&history.snapshotSlots());
    // Delivered later by the message loop, which then sets the map's zoom.
    slider->setValue(1.0, juce::sendNotificationAsync);
    // Only one of the three views that share the 512-pixel square is visible at a time.
    mapViewport->setVisible(true);
    presetList->setVisible(false);
    morpherView->setVisible(false);
    setSize(kWidth, kHeight);
}

// Listeners are removed before any child is destroyed, so none calls back into a browser being
// torn down.
CPresetBrowser::~CPresetBrowser() {
    selector->removeChangeListener(this);
    browserBar->removeActionListener(this);
    morpherView->removeActionListener(this);
    slider->removeListener(this);
    for (auto& button : zoomButtons) button->removeListener(this);
    // The navigator goes first, as it holds a pointer to the viewport.
    mapNavigator.reset();
    presetList.reset();
    morpherView.reset();
    mapViewport.reset();
    selector.reset();
    slider.reset();
    browserBar.reset();
    for (auto& button : zoomButtons) button.reset();
}

CPresetMapComponent* CPresetBrowser::map() const {
    // The cast gives null when the viewport holds something other than a map canvas, and callers
    // check for it.
    return mapViewport != nullptr ? dynamic_cast<CPresetMapComponent*>(mapViewport->getViewedComponent()) : nullptr;
}

void CPresetBrowser::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xFFFFFFFF)); }

// The bar runs across the top 30 pixels; the views share a 512 square below it, and the right-hand
// 128-pixel column holds the navigator, the slider, the four zoom buttons in 32-pixel steps and
// the category selector down to 541.
void CPresetBrowser::resized() {
    browserBar->setBounds(0, 0, 640, 30);
    presetList->setBounds(0, 30, 512, 512);
    morpherView->setBounds(0, 30, 512, 512);
    mapViewport->setBounds(0, 30, 512, 512);
    mapNavigator->setBounds(512, 30, 128, 128);
    slider->setBounds(512, 158, 128, 24);
    for (int k = 0; k < zoomButtonCount; ++k)
        zoomButtons[static_cast<std::size_t>(k)]->setBounds(512 + 32 * k, 182, 34, 23);
    selector->setBounds(512, 205, 128, 336);
}

void CPresetBrowser::showPreset(const PresetMapEntry* entry, bool alreadyLoaded) {
    // A call made while show is still running, from anything it calls, returns at once.
    if (showing != 0) return;
    // No history is pushed here: the entry only becomes current, loaded or not.
    if (alreadyLoaded)
        show(entry, kNoPresetId);
    else if (const std::int32_t presetId = presetOf(entry); presetId != kNoPresetId)
        show(entry, presetId);
}

std::int32_t CPresetBrowser::presetOf(const PresetMapEntry* entry) {
    const std::int32_t presetId = presetNamedBy(entry);
    // The notice member keeps the shown box alive and lets it go with the browser.
    if (presetId == kNoPresetId) tellMapNeedsRebuild(notice);
    return presetId;
}

std::int32_t CPresetBrowser::presetNamedBy(const PresetMapEntry* entry) {
    const CPresetMapComponent* canvas = map();
    // Null canvas means nothing can be looked up, treated as an entry that names no preset.
    return canvas != nullptr ? findPresetOf(support, canvas->entries(), *entry) : kNoPresetId;
}

void CPresetBrowser::show(const PresetMapEntry* entry, std::int32_t presetId) {
    if (showing != 0) return;
    // The counter blocks showPreset, show and showNoPreset from re-entering until the decrement at
    // the end.
    showing = 1;
    // kNoPresetId stands for a preset the plug-in already holds, so nothing is loaded or
    // announced.
    const bool load = presetId != kNoPresetId;
    if (load) support.selectPreset(presetId);
    history.setCurrent(entry);
    // A preset the plug-in already holds came from the toolbar's display: telling it again would
    // refresh that display and drop the mark of an edited sound.
    if (load) support.notifyPresetChanged();
    if (CPresetMapComponent* canvas = map()) {
        // Only this one entry is highlighted.
        canvas->highlightEntries(&entry, 1, true);
        // The last gesture's arrow belongs to the preset it made.
        if (canvas->showGesture) {
            canvas->showGesture = false;
            canvas->repaint();
        }
    }
    mapNavigator->setCurrentPreset(entry);
    presetList->selectEntry(entry);
    browserBar->setPresetName(shownName(entry->name));
    --showing;
}

void CPresetBrowser::navigateTo(const PresetMapEntry* entry, bool alreadyLoaded) {
    // Null or the current entry again changes nothing and pushes no history.
    if (entry == nullptr || entry == history.current()) return;
    std::int32_t presetId = kNoPresetId;
    // The preset is looked up before the history moves, so an entry that names none leaves the
    // history untouched.
    if (!alreadyLoaded && (presetId = presetOf(entry)) == kNoPresetId) {
        presetList->selectEntry(history.current());  // the row chosen shows no longer
        return;
    }
    // The back button is only enabled when there was a current preset to push; a new move leaves
    // the forward button disabled.
    const bool hadCurrent = history.current() != nullptr;
    history.leaveFor(entry);
    if (hadCurrent) browserBar->setButtonEnabled("<", true);
    browserBar->setButtonEnabled(">", false);
    show(entry, presetId);
}

void CPresetBrowser::selectPreset(const PresetMapEntry* entry) { navigateTo(entry, true); }

void CPresetBrowser::presetSelected(const PresetMapEntry* entry) { navigateTo(entry, false); }

void CPresetBrowser::mapRebuilt() { support.closeMapWindow(); }

void CPresetBrowser::showPresetById(std::int32_t presetId) {
    CPresetMapComponent* canvas = map();
    if (canvas == nullptr) return;
    // kNoPresetId, or an id that no entry names, leaves every view showing no preset.
    if (const PresetMapEntry* entry =
            presetId == kNoPresetId ? nullptr : findEntryNaming(support, canvas->entries(), presetId))
        selectPreset(entry);
    else
        showNoPreset();
}

// The preset left is kept on the back history, as any other move away from it: back returns to it.
// No current preset also means that a click on its marker loads it again.
void CPresetBrowser::showNoPreset() {
    // Returns when show is running or the history has no current preset to leave.
    if (showing != 0 || !history.leaveCurrent()) return;
    browserBar->setButtonEnabled("<", true);
    browserBar->setButtonEnabled(">", false);
    if (CPresetMapComponent* canvas = map()) canvas->highlightEntries(nullptr, 0, false);
    mapNavigator->setCurrentPreset(nullptr);
    presetList->selectEntry(nullptr);
    browserBar->setPresetName(CPresetBrowserBar::kNoPresetName);
}

// An empty slot stores the current preset instead of recalling; a filled one is shown through
// showPreset, which makes it current without pushing the entry left onto the back history.
void CPresetBrowser::recallSnapshot(int slot) {
    if (const PresetMapEntry* entry = history.snapshot(slot))
        showPreset(entry, false);
    else
        storeSnapshot(slot);
}

void CPresetBrowser::storeSnapshot(int slot) {
    // Nothing is marked when the history refuses the store.
    if (!history.storeSnapshot(slot)) return;
    // The upper-case recall id is what the bar matches against its snapshot ids; for slot 0 "FN"
    // shows the recall picture over the N button.
    browserBar->setSnapshotMarked(kRecallIds[slot], true);
    // The morpher view gets the same entry for the same slot, so its sources follow the snapshots.
    morpherView->setSnapshot(history.current(), slot);
    presetList->repaint();
}

// Back history [A, B, C] with C naming no preset but B one: the first pass reads C, the second B,
// so steps is 2, the player is told one was passed over, and stepBack(2) makes B current.
void CPresetBrowser::stepHistory(bool back) {
    const std::vector<const PresetMapEntry*>& from = back ? history.backHistory() : history.forwardHistory();
    std::size_t steps = 0;
    std::int32_t presetId = kNoPresetId;
    while (presetId == kNoPresetId && steps < from.size()) presetId = presetNamedBy(from[from.size() - ++steps]);
    if (presetId == kNoPresetId) {
        // An empty history leaves steps at 0 and says nothing; a history where no entry names a
        // preset is told once.
        if (steps > 0) tellMapNeedsRebuild(notice);
        return;
    }
    if (steps > 1) tellMapNeedsRebuild(notice, UntoldPreset::passedOver);
    show(back ? history.stepBack(steps) : history.stepForward(steps), presetId);
}

void CPresetBrowser::refreshHistoryButtons() {
    browserBar->setButtonEnabled("<", !history.backHistory().empty());
    browserBar->setButtonEnabled(">", !history.forwardHistory().empty());
}

void CPresetBrowser::changeZoomBy(double step) {
    slider->setValue(slider->getValue() + step, juce::sendNotificationAsync);
}

// Ids come from the bar, the morpher view and the zoom buttons, which buttonClicked routes here.
void CPresetBrowser::actionListenerCallback(const juce::String& id) {
    if (id == "<" || id == ">")
        stepHistory(id == "<");
    else if (id == "ZI")
        changeZoomBy(1.0);
    else if (id == "ZO")
        changeZoomBy(-1.0);
    else if (id == "ZA")
        slider->setValue(1.0, juce::sendNotificationAsync);
    else if (id == "ZF")
        // A 512-pixel canvas: the whole map in the view.
        slider->setValue(0.5, juce::sendNotificationAsync);
    else if (id == "SM" || id == "SL") {
        // Switching between map and list always hides the morpher view.
        mapViewport->setVisible(id == "SM");
        presetList->setVisible(id == "SL");
        morpherView->setVisible(false);
    } else if (id == "SMo") {
        // Morphing needs at least two stored snapshots; the box is shown without waiting, kept in
        // notice and released by its own callback.
        if (filledSnapshotCount() < 2)
            notice = modalUi().showMessageBoxAsync(
                "Not Enough Snapshots", "You have to take at least two snapshots before entering the morphing view",
                "OK", [this] { notice.reset(); });
        else {
            mapViewport->setVisible(false);
            presetList->setVisible(false);
            morpherView->setVisible(true);
        }
    } else if (id == "T") {
        if (runToolMenu()) return;  // the browser is gone
    } else
        for (int slot = 0; slot < kSnapshotSlots; ++slot) {
            // Upper-case ids recall a slot, lower-case ids store into it; anything else matches no
            // slot and does nothing.
            if (id == kRecallIds[slot])
                recallSnapshot(slot);
            else if (id == kStoreIds[slot])
                storeSnapshot(slot);
        }
    // Every command except a tool run that ended the browser updates the history buttons, so they
    // follow stepHistory, recalls and stores.
    refreshHistoryButtons();
}

bool CPresetBrowser::runToolMenu() {
    juce::PopupMenu menu;
    menu.addItem(comparePresetsItem, "Compare presets");
    menu.addItem(buildPresetDataItem, "Build preset data for MDS");
    menu.addItem(insertCoordinatesItem, "Insert coordinates and save");
    menu.addItem(buildBackgroundItem, "Build background image");
    menu.addItem(mdsItem, "MDS");
    menu.addItem(showInfosItem, "Show infos");
    // The menu runs modally, so the chosen item comes back here directly.
    switch (modalUi().showPopupMenu(menu)) {
        case comparePresetsItem:
            // The same two-snapshot rule as the morph view, but with a box that waits for the
            // player.
            if (filledSnapshotCount() < 2)
                modalUi().showMessageBox("Not Enough Snapshots",
                                         "You have to take at least two snapshots before comparing presets", "OK");
            else
                morpherView->comparePresets();
            return false;
        case buildBackgroundItem: {
            // Nothing may leave a handler of the message thread; a picture that cannot be written
            // keeps the previous one.
            try {
                PresetMapData cached;
                // The cached preset data is read from the plug-in's cache path before the picture
                // is built from it.
                cached.loadCache(support.getPresetCachePath(), support.getPathSettings());
                cached.buildBackgroundImage(support);
            } catch (const std::exception& failure) {
                juce::Logger::writeToLog(juce::String("Sound MAP: building the background image failed (") +
                                         failure.what() + ")");
            }
            return false;
        }
        case mdsItem: {
            // A cancelled settings dialog ends the command before any work is done.
            if (!runGenerationSettings()) return false;
            // Nothing may leave a handler of the message thread: an exception there would end the
            // host's process. A placing that fails writes nothing and keeps the window.
            try {
                PresetMapData gathered;
                std::vector<FeatureVector> features;
                std::vector<MapPoint> points;
                // Gathers a feature vector per preset; the scaler then fills one point per vector.
                gathered.gather(support, features);
                {
                    // The scaler lives only in this block and is gone before the coordinates are
                    // stored and saved.
                    CMDSScalerEngine engine;
                    engine.scale(points, features);
                }
                gathered.storeCoordinatesAndSave(support, points);
            } catch (const std::exception& failure) {
                juce::Logger::writeToLog(juce::String("Sound MAP: MDS failed (") + failure.what() +
                                         "); the map stays as it was");
                return false;
            }
            // Last: the window, and this browser with it, goes away.
            mapRebuilt();
            // True tells actionListenerCallback to return without touching any member.
            return true;
        }
        case showInfosItem: morpherView->showInfos(); return false;
        default: return false;
    }
}

bool CPresetBrowser::runGenerationSettings() {
    // Only these four weights are shown in the dialog and written back.
    static const char* const kKeys[] = {"Inst", "Att", "Par", "Matx"};
    MapFeatureWeights& weights = MapFeatureWeights::shared();
    MapBuilderSettings settings;
    for (const char* key : kKeys) settings.setWeight(key, weights.get(key));
    const int result = modalUi().runDialog(settings, "Generation settings", this);
    // The shared weights change only when the dialog is accepted; cancelling leaves them as they
    // were.
    if (result == MapBuilderSettings::kAcceptedResult)
        for (const char* key : kKeys) weights.set(key, settings.getWeight(key));
    return result == MapBuilderSettings::kAcceptedResult;
}

void CPresetBrowser::changeListenerCallback(juce::ChangeBroadcaster* source) {
    // Only the category selector is handled; any other broadcaster is ignored.
    auto* categories = dynamic_cast<CInstSelectorComponent*>(source);
    if (categories == nullptr) return;
    const int mask = categories->getCategoryMask();
    // The map and the list get the same mask, so both filter alike.
    if (CPresetMapComponent* canvas = map()) canvas->setCategoryMask(mask);
    presetList->setCategoryMask(mask);
}

void CPresetBrowser::sliderValueChanged(juce::Slider* changed) {
    CPresetMapComponent* canvas = map();
    // Calls from another slider or without a map canvas change nothing.
    if (changed != slider.get() || canvas == nullptr) return;
    const float oldZoom = canvas->getZoom();
    const juce::Rectangle<int> view = mapViewport->getViewArea();
    canvas->setZoom(static_cast<float>(slider->getValue()));
    const int newSide = static_cast<int>(canvas->getZoom() * static_cast<float>(CPresetMapComponent::kMapUnits));
    const int oldSide = static_cast<int>(oldZoom * static_cast<float>(CPresetMapComponent::kMapUnits));
    const int limit = newSide - kViewSide;
    // The canvas point at the centre of the view stays there.
    const float scale = 1.0f / static_cast<float>(oldSide) * static_cast<float>(newSide);
    int x = static_cast<int>(scale * (static_cast<float>(view.getX()) + static_cast<float>(view.getWidth()) * 0.5f)) -
            view.getWidth() / 2;
    int y = static_cast<int>(scale * (static_cast<float>(view.getY()) + static_cast<float>(view.getHeight()) * 0.5f)) -
            view.getHeight() / 2;
    // Clamped to 0 to newSide minus 512; when the canvas is smaller than the view the limit is
    // negative and the position ends at 0.
    x = std::max(std::min(x, limit), 0);
    y = std::max(std::min(y, limit), 0);
    mapViewport->setViewPosition(x, y);
}

void CPresetBrowser::buttonClicked(juce::Button* button) {
    for (int k = 0; k < zoomButtonCount; ++k)
        if (button == zoomButtons[static_cast<std::size_t>(k)].get()) {
            // A zoom click takes the same path as an action message, history-button refresh
            // included.
            actionListenerCallback(kZoomButtons[k].actionId);
            return;
        }
}

}  // namespace obel
