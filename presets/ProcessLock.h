// The process lock: a counter that preset loaders raise to keep the audio callbacks silent.
#pragma once

#include "platform/RankedMutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace obel {

// Not a mutual-exclusion lock: holders raise it while they rebuild the program, the audio callbacks
// only read it and output silence while it is above 0. Every operation is one atomic step, so it may
// be raised and released on any thread (UI, Sound MAP, the audio thread itself) and never blocks.
class ProcessLockImpl {
public:
    // Whole-program loads (preset selections, deferred MIDI program changes, host chunks, programs
    // written back by the Sound MAP) take this mutex one at a time, so none falls between another
    // load and the reading of its result; a preset's program read beside the current one (the Sound
    // MAP's walk) holds it while it reads. Recursive, since loads nest. Never taken on the audio
    // thread; held for one load or read at a time, never for a whole walk. LockRank::ProgramLoads.
    RankedRecursiveMutex& programLoads() { return loads; }

    // Answers the count before the increment.
    std::int32_t raise() { return counter.fetch_add(1, std::memory_order_acq_rel); }
    void release() { counter.fetch_sub(1, std::memory_order_acq_rel); }
    bool isRaised() const { return counter.load(std::memory_order_acquire) != 0; }
    std::int32_t count() const { return counter.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> counter{0};
    RankedRecursiveMutex loads{LockRank::ProgramLoads};
};

// Scoped raise. The first raiser (count 0 before) sleeps 10 ms so that an audio callback already past
// its check can finish before the holder changes the program. Blocks, so never on the audio thread:
// a MIDI program change has its preset loaded on the message thread.
class ProcessLockGuard {
public:
    explicit ProcessLockGuard(ProcessLockImpl& lock);
    ~ProcessLockGuard();
    ProcessLockGuard(const ProcessLockGuard&) = delete;
    ProcessLockGuard& operator=(const ProcessLockGuard&) = delete;

private:
    ProcessLockImpl& lock;
};

}  // namespace obel
