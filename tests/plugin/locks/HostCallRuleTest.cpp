// A thread holding a lock of the order never calls the host and runs no modal loop
// (platform/LockOrder.h): a host may call the plug-in straight back, on the same thread or from one
// it waits for, and a box waits for the player. Each rule is checked where a thread is about to break
// it: in the test programs a broken rule ends the process with its report, whatever the timing. The
// audio callbacks are the exception to the first rule: they ask for the time holding the engine token.
#include "platform/RankedMutex.h"
#include "plugin/EngineAccess.h"
#include "plugin/Obelv.h"
#include "tests/plugin/locks/HeldLocks.h"
#include "tools/editorshot/EditorHarness.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace obel {
namespace {

using test::HeldLock;
using test::heldLocks;

// What a lock holder is about to do that breaks a rule, and how the report names it.
struct BrokenRule {
    const char* tag;
    const char* report;  // a regular expression: what the thread does, then the rule
    std::function<void(Obelv&)> act;
};

void PrintTo(const BrokenRule& c, std::ostream* out) { *out << c.tag; }

const std::vector<BrokenRule>& brokenRules() {
    static const std::vector<BrokenRule> table = {
        {"UpdateDisplay", "calls the host in the host call UpdateDisplay.*never calls the host",
         [](Obelv& plugin) { plugin.updateDisplay(); }},
        {"Automate", "calls the host in the host call Automate.*never calls the host",
         [](Obelv& plugin) { plugin.reportAutomation(0, 0.5f); }},
        {"BeginEdit", "calls the host in the host call BeginEdit.*never calls the host",
         [](Obelv& plugin) { plugin.vst2::EffectBase::beginEdit(0); }},
        {"SizeWindow", "calls the host in the host call SizeWindow.*never calls the host",
         [](Obelv& plugin) { plugin.vst2::EffectBase::sizeWindow(1008, 608); }},
        {"ModalLoop", "runs a modal loop in a message box.*runs no modal loop",
         [](Obelv&) { HeldRankedLocks::checkNoneHeldBeforeModalLoop("a message box"); }},
    };
    return table;
}

using Case = std::tuple<HeldLock, BrokenRule>;

class ALockHolderBreakingARuleDeathTest : public ::testing::TestWithParam<Case> {};

TEST_P(ALockHolderBreakingARuleDeathTest, EndsATestProgramWithTheRulesReport) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto& [lock, rule] = GetParam();
    EXPECT_DEATH(
        {
            EditorHarness h;
            if (!lock.holding(h, [&] { rule.act(h.plugin()); })) std::_Exit(3);
            std::exit(0);  // not reported: the death test fails
        },
        std::string(lock.message) + " " + rule.report);
}

const auto caseName = [](const ::testing::TestParamInfo<Case>& info) {
    return std::string(std::get<0>(info.param).tag) + "_" + std::get<1>(info.param).tag;
};
INSTANTIATE_TEST_SUITE_P(LockOrder, ALockHolderBreakingARuleDeathTest,
                         ::testing::Combine(::testing::ValuesIn(heldLocks()), ::testing::ValuesIn(brokenRules())),
                         caseName);

// Inside the audio callbacks the engine token is held while the host is asked for the time and told
// of automation: that is no broken rule. Outside them the same calls are.
TEST(AudioCallbackHostCalls, TheEngineTokenHolderInsideACallbackMayCallTheHost) {
    EditorHarness h;
    {
        const AudioCallbackScope callback;
        const EngineAccess::Ownership engine(h.plugin().audio().access());
        EXPECT_EQ(HeldRankedLocks::count(), 1);
        h.plugin().getTimeInfo(0);
        h.plugin().reportAutomation(0, h.plugin().getParameter(0));
    }
    EXPECT_FALSE(AudioCallbackScope::isInside());
}

}  // namespace
}  // namespace obel
