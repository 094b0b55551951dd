// Lock files tell live work from work whose process died, in this process and in another one.
#include "platform/LockFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace obel {
namespace {

namespace fs = std::filesystem;

class LockFileTest : public testing::Test {
protected:
    test::TempFolder made;
    const std::string job = made / "job.lock";
};

TEST_F(LockFileTest, AJobIsLiveWhileItsObjectLivesAndGoneAfterwards) {
    EXPECT_EQ(lockHolderOf(job), LockHolder::none);
    {
        HeldLockFile held(job);
        ASSERT_TRUE(held.holds());
        EXPECT_EQ(lockHolderOf(job), LockHolder::live);
        // Nobody takes a live job's lock to put its files right.
        EXPECT_FALSE(AbandonedLockFile(job).taken());
        HeldLockFile moved = std::move(held);
        EXPECT_FALSE(held.holds());
        EXPECT_EQ(lockHolderOf(job), LockHolder::live);
    }
    EXPECT_EQ(lockHolderOf(job), LockHolder::none);
    EXPECT_FALSE(fs::exists(job));
}

// A process killed while its job runs leaves the file; its lock is free at once, and whoever puts the
// job right takes it alone.
TEST_F(LockFileTest, AKilledProcessLeavesAFreeLockThatOneCheckerTakes) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        HeldLockFile held(job);
        const char byte = held.holds() ? 'y' : 'n';
        [[maybe_unused]] const auto written = ::write(ready[1], &byte, 1);
        for (;;) ::pause();
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'y');
    EXPECT_EQ(lockHolderOf(job), LockHolder::live);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);

    EXPECT_TRUE(fs::exists(job));
    EXPECT_EQ(lockHolderOf(job), LockHolder::none);
    AbandonedLockFile first(job);
    ASSERT_TRUE(first.taken());
    EXPECT_FALSE(AbandonedLockFile(job).taken());
    first.removeFile();
    EXPECT_FALSE(fs::exists(job));
}

// Two holders of one inter-process lock in one process exclude each other as two processes do (a try
// while the other holds it is refused at once), and the number in the file is read back whatever was
// there before.
TEST_F(LockFileTest, InterProcessLockHoldersTakeTurns) {
    InterProcessLock first(made / "library.lock"), second(made / "library.lock");
    EXPECT_EQ(first.readNumber(), 0u);
    ASSERT_TRUE(first.lock());
    first.writeNumber(12345);
    EXPECT_EQ(second.tryLock(), InterProcessLock::Attempt::busy);
    EXPECT_EQ(InterProcessLock(made / "missing/library.lock").tryLock(), InterProcessLock::Attempt::noFile);
    std::atomic<bool> secondHolds{false};
    std::thread other([&] {
        second.lock();
        secondHolds = true;
        second.writeNumber(7);
        second.unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(secondHolds);
    first.unlock();
    other.join();
    EXPECT_TRUE(secondHolds);
    EXPECT_EQ(first.readNumber(), 7u);
    EXPECT_EQ(first.tryLock(), InterProcessLock::Attempt::taken);
}

TEST_F(LockFileTest, TokensDiffer) {
    std::set<std::string> tokens;
    for (int i = 0; i < 1000; ++i) tokens.insert(uniqueToken());
    EXPECT_EQ(tokens.size(), 1000u);
    EXPECT_EQ(tokens.begin()->size(), 16u);
}

}  // namespace
}  // namespace obel
