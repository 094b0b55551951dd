// The write-back of a file system in a process of its own: waited for to its end, or left at once.
#include "platform/FileSystemFlush.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace obel {
namespace {

using Clock = std::chrono::steady_clock;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A flush that other programs' pending writes hold (here the preloaded stand-in, which the flush's
// program gets with this process's environment) is left as soon as the caller asks, and the caller's
// thread goes on; once let go it ends of itself, and a later flush that nothing holds is waited for
// to its end.
TEST(FileSystemFlushTest, AHeldFlushIsLeftAtOnceAndAFreeOneIsWaitedFor) {
    test::TempFolder folder;
    const std::string held = folder / "flush";
    ::setenv("LD_PRELOAD", OBEL_HELD_FLUSH_PRELOAD, 1);
    ::setenv("OBEL_HELD_FLUSH", held.c_str(), 1);
    std::atomic<bool> leave{false};
    std::atomic<Clock::rep> askedAt{0};
    std::thread asker([&] {
        // Generous: the flush's program starts on a loaded machine.
        for (int i = 0; i < 2000 && !exists(held + ".held"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        askedAt = Clock::now().time_since_epoch().count();
        leave = true;
    });
    const FileSystemFlushEnd end = flushFileSystemApart(folder.path, [&] { return leave.load(); });
    const auto leftAt = Clock::now();
    asker.join();
    ::unsetenv("LD_PRELOAD");
    ::unsetenv("OBEL_HELD_FLUSH");
    std::ofstream(held + ".released").put('\n');

    EXPECT_TRUE(exists(held + ".held")) << "the flush was under way";
    EXPECT_EQ(end, FileSystemFlushEnd::left);
    const auto waitedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(leftAt - Clock::time_point(Clock::duration(askedAt)))
            .count();
    EXPECT_LT(waitedMs, 1000) << "ms between the ask and the return";

    EXPECT_EQ(flushFileSystemApart(folder.path, [] { return false; }), FileSystemFlushEnd::flushed);
}

}  // namespace
}  // namespace obel
