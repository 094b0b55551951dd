// The per-thread count of ranked locks held, and the check made before a wait for the message thread.
#include "platform/RankedMutex.h"

#include <cstdio>
#include <cstdlib>

namespace obel {

namespace {

constexpr int kFirstCounted = static_cast<int>(LockRank::UiOperations);
constexpr int kLastCounted = static_cast<int>(LockRank::EngineToken);
constexpr int kCountedRanks = kLastCounted - kFirstCounted + 1;

// The plug-in file is loaded with dlopen, where the default TLS model lets glibc allocate a thread's
// block of the file at the thread's first access, which may be on the audio thread. The initial-exec
// model places the counts in the static TLS a thread gets when it starts (they take a few words).
[[gnu::tls_model("initial-exec")]] thread_local int heldOfRank[kCountedRanks] = {};

int slotOf(LockRank rank) {
    const int slot = static_cast<int>(rank) - kFirstCounted;
    return slot >= 0 && slot < kCountedRanks ? slot : -1;
}

const char* nameOfSlot(int slot) {
    static const char* const names[kCountedRanks] = {"the UI-operation lock", "the program-load lock",
                                                     "the preset library's lock", "the engine token"};
    return names[slot];
}

}  // namespace

void HeldRankedLocks::taken(LockRank rank) noexcept {
    if (const int slot = slotOf(rank); slot >= 0) ++heldOfRank[slot];
}

void HeldRankedLocks::released(LockRank rank) noexcept {
    if (const int slot = slotOf(rank); slot >= 0) --heldOfRank[slot];
}

int HeldRankedLocks::count() noexcept {
    int total = 0;
    for (const int held : heldOfRank) total += held;
    return total;
}

void HeldRankedLocks::checkNoneHeldBeforeWaitingForMessageThread(const char* wait) noexcept {
    if (count() == 0) return;
    std::fprintf(stderr, "Lock order broken: a thread holding");
    const char* separator = " ";
    for (int slot = 0; slot < kCountedRanks; ++slot)
        if (heldOfRank[slot] != 0) {
            std::fprintf(stderr, "%s%s (holds: %d)", separator, nameOfSlot(slot), heldOfRank[slot]);
            separator = ", ";
        }
    std::fprintf(stderr,
                 " waits for the message thread in %s. A thread holding a lock of the order never waits for the "
                 "message thread, which may be waiting for that lock: it posts instead (platform/LockOrder.h).\n",
                 wait != nullptr ? wait : "?");
    std::fflush(stderr);
    std::abort();
}

}  // namespace obel
