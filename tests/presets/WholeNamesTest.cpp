// Names read whole from their name files: what a name file gives, a name cache that lists first words,
// a level that the whole names put out of order.
#include "presets/PresetDatabase.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace obel {
namespace {

using test::chunk;
using test::readBytes;
using test::writeBytes;

const std::string nul(1, '\0');

class WholeNamesTest : public ::testing::Test {
protected:
    // save/P0 "My Bank": B0 "Pads One" {Lead A, Lead B}, B1 "Pads Two" {Warm Pad 1}.
    void writeMyBank() const {
        test::writeFiles(folder.dataFolder(), {{"save/P0/NomPreset", "My Bank"},
                                               {"save/P0/B0/NomBanque", "Pads One"},
                                               {"save/P0/B0/I0/NomInstrument", "Lead A"},
                                               {"save/P0/B0/I0/Parametres", ""},
                                               {"save/P0/B0/I1/NomInstrument", "Lead B" + nul},
                                               {"save/P0/B0/I1/Parametres", ""},
                                               {"save/P0/B1/NomBanque", "Pads Two"},
                                               {"save/P0/B1/I0/NomInstrument", "Warm Pad 1"},
                                               {"save/P0/B1/I0/Parametres", ""}});
    }

    test::TempDataFolder folder;
    PathSettings settings;
};

// Every byte up to the NUL or the end, less a hand-made file's blanks and line end after the name; a
// bank's type word after a blank marks a factory bank and is no part of its name.
TEST_F(WholeNamesTest, ANameFileGivesEveryByteOfItsName) {
    const struct {
        const char* what;
        std::string bytes;
        std::string bank;   // as the bank's name, "*" after a factory bank's
        std::string other;  // as a sub-bank's or preset's name
    } cases[] = {
        {"two words", "My Bank", "My Bank", "My Bank"},
        {"as a rename writes it", "My Bank" + nul, "My Bank", "My Bank"},
        {"bytes after the NUL", "Lead A" + nul + "Lead", "Lead A", "Lead A"},
        {"a hand-made line end", "My Bank\n", "My Bank", "My Bank"},
        {"blanks and a CR LF after the name", "My Bank \t\r\n", "My Bank", "My Bank"},
        {"blanks and a line end inside", "Two  Words\nand more", "Two  Words\nand more", "Two  Words\nand more"},
        {"a factory bank as a rename writes it", "Old Strings FACTORY" + nul, "Old Strings*", "Old Strings FACTORY"},
        {"a factory bank written by hand", "Old Strings FACTORY\r\n", "Old Strings*", "Old Strings FACTORY"},
        {"the type word alone", "FACTORY", "FACTORY", "FACTORY"},
        {"the type word in a name", "FACTORYMADE", "FACTORYMADE", "FACTORYMADE"},
        {"bytes past the word range", "Caf\xC3\xA9 {1}", "Caf\xC3\xA9 {1}", "Caf\xC3\xA9 {1}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder.dataFolder());
        test::writeFiles(folder.dataFolder(), {{"save/P0/NomPreset", c.bytes},
                                               {"save/P0/B0/NomBanque", c.bytes},
                                               {"save/P0/B0/I0/NomInstrument", c.bytes},
                                               {"save/P0/B0/I0/Parametres", ""}});
        PresetDatabase db(settings);
        EXPECT_EQ(test::treeText(db), c.bank + "[" + c.other + "{" + c.other + "}]");
    }
}

// The previous version listed first words and wrote its cache in the same chunks: a cache of it, kept by
// a clean close (and written back by that version at its close, after reading one of this version) is
// not taken for the names. This version's cache, which ends with the fingerprint of its chunks, is.
TEST_F(WholeNamesTest, ACacheOfFirstWordsIsNotTakenForTheNames) {
    writeMyBank();
    const std::string header = chunk("OBEL", "0000");
    const auto cacheOf = [&](const std::string& bank, const std::string& pads, const std::string& a,
                             const std::string& b, const std::string& two, const std::string& warm) {
        return header + chunk("NBBK", "01") + chunk("BANK", bank) + chunk("TYPE", "USER") + chunk("NBSB", "02") +
               chunk("SBNK", pads) + chunk("NBPR", "02") + chunk("PRST", a) + chunk("PRST", b) + chunk("SBNK", two) +
               chunk("NBPR", "01") + chunk("PRST", warm);
    };
    const std::string whole = cacheOf("My Bank", "Pads One", "Lead A", "Lead B", "Pads Two", "Warm Pad 1");
    std::string changedAfterItsSeal = test::sealedCache(whole);
    changedAfterItsSeal.replace(changedAfterItsSeal.find("Lead B"), 6, "Lead C");
    const struct {
        const char* what;
        std::string cache;
        const char* listed;
    } cases[] = {
        {"the previous version's cache", cacheOf("My", "Pads", "Lead", "Lead", "Pads", "Warm"),
         "My Bank[Pads One{Lead A,Lead B}Pads Two{Warm Pad 1}]"},
        {"this version's chunks without their seal", whole, "My Bank[Pads One{Lead A,Lead B}Pads Two{Warm Pad 1}]"},
        {"this version's cache changed after its seal", changedAfterItsSeal,
         "My Bank[Pads One{Lead A,Lead B}Pads Two{Warm Pad 1}]"},
        {"this version's cache",
         test::sealedCache(cacheOf("Cached Bank", "Pads One", "Lead A", "Lead B", "Pads Two", "Warm Pad 1")),
         "Cached Bank[Pads One{Lead A,Lead B}Pads Two{Warm Pad 1}]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(folder.path("ambt.dat"), c.cache);
        writeBytes(folder.path("session.dat"), "");  // the last close was clean: a cache it can is trusted
        {
            PresetDatabase db(settings);
            EXPECT_EQ(test::treeText(db), c.listed);
        }
    }
    // The close writes this version's cache of the folders.
    EXPECT_EQ(readBytes(folder.path("ambt.dat")), test::sealedCache(whole));
}

// Sorted by first words, as the previous version kept it, "Lead Zed" before "Lead Z" is out of the
// order of its whole names: the opening that reads it so sorts it, in a change that is counted, so
// that another process reads the library again and finds each preset where it now is. A level out of
// order by either reading ("Keys" before "Alpha") is left as it is until its next change.
TEST_F(WholeNamesTest, ALevelTheWholeNamesPutOutOfOrderIsSortedInACountedChange) {
    test::writeFiles(folder.dataFolder(), {{"save/P0/NomPreset", "Mine"},
                                           {"save/P0/B0/NomBanque", "Keys"},
                                           {"save/P0/B0/I0/NomInstrument", "Lead X"},
                                           {"save/P0/B0/I0/Parametres", "VOLUME 1.0\n"},
                                           {"save/P0/B0/I1/NomInstrument", "Lead Z"},
                                           {"save/P0/B0/I1/Parametres", "VOLUME 0.5\n"},
                                           {"save/P0/B1/NomBanque", "Alpha"},
                                           {"save/P0/B1/I0/NomInstrument", "One"},
                                           {"save/P0/B1/I0/Parametres", ""}});
    PresetDatabase db(settings);
    ASSERT_EQ(test::treeText(db), "Mine[Keys{Lead X,Lead Z}Alpha{One}]");
    // Copied in by hand, as no change of the library: nothing counts it.
    writeBytes(folder.path("save/P0/B0/I0/NomInstrument"), "Lead Zed");

    PresetDatabase other(settings);
    EXPECT_EQ(test::treeText(other), "Mine[Keys{Lead Z,Lead Zed}Alpha{One}]");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/NomInstrument")), "Lead Z");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/Parametres")), "VOLUME 0.5\n");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I1/NomInstrument")), "Lead Zed");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I1/Parametres")), "VOLUME 1.0\n");

    EXPECT_EQ(db.syncWithOtherInstances(), kPresetOk);
    EXPECT_EQ(test::treeText(db), "Mine[Keys{Lead Z,Lead Zed}Alpha{One}]") << "the sort was counted";
    EXPECT_EQ(db.libraryVersion(), other.libraryVersion());
}

}  // namespace
}  // namespace obel
