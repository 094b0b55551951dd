// The process message thread: start by the first user, stop by the last, timers and calls on it.
#include "platform/gui/JuceGuiSupport.h"
#include "platform/gui/MessageThread.h"
#include "tests/support/Waiting.h"

#include <juce_events/juce_events.h>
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
using test::threadCountSettlingAt;

class MessageThreadTest : public ::testing::Test {
protected:
    // As a host on a build machine: no X display.
    void SetUp() override { unsetenv("DISPLAY"); }
};

TEST_F(MessageThreadTest, FirstUserStartsLastUserStopsAndNoThreadRemains) {
    const std::size_t before = threadCount();
    ASSERT_FALSE(MessageThread::isRunning());

    MessageThread::acquire();
    EXPECT_TRUE(MessageThread::isRunning());
    MessageThread::acquire();
    MessageThread::release();
    EXPECT_TRUE(MessageThread::isRunning()) << "a second user is still there";

    std::thread::id ranOn;
    bool tooltip = false;
    ASSERT_TRUE(MessageThread::callAndWait([&] {
        ranOn = std::this_thread::get_id();
        EXPECT_FALSE(hasTooltipWindow()) << "made only when a window is first prepared";
        prepareJuceWindows();
        prepareJuceWindows();
        tooltip = hasTooltipWindow();
        EXPECT_TRUE(MessageThread::isCurrentThread());
        EXPECT_TRUE(juce::MessageManager::getInstance()->isThisTheMessageThread());
    }));
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(tooltip) << "the tooltip window is made without a display";
    EXPECT_FALSE(MessageThread::isCurrentThread());

    MessageThread::release();
    EXPECT_FALSE(MessageThread::isRunning());
    EXPECT_FALSE(MessageThread::callAndWait([] {}));
    EXPECT_EQ(threadCountSettlingAt(before), before) << "the message thread and JUCE's timer thread are gone";
}

// A timer started from another thread fires on the message thread; the cycle works repeatedly.
TEST_F(MessageThreadTest, TimersFireOnTheMessageThreadAcrossRestarts) {
    struct OneShot : juce::Timer {
        std::promise<bool> fired;
        void timerCallback() override {
            stopTimer();
            fired.set_value(MessageThread::isCurrentThread());
        }
    };

    for (int cycle = 0; cycle < 3; ++cycle) {
        MessageThread::acquire();
        auto timer = std::make_unique<OneShot>();
        auto result = timer->fired.get_future();
        timer->startTimer(10);
        ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_TRUE(result.get());
        MessageThread::callAndWait([&] { timer.reset(); });
        MessageThread::release();
        EXPECT_FALSE(MessageThread::isRunning());
    }
}

// Other threads keep posting and calling while instances come and go: the last release stops the
// thread under them, and nothing they hand over touches a JUCE already shut down (the sanitizer
// builds see any such write) or leaves a caller waiting.
TEST_F(MessageThreadTest, PostsAndCallsFromOtherThreadsMeetTheLastReleaseSafely) {
    std::atomic<bool> running{true};
    std::atomic<long> ran{0};
    auto keepCalling = [&] {
        while (running.load()) {
            MessageThread::post([&] { ran.fetch_add(1); });
            MessageThread::callAndWait([&] { ran.fetch_add(1); });
        }
    };
    std::thread first(keepCalling);
    std::thread second(keepCalling);
    for (int cycle = 0; cycle < 40; ++cycle) {
        MessageThread::acquire();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        MessageThread::release();
    }
    running.store(false);
    first.join();
    second.join();
    EXPECT_FALSE(MessageThread::isRunning());
    EXPECT_GT(ran.load(), 0);
}

}  // namespace
}  // namespace obel
