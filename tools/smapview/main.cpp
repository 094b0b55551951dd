// smapview: the Sound MAP window over an instrument instance made in this process (preset store from
// XDG_DATA_HOME), hosted as the editor's toolbar hosts it: opened at (20, 50) on the plug-in's message
// thread, handed the instance's current preset at every idle, deleted at the next message when the
// plug-in asks. Prints every support call, the browser's state after each change and where its parts
// lie on screen. Runs until SIGINT or SIGTERM.
//
// Options:
//   --select-after MS ID   after MS milliseconds another thread selects preset ID (packed) in the instance
//   --action-after MS ID   after MS milliseconds the browser gets the action id ("T" opens the tool menu)
//   --reopen               opens a new window after the plug-in had the window deleted
//   --help                 prints the usage
// Needs an X display: without one it says so and stops at once.
#include "platform/gui/JuceGuiSupport.h"
#include "platform/gui/MessageThread.h"
#include "plugin/Obelv.h"
#include "plugin/PluginVariant.h"
#include "presets/PackedPresetId.h"
#include "presets/ProcessLock.h"
#include "soundmap/CInstSelectorComponent.h"
#include "soundmap/CMapNavigator.h"
#include "soundmap/CMorpherComponent.h"
#include "soundmap/CPresetBrowser.h"
#include "soundmap/CPresetBrowserBar.h"
#include "soundmap/CPresetBrowserWindow.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/MapProcessLock.h"
#include "soundmap/PresetMapEntry.h"
#include "soundmap/SoundMapWindowHost.h"
#include "tools/smapview/LoggingSoundMapSupport.h"
#include "tools/vsthost/RecordingHost.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <X11/Xlib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace obel;

struct Options {
    struct Timed {
        int milliseconds;
        std::string value;
    };
    std::vector<Timed> selections, actions;
    bool reopen = false;
};

std::string idOf(const PresetMapEntry* entry) { return entry != nullptr ? std::to_string(entry->presetId) : "-"; }

std::string idsOf(const std::vector<const PresetMapEntry*>& list) {
    std::string text = "[";
    for (std::size_t k = 0; k < list.size(); ++k) text += (k > 0 ? " " : "") + idOf(list[k]);
    return text + "]";
}

// The toolbar's part: owns the window, forwards the plug-in's preset changes to it at idle.
class Host : public smapview::LoggingSoundMapSupport, private juce::Timer {
public:
    Host(Obelv& plugin, bool reopen) : LoggingSoundMapSupport(plugin.soundMap()), plugin(plugin), reopen(reopen) {}
    ~Host() override { stopTimer(); }

    void open() {
        windows.toggleWindow(*this);
        note("window opened");
        placesPrinted = false;
        // The toolbar hands over the current preset after its first name refresh.
        lastPreset = currentPackedId();
        windows.setPendingPreset(lastPreset);
        startTimer(50);
        juce::Timer::callAfterDelay(700, [this] { printPlaces(); });
    }
    void close() {
        stopTimer();
        windows.closeWindow();
    }
    CPresetBrowser* browser() const { return windows.window() != nullptr ? windows.window()->browser() : nullptr; }

    void notifyPresetChanged() override {
        LoggingSoundMapSupport::notifyPresetChanged();
        notified = true;
    }
    void closeMapWindow() override {
        LoggingSoundMapSupport::closeMapWindow();
        windows.deleteWindowSoon();
        note("window deletion waits for the next message");
        // Messages run in order: this one follows the deletion.
        juce::MessageManager::callAsync([this] {
            note("window deleted: " + std::to_string(windows.windowsAwaitingDeletion()) + " awaiting deletion");
            lastState.clear();
            if (reopen) open();
        });
    }

    // The instance's current preset, read between two program loads.
    int currentPackedId() {
        std::lock_guard<RankedRecursiveMutex> oneLoadAtATime(plugin.soundMap().getProcessLock().programLoads());
        return plugin.soundMap().currentMapPresetId();
    }

    void printPlaces() {
        CPresetBrowser* b = browser();
        if (b == nullptr) return;
        auto place = [this](const std::string& name, juce::Component& part) {
            const auto r = part.getScreenBounds();
            note("part " + name + " " + std::to_string(r.getX()) + " " + std::to_string(r.getY()) + " " +
                 std::to_string(r.getWidth()) + " " + std::to_string(r.getHeight()));
        };
        place("browser", *b);
        place("map", b->viewport());
        place("list", b->list());
        place("navigator", b->navigator());
        place("slider", b->zoomSlider());
        place("selector", b->categorySelector());
        const char* zoomNames[] = {"zoom-out", "zoom-in", "zoom-actual", "zoom-fit"};
        for (int k = 0; k < CPresetBrowser::zoomButtonCount; ++k) place(zoomNames[k], b->zoomButton(k));
        CPresetBrowserBar& bar = b->bar();
        const char* snapNames[] = {"snap-1", "snap-2", "snap-3", "snap-4"};
        for (int k = 0; k < CPresetBrowserBar::kSnapshots; ++k) place(snapNames[k], bar.storeButton(k));
        place("back", bar.backButton());
        place("forward", bar.forwardButton());
        place("show-map", bar.mapViewButton());
        place("show-list", bar.listViewButton());
        place("show-morpher", bar.morpherViewButton());
        for (int k = 0; k < CInstSelectorComponent::kCategories; ++k)
            place("category-" + std::to_string(k), b->categorySelector().toggle(k));
        place("all-none", b->categorySelector().noneButton());
        note("list header " + std::to_string(b->list().table().getHeader().getHeight()) + " row " +
             std::to_string(b->list().table().getRowHeight()));
        if (CPresetMapComponent* map = b->map())
            for (int k = 0; k < map->markerCount(); ++k) {
                PresetMapButton& marker = map->marker(k);
                const auto centre = marker.getScreenBounds().getCentre();
                note("marker " + std::to_string(marker.getEntry()->presetId) + " " + std::to_string(centre.x) + " " +
                     std::to_string(centre.y) + " " + marker.getEntry()->name);
            }
        note("ready");
        placesPrinted = true;
        printedPlace = b->getScreenBounds();
    }

private:
    // The toolbar's idle: a changed current preset goes to the window, then the browser's state is logged.
    void timerCallback() override {
        const int preset = currentPackedId();
        if (notified || preset != lastPreset) windows.setPendingPreset(preset);
        notified = false;
        lastPreset = preset;
        windows.showPendingPreset();
        logState();
        // The window manager may move the window after it is shown: the places again, where it is now.
        if (CPresetBrowser* b = browser(); b != nullptr && placesPrinted && b->getScreenBounds() != printedPlace)
            printPlaces();
    }

    void logState() {
        CPresetBrowser* b = browser();
        if (b == nullptr) return;
        std::string markers;
        if (CPresetMapComponent* map = b->map())
            for (int k = 0; k < map->markerCount(); ++k)
                if (map->marker(k).getToggleState())
                    markers += (markers.empty() ? "" : " ") + idOf(map->marker(k).getEntry());
        const auto view = b->viewport().getViewPosition();
        const auto& slots = b->snapshotSlots();
        PresetMapButton& navigatorMarker = b->navigator().currentMarker();
        const std::string navigator = navigatorMarker.isVisible() ? std::to_string(navigatorMarker.getX()) + "," +
                                                                        std::to_string(navigatorMarker.getY())
                                                                  : "-";
        const std::string shown = b->viewport().isVisible() ? "map" : b->list().isVisible() ? "list" : "morpher";
        const std::string state = "state current " + idOf(b->currentPreset()) + " back " + idsOf(b->backHistory()) +
                                  " forward " + idsOf(b->forwardHistory()) + " list " +
                                  idOf(b->list().selectedEntry()) + " rows " +
                                  std::to_string(b->list().shownRows().size()) + " first-row " +
                                  idOf(b->list().shownRows().empty() ? nullptr : b->list().shownRows()[0]) +
                                  " map-marked [" + markers + "] navigator " + navigator + " zoom " +
                                  b->zoomSlider().getTextFromValue(b->zoomSlider().getValue()).toStdString() +
                                  " view " + std::to_string(view.x) + "," + std::to_string(view.y) + " mask " +
                                  std::to_string(b->categorySelector().getCategoryMask()) + " snapshots N,E,S,W " +
                                  idOf(slots[0]) + "," + idOf(slots[1]) + "," + idOf(slots[2]) + "," + idOf(slots[3]) +
                                  " showing " + shown + " instance " + std::to_string(lastPreset);
        if (state != lastState) note(state);
        lastState = state;
    }

    Obelv& plugin;
    bool reopen;
    SoundMapWindowHost windows;
    bool notified = false;
    int lastPreset = 0;
    std::string lastState;
    bool placesPrinted = false;
    juce::Rectangle<int> printedPlace;
};

bool parseOptions(int argc, char** argv, Options& options) {
    for (int k = 1; k < argc; ++k) {
        const std::string option = argv[k];
        if (option == "--reopen")
            options.reopen = true;
        else if ((option == "--select-after" || option == "--action-after") && k + 2 < argc) {
            char* end = nullptr;
            const long milliseconds = std::strtol(argv[k + 1], &end, 10);
            if (end == argv[k + 1] || *end != 0 || milliseconds < 0 || milliseconds > 3600000) return false;
            (option == "--select-after" ? options.selections : options.actions)
                .push_back({static_cast<int>(milliseconds), argv[k + 2]});
            k += 2;
        } else
            return false;
    }
    for (const auto& selection : options.selections) {
        char* end = nullptr;
        const long id = std::strtol(selection.value.c_str(), &end, 10);
        if (*end != 0 || id < 1001001 || id > 2000000000) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    static const char* const usage =
        "usage: smapview [--select-after MS PACKED_ID]... [--action-after MS ACTION_ID]... [--reopen]\n";
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage, stdout);
        return 0;
    }
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Without a display the window cannot appear and nothing would ever end the wait below.
    if (Display* display = XOpenDisplay(nullptr))
        XCloseDisplay(display);
    else {
        const char* name = std::getenv("DISPLAY");
        std::fprintf(stderr, "smapview: cannot open the X display %s\n",
                     name != nullptr && *name != 0 ? name : "(DISPLAY is not set)");
        return 1;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // every thread started from here leaves them to main

    vsthost::RecordingHost host;
    std::unique_ptr<Obelv> plugin;
    {
        vsthost::RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&vsthost::RecordingHost::callback, kStereoVariant);
        host.attach(plugin->getAeffect());
    }
    std::unique_ptr<Host> windowHost;
    MessageThread::callAndWait([&] {
        // The instrument's look and tooltips, as the editor sets them before its toolbar opens the map.
        prepareJuceWindows();
        windowHost = std::make_unique<Host>(*plugin, options.reopen);
    });
    Host& support = *windowHost;
    setMapLockObserver([&support](bool raised) { support.note(raised ? "lock raise" : "lock release"); });
    MessageThread::callAndWait([&] {
        support.open();
        for (const auto& action : options.actions)
            juce::Timer::callAfterDelay(action.milliseconds, [&support, id = action.value] {
                support.note("action-after " + id);
                if (CPresetBrowser* browser = support.browser()) browser->actionListenerCallback(id);
            });
    });

    std::vector<std::thread> selectors;
    for (const auto& selection : options.selections)
        selectors.emplace_back([&plugin, &support, selection] {
            std::this_thread::sleep_for(std::chrono::milliseconds(selection.milliseconds));
            const int id = std::atoi(selection.value.c_str());
            const PresetPosition at = unpackPresetId(id);
            support.note("another thread selects " + std::to_string(id));
            plugin->selectProgram(at.bank, at.subBank, at.preset);
            support.note("another thread selected " + std::to_string(id));
        });

    int signal = 0;
    sigwait(&stopSignals, &signal);
    for (auto& selector : selectors) selector.join();
    // A box or menu still open runs a loop inside the window's code: end it before the window goes.
    MessageThread::callAndWait([] { juce::ModalComponentManager::getInstance()->cancelAllModalComponents(); });
    juce::Thread::sleep(300);
    MessageThread::callAndWait([&] {
        support.close();
        windowHost.reset();
    });
    setMapLockObserver({});
    std::printf("closed\n");
    plugin.reset();
    return 0;
}
