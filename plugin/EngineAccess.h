// Serialises everything that touches the engine and the dispatcher's state between the audio thread
// and the threads that set parameters, without ever making the audio thread wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "platform/LockOrder.h"
#include "plugin/MultiProducerFifo.h"
#include "plugin/ParameterDispatcher.h"

namespace obel {

// Design
// - One atomic "engine owner" token. Only its holder runs engine commands, routing changes and the
//   dispatcher's cases and state; the token's acquire and release order those runs between threads.
// - setParameter (any thread) stores the value into the record at once, so getParameter reads it
//   back immediately. The engine side then follows:
//   * the thread holds the token (the audio callback, a nested set inside a dispatch, or a thread
//     inside an Ownership scope): the case runs directly;
//   * another thread: the change goes into a bounded lock-free multi-producer queue (pre-allocated,
//     no mutex anywhere). Whoever drains it stores the newest queued value of each id again before
//     applying it, so a value that a restore or a program load overwrote in the record meanwhile
//     is back in the record when it reaches the engine: once the queue is empty, record, engine
//     and getParameter agree. Older queued values of an id are applied without being stored again
//     (they reach the engine in order, and the record keeps showing the newest value). Each set
//     raises its id's newest position before it stores the value, and the drain stores again
//     only over the word it read before looking at that position: a set made while an older
//     change of its id is being drained is never overwritten by that older value.
// - Who drains, so that nobody makes the audio thread wait or go silent:
//   * while the host is processing (it resumed or a callback began lately, and it did not suspend),
//     other threads only enqueue; the next callback drains. Processing counts from the resume, not
//     from the first callback: a thread holding the token for its own change when the first
//     callbacks come would silence them (for as long as it stays preempted). A full queue makes
//     such a thread wait for room (never for the token); should the callbacks stop without a
//     suspend, it falls back to the next rule once they count as stopped;
//   * while the host is not processing, the setting thread tries the token and drains itself, so
//     the engine follows at once; without the token (a long operation holds it) it leaves the change
//     to the holder, which drains before its release. A full queue makes it wait for the token;
//   * the audio thread outside a callback (hosts that automate between callbacks) tries the token
//     and never waits: with it the change is applied at once, without it queued. With the queue
//     full it marks the id instead (one flag per id, no allocation); the next drain applies the
//     marked ids from the record, which holds the newest value.
// - The audio callback: audioCallbackStarts() first (marks the thread and the time), tryEnterAudio()
//   (never waits), drainPending(), render, leaveAudio(). When the try fails a long operation holds
//   the engine (program load, chunk restore, sample rate, voice paste): the callback writes silence
//   and keeps its notes for the next callback. MIDI input that arrives before the callback takes the
//   token the same way (the plug-in defers what it cannot apply).
// - Ownership: a non-audio thread that runs a long sequence on the engine (program load, chunk, voice
//   paste) waits for the token once and holds it throughout; nested sets dispatch directly.
// - The token ranks last among the plug-in's locks (LockRank::EngineToken): a thread waits for it
//   only while holding locks ranked before it, and its holder waits for none of them. The
//   dispatcher's notifications run under it, so they take no ranked lock either. Its holds count
//   among the thread's ranked locks (HeldRankedLocks), the audio thread's included: the holder
//   never waits for the message thread.
class EngineAccess {
public:
    static constexpr int kPendingCapacity = 4096;  // parameter changes waiting for the engine

    explicit EngineAccess(ParameterDispatcher& dispatcher);
    ~EngineAccess();
    EngineAccess(const EngineAccess&) = delete;
    EngineAccess& operator=(const EngineAccess&) = delete;

    // Any thread; see the design above. Never waits on the audio thread.
    void setParameter(ParameterId id, float value);

    // Audio callback. audioCallbackStarts and tryEnterAudio never wait; drainPending and leaveAudio
    // only after the try succeeded.
    void audioCallbackStarts(std::int32_t frames);
    bool tryEnterAudio();
    void drainPending();
    void leaveAudio();
    // The host resumed processing (any thread): its callbacks may begin at any moment, so from now
    // on other threads leave their changes to them, as after a callback.
    void processingStarted(std::int32_t frames);
    // The host suspended processing: from now on other threads apply their changes themselves.
    void processingStopped();

    // True when the calling thread holds the token.
    bool heldByThisThread() const;
    // True when this build tells ThreadSanitizer that the token is a mutex (a ThreadSanitizer build,
    // platform/ThreadSanitizer.h), so that its lock-order detector ranks the token among the locks.
    static bool tellsRaceDetector();
    // Changes the audio thread could not queue and marked instead (full queue while another thread
    // held the token).
    std::uint64_t overflowedChanges() const { return overflowed_.load(std::memory_order_relaxed); }

    // Holds the token for a scope on a non-audio thread (waits for it), draining pending changes on
    // entry and before release. Nests: inside a held scope on the same thread it does nothing.
    class Ownership {
    public:
        explicit Ownership(EngineAccess& access);
        // Takes the token only when it is free now, never waits (any thread, the audio thread
        // included); held() tells whether the scope has it.
        Ownership(EngineAccess& access, std::try_to_lock_t);
        ~Ownership();
        Ownership(const Ownership&) = delete;
        Ownership& operator=(const Ownership&) = delete;

        bool held() const { return held_; }

    private:
        EngineAccess& access_;
        bool owns_;  // taken by this scope, released at its end
        bool held_;  // by this thread, in this scope or an enclosing one
    };

private:
    struct PendingChange {
        ParameterId id;
        float value;
        std::uint32_t position;  // in the queue
    };
    // One counter per parameter id: the queue position of its newest queued change.
    static constexpr int kPendingSlotCount =
        kHostParameterCount + (kExtendedLast - kExtendedBase + 1) + (kInstrumentLast - kInstrumentBase + 1);
    static int pendingSlot(ParameterId id);
    static ParameterId idOfSlot(int slot);
    void applyMarked();
    void raiseNewest(int slot, std::uint32_t position);
    void storeAfterRaise(int slot, std::uint32_t position, ParameterId id, float& value);
    bool enqueue(ParameterId id, float value);

    // Takes the token when it is free, without telling a race detector (tryAcquire and
    // acquireWaiting do).
    bool claim();
    bool tryAcquire();
    void acquireWaiting();
    void release();
    // Release, then take another turn while changes queued just before the release still wait.
    void releaseAndDrainLate();
    bool isAudioThread() const;
    bool hostIsProcessing() const;
    void markProcessing(std::int32_t frames);
    void setFromAudioThread(ParameterId id, float value);
    void setFromOtherThread(ParameterId id, float value);

    ParameterDispatcher& dispatcher_;
    std::atomic<bool> held_{false};
    std::atomic<std::thread::id> owner_{};

    MultiProducerFifo<PendingChange, static_cast<std::uint32_t>(kPendingCapacity)> pending_;
    std::atomic<std::uint64_t> overflowed_{0};
    std::atomic<std::uint32_t> newestPosition_[kPendingSlotCount] = {};
    // Ids whose change did not fit into the queue; anyMarked_ saves the drain a scan when none is.
    std::atomic<bool> marked_[kPendingSlotCount] = {};
    std::atomic<bool> anyMarked_{false};

    // The thread of the latest callback, when it began (steady clock, ns; 0 = not processing) and
    // how long after it the host still counts as processing.
    std::atomic<std::thread::id> audioThread_{};
    std::atomic<std::int64_t> lastCallbackNanos_{0};
    std::atomic<std::int64_t> processingWindowNanos_{0};
};

}  // namespace obel
