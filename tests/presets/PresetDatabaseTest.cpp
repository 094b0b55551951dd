// Preset database on disk: loading, tree operations, exact folder trees and name files, "All".
#include "presets/PresetDatabase.h"
#include "tests/support/presets/LibraryListing.h"
#include "presets/PresetPaths.h"
#include "tests/support/presets/PresetLibraryFixture.h"
#include "tests/support/presets/FindElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>

namespace obel {
namespace {

using test::readBytes;

struct RecordingListener : PresetTreeListener {
    void bankListChanged() override { calls += "B"; }
    void subBankListChanged() override { calls += "S"; }
    void presetListChanged() override { calls += "P"; }
    std::string calls;
};

class PresetDatabaseTest : public ::testing::Test {
protected:
    PresetDatabaseTest() { test::writeFixtureLibrary(folder); }

    test::TempDataFolder folder;
    PathSettings settings;
    const std::string nul = std::string(1, '\0');
};

TEST_F(PresetDatabaseTest, LoadsTheFolderTreeUpToTheFirstGapAndWritesTheCache) {
    PresetDatabase db(settings);
    EXPECT_EQ(test::treeText(db), "Strings*[Pads{Warm,Glass}Leads{Saw}]Mine[Pads{Soft}]");
    EXPECT_EQ(readBytes(folder.path("ambt.dat")), test::fixtureCacheBytes());

    EXPECT_EQ(db.bankCount(), 3);
    EXPECT_STREQ(db.bankName(2), "All");
    EXPECT_STREQ(db.bankName(3), "Error");
    EXPECT_STREQ(db.bankName(-1), "Error");
    EXPECT_FALSE(db.isUserBank(2));
    EXPECT_STREQ(db.presetName(0, 5, 0), "Error");
    EXPECT_EQ(db.presetCount(0, 9), -1);
    EXPECT_EQ(db.presetCount(2, 9), 0);

    // "All": one sub-bank per name, presets of every bank in order, each with its origin.
    ASSERT_EQ(db.subBankCount(2), 2);
    EXPECT_STREQ(db.subBankName(2, 0), "Pads");
    EXPECT_EQ(db.presetCount(2, 0), 3);
    const Preset* soft = db.getPreset(2, 0, 2);
    EXPECT_EQ(soft->getName(), "Soft");
    EXPECT_EQ(soft->getOriginBank(), 1);
    EXPECT_EQ(soft->getOriginSubBank(), 0);
    EXPECT_EQ(soft->getOriginPreset(), 0);
    EXPECT_EQ(db.getPreset(2, 0, 1)->getOriginPreset(), 1);
}

TEST_F(PresetDatabaseTest, CreateGivesUniqueNamesSortedFoldersAndNameFiles) {
    PresetDatabase db(settings);
    RecordingListener listener;
    db.addListener(&listener);

    std::string bank, sub, preset;
    EXPECT_EQ(db.createBank(bank, sub, preset), kPresetOk);
    EXPECT_EQ(bank, "Default0");
    EXPECT_EQ(listener.calls, "PSB");
    EXPECT_EQ(test::treeText(db), "Strings*[Pads{Warm,Glass}Leads{Saw}]Default0[Default0{Default0}]Mine[Pads{Soft}]");
    EXPECT_EQ(readBytes(folder.path("save/P1/NomPreset")), "Default0");
    EXPECT_EQ(readBytes(folder.path("save/P1/B0/NomBanque")), "Default0");
    EXPECT_EQ(readBytes(folder.path("save/P1/B0/I0/NomInstrument")), "Default0");
    EXPECT_EQ(readBytes(folder.path("save/P1/B0/I0/Parametres")), "Nom de l'instrument : Default0\n");
    EXPECT_EQ(readBytes(folder.path("save/P2/NomPreset")), "Mine");
    EXPECT_EQ(readBytes(folder.path("save/P2/B0/I0/NomInstrument")), "Soft");

    std::string again;
    db.createBank(again, sub, preset);
    EXPECT_EQ(again, "Default1");

    std::string lead = "Warm";
    EXPECT_EQ(db.createPreset(lead, 0, 0), kPresetOk);
    EXPECT_EQ(lead, "Warm0");
    std::string lead2 = "Warm";
    db.createPreset(lead2, 0, 0);
    EXPECT_EQ(lead2, "Warm1");
    // Sorted Glass, Warm, Warm0, Warm1; each folder keeps its own files.
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/NomInstrument")), "Glass" + nul);
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/Parametres")), "glass parameters\n");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I1/Parametres")), "warm parameters\n");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I2/NomInstrument")), "Warm0");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I3/NomInstrument")), "Warm1");

    std::string pads = "Arp", first = "One";
    EXPECT_EQ(db.createSubBank(pads, first, 0), kPresetOk);
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/NomBanque")), "Arp");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/NomInstrument")), "One");
    EXPECT_EQ(readBytes(folder.path("save/P0/B1/NomBanque")), "Leads" + nul);
    EXPECT_EQ(readBytes(folder.path("save/P0/B2/NomBanque")), "Pads");

    std::string missing;
    EXPECT_EQ(db.createPreset(missing, 0, 7), kPresetNotFound);
    EXPECT_EQ(db.createSubBank(missing, missing, 9), kPresetNotFound);
}

TEST_F(PresetDatabaseTest, RenameAndDeleteKeepFolderNumbersEqualToPositions) {
    PresetDatabase db(settings);
    RecordingListener listener;
    db.addListener(&listener);

    EXPECT_EQ(db.renameBank("Alpha", 1), kPresetOk);  // a user bank still sorts after the factory one
    EXPECT_EQ(readBytes(folder.path("save/P1/NomPreset")), "Alpha" + nul);
    EXPECT_EQ(db.renameBank("Zeta", 0), kPresetOk);
    EXPECT_EQ(readBytes(folder.path("save/P0/NomPreset")), "Zeta FACTORY" + nul);
    EXPECT_EQ(test::treeText(db), "Zeta*[Pads{Warm,Glass}Leads{Saw}]Alpha[Pads{Soft}]");

    EXPECT_EQ(db.renamePreset("Glass", 0, 0, 0), kPresetOk);  // duplicates are allowed by rename
    EXPECT_EQ(test::treeText(db), "Zeta*[Pads{Glass,Glass}Leads{Saw}]Alpha[Pads{Soft}]");
    EXPECT_EQ(db.renameSubBank("Bass", 0, 1), kPresetOk);
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/NomBanque")), "Bass" + nul);
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/NomInstrument")), "Saw");

    listener.calls.clear();
    EXPECT_EQ(db.deleteBank(0), kPresetOk);
    EXPECT_EQ(listener.calls, "B");
    EXPECT_EQ(test::treeText(db), "Alpha[Pads{Soft}]");
    const std::vector<std::string> left{"P0/",
                                        "P0/.element",
                                        "P0/.element-*",
                                        "P0/B0/",
                                        "P0/B0/.element",
                                        "P0/B0/.element-*",
                                        "P0/B0/I0/",
                                        "P0/B0/I0/.element",
                                        "P0/B0/I0/.element-*",
                                        "P0/B0/I0/.element-*=*",
                                        "P0/B0/I0/NomInstrument",
                                        "P0/B0/I0/Parametres",
                                        "P0/B0/NomBanque",
                                        "P0/NomPreset",
                                        "P3/",
                                        "P3/B0/",
                                        "P3/B0/I0/",
                                        "P3/B0/I0/NomInstrument",
                                        "P3/B0/NomBanque",
                                        "P3/NomPreset"};
    EXPECT_EQ(test::listLibraryTree(folder.path("save")), left);

    std::string a = "A", b = "B";
    db.createPreset(b, 0, 0);
    db.createPreset(a, 0, 0);
    EXPECT_EQ(test::treeText(db), "Alpha[Pads{A,B,Soft}]");
    EXPECT_EQ(db.deletePreset(0, 0, 1), kPresetOk);
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I1/NomInstrument")), "Soft");
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/P0/B0/I2")));
    EXPECT_EQ(db.deleteSubBank(0, 0), kPresetOk);
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/P0/B0")));
    EXPECT_EQ(db.deleteSubBank(0, 0), kPresetNotFound);
    EXPECT_EQ(db.deletePreset(5, 0, 0), kPresetNotFound);
    EXPECT_EQ(db.renamePreset("x", 0, 0, 0), kPresetNotFound);
}

TEST_F(PresetDatabaseTest, NamesThatWouldNotSurviveTheDiskAreRefused) {
    PresetDatabase db(settings);
    const auto before = test::listTree(folder.path("save"));
    // A name file gives the name back whole, up to a NUL and less the blanks and line end after it.
    const std::string bad[] = {"",   "ends in a blank ",    "a/b",          "..\\x",
                               "..", std::string(200, 'n'), "line end\r\n", std::string("nul\0inside", 10)};
    for (const auto& name : bad) {
        EXPECT_EQ(db.renameBank(name, 0), kPresetInvalidName) << name;
        EXPECT_EQ(db.renamePreset(name, 0, 0, 0), kPresetInvalidName) << name;
        if (name.empty()) continue;  // an empty name asks for a default one when creating
        std::string requested = name, sub, preset;
        EXPECT_EQ(db.createBank(requested, sub, preset), kPresetInvalidName) << name;
        EXPECT_EQ(db.createPreset(requested, 0, 0), kPresetInvalidName) << name;
    }
    EXPECT_EQ(test::treeText(db), "Strings*[Pads{Warm,Glass}Leads{Saw}]Mine[Pads{Soft}]");
    EXPECT_EQ(test::listTree(folder.path("save")), before);
    EXPECT_EQ(readBytes(folder.path("save/P0/NomPreset")), "Strings FACTORY" + nul);
}

// A bank's name file ends in the type word "FACTORY" exactly when the bank is a factory bank: no act of
// the library's that names a user bank (a rename, a create, a save that makes or renames its bank)
// leaves one that reads back as a factory bank, and a factory bank stays one whatever its name. The
// library lists every bank alike before and after it is read again from the folders.
TEST_F(PresetDatabaseTest, NoUserBankReadsBackAsAFactoryBank) {
    const auto save = [](PresetDatabase& db, int b, int s, int p, const std::string& bank) {
        PresetDatabase::ElementNames names{bank, "Pads", "Soft"};
        return db.savePreset(b, s, p, names, [](const PresetDatabase::ElementNames&) {
            return PresetDatabase::PresetFiles{{kParametresFile, "VOLUME 1.0\n"}};
        });
    };
    const struct {
        const char* what;
        std::function<int(PresetDatabase&)> act;
        int result;
    } acts[] = {
        {"a user bank renamed", [](PresetDatabase& db) { return db.renameBank("Brass FACTORY", db.findBank("Mine")); },
         kPresetInvalidName},
        {"a user bank renamed, a tab before the word",
         [](PresetDatabase& db) { return db.renameBank("Brass\tFACTORY", db.findBank("Mine")); }, kPresetInvalidName},
        {"a bank created",
         [](PresetDatabase& db) {
             std::string bank = "Brass FACTORY", sub, preset;
             return db.createBank(bank, sub, preset);
         },
         kPresetInvalidName},
        {"a bank a save makes", [&save](PresetDatabase& db) { return save(db, -1, -1, -1, "Brass FACTORY"); },
         kPresetInvalidName},
        {"a user bank a save renames",
         [&save](PresetDatabase& db) { return save(db, db.findBank("Mine"), 0, 0, "Brass FACTORY"); },
         kPresetInvalidName},
        {"a user bank named with the word inside its name",
         [](PresetDatabase& db) { return db.renameBank("FACTORY Brass", db.findBank("Mine")); }, kPresetOk},
        {"a factory bank renamed", [](PresetDatabase& db) { return db.renameBank("Old FACTORY", 0); }, kPresetOk},
    };
    std::string listed;
    {
        PresetDatabase db(settings);
        for (const auto& act : acts) EXPECT_EQ(act.act(db), act.result) << act.what;
        listed = test::treeText(db);
    }
    EXPECT_EQ(listed, "Old FACTORY*[Pads{Warm,Glass}Leads{Saw}]FACTORY Brass[Pads{Soft}]");
    std::filesystem::remove(folder.path("ambt.dat"));
    PresetDatabase again(settings);
    EXPECT_EQ(test::treeText(again), listed) << "read again from the folders";
}

// A preset saved anew (the one the player held went) takes any name the library holds, up to the
// longest a name file gives back, 512 bytes; one a sibling has takes a number within that length, its
// stem cut before a character, never inside one. Read again, the library lists each whole, none alike.
TEST_F(PresetDatabaseTest, APresetSavedAnewTakesAnyNameTheLibraryHolds) {
    const std::string longest(512, 'L'), accented = std::string(510, 'x') + "\xC3\xA9";
    const struct {
        std::string asked, given;
    } cases[] = {
        {"Lead " + std::string(295, 'x'), "Lead " + std::string(295, 'x')},
        {longest, longest},
        {longest, std::string(511, 'L') + "0"},
        {accented, accented},
        {accented, std::string(510, 'x') + "0"},
    };
    std::vector<std::string> listed;
    {
        PresetDatabase db(settings);
        for (const auto& c : cases) {
            int b = db.findBank("Mine"), s = 0, p = -1;
            PresetDatabase::ElementNames names{"Mine", "Pads", c.asked};
            ASSERT_EQ(db.savePreset(b, s, p, names,
                                    [](const PresetDatabase::ElementNames&) {
                                        return PresetDatabase::PresetFiles{{kParametresFile, "VOLUME 1.0\n"}};
                                    }),
                      kPresetOk)
                << c.asked.size();
            EXPECT_EQ(names.preset, c.given);
            EXPECT_STREQ(db.presetName(b, s, p), c.given.c_str());
        }
        for (int p = 0; p < db.presetCount(db.findBank("Mine"), 0); ++p)
            listed.emplace_back(db.presetName(db.findBank("Mine"), 0, p));
    }
    std::vector<std::string> expected{"Soft"};
    for (const auto& c : cases) expected.push_back(c.given);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    std::filesystem::remove(folder.path("ambt.dat"));
    PresetDatabase again(settings);
    std::vector<std::string> readAgain;
    for (int p = 0; p < again.presetCount(again.findBank("Mine"), 0); ++p)
        readAgain.emplace_back(again.presetName(again.findBank("Mine"), 0, p));
    EXPECT_EQ(readAgain, expected);
}

TEST_F(PresetDatabaseTest, ReleaseRewritesTheCacheFromTheFolders) {
    {
        PresetDatabase db(settings);
        std::string bank = "New", sub = "S", preset = "P";
        db.createBank(bank, sub, preset);
    }
    // The new bank fills the gap at P2, so the bank behind it (P3) is part of the library again.
    const auto expected =
        test::sealedCache(test::chunk("OBEL", "0000") + test::chunk("NBBK", "04") +
                          test::unsealedFixtureCacheBytes().substr(test::chunk("OBEL", "0000").size() + 8) +
                          test::chunk("BANK", "New") + test::chunk("TYPE", "USER") + test::chunk("NBSB", "01") +
                          test::chunk("SBNK", "S") + test::chunk("NBPR", "01") + test::chunk("PRST", "P") +
                          test::chunk("BANK", "Hidden") + test::chunk("TYPE", "USER") + test::chunk("NBSB", "01") +
                          test::chunk("SBNK", "Gone") + test::chunk("NBPR", "01") + test::chunk("PRST", "Lost"));
    EXPECT_EQ(readBytes(folder.path("ambt.dat")), expected);
    EXPECT_FALSE(std::filesystem::exists(folder.path("session.dat")));  // no running markers: not a lone instance

    PresetDatabase again(settings);
    EXPECT_EQ(test::treeText(again), "Strings*[Pads{Warm,Glass}Leads{Saw}]Mine[Pads{Soft}]New[S{P}]Hidden[Gone{Lost}]");
}

// Names that fit more than one element of a level name none of them: a look-up by names takes no first.
TEST_F(PresetDatabaseTest, NamesThatFitTwoElementsFindNeither) {
    PresetDatabase db(settings);
    ASSERT_EQ(db.renamePreset("Warm", 0, 0, 1), kPresetOk);  // renames do not make names unique
    ASSERT_EQ(test::treeText(db), "Strings*[Pads{Warm,Warm}Leads{Saw}]Mine[Pads{Soft}]");
    int b = -1, s = -1, p = -1;
    EXPECT_FALSE(test::findElement(db, {"Strings", "Pads", "Warm"}, b, s, p));
    EXPECT_TRUE(test::findElement(db, {"Strings", "Leads", "Saw"}, b, s, p));
    EXPECT_EQ(p, 0);
    ASSERT_EQ(db.renameBank("Mine", 0), kPresetOk);
    EXPECT_FALSE(test::findElement(db, {"Mine", "", ""}, b, s, p));
}

}  // namespace
}  // namespace obel
