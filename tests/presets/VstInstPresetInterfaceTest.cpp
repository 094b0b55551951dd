// The preset-interface base: shared database, selection following tree changes, name copies.
#include "presets/PresetDatabase.h"
#include "presets/VstInstPresetInterface.h"
#include "tests/support/presets/LibraryProcess.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace obel {
namespace {

// Stands in for the plug-in: a selection takes position and names from the database.
class TestInstrument : public VstInstPresetInterface {
public:
    // Each override records its call and then moves through take. selectPreset keeps the current
    // bank and sub-bank, and selectSubBank lands on preset 0.
    void selectProgram(int bank, int subBank, int preset) override {
        calls += "program(" + std::to_string(bank) + "," + std::to_string(subBank) + "," + std::to_string(preset) + ")";
        take(bank, subBank, preset);
    }
    void selectPreset(int preset) override {
        calls += "preset(" + std::to_string(preset) + ")";
        take(getCurrentBank(), getCurrentSubBank(), preset);
    }
    void selectSubBank(int subBank) override {
        calls += "subBank(" + std::to_string(subBank) + ")";
        take(getCurrentBank(), subBank, 0);
    }
    // Returning 0 without saving lets a test see from calls exactly when the interface asks for a
    // save.
    int saveProgram() override {
        calls += "save";
        return 0;
    }

    // As the plug-in's selection, which holds the place it chose.
    void take(int bank, int subBank, int preset) {
        setCurrentPosition(bank, subBank, preset);
        // The names are read from the shared database at the position just set, so they must come
        // after setCurrentPosition.
        setCurrentNames(bankNameAt(bank), subBankNameAt(bank, subBank), presetNameAt(bank, subBank, preset));
        holdCurrentPlace();
    }

    std::string position() const {
        return std::to_string(getCurrentBank()) + "," + std::to_string(getCurrentSubBank()) + "," +
               std::to_string(getCurrentPreset());
    }

    std::string calls;
};

// Every test builds its library in a fresh folder. The destructor releases the shared database, so
// the next test loads one from its own folder.
class VstInstPresetInterfaceTest : public ::testing::Test {
protected:
    VstInstPresetInterfaceTest() { test::writeFixtureLibrary(folder); }
    ~VstInstPresetInterfaceTest() override { VstInstPresetInterface::releaseDatabase(); }

    test::TempDataFolder folder;
};

// A bank created through PresetDatabase::instance() shows in the second instance's count, which
// goes from 3 to 4. The database outlives both instances. Removing ambt.dat and seeing it back
// shows that the release writes it again.
TEST_F(VstInstPresetInterfaceTest, InstancesShareOneDatabaseUntilTheRelease) {
    {
        TestInstrument first;
        TestInstrument second;
        EXPECT_EQ(first.getBankCount(), 3);
        std::string name = "Brass", sub, preset;
        PresetDatabase::instance()->createBank(name, sub, preset);
        EXPECT_EQ(second.getBankCount(), 4);
        EXPECT_TRUE(second.hasBankNamed("Brass"));
        EXPECT_TRUE(second.hasPresetNamed("Glass", 0, 0));
        EXPECT_FALSE(second.hasSubBankNamed("Pads", 3));  // "All" holds no stored sub-banks
    }
    ASSERT_NE(PresetDatabase::instance(), nullptr);
    std::filesystem::remove(folder.path("ambt.dat"));
    VstInstPresetInterface::releaseDatabase();
    EXPECT_EQ(PresetDatabase::instance(), nullptr);
    EXPECT_TRUE(std::filesystem::exists(folder.path("ambt.dat")));
}

TEST_F(VstInstPresetInterfaceTest, NamesAreCopiedIntoThirtyTwoBytes) {
    TestInstrument instrument;
    const std::string longName(40, 'L');
    ASSERT_EQ(PresetDatabase::instance()->renameBank(longName, 1), kPresetOk);
    // The buffer is 32 bytes. The 40-byte name comes back as 31 bytes plus a terminator, and an
    // index past the banks gives "Error".
    char buffer[VstInstPresetInterface::kShortNameSize];
    std::memset(buffer, 'x', sizeof buffer);
    instrument.getBankName(buffer, 1);
    EXPECT_EQ(std::string(buffer), std::string(31, 'L'));
    instrument.getBankName(buffer, 2);
    EXPECT_STREQ(buffer, "All");
    instrument.getBankName(buffer, 9);
    EXPECT_STREQ(buffer, "Error");
    // With the buffer first filled with 'x', all 32 bytes are checked: the copy of "All"
    // zero-fills everything after the name.
    std::memset(buffer, 'x', sizeof buffer);
    instrument.getBankName(buffer, 2);
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string("All") + std::string(29, '\0'));

    instrument.selectProgram(0, 0, 1);
    // -1 stands for the current bank and sub-bank. With 0,0,1 selected, preset 1 of Strings/Pads
    // is Glass, and sub-bank 1 of Strings is Leads.
    instrument.getPresetName(buffer, 1, -1, -1);
    EXPECT_STREQ(buffer, "Glass");
    instrument.getSubBankName(buffer, 1, -1);
    EXPECT_STREQ(buffer, "Leads");
}

TEST_F(VstInstPresetInterfaceTest, SelectionFollowsDeletions) {
    TestInstrument instrument;
    instrument.selectProgram(0, 0, 1);  // Strings / Pads / Glass
    std::string name = "Amber";
    PresetDatabase::instance()->createPreset(name, 0, 0);  // the sub-bank is now Amber, Glass, Warm
    // Amber sorts first and Warm moves last, so Glass keeps index 1.
    EXPECT_EQ(instrument.position(), "0,0,1");

    instrument.calls.clear();
    // Deleting Amber, which sits before the current preset, only shifts the index from 1 to 0. No
    // select call is made.
    EXPECT_EQ(instrument.deletePreset(0, 0, 0), kPresetOk);  // another preset goes
    EXPECT_EQ(instrument.position(), "0,0,0");
    EXPECT_EQ(instrument.calls, "");
    // Deleting the current preset makes a new selection through selectPreset(0).
    EXPECT_EQ(instrument.deletePreset(0, 0, 0), kPresetOk);  // the current one goes
    EXPECT_EQ(instrument.calls, "preset(0)");
    EXPECT_EQ(instrument.position(), "0,0,0");

    instrument.selectProgram(1, 0, 0);  // Mine / Pads / Soft
    // Strings sits before Mine, so the current bank index drops from 1 to 0, and the name confirms
    // it is still Mine.
    EXPECT_EQ(instrument.deleteBank(0), kPresetOk);
    EXPECT_EQ(instrument.position(), "0,0,0");
    char buffer[VstInstPresetInterface::kShortNameSize];
    instrument.getBankName(buffer, instrument.getCurrentBank());
    EXPECT_STREQ(buffer, "Mine");

    instrument.calls.clear();
    // Deleting the current bank makes the selection anew at 0,0,0. An out-of-range bank returns
    // kPresetNotFound.
    EXPECT_EQ(instrument.deleteBank(0), kPresetOk);
    EXPECT_EQ(instrument.calls, "program(0,0,0)");
    EXPECT_EQ(instrument.deleteBank(5), kPresetNotFound);
}

TEST_F(VstInstPresetInterfaceTest, RenamesSaveUnderTheNewNameAndRefuseBadOnes) {
    TestInstrument instrument;
    instrument.selectProgram(0, 0, 0);  // Warm
    instrument.calls.clear();
    // Renaming the current preset asks for a save. Zinc sorts after Glass, so the selection
    // follows it to index 1, and getSavedNames reports the new name.
    EXPECT_EQ(instrument.renameCurrentPreset("Zinc", 0, 0, 0), 0);
    EXPECT_EQ(instrument.calls, "save");
    EXPECT_EQ(instrument.position(), "0,0,1");  // sorted after Glass
    char bank[32], sub[32], preset[32];
    instrument.getSavedNames(bank, sub, preset);
    EXPECT_STREQ(preset, "Zinc");

    instrument.calls.clear();
    // Refused names stop before any save: calls stays empty, and the name file still holds Zinc
    // followed by a NUL.
    EXPECT_EQ(instrument.renameCurrentPreset("../evil", 0, 0, 1), kPresetInvalidName);
    EXPECT_EQ(instrument.renameCurrentBank("ends in a blank ", 0), kPresetInvalidName);
    EXPECT_EQ(instrument.calls, "");
    EXPECT_STREQ(instrument.presetNameAt(0, 0, 1), "Zinc");
    EXPECT_EQ(test::readBytes(folder.path("save/P0/B0/I1/NomInstrument")), std::string("Zinc") + '\0');
}

// A rename by position names the element the caller saw, wherever it is after another process changed
// the library (here made a bank that sorts before it, so those positions now name that bank's elements):
// that element is renamed, never the one now at its positions. Each level, not the current one.
TEST_F(VstInstPresetInterfaceTest, ARenameByPositionRenamesTheElementTheCallerSaw) {
    // Each level renames by position 1, which meant Mine before the other process ran, and gives
    // the tree expected afterwards. Alpha must be left as it is.
    const struct {
        const char* what;
        std::function<int(TestInstrument&)> rename;
        std::string tree;
    } levels[] = {
        {"a bank", [](TestInstrument& instrument) { return instrument.renameCurrentBank("Zed", 1); },
         "Strings*[Pads{Warm,Glass}Leads{Saw}]Alpha[Keys{Ep}]Zed[Pads{Soft}]"},
        {"a sub-bank", [](TestInstrument& instrument) { return instrument.renameCurrentSubBank("Zed", 1, 0); },
         "Strings*[Pads{Warm,Glass}Leads{Saw}]Alpha[Keys{Ep}]Mine[Zed{Soft}]"},
        {"a preset", [](TestInstrument& instrument) { return instrument.renameCurrentPreset("Zed", 1, 0, 0); },
         "Strings*[Pads{Warm,Glass}Leads{Saw}]Alpha[Keys{Ep}]Mine[Pads{Zed}]"},
    };
    for (const auto& level : levels) {
        SCOPED_TRACE(level.what);
        // Every level gets its own library, because each rename changes it on disk. This folder's
        // environment overrides the fixture's.
        test::TempDataFolder library;
        test::writeFixtureLibrary(library);
        // Without this removal, the bank that closes the gap would also bring P3's bank into the
        // library, and the expected trees would list it.
        std::filesystem::remove_all(library.path("save/P3"));  // behind the gap the new bank closes
        {
            TestInstrument instrument;
            instrument.selectProgram(0, 0, 0);  // Strings / Pads / Warm
            ASSERT_STREQ(instrument.bankNameAt(1), "Mine");
            // Alpha sorts before Mine, so in the library index 1 now names Alpha, while the
            // instance still saw Mine there.
            test::runLibraryProcess(OBEL_LIBRARY_PROCESS, {"new-bank", "Alpha"});  // Mine to P2
            EXPECT_EQ(level.rename(instrument), kPresetOk);
            EXPECT_EQ(test::treeText(*PresetDatabase::instance()), level.tree);
        }
        // Releasing before the next level makes its instance load the database from that level's
        // new folder.
        VstInstPresetInterface::releaseDatabase();
    }
}

}  // namespace
}  // namespace obel
