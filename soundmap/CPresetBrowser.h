// The Sound MAP's content: the bar, the map, list and morph views, the navigator, the zoom controls
// and the category filter; the current preset, the back and forward history and the four snapshots.
#pragma once

#include "soundmap/CPresetListComponent.h"
#include "soundmap/IPresetSelector.h"
#include "soundmap/ModalUi.h"
#include "soundmap/PresetBrowserHistory.h"
#include "soundmap/ViewportNavigator.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace obel {

class CInstSelectorComponent;
class CMapNavigator;
class CMorpherComponent;
class CPresetBrowserBar;
class CPresetMapComponent;
class ISoundMapSupport;

// A slider whose value text has two decimals ("1.00").
class SliderExt : public juce::Slider {
public:
    using juce::Slider::Slider;
    juce::String getTextFromValue(double value) override { return juce::String(value, 2); }
};

class CPresetBrowser : public juce::Component,
                       public juce::ChangeListener,
                       public juce::ActionListener,
                       public IPresetSelector,
                       public juce::Slider::Listener,
                       public juce::Button::Listener {
public:
    static constexpr int kWidth = 641;
    static constexpr int kHeight = 542;
    static constexpr int kSnapshotSlots = PresetBrowserHistory::kSnapshotSlots;
    enum ZoomButton { zoomOut, zoomIn, actualSize, fit, zoomButtonCount };

    explicit CPresetBrowser(ISoundMapSupport& support);
    ~CPresetBrowser() override;

    // Makes the entry current in every view; unless the plug-in already holds it, loads it first and
    // has the toolbar show it. The load is of the preset the entry names in the library as it is now
    // (findPresetOf); an entry that names none loads nothing, stays as it was and has the player told
    // that the map needs a rebuild. The same holds for every choice below that loads.
    virtual void showPreset(const PresetMapEntry* entry, bool alreadyLoaded);
    // Navigation to an entry the plug-in already holds: pushes the history, loads nothing.
    virtual void selectPreset(const PresetMapEntry* entry);

    // A view's choice: pushes the history and loads the preset.
    void presetSelected(const PresetMapEntry* entry) override;
    // Has the plug-in delete the window; touches nothing afterwards.
    void mapRebuilt() override;
    // The plug-in's current preset by packed id, shown as the entry that names it (findEntryNaming).
    // kNoPresetId (presets/PackedPresetId.h), or a preset that no entry names: no view names one, so
    // that none shows a preset the plug-in no longer holds.
    void showPresetById(std::int32_t presetId);

    void actionListenerCallback(const juce::String& id) override;
    void changeListenerCallback(juce::ChangeBroadcaster* source) override;
    void sliderValueChanged(juce::Slider* slider) override;
    void buttonClicked(juce::Button* button) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // Runs the "Generation settings" dialog on the shared feature weights; true when confirmed.
    bool runGenerationSettings();

    const PresetMapEntry* currentPreset() const { return history.current(); }
    const std::vector<const PresetMapEntry*>& backHistory() const { return history.backHistory(); }
    const std::vector<const PresetMapEntry*>& forwardHistory() const { return history.forwardHistory(); }
    const SnapshotSlots& snapshotSlots() const { return history.snapshotSlots(); }
    int filledSnapshotCount() const { return history.filledSnapshotCount(); }

    CPresetBrowserBar& bar() { return *browserBar; }
    CPresetListComponent& list() { return *presetList; }
    CMorpherComponent& morpher() { return *morpherView; }
    juce::ObservableViewport& viewport() { return *mapViewport; }
    // Null when the viewport shows something else.
    CPresetMapComponent* map() const;
    CInstSelectorComponent& categorySelector() { return *selector; }
    CMapNavigator& navigator() { return *mapNavigator; }
    SliderExt& zoomSlider() { return *slider; }
    juce::ImageButton& zoomButton(int which) { return *zoomButtons[static_cast<std::size_t>(which)]; }

private:
    void recallSnapshot(int slot);
    void storeSnapshot(int slot);
    void navigateTo(const PresetMapEntry* entry, bool alreadyLoaded);
    // The packed id of the preset the entry names now; kNoPresetId, with the player told, for none.
    std::int32_t presetOf(const PresetMapEntry* entry);
    // The same without a word to the player.
    std::int32_t presetNamedBy(const PresetMapEntry* entry);
    // Back (or forward) to the most recent entry of that history that names a preset: the entries
    // passed over, which name none, move to the other history as steps one at a time would move them.
    // The player is told once when one was passed over or none names a preset; in the latter case
    // both histories stay as they are.
    void stepHistory(bool back);
    // showPreset for an entry whose preset was found: loads the id, or nothing for kNoPresetId (the
    // plug-in holds it already).
    void show(const PresetMapEntry* entry, std::int32_t presetId);
    // Leaves the current preset for none: it goes onto the back history, and the views show none.
    void showNoPreset();
    void refreshHistoryButtons();
    // Answers true when the browser is gone (the "MDS" command ends so).
    bool runToolMenu();
    void changeZoomBy(double step);

    ISoundMapSupport& support;
    PresetBrowserHistory history;
    int showing = 0;
    std::unique_ptr<CPresetListComponent> presetList;
    std::unique_ptr<CMorpherComponent> morpherView;
    std::unique_ptr<juce::ObservableViewport> mapViewport;
    std::unique_ptr<CInstSelectorComponent> selector;
    std::unique_ptr<CMapNavigator> mapNavigator;
    std::unique_ptr<SliderExt> slider;
    std::unique_ptr<CPresetBrowserBar> browserBar;
    std::array<std::unique_ptr<juce::ImageButton>, zoomButtonCount> zoomButtons;
    // A box the browser shows without waiting for it: it goes with the browser (a host closing the
    // editor or the instance while it is shown).
    std::unique_ptr<ModalUi::Pending> notice;
};

}  // namespace obel
