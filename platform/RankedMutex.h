// The recursive mutexes of the lock order, and what each thread holds of the order.
#pragma once

#include "platform/LockOrder.h"

#include <mutex>

namespace obel {

// The ranked locks the calling thread holds, counted per rank from UiOperations to EngineToken (see
// platform/LockOrder.h for why the instance-lifetime locks are not counted). A count lives in the
// thread's static TLS: counting takes no lock and allocates nothing, so the audio thread counts the
// engine token it takes as well.
class HeldRankedLocks {
public:
    static void taken(LockRank rank) noexcept;
    static void released(LockRank rank) noexcept;
    // How many times the calling thread holds locks of the counted ranks, recursive holds included.
    static int count() noexcept;
    // Called where a thread is about to wait for the message thread (`wait` names where): a thread
    // that holds a ranked lock there breaks the order's rule, and the process ends at once with a
    // message naming the rule and the locks held, rather than hang the day the message thread waits
    // for one of them. Every build checks: it costs a read of the thread's count.
    static void checkNoneHeldBeforeWaitingForMessageThread(const char* wait) noexcept;
};

// A recursive mutex of the order (the UI operations, the program loads, the preset library) that
// counts its holds in HeldRankedLocks. It has what std::lock_guard and std::unique_lock need, and
// the race detector sees the std::recursive_mutex inside as it is.
class RankedRecursiveMutex {
public:
    explicit RankedRecursiveMutex(LockRank rank) noexcept : rank(rank) {}
    RankedRecursiveMutex(const RankedRecursiveMutex&) = delete;
    RankedRecursiveMutex& operator=(const RankedRecursiveMutex&) = delete;

    void lock() {
        mutex.lock();
        HeldRankedLocks::taken(rank);
    }
    bool try_lock() {
        if (!mutex.try_lock()) return false;
        HeldRankedLocks::taken(rank);
        return true;
    }
    void unlock() {
        HeldRankedLocks::released(rank);
        mutex.unlock();
    }

private:
    std::recursive_mutex mutex;
    const LockRank rank;
};

}  // namespace obel
