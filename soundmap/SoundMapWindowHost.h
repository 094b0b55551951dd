// The owner of a Sound MAP window, for whoever offers it to the user (the editor's toolbar, smapview):
// creates it on first use, shows and hides it, hands it the plug-in's current preset at idle, and
// deletes it at once or at the next message. Everything here runs on the message thread.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace obel {

class CPresetBrowserWindow;
class ISoundMapSupport;

class SoundMapWindowHost : private juce::ComponentListener {
public:
    // Where the window's top-left corner goes on the screen when it is made.
    static constexpr int kFirstX = 20;
    static constexpr int kFirstY = 50;

    // Told whether a window exists and is visible, after every change of that (the toolbar's switch).
    explicit SoundMapWindowHost(std::function<void(bool visible)> visibilityChanged = {});
    ~SoundMapWindowHost() override;

    // No window: makes one on the support and shows it at (20, 50); else shows or hides it.
    void toggleWindow(ISoundMapSupport& support);
    // Takes the window off the desktop, lets its pending messages run, then deletes it.
    void closeWindow();
    // For the plug-in's request while the window's own code may still be on the stack (a map rebuild
    // reached from a mouse press or a menu command): the window is hidden and forgotten now and
    // deleted by the next message; a toggle from now on makes a new one.
    void deleteWindowSoon();

    // The plug-in's current preset (packed id, kNoPresetId while it holds none), shown by the next
    // showPendingPreset while the window is visible; the latest one wins.
    void setPendingPreset(std::int32_t presetId);
    void showPendingPreset();

    CPresetBrowserWindow* window() const { return current.get(); }
    bool isWindowVisible() const;
    // Windows handed to deleteWindowSoon whose deletion has not run yet.
    int windowsAwaitingDeletion() const;

private:
    void componentVisibilityChanged(juce::Component& component) override;
    void report();

    std::function<void(bool)> visibilityChanged;
    std::unique_ptr<CPresetBrowserWindow> current;
    std::vector<juce::Component::SafePointer<juce::Component>> doomed;
    std::int32_t pendingPreset = 0;
    bool pending = false;
};

}  // namespace obel
