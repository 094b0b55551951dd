// Timers of the host's main thread. The AAX host has no message loop the shim could hook into, so
// whoever runs the main thread pumps them (the GUI timer, the test host); a timer fires at most
// once per pump, when its period has passed since it last fired.
#pragma once

#include <chrono>
#include <cstdint>

namespace Corvane::Vst3 {

class CMainThreadTimer;

class ITimerCallback {
public:
    virtual ~ITimerCallback() = default;
    virtual void onTimer(CMainThreadTimer* timer) = 0;
};

class CMainThreadTimer {
public:
    // Main thread. The timer is live from construction to destruction.
    CMainThreadTimer(ITimerCallback* callback, uint32_t periodMilliseconds);
    ~CMainThreadTimer();
    CMainThreadTimer(const CMainThreadTimer&) = delete;
    CMainThreadTimer& operator=(const CMainThreadTimer&) = delete;

    uint32_t PeriodMilliseconds() const { return period; }

    // Main thread: fires every live timer that is due (every one when force is set). A timer
    // destroyed by a callback during the pump is not fired afterwards.
    static void PumpAll(bool force = false);
    static int LiveCount();

private:
    using Clock = std::chrono::steady_clock;
    ITimerCallback* const callback;
    const uint32_t period;
    Clock::time_point lastFired;
};

}  // namespace Corvane::Vst3
