// The editor's idle run by the message thread while the host sends none: never sooner than the
// quiet span after the start or the last host idle, then once a period, never after a stop.
#include "platform/gui/IdleFallback.h"
#include "platform/gui/MessageThread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace obel::gui {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kQuiet{IdleFallback::kQuietMs};
constexpr milliseconds kPeriod{IdleFallback::kPeriodMs};
// steady_clock read on two threads around a timer of the same clock: a millisecond is ample.
constexpr milliseconds kClockSlack{1};
constexpr milliseconds kGenerous{10000};

// When the work ran, and whether always on the message thread.
class Runs {
public:
    void record() {
        std::lock_guard<std::mutex> lock(mutex);
        times.push_back(Clock::now());
        offThread = offThread || !MessageThread::isCurrentThread();
        changed.notify_all();
    }
    // The time of the run with that index (from 0), waiting for it at most the limit.
    std::optional<Clock::time_point> await(std::size_t index, milliseconds limit = kGenerous) {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, limit, [&] { return times.size() > index; });
        return times.size() > index ? std::optional<Clock::time_point>(times[index]) : std::nullopt;
    }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return times.size();
    }
    std::vector<Clock::time_point> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return times;
    }
    bool ranOffThread() {
        std::lock_guard<std::mutex> lock(mutex);
        return offThread;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Clock::time_point> times;
    bool offThread = false;
};

// Holds the process's message thread for a test, as a plug-in instance does.
class IdleFallbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");
        MessageThread::acquire();
    }
    void TearDown() override { MessageThread::release(); }

    // Waits long enough for a few runs that must not come, then for what the message thread had.
    static void waitSeveralPeriods() {
        std::this_thread::sleep_for(kQuiet + 3 * kPeriod);
        ASSERT_TRUE(MessageThread::callAndWait([] {}));
    }
};

TEST_F(IdleFallbackTest, WithoutHostIdlesItRunsOnTheMessageThreadAfterTheQuietSpanThenOnceAPeriod) {
    Runs runs;
    IdleFallback fallback([&] { runs.record(); });
    const Clock::time_point started = Clock::now();
    fallback.start();
    EXPECT_TRUE(fallback.isRunning());
    ASSERT_TRUE(runs.await(3)) << "four runs without a host idle";
    fallback.stop();
    const std::vector<Clock::time_point> times = runs.all();
    EXPECT_GE(times[0] - started, kQuiet - kClockSlack);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], kPeriod - kClockSlack) << i;
    EXPECT_FALSE(runs.ranOffThread());
}

TEST_F(IdleFallbackTest, AHostIdlePutsTheNextRunOffByTheQuietSpan) {
    Runs runs;
    IdleFallback fallback([&] { runs.record(); });
    fallback.start();
    // The host idles 40 % of a period after a run: the run then due comes a quiet span after it, not
    // at the end of the period. A host idle that only returns late in the period may cross that
    // run: such a try tells nothing, and the next run is tried instead.
    bool told = false;
    for (std::size_t run = 0; run < 20 && !told; run = runs.count()) {
        const std::optional<Clock::time_point> ran = runs.await(run);
        ASSERT_TRUE(ran);
        std::this_thread::sleep_until(*ran + kPeriod * 2 / 5);
        const Clock::time_point hostIdle = Clock::now();
        fallback.hostIdled();
        if (Clock::now() - *ran >= kPeriod * 4 / 5) continue;
        const std::optional<Clock::time_point> next = runs.await(run + 1);
        ASSERT_TRUE(next);
        EXPECT_GE(*next - hostIdle, kQuiet - kClockSlack) << "the run after a host idle came too soon";
        told = true;
    }
    EXPECT_TRUE(told) << "the host idle never came early enough in a period";
}

TEST_F(IdleFallbackTest, NothingRunsAfterStopOrDestructionAndAStartRunsItAgain) {
    Runs runs;
    {
        IdleFallback fallback([&] { runs.record(); });
        // Stopped from another thread than the message thread, just after a run.
        fallback.start();
        ASSERT_TRUE(runs.await(0));
        fallback.stop();
        EXPECT_FALSE(fallback.isRunning());
        const std::size_t afterStop = runs.count();
        fallback.hostIdled();
        waitSeveralPeriods();
        EXPECT_EQ(runs.count(), afterStop) << "a run after the stop";

        fallback.start();
        ASSERT_TRUE(runs.await(afterStop)) << "no run after the second start";
    }
    // Destroyed while running.
    const std::size_t afterDestruction = runs.count();
    waitSeveralPeriods();
    EXPECT_EQ(runs.count(), afterDestruction) << "a run after the destruction";
}

}  // namespace
}  // namespace obel::gui
