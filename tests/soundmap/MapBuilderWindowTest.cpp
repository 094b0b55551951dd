// The settings dialog and the builder's progress window, on a real display.
#include "soundmap/MapBuilderSettings.h"
#include "soundmap/PresetMapBuilder.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"
#include "tests/soundmap/SyntheticMouse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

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
    EXPECT_FALSE(builder.runThread(juce::Thread::Priority::normal));
    EXPECT_LT(Clock::now() - pressed, std::chrono::seconds(1));
    EXPECT_EQ(lockWhileWalking, 0) << "the walk leaves the audio playing";
    EXPECT_EQ(support.lock.count(), 0);
    EXPECT_LT(support.loadsDone.load(), 200);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/presetCache.dat")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/mapBackground.png")));
}

}  // namespace
}  // namespace obel
