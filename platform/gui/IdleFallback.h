// The editor's idle run on the message thread while the host sends none.
#pragma once

#include <functional>
#include <memory>

namespace obel::gui {

// Hosts differ in how often they idle an editor: some rarely or never, and a busy host UI thread
// delays it. Each host idle pushes a deadline on (a timerfd set from the host's thread: no lock, no
// allocation, no thread woken); once kQuietMs pass without one, the message thread's loop wakes and
// runs the work, and then every kPeriodMs until a host idle comes again. While host idles arrive
// more often than kQuietMs it never wakes.
//
// Threads
// - start and stop on any thread: on the message thread they act at once, elsewhere they run there
//   and wait for it (the loop's descriptor list may only change on its own thread). Without a JUCE
//   message manager start does nothing.
// - hostIdled on any thread, from construction to destruction; never blocks.
// - The work runs on the message thread only, between start and stop: when stop returns it does not
//   run again until the next start. The owner stops it before what the work touches goes.
class IdleFallback {
public:
    static constexpr int kQuietMs = 100;
    static constexpr int kPeriodMs = 100;

    explicit IdleFallback(std::function<void()> work);
    ~IdleFallback();
    IdleFallback(const IdleFallback&) = delete;
    IdleFallback& operator=(const IdleFallback&) = delete;

    void start();
    void stop();
    bool isRunning() const;

    void hostIdled() noexcept;

private:
    struct Channel;
    std::shared_ptr<Channel> channel;  // shared with the loop's callback, which may outlive a stop by one call
};

}  // namespace obel::gui
