// An instance's control binding against a fixture control folder: controller input, smoothing,
// MIDI learn through the request queue, and configuration switching.
#include "plugin/ControlManager.h"
#include "ControlFolderFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace obel;
using obel::test::ControlFolderTest;

namespace {

class RecordingHandler : public ControlMapHandler {
public:
    void setParameterFromControl(ParameterId id, float value) override { calls.emplace_back(id, value); }
    std::vector<std::pair<ParameterId, float>> calls;
};

// As an instance starts: the binding takes the repository, which is pointed at the folder, and
// the repository's current configuration is selected.
struct Instance {
    explicit Instance(const std::string& folder) : manager(nullptr) {
        ControlMapRepository::instance()->setFolder(folder);
        if (ControlMap* current = binding().repositoryCurrent()) binding().selectConfiguration(current->getName());
    }
    ControlMapBinding& binding() { return manager.binding(); }
    ControlManager manager;
};

// Steps until the handler stops being called; returns every value handed over.
std::vector<float> glide(ControlMapBinding& binding, ParameterId id) {
    std::vector<float> values;
    for (int step = 0; step < 10000; ++step) {
        RecordingHandler handler;
        binding.smoothStep(handler);
        if (handler.calls.empty()) break;
        for (const auto& [parameter, value] : handler.calls) {
            EXPECT_EQ(parameter, id);
            values.push_back(value);
        }
    }
    return values;
}

class ControlBindingTest : public ControlFolderTest {
protected:
    void SetUp() override {
        ControlFolderTest::SetUp();
        writeFile("Live.xml", mapFile(0, "cc", 7, 10, "0.2", "0.8"));
        writeFile("Studio.xml", mapFile(1, "cc", 7, 11, "0", "1"));
        writeProps("Live");
    }
};

}  // namespace

TEST_F(ControlBindingTest, ControllerGlidesToItsRangeTarget) {
    Instance instance(folder());
    ASSERT_NE(instance.binding().currentMap(), nullptr);
    EXPECT_EQ(instance.binding().currentMap()->getName(), "Live");

    instance.binding().processControl(kControlTypeCC, 7, 1.0f);  // target 0.2 + 0.6 x 1
    const std::vector<float> values = glide(instance.binding(), 10);
    ASSERT_FALSE(values.empty());
    EXPECT_NEAR(values.front(), 0.8f * 0.022421f, 1e-5f);
    EXPECT_EQ(values.back(), 0.8f);  // lands exactly on the target

    // Fast steps (time constant 44.1 steps) while more than 0.05 away, then slow ones (352.8 steps)
    // until within 0.005, where the value snaps: the step count follows from the two coefficients.
    const double fast = 1.0 - std::exp(-1.0 / 44.1), slow = 1.0 - std::exp(-1.0 / 352.8);
    double distance = 0.8;
    int expectedSteps = 0;
    while (distance > 0.05) distance *= 1.0 - fast, ++expectedSteps;
    while (distance * (1.0 - slow) >= 0.005) distance *= 1.0 - slow, ++expectedSteps;
    ++expectedSteps;  // the snapping step
    EXPECT_NEAR(static_cast<double>(values.size()), expectedSteps, 2.0);

    int slowSteps = 0;
    float previous = 0.0f;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        ASSERT_GT(values[i], previous);  // rises monotonically
        const float before = 0.8f - previous, after = 0.8f - values[i];
        if (before <= 0.05f) {
            ++slowSteps;
            EXPECT_NEAR(after / before, 1.0f - 0.0028305f, 1e-4f);
        } else {
            EXPECT_NEAR(after / before, 1.0f - 0.022421f, 1e-4f);
        }
        previous = values[i];
    }
    EXPECT_GT(slowSteps, 100);

    // A new position starts from where the glide stopped.
    instance.binding().processControl(kControlTypeCC, 7, 0.0f);
    const std::vector<float> down = glide(instance.binding(), 10);
    ASSERT_FALSE(down.empty());
    EXPECT_NEAR(down.front(), 0.8f - 0.6f * 0.022421f, 1e-5f);
    EXPECT_EQ(down.back(), 0.2f);
}

TEST_F(ControlBindingTest, SelectingAnotherConfigurationByIdSwitchesTheMapping) {
    Instance instance(folder());
    instance.binding().selectConfigurationById(1);
    ASSERT_EQ(instance.binding().currentMap()->getName(), "Studio");
    EXPECT_TRUE(instance.binding().hasChanged());

    instance.binding().processControl(kControlTypeCC, 7, 1.0f);
    RecordingHandler handler;
    instance.binding().smoothStep(handler);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, 11);
    EXPECT_NEAR(handler.calls[0].second, 0.0224f, 1e-4f);  // a new entry glides up from 0

    // An id no configuration holds selects the shared empty map: the controller drives nothing.
    instance.binding().selectConfigurationById(42);
    ASSERT_NE(instance.binding().currentMap(), nullptr);
    EXPECT_EQ(instance.binding().currentMap()->getId(), -1);
    instance.binding().processControl(kControlTypeCC, 7, 1.0f);
    RecordingHandler none;
    instance.binding().smoothStep(none);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(ControlBindingTest, LearnQueuesOneRequestPerNewController) {
    Instance instance(folder());
    ControlMapBinding& binding = instance.binding();
    binding.selectParameter(20);

    binding.learn(kControlTypeCC, 20, 0.5f);  // learning is off
    binding.processAssignments();
    EXPECT_EQ(binding.controllerOf(20), -1);

    binding.setLearning(true);
    for (int message = 0; message < 5; ++message) binding.learn(kControlTypeCC, 20, message / 4.0f);
    binding.learn(kControlTypeCC, 21, 0.5f);
    int queued = 0;
    ControlMap::AssignmentRequest request;
    ControlMap copy = *binding.currentMap();  // look at the queue without draining the map's own
    while (copy.requestQueue().pop(request)) ++queued;
    EXPECT_EQ(queued, 2);

    binding.processAssignments();
    EXPECT_EQ(binding.controllerOf(20), 21);
    EXPECT_EQ(binding.controlTypeOf(20), kControlTypeCC);
    EXPECT_EQ(binding.assignedParameters().count(20), 1u);

    // The learned controller now drives the parameter.
    binding.processControl(kControlTypeCC, 21, 1.0f);
    RecordingHandler handler;
    binding.smoothStep(handler);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].first, 20);
}

TEST_F(ControlBindingTest, FullLearnQueueDropsRequests) {
    Instance instance(folder());
    ControlMapBinding& binding = instance.binding();
    binding.setLearning(true);
    binding.selectParameter(30);
    for (int number = 40; number < 57; ++number) binding.learn(kControlTypeCC, number, 0.5f);  // 17 requests
    binding.processAssignments();
    EXPECT_EQ(binding.controllerOf(30), 55);  // the 16th; the 17th (56) was dropped

    binding.learn(kControlTypeCC, 56, 0.5f);  // remembered although dropped: no new request
    binding.processAssignments();
    EXPECT_EQ(binding.controllerOf(30), 55);
    binding.learn(kControlTypeCC, 57, 0.5f);
    binding.processAssignments();
    EXPECT_EQ(binding.controllerOf(30), 57);
}

TEST_F(ControlBindingTest, RangeEditsFollowTheSelectedAssignment) {
    Instance instance(folder());
    ControlMapBinding& binding = instance.binding();
    binding.selectParameter(40);  // unassigned: edits change only the default range
    binding.setRangeMinimum(0.3f);
    EXPECT_FLOAT_EQ(binding.rangeMinimum(), 0.3f);
    binding.assign(kControlTypeNrpn, 128 + 300, 40);
    EXPECT_FLOAT_EQ(binding.rangeMinimum(kControlTypeNrpn, 128 + 300, 40), 0.0f);  // still 0 to 1

    binding.setRangeMaximum(0.5f);
    EXPECT_FLOAT_EQ(binding.currentMap()->rangeMaximum(kControlTypeNrpn, 128 + 300, 40), 0.5f);
    EXPECT_FLOAT_EQ(binding.rangeMinimum(0, 5, 40), 0.3f);  // no control type: the default

    binding.unassign(40);
    EXPECT_EQ(binding.controllerOf(40), -1);
    EXPECT_EQ(binding.assignedParameters().count(40), 0u);
}

TEST_F(ControlBindingTest, ConfigurationOperations) {
    Instance instance(folder());
    ControlMapBinding& binding = instance.binding();

    binding.saveConfigurationAs("Stage");
    ControlMap* stage = binding.currentMap();
    EXPECT_EQ(stage->getName(), "Stage");
    EXPECT_EQ(stage->getId(), 2);
    EXPECT_EQ(stage->controllerOf(10), 7);  // a copy of Live
    EXPECT_NE(stage, binding.findConfiguration("Live"));

    try {
        binding.saveConfigurationAs("Live");
        FAIL() << "no exception";
    } catch (const ControlMapAlreadyExists& error) {
        EXPECT_STREQ(error.what(), "could not add configuration, already exists");
    }
    EXPECT_EQ(binding.configurationCount(), 3);

    binding.createConfiguration("Studio");  // an existing name: selected and cleared
    EXPECT_EQ(binding.currentMap()->getName(), "Studio");
    EXPECT_TRUE(binding.currentMap()->assignments().empty());
    EXPECT_TRUE(binding.assignedParameters().empty());
    EXPECT_EQ(binding.findConfiguration("Nowhere"), nullptr);

    // Removing the current configuration leaves the repository's next one current, with a table
    // that matches its assignments.
    binding.selectConfiguration("Live");
    ControlMapRepository::instance()->setCurrent("Live");
    binding.removeCurrentConfiguration();
    ASSERT_NE(binding.currentMap(), nullptr);
    EXPECT_EQ(binding.currentMap()->getName(), "Stage");
    EXPECT_EQ(binding.assignedParameters().size(), 1u);
    EXPECT_EQ(binding.assignedParameters().count(10), 1u);
    std::vector<std::string> names;
    binding.listConfigurations(names);
    EXPECT_EQ(names, (std::vector<std::string>{"Stage", "Studio"}));
}

TEST_F(ControlBindingTest, ASecondInstanceSharesTheRepository) {
    Instance first(folder());
    writeFile("Late.xml", mapFile(5, "cc", 1, 1, "0", "1"));
    Instance second(folder());  // the folder is loaded once: Late.xml is not seen
    EXPECT_EQ(second.binding().configurationCount(), 2);
    EXPECT_EQ(second.binding().currentMap(), first.binding().currentMap());
}
