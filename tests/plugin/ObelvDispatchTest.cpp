// The plug-in object with its dispatcher: automated sets, program re-application and parameter
// changes from a second thread while the audio callbacks run.
#include "plugin/Obelv.h"

#include "entry/ObelvEditorFactory.h"
#include "tests/support/Waiting.h"
#include "tools/vsthost/RecordingHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace obel {
namespace {

using vsthost::RecordingHost;

class ObelvDispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeObelvEdit);
        host.attach(plugin->getAeffect());
    }
    int automationCallsFor(int32_t id) const {
        int count = 0;
        for (const vsthost::HostCall& call : host.callsWith(vst2::HostOpcode::Automate))
            if (call.index == id) ++count;
        return count;
    }

    RecordingHost host;
    std::unique_ptr<Obelv> plugin;
};

TEST_F(ObelvDispatchTest, OnlyHostParametersAreReportedAsAutomation) {
    const int before100 = automationCallsFor(100);
    plugin->setParameterAutomated(100, 0.25f);
    plugin->setParameterAutomated(extendedId(1, ExtendedIndex::ON_LOW1), 1.0f);
    EXPECT_EQ(automationCallsFor(100), before100 + 1);
    EXPECT_EQ(automationCallsFor(extendedId(1, ExtendedIndex::ON_LOW1)), 0);
    EXPECT_EQ(plugin->getParameter(100), 0.25f);
    EXPECT_EQ(plugin->getParameter(extendedId(1, ExtendedIndex::ON_LOW1)), 1.0f);

    // A program the Sound MAP sets reports every host parameter once, and nothing above them. The
    // reports wait until the program's locks are let go; from a thread that is not the host's they
    // go from the message thread.
    const int before548 = automationCallsFor(548);
    ProgramRecord program{};
    plugin->soundMap().setCurrentProgram(plugin->soundMap().getCurrentProgram(&program));
    EXPECT_TRUE(test::eventually([&] { return !plugin->programs().hostNotices().isHoldingBack(); }));
    EXPECT_EQ(automationCallsFor(548), before548 + 1);
    EXPECT_EQ(automationCallsFor(2000), 0);

    // The host's own program choice is not reported back to it; it is asked to read the values.
    host.clearCalls();
    plugin->setProgram(0);
    EXPECT_TRUE(host.callsWith(vst2::HostOpcode::Automate).empty());
    EXPECT_EQ(host.callsWith(vst2::HostOpcode::UpdateDisplay).size(), 1u);
}

TEST_F(ObelvDispatchTest, ParametersSetFromAnotherThreadWhileTheCallbacksRunEndAsSet) {
    std::atomic<bool> done{false};
    std::thread editor([&] {
        for (int round = 0; round < 200; ++round) {
            for (int patch = 0; patch < kPatchCount; ++patch)
                plugin->setParameter(perPatchId(patch, PatchIndex::CUTOFF_LOW1), float(round % 10) / 10.0f);
            plugin->setParameter(kVoicePanFirstId + round % 8, 0.25f);
            plugin->setParameter(extendedId(round % 8, ExtendedIndex::ON_HIGHT1), float(round % 2));
        }
        done = true;
    });
    float left[128], right[128];
    float* outputs[2] = {left, right};
    int callbacks = 0;
    while (!done.load() || callbacks < 10) {
        plugin->processReplacing(nullptr, outputs, 128);
        for (int i = 0; i < 128; ++i) ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i]));
        ++callbacks;
    }
    editor.join();
    plugin->processReplacing(nullptr, outputs, 128);  // applies whatever still waits
    for (int patch = 0; patch < kPatchCount; ++patch)
        EXPECT_FLOAT_EQ(plugin->getParameter(perPatchId(patch, PatchIndex::CUTOFF_LOW1)), 0.9f);
    EXPECT_EQ(plugin->getParameter(kVoicePanFirstId + 7), 0.25f);
}

}  // namespace
}  // namespace obel
