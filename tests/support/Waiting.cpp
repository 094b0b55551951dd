// Polling waits and the thread count read from /proc.
#include "tests/support/Waiting.h"

#include <filesystem>
#include <thread>

namespace obel::test {

// Past the limit the condition is asked once more rather than answering false, so a condition that
// came true during the final 10 ms sleep still passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto giveUp = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::size_t threadCount() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

std::size_t threadCountSettlingAt(std::size_t expected) {
    std::size_t count = threadCount();
    // Each reading is stored in count, so after a timeout the last value read is returned, not the
    // expected one.
    eventually([&] { return (count = threadCount()) == expected; }, std::chrono::seconds(1));
    return count;
}

}  // namespace obel::test
