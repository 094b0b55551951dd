// The test-support library's own checks: temporary folders go away, files round-trip, waits give up,
// and the host-block comparison fails on any difference it is asked to see.
#include "tests/support/Files.h"
#include "tests/support/HostBlocks.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>
#include <gtest/gtest-spi.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace obel::test {
namespace {

// Two live folders must differ, and the nested write creates subfolders, so the folder is gone
// afterwards only if removal is recursive.
TEST(TempFolder, IsFreshAndGoesAwayWithEverythingInIt) {
    std::string made;
    {
        TempFolder folder;
        TempFolder other;
        made = folder.path;
        ASSERT_TRUE(std::filesystem::is_directory(made));
        EXPECT_NE(folder.path, other.path);
        EXPECT_TRUE(std::filesystem::is_empty(made));
        writeBytes(folder / "a/b/file", "x");
    }
    EXPECT_FALSE(std::filesystem::exists(made));
}

TEST(Files, BytesRoundTripAndTheTreeListsEveryEntry) {
    TempFolder folder;
    // The length argument keeps the embedded NUL, which a plain C-string constructor would stop
    // at.
    const std::string bytes("one\0two\r\n", 9);
    writeBytes(folder / "sub/file.bin", bytes);
    EXPECT_EQ(readBytes(folder / "sub/file.bin"), bytes);
    // Writing fewer bytes over the nine-byte file checks that the old tail is truncated.
    writeBytes(folder / "sub/file.bin", "short");
    EXPECT_EQ(readBytes(folder / "sub/file.bin"), "short") << "a write replaces the whole file";
    EXPECT_EQ(readBytes(folder / "missing"), "");
    EXPECT_EQ(listTree(folder.path), (std::vector<std::string>{"sub/", "sub/file.bin"}));
}

TEST(Waiting, AnswersAsSoonAsTheConditionHoldsAndGivesUpAtTheLimit) {
    // A condition that never holds must give up at the 30 ms limit and answer false.
    EXPECT_FALSE(eventually([] { return false; }, std::chrono::milliseconds(30)));
    int reads = 0;
    // The condition first holds on its third call, and the count shows no call is made after it
    // holds.
    EXPECT_TRUE(eventually([&] { return ++reads == 3; }));
    EXPECT_EQ(reads, 3);

    const std::size_t before = threadCount();
    std::thread worker([] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    EXPECT_EQ(threadCount(), before + 1);
    worker.join();
    EXPECT_EQ(threadCountSettlingAt(before), before);
}

TEST(HostBlocks, TheComparisonFailsOnAnyDifferenceItIsAskedToSee) {
    // Channel 0 holds `first` for host block 1 and `later` otherwise; channel 1 is 0.25
    // throughout, so any difference is in channel 0.
    auto constant = [](float first, float later) {
        return [=](int hostBlock, RenderedChannels& out) {
            out = {std::vector<float>(64, hostBlock == 1 ? first : later), std::vector<float>(64, 0.25f)};
        };
    };
    expectSameAudioOverHostBlocks({1, 43, 44}, constant(0.5f, 0.5f), 0.0);
    expectSameAudioOverHostBlocks({1, 43}, constant(0.5f, 0.5f + 1e-7f), 1e-6);
    // A difference of 1e-5 exceeds the 1e-6 tolerance, and every frame differs equally, so frame 0
    // is reported as the worst.
    EXPECT_NONFATAL_FAILURE(expectSameAudioOverHostBlocks({1, 43}, constant(0.5f, 0.5f + 1e-5f), 1e-6),
                            "channel 0 frame 0");
    // 0.0 and -0.0 are numerically equal and pass the tolerance; only the bitwise comparison tells
    // them apart.
    EXPECT_NONFATAL_FAILURE(expectSameAudioOverHostBlocks({1, 43}, constant(0.0f, -0.0f), 0.0),
                            "channel 0 differs in its bits");
    // Two channels against one fails the channel-count assertion, which is fatal and ends the
    // comparison.
    EXPECT_FATAL_FAILURE(
        expectSameAudioOverHostBlocks(
            {1, 43},
            [](int hostBlock, RenderedChannels& out) { out.assign(hostBlock == 1 ? 2 : 1, std::vector<float>(8)); },
            0.0),
        "channels");
}

}  // namespace
}  // namespace obel::test
