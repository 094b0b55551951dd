// A thread holding a lock of the order never waits for the message thread (platform/LockOrder.h):
// the message thread waits for those locks itself, so such a wait hangs whenever the message thread
// is on its way to the lock. The wait is checked where it begins: a path that takes it ends at once
// with the rule's message, whatever the timing.
#include "platform/gui/MessageThread.h"
#include "plugin/EngineAccess.h"
#include "plugin/Obelv.h"
#include "presets/PresetDatabase.h"
#include "tests/plugin/locks/HeldLocks.h"
#include "tests/support/Waiting.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace obel {
namespace {

using test::HeldLock;
using test::heldLocks;
using test::Wait;

void waitForTheMessageThread() {
    MessageThread::callAndWait([] {});
    std::exit(0);  // not stopped: the death test fails
}

class HoldingARankedLockDeathTest : public ::testing::TestWithParam<HeldLock> {};

TEST_P(HoldingARankedLockDeathTest, AWaitForTheMessageThreadEndsTheProcessNamingTheRule) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const HeldLock& c = GetParam();
    EXPECT_DEATH(
        {
            EditorHarness h;
            if (!c.holding(h, waitForTheMessageThread)) std::_Exit(3);
        },
        std::string(c.message) + ".*waits for the message thread.*never waits for the message thread");
}

class HoldingARankedLock : public ::testing::TestWithParam<HeldLock> {};

// The count follows the lock: once it is let go, the same thread may wait again.
TEST_P(HoldingARankedLock, OnceTheLockIsLetGoTheThreadMayWait) {
    const HeldLock& c = GetParam();
    EditorHarness h;
    EXPECT_TRUE(c.holding(h, [] {}));
    bool ran = false;
    EXPECT_TRUE(MessageThread::callAndWait([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

// The count is the thread's own: a lock another thread holds leaves this one free to wait.
TEST_P(HoldingARankedLock, ALockHeldByAnotherThreadDoesNotCount) {
    const HeldLock& c = GetParam();
    EditorHarness h;
    std::atomic<bool> held{false}, letGo{false};
    bool taken = false;
    std::thread holder([&] {
        taken = c.holding(h, [&] {
            held = true;
            while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
    });
    const bool heldMeanwhile = test::eventually([&] { return held.load(); });
    bool ran = false;
    const bool called = MessageThread::callAndWait([&] { ran = true; });
    letGo = true;
    holder.join();
    EXPECT_TRUE(heldMeanwhile);
    EXPECT_TRUE(taken);
    EXPECT_TRUE(called);
    EXPECT_TRUE(ran);
}

// The message thread runs a call to itself directly: it waits for nobody, whatever it holds.
TEST_P(HoldingARankedLock, TheMessageThreadCallingItselfIsNoWait) {
    const HeldLock& c = GetParam();
    EditorHarness h;
    bool taken = false, ran = false;
    EXPECT_TRUE(MessageThread::callAndWait(
        [&] { taken = c.holding(h, [&] { MessageThread::callAndWait([&] { ran = true; }); }); }));
    EXPECT_TRUE(taken);
    EXPECT_TRUE(ran);
}

const auto tagOf = [](const ::testing::TestParamInfo<HeldLock>& info) { return std::string(info.param.tag); };
INSTANTIATE_TEST_SUITE_P(LockOrder, HoldingARankedLockDeathTest, ::testing::ValuesIn(heldLocks()), tagOf);
INSTANTIATE_TEST_SUITE_P(LockOrder, HoldingARankedLock, ::testing::ValuesIn(heldLocks()), tagOf);

// The editor's open and close run on the message thread and wait for it: a host thread that closes
// the editor holding the UI-operation lock takes that wait too (and asks the host what it is on the
// way, which the rule on host calls reports first).
TEST(HoldingARankedLockDeathTest, AnEditorsCloseIsAWaitForTheMessageThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            EditorHarness h;
            if (!h.open()) std::_Exit(3);
            const std::lock_guard held(h.plugin().programs().uiOperationMutex());
            h.close();
            std::exit(0);
        },
        "the UI-operation lock \\(holds: 1\\) (calls the host|waits for the message thread)");
}

}  // namespace
}  // namespace obel
