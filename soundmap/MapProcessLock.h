// The Sound MAP's raise of the plug-in's process lock around one morphed program.
#pragma once

#include <functional>

namespace obel {

class ProcessLockImpl;

// Raised for the scope and released on every way out; the first raiser waits 10 ms so that an audio
// callback already past its test of the counter ends first.
class MapLockScope {
public:
    explicit MapLockScope(ProcessLockImpl& lock);
    ~MapLockScope();
    MapLockScope(const MapLockScope&) = delete;
    MapLockScope& operator=(const MapLockScope&) = delete;

private:
    ProcessLockImpl& lock;
};

// Told of each raise (true) and release (false), on the thread that does it; for harnesses that log.
void setMapLockObserver(std::function<void(bool raised)> observer);

}  // namespace obel
