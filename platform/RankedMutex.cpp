// The per-thread count of ranked locks held, and the checks of the rules a lock holder keeps.
#include "platform/RankedMutex.h"

#include <atomic>
#include <cstdio>

// Defined by the test programs and test hosts only; in a host of a musician's the address is null.
extern "C" [[gnu::weak, gnu::visibility("default")]] void obelLockRuleBroken(const char* report);

namespace obel {

namespace {

constexpr int kFirstCounted = static_cast<int>(LockRank::UiOperations);
constexpr int kLastCounted = static_cast<int>(LockRank::EngineToken);
constexpr int kCountedRanks = kLastCounted - kFirstCounted + 1;

// The plug-in file is loaded with dlopen, where the default TLS model lets glibc allocate a thread's
// block of the file at the thread's first access, which may be on the audio thread. The initial-exec
// model places the counts in the static TLS a thread gets when it starts (they take a few words).
[[gnu::tls_model("initial-exec")]] thread_local int heldOfRank[kCountedRanks] = {};
[[gnu::tls_model("initial-exec")]] thread_local bool insideAudioCallback = false;

int slotOf(LockRank rank) {
    const int slot = static_cast<int>(rank) - kFirstCounted;
    return slot >= 0 && slot < kCountedRanks ? slot : -1;
}

const char* nameOfSlot(int slot) {
    static const char* const names[kCountedRanks] = {"the UI-operation lock", "the program-load lock",
                                                     "the preset library's lock", "the engine token"};
    return names[slot];
}

enum class Rule { WaitForMessageThread, CallHost, ModalLoop, Count };

struct RuleText {
    const char* what;  // what the thread does, after "a thread holding ..."
    const char* why;   // the rule, and why it holds
};

constexpr RuleText kRuleTexts[static_cast<int>(Rule::Count)] = {
    {"waits for the message thread",
     "A thread holding a lock of the order never waits for the message thread, which may be waiting for that "
     "lock: it posts instead"},
    {"calls the host",
     "A thread holding a lock of the order never calls the host, which may call the plug-in straight back or wait "
     "for a thread that does: the call is made once the locks are let go"},
    {"runs a modal loop",
     "A thread holding a lock of the order runs no modal loop (a message box, a menu, a dialog), during which "
     "every other caller would wait for the lock: it is shown once the locks are let go"},
};

// Which rules have written their line already: one line per rule and process at most.
std::atomic<bool> reported[static_cast<int>(Rule::Count)] = {};

// Formats into a buffer of the stack (no allocation: the engine token may be held on the audio
// thread) and hands the report on.
void reportBrokenRule(Rule rule, const char* where) noexcept {
    char report[640];
    std::size_t used = 0;
    auto append = [&](const char* format, auto... values) {
        if (used >= sizeof report) return;
        const int written = std::snprintf(report + used, sizeof report - used, format, values...);
        if (written > 0) used += static_cast<std::size_t>(written);
    };
    append("%s", "Lock order broken: a thread holding");
    const char* separator = " ";
    for (int slot = 0; slot < kCountedRanks; ++slot)
        if (heldOfRank[slot] != 0) {
            append("%s%s (holds: %d)", separator, nameOfSlot(slot), heldOfRank[slot]);
            separator = ", ";
        }
    const RuleText& text = kRuleTexts[static_cast<int>(rule)];
    append(" %s in %s. %s (platform/LockOrder.h).\n", text.what, where != nullptr ? where : "?", text.why);

    if (obelLockRuleBroken != nullptr) {
        obelLockRuleBroken(report);
        return;
    }
    if (reported[static_cast<int>(rule)].exchange(true)) return;
    std::fputs(report, stderr);
    std::fflush(stderr);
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

void HeldRankedLocks::checkNoneHeldBeforeWaitingForMessageThread(const char* where) noexcept {
    if (count() != 0) reportBrokenRule(Rule::WaitForMessageThread, where);
}

void HeldRankedLocks::checkNoneHeldBeforeCallingHost(const char* where) noexcept {
    if (count() != 0 && !insideAudioCallback) reportBrokenRule(Rule::CallHost, where);
}

void HeldRankedLocks::checkNoneHeldBeforeModalLoop(const char* where) noexcept {
    if (count() != 0) reportBrokenRule(Rule::ModalLoop, where);
}

AudioCallbackScope::AudioCallbackScope() noexcept : wasInside(insideAudioCallback) { insideAudioCallback = true; }

AudioCallbackScope::~AudioCallbackScope() { insideAudioCallback = wasInside; }

bool AudioCallbackScope::isInside() noexcept { return insideAudioCallback; }

}  // namespace obel
