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

    // Reader side: takes the oldest waiting entry; false when none waits.
    bool pop(Entry& entry);

    int pending() const;
    // The raw cell at a ring position 0-63 (wrapped), for inspection.
    const Entry& cell(int position) const { return cells_[position & (kCapacity - 1)]; }
    int writeIndex() const { return write_.load(std::memory_order_acquire); }

private:
    Entry cells_[kCapacity];
    std::atomic<int32_t> write_{0};
    std::atomic<int32_t> read_{0};
};

}  // namespace obel
