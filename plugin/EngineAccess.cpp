// The engine owner token and the queue of parameter changes that wait for the engine.
#include "plugin/EngineAccess.h"

#include "platform/RankedMutex.h"
#include "platform/ThreadSanitizer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#if OBEL_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

namespace obel {

namespace {

// ThreadSanitizer is told that the token is a mutex (its address is that of the held flag), so that
// its lock-order detector ranks the token beside the plug-in's mutexes (platform/LockOrder.h) and
// reports a path that waits for the token while holding a lock ranked after it. No code in other
// builds.
#if OBEL_THREAD_SANITIZER
constexpr bool kTokenAnnotated = true;
void tokenCreated(void* token) { __tsan_mutex_create(token, __tsan_mutex_not_static); }
void tokenDestroyed(void* token) { __tsan_mutex_destroy(token, __tsan_mutex_not_static); }
void beforeWaiting(void* token) { __tsan_mutex_pre_lock(token, 0); }
void afterWaiting(void* token) { __tsan_mutex_post_lock(token, 0, 0); }
void beforeTrying(void* token) { __tsan_mutex_pre_lock(token, __tsan_mutex_try_lock); }
void afterTrying(void* token, bool taken) {
    __tsan_mutex_post_lock(token, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
}
void beforeReleasing(void* token) { __tsan_mutex_pre_unlock(token, 0); }
void afterReleasing(void* token) { __tsan_mutex_post_unlock(token, 0); }
#else
constexpr bool kTokenAnnotated = false;
void tokenCreated(void*) {}
void tokenDestroyed(void*) {}
void beforeWaiting(void*) {}
void afterWaiting(void*) {}
void beforeTrying(void*) {}
void afterTrying(void*, bool) {}
void beforeReleasing(void*) {}
void afterReleasing(void*) {}
#endif

// A host counts as processing until this long after its latest callback began, and at least twice
// the length of that callback's buffer.
constexpr std::int64_t kProcessingHoldNanos = 250'000'000;
constexpr double kLowestSampleRate = 8000.0;  // Hz

std::int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

EngineAccess::EngineAccess(ParameterDispatcher& dispatcher) : dispatcher_(dispatcher) { tokenCreated(&held_); }

EngineAccess::~EngineAccess() { tokenDestroyed(&held_); }

bool EngineAccess::tellsRaceDetector() { return kTokenAnnotated; }

bool EngineAccess::claim() {
    bool expected = false;
    if (!held_.compare_exchange_strong(expected, true, std::memory_order_seq_cst, std::memory_order_relaxed))
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    HeldRankedLocks::taken(LockRank::EngineToken);
    return true;
}

bool EngineAccess::tryAcquire() {
    beforeTrying(&held_);
    const bool taken = claim();
    afterTrying(&held_, taken);
    return taken;
}

void EngineAccess::acquireWaiting() {
    beforeWaiting(&held_);
    // Holders keep the token for one audio callback or one change: spin briefly, then sleep.
    for (int attempt = 0; !claim(); ++attempt) {
        if (attempt < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    afterWaiting(&held_);
}

void EngineAccess::release() {
    beforeReleasing(&held_);
    HeldRankedLocks::released(LockRank::EngineToken);
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    held_.store(false, std::memory_order_seq_cst);
    afterReleasing(&held_);
}

// A producer that queued just before the release found the token taken and left its change to us;
// we look again after the release (both sides are sequentially consistent, so one of us sees the
// other) and take another turn for it unless someone else holds the token by then.
void EngineAccess::releaseAndDrainLate() {
    do {
        drainPending();
        release();
    } while ((!pending_.empty() || anyMarked_.load(std::memory_order_seq_cst)) && tryAcquire());
}

bool EngineAccess::heldByThisThread() const {
    return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool EngineAccess::isAudioThread() const {
    return audioThread_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

bool EngineAccess::hostIsProcessing() const {
    const std::int64_t last = lastCallbackNanos_.load(std::memory_order_relaxed);
    return last != 0 && nowNanos() - last < processingWindowNanos_.load(std::memory_order_relaxed);
}

void EngineAccess::audioCallbackStarts(std::int32_t frames) {
    audioThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    markProcessing(frames);
}

void EngineAccess::processingStarted(std::int32_t frames) { markProcessing(frames); }

void EngineAccess::markProcessing(std::int32_t frames) {
    // The buffer's length at the lowest rate a host may run: a longer window only means other
    // threads leave their changes to the callbacks a little longer after the last one.
    const double seconds = std::clamp(frames, 0, 1 << 20) / kLowestSampleRate;
    const auto bufferNanos = static_cast<std::int64_t>(seconds * 1e9);
    processingWindowNanos_.store(std::max(kProcessingHoldNanos, 2 * bufferNanos), std::memory_order_relaxed);
    lastCallbackNanos_.store(nowNanos(), std::memory_order_relaxed);
}

void EngineAccess::processingStopped() { lastCallbackNanos_.store(0, std::memory_order_relaxed); }

int EngineAccess::pendingSlot(ParameterId id) {
    if (id >= 0 && id < kHostParameterCount) return id;
    if (id >= kExtendedBase && id <= kExtendedLast) return kHostParameterCount + (id - kExtendedBase);
    if (id >= kInstrumentBase && id <= kInstrumentLast)
        return kHostParameterCount + (kExtendedLast - kExtendedBase + 1) + (id - kInstrumentBase);
    return -1;
}

void EngineAccess::raiseNewest(int slot, std::uint32_t position) {
    // Unless a later position is there already (positions wrap: compare by difference).
    std::atomic<std::uint32_t>& newest = newestPosition_[slot];
    std::uint32_t seen = newest.load(std::memory_order_relaxed);
    while (static_cast<std::int32_t>(position - seen) > 0 &&
           !newest.compare_exchange_weak(seen, position, std::memory_order_relaxed)) {}
}

// The id's newest position is raised before its value is stored, with a release fence between: a
// drain that reads the stored value (acquire fence after the read) then also sees the raise, so it
// never mistakes an older queued change for the newest and stores that over this value.
void EngineAccess::storeAfterRaise(int slot, std::uint32_t position, ParameterId id, float& value) {
    if (slot >= 0) raiseNewest(slot, position);
    std::atomic_thread_fence(std::memory_order_release);
    dispatcher_.storeParameter(id, value, nullptr);
}

bool EngineAccess::enqueue(ParameterId id, float value) {
    const int slot = pendingSlot(id);
    // Stored and raised before the change is published, so the drain never sees it early.
    return pending_.pushFilled([&](PendingChange& change, std::uint32_t position) {
        storeAfterRaise(slot, position, id, value);
        change = {id, value, position};
    });
}

ParameterId EngineAccess::idOfSlot(int slot) {
    if (slot < kHostParameterCount) return slot;
    slot -= kHostParameterCount;
    if (slot <= kExtendedLast - kExtendedBase) return kExtendedBase + slot;
    return kInstrumentBase + (slot - (kExtendedLast - kExtendedBase + 1));
}

void EngineAccess::applyMarked() {
    if (!anyMarked_.exchange(false, std::memory_order_seq_cst)) return;
    for (int slot = 0; slot < kPendingSlotCount; ++slot)
        if (marked_[slot].exchange(false, std::memory_order_acquire)) {
            const ParameterId id = idOfSlot(slot);
            dispatcher_.applyParameter(id, dispatcher_.readParameter(id));
        }
}

void EngineAccess::drainPending() {
    PendingChange change;
    // Bounded by what is queued now: producers that keep adding wait for the next turn.
    for (int taken = 0; taken < kPendingCapacity && pending_.pop(change); ++taken) {
        const int slot = pendingSlot(change.id);
        if (slot < 0) {
            dispatcher_.setParameter(change.id, change.value);
            continue;
        }
        // The newest change of its id stores its value again unless a set that began after it
        // has stored since: the word is read first, then the newest position (see storeAfterRaise),
        // and replaced only while it still holds what was read.
        const float seen = dispatcher_.readParameter(change.id);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (newestPosition_[slot].load(std::memory_order_relaxed) == change.position &&
            std::memcmp(&seen, &change.value, sizeof seen) != 0)
            dispatcher_.restoreParameterOver(change.id, seen, change.value);
        dispatcher_.applyParameter(change.id, change.value);
    }
    applyMarked();  // after the queue: the record holds their newest values
}

bool EngineAccess::tryEnterAudio() { return tryAcquire(); }

void EngineAccess::leaveAudio() { release(); }

void EngineAccess::setParameter(ParameterId id, float value) {
    if (heldByThisThread()) {
        dispatcher_.setParameter(id, value);
        return;
    }
    if (!std::isfinite(value)) return;  // refused by the store as well; keeps the queue for real changes
    if (isAudioThread())
        setFromAudioThread(id, value);
    else
        setFromOtherThread(id, value);
}

void EngineAccess::setFromAudioThread(ParameterId id, float value) {
    if (tryAcquire()) {
        drainPending();  // earlier changes first
        dispatcher_.setParameter(id, value);
        releaseAndDrainLate();
        return;
    }
    if (!ParameterDispatcher::acceptsParameter(id)) return;
    if (!enqueue(id, value)) {
        // Every change still queued holds an earlier position than the next push: none of them
        // is the newest of this id any more, and none stores its value over this one.
        const int slot = pendingSlot(id);
        storeAfterRaise(slot, pending_.nextPosition(), id, value);
        if (slot < 0) return;  // ids outside the tables address no engine state
        overflowed_.fetch_add(1, std::memory_order_relaxed);
        marked_[slot].store(true, std::memory_order_release);
        anyMarked_.store(true, std::memory_order_seq_cst);
    }
    // The holder may have released between our try and the push (or the mark).
    if (tryAcquire()) releaseAndDrainLate();
}

void EngineAccess::setFromOtherThread(ParameterId id, float value) {
    if (!ParameterDispatcher::acceptsParameter(id)) return;
    // The value is stored once the change has its place in the queue: with the queue full that
    // is after the wait below, still before this call returns.
    while (!enqueue(id, value)) {
        // Full. While callbacks run they drain it: wait for room. Otherwise empty it ourselves.
        if (hostIsProcessing()) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        acquireWaiting();
        releaseAndDrainLate();
    }
    if (hostIsProcessing()) return;  // the next callback applies it
    if (tryAcquire()) releaseAndDrainLate();
}

EngineAccess::Ownership::Ownership(EngineAccess& access)
    : access_(access), owns_(!access.heldByThisThread()), held_(true) {
    if (!owns_) return;
    access_.acquireWaiting();
    access_.drainPending();
}

EngineAccess::Ownership::Ownership(EngineAccess& access, std::try_to_lock_t)
    : access_(access), owns_(false), held_(access.heldByThisThread()) {
    if (held_) return;
    owns_ = held_ = access_.tryAcquire();
    if (owns_) access_.drainPending();
}

EngineAccess::Ownership::~Ownership() {
    if (!owns_) return;
    access_.releaseAndDrainLate();
}

}  // namespace obel
