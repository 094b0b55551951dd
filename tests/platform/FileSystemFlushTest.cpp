// The write-back of a file system in a process of its own: waited for to its end, or left at once.
#include "platform/FileSystemFlush.h"

#include "tests/support/FlushProcesses.h"
#include "tests/support/TempFolder.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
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

// A flush that nobody waits for marks its end itself: the mark comes once the held flush is let go,
// with no call of ours, and a flush that failed (its folder gone) makes none.
TEST(FileSystemFlushTest, AFlushLeftAtOnceMarksItsEndOnceFlushed) {
    test::TempFolder folder;
    const std::string mark = folder / "flushed";
    {
        test::FlushStandIn held(OBEL_HELD_FLUSH_PRELOAD, folder / "held", true);
        EXPECT_EQ(flushFileSystemApart(
                      folder.path, [] { return true; }, mark),
                  FileSystemFlushEnd::left);
        EXPECT_TRUE(test::eventually([&] { return held.isUnderWay(); })) << "the flush did not start";
        EXPECT_FALSE(exists(mark)) << "marked before the flush ended";
    }
    EXPECT_TRUE(test::eventually([&] { return exists(mark); }, std::chrono::minutes(1))) << "no mark";

    const std::string failedMark = folder / "failed";
    EXPECT_EQ(flushFileSystemApart(
                  folder / "gone", [] { return false; }, failedMark),
              FileSystemFlushEnd::notFlushed);
    EXPECT_FALSE(exists(failedMark)) << "a failed flush marked its end";
}

class FileSystemFlushBesideTheHostsChildren : public ::testing::TestWithParam<test::HostChildren> {};

// Whatever the host does with its children's ends, a flush runs once, in a process of its own (the
// preloaded stand-in tells each one's process): one that is left while other programs' pending writes
// hold it, and one waited for to its end, whose status is known. Neither leaves an ended process of
// ours behind: the one waited for is gone when the call returns, and so is the one left, which goes on
// under the system's reaper; in a host that is that reaper, a child subreaper that waits only for the
// children it started (every process that loses its parent below it becomes its child), the one left
// stays ours until it ends once let go, and is reaped then without another call of ours. Where the
// host waits for its children itself, its own child that ended is left for it to wait for.
TEST_P(FileSystemFlushBesideTheHostsChildren, RunsOnceApartAndLeavesNoEndedProcessOfOurs) {
    test::TempFolder folder;
    const test::HostChildrenScope host(GetParam());
    const test::ChildrenSince children;
    std::set<pid_t> hostsOwn;
    if (GetParam() == test::HostChildren::leftToTheirWaiters ||
        GetParam() == test::HostChildren::subreaperWaitingForItsOwn) {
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
        if (GetParam() == test::HostChildren::subreaperWaitingForItsOwn)
            EXPECT_EQ(children.ended(), hostsOwn) << "ended processes once the held flush was left";
        else
            EXPECT_EQ(children.all(), hostsOwn) << "our processes once the held flush was left";
    }
    EXPECT_EQ(children.onceOnly(hostsOwn), hostsOwn) << "our processes once the left flush was let go";
    {
        test::FlushStandIn told(OBEL_HELD_FLUSH_PRELOAD, folder / "free", false);
        EXPECT_EQ(flushFileSystemApart(folder.path, [] { return false; }), FileSystemFlushEnd::flushed);
        EXPECT_EQ(children.all(), hostsOwn) << "our processes once the free flush ended";
        flushes = told.flushingProcesses();
    }
    ASSERT_EQ(flushes.size(), 1u);
    EXPECT_NE(flushes[0], std::to_string(::getpid())) << "the flush ran here";
    for (const pid_t own : hostsOwn) EXPECT_EQ(::waitpid(own, nullptr, WNOHANG), own) << "the host's child was reaped";
}

INSTANTIATE_TEST_SUITE_P(EveryHost, FileSystemFlushBesideTheHostsChildren,
                         ::testing::Values(test::HostChildren::leftToTheirWaiters, test::HostChildren::ignored,
                                           test::HostChildren::reapedByItsHandler,
                                           test::HostChildren::subreaperWaitingForItsOwn),
                         [](const auto& info) { return test::nameOf(info.param); });

// The calling thread as on a kernel that opens descriptors of processes but cannot wait for one
// through its descriptor (waitid(2) refuses P_PIDFD, as before Linux 5.4): a filter of its own, which
// the processes it starts inherit and no other thread has.
bool refuseWaitingByDescriptor() {
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_waitid, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, P_PIDFD, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EINVAL & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog filter{static_cast<unsigned short>(sizeof program / sizeof program[0]), program};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// There, no process could be reaped by its descriptor, and none is ever reaped by its number: the flush
// is not run apart (the caller flushes another way), and no ended process of ours is left behind.
TEST(FileSystemFlushTest, AKernelThatCannotWaitThroughADescriptorKeepsNoEndedProcess) {
    test::TempFolder folder;
    const test::HostChildrenScope host(test::HostChildren::leftToTheirWaiters);
    const test::ChildrenSince children;
    bool filtered = false;
    FileSystemFlushEnd end = FileSystemFlushEnd::flushed;
    std::thread caller([&] {
        filtered = refuseWaitingByDescriptor();
        if (filtered) end = flushFileSystemApart(folder.path, [] { return false; });
    });
    caller.join();
    ASSERT_TRUE(filtered) << "no filter";
    EXPECT_EQ(end, FileSystemFlushEnd::notFlushed);
    EXPECT_EQ(children.onceOnly({}), std::set<pid_t>{}) << "processes of ours left";
}

// posix_spawn as the flush's shell meets it when it ends before it reads the line that lets it go (a
// shell that cannot run its script, or one a sandbox ended): while the test sets it, /bin/sh runs
// `exit 0` instead, and the call returns once that has ended. Everything else is spawned as without it.
std::atomic<bool> shellsEndFirst{false};

}  // namespace
}  // namespace obel

extern "C" int posix_spawn(pid_t* process, const char* path, const posix_spawn_file_actions_t* actions,
                           const posix_spawnattr_t* attributes, char* const arguments[], char* const environment[]) {
    using Spawn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*, const posix_spawnattr_t*,
                          char* const[], char* const[]);
    static const auto spawn = reinterpret_cast<Spawn>(::dlsym(RTLD_NEXT, "posix_spawn"));
    if (!obel::shellsEndFirst.load() || std::strcmp(path, "/bin/sh") != 0)
        return spawn(process, path, actions, attributes, arguments, environment);
    char name[] = "sh";
    char command[] = "-c";
    char script[] = "exit 0";
    char* const ending[] = {name, command, script, nullptr};
    const int result = spawn(process, path, actions, attributes, ending, environment);
    siginfo_t ended{};
    if (result == 0) ::waitid(P_PID, static_cast<id_t>(*process), &ended, WEXITED | WNOWAIT);
    return result;
}

namespace obel {
namespace {

// The shell that starts the flush ended before it was let go: the line that lets it go meets a closed
// end, which raises no signal in the host (one that leaves SIGPIPE at its default action would end),
// the flush is not run, and no ended process of ours is left.
TEST(FileSystemFlushTest, AShellThatEndedFirstRaisesNoSignalInTheHost) {
    test::TempFolder folder;
    const test::ChildrenSince children;
    struct sigaction defaultAction {};
    struct sigaction previous {};
    defaultAction.sa_handler = SIG_DFL;
    ::sigemptyset(&defaultAction.sa_mask);
    ASSERT_EQ(::sigaction(SIGPIPE, &defaultAction, &previous), 0);
    shellsEndFirst = true;
    const FileSystemFlushEnd end = flushFileSystemApart(folder.path, [] { return false; });
    shellsEndFirst = false;
    ::sigaction(SIGPIPE, &previous, nullptr);
    EXPECT_EQ(end, FileSystemFlushEnd::notFlushed);
    EXPECT_EQ(children.onceOnly({}), std::set<pid_t>{}) << "processes of ours left";
}

}  // namespace
}  // namespace obel
