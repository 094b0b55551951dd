// The message-thread side of DeferredCall: a wake that runs requested calls, and a timer for retries.
#include "plugin/DeferredCall.h"

#include "platform/gui/MessageThread.h"

#include <juce_events/juce_events.h>

namespace obel {

// Fires once: the call is requested again, unless a cancel came meanwhile.
class DeferredCall::RetryTimer : public juce::Timer {
public:
    explicit RetryTimer(DeferredCall& owner) : owner(owner) {}
    ~RetryTimer() override { stopTimer(); }

    void timerCallback() override {
        stopTimer();
        if (owner.requested.load(std::memory_order_acquire)) owner.wake.request();
    }

private:
    DeferredCall& owner;
};

DeferredCall::DeferredCall(std::function<void()> function_)
    : function(std::move(function_)), retryTimer(std::make_unique<RetryTimer>(*this)) {
    wake.start();
}

DeferredCall::~DeferredCall() { stop(); }

void DeferredCall::stop() {
    // The call runs on the message thread, and the wake stops there: a call in progress ends first.
    wake.stop();
    // The timer is started on the message thread only, and stopped there too.
    if (!MessageThread::callAndWait([this] { retryTimer->stopTimer(); })) retryTimer->stopTimer();
}

void DeferredCall::retryLater() {
    // Requested, so a cancel meanwhile still drops the retry; the wake itself comes from the timer.
    requested.store(true, std::memory_order_release);
    retryTimer->startTimer(kRetryDelayMs);
}

void DeferredCall::runRequested() {
    if (requested.exchange(false, std::memory_order_acq_rel)) function();
}

}  // namespace obel
