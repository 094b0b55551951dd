// Serialises everything that touches the engine and the dispatcher's state between the audio thread
// and the threads that set parameters, without ever making the audio thread wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "plugin/ParameterDispatcher.h"

namespace obel {

// Design
// - One atomic "engine owner" token. Only its holder runs engine commands, routing changes and the
//   dispatcher's cases and state; the token's acquire and release order those runs between threads.
// - setParameter (any thread) stores the value into the record at once, so getParameter reads it
//   back immediately. The engine side then follows:
//   * the thread holds the token (the audio callback, a nested set inside a dispatch, or a thread
//     inside an Ownership scope): the case runs directly;
//   * another thread: the change goes into a bounded pending queue (pre-allocated; producers are
//     serialised by a mutex held only for the push, never by the audio thread), then the thread
//     tries the token; with it, it drains the queue itself, without it the running holder drains
//     it. A full queue makes the producer wait for the token (outside the mutex) and drain.
// - The audio callback: tryEnterAudio() at its start (never waits), drainPending(), render,
//   leaveAudio() at its end. When the try fails another thread is applying changes: the callback
//   writes silence and keeps its notes for the next callback. MIDI input that arrives before the
//   callback takes the token the same way (the plug-in defers what it cannot apply).
// - Ownership: a non-audio thread that runs a long sequence on the engine (program load, chunk, voice
//   paste) waits for the token once and holds it throughout; nested sets dispatch directly.
class EngineAccess {
public:
    static constexpr int kPendingCapacity = 1024;  // parameter changes from other threads

    explicit EngineAccess(ParameterDispatcher& dispatcher);
    EngineAccess(const EngineAccess&) = delete;
    EngineAccess& operator=(const EngineAccess&) = delete;

    // Any thread. Holding the token: dispatches at once. Otherwise may wait briefly for the producer
    // mutex, and with a full queue for the token; the audio thread calls it only while it holds it.
    void setParameter(ParameterId id, float value);

    // Audio callback. tryEnterAudio never waits; drainPending and leaveAudio only after it succeeded.
    bool tryEnterAudio();
    void drainPending();
    void leaveAudio();

    // True when the calling thread holds the token.
    bool heldByThisThread() const;

    // Holds the token for a scope on a non-audio thread (waits for it), draining pending changes on
    // entry and before release. Nests: inside a held scope on the same thread it does nothing.
    class Ownership {
    public:
        explicit Ownership(EngineAccess& access);
        ~Ownership();
        Ownership(const Ownership&) = delete;
        Ownership& operator=(const Ownership&) = delete;

    private:
        EngineAccess& access_;
        bool owns_;
    };

private:
    struct PendingChange {
        ParameterId id;
        float value;
    };

    bool tryAcquire();
    void acquireWaiting();
    void release();
    bool pendingEmpty() const;

    ParameterDispatcher& dispatcher_;
    std::atomic<bool> held_{false};
    std::atomic<std::thread::id> owner_{};

    // Ring of pending changes: producers advance tail, the token holder advances head; both are
    // free-running counters.
    std::mutex producerMutex_;
    PendingChange pending_[kPendingCapacity];
    std::atomic<uint32_t> pendingHead_{0};
    std::atomic<uint32_t> pendingTail_{0};
};

}  // namespace obel
