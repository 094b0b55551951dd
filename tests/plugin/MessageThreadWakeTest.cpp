// Work handed to the message thread by a wake instead of a polling timer: it runs there after the
// last request, never after a stop, and an idle plug-in's objects keep no timer thread alive.
#include "plugin/DeferredCall.h"
#include "platform/gui/MessageThread.h"
#include "plugin/MessageThreadWake.h"
#include "plugin/NKSHostNotifier.h"
#include "platform/vst2/EffectBase.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

namespace obel {
namespace {

using test::threadCount;

// Holds the process's message thread for a test, as a plug-in instance does.
class WakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        MessageThread::acquire();
    }
    void TearDown() override { MessageThread::release(); }

    // Lets the message thread finish what was handed to it before.
    static void settle() {
        ASSERT_TRUE(MessageThread::callAndWait([] {}));
    }
};

TEST_F(WakeTest, RequestsFromAnotherThreadRunTheWorkOnTheMessageThreadAfterTheLastOne) {
    std::atomic<int> produced{0};
    std::atomic<int> handled{0};
    std::atomic<bool> offThread{false};
    MessageThreadWake wake([&] {
        offThread = offThread || !MessageThread::isCurrentThread();
        handled = produced.load();
    });
    ASSERT_TRUE(wake.start());

    std::thread producer([&] {
        for (int i = 0; i < 1000; ++i) {
            ++produced;
            wake.request();
        }
    });
    producer.join();
    // the last request is handled: the work sees every item produced before it
    test::eventually([&] { return handled.load() == 1000; }, std::chrono::seconds(5));
    EXPECT_EQ(handled.load(), 1000);
    EXPECT_FALSE(offThread.load());
    settle();
    EXPECT_FALSE(wake.isRequested());
}

TEST_F(WakeTest, NothingRunsAfterStopAndARequestMadeMeanwhileRunsAtTheNextStart) {
    std::atomic<int> runs{0};
    MessageThreadWake wake([&] { ++runs; });
    ASSERT_TRUE(wake.start());
    wake.stop();
    EXPECT_FALSE(wake.isListening());
    wake.request();
    settle();
    EXPECT_EQ(runs.load(), 0);

    std::promise<void> ran;
    MessageThreadWake second([&] { ran.set_value(); });
    second.request();
    ASSERT_TRUE(second.start());
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(MessageThreadWakeWithoutMessageThread, StartRefusesAndRequestsOnlyMark) {
    MessageThreadWake wake([] { FAIL() << "no message thread to run on"; });
    EXPECT_FALSE(wake.start());
    wake.request();
    EXPECT_TRUE(wake.isRequested());
}

class StubPlugin : public vst2::EffectBase {
public:
    StubPlugin() : EffectBase(nullptr, 1, 0) {}
    void processReplacing(float**, float**, int32_t) override {}
};

// The NKS sender and the deferred program load of an instance: with nothing to do they keep no
// timer, so JUCE never starts its timer thread (which would wake the process ten times a second).
TEST_F(WakeTest, AnIdleInstancesSendersKeepNoTimerThread) {
    settle();
    const std::size_t before = threadCount();
    StubPlugin plugin;
    std::promise<void> loaded;
    {
        NKSHostNotifierAsync notifier(plugin, nullptr);
        DeferredCall load([&] { loaded.set_value(); });
        EXPECT_TRUE(notifier.isSending());
        notifier.notifyKeyState(60, true);
        load.request();
        EXPECT_EQ(loaded.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        settle();
        EXPECT_EQ(threadCount(), before) << "no thread beyond the message thread";
    }
    EXPECT_EQ(threadCount(), before);
}

}  // namespace
}  // namespace obel
