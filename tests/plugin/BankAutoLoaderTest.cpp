// The bank auto-loader: files of the "autoload" folder imported once, at instance construction.
#include "plugin/BankAutoLoader.h"
#include "presets/PresetDatabase.h"
#include "tests/support/presets/BankFileFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace obel {
namespace {

using test::writeBytes;

class BankAutoLoaderTest : public ::testing::Test {
protected:
    BankAutoLoaderTest() {
        test::writeFixtureLibrary(folder);
        std::filesystem::remove_all(folder.path("save/P3"));  // no bank hidden behind a gap here
    }
    ~BankAutoLoaderTest() override { VstInstPresetInterface::releaseDatabase(); }

    // What a plug-in instance does at construction; the database goes with the last instance.
    void startInstance() {
        test::MinimalInstrument instrument;
        PresetLibraryAutoloadSupport support(instrument);
        autoloadUnderProcessLock(support, instrument.getPathSettings());
        bankNames.clear();
        for (int b = 0; b < instrument.getBankCount() - 1; ++b) bankNames.push_back(instrument.bankNameAt(b));
    }

    void unloadPlugin() { VstInstPresetInterface::releaseDatabase(); }

    test::TempDataFolder folder;
    test::MessageRecorder messages;
    std::vector<std::string> bankNames;
};

TEST_F(BankAutoLoaderTest, ABankFileIsImportedOnceAtStartAndNotOnTheNextLoad) {
    writeBytes(folder.path("autoload/Brass.kvt2"), test::brassBankFile());
    startInstance();
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));

    startInstance();  // a second instance in the same process
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));

    unloadPlugin();
    const auto library = test::listTree(folder.path("save"));
    startInstance();  // the next load reads the library from disk
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));
    EXPECT_EQ(test::listTree(folder.path("save")), library);
}

// A file whose bank is stored under another name than the file's is imported once, not again at
// every start under a further unique name.
TEST_F(BankAutoLoaderTest, AFileNamedOtherThanItsBankIsImportedOnce) {
    writeBytes(folder.path("autoload/Brass Collection.kvt2"), test::brassBankFile());
    for (int start = 0; start < 10; ++start) {
        startInstance();
        if (start % 3 == 2) unloadPlugin();  // now and then the library is read again from disk
    }
    startInstance();
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));
}

TEST_F(BankAutoLoaderTest, OnlyNewBankFilesDirectlyInTheFolderAreTried) {
    startInstance();  // no "autoload" folder at all
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Mine"}));
    unloadPlugin();

    writeBytes(folder.path("autoload/Mine.kvt2"), test::brassBankFile("Mine"));  // already a bank
    writeBytes(folder.path("autoload/Lead.kvt"), test::brassBankFile("Lead"));   // other extension
    writeBytes(folder.path("autoload/Keys.txt"), test::brassBankFile("Keys"));
    writeBytes(folder.path("autoload/sub/Pads.kvt2"), test::brassBankFile("Pads"));  // in a sub-folder
    writeBytes(folder.path("autoload/Broken.kvt2"), "OBEL");                         // corrupt: skipped
    writeBytes(folder.path("autoload/Brass.kvt2"), test::brassBankFile());
    startInstance();
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));
    EXPECT_TRUE(messages.messages.empty());  // failures at start are skipped without a message
}

}  // namespace
}  // namespace obel
