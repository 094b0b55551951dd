// The message-thread side of DeferredCall: a wake that runs requested calls.
#include "plugin/DeferredCall.h"

namespace obel {

DeferredCall::DeferredCall(std::function<void()> function_) : function(std::move(function_)) { wake.start(); }

DeferredCall::~DeferredCall() { stop(); }

void DeferredCall::stop() {
    // The call runs on the message thread, and the wake stops there: a call in progress ends first.
    wake.stop();
}

void DeferredCall::runRequested() {
    if (requested.exchange(false, std::memory_order_acq_rel)) function();
}

}  // namespace obel
