// A whole map build on a stand-in plug-in: the files each stop leaves, and a cancel during a slow walk.
#include "soundmap/MapBuildSteps.h"
#include "tests/support/TempDataFolder.h"
#include "tests/soundmap/FakeSoundMapSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace obel {
namespace {

using test::FakeSoundMapSupport;
using test::TempDataFolder;

constexpr const char* kOldBackground = "an older picture";

TEST(MapBuild, StepsAndTheFilesEachStopLeaves) {
    const struct {
        int stopBefore;  // -1 runs to the end
        bool completes;
        int lastStep;
        bool newCache;
        bool newBackground;
    } cases[] = {
        {0, false, -1, false, false}, {1, false, 0, false, false}, {2, false, 1, true, false},
        {3, false, 2, true, true},    {-1, true, 3, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopBefore);
        TempDataFolder folder;
        test::writeBytes(folder.path("save/mapBackground.png"), kOldBackground);
        FakeSoundMapSupport support(test::fakeLibrary(6));
        std::vector<std::pair<int, std::string>> steps;
        MapBuildHooks hooks;
        hooks.shouldStop = [&](int step) { return c.stopBefore >= 0 && step >= c.stopBefore; };
        hooks.stepStarted = [&](int step, double progress, const char* status) {
            EXPECT_DOUBLE_EQ(progress, step * 0.25);
            steps.emplace_back(step, status);
        };
        EXPECT_EQ(runMapBuild(support, hooks), c.completes);
        ASSERT_EQ(static_cast<int>(steps.size()), c.lastStep + 1);
        const char* texts[] = {"Analysing all presets (1-2 min.)...", "Placing presets on map (~10 min.)...",
                               "Computing map background (~5 min.)...", "Completed !"};
        for (std::size_t k = 0; k < steps.size(); ++k) EXPECT_EQ(steps[k].second, texts[k]);
        EXPECT_EQ(std::filesystem::exists(folder.path("save/presetCache.dat")), c.newCache);
        const std::string background = test::readBytes(folder.path("save/mapBackground.png"));
        EXPECT_EQ(background != kOldBackground, c.newBackground);
        if (c.newBackground) {
            EXPECT_EQ(background.substr(1, 3), "PNG");
        }
        if (c.newCache) {
            const std::string cache = test::readBytes(folder.path("save/presetCache.dat"));
            EXPECT_EQ(std::count(cache.begin(), cache.end(), '\n'), 6);
        }
        EXPECT_EQ(support.lock.count(), 0);
    }
}

TEST(MapBuild, CancelDuringASlowWalkEndsSoonWithoutFiles) {
    TempDataFolder folder;
    FakeSoundMapSupport support(test::fakeLibrary(100));
    support.loadTime = std::chrono::milliseconds(50);
    std::atomic<bool> cancelled{false};
    MapBuildHooks hooks;
    hooks.shouldStop = [&](int) { return cancelled.load(); };

    std::atomic<bool> finished{false};
    std::thread worker([&] {
        runMapBuild(support, hooks);
        finished = true;
    });
    while (support.loadsDone < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(support.lock.count(), 0) << "the walk leaves the audio playing";
    const auto cancelAt = std::chrono::steady_clock::now();
    cancelled = true;
    worker.join();
    const auto took = std::chrono::steady_clock::now() - cancelAt;
    EXPECT_LT(took, std::chrono::seconds(1));
    EXPECT_LT(support.loadsDone.load(), 100);
    EXPECT_EQ(support.lock.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/presetCache.dat")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/mapBackground.png")));
}

}  // namespace
}  // namespace obel
