// Scoped raise of the process lock with the first raiser's settling wait.
#include "presets/ProcessLock.h"

#include <chrono>
#include <thread>

namespace obel {

namespace {
constexpr std::chrono::milliseconds kFirstRaiseSettle{10};
}

ProcessLockGuard::ProcessLockGuard(ProcessLockImpl& lock) : lock(lock) {
    if (lock.raise() == 0) std::this_thread::sleep_for(kFirstRaiseSettle);
}

ProcessLockGuard::~ProcessLockGuard() { lock.release(); }

}  // namespace obel
