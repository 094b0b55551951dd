// The engine owner token and the pending parameter queues.
#include "plugin/EngineAccess.h"

#include <chrono>

namespace obel {

EngineAccess::EngineAccess(ParameterDispatcher& dispatcher) : dispatcher_(dispatcher) {}

bool EngineAccess::tryAcquire() {
    bool expected = false;
    if (!held_.compare_exchange_strong(expected, true, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void EngineAccess::acquireWaiting() {
    // Holders keep the token for one audio callback or one change: spin briefly, then sleep.
    for (int attempt = 0; !tryAcquire(); ++attempt) {
        if (attempt < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

void EngineAccess::release() {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    held_.store(false, std::memory_order_release);
}

bool EngineAccess::heldByThisThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool EngineAccess::pendingEmpty() const {
    return pendingHead_.load(std::memory_order_acquire) == pendingTail_.load(std::memory_order_acquire);
}

void EngineAccess::drainPending() {
    uint32_t position = pendingHead_.load(std::memory_order_relaxed);
    while (position != pendingTail_.load(std::memory_order_acquire)) {
        const PendingChange change = pending_[position % kPendingCapacity];
        ++position;
        pendingHead_.store(position, std::memory_order_release);  // the slot is free for producers again
        dispatcher_.applyParameter(change.id, change.value);
    }
}

bool EngineAccess::tryEnterAudio() { return tryAcquire(); }

void EngineAccess::leaveAudio() { release(); }

void EngineAccess::setParameter(ParameterId id, float value) {
    if (heldByThisThread()) {
        dispatcher_.setParameter(id, value);
        return;
    }
    if (!dispatcher_.storeParameter(id, value, nullptr)) return;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(producerMutex_);
            const uint32_t tail = pendingTail_.load(std::memory_order_relaxed);
            if (tail - pendingHead_.load(std::memory_order_acquire) < static_cast<uint32_t>(kPendingCapacity)) {
                pending_[tail % kPendingCapacity] = {id, value};
                pendingTail_.store(tail + 1, std::memory_order_release);
                break;
            }
        }
        // Full: this thread may wait. It takes the token, empties the queue and tries again.
        acquireWaiting();
        drainPending();
        release();
    }
    // Apply now unless a holder is running: it drains what it finds. Whoever releases while changes
    // still wait takes another turn.
    while (!pendingEmpty() && tryAcquire()) {
        drainPending();
        release();
    }
}

EngineAccess::Ownership::Ownership(EngineAccess& access) : access_(access), owns_(!access.heldByThisThread()) {
    if (!owns_) return;
    access_.acquireWaiting();
    access_.drainPending();
}

EngineAccess::Ownership::~Ownership() {
    if (!owns_) return;
    // A producer whose try failed just before the release would otherwise wait for the next holder.
    do {
        access_.drainPending();
        access_.release();
    } while (!access_.pendingEmpty() && access_.tryAcquire());
}

}  // namespace obel
