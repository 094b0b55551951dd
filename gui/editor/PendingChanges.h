// One pending mark per id for changes that reach the editor off its message thread.
#pragma once

#include "parameters/ParameterIds.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace obel {

// Ids 0 to kIdCount - 1 set from any thread (the audio thread included) are marked, with the value
// set, in fixed arrays: marking never allocates, locks or waits, and nothing can overflow, however
// many sets arrive between two takes. The message thread takes every marked id once, in id order;
// a mark set again while it is taken is served by the next take.
class PendingChanges {
    static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free,
                  "marking runs on the audio thread");

public:
    // Every id the plug-in echoes (the table's and the Sound MAP switch) and the editor's own.
    static constexpr int kIdCount = kLastEditorOnlyId + 1;

    // Any thread. False (and nothing marked) for an id outside the range.
    bool mark(int id, float value) {
        if (id < 0 || id >= kIdCount) return false;
        values[static_cast<std::size_t>(id)].store(value, std::memory_order_relaxed);
        marks[static_cast<std::size_t>(id) / 64].fetch_or(bitOf(id), std::memory_order_release);
        return true;
    }

    // Message thread: calls serve(id, value) for each marked id in ascending order and clears its
    // mark. `value` is the last value marked for the id.
    template <typename Serve>
    void takeEach(Serve serve) {
        for (std::size_t word = 0; word < marks.size(); ++word) {
            std::uint64_t taken = marks[word].exchange(0, std::memory_order_acquire);
            while (taken != 0) {
                const int bit = __builtin_ctzll(taken);
                taken &= taken - 1;
                const int id = static_cast<int>(word) * 64 + bit;
                serve(id, values[static_cast<std::size_t>(id)].load(std::memory_order_relaxed));
            }
        }
    }

private:
    static std::uint64_t bitOf(int id) { return std::uint64_t{1} << (id % 64); }

    std::array<std::atomic<std::uint64_t>, (kIdCount + 63) / 64> marks{};
    std::array<std::atomic<float>, kIdCount> values{};
};

}  // namespace obel
