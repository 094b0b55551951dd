// Notices to the host, held back while the sender holds a lock.
#include "plugin/HostNotices.h"

#include <mutex>

namespace obel {

HostNotices::HostNotices(vst2::EffectBase& effect, RankedRecursiveMutex& uiOperations,
                         RankedRecursiveMutex& programLoads)
    : effect(effect), uiOperations(uiOperations), programLoads(programLoads) {}

void HostNotices::open() {
    state.store(State::Open, std::memory_order_release);
    if (HeldRankedLocks::count() == 0) send(forMessageThread);
}

void HostNotices::close() {
    state.store(State::Closed, std::memory_order_release);
    messageThreadSend.stop();
}

bool HostNotices::sendsAtOnce() const {
    return state.load(std::memory_order_acquire) == State::Open &&
           (AudioCallbackScope::isInside() || HeldRankedLocks::count() == 0);
}

HostNotices::HostCallerSlot* HostNotices::slotOfThisThread() {
    const std::thread::id self = std::this_thread::get_id();
    for (HostCallerSlot& slot : hostCallers)
        if (slot.caller.load(std::memory_order_acquire) == self) return &slot;
    return nullptr;
}

// Marked before the message thread is asked to send: a send never misses a mark made before its
// request.
template <typename Mark>
void HostNotices::holdBack(Mark mark) {
    const bool open = state.load(std::memory_order_acquire) == State::Open;
    if (open && effect.isInsideHostCall()) {
        if (HostCallerSlot* own = slotOfThisThread()) return mark(own->held);
        for (HostCallerSlot& slot : hostCallers) {
            std::thread::id free{};
            if (slot.caller.compare_exchange_strong(free, std::this_thread::get_id(), std::memory_order_acq_rel))
                return mark(slot.held);
        }
    }
    mark(forMessageThread);
    // While the instance is made, open() sends.
    if (open) messageThreadSend.request();
}

void HostNotices::updateDisplay() {
    if (state.load(std::memory_order_acquire) == State::Closed) return;
    if (sendsAtOnce()) {
        effect.updateDisplay();
        return;
    }
    holdBack([](Held& held) { held.markDisplay(); });
}

void HostNotices::reportAutomation(ParameterId id, float value) {
    if (id < 0 || id >= kHostParameterCount || state.load(std::memory_order_acquire) == State::Closed) return;
    if (sendsAtOnce()) {
        effect.reportAutomation(id, value);
        return;
    }
    holdBack([id](Held& held) { held.markAutomation(id); });
}

bool HostNotices::isHoldingBack() const {
    if (sendings.load(std::memory_order_acquire) != 0 || !forMessageThread.isEmpty()) return true;
    for (const HostCallerSlot& slot : hostCallers)
        if (!slot.held.isEmpty()) return true;
    return false;
}

void HostNotices::hostCallEnded() {
    HostCallerSlot* own = slotOfThisThread();
    if (own == nullptr) return;
    sendings.fetch_add(1, std::memory_order_acq_rel);
    // Taken off the slot before anything goes: a host answering may call in again, and what that
    // call raises waits for its own end. Only this thread marks its slot, and nothing marks it
    // between the move and the release.
    Held taken;
    own->held.moveTo(taken);
    own->caller.store(std::thread::id{}, std::memory_order_release);
    if (state.load(std::memory_order_acquire) == State::Open) {
        if (HeldRankedLocks::count() == 0) {
            taken.send(effect);
        } else {
            // Still holding a lock of ours: the message thread sends them once the instance is free.
            taken.moveTo(forMessageThread);
            messageThreadSend.request();
        }
    }
    sendings.fetch_sub(1, std::memory_order_acq_rel);
}

void HostNotices::send(Held& held) {
    sendings.fetch_add(1, std::memory_order_acq_rel);
    held.send(effect);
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
    send(forMessageThread);
}

bool HostNotices::Held::isEmpty() const {
    if (display.load(std::memory_order_acquire)) return false;
    for (const auto& word : automated)
        if (word.load(std::memory_order_acquire) != 0) return false;
    return true;
}

// The values are read now: a parameter moved twice is reported once, as it stands.
void HostNotices::Held::send(vst2::EffectBase& effect) {
    for (int word = 0; word < kAutomationWords; ++word) {
        std::uint64_t bits = automated[word].exchange(0, std::memory_order_acq_rel);
        for (int bit = 0; bits != 0; ++bit, bits >>= 1)
            if ((bits & 1) != 0) {
                const int id = word * kWordBits + bit;
                effect.reportAutomation(id, effect.getParameter(id));
            }
    }
    if (display.exchange(false, std::memory_order_acq_rel)) effect.updateDisplay();
}

void HostNotices::Held::moveTo(Held& other) {
    for (int word = 0; word < kAutomationWords; ++word)
        other.automated[word].fetch_or(automated[word].exchange(0, std::memory_order_acq_rel),
                                       std::memory_order_acq_rel);
    if (display.exchange(false, std::memory_order_acq_rel)) other.markDisplay();
}

}  // namespace obel
