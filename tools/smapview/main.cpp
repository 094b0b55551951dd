// smapview: the Sound MAP's views in one window over an instrument instance made in this process
// (preset store from XDG_DATA_HOME): the bar, the map in its viewport, the navigator and the morph pad.
// Prints every support call, action id and selection on stdout, and where each part lies on screen.
// Runs until SIGINT or SIGTERM.
#include "plugin/MessageThread.h"
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"
#include "soundmap/CMapNavigator.h"
#include "soundmap/CMorpherComponent.h"
#include "soundmap/CPresetBrowserBar.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/IPresetSelector.h"
#include "soundmap/MapProcessLock.h"
#include "soundmap/PresetMapEntry.h"
#include "tools/smapview/LoggingSoundMapSupport.h"
#include "tools/vsthost/RecordingHost.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <csignal>
#include <cstdio>
#include <memory>

namespace
{

using namespace obel;

// The parts at their places in the browser, and the pad beside the map.
class ViewHarness : public juce::Component, public IPresetSelector, public juce::ActionListener, private juce::Timer
{
public:
    explicit ViewHarness (smapview::LoggingSoundMapSupport& support) : support (support), pad (support)
    {
        map = new CPresetMapComponent (support);
        viewport.setViewedComponent (map, true);
        map->setSelector (this);
        map->setZoom (1.0f);
        navigator = std::make_unique<CMapNavigator> (&viewport);
        addAndMakeVisible (bar);
        addAndMakeVisible (viewport);
        addAndMakeVisible (*navigator);
        addAndMakeVisible (pad);
        bar.addActionListener (this);
        pad.addActionListener (this);

        // The pad's first two corners from the first two entries, each with its own sound.
        for (int slot = 0; slot < 2 && slot < map->entries().size(); ++slot)
        {
            const PresetMapEntry& entry = map->entries()[slot];
            support.selectPreset (entry.presetId);
            pad.setSnapshot (&entry, slot);
        }
        setSize (640 + 512, 542);
        startTimer (100);
    }

    ~ViewHarness() override
    {
        bar.removeActionListener (this);
        pad.removeActionListener (this);
    }

    void resized() override
    {
        bar.setBounds (0, 0, 640, 30);
        viewport.setBounds (0, 30, 512, 512);
        navigator->setBounds (512, 30, 128, 128);
        pad.setBounds (640, 30, 512, 512);
    }

    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::white); }

    void presetSelected (const PresetMapEntry* entry) override
    {
        if (entry == nullptr)
            return;
        support.note ("presetSelected " + std::to_string (entry->presetId) + " " + entry->name);
        map->highlightEntries (&entry, 1, true);
        navigator->setCurrentPreset (entry);
        bar.setPresetName (entry->name);
    }

    void mapRebuilt() override { support.note ("mapRebuilt"); }

    void actionListenerCallback (const juce::String& id) override
    {
        support.note ("action " + id.toStdString());
    }

    void printPlaces()
    {
        auto place = [this] (const char* name, juce::Component& part) {
            const auto r = part.getScreenBounds();
            support.note (std::string ("part ") + name + " " + std::to_string (r.getX()) + " " + std::to_string (r.getY()) + " "
                          + std::to_string (r.getWidth()) + " " + std::to_string (r.getHeight()));
        };
        place ("bar", bar);
        place ("map", viewport);
        place ("navigator", *navigator);
        place ("pad", pad);
        for (int k = 0; k < map->markerCount(); ++k)
        {
            PresetMapButton& marker = map->marker (k);
            const auto centre = marker.getScreenBounds().getCentre();
            support.note ("marker " + std::to_string (marker.getEntry()->presetId) + " " + std::to_string (centre.x) + " "
                          + std::to_string (centre.y) + " " + marker.getEntry()->name);
        }
        support.note ("ready");
    }

private:
    // Reports where the map is scrolled to, so that screen places of markers can be worked out.
    void timerCallback() override
    {
        const auto at = viewport.getViewPosition();
        if (at == lastView)
            return;
        lastView = at;
        support.note ("view " + std::to_string (at.x) + " " + std::to_string (at.y));
    }

    juce::Point<int> lastView { -1, -1 };
    smapview::LoggingSoundMapSupport& support;
    CPresetBrowserBar bar;
    juce::ObservableViewport viewport;
    CPresetMapComponent* map = nullptr; // owned by the viewport
    std::unique_ptr<CMapNavigator> navigator;
    CMorpherComponent pad;
};

class HarnessWindow : public juce::DocumentWindow
{
public:
    explicit HarnessWindow (smapview::LoggingSoundMapSupport& support)
        : juce::DocumentWindow ("Sound MAP views", juce::Colours::white, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (harness = new ViewHarness (support), true);
        setTopLeftPosition (0, 0);
        setVisible (true);
    }
    void closeButtonPressed() override {}
    ViewHarness* harness;
};

} // namespace

int main()
{
    sigset_t stopSignals;
    sigemptyset (&stopSignals);
    sigaddset (&stopSignals, SIGINT);
    sigaddset (&stopSignals, SIGTERM);
    pthread_sigmask (SIG_BLOCK, &stopSignals, nullptr); // every thread started from here leaves them to main

    vsthost::RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    {
        vsthost::RecordingHost::LoadingScope scope (host);
        plugin = std::make_unique<Obelv> (&vsthost::RecordingHost::callback, kStereoVariant);
        plugin->getAeffect()->user = &host;
    }
    smapview::LoggingSoundMapSupport support (*plugin);
    setMapLockObserver ([&support] (bool raised) { support.note (raised ? "lock raise" : "lock release"); });

    std::unique_ptr<HarnessWindow> window;
    MessageThread::callAndWait ([&] { window = std::make_unique<HarnessWindow> (support); });
    // The places once the window manager has placed the window.
    juce::Thread::sleep (700);
    MessageThread::callAndWait ([&] { window->harness->printPlaces(); });

    int signal = 0;
    sigwait (&stopSignals, &signal);
    MessageThread::callAndWait ([&] { window.reset(); });
    setMapLockObserver ({});
    support.note ("closed");
    plugin.reset();
    return 0;
}
