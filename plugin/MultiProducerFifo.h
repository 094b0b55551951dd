// Fixed-size queue that several threads may fill and empty at once without locks or allocation.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace obel {

// Bounded queue of Capacity cells, each with a sequence number that says whose turn the cell is:
// equal to the position means free for the producer that claims that position, position + 1 means
// filled for the consumer of that position. A producer claims a position with one compare-exchange,
// writes the cell and then publishes it; consumers do the same on their side. Nobody ever waits:
// a full queue refuses the item, an empty one (or a cell whose producer has not published yet)
// answers false. Items leave in the order their positions were claimed.
template <typename T, std::uint32_t Capacity>
class MultiProducerFifo {
    // Positions wrap at 2^32; the cell index stays continuous across the wrap only for a divisor.
    static_assert(Capacity >= 2 && (Capacity & (Capacity - 1)) == 0, "Capacity must be a power of two");

public:
    MultiProducerFifo() {
        for (std::uint32_t i = 0; i < Capacity; ++i) cells_[i].sequence.store(i, std::memory_order_relaxed);
    }
    MultiProducerFifo(const MultiProducerFifo&) = delete;
    MultiProducerFifo& operator=(const MultiProducerFifo&) = delete;

    // Any thread. False (nothing stored) when full.
    bool push(const T& item) {
        return pushFilled([&item](T& cell, std::uint32_t) { cell = item; });
    }

    // As push, but fill(cell item, position) writes the item in place before it is published. The
    // position is the one claimed: pops return items in the order of their positions.
    template <class Fill>
    bool pushFilled(Fill&& fill) {
        std::uint32_t position = enqueuePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position % Capacity];
            const std::uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::int32_t>(sequence - position);
            if (lead == 0) {
                if (enqueuePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    fill(cell.item, position);
                    cell.sequence.store(position + 1, std::memory_order_release);
                    return true;
                }
            } else if (lead < 0) {
                return false;  // the cell still holds the item of the previous lap
            } else {
                position = enqueuePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    // Any thread. False (item untouched) when empty or when the oldest item is not yet published.
    bool pop(T& item) {
        std::uint32_t position = dequeuePosition_.load(std::memory_order_relaxed);
        for (;;) {
            Cell& cell = cells_[position % Capacity];
            const std::uint32_t sequence = cell.sequence.load(std::memory_order_acquire);
            const auto lead = static_cast<std::int32_t>(sequence - (position + 1));
            if (lead == 0) {
                if (dequeuePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                    item = cell.item;
                    cell.sequence.store(position + Capacity, std::memory_order_release);
                    return true;
                }
            } else if (lead < 0) {
                return false;
            } else {
                position = dequeuePosition_.load(std::memory_order_relaxed);
            }
        }
    }

    // Any thread. The position the next push claims: every item pushed or being pushed now holds an
    // earlier one.
    std::uint32_t nextPosition() const { return enqueuePosition_.load(std::memory_order_relaxed); }

    // Any thread. A snapshot that other threads may change at once; an item whose producer has
    // claimed its position but not yet published it counts as present.
    bool empty() const {
        return enqueuePosition_.load(std::memory_order_seq_cst) == dequeuePosition_.load(std::memory_order_seq_cst);
    }

private:
    struct Cell {
        std::atomic<std::uint32_t> sequence{0};
        T item{};
    };

    std::array<Cell, Capacity> cells_;
    // Each index on a cache line of its own: producers and consumers do not share a line.
    alignas(64) std::atomic<std::uint32_t> enqueuePosition_{0};
    alignas(64) std::atomic<std::uint32_t> dequeuePosition_{0};
};

}  // namespace obel
