// The browser's histories and snapshot slots.
#include "soundmap/PresetBrowserHistory.h"

#include <algorithm>

namespace obel {

// The current entry itself stays as it is here; the browser moves to the new entry through
// setCurrent once it shows it.
bool PresetBrowserHistory::leaveFor(const PresetMapEntry* entry) {
    if (entry == currentEntry || entry == nullptr) return false;
    if (currentEntry != nullptr) back.push_back(currentEntry);
    forward.clear();
    return true;
}

bool PresetBrowserHistory::leaveCurrent() {
    if (currentEntry == nullptr) return false;
    back.push_back(currentEntry);
    forward.clear();
    currentEntry = nullptr;
    return true;
}

// Entries leave `from` from its end and are pushed onto `to`, so the order reverses. For example,
// with back [A,B,C], current D and 2 steps, forward becomes [D,C], back becomes [A] and B is
// returned. The caller then makes B current through setCurrent.
const PresetMapEntry* PresetBrowserHistory::step(std::vector<const PresetMapEntry*>& from,
                                                 std::vector<const PresetMapEntry*>& to, const PresetMapEntry* current,
                                                 std::size_t steps) {
    if (steps == 0 || from.size() < steps) return nullptr;
    if (current != nullptr) to.push_back(current);
    for (; steps > 1; --steps) {
        to.push_back(from.back());
        from.pop_back();
    }
    const PresetMapEntry* entry = from.back();
    from.pop_back();
    return entry;
}

const PresetMapEntry* PresetBrowserHistory::stepBack(std::size_t steps) {
    return step(back, forward, currentEntry, steps);
}

const PresetMapEntry* PresetBrowserHistory::stepForward(std::size_t steps) {
    return step(forward, back, currentEntry, steps);
}

// The slot must lie in 0 to kSnapshotSlots - 1, since the array index is not checked.
bool PresetBrowserHistory::storeSnapshot(int slot) {
    if (currentEntry == nullptr) return false;
    snapshots[static_cast<std::size_t>(slot)] = currentEntry;
    return true;
}

int PresetBrowserHistory::filledSnapshotCount() const {
    return static_cast<int>(
        std::count_if(snapshots.begin(), snapshots.end(), [](auto* slot) { return slot != nullptr; }));
}

}  // namespace obel
