// Wakes the JUCE message thread for one owner's pending work, instead of a timer that polls for it.
#pragma once

#include <functional>
#include <memory>

namespace obel {

// The audio thread may have work for the message thread (key lights for the host, a program load)
// but must not call into JUCE, allocate or lock. request() sets an atomic flag and, only when it was
// clear, adds one to an eventfd that the message thread's loop waits on: no allocation, no lock,
// never a wait. The message thread then clears the flag and runs the work, once for any number of
// requests before it. Between requests nothing wakes: no timer, no polling.
//
// Threads
// - start and stop on any thread: on the message thread they act at once, elsewhere they run there
//   and wait for it (the loop's descriptor list may only change on its own thread). With no JUCE
//   message manager in the process start answers false and requests only set the flag.
// - request on any thread, never blocks.
// - The work runs on the message thread only. When stop returns none runs and none will start
//   until start again; the owner destroys the wake (or stops it) before what the work touches.
class MessageThreadWake {
public:
    explicit MessageThreadWake(std::function<void()> work);
    ~MessageThreadWake();
    MessageThreadWake(const MessageThreadWake&) = delete;
    MessageThreadWake& operator=(const MessageThreadWake&) = delete;

    bool start();
    void stop();
    bool isListening() const;

    void request() noexcept;
    // True from a request until the work has begun to handle it.
    bool isRequested() const noexcept;

private:
    struct Channel;
    std::shared_ptr<Channel> channel;  // shared with the loop's callback, which may outlive a stop by one call
};

}  // namespace obel
