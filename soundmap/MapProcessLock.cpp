// Raising and releasing the process lock for the Sound MAP.
#include "soundmap/MapProcessLock.h"

#include "presets/ProcessLock.h"

#include <chrono>
#include <thread>

namespace obel {

namespace {
std::function<void(bool)>& observer() {
    static std::function<void(bool)> installed;
    return installed;
}
}  // namespace

MapLockScope::MapLockScope(ProcessLockImpl& lock) : lock(lock) {
    if (observer()) observer()(true);
    if (lock.raise() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

MapLockScope::~MapLockScope() {
    lock.release();
    if (observer()) observer()(false);
}

void setMapLockObserver(std::function<void(bool)> function) { observer() = std::move(function); }

}  // namespace obel
