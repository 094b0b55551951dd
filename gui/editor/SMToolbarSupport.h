// The toolbar's hold on the Sound MAP window: made on first use, shown and hidden by the switch,
// deleted when the plug-in or the toolbar asks, and told of the plug-in's current preset at idle.
#pragma once

#include <cstdint>
#include <memory>

namespace obel {

class ISoundMapSupport;
class SoundMapWindowHost;
namespace gui {
class OnOffButton;
}

// Message thread only. The switch follows the window: on while it exists and is visible.
class SMToolbarSupport {
public:
    static constexpr int kWindowX = 20;
    static constexpr int kWindowY = 50;

    SMToolbarSupport();
    virtual ~SMToolbarSupport();
    SMToolbarSupport(const SMToolbarSupport&) = delete;
    SMToolbarSupport& operator=(const SMToolbarSupport&) = delete;

    // No window: makes one at (20, 50) and shows it; else shows it when hidden, hides it when shown.
    void toggleSoundMapWindow(ISoundMapSupport& support);
    // The toolbar's teardown: the window goes without running any message.
    void closeSoundMapWindow();
    // The plug-in wants the window gone; the browser's own code may still be running below this
    // call, so the window is hidden and forgotten now and deleted at the next message.
    void deleteSoundMapWindow();
    // The latest preset (packed id) reaches the browser at the next idle that finds the window visible.
    void setPendingPreset(int32_t presetId);
    void showPendingPreset();

    bool hasSoundMapWindow() const;
    bool isSoundMapWindowVisible() const;
    SoundMapWindowHost* soundMapHost() const { return host.get(); }

protected:
    virtual gui::OnOffButton* soundMapSwitch() const = 0;
    void setSwitch(bool on);

private:
    // Set once the owner is going: windows deleted from here on report to nobody.
    bool ending = false;
    std::unique_ptr<SoundMapWindowHost> host;
};

}  // namespace obel
