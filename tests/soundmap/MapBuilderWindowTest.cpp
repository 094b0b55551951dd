// The settings dialog and the builder's progress window, on a real display.
#include "soundmap/MapBuilderSettings.h"
#include "soundmap/ModalUi.h"
#include "soundmap/PresetMapBuilder.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"
#include "tests/soundmap/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace obel {
namespace {

using Clock = std::chrono::steady_clock;

// Pictures for a person to look at, when the variable names a folder.
void keepPicture(juce::Component& component, const char* name) {
    if (const char* folder = std::getenv("OBEL_TEST_PICTURES")) {
        juce::FileOutputStream out(juce::File(folder).getChildFile(name));
        out.setPosition(0);
        out.truncate();
        juce::PNGImageFormat().writeImageToStream(component.createComponentSnapshot(component.getLocalBounds()), out);
    }
}

TEST(MapBuilderSettings, WeightsByKeyAndOkEndsTheModalLoop) {
    MapBuilderSettings settings;
    settings.setWeight("Att", 3.5f);
    settings.setWeight("Par", 7.0f);
    settings.setWeight("att", 9.0f);
    EXPECT_FLOAT_EQ(settings.getWeight("Att"), 3.5f);
    EXPECT_FLOAT_EQ(settings.getWeight("Par"), 7.0f);
    EXPECT_FLOAT_EQ(settings.getWeight("Inst"), 0.0f);
    for (const char* other : {"att", "", "Attributes", "Att "})
        EXPECT_FLOAT_EQ(settings.getWeight(other), 0.0f) << '"' << other << '"';

    juce::DialogWindow window("Generation settings", juce::Colours::black, true, true);
    window.setContentNonOwned(&settings, true);
    window.centreWithSize(settings.getWidth(), settings.getHeight());
    window.setVisible(true);
    test::afterDelay(200, [&] {
        keepPicture(settings, "settings.png");
        test::SyntheticMouse(settings.okButton()).clickCentre();
    });
    EXPECT_EQ(window.runModalLoop(), MapBuilderSettings::kAcceptedResult);
    window.clearContentComponent();
}

TEST(PresetMapBuilder, RunsTheBuildBehindItsWindow) {
    test::TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    test::FakeSoundMapSupport support(test::fakeLibrary(8));
    PresetMapBuilder builder(support);
    EXPECT_TRUE(builder.runThread(juce::Thread::Priority::normal));
    EXPECT_TRUE(std::filesystem::exists(folder.path("save/presetCache.dat")));
    EXPECT_TRUE(std::filesystem::exists(folder.path("save/mapBackground.png")));
    EXPECT_EQ(support.lock.count(), 0);
}

TEST(PresetMapBuilder, CancelDuringASlowWalk) {
    test::TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    test::FakeSoundMapSupport support(test::fakeLibrary(200));
    support.loadTime = std::chrono::milliseconds(50);
    PresetMapBuilder builder(support);
    Clock::time_point pressed;
    int lockWhileWalking = -1;
    test::afterDelay(600, [&] {
        lockWhileWalking = support.lock.count();
        juce::AlertWindow* window = builder.getAlertWindow();
        ASSERT_NE(window, nullptr);
        keepPicture(*window, "builder.png");
        juce::Button* cancel = nullptr;
        for (juce::Component* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*>(child)) cancel = button;
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(cancel->getButtonText(), "Cancel");
        pressed = Clock::now();
        test::SyntheticMouse(*cancel).clickCentre();
    });
    test::LogRecorder log;
    EXPECT_FALSE(builder.runThread(juce::Thread::Priority::normal));
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(1));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "Sound MAP: the map build starts the walk",
                               "Sound MAP: the map build was stopped during the walk; the previous map stays"}));
    EXPECT_EQ(lockWhileWalking, 0) << "the walk leaves the audio playing";
    EXPECT_EQ(support.lock.count(), 0);
    EXPECT_LT(support.loadsDone.load(), 200);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/presetCache.dat")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/mapBackground.png")));
}

// Delivers messages until the condition holds, for 10 s at most.
bool deliverUntil(const std::function<bool()>& done) {
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!done() && Clock::now() < giveUp) juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    return done();
}

// The top-level window of that title on the desktop, shown; null when there is none.
juce::Component* shownWindowTitled(const juce::String& title) {
    auto& desktop = juce::Desktop::getInstance();
    for (int k = 0; k < desktop.getNumComponents(); ++k)
        if (juce::Component* window = desktop.getComponent(k); window->getName() == title && window->isShowing())
            return window;
    return nullptr;
}

// A build let go while it walks (its window closed by a host closing the editor or the instance):
// the worker stops and is waited for, the support is asked nothing afterwards, nobody is told.
TEST(PresetMapBuilder, LetGoDuringASlowWalkStopsAndWaitsForItsWorker) {
    test::TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    test::FakeSoundMapSupport support(test::fakeLibrary(200));
    support.loadTime = std::chrono::milliseconds(50);
    int told = 0;
    auto build = modalUi().startMapBuilder(support, [&](bool) { ++told; });
    ASSERT_TRUE(deliverUntil([&] { return support.loadsDone.load() >= 3 && shownWindowTitled("busy...") != nullptr; }));
    const auto letGo = Clock::now();
    build.reset();
    // The whole walk would take 10 s; the stop is asked for between presets, 50 ms apart.
    EXPECT_LT(Clock::now() - letGo, std::chrono::seconds(3));
    const int loads = support.loadsDone.load();
    EXPECT_EQ(support.lock.count(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // 4 loads' time
    EXPECT_EQ(support.loadsDone.load(), loads) << "the worker went on after the builder";
    EXPECT_EQ(shownWindowTitled("busy..."), nullptr);
    EXPECT_EQ(told, 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/presetCache.dat")));
}

// A build whose walk fails (a call of the plug-in that throws, an allocation that fails) ends as a
// stopped one does: the window goes, the end is told as a build that did not complete, the log says
// why, and the previous map stays. The process lives on.
TEST(PresetMapBuilder, AFailedBuildEndsAsAStoppedOneAndLeavesThePreviousMap) {
    const struct {
        const char* what;
        bool outOfMemory;
        const char* logged;
    } cases[] = {
        {"a call that throws", false,
         "Sound MAP: the map build failed during the walk (getPresetProgram); the previous map stays"},
        {"an allocation that fails", true,
         "Sound MAP: the map build failed during the walk (not enough memory); the previous map stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDataFolder folder;
        test::writeBytes(folder.path("save/presetCache.dat"), "1001001,0,1.0e+01,2.0e+01,0,0,Older,Map\n");
        test::writeBytes(folder.path("save/mapBackground.png"), "an older picture");
        test::FakeSoundMapSupport support(test::fakeLibrary(8));
        support.failingCall = "getPresetProgram";
        support.failingCallRunsOutOfMemory = c.outOfMemory;
        test::LogRecorder log;
        std::vector<bool> told;
        auto build = modalUi().startMapBuilder(support, [&](bool completed) { told.push_back(completed); });
        ASSERT_TRUE(deliverUntil([&] { return !told.empty(); }));
        EXPECT_EQ(told, std::vector<bool>{false});
        EXPECT_EQ(shownWindowTitled("busy..."), nullptr);
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Sound MAP: the map build starts the walk", c.logged}));
        EXPECT_EQ(test::readBytes(folder.path("save/presetCache.dat")), "1001001,0,1.0e+01,2.0e+01,0,0,Older,Map\n");
        EXPECT_EQ(test::readBytes(folder.path("save/mapBackground.png")), "an older picture");
    }
}

TEST(PresetMapBuilder, AnAsynchronousBuildTellsItsEnd) {
    test::TempDataFolder folder;
    std::filesystem::create_directories(folder.path("save"));
    test::FakeSoundMapSupport support(test::fakeLibrary(8));
    std::vector<bool> told;
    auto build = modalUi().startMapBuilder(support, [&](bool completed) { told.push_back(completed); });
    ASSERT_TRUE(deliverUntil([&] { return !told.empty(); }));
    EXPECT_EQ(told, std::vector<bool>{true});
    EXPECT_TRUE(std::filesystem::exists(folder.path("save/mapBackground.png")));
    EXPECT_EQ(shownWindowTitled("busy..."), nullptr);
}

// JUCE's boxes and menus asked without a nested loop: shown until their asker lets them go, then
// gone, and their answer never comes.
TEST(ModalUi, QuestionsLetGoLeaveTheScreenUnanswered) {
    int answers = 0;
    juce::PopupMenu menu;
    menu.addItem(1, "Rebuild map...");
    const struct {
        const char* name;
        std::function<std::unique_ptr<ModalUi::Pending>()> ask;
        const char* title;  // of the window it shows; null: a menu
    } cases[] = {
        {"ok/cancel",
         [&] { return modalUi().askOkCancelAsync("Rebuild Preset Map", "Sure ?", [&](bool) { ++answers; }); },
         "Rebuild Preset Map"},
        {"message",
         [&] { return modalUi().showMessageBoxAsync("Rebuild complete", "Done.", "OK", [&] { ++answers; }); },
         "Rebuild complete"},
        {"menu", [&] { return modalUi().showPopupMenuAsync(menu, [&](int) { ++answers; }); }, nullptr},
    };
    auto* modals = juce::ModalComponentManager::getInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto question = c.ask();
        ASSERT_TRUE(deliverUntil([&] {
            return modals->getNumModalComponents() == 1 &&
                   (c.title == nullptr || shownWindowTitled(c.title) != nullptr);
        }));
        question.reset();
        EXPECT_TRUE(deliverUntil([&] { return modals->getNumModalComponents() == 0; }));
        if (c.title != nullptr) {
            EXPECT_EQ(shownWindowTitled(c.title), nullptr);
        }
        juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        EXPECT_EQ(answers, 0);
    }
}

}  // namespace
}  // namespace obel
