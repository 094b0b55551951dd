// The preset browser assembled, on a stand-in plug-in and a cache file of our own: navigation and its
// histories, snapshots, zoom, the category filter, preset changes from the plug-in, the tool commands,
// and the window with its owner (showing, hiding, deletion while the window's own code runs).
#include "platform/gui/CMapLookAndFeel.h"
#include "presets/PackedPresetId.h"
#include "soundmap/CInstSelectorComponent.h"
#include "soundmap/CMapNavigator.h"
#include "soundmap/CMorpherComponent.h"
#include "soundmap/CPresetBrowser.h"
#include "soundmap/CPresetBrowserBar.h"
#include "soundmap/CPresetBrowserWindow.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/MapBuilderSettings.h"
#include "soundmap/MapFeatureWeights.h"
#include "soundmap/MapProcessLock.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/PresetMapButton.h"
#include "soundmap/PresetMapEntry.h"
#include "soundmap/SoundMapWindowHost.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"
#include "tests/soundmap/ScriptedModalUi.h"
#include "tests/soundmap/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(40); }

// Delivers messages until the condition holds, for 10 s at most; then what is still queued.
void deliverUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    deliverMessages();
}

// The plug-in side of the window's owner: a deletion request reaches the owner, as the toolbar's does.
struct HostingSupport : test::FakeSoundMapSupport {
    using FakeSoundMapSupport::FakeSoundMapSupport;
    SoundMapWindowHost* host = nullptr;
    void closeMapWindow() override {
        FakeSoundMapSupport::closeMapWindow();
        if (host != nullptr) host->deleteWindowSoon();
    }
};

class Browser : public ::testing::Test {
protected:
    static constexpr int kPresets = 12;

    void SetUp() override {
        setModalUi(&modal);
        setMapLockObserver([this](bool raised) { lockEvents += raised ? "+" : "-"; });
        writeCache(kPresets);
    }
    void TearDown() override {
        browser.reset();
        host.reset();
        deliverMessages();
        setModalUi(nullptr);
        setMapLockObserver({});
    }

    // Presets 1001001 on, category k mod 12, on a diagonal, named P<k> in bank B, as a build of this
    // version writes them.
    void writeCache(int count) {
        std::string text = std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n";
        for (int k = 0; k < count; ++k)
            text += std::to_string(1001001 + k) + "," + std::to_string(k % 12) + "," + std::to_string(60 + 70 * k) +
                    "," + std::to_string(40 + 75 * k) + ",0,0,P" + std::to_string(k) + ",B\n";
        test::writeBytes(folder.path("save/presetCache.dat"), text);
    }
    void makeBrowser() {
        browser = std::make_unique<CPresetBrowser>(support);
        deliverMessages();
        support.calls.clear();
    }
    const PresetMapEntry* entry(int k) const { return &browser->map()->entries()[k]; }
    std::vector<const PresetMapEntry*> entries(std::initializer_list<int> ks) const {
        std::vector<const PresetMapEntry*> list;
        for (int k : ks) list.push_back(entry(k));
        return list;
    }
    void act(const char* id) {
        browser->actionListenerCallback(id);
        deliverMessages();
    }
    void clickMarker(int k) { test::SyntheticMouse(browser->map()->marker(k)).click({8.0f, 8.0f}); }
    // The support calls named so, since the last look; each as its id.
    std::vector<int> callsNamed(const std::string& name) { return support.callsNamed(name); }
    std::vector<int> takeLoads() {
        std::vector<int> ids = callsNamed("selectPreset");
        support.calls.clear();
        return ids;
    }

    test::TempDataFolder folder;
    HostingSupport support{test::fakeLibraryOfShortNames(kPresets)};
    test::ScriptedModalUi modal;
    std::string lockEvents;
    std::unique_ptr<SoundMapWindowHost> host;
    std::unique_ptr<CPresetBrowser> browser;
};

TEST_F(Browser, AssemblyAtItsPlaces) {
    makeBrowser();
    EXPECT_EQ(browser->getBounds(), juce::Rectangle<int>(0, 0, 641, 542));
    const struct {
        juce::Component* part;
        juce::Rectangle<int> bounds;
    } places[] = {
        {&browser->bar(), {0, 0, 640, 30}},
        {&browser->list(), {0, 30, 512, 512}},
        {&browser->morpher(), {0, 30, 512, 512}},
        {&browser->viewport(), {0, 30, 512, 512}},
        {&browser->navigator(), {512, 30, 128, 128}},
        {&browser->zoomSlider(), {512, 158, 128, 24}},
        {&browser->zoomButton(0), {512, 182, 34, 23}},
        {&browser->zoomButton(3), {608, 182, 34, 23}},
        {&browser->categorySelector(), {512, 205, 128, 336}},
    };
    for (const auto& p : places) EXPECT_EQ(p.part->getBounds(), p.bounds) << p.part->getName();
    // The map first; the zoom 1 has arrived from the slider's message.
    EXPECT_TRUE(browser->viewport().isVisible());
    EXPECT_FALSE(browser->list().isVisible());
    EXPECT_FALSE(browser->morpher().isVisible());
    EXPECT_FLOAT_EQ(browser->map()->getZoom(), 1.0f);
    EXPECT_EQ(browser->zoomSlider().getTextFromValue(1.0), "1.00");
    EXPECT_EQ(browser->list().shownRows().size(), static_cast<std::size_t>(kPresets));
    EXPECT_FALSE(browser->bar().backButton().isEnabled());
    EXPECT_FALSE(browser->bar().forwardButton().isEnabled());
}

TEST_F(Browser, NavigationAndItsHistories) {
    makeBrowser();
    enum Step { click, back, forward };
    const struct {
        Step step;
        int preset;  // clicked
        int current;
        std::vector<int> back, forward, loads;
    } steps[] = {
        {click, 1, 1, {}, {}, {1}},  // the first preset pushes nothing
        {click, 2, 2, {1}, {}, {2}},      {click, 3, 3, {1, 2}, {}, {3}},
        {back, 0, 2, {1}, {3}, {2}},                                     // going back loads again
        {back, 0, 1, {}, {3, 2}, {1}},    {back, 0, 1, {}, {3, 2}, {}},  // an empty back history: nothing
        {forward, 0, 2, {1}, {3}, {2}},   {click, 2, 2, {1}, {3}, {}},   // the current preset again: nothing
        {click, 4, 4, {1, 2}, {}, {4}},                                  // clears the forward history
        {forward, 0, 4, {1, 2}, {}, {}},  {back, 0, 2, {1}, {4}, {2}},
        {forward, 0, 4, {1, 2}, {}, {4}},
    };
    int index = 0;
    for (const auto& s : steps) {
        SCOPED_TRACE(index++);
        if (s.step == click)
            clickMarker(s.preset);
        else
            act(s.step == back ? "<" : ">");
        std::vector<int> loads;
        for (int id : takeLoads()) loads.push_back(id - 1001001);
        EXPECT_EQ(loads, s.loads);
        EXPECT_EQ(browser->currentPreset(), entry(s.current));
        std::vector<const PresetMapEntry*> expectedBack, expectedForward;
        for (int k : s.back) expectedBack.push_back(entry(k));
        for (int k : s.forward) expectedForward.push_back(entry(k));
        EXPECT_EQ(browser->backHistory(), expectedBack);
        EXPECT_EQ(browser->forwardHistory(), expectedForward);
        EXPECT_EQ(browser->bar().backButton().isEnabled(), !s.back.empty());
        EXPECT_EQ(browser->bar().forwardButton().isEnabled(), !s.forward.empty());
    }
}

TEST_F(Browser, ShowingAPresetReachesEveryViewAndThePlugIn) {
    makeBrowser();
    clickMarker(5);
    EXPECT_EQ(callsNamed("selectPreset"), std::vector<int>{1001006});
    EXPECT_EQ(callsNamed("notifyPresetChanged").size(), 1u);
    EXPECT_TRUE(browser->map()->marker(5).getToggleState());
    EXPECT_FALSE(browser->map()->marker(4).getToggleState());
    EXPECT_EQ(browser->list().selectedEntry(), entry(5));
    EXPECT_EQ(browser->list().table().getSelectedRow(), 5);
    EXPECT_TRUE(browser->navigator().currentMarker().isVisible());
    EXPECT_EQ(browser->bar().presetNameDisplay().getText(), "P5");

    // A row chosen in the list: one load, one notice; the list's echo of the selection calls nothing more.
    support.calls.clear();
    browser->list().table().selectRow(7);
    EXPECT_EQ(callsNamed("selectPreset"), std::vector<int>{1001008});
    EXPECT_EQ(callsNamed("notifyPresetChanged").size(), 1u);
    EXPECT_EQ(browser->currentPreset(), entry(7));
    EXPECT_EQ(browser->backHistory(), entries({5}));
}

TEST_F(Browser, PresetChangesFromThePlugIn) {
    makeBrowser();
    clickMarker(1);
    support.calls.clear();
    const struct {
        const char* name;
        int id;
        int current;
        std::vector<int> back;
    } cases[] = {
        {"the current preset (the echo of a load)", 1001002, 1, {}},
        {"an id that is not on the map: no preset shown, the one left pushed", 1009001, -1, {1}},
        {"another preset: current, not loaded", 1001004, 3, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        browser->showPresetById(c.id);
        EXPECT_EQ(browser->currentPreset(), c.current >= 0 ? entry(c.current) : nullptr);
        EXPECT_EQ(browser->bar().presetNameDisplay().getText(),
                  c.current >= 0 ? juce::String(entry(c.current)->name) : CPresetBrowserBar::kNoPresetName);
        std::vector<const PresetMapEntry*> back;
        for (int k : c.back) back.push_back(entry(k));
        EXPECT_EQ(browser->backHistory(), back);
        EXPECT_TRUE(callsNamed("selectPreset").empty());
        EXPECT_TRUE(callsNamed("notifyPresetChanged").empty()) << "the plug-in's display already shows it";
    }
    EXPECT_EQ(browser->list().selectedEntry(), entry(3));
    EXPECT_TRUE(browser->map()->marker(3).getToggleState());
}

// The plug-in holds no preset of the library (a state saved without one restored): no view names
// one, the preset left is one step back, and each way of choosing that preset again loads it.
TEST_F(Browser, NoPresetInThePlugInNamesNoneAndThePresetLeftLoadsAgain) {
    const struct {
        const char* way;
        std::function<void()> choose;
        std::vector<int> back;  // after the choice
    } cases[] = {
        {"its marker", [this] { clickMarker(3); }, {1, 3}},
        {"its row", [this] { browser->list().table().selectRow(3); }, {1, 3}},
        {"back", [this] { act("<"); }, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        makeBrowser();
        const juce::String noName = browser->bar().presetNameDisplay().getText();
        EXPECT_EQ(noName, CPresetBrowserBar::kNoPresetName) << "the field of a browser that shows no preset yet";
        clickMarker(1);
        clickMarker(3);
        support.calls.clear();
        for (int repeat = 0; repeat < 2; ++repeat) {
            browser->showPresetById(kNoPresetId);  // the second time: nothing changes further
            browser->showPresetById(1009001);      // not on the map: no preset either
            EXPECT_EQ(browser->currentPreset(), nullptr);
            EXPECT_EQ(browser->bar().presetNameDisplay().getText(), noName);
            for (int k = 0; k < browser->map()->markerCount(); ++k)
                EXPECT_FALSE(browser->map()->marker(k).getToggleState()) << k;
            EXPECT_EQ(browser->list().selectedEntry(), nullptr);
            EXPECT_EQ(browser->list().table().getNumSelectedRows(), 0);
            EXPECT_FALSE(browser->navigator().currentMarker().isVisible());
            EXPECT_EQ(browser->backHistory(), entries({1, 3}));
            EXPECT_TRUE(browser->forwardHistory().empty());
            EXPECT_TRUE(browser->bar().backButton().isEnabled());
            EXPECT_FALSE(browser->bar().forwardButton().isEnabled());
            // The plug-in is asked only what the preset of the id is called: nothing loads, nobody is told.
            for (const std::string& call : support.calls)
                EXPECT_TRUE(call == "getPresetName 1009001" || call == "getBankName 1009001" ||
                            call == "getPresetCategory 1009001")
                    << call;
        }
        c.choose();
        EXPECT_EQ(takeLoads(), std::vector<int>{1001004});
        EXPECT_EQ(browser->currentPreset(), entry(3));
        EXPECT_TRUE(browser->map()->marker(3).getToggleState());
        EXPECT_EQ(browser->list().selectedEntry(), entry(3));
        EXPECT_TRUE(browser->navigator().currentMarker().isVisible());
        EXPECT_EQ(browser->bar().presetNameDisplay().getText(), "P3");
        std::vector<const PresetMapEntry*> back;
        for (int k : c.back) back.push_back(entry(k));
        EXPECT_EQ(browser->backHistory(), back);
    }
}

// The library changed since the map was built (no version kept beside the cache tells otherwise): it
// now holds "Lead" and "Lead Two" in "My Bank", and the map shows "Lead" of "My". On a map of the
// version before, which kept first words, that entry may stand for either (or for a "Lead Two" since
// deleted): choosing it loads nothing and tells the player, and neither preset is shown as it. On a
// map that says its names are whole, it stands for neither, and "Lead" of "My Bank" for "Lead".
TEST_F(Browser, AnEntryThatMayStandForSeveralPresetsLoadsNoneAndThePlayerIsTold) {
    support.presets[0] = {"Lead", "My Bank", 3, 0.5f};
    support.presets[1] = {"Lead Two", "My Bank", 3, 0.6f};
    const struct {
        const char* what;
        bool namesWhole;
        const char* entry;  // its names
        int loads;          // the index of the preset its choice loads, or -1
    } cases[] = {
        {"first words, without the line", false, "Lead,My", -1},
        {"whole names, without the line", false, "Lead,My Bank", -1},
        {"first words, names said whole", true, "Lead,My", -1},
        {"whole names, names said whole", true, "Lead,My Bank", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.namesWhole ? std::string(kWholeNamesLine) + "\n" : std::string();
        text += std::string("1001002,3,1.0e+02,1.0e+02,0,0,") + c.entry + "\n1001003,2,5.0e+02,5.0e+02,0,0,P2,B\n";
        test::writeBytes(folder.path("save/presetCache.dat"), text);
        makeBrowser();
        modal.asked.clear();
        clickMarker(0);
        if (c.loads >= 0) {
            EXPECT_EQ(takeLoads(), std::vector<int>{1001001 + c.loads});
            EXPECT_EQ(browser->currentPreset(), entry(0));
            EXPECT_TRUE(modal.asked.empty());
        } else {
            EXPECT_TRUE(takeLoads().empty());
            EXPECT_EQ(browser->currentPreset(), nullptr);
            EXPECT_EQ(modal.asked, std::vector<std::string>{"message Map Needs Rebuilding"});
        }
        for (int k = 0; k < 2; ++k) {
            browser->showPresetById(1001001 + k);
            EXPECT_EQ(browser->currentPreset(), k == c.loads ? entry(0) : nullptr) << k;
        }
        browser.reset();
    }
}

TEST_F(Browser, GestureArrowStaysUntilAnotherPresetIsShown) {
    makeBrowser();
    clickMarker(2);
    CPresetMapComponent& map = *browser->map();
    test::SyntheticMouse mouse(map);
    mouse.press({300.0f, 300.0f});
    mouse.drag({340.0f, 330.0f});
    mouse.release({340.0f, 330.0f});
    ASSERT_TRUE(map.showGesture);
    clickMarker(2);  // the current preset again: nothing happens
    EXPECT_TRUE(map.showGesture);
    browser->showPresetById(1001003);
    EXPECT_TRUE(map.showGesture);
    act("FN");  // stores: no preset is shown
    EXPECT_TRUE(map.showGesture);
    clickMarker(6);
    EXPECT_FALSE(map.showGesture);
}

TEST_F(Browser, Snapshots) {
    makeBrowser();
    // No current preset and an empty slot: nothing.
    act("FN");
    EXPECT_EQ(browser->filledSnapshotCount(), 0);
    EXPECT_FALSE(browser->bar().recallButton(1).isVisible());

    clickMarker(1);
    clickMarker(2);
    takeLoads();
    act("FN");  // the first press stores and marks
    EXPECT_EQ(browser->snapshotSlots()[0], entry(2));
    EXPECT_TRUE(browser->bar().recallButton(1).isVisible());  // the bar shows N second
    EXPECT_TRUE(browser->morpher().cornerMarker(0).isVisible());
    EXPECT_TRUE(takeLoads().empty());

    clickMarker(3);
    takeLoads();
    act("FN");  // the second recalls and loads, without touching the histories
    EXPECT_EQ(takeLoads(), std::vector<int>{1001003});
    EXPECT_EQ(browser->currentPreset(), entry(2));
    EXPECT_EQ(browser->backHistory(), entries({1, 2}));
    act("<");  // P2 → P3, a recall, back: the preset before P3
    EXPECT_EQ(browser->currentPreset(), entry(2));
    EXPECT_EQ(browser->forwardHistory(), entries({2}));

    clickMarker(4);
    act("fn");  // Shift stores again
    EXPECT_EQ(browser->snapshotSlots()[0], entry(4));
    EXPECT_EQ(browser->morpher().nameLabel(0).getText(), "P4");

    // One slot: "COMPASS" and "Compare presets" only tell so; the view stays.
    modal.asked.clear();
    act("SMo");
    modal.menuAnswer = 1;
    act("T");
    EXPECT_EQ(modal.asked,
              (std::vector<std::string>{"message Not Enough Snapshots",
                                        "menu Compare presets;Build preset data for MDS;"
                                        "Insert coordinates and save;Build background image;MDS;Show infos;",
                                        "message Not Enough Snapshots"}));
    EXPECT_TRUE(browser->viewport().isVisible());
    EXPECT_FALSE(browser->morpher().isVisible());

    act("FW");
    modal.asked.clear();
    act("SMo");
    EXPECT_TRUE(modal.asked.empty());
    EXPECT_TRUE(browser->morpher().isVisible());
    EXPECT_FALSE(browser->viewport().isVisible());
    EXPECT_FALSE(browser->list().isVisible());
}

// The box that tells of too few snapshots is not waited for: it goes with the browser when a host
// closes the editor while it is shown.
TEST_F(Browser, TheSnapshotNoticeGoesWithTheBrowser) {
    makeBrowser();
    modal.answersLeft = 0;
    act("SMo");
    EXPECT_EQ(modal.asked, (std::vector<std::string>{"message Not Enough Snapshots"}));
    EXPECT_TRUE(browser->viewport().isVisible());
    browser.reset();
    EXPECT_EQ(modal.abandoned, 1);
}

TEST_F(Browser, ZoomKeepsTheViewCentre) {
    makeBrowser();
    const int viewWidth = browser->viewport().getViewWidth();  // scroll bars take their part
    const auto kept = [viewWidth](int position, float oldZoom, float newZoom) {
        const int m = static_cast<int>(oldZoom * 1024), n = static_cast<int>(newZoom * 1024);
        const int centre = static_cast<int>(1.0f / static_cast<float>(m) * static_cast<float>(n) *
                                            (static_cast<float>(position) + static_cast<float>(viewWidth) * 0.5f));
        return std::max(std::min(centre - viewWidth / 2, n - 512), 0);
    };
    const struct {
        const char* how;
        double from;
        juce::Point<int> view;
        double zoom;
        juce::Point<int> expectedView;
    } cases[] = {
        {"ZO", 1.0, {100, 200}, 0.5, {0, 0}},
        {"ZI", 4.5, {0, 0}, 5.0, {kept(0, 4.5f, 5.0f), kept(0, 4.5f, 5.0f)}},
        {"ZF", 3.0, {900, 700}, 0.5, {0, 0}},
        {"ZA", 3.0, {900, 700}, 1.0, {kept(900, 3.0f, 1.0f), kept(700, 3.0f, 1.0f)}},
        {"ZI", 1.0, {100, 60}, 2.0, {kept(100, 1.0f, 2.0f), kept(60, 1.0f, 2.0f)}},
        {"ZO", 2.0, {1536, 1536}, 1.0, {512, 512}},  // the centre would pass the canvas edge
        {"zoom in button", 1.0, {300, 10}, 2.0, {kept(300, 1.0f, 2.0f), kept(10, 1.0f, 2.0f)}},
        {"zoom out button", 1.0, {300, 10}, 0.5, {0, 0}},
        {"actual size button", 2.0, {10, 10}, 1.0, {kept(10, 2.0f, 1.0f), kept(10, 2.0f, 1.0f)}},
        {"fit button", 2.0, {10, 10}, 0.5, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        browser->zoomSlider().setValue(c.from, juce::sendNotificationSync);
        browser->viewport().setViewPosition(c.view);
        ASSERT_EQ(browser->viewport().getViewPosition(), c.view);
        const juce::String how(c.how);
        if (how.endsWith("button")) {
            const int which = how.startsWith("zoom out")  ? CPresetBrowser::zoomOut
                              : how.startsWith("zoom in") ? CPresetBrowser::zoomIn
                              : how.startsWith("actual")  ? CPresetBrowser::actualSize
                                                          : CPresetBrowser::fit;
            test::SyntheticMouse(browser->zoomButton(which)).clickCentre();
            deliverMessages();
        } else
            act(c.how);
        EXPECT_DOUBLE_EQ(browser->zoomSlider().getValue(), c.zoom);
        EXPECT_FLOAT_EQ(browser->map()->getZoom(), static_cast<float>(c.zoom));
        EXPECT_EQ(browser->map()->getWidth(), static_cast<int>(c.zoom * 1024));
        EXPECT_EQ(browser->viewport().getViewPosition(), c.expectedView);
        EXPECT_EQ(browser->zoomSlider().getTextFromValue(c.zoom), juce::String(c.zoom, 2));
    }
}

TEST_F(Browser, CategoryFilter) {
    makeBrowser();
    CInstSelectorComponent& selector = browser->categorySelector();
    clickMarker(4);  // category 4
    const auto visibleMarkers = [this] {
        std::vector<int> shown;
        for (int k = 0; k < browser->map()->markerCount(); ++k)
            if (browser->map()->marker(k).isVisible()) shown.push_back(k);
        return shown;
    };
    const juce::Point<int> place(42 + 19, 307 + 11);

    // All and none share one place: the none button on top first.
    EXPECT_EQ(selector.getComponentAt(place), &selector.noneButton());
    test::SyntheticMouse(selector.noneButton()).clickCentre();
    deliverMessages();
    EXPECT_EQ(selector.getCategoryMask(), 0);
    EXPECT_TRUE(browser->list().shownRows().empty());
    EXPECT_TRUE(visibleMarkers().empty());
    EXPECT_EQ(browser->currentPreset(), entry(4));
    EXPECT_EQ(selector.getComponentAt(place), &selector.allButton());
    test::SyntheticMouse(selector.allButton()).clickCentre();
    deliverMessages();
    EXPECT_EQ(selector.getCategoryMask(), 4095);
    EXPECT_EQ(browser->list().shownRows().size(), static_cast<std::size_t>(kPresets));
    EXPECT_EQ(selector.getComponentAt(place), &selector.noneButton());

    // Shift-click: exactly that category, whether its toggle was on or off.
    for (int category : {4, 7}) {
        SCOPED_TRACE(category);
        if (category == 7) selector.toggle(7).setToggleState(false, juce::dontSendNotification);
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys(juce::ModifierKeys::shiftModifier);
        test::SyntheticMouse(selector.toggle(category)).clickCentre();
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        deliverMessages();
        EXPECT_EQ(selector.getCategoryMask(), 1 << category);
        for (int k = 0; k < 12; ++k) EXPECT_EQ(selector.toggle(k).getToggleState(), k == category) << k;
        EXPECT_EQ(browser->list().shownRows(), entries({category}));
        EXPECT_EQ(visibleMarkers(), std::vector<int>{category});
    }
    // A plain click adds a category; the current preset's row returns with it.
    test::SyntheticMouse(selector.toggle(4)).clickCentre();
    deliverMessages();
    EXPECT_EQ(selector.getCategoryMask(), (1 << 7) | (1 << 4));
    EXPECT_EQ(browser->list().shownRows(), entries({4, 7}));
    EXPECT_EQ(browser->list().selectedEntry(), entry(4));
    EXPECT_EQ(browser->currentPreset(), entry(4));
}

TEST_F(Browser, ToolCommandMdsRebuildsTheCacheAndClosesTheWindow) {
    writeCache(3);
    host = std::make_unique<SoundMapWindowHost>();
    support.host = host.get();
    const std::string before = test::readBytes(folder.path("save/presetCache.dat"));
    const MapFeatureWeights kept = MapFeatureWeights::shared();
    const struct {
        const char* name;
        int dialogAnswer;
        const char* failingCall;  // of the walk
        bool rebuilt;
    } cases[] = {{"settings cancelled", 0, "", false},
                 {"settings confirmed, a walk that fails", 1234, "getPresetProgram", false},
                 {"settings confirmed", 1234, "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support.failingCall = c.failingCall;
        host->toggleWindow(support);
        juce::Component::SafePointer<CPresetBrowserWindow> window(host->window());
        ASSERT_NE(window.getComponent(), nullptr);
        EXPECT_EQ(window->getScreenPosition(), juce::Point<int>(20, 50)) << "the window's first place";
        support.calls.clear();
        lockEvents.clear();
        modal.asked.clear();
        modal.menuAnswer = 5;
        modal.dialogAnswer = c.dialogAnswer;
        modal.editDialog = [](juce::Component& content) {
            if (auto* settings = dynamic_cast<MapBuilderSettings*>(&content)) settings->setWeight("Att", 3.5f);
        };
        window->browser()->actionListenerCallback("T");
        EXPECT_EQ(modal.asked.size(), 2u);
        EXPECT_EQ(modal.asked.back(), "dialog Generation settings");
        if (!c.rebuilt) {
            // Nothing written, the window kept; a failure does not leave the handler.
            EXPECT_TRUE(callsNamed("selectPreset").empty());
            EXPECT_EQ(test::readBytes(folder.path("save/presetCache.dat")), before);
            EXPECT_FLOAT_EQ(MapFeatureWeights::shared().attributes, c.dialogAnswer == 0 ? kept.attributes : 3.5f);
            EXPECT_TRUE(callsNamed("closeMapWindow").empty());
            EXPECT_EQ(host->window(), window.getComponent());
            host->closeWindow();
            continue;
        }
        // One walk that reads every program, loads none and leaves the audio playing (no process
        // lock), a new cache, the window asked away.
        EXPECT_EQ(callsNamed("getPresetProgram").size(), static_cast<std::size_t>(kPresets));
        EXPECT_TRUE(callsNamed("selectPreset").empty());
        EXPECT_TRUE(callsNamed("setCurrentProgram").empty());
        EXPECT_EQ(lockEvents, "");
        EXPECT_EQ(support.lock.count(), 0);
        const std::string after = test::readBytes(folder.path("save/presetCache.dat"));
        EXPECT_EQ(after.rfind(std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n", 0), 0u)
            << "the names said whole and exact";
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 2 + kPresets);
        EXPECT_FLOAT_EQ(MapFeatureWeights::shared().attributes, 3.5f);
        EXPECT_EQ(callsNamed("closeMapWindow").size(), 1u);
        // Deleted at the next message, not while the handler still ran.
        EXPECT_EQ(host->window(), nullptr);
        EXPECT_NE(window.getComponent(), nullptr);
        EXPECT_FALSE(window->isVisible());
        deliverMessages();
        EXPECT_EQ(window.getComponent(), nullptr);
        EXPECT_EQ(host->windowsAwaitingDeletion(), 0);
        // A new window reads the new cache.
        host->toggleWindow(support);
        ASSERT_NE(host->window(), nullptr);
        EXPECT_EQ(host->window()->browser()->map()->markerCount(), kPresets);
    }
    MapFeatureWeights::shared() = kept;
}

TEST_F(Browser, MapRebuildFromAPressDeletesTheWindowAfterThePress) {
    host = std::make_unique<SoundMapWindowHost>();
    support.host = host.get();
    host->toggleWindow(support);
    juce::Component::SafePointer<CPresetBrowserWindow> window(host->window());
    deliverMessages();
    modal.menuAnswer = 1;  // "Rebuild map..."
    modal.okAnswer = true;
    modal.buildAnswer = true;
    test::SyntheticMouse(*window->browser()->map())
        .click({200.0f, 400.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    // Only the menu inside the press; the rest comes from the message loop, the window's deletion last.
    EXPECT_EQ(modal.asked, (std::vector<std::string>{"menu Rebuild map...;"}));
    EXPECT_NE(window.getComponent(), nullptr);
    deliverUntil([&] { return window.getComponent() == nullptr; });
    EXPECT_EQ(modal.asked, (std::vector<std::string>{"menu Rebuild map...;", "ok/cancel Rebuild Preset Map", "build",
                                                     "message Rebuild complete"}));
    EXPECT_EQ(callsNamed("closeMapWindow").size(), 1u);
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_EQ(window.getComponent(), nullptr);
    EXPECT_EQ(host->windowsAwaitingDeletion(), 0);
}

// The toolbar's teardown (an editor or instance closed by the host) deletes the window host with a
// rebuild question open: the question goes with the window, and nothing asks the plug-in afterwards.
TEST_F(Browser, TheWindowsOwnerGoingDuringARebuildTakesItsOpenQuestion) {
    for (int open : {0, 1, 2, 3}) {
        SCOPED_TRACE(open);
        host = std::make_unique<SoundMapWindowHost>();
        support.host = host.get();
        host->toggleWindow(support);
        juce::Component::SafePointer<CPresetBrowserWindow> window(host->window());
        deliverMessages();
        support.calls.clear();
        modal.asked.clear();
        modal.abandoned = 0;
        modal.menuAnswer = 1;
        modal.answersLeft = open;
        test::SyntheticMouse(*window->browser()->map())
            .click({200.0f, 400.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
        deliverUntil([&] { return modal.asked.size() > static_cast<std::size_t>(open); });
        ASSERT_EQ(modal.asked.size(), static_cast<std::size_t>(open + 1));
        support.host = nullptr;
        host.reset();
        EXPECT_EQ(window.getComponent(), nullptr);
        EXPECT_EQ(modal.abandoned, 1);
        modal.answersLeft = -1;
        deliverMessages();
        EXPECT_EQ(modal.asked.size(), static_cast<std::size_t>(open + 1));
        EXPECT_TRUE(callsNamed("closeMapWindow").empty());
    }
}

// A window manager that imposes its own size (a tiling one, a full-screen one) gets no request
// back: answering it with the browser's size made the two trade sizes without end.
TEST_F(Browser, TheWindowLeavesTheSizeAWindowManagerGivesIt) {
    host = std::make_unique<SoundMapWindowHost>([](bool) {});
    host->toggleWindow(support);
    CPresetBrowserWindow* window = host->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getContentComponent()->getBounds(),
              juce::Rectangle<int>(0, 0, CPresetBrowser::kWidth, CPresetBrowser::kHeight));
    window->setSize(1000, 900);  // as the manager's configuration arrives
    EXPECT_EQ(window->getWidth(), 1000);
    EXPECT_EQ(window->getHeight(), 900);
    EXPECT_EQ(window->getContentComponent()->getBounds(),
              juce::Rectangle<int>(0, 0, CPresetBrowser::kWidth, CPresetBrowser::kHeight));
    host->closeWindow();
}

TEST_F(Browser, HidingKeepsTheBrowsersState) {
    std::vector<bool> switchStates;
    host = std::make_unique<SoundMapWindowHost>([&switchStates](bool visible) { switchStates.push_back(visible); });
    host->toggleWindow(support);
    CPresetBrowserWindow* window = host->window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getName(), "Sound MAP");
    EXPECT_EQ(window->getBackgroundColour(), juce::Colours::white);
    EXPECT_EQ(window->getContentComponent()->getBounds().getWidth(), 641);
    deliverMessages();
    browser.reset();
    CPresetBrowser& b = *window->browser();
    test::SyntheticMouse(b.map()->marker(1)).click({8.0f, 8.0f});
    test::SyntheticMouse(b.map()->marker(2)).click({8.0f, 8.0f});
    b.actionListenerCallback("FE");
    b.actionListenerCallback("<");
    b.actionListenerCallback("ZI");
    b.actionListenerCallback("SL");
    deliverMessages();
    test::SyntheticMouse(b.categorySelector().toggle(3)).clickCentre();
    deliverMessages();
    const auto state = [&b] {
        return std::make_tuple(b.currentPreset(), b.backHistory(), b.forwardHistory(), b.snapshotSlots(),
                               b.list().isVisible(), b.zoomSlider().getValue(), b.viewport().getViewPosition(),
                               b.categorySelector().getCategoryMask());
    };
    const auto before = state();

    window->closeButtonPressed();
    EXPECT_FALSE(window->isVisible());
    host->setPendingPreset(1001006);  // waits while the window is hidden; the latest wins
    host->setPendingPreset(1001008);
    host->showPendingPreset();
    EXPECT_EQ(state(), before);
    host->toggleWindow(support);
    EXPECT_EQ(host->window(), window) << "the same window again";
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(state(), before);
    host->showPendingPreset();
    EXPECT_EQ(b.currentPreset(), &b.map()->entries()[7]);
    EXPECT_EQ(switchStates, (std::vector<bool>{true, false, true}));

    host->closeWindow();
    EXPECT_EQ(host->window(), nullptr);
    EXPECT_EQ(switchStates.back(), false);
}

// The list on its own, with entries of the test's making.
class PresetList : public ::testing::Test {
protected:
    struct Recorder : IPresetSelector {
        void presetSelected(const PresetMapEntry* entry) override { chosen.push_back(entry); }
        std::vector<const PresetMapEntry*> chosen;
    };

    void fill(const std::vector<std::pair<const char*, int>>& namesAndCategories) {
        for (const auto& [name, category] : namesAndCategories) {
            PresetMapEntry e;
            e.presetId = 1001001 + data.size();
            e.category = category;
            e.setName(name);
            e.setBankName("Bank");
            data.add(e);
        }
        list.setLookAndFeel(&look);
        list.setSelector(&recorder);
        list.setSnapshots(&slots);
        list.setEntries(&data);
    }
    std::vector<std::string> names() const {
        std::vector<std::string> shown;
        for (const PresetMapEntry* e : list.shownRows()) shown.push_back(e->name);
        return shown;
    }
    void TearDown() override { list.setLookAndFeel(nullptr); }

    CMapLookAndFeel look;
    PresetMapData data;
    Recorder recorder;
    SnapshotSlots slots{};
    CPresetListComponent list;
};

TEST_F(PresetList, SortingByColumns) {
    fill({{"b", 2}, {"a", 9}, {"B", 0}, {"c", 1}, {"a2", 5}});
    EXPECT_EQ(names(), (std::vector<std::string>{"b", "a", "B", "c", "a2"})) << "no sort: the cache's order";
    slots = {&data[3], &data[1], &data[4], &data[0]};  // N, E, S, W: shown as *2, *4, *3, *1
    const struct {
        int column;
        bool forwards;
        std::vector<std::string> expected;
    } cases[] = {
        {1, true, {"B", "a", "a2", "b", "c"}},  {1, false, {"c", "b", "a2", "a", "B"}},
        {2, true, {"B", "c", "b", "a2", "a"}},  {4, true, {"B", "b", "c", "a2", "a"}},  // none, *1, *2, *3, *4
        {4, false, {"a", "a2", "c", "b", "B"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.column) + (c.forwards ? " ascending" : " descending"));
        list.table().getHeader().setSortColumnId(c.column, c.forwards);
        deliverMessages();
        EXPECT_EQ(list.sortColumn(), c.forwards ? c.column : -c.column);
        EXPECT_EQ(names(), c.expected);
    }
    EXPECT_EQ(list.cellText(0, 4), "*4");
    EXPECT_EQ(list.cellText(4, 4), "  ");
    EXPECT_EQ(list.cellText(0, 2), "Strings");
    EXPECT_EQ(list.cellText(9, 1), "xxx");

    // Names as unsigned bytes: a byte from 0x80 sorts after every ASCII letter.
    PresetMapEntry plain, high;
    plain.setName("z");
    high.setName("\xC3\xA9t\xC3\xA9");
    EXPECT_LT(list.compareEntries(plain, high, 1, false), 0);
    EXPECT_GT(list.compareEntries(plain, high, 1, true), 0);
    EXPECT_EQ(list.compareEntries(plain, high, 9, false), 0);
}

// A name is the bytes of its name file, usually UTF-8: the list (name and author), a marker's tip and
// a morph corner's label read them as UTF-8, as the editor's menus do, never as Latin-1 ("CafÃ©").
// A byte that begins no character (Latin-1, a character cut short, an overlong form, a surrogate)
// shows as U+FFFD, a line end as a blank; the entry keeps its bytes.
TEST_F(PresetList, NamesShowAsUtf8WhateverBytesTheyHold) {
    const std::string mark = "\xEF\xBF\xBD";
    const struct {
        std::string stored, shown;
    } cases[] = {
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},
        {"Ensemble \xC3\xA0 cordes", "Ensemble \xC3\xA0 cordes"},
        {"\xE9\x9F\xB3\xE8\x89\xB2", "\xE9\x9F\xB3\xE8\x89\xB2"},
        {"\xF0\x9F\x8E\xB9 Keys", "\xF0\x9F\x8E\xB9 Keys"},
        {"Caf\xE9", "Caf" + mark},
        {"Fran\xC3", "Fran" + mark},
        {"A\xC0\x80"
         "B",
         "A" + mark + mark + "B"},
        {"\xED\xA0\x80!", mark + mark + mark + "!"},
        {"\xF4\x90\x80\x80", mark + mark + mark + mark},
        {"Lead\nB", "Lead B"},
    };
    std::vector<std::pair<const char*, int>> entries;
    for (const auto& c : cases) entries.emplace_back(c.stored.c_str(), 1);
    fill(entries);
    for (int k = 0; k < data.size(); ++k) data[k].setBankName(cases[k].stored.c_str());
    test::FakeSoundMapSupport support(test::fakeLibrary(1));
    CMorpherComponent pad(support);
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        const auto& c = cases[k];
        SCOPED_TRACE(testing::PrintToString(c.stored));
        const juce::String shown(juce::CharPointer_UTF8(c.shown.c_str()));
        const PresetMapEntry& entry = data[static_cast<int>(k)];
        EXPECT_EQ(list.cellText(static_cast<int>(k), 1), shown);
        EXPECT_EQ(list.cellText(static_cast<int>(k), 3), shown);
        EXPECT_EQ(PresetMapButton(&entry, entry.category).getTooltip(), shown);
        pad.setSnapshot(&entry, 0);
        EXPECT_EQ(pad.nameLabel(0).getText(), shown);
        EXPECT_EQ(std::string(entry.name), c.stored) << "the entry keeps its bytes";
        EXPECT_EQ(std::string(entry.bankName), c.stored);
    }
}

TEST_F(PresetList, SelectionItsEchoAndItsPainting) {
    fill({{"one", 1}, {"two", 2}, {"three", 1}, {"WWWWWWWWWWWWWWWWWWWWWWW", 2}});
    list.selectEntry(&data[1]);  // the browser's current preset: its echo calls nobody
    EXPECT_TRUE(recorder.chosen.empty());
    EXPECT_EQ(list.table().getSelectedRow(), 1);
    list.table().selectRow(2);  // the user's choice
    EXPECT_EQ(recorder.chosen, std::vector<const PresetMapEntry*>{&data[2]});
    list.table().selectRow(2);
    EXPECT_EQ(recorder.chosen.size(), 1u);

    // A mask without the selected entry's category empties its row; when it returns, the remembered
    // entry is painted as selected again, though the table's own selection is gone.
    list.setCategoryMask(1 << 2);
    EXPECT_EQ(list.shownRows().size(), 2u);
    list.setCategoryMask(0);
    EXPECT_TRUE(list.shownRows().empty());
    list.setCategoryMask(4095);
    EXPECT_EQ(list.selectedEntry(), &data[2]);
    list.table().getHeader().setColumnWidth(1, 100);
    const juce::Image shot = list.createComponentSnapshot(list.getLocalBounds());
    if (const char* folderName = std::getenv("OBEL_TEST_PICTURES")) {
        juce::File file = juce::File(folderName).getChildFile("preset-list.png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        juce::PNGImageFormat().writeImageToStream(shot, out);
    }
    const juce::Colour light = list.findColour(juce::ListBox::textColourId);
    const auto rowBox = [this](int row) { return list.table().getRowPosition(row, true); };
    const int blankX = 100 + 80 + 125 + 30;  // inside the "Snap" cell, which shows blanks
    EXPECT_EQ(shot.getPixelAt(blankX, rowBox(2).getCentreY()), light);
    EXPECT_NE(shot.getPixelAt(blankX, rowBox(1).getCentreY()), light);

    // The long name ends in an ellipsis: its last glyphs are dots on the base line, nothing above it.
    const juce::Rectangle<int> cell = rowBox(3).withWidth(100 - 2);
    const auto isText = [&shot](int x, int y) { return shot.getPixelAt(x, y).getBrightness() > 0.5f; };
    int right = -1;
    for (int x = cell.getX() + 18; x < cell.getRight(); ++x)
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
            if (isText(x, y)) right = x;
    ASSERT_GT(right, cell.getX() + 60) << "the name fills its cell";
    int upper = 0, lower = 0;
    for (int x = right - 7; x <= right; ++x)  // three dots
        for (int y = cell.getY(); y < cell.getBottom(); ++y)
            (y < cell.getY() + cell.getHeight() * 2 / 5 ? upper : lower) += isText(x, y) ? 1 : 0;
    EXPECT_EQ(upper, 0);
    EXPECT_GT(lower, 0);
}

}  // namespace
}  // namespace obel
