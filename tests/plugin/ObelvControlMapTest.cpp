// The plug-in object's control-map operations driven in-process, as the editor uses them: assigning
// and unassigning controls, the range of the selected parameter, MIDI learn, and removing a
// configuration, whose file goes when the last instance is released.
#include "plugin/Obelv.h"

#include "entry/ObelvEditorFactory.h"
#include "tools/vsthost/RecordingHost.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/plugin/MidiEventList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace obel {
namespace {

using vsthost::RecordingHost;

// Frames per callback in sendController; with kSettleBlocks each controller message is followed by
// 1000 × 44 = 44,000 rendered frames before a test reads the parameter.
constexpr int kBlock = 44;
constexpr int kSettleBlocks = 1000;  // more than any glide needs to land on its target

// Each test writes its configuration files first and only then calls make(), so the instance finds
// them in its data folder when it is built.
class ObelvControlMap : public ::testing::Test {
protected:
    void SetUp() override {
        // DISPLAY is removed for the whole test process, so any code that looks up an X display
        // finds none.
        unsetenv("DISPLAY");
        // Created before any test writes a configuration file into it.
        std::filesystem::create_directories(controlFolder());
    }
    // The instance is released here, while its data folder still exists; the release is when
    // configuration files are written or removed, as the removal test checks.
    void TearDown() override { plugin.reset(); }

    std::filesystem::path controlFolder() const { return data.path("control"); }
    // A configuration in which CC `control` drives `parameter` over the full range.
    void writeConfiguration(const std::string& name, int id, int control, ParameterId parameter) const {
        // Writes an outer map carrying the configuration's name and id, around an inner map with
        // one cc control and one entry; for example ("Live", 3, 20, kVoiceLevelFirstId) writes
        // Live.xml in which CC 20 drives the first voice level from 0 to 1.
        test::writeBytes(controlFolder() / (name + ".xml"),
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<map name=\"" + name + "\" id=\"" +
                             std::to_string(id) + "\"><map name=\"map\"><control type=\"cc\" id=\"" +
                             std::to_string(control) + "\"><entry param=\"" + std::to_string(parameter) +
                             "\" min=\"0\" max=\"1\"/></control></map></map>\n");
    }
    void make() {
        // Construction runs inside the host's LoadingScope, and the AEffect is attached only after
        // the constructor returns.
        RecordingHost::LoadingScope scope(host);
        plugin = std::make_unique<Obelv>(&RecordingHost::callback, kStereoVariant, makeObelvEdit);
        host.attach(plugin->getAeffect());
    }
    // Reached through the control manager on each call, so it needs a live plugin: after make()
    // and before plugin.reset().
    ControlMapBinding& binding() { return plugin->getControlManager().binding(); }

    // One controller message through the MIDI input, then enough blocks for the glide to finish.
    void sendController(int number, int value) {
        test::MidiEventList controller;
        // Status 0xB0 is a controller message on MIDI channel 1; number and value are the
        // controller number and its 0–127 value.
        controller.add(0xB0, number, value);
        plugin->processEvents(controller.get());
        std::vector<float> left(kBlock), right(kBlock);
        float* outputs[] = {left.data(), right.data()};
        for (int i = 0; i < kSettleBlocks; ++i) plugin->processReplacing(nullptr, outputs, kBlock);
    }

    test::TempDataFolder data;  // first in, last out: the instance lives inside its own data folder
    RecordingHost host;
    // Declared last, so it is destroyed first, before the host it calls back and the folder it
    // works in.
    std::unique_ptr<Obelv> plugin;
};

TEST_F(ObelvControlMap, AssignmentsAndRangesOfTheSelectedParameter) {
    writeConfiguration("Live", 3, 20, kVoiceLevelFirstId);
    make();
    ASSERT_NE(binding().currentMap(), nullptr);

    // The range getters and setters below act on this selected parameter.
    plugin->selectLearnParameter(kDelayTimeId);
    plugin->audio().setControlRangeMaximum(0.7f);  // no controller yet: only the default range changes
    EXPECT_FLOAT_EQ(plugin->audio().getControlRangeMaximum(), 0.7f);
    // Assigning replaces the 0.7 maximum set just before with the full 0–1 range.
    plugin->audio().assignControl(kControlTypeCC, 21, kDelayTimeId);
    EXPECT_FLOAT_EQ(plugin->audio().getControlRangeMinimum(), 0.0f) << "a new assignment starts at 0 to 1";
    EXPECT_FLOAT_EQ(plugin->audio().getControlRangeMaximum(), 1.0f);
    plugin->audio().setControlRangeMinimum(0.2f);
    plugin->audio().setControlRangeMaximum(0.4f);
    EXPECT_FLOAT_EQ(plugin->audio().getControlRangeMinimum(), 0.2f);
    EXPECT_FLOAT_EQ(plugin->audio().getControlRangeMaximum(), 0.4f);

    // With the range set to 0.2–0.4, value 127 drives delay time to the maximum 0.4 and value 0 to
    // the minimum 0.2.
    sendController(21, 127);
    EXPECT_NEAR(plugin->getParameter(kDelayTimeId), 0.4f, 1e-6f);
    sendController(21, 0);
    EXPECT_NEAR(plugin->getParameter(kDelayTimeId), 0.2f, 1e-6f);

    // After unassigning, the parameter keeps its last value 0.2 and the range getters read the
    // default range again.
    plugin->audio().unassignControl(kDelayTimeId);
    sendController(21, 127);
    EXPECT_NEAR(plugin->getParameter(kDelayTimeId), 0.2f, 1e-6f) << "CC 21 drives nothing any more";
    EXPECT_FLOAT_EQ(plugin->audio().getControlRangeMaximum(), 0.7f) << "back to the default range";
    EXPECT_EQ(binding().controllerOf(kVoiceLevelFirstId), 20) << "other assignments stay";
}

TEST_F(ObelvControlMap, MidiLearnAssignsTheNextController) {
    writeConfiguration("Live", 3, 20, kVoiceLevelFirstId);
    make();
    EXPECT_FALSE(plugin->audio().isLearning());
    binding().setLearning(true);
    EXPECT_TRUE(plugin->audio().isLearning());
    plugin->selectLearnParameter(kChorusDepthId);

    // Sent while learning with chorus depth selected; the controller is checked only after
    // processAssignments has run.
    sendController(22, 100);
    binding().processAssignments();  // the editor's idle
    binding().setLearning(false);
    EXPECT_EQ(binding().controllerOf(kChorusDepthId), 22);
    EXPECT_EQ(binding().controlTypeOf(kChorusDepthId), kControlTypeCC);

    // A learned controller gets the full 0–1 range, so value 127 drives chorus depth to 1.
    sendController(22, 127);
    EXPECT_NEAR(plugin->getParameter(kChorusDepthId), 1.0f, 1e-6f);
}

TEST_F(ObelvControlMap, RemovedConfigurationLosesItsFileAndTheOthersAreKept) {
    writeConfiguration("Live", 3, 20, kVoiceLevelFirstId);
    writeConfiguration("Studio", 5, 21, kDelayTimeId);
    make();
    ASSERT_NE(binding().currentMap(), nullptr);
    ASSERT_EQ(binding().currentMap()->getName(), "Live") << "first by name without configurations.props";

    // With Live gone, the only configuration left, Studio, becomes current.
    binding().removeCurrentConfiguration();
    ASSERT_NE(binding().currentMap(), nullptr);
    EXPECT_EQ(binding().currentMap()->getName(), "Studio");
    // Made in Studio, the current map, so after the release and a new make() it must still be
    // there.
    plugin->audio().assignControl(kControlTypeCC, 22, kChorusDepthId);
    EXPECT_TRUE(std::filesystem::exists(controlFolder() / "Live.xml")) << "files change only at the release";
    plugin.reset();

    EXPECT_FALSE(std::filesystem::exists(controlFolder() / "Live.xml"));
    ASSERT_TRUE(std::filesystem::exists(controlFolder() / "Studio.xml"));

    // The new instance finds only Studio.xml: one configuration, with CC 21 on delay time from its
    // file and CC 22 on chorus depth from the assignment saved at the release.
    make();
    ASSERT_NE(binding().currentMap(), nullptr);
    EXPECT_EQ(binding().currentMap()->getName(), "Studio");
    EXPECT_EQ(binding().configurationCount(), 1);
    EXPECT_EQ(binding().controllerOf(kDelayTimeId), 21);
    EXPECT_EQ(binding().controllerOf(kChorusDepthId), 22) << "the assignment made before the release";
    sendController(22, 127);
    EXPECT_NEAR(plugin->getParameter(kChorusDepthId), 1.0f, 1e-6f);
}

}  // namespace
}  // namespace obel
