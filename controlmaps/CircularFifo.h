// Fixed-size single-producer single-consumer queue: the path from the audio thread to the UI thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace obel {

// Holds at most Capacity items in Capacity + 1 cells: equal indices mean empty, and the write index
// one cell behind the read index means full. The producer writes the cell before it publishes the
// new write index; each side reads the other's index with acquire and publishes its own with
// release, so neither side ever waits or allocates.
template <typename T, std::uint32_t Capacity>
class CircularFifo {
public:
    static constexpr std::uint32_t kCells = Capacity + 1;

    CircularFifo() = default;

    // A copy takes the contents as they stand; copy only while no producer or consumer runs.
    CircularFifo(const CircularFifo& other) { copyFrom(other); }
    CircularFifo& operator=(const CircularFifo& other) {
        if (this != &other) copyFrom(other);
        return *this;
    }

    // Producer side. False (and nothing stored) when full.
    bool push(const T& item) {
        const std::uint32_t write = writeIndex_.load(std::memory_order_relaxed);
        const std::uint32_t next = (write + 1) % kCells;
        if (next == readIndex_.load(std::memory_order_acquire)) return false;
        cells_[write] = item;
        writeIndex_.store(next, std::memory_order_release);
        return true;
    }

    // Consumer side. False (item untouched) when empty.
    bool pop(T& item) {
        const std::uint32_t read = readIndex_.load(std::memory_order_relaxed);
        if (read == writeIndex_.load(std::memory_order_acquire)) return false;
        item = cells_[read];
        readIndex_.store((read + 1) % kCells, std::memory_order_release);
        return true;
    }

    bool empty() const {
        return readIndex_.load(std::memory_order_acquire) == writeIndex_.load(std::memory_order_acquire);
    }

private:
    void copyFrom(const CircularFifo& other) {
        cells_ = other.cells_;
        writeIndex_.store(other.writeIndex_.load(std::memory_order_acquire), std::memory_order_release);
        readIndex_.store(other.readIndex_.load(std::memory_order_acquire), std::memory_order_release);
    }

    std::array<T, kCells> cells_{};
    std::atomic<std::uint32_t> writeIndex_{0};
    std::atomic<std::uint32_t> readIndex_{0};
};

}  // namespace obel
