// The instrument base: shared start-up by the first instance, release by the last.
#include "controlmaps/ControlMapRepository.h"
#include "platform/gui/MessageThread.h"
#include "platform/gui/PreferencesManager.h"
#include "plugin/VstInstInterface.h"
#include "presets/PresetDatabase.h"
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace obel {
namespace {

// The least an instrument must add to the base.
class TestInstrument : public VstInstInterface {
public:
    // The name given to the base is the one the tests below expect in the preferences file name,
    // "Obel V2.prefs", inside the temporary data folder.
    TestInstrument() : VstInstInterface("Obel V") {}
    // Every override does nothing or returns a fixed value, so only the base class's own start-up
    // and release run in these tests.
    void selectProgram(int, int, int) override {}
    void selectPreset(int) override {}
    void selectSubBank(int) override {}
    int saveProgram() override { return 0; }
    void setParameter(std::int32_t, float) override {}
    void setParameterAutomated(std::int32_t, float) override {}
    float getParameter(std::int32_t) override { return 0.0f; }
    void noteOnOff(int, int, int) override {}
    const char* getParameterText(std::int32_t) override { return ""; }
    const char* getParameterDisplayName(std::int32_t) override { return ""; }
    void selectLearnParameter(std::int32_t) override {}
    bool isParameterAssignable(std::int32_t) override { return true; }
    bool beginEdit(std::int32_t) override { return true; }
    bool endEdit(std::int32_t) override { return true; }
    bool sizeWindow(std::int32_t, std::int32_t) override { return false; }
    bool getVendorString(char*, std::size_t) override { return true; }
    bool getHostVendorString(char*, std::size_t) override { return false; }
};

class VstInstInterfaceTest : public ::testing::Test {
protected:
    // Each test runs with DISPLAY unset, so no instance can reach an X display.
    void SetUp() override { unsetenv("DISPLAY"); }
    test::TempDataFolder folder;
};

TEST_F(VstInstInterfaceTest, FirstInstanceStartsTheSharedObjectsAndTheLastReleasesThem) {
    // Written before any instance exists, so the first instance's start-up reads "fanson" as "0",
    // as checked below.
    test::writeBytes(folder.path("Obel V2.prefs"), "fanson:0\r\n");

    auto first = std::make_unique<TestInstrument>();
    EXPECT_EQ(VstInstInterface::getInstanceCount(), 1);
    EXPECT_TRUE(MessageThread::isRunning());
    ASSERT_NE(getPreferencesIfCreated(), nullptr);
    EXPECT_EQ(getPreferences()->getValue("fanson"), "0");
    EXPECT_EQ(first->getPreferencesPath(), folder.path("Obel V2.prefs").string());
    EXPECT_EQ(first->getAutoloadFolder(), folder.path("autoload").string());
    // The autoload path is only reported: nothing creates the folder yet.
    EXPECT_FALSE(std::filesystem::exists(folder.path("autoload")));

    auto second = std::make_unique<TestInstrument>();
    // Changed while two instances share the preferences; the first instance's release must neither
    // save nor drop them.
    getPreferences()->setValue("fanson", 1);
    first.reset();
    EXPECT_TRUE(MessageThread::isRunning()) << "the second instance still needs it";
    EXPECT_NE(PresetDatabase::instance(), nullptr);

    // The last release stops the message thread, frees the database and preferences, and saves the
    // value set above in the file's own format: "fanson:1\r\n".
    second.reset();
    EXPECT_EQ(VstInstInterface::getInstanceCount(), 0);
    EXPECT_FALSE(MessageThread::isRunning());
    EXPECT_EQ(PresetDatabase::instance(), nullptr);
    EXPECT_EQ(getPreferencesIfCreated(), nullptr);
    EXPECT_EQ(test::readBytes(folder.path("Obel V2.prefs")), "fanson:1\r\n") << "released preferences are saved";
}

TEST_F(VstInstInterfaceTest, ControlFolderIsTakenByTheFirstInstanceThatFindsIt) {
    auto first = std::make_unique<TestInstrument>();
    // The first instance found no control folder, so the shared repository has an empty folder.
    EXPECT_EQ(ControlMapRepository::instance()->folder(), "") << "no control folder yet";

    // Created only after the first instance: the second instance's start-up finds it and hands it
    // to the repository that both instances share.
    std::filesystem::create_directories(folder.path("control"));
    auto second = std::make_unique<TestInstrument>();
    EXPECT_EQ(ControlMapRepository::instance()->folder(), folder.path("control").string());
}

}  // namespace
}  // namespace obel
