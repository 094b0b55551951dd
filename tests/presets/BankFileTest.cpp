// Bank files: export of banks, sub-banks and presets, import back into the library, hostile files.
#include "presets/BankFileFormat.h"
#include "presets/CJuceFileIO.h"
#include "presets/PresetDatabase.h"
#include "tests/support/presets/LibraryListing.h"
#include "presets/UserMessages.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/FullDiskFileIO.h"
#include "tests/support/presets/ImportStaging.h"
#include "tests/support/presets/StoppingFileIO.h"
#include "tests/support/presets/UnreadableFolderFileIO.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <sstream>
#include <memory>
#include <ostream>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace obel {
namespace {

namespace fs = std::filesystem;
using test::chunk;
using test::readBytes;
using test::writeBytes;

const std::string nul(1, '\0');

// The fixture library with real preset content: header lines, an attribute, packed values
// spread over four lines, patch files in several spellings, and a file that is no patch.
void writePresetContent(const test::TempDataFolder& folder) {
    const std::vector<test::FileContent> files = {
        {"save/P0/B0/I0/Parametres",
         "Nom du fichier      : Strings\nNom de la banque    : Pads\nNom de l'instrument : Warm\n"
         "@ATTR mood=dark\nVOLUME 5.000000e-01\nNUM_PATCH_VOIE1 0\nNUM_PATCH_VOIE2 1\n"},
        {"save/P0/B0/I0/Patch1", "CUTOFF 2.500000e-01\nOSC1_WIDTH 12\nOSC1_WIDTH 300\n"},
        {"save/P0/B0/I0/PATCH2", "CUTOFF 1.000000e+00\n"},
        {"save/P0/B0/I0/patchwork", "X 1\n"},
        {"save/P0/B0/I0/Notes.txt", "not a patch\n"},
        {"save/P0/B0/I1/Patch1", "A 1\n"},
        {"save/P0/B1/I0/Parametres", "Nom du fichier      : Strings\n# comment\nVOLUME 1.0\n"},
        {"save/P0/B1/I0/Patch1", "A 1\n"},
    };
    test::writeFiles(folder.dataFolder(), files);
}

bool isNameFile(const std::string& name) {
    return name == "NomPreset" || name == "NomBanque" || name == "NomInstrument";
}

// The spellings the fixture uses: Patch1, PATCH2, patchwork.
bool isFixturePatchFile(const std::string& name) {
    return name.rfind("Patch", 0) == 0 || name.rfind("PATCH", 0) == 0 || name.rfind("patch", 0) == 0;
}

// What the library reads from a folder: name files as their first word, Parametres without its
// header lines, patch files byte for byte; other files are not part of a preset.
std::map<std::string, std::string> libraryContent(const fs::path& root) {
    std::map<std::string, std::string> content;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto relative = fs::relative(entry.path(), root).string();
        const auto name = entry.path().filename().string();
        if (entry.is_directory())
            content[relative + "/"] = {};
        else if (isNameFile(name)) {
            const auto bytes = readBytes(entry.path());
            std::size_t end = 0;
            while (end < bytes.size() && bytes[end] >= '!' && bytes[end] <= 'z') ++end;
            content[relative] = bytes.substr(0, end);
        } else if (name == "Parametres") {
            std::istringstream lines(readBytes(entry.path()));
            std::string kept;
            for (std::string line; std::getline(lines, line);)
                if (line.rfind("Nom ", 0) != 0 && line.rfind("#", 0) != 0) kept += line + "\n";
            content[relative] = kept;
        } else if (isFixturePatchFile(name))
            content[relative] = readBytes(entry.path());
    }
    return content;
}

class BankFileTest : public ::testing::Test {
protected:
    BankFileTest() {
        test::writeFixtureLibrary(folder);
        fs::remove_all(folder.path("save/P3"));  // the bank behind the gap: see AFolderHiddenBehindAGap
        writePresetContent(folder);
        instrument = std::make_unique<test::MinimalInstrument>();
    }

    ~BankFileTest() override {
        setFileIOFactory(nullptr);
        instrument.reset();
        VstInstPresetInterface::releaseDatabase();
    }

    PresetDatabase& database() { return *PresetDatabase::instance(); }
    const PathSettings& settings() const { return instrument->getPathSettings(); }
    fs::path bankFolder(const std::string& name) {
        return folder.path("save/P" + std::to_string(database().findBank(name)));
    }

    // Exports at the current selection into a file outside the data folder, closed (committed) only
    // when the export succeeded, as the toolbar does; the bytes written.
    std::string exportBytes(int level, int* result = nullptr) {
        const auto path = folder.root / "out.kvt2";
        auto io = createFileIO(settings());
        EXPECT_EQ(io->open(path.c_str(), "wb"), kFileOk);
        const int exported = level == kExportWholeBank ? instrument->exportBank(io.get())
                             : level == kExportSubBank ? instrument->exportSubBank(io.get())
                                                       : instrument->exportPreset(io.get());
        if (exported == 0) io->close();
        if (result != nullptr) *result = exported;
        return readBytes(path);
    }

    // The library again over what is on disk now (the name cache gone, so the folders are read).
    void restartLibrary() {
        instrument.reset();
        VstInstPresetInterface::releaseDatabase();
        fs::remove(folder.path("ambt.dat"));
        instrument = std::make_unique<test::MinimalInstrument>();
    }

    // "Mine" holds Pads {Soft}, Empty {} and Tail {Two}, as a tree copied from elsewhere may.
    void addEmptySubBank() {
        test::writeFiles(folder.dataFolder(), {{"save/P1/B1/NomBanque", "Empty"},
                                               {"save/P1/B2/NomBanque", "Tail"},
                                               {"save/P1/B2/I0/NomInstrument", "Two"},
                                               {"save/P1/B2/I0/Parametres", "VOLUME 1.0\n"},
                                               {"save/P1/B2/I0/Patch1", "A 1\n"}});
        restartLibrary();
        const int mine = database().findBank("Mine");
        ASSERT_EQ(database().subBankCount(mine), 3);
        ASSERT_EQ(database().presetCount(mine, 1), 0);
    }

    // The sub-banks of a bank in the library, in order, each with its presets' names.
    std::vector<std::string> namesOf(int bank) {
        std::vector<std::string> names;
        for (int s = 0; s < database().subBankCount(bank); ++s) {
            std::string line = std::string(database().subBankName(bank, s)) + ":";
            for (int p = 0; p < database().presetCount(bank, s); ++p)
                line += std::string(" ") + database().presetName(bank, s, p);
            names.push_back(line);
        }
        return names;
    }

    BankImportResult importBytes(const std::string& bytes) {
        const auto path = folder.root / "in.kvt2";
        writeBytes(path, bytes);
        auto io = createFileIO(settings());
        EXPECT_EQ(io->open(path.c_str(), "rb"), kFileOk);
        const BankImportResult result = instrument->importBank(io.get());
        io->close();
        return result;
    }

    // The whole temporary tree except the file handed to the import, once what a failed import set
    // aside has been removed (on the removal thread, while the library is open).
    // Less the tokens the library gives the elements it reads (a bank behind a gap an import closed).
    std::vector<std::string> treeBesideInput() const {
        EXPECT_TRUE(test::importFilesGo(folder.path("save")));
        auto tree = test::listTree(folder.root);
        tree.erase(std::remove(tree.begin(), tree.end(), "in.kvt2"), tree.end());
        tree.erase(
            std::remove_if(tree.begin(), tree.end(),
                           [](const std::string& entry) {
                               const std::size_t slash = entry.rfind('/');
                               return isElementIdentityFile(entry.substr(slash == std::string::npos ? 0 : slash + 1));
                           }),
            tree.end());
        return tree;
    }

    test::TempDataFolder folder;
    test::MessageRecorder messages;
    std::unique_ptr<test::MinimalInstrument> instrument;
};

TEST_F(BankFileTest, BanksSubBanksAndPresetsComeBackAsTheSameLibraryContent) {
    struct Case {
        int level;
        int subBank, preset;
        const char* source;        // exported folder
        const char* importedPart;  // where it lands in the new bank
        int subBanks, presetsInFirst;
    };
    const Case cases[] = {
        {kExportWholeBank, 0, 0, "save/P0", "", 2, 2},
        {kExportSubBank, 1, 0, "save/P0/B1", "B0", 1, 1},
        {kExportPreset, 0, 0, "save/P0/B0/I0", "B0/I0", 1, 1},
    };
    auto sourceBank = libraryContent(folder.path("save/P0"));
    int imported = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        instrument->selectProgram(0, c.subBank, c.preset);
        int exported = -1;
        const auto bytes = exportBytes(c.level, &exported);
        ASSERT_EQ(exported, 0);
        ASSERT_EQ(importBytes(bytes), BankImportResult::imported);

        // A factory bank comes back as a user bank under a unique name.
        const auto name = "Strings" + std::to_string(imported++);
        const int b = database().findBank(name);
        ASSERT_GE(b, 0);
        EXPECT_TRUE(database().isUserBank(b));
        EXPECT_EQ(database().subBankCount(b), c.subBanks);
        EXPECT_EQ(database().presetCount(b, 0), c.presetsInFirst);
        EXPECT_EQ(readBytes(bankFolder(name) / "NomPreset"), name + nul);

        // Voice files whose names differ from the reader's in letter case only come back
        // under the reader's names.
        std::map<std::string, std::string> expected;
        for (const auto& [path, bytes] : libraryContent(folder.path(c.source))) {
            const auto slash = path.rfind('/') + 1;
            expected[path.substr(0, slash) + bankfile::canonicalPatchFileName(path.substr(slash))] = bytes;
        }
        expected.erase("NomPreset");
        auto actual = libraryContent(bankFolder(name) / c.importedPart);
        actual.erase("NomPreset");
        EXPECT_EQ(actual, expected);
        EXPECT_EQ(expected.count("B0/I0/Notes.txt") + expected.count("Notes.txt"), 0u);
    }
    // The exported bank itself is untouched, and the library on disk reads back the same.
    EXPECT_EQ(libraryContent(folder.path("save/P0")), sourceBank);
    const int banks = database().storedBankCount();
    instrument.reset();
    VstInstPresetInterface::releaseDatabase();
    fs::remove(folder.path("ambt.dat"));
    instrument = std::make_unique<test::MinimalInstrument>();
    EXPECT_EQ(database().storedBankCount(), banks);
    EXPECT_STREQ(database().presetName(database().findBank("Strings2"), 0, 0), "Warm");
}

// Names come in as their name files give them back: whole up to a NUL, less the blanks and line end
// after them, a bank's type word no part of its name (an imported bank is a user bank). The library
// lists them alike before and after it is read again, and an export carries them whole.
TEST_F(BankFileTest, NamesComeInAndGoOutWhole) {
    const std::string none = chunk("NBPA", "00") + chunk("NBPT", "00");
    const std::string file = chunk("OBEL", "0000") + chunk("BANK", "Old Stock FACTORY\r\n") + chunk("NBSB", "02") +
                             chunk("SBNK", "Pads One ") + chunk("NBPR", "02") + chunk("PRST", "Lead A") + none +
                             chunk("PRST", "Lead B\n") + none + chunk("SBNK", "Pads Two") + chunk("NBPR", "01") +
                             chunk("PRST", "Warm\nPad" + nul + "1") + none;
    ASSERT_EQ(importBytes(file), BankImportResult::imported);
    for (const bool readAgain : {false, true}) {
        SCOPED_TRACE(readAgain ? "the library read again" : "as imported");
        if (readAgain) restartLibrary();
        const int b = database().findBank("Old Stock");
        ASSERT_GE(b, 0);
        EXPECT_TRUE(database().isUserBank(b));
        EXPECT_EQ(namesOf(b), (std::vector<std::string>{"Pads One: Lead A Lead B", "Pads Two: Warm\nPad"}));
    }
    instrument->selectProgram(database().findBank("Old Stock"), 0, 0);
    const std::string exported = exportBytes(kExportWholeBank);
    for (const std::string& named : {chunk("BANK", "Old Stock"), chunk("SBNK", "Pads One"), chunk("PRST", "Lead B"),
                                     chunk("SBNK", "Pads Two"), chunk("PRST", "Warm\nPad")})
        EXPECT_NE(exported.find(named), std::string::npos) << named;
}

// Names come in as the library reads every name: one past the longest a name file gives back (512
// bytes) cut there, never refused; and none alike: a name that reading changed ("trail " beside
// "trail", "nul" NUL "after" beside "nul"), or that an earlier sibling has, takes a number after it, as a
// name saved as new does. As imported and as read again.
TEST_F(BankFileTest, NamesPastTheLongestAreCutAndNoneComeInAlike) {
    const std::string none = chunk("NBPA", "00") + chunk("NBPT", "00");
    const auto presets = [&none](const std::vector<std::string>& names) {
        std::string bytes = chunk("NBPR", std::to_string(names.size()));
        for (const auto& name : names) bytes += chunk("PRST", name) + none;
        return bytes;
    };
    const auto file = [](const std::string& bank, const std::string& subBanks) {
        return chunk("OBEL", "0000") + chunk("BANK", bank) + subBanks;
    };
    const std::string longBank = "Long " + std::string(595, 'b'), longSub = "Sub " + std::string(596, 's'),
                      longPreset = "Lead " + std::string(595, 'p');
    const struct {
        const char* what;
        std::string bytes;
        std::string bank;
        std::vector<std::string> names;
    } cases[] = {
        {"names of 600 bytes",
         file(longBank, chunk("NBSB", "01") + chunk("SBNK", longSub) + presets({longPreset, "Pad"})),
         longBank.substr(0, 512),
         {longSub.substr(0, 512) + ": " + longPreset.substr(0, 512) + " Pad"}},
        {"names alike once trimmed",
         file("Alike", chunk("NBSB", "03") + chunk("SBNK", "Sub A") +
                           presets({"nul", "nul" + nul + "after", "trail", "trail "}) + chunk("SBNK", "Sub A ") +
                           presets({"Lead", "Lead"}) + chunk("SBNK", "Tail") + presets({"trail\r\n", "trail"})),
         "Alike",
         {"Sub A: nul nul0 trail trail0", "Sub A0: Lead Lead0", "Tail: trail0 trail"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(importBytes(c.bytes), BankImportResult::imported);
        for (const bool readAgain : {false, true}) {
            SCOPED_TRACE(readAgain ? "the library read again" : "as imported");
            if (readAgain) restartLibrary();
            const int b = database().findBank(c.bank);
            ASSERT_GE(b, 0);
            EXPECT_EQ(namesOf(b), c.names);
        }
    }
    EXPECT_TRUE(messages.messages.empty());
}

// A name past the longest is cut between two characters: a UTF-8 character of two, three or four
// bytes that the 512th byte would split is left out whole, one that ends there is kept; bytes that
// begin no character (Latin-1, a stray continuation byte) are cut at the 512th byte. The bank's, the
// sub-bank's and the preset's names alike, as imported and as read again.
TEST_F(BankFileTest, NamesPastTheLongestAreCutBetweenCharacters) {
    const std::string none = chunk("NBPA", "00") + chunk("NBPT", "00");
    const std::string e = "\xC3\xA9", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
    const struct {
        const char* what;
        std::string character;
        std::size_t at;    // its first byte's place in a name of 600 bytes
        std::size_t kept;  // the bytes the name keeps
    } cases[] = {
        {"two bytes split", e, 511, 511},
        {"two bytes ending at the limit", e, 510, 512},
        {"three bytes split after one", euro, 511, 511},
        {"three bytes split after two", euro, 510, 510},
        {"three bytes ending at the limit", euro, 509, 512},
        {"four bytes split after one", smile, 511, 511},
        {"four bytes split after two", smile, 510, 510},
        {"four bytes split after three", smile, 509, 509},
        {"four bytes ending at the limit", smile, 508, 512},
        {"a Latin-1 byte before the limit", "\xE9", 511, 512},
        {"a stray continuation byte after the limit", "\x80\x80", 512, 512},
    };
    char letter = 'A';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto name = [&c](const std::string& lead) {
            const std::string start = lead + std::string(c.at - lead.size(), 'n') + c.character;
            return start + std::string(600 - start.size(), 'z');
        };
        const std::string bank = name(std::string("Bank ") + letter++), sub = name("Sub "), preset = name("Lead ");
        ASSERT_EQ(importBytes(chunk("OBEL", "0000") + chunk("BANK", bank) + chunk("NBSB", "01") + chunk("SBNK", sub) +
                              chunk("NBPR", "01") + chunk("PRST", preset) + none),
                  BankImportResult::imported);
        for (const bool readAgain : {false, true}) {
            SCOPED_TRACE(readAgain ? "the library read again" : "as imported");
            if (readAgain) restartLibrary();
            const int b = database().findBank(bank.substr(0, c.kept));
            ASSERT_GE(b, 0);
            EXPECT_EQ(namesOf(b), std::vector<std::string>{sub.substr(0, c.kept) + ": " + preset.substr(0, c.kept)});
        }
    }
    EXPECT_TRUE(messages.messages.empty());
}

// An imported bank is a user bank: a name that would read back as a factory bank's (one type word taken
// off as it came in, another left at its end) takes a number after it, and the bank stays a user bank,
// as imported and as read again.
TEST_F(BankFileTest, AnImportedBankNeverReadsBackAsAFactoryBank) {
    const std::string file = chunk("OBEL", "0000") + chunk("BANK", "Brass FACTORY FACTORY") + chunk("NBSB", "01") +
                             chunk("SBNK", "Keys") + chunk("NBPR", "01") + chunk("PRST", "Ep") + chunk("NBPA", "00") +
                             chunk("NBPT", "00");
    ASSERT_EQ(importBytes(file), BankImportResult::imported);
    for (const bool readAgain : {false, true}) {
        SCOPED_TRACE(readAgain ? "the library read again" : "as imported");
        if (readAgain) restartLibrary();
        const int b = database().findBank("Brass FACTORY0");
        ASSERT_GE(b, 0);
        EXPECT_TRUE(database().isUserBank(b));
        EXPECT_EQ(namesOf(b), std::vector<std::string>{"Keys: Ep"});
    }
}

// An export whose bank file cannot be written is told as the bank file's failure, not as one of a file
// of the library, wherever the bank file lies.
TEST_F(BankFileTest, ABankFileThatCannotBeWrittenIsToldAsSuchWhereverItLies) {
    instrument->selectProgram(0, 0, 0);
    for (const fs::path& folderOfFile : {folder.root, folder.root / std::string(200, 'd')}) {
        SCOPED_TRACE(folderOfFile.string().size());
        fs::create_directories(folderOfFile);
        const fs::path bankFile = folderOfFile / "out.kvt2";
        std::size_t budget = 0;
        setFileIOFactory(
            [&budget](const PathSettings& s) { return std::make_unique<test::FullDiskFileIO>(s, budget); });
        auto io = createFileIO(settings());
        ASSERT_EQ(io->open(bankFile.c_str(), "wb"), kFileOk);
        resetFileFailure();
        EXPECT_EQ(instrument->exportBank(io.get()), 1);
        io.reset();
        setFileIOFactory(nullptr);
        EXPECT_EQ(exportFailureMessage(bankFile.string(), lastFileFailure()),
                  std::string("\"out.kvt2\" was not written: ") + kDiskFullReason + ". " + kFileKeptNote);
        EXPECT_FALSE(fs::exists(bankFile));
    }
}

TEST_F(BankFileTest, APresetExportsAsOneBankOfOneSubBankInChunkOrder) {
    instrument->selectProgram(0, 1, 0);
    const std::string expected = chunk("OBEL", "0000") + chunk("BANK", "Strings") + chunk("NBSB", "01") +
                                 chunk("SBNK", "Leads") + chunk("NBPR", "01") + chunk("PRST", "Saw") +
                                 chunk("NBPA", "01") + chunk("PARA", "VOLUME") + chunk("PARV", "1.0") +
                                 chunk("NBPT", "01") + chunk("PATC", "Patch1") + chunk("NBPA", "01") +
                                 chunk("PARA", "A") + chunk("PARV", "1");
    EXPECT_EQ(exportBytes(kExportPreset), expected);
}

TEST_F(BankFileTest, AFailedExportReportsOneAndWritesNothing) {
    EXPECT_EQ(instrument->exportPreset(nullptr), 1);

    // A patch file ending in a name without value fails before any chunk is written.
    writeBytes(folder.path("save/P0/B0/I1/Patch2"), "CUTOFF 1.0\nDANGLING\n");
    instrument->selectProgram(0, 0, 1);
    int result = 0;
    EXPECT_EQ(exportBytes(kExportPreset, &result), "");
    EXPECT_EQ(result, 1);

    // The virtual "All" bank has no folder to export.
    instrument->selectProgram(database().storedBankCount(), 0, 0);
    EXPECT_EQ(exportBytes(kExportWholeBank, &result), "");
    EXPECT_EQ(result, 1);
}

// An export killed (a crash) on opening its file, at its first write, half-way and at its close, into a
// folder of the data folder (its auto-load folder), the data folder itself or a folder outside it: once
// the library opens again, the file that was there is as it was and nothing of the killed writer is
// left beside it.
TEST_F(BankFileTest, AnExportKilledWhileWritingLeavesItsTargetAndNothingElseOnceTheLibraryOpens) {
    using test::StoppingFileIO;
    const fs::path places[] = {folder.path("autoload"), folder.dataFolder(), folder.root / "exports"};
    const auto named = [](const fs::path& place, const std::string& start) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(place))
            if (entry.path().filename().string().rfind(start, 0) == 0)
                names.push_back(entry.path().filename().string());
        return names;
    };
    // Writes the current bank through a file layer that stops once its budget of changes of the disk is
    // spent; true when the export was whole and committed.
    const auto exportStoppingAt = [&](const fs::path& target, StoppingFileIO::Budget& budget) {
        StoppingFileIO io(settings(), budget);
        return io.open(target.c_str(), "wb") == kFileOk && instrument->exportBank(&io) == 0 && io.close() == kFileOk;
    };
    instrument->selectProgram(0, 0, 0);
    constexpr int kPlenty = 1 << 30;
    StoppingFileIO::Budget counted{kPlenty, StoppingFileIO::Stop::fail};
    ASSERT_TRUE(exportStoppingAt(folder.root / "counted.kvt2", counted));
    const int steps = kPlenty - counted.remaining;  // the open, each write and the close
    ASSERT_GT(steps, 3);

    for (const fs::path& place : places) {
        for (const int step : {1, 2, steps / 2, steps, steps + 1}) {
            SCOPED_TRACE(place.string() + ", killed at step " + std::to_string(step) + " of " + std::to_string(steps));
            fs::create_directories(place);
            const fs::path target = place / "bank.kvt2";
            writeBytes(target, "previous");
            std::fflush(nullptr);
            const pid_t child = ::fork();
            if (child == 0) {
                StoppingFileIO::Budget budget{step - 1, StoppingFileIO::Stop::kill};  // the step-th is refused
                ::_exit(exportStoppingAt(target, budget) ? 0 : 1);
            }
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            const bool killed = step <= steps;
            EXPECT_EQ(WEXITSTATUS(status), killed ? StoppingFileIO::kKilled : 0);

            restartLibrary();
            EXPECT_EQ(named(place, "bank.kvt2"), std::vector<std::string>{"bank.kvt2"});
            EXPECT_EQ(named(folder.dataFolder(), ".outside-"), std::vector<std::string>{}) << "the writer's note";
            if (killed)
                EXPECT_EQ(readBytes(target), "previous");
            else
                EXPECT_EQ(readBytes(target), readBytes(folder.root / "counted.kvt2"));
        }
    }
}

// What the export writes, the import reads back into the same tree: an empty sub-bank among others
// comes back as an empty sub-bank folder with its name, in its place.
TEST_F(BankFileTest, ABankWithAnEmptySubBankComesBackAsTheSameTree) {
    addEmptySubBank();
    const int mine = database().findBank("Mine");
    const std::vector<std::string> expected = {"Pads: Soft", "Empty:", "Tail: Two"};
    ASSERT_EQ(namesOf(mine), expected);
    instrument->selectProgram(mine, 0, 0);
    int exported = -1;
    const auto bytes = exportBytes(kExportWholeBank, &exported);
    ASSERT_EQ(exported, 0);
    EXPECT_NE(bytes.find(chunk("SBNK", "Empty") + chunk("NBPR", "00") + chunk("SBNK", "Tail")), std::string::npos);

    ASSERT_EQ(importBytes(bytes), BankImportResult::imported);
    const int copy = database().findBank("Mine0");
    ASSERT_GE(copy, 0);
    EXPECT_EQ(namesOf(copy), expected);
    auto source = libraryContent(bankFolder("Mine"));
    auto imported = libraryContent(bankFolder("Mine0"));
    source.erase("NomPreset");
    imported.erase("NomPreset");
    EXPECT_EQ(imported, source);
    EXPECT_TRUE(messages.messages.empty());
}

// A file the export wrote before the import took an empty sub-bank: its other sub-banks come back whole.
TEST_F(BankFileTest, AFileWithAnEmptySubBankImportsWhole) {
    auto bytes = test::brassBankFile();
    const auto count = chunk("NBSB", "01");
    bytes.replace(bytes.find(count), count.size(), chunk("NBSB", "03"));
    bytes += chunk("SBNK", "Empty") + chunk("NBPR", "00")  //
             + chunk("SBNK", "Reeds") + chunk("NBPR", "01") + chunk("PRST", "Solo") + chunk("NBPA", "01") +
             chunk("PARA", "VOLUME") + chunk("PARV", "1.0") + chunk("NBPT", "00");
    ASSERT_EQ(importBytes(bytes), BankImportResult::imported);
    const int brass = database().findBank("Brass");
    ASSERT_GE(brass, 0);
    EXPECT_EQ(namesOf(brass), (std::vector<std::string>{"Horns: Stab", "Empty:", "Reeds: Solo"}));
    const auto folderOfBrass = bankFolder("Brass");
    EXPECT_EQ(readBytes(folderOfBrass / "B1/NomBanque"), "Empty");
    EXPECT_EQ(test::listLibraryTree(folderOfBrass / "B1"),
              (std::vector<std::string>{".element", ".element-*", "NomBanque"}));
    EXPECT_EQ(readBytes(folderOfBrass / "B0/I0/Patch1"), "CUTOFF 2.500000e-01\nOSC1_WIDTH 12\n");
    EXPECT_EQ(readBytes(folderOfBrass / "B2/I0/NomInstrument"), "Solo");
    EXPECT_EQ(readBytes(folderOfBrass / "B2/I0/Parametres"), "VOLUME 1.0\n");
}

// One fault of the library each; the export fails (1) and notes why, for the toolbar to tell.
enum class ExportFault {
    allCurrent,
    patchFileEndingInAName,
    folderInPlaceOfParametres,
    unreadablePresetFolderInABank,
    unreadablePresetFolderInASubBank,
    unreadableSubBankFolder,
    subBankOfNoPreset,
    bankOfNoPreset,
};

struct ExportFailure {
    const char* name;
    ExportFault fault;
    int level;
    int error;            // noted
    const char* pathEnd;  // of the noted path
};

void PrintTo(const ExportFailure& c, std::ostream* out) { *out << c.name; }

class BankFileExportFailure : public BankFileTest, public ::testing::WithParamInterface<ExportFailure> {
protected:
    // Makes the fault and selects what is exported.
    void makeFault(ExportFault fault) {
        const auto deny = [](std::string folderPath) {
            setFileIOFactory([folderPath](const PathSettings& s) {
                return std::make_unique<test::UnreadableFolderFileIO>(s, folderPath);
            });
        };
        switch (fault) {
            case ExportFault::allCurrent: return instrument->selectProgram(database().storedBankCount(), 0, 0);
            case ExportFault::patchFileEndingInAName:
                writeBytes(folder.path("save/P0/B0/I1/Patch2"), "CUTOFF 1.0\nDANGLING\n");
                return instrument->selectProgram(0, 0, 1);
            case ExportFault::folderInPlaceOfParametres:
                fs::remove(folder.path("save/P0/B1/I0/Parametres"));
                fs::create_directories(folder.path("save/P0/B1/I0/Parametres"));
                return instrument->selectProgram(0, 0, 0);
            case ExportFault::unreadablePresetFolderInABank:
            case ExportFault::unreadablePresetFolderInASubBank:
                deny("save/P0/B0/I1");
                return instrument->selectProgram(0, 0, 0);
            case ExportFault::unreadableSubBankFolder: deny("save/P0/B1"); return instrument->selectProgram(0, 0, 0);
            case ExportFault::subBankOfNoPreset:
                addEmptySubBank();
                return instrument->selectProgram(database().findBank("Mine"), 1, 0);
            case ExportFault::bankOfNoPreset: {
                const int mine = database().findBank("Mine");
                ASSERT_EQ(database().deletePreset(mine, 0, 0), kPresetOk);
                return instrument->selectProgram(mine, 0, 0);
            }
        }
    }
};

TEST_P(BankFileExportFailure, FailsAndNotesWhy) {
    const ExportFailure& c = GetParam();
    makeFault(c.fault);
    resetFileFailure();
    int result = 0;
    EXPECT_EQ(exportBytes(c.level, &result), "");
    EXPECT_EQ(result, 1);
    const FileFailure failure = lastFileFailure();
    EXPECT_EQ(failure.error, c.error) << failure.path;
    const std::string end = c.pathEnd;
    EXPECT_TRUE(failure.path.size() >= end.size() &&
                failure.path.compare(failure.path.size() - end.size(), end.size(), end) == 0)
        << failure.path;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BankFileExportFailure,
    ::testing::Values(
        ExportFailure{"AllCurrent", ExportFault::allCurrent, kExportWholeBank, ENODATA, "Obel V2/save"},
        ExportFailure{"PatchFileEndingInAName", ExportFault::patchFileEndingInAName, kExportPreset, EBADMSG,
                      "save/P0/B0/I1/Patch2"},
        ExportFailure{"FolderInPlaceOfParametres", ExportFault::folderInPlaceOfParametres, kExportWholeBank, EISDIR,
                      "save/P0/B1/I0/Parametres"},
        ExportFailure{"UnreadablePresetFolderInABank", ExportFault::unreadablePresetFolderInABank, kExportWholeBank,
                      EACCES, "save/P0/B0/I1/NomInstrument"},
        ExportFailure{"UnreadablePresetFolderInASubBank", ExportFault::unreadablePresetFolderInASubBank, kExportSubBank,
                      EACCES, "save/P0/B0/I1/NomInstrument"},
        ExportFailure{"UnreadableSubBankFolder", ExportFault::unreadableSubBankFolder, kExportWholeBank, EACCES,
                      "save/P0/B1/NomBanque"},
        ExportFailure{"SubBankOfNoPreset", ExportFault::subBankOfNoPreset, kExportSubBank, ENODATA, "save/P1/B1"},
        ExportFailure{"BankOfNoPreset", ExportFault::bankOfNoPreset, kExportWholeBank, ENODATA, "save/P1"}),
    [](const ::testing::TestParamInfo<ExportFailure>& info) { return std::string(info.param.name); });

// Only a missing folder ends a count: a gap hides what lies behind it, as the library shows it.
TEST_F(BankFileTest, AMissingPresetFolderEndsTheCountAsBefore) {
    test::writeFiles(folder.dataFolder(),
                     {{"save/P0/B0/I3/NomInstrument", "Behind"}, {"save/P0/B0/I3/Parametres", ""}});
    instrument->selectProgram(0, 0, 0);
    int result = -1;
    const auto bytes = exportBytes(kExportSubBank, &result);
    EXPECT_EQ(result, 0);
    EXPECT_NE(bytes.find(chunk("NBPR", "02")), std::string::npos);
    EXPECT_EQ(bytes.find("Behind"), std::string::npos);
}

TEST_F(BankFileTest, ImportNamesTheBankUniquelyAndTellsTheListeners) {
    ASSERT_EQ(importBytes(test::brassBankFile("Mine")), BankImportResult::imported);
    ASSERT_EQ(importBytes(test::brassBankFile("Mine")), BankImportResult::imported);
    EXPECT_GE(database().findBank("Mine0"), 0);
    EXPECT_GE(database().findBank("Mine1"), 0);
    EXPECT_EQ(readBytes(bankFolder("Mine1") / "NomPreset"), "Mine1" + nul);
    EXPECT_EQ(readBytes(bankFolder("Mine1") / "B0/I0/Parametres"), "VOLUME 5.000000e-01\n");
    EXPECT_EQ(readBytes(bankFolder("Mine1") / "B0/I0/Patch1"), "CUTOFF 2.500000e-01\nOSC1_WIDTH 12\n");
    EXPECT_EQ(instrument->getBankCount(), 5);
    EXPECT_TRUE(messages.messages.empty());
}

// Patch file names from a system that ignores letter case are written under the names the preset
// reader opens, so the voices they hold are read.
TEST_F(BankFileTest, PatchNamesInAnyLetterCaseAreWrittenAsTheReaderNamesThem) {
    for (const char* name : {"PATCH1", "patch1", "pAtCh1"}) {
        SCOPED_TRACE(name);
        auto bytes = test::brassBankFile(std::string("Case") + name);
        const auto patc = chunk("PATC", "Patch1");
        bytes.replace(bytes.find(patc), patc.size(), chunk("PATC", name));
        ASSERT_EQ(importBytes(bytes), BankImportResult::imported);
        const auto presetFolder = bankFolder(std::string("Case") + name) / "B0/I0";
        EXPECT_EQ(readBytes(presetFolder / "Patch1"), "CUTOFF 2.500000e-01\nOSC1_WIDTH 12\n");
        EXPECT_FALSE(fs::exists(presetFolder / name));
    }
    EXPECT_TRUE(messages.messages.empty());
}

// One fault each, on top of the good file brassBankFile().
struct HostileFile {
    const char* fault;
    std::string bytes;
};

std::vector<HostileFile> hostileFiles() {
    const auto good = test::brassBankFile();
    const auto withPatchName = [](const std::string& name) {
        auto bytes = test::brassBankFile();
        const auto patc = chunk("PATC", "Patch1");
        return bytes.replace(bytes.find(patc), patc.size(), chunk("PATC", name));
    };
    const auto replacing = [&good](const std::string& from, const std::string& to) {
        auto bytes = good;
        return bytes.replace(bytes.find(from), from.size(), to);
    };
    std::string garbage;
    unsigned state = 12345;
    for (int i = 0; i < 700; ++i) garbage += static_cast<char>((state = state * 1103515245u + 12345u) >> 16);

    return {
        {"empty file", ""},
        {"header chunk only", chunk("OBEL", "0000")},
        {"cut inside a payload", good.substr(0, good.size() - 1)},
        {"cut between chunks", good.substr(0, good.size() - chunk("PARV", "12").size())},
        {"second chunk not BANK", replacing(chunk("BANK", "Brass"), chunk("BNAK", "Brass"))},
        {"no sub-banks", replacing(chunk("NBSB", "01"), chunk("NBSB", "00"))},
        {"negative pair count", replacing(chunk("NBPT", "01"), chunk("NBPT", "-1"))},
        {"count that is no number", replacing(chunk("NBSB", "01"), chunk("NBSB", "xx"))},
        {"more presets than the file holds", replacing(chunk("NBPR", "01"), chunk("NBPR", "03"))},
        {"length over 512", replacing(chunk("PRST", "Stab"), std::string("PRST\x02\x01") + "Stab")},
        {"length past the end", replacing(chunk("PARV", "12"), std::string("PARV\x01\x00", 6) + "12")},
        {"patch name climbing out", withPatchName("../../../escaped")},
        {"patch name with a separator", withPatchName("Patch1/../../../../escaped")},
        {"patch name with a backslash", withPatchName("Patch1\\..\\escaped")},
        {"patch name that is a folder reference", withPatchName("..")},
        {"patch name of another preset file", withPatchName("Parametres")},
        {"empty patch name", withPatchName("")},
        {"two patch names that differ in letter case only",
         replacing(chunk("NBPT", "01") + chunk("PATC", "Patch1"),
                   chunk("NBPT", "02") + chunk("PATC", "PATCH1") + chunk("NBPA", "00") + chunk("PATC", "patch1"))},
        {"garbage", garbage},
    };
}

// The import itself shows nothing (it holds the library's lock): the toolbar tells the player.
TEST_F(BankFileTest, HostileFilesImportNothingAndSayWhy) {
    const auto before = treeBesideInput();
    const int banks = database().storedBankCount();
    for (const auto& hostile : hostileFiles()) {
        SCOPED_TRACE(hostile.fault);
        const BankImportResult result = importBytes(hostile.bytes);
        EXPECT_EQ(result, BankImportResult::damagedFile);
        EXPECT_STREQ(importFailureMessage(result), "Your file seems to be corrupted !");
        EXPECT_EQ(database().storedBankCount(), banks);
        EXPECT_EQ(treeBesideInput(), before);  // no half-written folder, nothing outside
    }
    EXPECT_TRUE(messages.messages.empty());
}

// Refuses to open one file for writing, as a full disk or a locked folder would.
class RefusingFileIO : public CJuceFileIO {
public:
    RefusingFileIO(const PathSettings& settings, std::string refusedName)
        : CJuceFileIO(settings), refused(std::move(refusedName)) {}
    int openInDataFolder(const char* path, const char* mode) override {
        const std::string text(path);
        if (std::strchr(mode, 'w') != nullptr && text.size() >= refused.size() &&
            text.compare(text.size() - refused.size(), refused.size(), refused) == 0)
            return kFileOpenFailed;
        return CJuceFileIO::openInDataFolder(path, mode);
    }

private:
    std::string refused;
};

TEST_F(BankFileTest, AFailedWriteTakesTheNewFolderBack) {
    const auto before = treeBesideInput();
    for (const char* refused : {"NomPreset", "Parametres", "Patch1"}) {
        SCOPED_TRACE(refused);
        setFileIOFactory([refused](const PathSettings& s) { return std::make_unique<RefusingFileIO>(s, refused); });
        const BankImportResult result = importBytes(test::brassBankFile());
        setFileIOFactory(nullptr);
        EXPECT_EQ(result, BankImportResult::notWritten);
        EXPECT_STREQ(importFailureMessage(result), "The bank could not be written into the preset folder.");
        EXPECT_EQ(database().findBank("Brass"), -1);
        EXPECT_EQ(treeBesideInput(), before);
    }
    EXPECT_TRUE(messages.messages.empty());
}

}  // namespace
}  // namespace obel

namespace obel {
namespace {

TEST_F(BankFileTest, AFolderHiddenBehindAGapIsNeverOverwritten) {
    // P2 is free, P3 holds a bank the library does not know: the first import fills the gap,
    // the second would need P3's folder and is refused without touching it.
    test::writeBankBehindTheGap(folder);
    ASSERT_EQ(importBytes(test::brassBankFile()), BankImportResult::imported);
    EXPECT_EQ(readBytes(bankFolder("Brass") / "NomPreset"), "Brass" + nul);
    const auto before = treeBesideInput();
    EXPECT_EQ(importBytes(test::brassBankFile()), BankImportResult::notWritten);
    EXPECT_EQ(treeBesideInput(), before);
    EXPECT_EQ(readBytes(folder.path("save/P3/NomPreset")), "Hidden");
    EXPECT_EQ(database().findBank("Brass0"), -1);
}

}  // namespace
}  // namespace obel
