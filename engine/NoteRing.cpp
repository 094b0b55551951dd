// The 64-entry note ring between the command sender and the render.
#include "engine/NoteRing.h"

namespace obel {

// Capacity 64 is a power of two, so `(i + 1) & 63` wraps 63 to 0, and `(write - from) & 63` still
// counts correctly after write has wrapped below from: write 2 and from 60 give 6 waiting entries.
static_assert((NoteRing::kCapacity & (NoteRing::kCapacity - 1)) == 0, "ring positions wrap by masking");

void NoteRing::clear() {
    for (Entry& entry : cells_) entry = Entry{-1, -1, 0};
    write_.store(0, std::memory_order_relaxed);
    read_.store(0, std::memory_order_relaxed);
    dropUntil_.store(kNoDrop, std::memory_order_relaxed);
    for (auto& channels : deferred_) channels.store(0, std::memory_order_relaxed);
    deferredAllOff_.store(0, std::memory_order_relaxed);
    anyDeferred_.store(false, std::memory_order_relaxed);
}

// The channel picks one of 18 bits: channel 5 gives bit 5, channel 20 gives bit 16 and channel -3
// gives bit 17. A key outside 0-127 that is not kAllNotesOff returns early, so it never raises
// anyDeferred_.
void NoteRing::deferNoteOff(int32_t key, int32_t channel) {
    const uint32_t bit = 1u << bitOfChannel(channel);
    if (key == kAllNotesOff)
        deferredAllOff_.fetch_or(bit, std::memory_order_acq_rel);
    else if (key >= 0 && key < kKeyCount)
        deferred_[key].fetch_or(bit, std::memory_order_acq_rel);
    else
        return;
    // The flag is stored with release after the bit is set, so a reader that sees the flag with
    // acquire also sees the bit.
    anyDeferred_.store(true, std::memory_order_release);
}

bool NoteRing::push(const Entry& entry) {
    const int32_t write = write_.load(std::memory_order_relaxed);
    const int32_t next = (write + 1) & (kCapacity - 1);
    // One cell always stays empty, so that next == read means full and write == read means empty;
    // this is why at most 63 entries can wait.
    if (next == read_.load(std::memory_order_acquire)) return false;
    cells_[write] = entry;
    // the cell is complete before the reader can see the new index
    write_.store(next, std::memory_order_release);
    return true;
}

// This only records the writer's current index; the reader moves its own index there on its next
// pop, skipping every entry written before the call.
void NoteRing::dropPending() { dropUntil_.store(write_.load(std::memory_order_relaxed), std::memory_order_release); }

bool NoteRing::pop(Entry& entry) {
    // The exchange both takes the request and clears it, so each drop is carried out once, even if
    // the writer asks again in the meantime.
    const int32_t dropUntil = dropUntil_.exchange(kNoDrop, std::memory_order_acq_rel);
    if (dropUntil != kNoDrop) {
        read_.store(dropUntil, std::memory_order_release);
        for (auto& channels : deferred_) channels.store(0, std::memory_order_relaxed);
        deferredAllOff_.store(0, std::memory_order_relaxed);
        anyDeferred_.store(false, std::memory_order_relaxed);
    }
    const int32_t read = read_.load(std::memory_order_relaxed);
    if (read == write_.load(std::memory_order_acquire)) return false;
    entry = cells_[read];
    read_.store((read + 1) & (kCapacity - 1), std::memory_order_release);
    return true;
}

int NoteRing::pending() const {
    const int32_t dropUntil = dropUntil_.load(std::memory_order_acquire);
    // While a drop is pending, counting starts from the drop target, because the entries before it
    // will be skipped rather than read.
    const int32_t from = dropUntil != kNoDrop ? dropUntil : read_.load(std::memory_order_acquire);
    return (write_.load(std::memory_order_acquire) - from) & (kCapacity - 1);
}

}  // namespace obel
