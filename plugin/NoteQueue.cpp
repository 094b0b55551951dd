// Fixed note queue with overwrite of the last entry when full.
#include "plugin/NoteQueue.h"

namespace obel {

void NoteQueue::push(const Event& event) {
    if (count < kCapacity)
        events[count++] = event;
    else
        events[kCapacity - 1] = event;
}

bool NoteQueue::nextDue(std::int32_t position, Event& event) {
    if (readPosition >= count || events[readPosition].deltaFrames > position) return false;
    event = events[readPosition++];
    return true;
}

void NoteQueue::reset() {
    clear();
    for (Event& event : events) event = Event{};
}

}  // namespace obel
