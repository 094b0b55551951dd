// The 64-entry ring that carries note events from the command sender to the start of the next block.
#pragma once

#include <atomic>
#include <cstdint>

namespace obel {

// One writer (the thread that sends ENG_NOTE_EVENT) and one reader (the render on the audio thread),
// each owning its index. A stored key above 0 is a note-on, -1 all notes off, any other value <= 0
// a note-off of the key -value.
class NoteRing {
public:
    static constexpr int kCapacity = 64;
    static constexpr int kAllNotesOff = -1;

    struct Entry {
        int32_t key;
        int32_t channel;
        int32_t velocity;
    };

    NoteRing() { clear(); }

    // Empties the ring: keys and channels -1, velocities 0. Only while neither side runs.
    void clear();

    // Writer side. At most kCapacity - 1 entries can wait: a full ring drops the new entry and
    // answers false rather than overwriting events the render has not seen yet.
    bool push(const Entry& entry);

    // Reader side: takes the oldest waiting entry; false when none waits. A drop asked for by the
    // writer is carried out first.
    bool pop(Entry& entry);

    // Writer side: every entry written so far (and every deferred note-off) is dropped before the
    // reader takes its next one; entries written afterwards are kept. The writer never moves the
    // reader's index itself, so a drop may be asked for while the render drains the ring.
    void dropPending();

    // Writer side, for a note-off that finds the ring full: it waits aside, one bit per key and
    // channel, so that a burst of note-offs (a panic sends one for every key) cannot leave notes
    // hanging. `key` is the released key 0-127 or kAllNotesOff.
    void deferNoteOff(int32_t key, int32_t channel);

    // Reader side, after the ring is drained: hands every waiting note-off to fn(channel, key)
    // (key kAllNotesOff last) and forgets it.
    template <typename Fn>
    void takeDeferredNoteOffs(Fn&& fn) {
        // the common case, nothing deferred, costs one load per block
        if (!anyDeferred_.load(std::memory_order_acquire)) return;
        anyDeferred_.store(false, std::memory_order_relaxed);
        for (int key = 0; key < kKeyCount; ++key) {
            uint32_t channels = deferred_[key].exchange(0, std::memory_order_acq_rel);
            for (int bit = 0; channels != 0; ++bit, channels >>= 1)
                if (channels & 1u) fn(channelOfBit(bit), key);
        }
        const uint32_t all = deferredAllOff_.exchange(0, std::memory_order_acq_rel);
        for (int bit = 0; bit < kChannelBits; ++bit)
            if (all & (1u << bit)) fn(channelOfBit(bit), kAllNotesOff);
    }

    int pending() const;
    // The raw cell at a ring position 0-63 (wrapped), for inspection.
    const Entry& cell(int position) const { return cells_[position & (kCapacity - 1)]; }
    int writeIndex() const { return write_.load(std::memory_order_acquire); }

private:
    static constexpr int kKeyCount = 128;
    // bits 0-15 MIDI channels, 16 omni and above, 17 negative channels
    static constexpr int kChannelBits = 18;
    static int bitOfChannel(int32_t channel) { return channel < 0 ? 17 : (channel > 16 ? 16 : channel); }
    static int32_t channelOfBit(int bit) { return bit == 17 ? -1 : bit; }

    Entry cells_[kCapacity];
    std::atomic<uint32_t> deferred_[kKeyCount] = {};
    std::atomic<uint32_t> deferredAllOff_{0};
    std::atomic<bool> anyDeferred_{false};  // set after a bit above, by the writer
    std::atomic<int32_t> write_{0};
    std::atomic<int32_t> read_{0};
    // write index up to which the reader drops entries; kNoDrop when no drop is asked for
    static constexpr int32_t kNoDrop = -1;
    std::atomic<int32_t> dropUntil_{kNoDrop};
};

}  // namespace obel
