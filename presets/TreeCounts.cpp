// Counts of the preset tree, copied under the library's lock and read without it.
#include "presets/TreeCounts.h"

#include "presets/PresetDatabase.h"

#include <thread>

namespace obel {

TreeCounts::~TreeCounts() { delete table.load(); }

// A reader counts itself in before it looks at the pointer, so a refresh that finds no reader after
// swapping the pointer knows that every later reader sees the new table (sequentially consistent
// order of the two counters and the pointer).
template <typename Read>
int TreeCounts::withTable(Read read) const {
    readers.fetch_add(1);
    const int answer = read(table.load());
    readers.fetch_sub(1);
    return answer;
}

void TreeCounts::refresh(const PresetDatabase* database) {
    Table* fresh = nullptr;
    if (database != nullptr) {
        fresh = new Table;
        const int banks = database->bankCount();
        fresh->firstSubBank.reserve(static_cast<std::size_t>(banks) + 1);
        for (int b = 0; b < banks; ++b) {
            fresh->firstSubBank.push_back(static_cast<int>(fresh->presetCounts.size()));
            for (int s = 0; s < database->subBankCount(b); ++s)
                fresh->presetCounts.push_back(database->presetCount(b, s));
        }
        fresh->firstSubBank.push_back(static_cast<int>(fresh->presetCounts.size()));
    }
    const Table* old = table.exchange(fresh);
    // A reader's look at the old table lasts a few instructions.
    while (readers.load() != 0) std::this_thread::yield();
    delete old;
}

int TreeCounts::bankCount() const {
    return withTable([](const Table* counts) { return counts != nullptr ? counts->bankCount() : 0; });
}

int TreeCounts::subBankCount(int bank) const {
    return withTable([bank](const Table* counts) {
        if (counts == nullptr || bank < 0 || bank >= counts->bankCount()) return 0;
        const auto b = static_cast<std::size_t>(bank);
        return counts->firstSubBank[b + 1] - counts->firstSubBank[b];
    });
}

int TreeCounts::presetCount(int bank, int subBank) const {
    return withTable([bank, subBank](const Table* counts) {
        if (counts == nullptr || bank < 0 || bank >= counts->bankCount()) return -1;
        const auto b = static_cast<std::size_t>(bank);
        const int first = counts->firstSubBank[b];
        if (subBank < 0 || subBank >= counts->firstSubBank[b + 1] - first)
            return bank == counts->bankCount() - 1 ? 0 : -1;
        return counts->presetCounts[static_cast<std::size_t>(first + subBank)];
    });
}

}  // namespace obel
