// The message-thread side of DeferredCall: a timer that runs requested calls.
#include "plugin/DeferredCall.h"

#include "plugin/MessageThread.h"

#include <juce_events/juce_events.h>

namespace obel
{

class DeferredCall::Poller : private juce::Timer
{
public:
    explicit Poller (DeferredCall& owner_) : owner (owner_) { startTimer (kPollPeriodMs); }
    ~Poller() override { stopTimer(); }

private:
    void timerCallback() override
    {
        if (owner.requested.exchange (false, std::memory_order_acq_rel))
            owner.function();
    }

    DeferredCall& owner;
};

DeferredCall::DeferredCall (std::function<void()> function_) : function (std::move (function_))
{
    MessageThread::callAndWait ([this] { poller = std::make_unique<Poller> (*this); });
}

DeferredCall::~DeferredCall()
{
    stop();
}

void DeferredCall::stop()
{
    // Timer callbacks run on the message thread, so stopping it there cannot cut one short.
    if (! MessageThread::callAndWait ([this] { poller.reset(); }))
        poller.reset();
}

} // namespace obel
