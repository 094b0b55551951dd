// Under ThreadSanitizer, two locks taken against the written order (platform/LockOrder.h) are
// reported at once, with no need of the timing that would make them hang: here the engine token,
// which is an atomic of our own, seen beside the UI-operation mutex. Every build checks that a
// ThreadSanitizer build is known as one, so that this test cannot drop out of such a build unseen.
#include "platform/ThreadSanitizer.h"
#include "plugin/EngineAccess.h"
#include "plugin/Obelv.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

// An entry point of ThreadSanitizer's runtime: linked in (non-null) exactly when the process runs
// under the race detector, whatever the compiler and whatever the macros say.
extern "C" void __tsan_init() __attribute__((weak));

namespace obel {
namespace {

// The project's macro, the engine token's annotations and the runtime agree: a ThreadSanitizer
// build whose compiler the macro missed, or whose token the detector does not see, fails here
// instead of running the death test below as nothing or as a test that cannot report.
TEST(LockOrderChecks, AProcessUnderThreadSanitizerIsAThreadSanitizerBuild) {
    const bool underTheRaceDetector = __tsan_init != nullptr;
    const bool aThreadSanitizerBuild = OBEL_THREAD_SANITIZER != 0;
    EXPECT_EQ(aThreadSanitizerBuild, underTheRaceDetector) << "OBEL_THREAD_SANITIZER (platform/ThreadSanitizer.h)";
    EXPECT_EQ(EngineAccess::tellsRaceDetector(), underTheRaceDetector) << "the engine token's annotations";
}

#if OBEL_THREAD_SANITIZER

// The UI-operation lock, then the engine token (the order), and later the token, then the lock.
void takeTheTokenBeforeTheUiLock() {
    EditorHarness h;
    auto& ui = h.plugin().programs().uiOperationMutex();
    EngineAccess& engine = h.plugin().audio().access();
    {
        const std::lock_guard first(ui);
        const EngineAccess::Ownership second(engine);
    }
    {
        const EngineAccess::Ownership first(engine);
        const std::lock_guard second(ui);
    }
    // Without halt_on_error the detector's report still ends the run with its exit code.
    std::exit(0);
}

// Both in the order, twice: nothing to report.
void takeBothInTheOrder() {
    EditorHarness h;
    auto& ui = h.plugin().programs().uiOperationMutex();
    EngineAccess& engine = h.plugin().audio().access();
    for (int round = 0; round < 2; ++round) {
        const std::lock_guard first(ui);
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
