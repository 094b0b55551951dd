// The eventfd behind MessageThreadWake and its place in JUCE's Linux message loop.
#include "plugin/MessageThreadWake.h"

#include "platform/gui/MessageThread.h"

#include <juce_events/juce_events.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace obel {

struct MessageThreadWake::Channel {
    explicit Channel(std::function<void()> work_)
        : work(std::move(work_)), fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Channel() {
        if (fd >= 0) close(fd);
    }

    // Message thread: empties the counter first, so a request that comes while the work runs
    // wakes the loop again.
    void onReadable() {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = read(fd, &count, sizeof count);
        if (!listening.load(std::memory_order_acquire))
            return;  // stopped after the loop took its copy of this callback
        requested.store(false, std::memory_order_seq_cst);
        work();
    }

    const std::function<void()> work;
    const int fd;
    std::atomic<bool> requested{false};
    std::atomic<bool> listening{false};  // written on the message thread only
};

MessageThreadWake::MessageThreadWake(std::function<void()> work)
    : channel(std::make_shared<Channel>(std::move(work))) {}

MessageThreadWake::~MessageThreadWake() { stop(); }

bool MessageThreadWake::start() {
    if (channel->fd < 0) return false;
    std::shared_ptr<Channel> shared = channel;
    MessageThread::callOnJuceMessageThread([shared] {
        if (shared->listening.load()) return;
        juce::LinuxEventLoop::registerFdCallback(shared->fd, [shared](int) { shared->onReadable(); });
        shared->listening.store(true, std::memory_order_release);
        // a request made before the start is not lost
        if (shared->requested.load()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t put = write(shared->fd, &one, sizeof one);
        }
    });
    return channel->listening.load();
}

void MessageThreadWake::stop() {
    if (!channel->listening.load()) return;
    Channel* const raw = channel.get();
    const auto unsubscribe = [raw] {
        if (!raw->listening.load()) return;
        raw->listening.store(false, std::memory_order_release);
        juce::LinuxEventLoop::unregisterFdCallback(raw->fd);
    };
    // Without a message thread to run on, the loop is gone and with it every callback.
    if (!MessageThread::callOnJuceMessageThread(unsubscribe)) raw->listening.store(false);
}

bool MessageThreadWake::isListening() const { return channel->listening.load(); }

void MessageThreadWake::request() noexcept {
    Channel& c = *channel;
    if (c.requested.exchange(true, std::memory_order_seq_cst)) return;  // a wake is on its way
    if (c.fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t put = write(c.fd, &one, sizeof one);
    }
}

bool MessageThreadWake::isRequested() const noexcept { return channel->requested.load(std::memory_order_acquire); }

}  // namespace obel
