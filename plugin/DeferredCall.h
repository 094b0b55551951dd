// A call that any thread may request and the message thread carries out.
#pragma once

#include "plugin/MessageThreadWake.h"

#include <atomic>
#include <functional>
#include <memory>

namespace obel {

// The audio thread must not read files or wait, yet a MIDI program change asks for a preset load.
// It requests the load here (an atomic store and a wake of the message thread, MessageThreadWake),
// and the message thread runs the function. Several requests before it gets there run it once.
class DeferredCall {
public:
    // Pause before a call that could not do its work runs again (retryLater).
    static constexpr int kRetryDelayMs = 10;

    // Construct and destroy on the host thread that makes instances, while the message thread
    // runs. The destructor waits for a call in progress; none starts afterwards.
    explicit DeferredCall(std::function<void()> function);
    ~DeferredCall();
    DeferredCall(const DeferredCall&) = delete;
    DeferredCall& operator=(const DeferredCall&) = delete;

    // Host thread: waits for a call in progress; none runs afterwards (the destructor does this).
    void stop();

    // Any thread; never blocks, never allocates.
    void request() noexcept {
        requested.store(true, std::memory_order_release);
        wake.request();
    }
    // From inside the function (message thread), when what it needs is busy: the call runs again
    // after kRetryDelayMs. The message thread sleeps meanwhile instead of retrying at once.
    void retryLater();
    // Any thread: a request not yet taken up is dropped (a call already running goes on, and a
    // retry it asked for does not run).
    void cancel() noexcept { requested.store(false, std::memory_order_release); }
    bool isPending() const noexcept { return requested.load(std::memory_order_acquire); }

private:
    class RetryTimer;

    void runRequested();

    std::function<void()> function;
    std::atomic<bool> requested{false};
    std::unique_ptr<RetryTimer> retryTimer;  // started and stopped on the message thread only
    MessageThreadWake wake{[this] { runRequested(); }};
};

}  // namespace obel
