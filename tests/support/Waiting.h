// Waiting for work another thread finishes at a moment of its own: polls with a generous limit that
// is never what a test measures.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>

namespace obel::test {

// Polls `condition` every 10 ms until it holds or `limit` has passed; answers its last reading.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));

// Threads of this process, as the kernel lists them.
std::size_t threadCount();

// A joined thread can still be listed for a moment while the kernel reaps it: the count is read
// until it settles at the expected value or a second has passed.
std::size_t threadCountSettlingAt(std::size_t expected);

}  // namespace obel::test
