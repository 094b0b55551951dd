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

    // The checks of the rules a lock holder keeps, made where a thread is about to break one (`where`
    // names the place). Each costs a read of the thread's count. A thread that breaks a rule is
    // reported (see LockRuleReport below) and goes on: a check never ends a musician's host.
    //
    // A wait for the message thread, which may be waiting for one of the held locks.
    static void checkNoneHeldBeforeWaitingForMessageThread(const char* where) noexcept;
    // A call to the host (UpdateDisplay, Automate, BeginEdit, EndEdit, SizeWindow, ...), which may call
    // the plug-in straight back on this thread or wait for a thread of its own that does. The calls
    // an audio callback makes (AudioCallbackScope) are the exception: the callback holds the engine
    // token by design, and the host knows it is inside its own callback.
    static void checkNoneHeldBeforeCallingHost(const char* where) noexcept;
    // A modal loop (a message box, a menu, a dialog), which runs every message of the process while
    // the player reads: a host's call or another instance's operation would wait for the held lock
    // until the player answers.
    static void checkNoneHeldBeforeModalLoop(const char* where) noexcept;
};

// Marks the calling thread as inside one of the host's audio callbacks (process, processReplacing,
// processEvents) for the scope's life. Audio thread, never blocks.
class AudioCallbackScope {
public:
    AudioCallbackScope() noexcept;
    ~AudioCallbackScope();
    AudioCallbackScope(const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator=(const AudioCallbackScope&) = delete;

    static bool isInside() noexcept;

private:
    bool wasInside;
};

// What a broken rule does: one line on standard error naming the rule, the place and the locks held,
// the first time that rule is broken in the process, and nothing more; the thread goes on. A process
// that defines the C function `void obelLockRuleBroken(const char* report)` (the project's test
// programs, and its test hosts, which export it to the plug-in files they load) is handed every
// report instead, and ends there: a broken rule fails the test that took the path.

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
