// Notices to the host, held back while the sender holds a lock.
#include "plugin/HostNotices.h"

#include <mutex>

namespace obel {

HostNotices::HostNotices(vst2::EffectBase& effect, RankedRecursiveMutex& uiOperations,
                         RankedRecursiveMutex& programLoads)
    : effect(effect), uiOperations(uiOperations), programLoads(programLoads) {}

void HostNotices::open() {
    state.store(State::Open, std::memory_order_release);
    if (HeldRankedLocks::count() == 0) sendHeldBack();
}

void HostNotices::close() {
    state.store(State::Closed, std::memory_order_release);
    messageThreadSend.stop();
}

bool HostNotices::sendsAtOnce() const {
    return state.load(std::memory_order_acquire) == State::Open &&
           (AudioCallbackScope::isInside() || HeldRankedLocks::count() == 0);
}

void HostNotices::updateDisplay() {
    if (state.load(std::memory_order_acquire) == State::Closed) return;
    if (sendsAtOnce()) {
        effect.updateDisplay();
        return;
    }
    displayWanted.store(true, std::memory_order_release);
    holdBack();
}

void HostNotices::reportAutomation(ParameterId id, float value) {
    if (id < 0 || id >= kHostParameterCount || state.load(std::memory_order_acquire) == State::Closed) return;
    if (sendsAtOnce()) {
        effect.reportAutomation(id, value);
        return;
    }
    automated[id / kWordBits].fetch_or(std::uint64_t{1} << (id % kWordBits), std::memory_order_acq_rel);
    holdBack();
}

bool HostNotices::isHoldingBack() const {
    if (displayWanted.load(std::memory_order_acquire) || sendings.load(std::memory_order_acquire) != 0) return true;
    for (const auto& word : automated)
        if (word.load(std::memory_order_acquire) != 0) return true;
    return false;
}

void HostNotices::holdBack() {
    // While the instance is made, open() sends; inside the host's own call, its end does.
    if (state.load(std::memory_order_acquire) != State::Open || effect.isInsideHostCall()) return;
    messageThreadSend.request();
}

void HostNotices::hostCallEnded() {
    if (state.load(std::memory_order_acquire) == State::Open && HeldRankedLocks::count() == 0) sendHeldBack();
}

// The values are read now: a parameter moved twice is reported once, as it stands.
void HostNotices::sendHeldBack() {
    sendings.fetch_add(1, std::memory_order_acq_rel);
    for (int word = 0; word < kAutomationWords; ++word) {
        std::uint64_t bits = automated[word].exchange(0, std::memory_order_acq_rel);
        for (int bit = 0; bits != 0; ++bit, bits >>= 1)
            if ((bits & 1) != 0) {
                const int id = word * kWordBits + bit;
                effect.reportAutomation(id, effect.getParameter(id));
            }
    }
    if (displayWanted.exchange(false, std::memory_order_acq_rel)) effect.updateDisplay();
    sendings.fetch_sub(1, std::memory_order_acq_rel);
}

void HostNotices::sendFromMessageThread() {
    if (state.load(std::memory_order_acquire) != State::Open) return;
    {
        // The operation that held the notices back may still be under way on another thread. Only
        // tried: that thread may be waiting for the message thread.
        std::unique_lock<RankedRecursiveMutex> operations(uiOperations, std::try_to_lock);
        std::unique_lock<RankedRecursiveMutex> loads(programLoads, std::defer_lock);
        if (!operations.owns_lock() || !loads.try_lock()) {
            messageThreadSend.retryLater();
            return;
        }
    }
    sendHeldBack();
}

}  // namespace obel
