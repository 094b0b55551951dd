// The timerfd behind IdleFallback and its place in JUCE's Linux message loop.
#include "platform/gui/IdleFallback.h"

#include "platform/gui/MessageThread.h"

#include <juce_events/juce_events.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

namespace obel::gui {

namespace {

constexpr timespec millisecondsToTimespec(int ms) { return {ms / 1000, static_cast<long>(ms % 1000) * 1000000L}; }

}  // namespace

struct IdleFallback::Channel {
    explicit Channel(std::function<void()> work_)
        : work(std::move(work_)), fd(timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC)) {}
    ~Channel() {
        if (fd >= 0) close(fd);
    }

    // One expiry, that many milliseconds from now (replacing the one due); any thread. Never a
    // repeating one: an arm that crosses a stop leaves one expiry nobody waits for, no more.
    void arm(int ms) noexcept {
        if (fd < 0) return;
        const itimerspec due{{0, 0}, millisecondsToTimespec(ms)};
        timerfd_settime(fd, 0, &due, nullptr);
    }

    void disarm() noexcept {
        if (fd < 0) return;
        const itimerspec never{};
        timerfd_settime(fd, 0, &never, nullptr);
    }

    // Message thread: takes the expiry first, so the descriptor is quiet until the next one. None to
    // take: a host idle has put it off since the loop saw it.
    void onReadable() {
        std::uint64_t expiries = 0;
        if (read(fd, &expiries, sizeof expiries) != static_cast<ssize_t>(sizeof expiries)) return;
        if (!listening.load(std::memory_order_acquire)) return;  // stopped after the loop took its copy
        // The next one is due now, before the work: a host idle meanwhile puts it off again.
        arm(kPeriodMs);
        work();
    }

    const std::function<void()> work;
    const int fd;
    std::atomic<bool> listening{false};  // written on the message thread only
};

IdleFallback::IdleFallback(std::function<void()> work) : channel(std::make_shared<Channel>(std::move(work))) {}

IdleFallback::~IdleFallback() { stop(); }

void IdleFallback::start() {
    if (channel->fd < 0) return;
    std::shared_ptr<Channel> shared = channel;
    MessageThread::callOnJuceMessageThread([shared] {
        if (shared->listening.load()) return;
        juce::LinuxEventLoop::registerFdCallback(shared->fd, [shared](int) { shared->onReadable(); });
        shared->listening.store(true, std::memory_order_release);
        shared->arm(kQuietMs);
    });
}

void IdleFallback::stop() {
    if (!channel->listening.load()) return;
    Channel* const raw = channel.get();
    const auto unsubscribe = [raw] {
        if (!raw->listening.load()) return;
        raw->listening.store(false, std::memory_order_release);
        raw->disarm();
        juce::LinuxEventLoop::unregisterFdCallback(raw->fd);
    };
    // Without a message thread to run on, the loop is gone and with it every callback.
    if (!MessageThread::callOnJuceMessageThread(unsubscribe)) raw->listening.store(false);
}

bool IdleFallback::isRunning() const { return channel->listening.load(); }

void IdleFallback::hostIdled() noexcept {
    if (channel->listening.load(std::memory_order_acquire)) channel->arm(kQuietMs);
}

}  // namespace obel::gui
