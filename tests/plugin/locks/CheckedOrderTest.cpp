// Under ThreadSanitizer, two locks taken against the written order (platform/LockOrder.h) are
// reported at once, with no need of the timing that would make them hang: here the engine token,
// which is an atomic of our own, seen beside the UI-operation mutex.
#include "plugin/EngineAccess.h"
#include "plugin/Obelv.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace obel {
namespace {

#if defined(__SANITIZE_THREAD__)

// The UI-operation lock, then the engine token (the order), and later the token, then the lock.
void takeTheTokenBeforeTheUiLock() {
    EditorHarness h;
    std::recursive_mutex& ui = h.plugin().programs().uiOperationMutex();
    EngineAccess& engine = h.plugin().audio().access();
    {
        const std::lock_guard<std::recursive_mutex> first(ui);
        const EngineAccess::Ownership second(engine);
    }
    {
        const EngineAccess::Ownership first(engine);
        const std::lock_guard<std::recursive_mutex> second(ui);
    }
    // Without halt_on_error the detector's report still ends the run with its exit code.
    std::exit(0);
}

// Both in the order, twice: nothing to report.
void takeBothInTheOrder() {
    EditorHarness h;
    std::recursive_mutex& ui = h.plugin().programs().uiOperationMutex();
    EngineAccess& engine = h.plugin().audio().access();
    for (int round = 0; round < 2; ++round) {
        const std::lock_guard<std::recursive_mutex> first(ui);
        const EngineAccess::Ownership second(engine);
    }
    std::exit(0);
}

TEST(LockOrderDeathTest, TheEngineTokenTakenBeforeTheUiLockIsReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(takeTheTokenBeforeTheUiLock(), "lock-order-inversion");
    EXPECT_EXIT(takeBothInTheOrder(), ::testing::ExitedWithCode(0), "");
}

#endif

}  // namespace
}  // namespace obel
