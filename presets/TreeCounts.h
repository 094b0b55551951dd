// The bank, sub-bank and preset counts of the library's tree, as an instance last saw them.
#pragma once

#include <atomic>
#include <vector>

namespace obel {

class PresetDatabase;

// A copy of the counts for the threads that may not take the library's lock: the holder of an
// instance's engine token (the audio thread among them) re-applies the selection words, which count
// the banks, sub-banks and presets. The answers are those of PresetDatabase's queries for the same
// indices. The copy is refreshed under the library's lock on every change of the tree, so under that
// lock it agrees with the tree.
// Threads: refresh under the library's lock (it allocates, and waits only until no reader is inside
// the table it replaces); the queries from any thread, never waiting, allocating or freeing.
class TreeCounts {
public:
    TreeCounts() = default;
    ~TreeCounts();
    TreeCounts(const TreeCounts&) = delete;
    TreeCounts& operator=(const TreeCounts&) = delete;

    // Takes the counts of the tree; null leaves no tree (every count 0, a preset count -1).
    void refresh(const PresetDatabase* database);

    // Stored banks and "All"; 0 without a tree.
    int bankCount() const;
    // 0 for a bank that does not exist.
    int subBankCount(int bank) const;
    // -1 for a bank or sub-bank that does not exist, except 0 for a missing sub-bank of "All".
    int presetCount(int bank, int subBank) const;

private:
    struct Table {
        std::vector<int> firstSubBank;  // per bank, then one past the last: where its presetCounts begin
        std::vector<int> presetCounts;  // per sub-bank, bank after bank
        int bankCount() const { return static_cast<int>(firstSubBank.size()) - 1; }
    };

    // Runs read on the current table (null without one) with this thread counted among the readers.
    template <typename Read>
    int withTable(Read read) const;

    std::atomic<const Table*> table{nullptr};
    mutable std::atomic<int> readers{0};
};

}  // namespace obel
