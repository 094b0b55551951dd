// The map canvas, its markers and the navigator, on a stand-in plug-in and a cache file of our own.
#include "soundmap/CMapNavigator.h"
#include "soundmap/CPresetMapComponent.h"
#include "soundmap/IPresetSelector.h"
#include "soundmap/MapProcessLock.h"
#include "soundmap/ModalUi.h"
#include "soundmap/PresetMapData.h"
#include "soundmap/PresetMapEntry.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"
#include "tests/soundmap/ScriptedModalUi.h"
#include "tests/soundmap/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

// One place on the map: x and y in map units (the canvas pixels at zoom 1) and the category, which
// makeMap writes as one cache line.
struct Place {
    float x, y;
    int category;
};

using test::ScriptedModalUi;

// Runs the message loop for 40 ms, so that anything the canvas posted, such as a rebuild's next
// question, is delivered before the checks that follow.
void deliverMessages() { juce::MessageManager::getInstance()->runDispatchLoopUntil(40); }

// Delivers messages until the condition holds, for 10 s at most; then what is still queued.
void deliverUntil(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done() && std::chrono::steady_clock::now() < giveUp)
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    // The last pass also delivers what comes after the condition holds, so a question or rebuild
    // that should not follow still shows in the caller's checks.
    deliverMessages();
}

// Records every preset handed to the selector, in order, and counts map rebuilds, so the tests can
// tell a selection from a highlight and a finished rebuild from a dismissed one.
struct SelectionRecorder : IPresetSelector {
    void presetSelected(const PresetMapEntry* entry) override { selected.push_back(entry); }
    void mapRebuilt() override { ++rebuilt; }
    std::vector<const PresetMapEntry*> selected;
    int rebuilt = 0;
};

class MapView : public ::testing::Test {
protected:
    // Menus and dialogs go to the scripted modal UI instead of the screen; the lock observer
    // appends "+" when the map lock is raised and "-" when it is released, so one locked step
    // reads "+-".
    void SetUp() override {
        setModalUi(&modal);
        setMapLockObserver([this](bool raised) { lockEvents += raised ? "+" : "-"; });
    }
    void TearDown() override {
        // The canvas goes first, while the scripted UI is still installed, because destroying a
        // canvas with an open question reports that question to the UI as abandoned.
        map.reset();
        setModalUi(nullptr);
        setMapLockObserver({});
    }

    // Writes the cache with the places (ids 1001001 on) and makes the canvas at zoom 1; the stand-in's
    // presets are those the entries name.
    void makeMap(const std::vector<Place>& places) {
        // Both header lines come before the entries.
        std::string text = std::string(kWholeNamesLine) + "\n" + kExactNamesLine + "\n";  // as a build writes it
        // Place k becomes entry id 1001001 + k and preset k of the fake is renamed "P<k>" in bank
        // "B", so the name reads find it; for example, place 0 {100, 200, 1} gives
        // "1001001,1,1.000000e+02,2.000000e+02,0,0,P0,B".
        for (std::size_t k = 0; k < places.size(); ++k) {
            support.presets[k].name = "P" + std::to_string(k);
            support.presets[k].bank = "B";
            support.presets[k].category = places[k].category;
            char line[128];
            std::snprintf(line, sizeof line, "%d,%d,%e,%e,0,0,P%zu,B\n", static_cast<int>(1001001 + k),
                          places[k].category, static_cast<double>(places[k].x), static_cast<double>(places[k].y), k);
            text += line;
        }
        // The cache must exist before the canvas is made, since the canvas loads it while it is
        // built.
        test::writeBytes(folder.path("save/presetCache.dat"), text);
        map = std::make_unique<CPresetMapComponent>(support);
        map->setSelector(&selection);
        // At zoom 1 a canvas pixel equals a map unit, which the press positions in the tests rely
        // on.
        map->setZoom(1.0f);
    }
    // The calls that load and read programs: the walk and the name reads that find each entry's
    // preset are left out.
    std::vector<std::string> supportCalls() {
        std::vector<std::string> calls;
        // rfind with position 0 is a starts-with test, so only the calls beginning with these four
        // prefixes are dropped.
        for (const std::string& call : support.calls)
            if (call.rfind("nextPreset", 0) != 0 && call.rfind("getPresetName", 0) != 0 &&
                call.rfind("getBankName", 0) != 0 && call.rfind("getPresetCategory", 0) != 0)
                calls.push_back(call);
        return calls;
    }

    test::TempDataFolder folder;
    test::FakeSoundMapSupport support{test::fakeLibrary(12)};
    ScriptedModalUi modal;
    SelectionRecorder selection;
    std::string lockEvents;
    // Null after TearDown; NavigatorFrameAndMarker releases it to the viewport, which then owns
    // the canvas.
    std::unique_ptr<CPresetMapComponent> map;
};

// The canvas side is 1024 × zoom and a marker's side is 16 × zoom, cut to an int and capped at 32:
// zoom 1.7 gives 27 and 1740, and zoom 3 gives 48, which is capped to 32. A marker's top-left is
// the int of zoom × the entry's coordinates, so {511.5, 0} at zoom 0.5 lands at (255, 0).
TEST_F(MapView, ZoomSizesMarkersAndCanvas) {
    makeMap({{100, 200, 1}, {1000, 7, 2}, {511.5f, 0, 3}});
    const struct {
        float zoom;
        int side, canvas;
    } cases[] = {{0.5f, 8, 512}, {1.0f, 16, 1024}, {1.7f, 27, 1740}, {3.0f, 32, 3072}, {5.0f, 32, 5120}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        map->setZoom(c.zoom);
        EXPECT_EQ(map->getWidth(), c.canvas);
        EXPECT_EQ(map->getHeight(), c.canvas);
        for (int k = 0; k < map->markerCount(); ++k) {
            const PresetMapEntry& e = map->entries()[k];
            EXPECT_EQ(map->marker(k).getBounds(), juce::Rectangle<int>(static_cast<int>(c.zoom * e.x),
                                                                       static_cast<int>(c.zoom * e.y), c.side, c.side));
        }
    }
}

// The four kept ones are slots 0 to 3 in entry order: an equally distant fifth one, centred at
// (560, 580), is also 100 away, since 60² + 80² = 100², and so does not displace any of them.
TEST_F(MapView, FiveMarkersAtEqualDistanceKeepTheFirstFour) {
    // Marker centres at distance 100 around (500, 500): top-left corners 8 units up-left of them.
    makeMap({{592, 492, 0}, {392, 492, 1}, {492, 592, 2}, {492, 392, 3}, {552, 572, 4}});
    EXPECT_EQ(map->findNearestFour(500.0f, 500.0f), 4);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(map->sources[static_cast<std::size_t>(k)], &map->entries()[k]) << k;
    // A nearer fifth one replaces the farthest kept one (the lowest slot of equal ones).
    makeMap({{592, 492, 0}, {392, 492, 1}, {492, 592, 2}, {492, 392, 3}, {522, 492, 4}});
    map->findNearestFour(500.0f, 500.0f);
    EXPECT_EQ(map->sources[0], &map->entries()[4]);
    EXPECT_EQ(map->positions[0], juce::Point<float>(530.0f, 500.0f)) << "the marker's centre in canvas pixels";
}

TEST_F(MapView, PressMorphsBetweenTheNearestPresets) {
    // At (150, 150) the marker centres lie about 31 (entry 5), 59 (entry 1), 164 (entries 2 and 3)
    // and 1069 (entry 4) away, so entry 4 is the one left out. The expected calls show the four
    // sources read in entry order and the program then set to -1, all under a single lock.
    makeMap({{100, 100, 1}, {300, 100, 2}, {100, 300, 3}, {900, 900, 4}, {120, 120, 5}});
    for (auto buttons : {juce::ModifierKeys::leftButtonModifier, juce::ModifierKeys::middleButtonModifier}) {
        SCOPED_TRACE(buttons);
        support.calls.clear();
        lockEvents.clear();
        test::SyntheticMouse mouse(*map);
        mouse.press({150.0f, 150.0f}, juce::ModifierKeys(buttons));
        const std::vector<std::string> expected = {
            "selectPreset 1001001",      "getCurrentProgram 1001001", "selectPreset 1001002",
            "getCurrentProgram 1001002", "selectPreset 1001003",      "getCurrentProgram 1001003",
            "selectPreset 1001005",      "getCurrentProgram 1001005", "setCurrentProgram -1"};
        EXPECT_EQ(supportCalls(), expected);
        EXPECT_EQ(lockEvents, "+-");
        // Every source marker is toggled on and only the left-out entry 4 is off.
        for (int k = 0; k < map->markerCount(); ++k) EXPECT_EQ(map->marker(k).getToggleState(), k != 3) << k;
        EXPECT_TRUE(selection.selected.empty()) << "toggling the sources selects nothing";

        support.calls.clear();
        support.liveValues.clear();
        // Dragging writes only the fake's live parameters, without taking the lock again; after
        // the release the canvas keeps the gesture to draw.
        mouse.drag({160.0f, 170.0f});
        mouse.release({160.0f, 170.0f});
        EXPECT_EQ(lockEvents, "+-") << "no lock while dragging";
        ASSERT_EQ(support.liveValues.size(), 2u) << "the live parameters of the fake: 0 and 7";
        EXPECT_EQ(support.liveValues[0].first, 0);
        EXPECT_EQ(support.liveValues[1].first, 7);
        EXPECT_TRUE(map->showGesture);
    }
}

TEST_F(MapView, MaskHidesMarkersAndAnEmptyMapStartsNothing) {
    makeMap({{100, 100, 0}, {300, 100, 1}, {100, 300, 7}, {400, 400, 11}, {450, 450, 15}});
    // Mask 0 hides every marker, so the click finds no source: no call reaches the support and no
    // lock is taken.
    map->setCategoryMask(0);
    for (int k = 0; k < map->markerCount(); ++k) EXPECT_FALSE(map->marker(k).isVisible());
    test::SyntheticMouse(*map).click({150.0f, 150.0f});
    EXPECT_TRUE(supportCalls().empty());
    EXPECT_EQ(lockEvents, "");

    // Bits 7 and 11 show only the markers of categories 7 and 11 (entries 2 and 3); entry 4 reads
    // as category 0, so it stays hidden.
    map->setCategoryMask((1 << 7) | (1 << 11));
    const bool visible[] = {false, false, true, true, false};
    for (int k = 0; k < map->markerCount(); ++k) EXPECT_EQ(map->marker(k).isVisible(), visible[k]) << k;
    // 4095 sets bits 0 to 11, one for each category.
    map->setCategoryMask(4095);
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(map->marker(k).isVisible());
    EXPECT_EQ(map->entries()[4].category, 0) << "a category outside 0-11 reads as 0 from the cache";
}

TEST_F(MapView, MarkerShapesColoursAndOutline) {
    for (int category = 0; category < 12; ++category)
        EXPECT_EQ(&PresetMapButton::shapeOf(category), &PresetMapButton::shapeOf(category % 6)) << category;
    EXPECT_NE(&PresetMapButton::shapeOf(1), &PresetMapButton::shapeOf(2));
    EXPECT_EQ(PresetMapButton::categoryColour(1), juce::Colour(9, 88, 9).withAlpha(0.7f));
    EXPECT_EQ(PresetMapButton::centreColour(11), juce::Colour(25, 0, 128).withAlpha(0.7f));
    EXPECT_EQ(PresetMapButton::categoryColour(12), PresetMapButton::categoryColour(0));
    EXPECT_EQ(PresetMapButton::categoryColour(-3), PresetMapButton::categoryColour(0));

    // Pixel (1, 16) lies on the left edge of the 32-pixel square, where the outline is drawn: red
    // when the marker is toggled on, grey 76 when it is off.
    PresetMapButton marker(nullptr, 0);  // a square
    marker.setSize(32, 32);
    auto outlineAt = [&marker](bool on) {
        marker.setToggleState(on, juce::dontSendNotification);
        juce::Image image(juce::Image::ARGB, 32, 32, true);
        juce::Graphics g(image);
        marker.paintButton(g, false, false);
        return image.getPixelAt(1, 16);
    };
    EXPECT_EQ(outlineAt(true), juce::Colours::red);
    EXPECT_EQ(outlineAt(false), juce::Colour(76, 76, 76));
}

TEST_F(MapView, RebuildOnlyFromARightPressOnTheCanvas) {
    makeMap({{100, 100, 1}, {300, 100, 2}});
    // A right press on a marker is the marker's: no menu.
    test::SyntheticMouse(map->marker(0))
        .click({8.0f, 8.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    deliverMessages();
    EXPECT_TRUE(modal.asked.empty());

    // On the canvas: the menu; dismissed, nothing else.
    test::SyntheticMouse(*map).press({600.0f, 600.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
    deliverMessages();
    // The menu is asked for but not answered with item 1, so no confirmation, build or rebuild
    // follows.
    EXPECT_EQ(modal.asked, (std::vector<std::string>{"menu Rebuild map...;"}));
    EXPECT_EQ(selection.rebuilt, 0);
    EXPECT_TRUE(supportCalls().empty()) << "a right press starts no morph";

    // Each case answers the menu with item 1. Cancelling at the confirmation stops before the
    // build. A build answered false still ends in one rebuild, but with no completion message. A
    // build answered true adds the completion message.
    const struct {
        bool ok, built;
        std::vector<std::string> asked;
        int rebuilt;
    } cases[] = {
        {false, true, {"menu Rebuild map...;", "ok/cancel Rebuild Preset Map"}, 0},
        {true, false, {"menu Rebuild map...;", "ok/cancel Rebuild Preset Map", "build"}, 1},
        {true, true, {"menu Rebuild map...;", "ok/cancel Rebuild Preset Map", "build", "message Rebuild complete"}, 1},
    };
    for (const auto& c : cases) {
        modal.asked.clear();
        selection.rebuilt = 0;
        modal.menuAnswer = 1;
        modal.okAnswer = c.ok;
        modal.buildAnswer = c.built;
        test::SyntheticMouse(*map).press({600.0f, 600.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
        // The questions come one after the other from the message loop, none inside the press.
        EXPECT_EQ(modal.asked, (std::vector<std::string>{"menu Rebuild map...;"}));
        // Waits for the whole expected sequence, bounded by deliverUntil's ten seconds; the size
        // check after it catches any extra question.
        deliverUntil([&] { return modal.asked.size() >= c.asked.size() && selection.rebuilt >= c.rebuilt; });
        EXPECT_EQ(modal.asked, c.asked);
        EXPECT_EQ(selection.rebuilt, c.rebuilt);
    }
    // Every question of these runs was answered, so none was abandoned.
    EXPECT_EQ(modal.abandoned, 0);
}

// A host may close the editor (and with it the map's window) while any of the rebuild's questions
// is open: the open one goes with the canvas, and nothing answers into the canvas or its listener.
TEST_F(MapView, ACanvasDeletedDuringARebuildTakesItsOpenQuestionWithIt) {
    const std::vector<std::string> questions = {"menu Rebuild map...;", "ok/cancel Rebuild Preset Map", "build",
                                                "message Rebuild complete"};
    for (int open = 0; open < static_cast<int>(questions.size()); ++open) {
        SCOPED_TRACE(questions[static_cast<std::size_t>(open)]);
        makeMap({{100, 100, 1}, {300, 100, 2}});
        modal.asked.clear();
        modal.abandoned = 0;
        selection.rebuilt = 0;
        modal.menuAnswer = 1;
        modal.okAnswer = true;
        modal.buildAnswer = true;
        // The scripted UI is given open answers, so questions 0 to open − 1 are answered and
        // question number open is left pending when the canvas is destroyed.
        modal.answersLeft = open;
        test::SyntheticMouse(*map).press({600.0f, 600.0f}, juce::ModifierKeys(juce::ModifierKeys::rightButtonModifier));
        deliverUntil([&] { return modal.asked.size() > static_cast<std::size_t>(open); });
        ASSERT_EQ(modal.asked.size(), static_cast<std::size_t>(open + 1));
        EXPECT_EQ(modal.asked.back(), questions[static_cast<std::size_t>(open)]);
        // Destroying the canvas must abandon exactly the pending question; after it the loop runs
        // again and must bring no further question and no rebuild to the listener.
        map.reset();
        EXPECT_EQ(modal.abandoned, 1) << "the open question went with the canvas";
        modal.answersLeft = -1;
        deliverMessages();
        EXPECT_EQ(modal.asked.size(), static_cast<std::size_t>(open + 1)) << "no question after the canvas went";
        EXPECT_EQ(selection.rebuilt, 0);
    }
}

TEST_F(MapView, MarkerClickSelectsItsPreset) {
    makeMap({{100, 100, 1}, {300, 100, 2}});
    test::SyntheticMouse(map->marker(1)).click({8.0f, 8.0f});
    ASSERT_EQ(selection.selected.size(), 1u);
    EXPECT_EQ(selection.selected[0], &map->entries()[1]);
    const PresetMapEntry* list[] = {&map->entries()[0]};
    // Highlighting toggles the listed markers on and every other marker off, without reporting to
    // the selector.
    map->highlightEntries(list, 1, true);
    EXPECT_TRUE(map->marker(0).getToggleState());
    EXPECT_FALSE(map->marker(1).getToggleState());
    EXPECT_EQ(selection.selected.size(), 1u) << "highlighting selects nothing";
}

// A build whose process died between replacing the cache and the picture left new positions on the
// previous picture: the map opens with the pair of that build, and nothing of it beside.
TEST_F(MapView, OpeningPutsRightWhatADeadBuildLeft) {
    const std::string job = "0123456789abcdef";
    // Its job lock is written but held by no process, so the opening canvas treats that build as
    // dead.
    test::writeBytes(folder.path("save/presetCache.dat.job-" + job), "");  // its lock, which nothing holds
    test::writeBytes(folder.path("save/presetCache.dat.previous-" + job), "1001001,1,1e2,1e2,0,0,Old,B\n");
    test::writeBytes(folder.path("save/mapBackground.png"), "the previous picture");
    test::writeBytes(folder.path("save/mapBackground.png.new-" + job), "the new picture");
    makeMap({{100, 100, 1}, {300, 100, 2}});  // the cache that build put in place
    EXPECT_EQ(map->markerCount(), 2);
    EXPECT_EQ(test::readBytes(folder.path("save/mapBackground.png")), "the new picture");
    // Opening promotes the new picture, keeps the cache that build installed, and removes that
    // build's lock and its previous cache, leaving only the two files.
    EXPECT_EQ(test::listTree(folder.path("save")), (std::vector<std::string>{"mapBackground.png", "presetCache.dat"}));
}

TEST_F(MapView, NavigatorFrameAndMarker) {
    makeMap({{600, 300, 4}});
    juce::ObservableViewport viewport;
    // setViewedComponent with true makes the viewport delete the canvas, so the unique_ptr lets go
    // of it and TearDown's reset has nothing to free.
    CPresetMapComponent* canvas = map.release();
    viewport.setViewedComponent(canvas, true);
    // The scroll bar thickness is added so that 512 pixels of the 1024-pixel canvas show, which is
    // half the canvas in each direction.
    viewport.setBounds(0, 0, 512 + viewport.getScrollBarThickness(), 512 + viewport.getScrollBarThickness());
    CMapNavigator navigator(&viewport);
    navigator.setBounds(0, 0, 128, 128);
    navigator.refreshNow();
    const juce::Rectangle<float> frame = navigator.visibleFractions();
    EXPECT_FLOAT_EQ(frame.getWidth(), 0.5f);
    EXPECT_FLOAT_EQ(frame.getX(), 0.0f);

    const struct {
        int dx, dy;
        juce::Point<int> view;
    } drags[] = {{1000, 1000, {512, 512}}, {32, 16, {256, 128}}, {-1000, -5, {0, 0}}};
    for (const auto& d : drags) {
        viewport.setViewPosition(0, 0);
        navigator.refreshNow();
        test::SyntheticMouse mouse(navigator);
        mouse.press({10.0f, 10.0f});
        mouse.drag({10.0f + static_cast<float>(d.dx), 10.0f + static_cast<float>(d.dy)});
        mouse.release({10.0f + static_cast<float>(d.dx), 10.0f + static_cast<float>(d.dy)});
        EXPECT_EQ(viewport.getViewPosition(), d.view) << d.dx;
    }
    // A press outside the frame drags nothing.
    viewport.setViewPosition(0, 0);
    navigator.refreshNow();
    test::SyntheticMouse outside(navigator);
    // The frame covers navigator pixels 0 to 64 on each axis, so a press at (100, 100) lies
    // outside it.
    outside.press({100.0f, 100.0f});
    outside.drag({50.0f, 50.0f});
    EXPECT_EQ(viewport.getViewPosition(), juce::Point<int>(0, 0));

    EXPECT_FALSE(navigator.currentMarker().isVisible());
    navigator.setCurrentPreset(&canvas->entries()[0]);
    EXPECT_TRUE(navigator.currentMarker().isVisible());
    EXPECT_EQ(navigator.currentMarker().getPosition(), juce::Point<int>(75, 37))
        << "int(128 × 600 / 1024), int(128 × 300 / 1024)";
    EXPECT_EQ(navigator.currentMarker().getCategory(), 4);
    EXPECT_TRUE(navigator.currentMarker().getToggleState());
    navigator.setCurrentPreset(nullptr);
    EXPECT_FALSE(navigator.currentMarker().isVisible());
}

}  // namespace
}  // namespace obel
