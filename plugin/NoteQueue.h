// The note events of one audio block, queued by processEvents and played by the next audio callback.
#pragma once

#include <cstdint>

namespace obel {

// Fixed queue of 128 note events (no allocation). Filled and emptied on the host's audio thread only.
class NoteQueue {
public:
    static constexpr int kCapacity = 128;
    static constexpr std::int32_t kAllNotesOffKey = -1;  // with velocity 0

    struct Event {
        std::int32_t key;
        std::int32_t velocity;  // 0 = note off
        std::int32_t channel;
        std::int32_t deltaFrames;  // frames from the start of the coming block
    };

    // Appends an event. When the queue is full, the event replaces the last entry, so the latest
    // event of an overfull block (often a note off) is still played.
    void push(const Event& event);

    // Events at the read position whose delta frames are reached by `position`, in queue order.
    bool nextDue(std::int32_t position, Event& event);

    // Empties the queue and rewinds the read position (the end of every audio callback).
    void clear() {
        count = 0;
        readPosition = 0;
    }
    // Empties the queue and zeroes every entry (init).
    void reset();

    int size() const { return count; }

private:
    Event events[kCapacity] = {};
    int count = 0;
    int readPosition = 0;
};

}  // namespace obel
