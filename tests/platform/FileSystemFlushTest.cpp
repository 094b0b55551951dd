// The write-back of a file system in a process of its own: waited for to its end, or left at once.
#include "platform/FileSystemFlush.h"

#include "tests/support/FlushProcesses.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

class FileSystemFlushBesideTheHostsChildren : public ::testing::TestWithParam<test::HostChildren> {};

// Whatever the host does with its children's ends, a flush runs once, in a process of its own (the
// preloaded stand-in tells each one's process): one that is left while other programs' pending writes
// hold it, and one waited for to its end, whose status is known. Neither leaves a process of ours
// behind, ended or running, once the call has returned, and where the host waits for its children
// itself, its own child that ended is left for it to wait for.
TEST_P(FileSystemFlushBesideTheHostsChildren, RunsOnceApartAndLeavesNoProcessOfOurs) {
    test::TempFolder folder;
    const test::HostChildrenScope host(GetParam());
    std::set<pid_t> hostsOwn;
    if (GetParam() == test::HostChildren::leftToTheirWaiters) {
        pid_t own = -1;
        char name[] = "true";
        char* const arguments[] = {name, nullptr};
        ASSERT_EQ(::posix_spawn(&own, "/bin/true", nullptr, nullptr, arguments, environ), 0);
        siginfo_t ended{};
        ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(own), &ended, WEXITED | WNOWAIT), 0);
        hostsOwn.insert(own);
    }
    std::vector<std::string> flushes;
    {
        test::FlushStandIn held(OBEL_HELD_FLUSH_PRELOAD, folder / "held", true);
        EXPECT_EQ(flushFileSystemApart(folder.path, [&] { return held.isUnderWay(); }), FileSystemFlushEnd::left);
        EXPECT_EQ(test::childrenOfThisProcess(), hostsOwn) << "our processes once the held flush was left";
    }
    {
        test::FlushStandIn told(OBEL_HELD_FLUSH_PRELOAD, folder / "free", false);
        EXPECT_EQ(flushFileSystemApart(folder.path, [] { return false; }), FileSystemFlushEnd::flushed);
        EXPECT_EQ(test::childrenOfThisProcess(), hostsOwn) << "our processes once the free flush ended";
        flushes = told.flushingProcesses();
    }
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_NE(flushes[0], std::to_string(::getpid())) << "the flush ran here";
    for (const pid_t own : hostsOwn) EXPECT_EQ(::waitpid(own, nullptr, WNOHANG), own) << "the host's child was reaped";
}

INSTANTIATE_TEST_SUITE_P(EveryHost, FileSystemFlushBesideTheHostsChildren,
                         ::testing::Values(test::HostChildren::leftToTheirWaiters, test::HostChildren::ignored,
                                           test::HostChildren::reapedByItsHandler),
                         [](const auto& info) { return test::nameOf(info.param); });

}  // namespace
}  // namespace obel
