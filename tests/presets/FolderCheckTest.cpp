// The repair check of the save folder: numbering, defaults, and the user's own files left alone.
#include "presets/PresetDatabase.h"
#include "tests/support/presets/LibraryListing.h"
#include "tests/support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace obel {
namespace {

using test::readBytes;
using test::writeBytes;

// Fixture for the save-folder check. writeBank builds a minimal bank folder save/<name>: NomPreset
// holds the given name, and one sub-bank B0 holds one preset I0 with empty Parametres and Patch1.
class FolderCheckTest : public ::testing::Test {
protected:
    test::TempDataFolder folder;
    PathSettings settings;

    void writeBank(const std::string& folderName, const std::string& name) {
        writeBytes(folder.path("save/" + folderName + "/NomPreset"), name);
        writeBytes(folder.path("save/" + folderName + "/B0/NomBanque"), "S");
        writeBytes(folder.path("save/" + folderName + "/B0/I0/NomInstrument"), "P");
        writeBytes(folder.path("save/" + folderName + "/B0/I0/Parametres"), "");
        writeBytes(folder.path("save/" + folderName + "/B0/I0/Patch1"), "");
    }
};

// An empty save folder gets one bank, one sub-bank and one preset with default names, plus
// controlMidi.
TEST_F(FolderCheckTest, EmptySaveFolderBecomesOneDefaultPreset) {
    PresetDatabase db(settings);
    db.checkSaveFolder();
    EXPECT_EQ(test::listTree(folder.path("save")),
              (std::vector<std::string>{"P0/", "P0/B0/", "P0/B0/I0/", "P0/B0/I0/NomInstrument", "P0/B0/I0/Parametres",
                                        "P0/B0/I0/Patch1", "P0/B0/NomBanque", "P0/NomPreset", "controlMidi"}));
    EXPECT_EQ(readBytes(folder.path("save/P0/NomPreset")), "Default_Bank");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/NomBanque")), "Default_SubBank");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/NomInstrument")), "Default_Preset");
    // Parametres gets a name line, so the default preset never has an empty parameter file.
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I0/Parametres")), "Nom de l'instrument : Default_Preset\n")
        << "never an empty file";

    // A fresh database over the same folder loads the preset the check wrote.
    PresetDatabase reloaded(settings);
    EXPECT_STREQ(reloaded.presetName(0, 0, 0), "Default_Preset");
}

// The bank folders are named P-1, P4, P9, P01 and P1. They are renumbered by their number, giving
// P0 to P4. P01 and P1 share the number 1 and both stay, P01 first. Folders like Pad and X, and
// loose files, are left as they are.
TEST_F(FolderCheckTest, BankFoldersAreRenumberedInOrderAndStraysKept) {
    writeBank("P-1", "First");
    writeBank("P4", "Second");
    writeBank("P9", "Third");
    writeBank("P01", "Fourth");  // same number as P1: both are kept
    writeBank("P1", "Fifth");
    writeBytes(folder.path("save/Pad/x"), "x");
    writeBytes(folder.path("save/X/y"), "y");
    writeBytes(folder.path("save/stray.txt"), "stray");
    writeBytes(folder.path("save/presetCache.dat"), "cache");

    PresetDatabase db(settings);
    db.checkSaveFolder();
    // Expected order after the check: P-1 becomes P0, P01 becomes P1, P1 becomes P2, P4 becomes P3
    // and P9 becomes P4.
    const char* expected[] = {"First", "Fourth", "Fifth", "Second", "Third"};
    for (int b = 0; b < 5; ++b)
        EXPECT_EQ(readBytes(folder.path("save/P" + std::to_string(b) + "/NomPreset")), expected[b]) << b;
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/P5")));
    EXPECT_EQ(readBytes(folder.path("save/Pad/x")), "x");
    EXPECT_EQ(readBytes(folder.path("save/X/y")), "y");
    EXPECT_EQ(readBytes(folder.path("save/stray.txt")), "stray");
    EXPECT_EQ(readBytes(folder.path("save/presetCache.dat")), "cache");
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/controlMidi")));  // a kept file was there
}

// Patch files in any letter case and the user's own files stay in a preset folder. A preset
// lacking NomInstrument gets the default name with its Parametres untouched, and a sub-bank
// lacking NomBanque gets the default sub-bank name.
TEST_F(FolderCheckTest, PresetFoldersKeepPatchFilesAndGetMissingFiles) {
    writeBank("P0", "Bank");
    writeBytes(folder.path("save/P0/B0/I0/patch1"), "1");
    writeBytes(folder.path("save/P0/B0/I0/PATCH7"), "7");
    writeBytes(folder.path("save/P0/B0/I0/Notes.txt"), "notes");
    writeBytes(folder.path("save/P0/B0/I0/inner/file"), "inner");
    writeBytes(folder.path("save/P0/B0/I1/Parametres"), "VOLUME 5.000000e-01\n");  // no name file
    writeBytes(folder.path("save/P0/B1/I0/NomInstrument"), "Orphan");              // no NomBanque

    PresetDatabase db(settings);
    db.checkSaveFolder();
    // The library listing also shows the .element entries, given there as patterns with '*'.
    EXPECT_EQ(test::listLibraryTree(folder.path("save/P0/B0/I0")),
              (std::vector<std::string>{".element", ".element-*", ".element-*=*", "NomInstrument", "Notes.txt",
                                        "PATCH7", "Parametres", "Patch1", "inner/", "inner/file", "patch1"}));
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I1/NomInstrument")), "Default_Preset");
    EXPECT_EQ(readBytes(folder.path("save/P0/B0/I1/Parametres")), "VOLUME 5.000000e-01\n");
    EXPECT_EQ(readBytes(folder.path("save/P0/B1/NomBanque")), "Default_SubBank");
    EXPECT_EQ(readBytes(folder.path("save/P0/B1/I0/NomInstrument")), "Orphan");
}

// A library with the user's own files among the presets, at every level: after the check every one
// of them is still there, byte for byte, while the tree itself is renumbered and completed. Only the
// staging folder an interrupted bank import left behind is removed.
TEST_F(FolderCheckTest, UserFilesSurviveTheCheckByteForByte) {
    writeBank("P0", "Bank");
    writeBank("P2", "Later");  // renumbered to P1 through a temporary name a user folder already has
    // User files at every level of the tree, including a folder named "1", which the renumbering
    // of P2 to P1 must not disturb.
    const std::map<std::string, std::string> userFiles = {
        {"save/README.txt", "read me"},
        {"save/Backup/P0/NomPreset", "Old"},
        {"save/Backup/P0/B0/I0/Parametres", "VOLUME 1\n"},
        {"save/P0 copy/NomPreset", "Copy"},
        {"save/1/keep", "a user's folder named like a temporary one"},
        {"save/P0/notes.txt", "bank notes"},
        {"save/P0/Extra/file", "extra"},
        {"save/P0/B0/list.txt", "sub-bank list"},
        {"save/P0/B0/I0/Notes.txt", "preset notes"},
        {"save/P0/B0/I0/old/Patch1", "an older patch"},
    };
    for (const auto& [path, bytes] : userFiles) writeBytes(folder.path(path), bytes);
    // What an interrupted import leaves behind: a staging folder that the check is expected to
    // remove.
    writeBytes(folder.path("save/.import-P2/NomPreset"), "Interrupted");
    writeBytes(folder.path("Obel V2/running1"), "");  // a stray marker, as another process leaves it

    PresetDatabase db(settings);
    db.checkSaveFolder();
    // Every user file keeps its exact bytes, while P2 becomes P1 and the staging folder is gone.
    for (const auto& [path, bytes] : userFiles) EXPECT_EQ(readBytes(folder.path(path)), bytes) << path;
    EXPECT_EQ(readBytes(folder.path("save/P1/NomPreset")), "Later");
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/P2")));
    EXPECT_FALSE(std::filesystem::exists(folder.path("save/.import-P2")));
}

}  // namespace
}  // namespace obel
