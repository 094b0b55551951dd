// The ranked locks a test thread can hold, one row each: how to take it, and how a report of a
// broken rule names it. Shared by the tests of the rules a lock holder keeps.
#pragma once

#include "plugin/EngineAccess.h"
#include "plugin/Obelv.h"
#include "presets/PresetDatabase.h"
#include "tools/editorshot/EditorHarness.h"

#include <functional>
#include <mutex>
#include <ostream>
#include <vector>

namespace obel::test {

using Wait = std::function<void()>;

struct HeldLock {
    const char* name;
    const char* tag;      // the test's name
    const char* message;  // what the report names as held (a regular expression)
    // Runs the wait with the lock held on the calling thread; false when it could not take the lock.
    std::function<bool(EditorHarness&, const Wait&)> holding;
};

inline void PrintTo(const HeldLock& c, std::ostream* out) { *out << c.name; }

template <class Mutex>
bool lockAndWait(Mutex& mutex, const Wait& wait) {
    const std::lock_guard<Mutex> held(mutex);
    wait();
    return true;
}

// Taken without waiting: a try that succeeds holds the lock as much as a lock does.
template <class Mutex>
bool tryAndWait(Mutex& mutex, const Wait& wait) {
    std::unique_lock<Mutex> held(mutex, std::try_to_lock);
    if (!held.owns_lock()) return false;
    wait();
    return true;
}

inline const std::vector<HeldLock>& heldLocks() {
    static const std::vector<HeldLock> table = {
        {"the UI-operation lock", "UiOperations", "the UI-operation lock \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             return lockAndWait(h.plugin().programs().uiOperationMutex(), wait);
         }},
        {"the UI-operation lock, tried", "UiOperationsTried", "the UI-operation lock \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) { return tryAndWait(h.plugin().programs().uiOperationMutex(), wait); }},
        {"the UI-operation lock taken twice and let go once", "UiOperationsNested",
         "the UI-operation lock \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             auto& mutex = h.plugin().programs().uiOperationMutex();
             const std::lock_guard outer(mutex);
             { const std::lock_guard inner(mutex); }
             wait();
             return true;
         }},
        {"the program-load lock", "ProgramLoads", "the program-load lock \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             return lockAndWait(h.plugin().programs().recordChangeMutex(), wait);
         }},
        {"the preset library's lock", "PresetLibrary", "the preset library.s lock \\(holds: 1\\)",
         [](EditorHarness&, const Wait& wait) { return lockAndWait(PresetDatabase::accessMutex(), wait); }},
        {"the engine token", "EngineToken", "the engine token \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             const EngineAccess::Ownership held(h.plugin().audio().access());
             wait();
             return true;
         }},
        {"the engine token, tried", "EngineTokenTried", "the engine token \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             const EngineAccess::Ownership held(h.plugin().audio().access(), std::try_to_lock);
             if (!held.held()) return false;
             wait();
             return true;
         }},
        {"the engine token with an ownership nested", "EngineTokenNested", "the engine token \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             const EngineAccess::Ownership outer(h.plugin().audio().access());
             const EngineAccess::Ownership inner(h.plugin().audio().access());
             wait();
             return true;
         }},
        {"the UI-operation lock, then the engine token", "UiOperationsThenEngineToken",
         "the UI-operation lock \\(holds: 1\\), the engine token \\(holds: 1\\)",
         [](EditorHarness& h, const Wait& wait) {
             const std::lock_guard first(h.plugin().programs().uiOperationMutex());
             const EngineAccess::Ownership second(h.plugin().audio().access());
             wait();
             return true;
         }},
    };
    return table;
}

}  // namespace obel::test
