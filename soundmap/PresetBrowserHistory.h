// Where the preset browser has been, without any view: the current preset, the back and forward
// histories and the four snapshot slots.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace obel {

struct PresetMapEntry;

// The browser's four snapshot slots (0 N, 1 E, 2 S, 3 W); null is an empty slot.
using SnapshotSlots = std::array<const PresetMapEntry*, 4>;

// Histories hold entries most recent last, without a length limit; an entry may appear several
// times and may be the current one. The browser shows what this answers and reports back through
// setCurrent what it showed.
class PresetBrowserHistory {
public:
    static constexpr int kSnapshotSlots = 4;

    const PresetMapEntry* current() const { return currentEntry; }
    // The entry now shown; both histories stay as they are.
    void setCurrent(const PresetMapEntry* entry) { currentEntry = entry; }

    // A navigation that is not a history step: the current entry, if any, goes onto the back
    // history and the forward history empties. False, and nothing changes, for null or the current entry.
    bool leaveFor(const PresetMapEntry* entry);
    // The same move towards no entry at all (the plug-in holds no preset of the map): afterwards
    // there is no current entry, and one step back returns to the one left. False, and nothing
    // changes, without a current entry.
    bool leaveCurrent();
    // One step back (forward): the current entry, if any, goes onto the forward (back) history and
    // the step's entry comes off the other; null, and nothing changes, when that history is empty.
    // Several steps at once move the entries passed over as well, as steps one at a time would, and
    // answer the last one's entry; null, and nothing changes, when the history holds fewer.
    const PresetMapEntry* stepBack(std::size_t steps = 1);
    const PresetMapEntry* stepForward(std::size_t steps = 1);

    const std::vector<const PresetMapEntry*>& backHistory() const { return back; }
    const std::vector<const PresetMapEntry*>& forwardHistory() const { return forward; }

    const SnapshotSlots& snapshotSlots() const { return snapshots; }
    const PresetMapEntry* snapshot(int slot) const { return snapshots[static_cast<std::size_t>(slot)]; }
    // The current entry into the slot, overwriting it; false, and nothing stored, without a current entry.
    bool storeSnapshot(int slot);
    int filledSnapshotCount() const;

private:
    static const PresetMapEntry* step(std::vector<const PresetMapEntry*>& from, std::vector<const PresetMapEntry*>& to,
                                      const PresetMapEntry* current, std::size_t steps);

    const PresetMapEntry* currentEntry = nullptr;
    std::vector<const PresetMapEntry*> back;
    std::vector<const PresetMapEntry*> forward;
    SnapshotSlots snapshots{};
};

}  // namespace obel
