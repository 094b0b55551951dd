// Main-thread timers pumped by the host's main thread.
#include "aaxshim/src/vst3/MainThreadTimer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace Corvane::Vst3 {

namespace {
// Guards the list only: instances may be made on any thread by hosts that do so.
std::mutex& ListMutex() {
    // The mutex is a function-local static, so it is built on first use and exists even for a
    // timer constructed during static initialisation.
    static std::mutex mutex;
    return mutex;
}
std::vector<CMainThreadTimer*>& Timers() {
    static std::vector<CMainThreadTimer*> timers;
    return timers;
}
}  // namespace

CMainThreadTimer::CMainThreadTimer(ITimerCallback* callback, uint32_t periodMilliseconds)
    : callback(callback), period(periodMilliseconds), lastFired(Clock::now()) {
    std::lock_guard<std::mutex> lock(ListMutex());
    // From here on, PumpAll can see and fire this timer.
    Timers().push_back(this);
}

CMainThreadTimer::~CMainThreadTimer() {
    std::lock_guard<std::mutex> lock(ListMutex());
    auto& timers = Timers();
    // Removing the pointer under the lock makes the recheck in PumpAll skip this timer if it was
    // already collected as due in a running pump.
    timers.erase(std::remove(timers.begin(), timers.end(), this), timers.end());
}

void CMainThreadTimer::PumpAll(bool force) {
    std::vector<CMainThreadTimer*> due;
    {
        std::lock_guard<std::mutex> lock(ListMutex());
        const Clock::time_point now = Clock::now();
        for (CMainThreadTimer* timer : Timers())
            if (force || now - timer->lastFired >= std::chrono::milliseconds(timer->period)) {
                // The timer is re-armed from this pump's time, not advanced by its period, so a
                // late pump never causes catch-up firings; with a 10 ms period and pumps at 0 and
                // 25 ms, it fires at 25 and is next due at 35.
                timer->lastFired = now;
                due.push_back(timer);
            }
    }
    // Callbacks run without the lock, so a callback can construct or destroy timers, which take
    // the lock themselves.
    for (CMainThreadTimer* timer : due) {
        {
            std::lock_guard<std::mutex> lock(ListMutex());
            const auto& timers = Timers();
            if (std::find(timers.begin(), timers.end(), timer) == timers.end()) continue;
        }
        timer->callback->onTimer(timer);
    }
}

int CMainThreadTimer::LiveCount() {
    std::lock_guard<std::mutex> lock(ListMutex());
    return static_cast<int>(Timers().size());
}

}  // namespace Corvane::Vst3
