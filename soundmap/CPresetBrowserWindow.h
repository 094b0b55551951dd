// The Sound MAP window: a top-level window of its own holding the preset browser.
#pragma once

#include "platform/gui/JuceGuiSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace obel {

class CPresetBrowser;
class ISoundMapSupport;

// White, titled "Sound MAP", with a close button that only hides it: the browser keeps its state
// until the window's owner deletes the window. Not on the desktop until the owner puts it there.
class CPresetBrowserWindow : public juce::DocumentWindow {
public:
    explicit CPresetBrowserWindow(ISoundMapSupport& support);
    ~CPresetBrowserWindow() override;

    void closeButtonPressed() override;
    void resized() override;
    void visibilityChanged() override;

    // Null only while the window is being deleted.
    CPresetBrowser* browser() const;

private:
    // The process's tooltips (JUCE's shorter delay) serve the browser while the window is shown.
    std::optional<SharedTooltipsUse> tooltips;
};

}  // namespace obel
