// A call that any thread may request and the message thread carries out.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

namespace obel
{

// The audio thread must not read files or wait, yet a MIDI program change asks for a preset load.
// It requests the load here (one atomic store); a 10 ms timer on the message thread notices the
// request and runs the function there. Several requests before the timer fires run it once.
class DeferredCall
{
public:
    static constexpr int kPollPeriodMs = 10;

    // Construct and destroy on the host thread that makes instances, while the message thread
    // runs. The destructor waits for a call in progress; none starts afterwards.
    explicit DeferredCall (std::function<void()> function);
    ~DeferredCall();
    DeferredCall (const DeferredCall&) = delete;
    DeferredCall& operator= (const DeferredCall&) = delete;

    // Host thread: waits for a call in progress; none runs afterwards (the destructor does this).
    void stop();

    // Any thread; never blocks, never allocates.
    void request() noexcept { requested.store (true, std::memory_order_release); }
    // Any thread: a request not yet taken up is dropped (a call already running goes on).
    void cancel() noexcept { requested.store (false, std::memory_order_release); }
    bool isPending() const noexcept { return requested.load (std::memory_order_acquire); }

private:
    class Poller;

    std::function<void()> function;
    std::atomic<bool> requested { false };
    std::unique_ptr<Poller> poller; // lives on the message thread
};

} // namespace obel
