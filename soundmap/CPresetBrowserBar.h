// The strip across the top of the preset browser: snapshot, history, view and tool buttons and the
// current preset's name. Every press becomes an action id for the browser.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace obel {

class CPresetBrowserBar : public juce::Component, public juce::ActionBroadcaster, public juce::Button::Listener {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 30;
    // Snapshot buttons W, N, S, E from left to right.
    static constexpr int kSnapshots = 4;
    // The name field while no preset is current: from the start, and whenever the plug-in holds none.
    static constexpr const char* kNoPresetName = "<preset>";

    CPresetBrowserBar();
    ~CPresetBrowserBar() override;

    // "<", ">", "SM", "SL", "SMo", "FW", "FN", "FS", "FE", "T"; other ids change nothing.
    void setButtonEnabled(const juce::String& id, bool enabled);
    void setPresetName(const juce::String& name);
    // Shows ("FW", "FN", "FS", "FE") the slot's recall button over its store button.
    void setSnapshotMarked(const juce::String& id, bool marked);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void buttonClicked(juce::Button* button) override;

    // The action id a button sends with or without Shift; empty for a button of another owner.
    juce::String actionIdOf(const juce::Button* button, bool shift) const;

    juce::ImageButton& storeButton(int index) { return *store[static_cast<std::size_t>(index)]; }
    juce::ImageButton& recallButton(int index) { return *recall[static_cast<std::size_t>(index)]; }
    juce::ImageButton& backButton() { return *back; }
    juce::ImageButton& forwardButton() { return *forward; }
    juce::ImageButton& mapViewButton() { return *mapView; }
    juce::ImageButton& listViewButton() { return *listView; }
    juce::ImageButton& toolButton() { return *tool; }
    juce::ImageButton& morpherViewButton() { return *morpherView; }
    juce::TextEditor& presetNameDisplay() { return *presetName; }

private:
    std::array<std::unique_ptr<juce::ImageButton>, kSnapshots> store;
    std::array<std::unique_ptr<juce::ImageButton>, kSnapshots> recall;
    std::unique_ptr<juce::ImageButton> back, forward;
    std::unique_ptr<juce::TextEditor> presetName;
    std::unique_ptr<juce::ImageButton> mapView, listView, tool, morpherView;
    juce::Image background;
};

}  // namespace obel
