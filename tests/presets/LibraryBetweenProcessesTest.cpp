// Two processes on one library: each finds its elements by name after the other changed the folders,
// and imports made at once by two processes both end whole.
#include "presets/BankImport.h"
#include "presets/ElementIdentity.h"
#include "presets/CCPFileIO.h"
#include "presets/CJuceFileIO.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "presets/TreeChange.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/LibraryProcess.h"
#include "tests/support/presets/FindElement.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <unistd.h>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace obel {
namespace {

namespace fs = std::filesystem;

// Mine / Pads / {Bright, Soft}, each preset's Parametres naming it.
void writeMine(const test::TempDataFolder& folder) {
    test::writeFiles(folder.dataFolder(), {
                                              {"save/P0/NomPreset", "Mine"},
                                              {"save/P0/B0/NomBanque", "Pads"},
                                              {"save/P0/B0/I0/NomInstrument", "Bright"},
                                              {"save/P0/B0/I0/Parametres", "bright\n"},
                                              {"save/P0/B0/I1/NomInstrument", "Soft"},
                                              {"save/P0/B0/I1/Parametres", "soft\n"},
                                          });
}

// A bank "Alpha" (it sorts before Mine) of one sub-bank holding `presets` presets Aone, Atwo, ...
std::string alphaBankFile(const std::string& name, int presets) {
    std::string bytes = test::chunk("OBEL", "0000") + test::chunk("BANK", name) + test::chunk("NBSB", "01") +
                        test::chunk("SBNK", "Keys") + test::chunk("NBPR", std::to_string(presets));
    for (int p = 0; p < presets; ++p)
        bytes += test::chunk("PRST", "A" + std::to_string(p)) + test::chunk("NBPA", "01") +
                 test::chunk("PARA", "NAME") + test::chunk("PARV", name + std::to_string(p)) +
                 test::chunk("NBPT", "00");
    return bytes;
}

// The Parametres of every preset by "bank/sub-bank/preset", read from the folders as a new opening of
// the library finds them.
std::map<std::string, std::string> presetsOnDisk(const test::TempDataFolder& folder) {
    std::map<std::string, std::string> presets;
    const PathSettings settings;
    PresetDatabase database(settings);
    for (int b = 0; b < database.storedBankCount(); ++b)
        for (int s = 0; s < database.subBankCount(b); ++s)
            for (int p = 0; p < database.presetCount(b, s); ++p)
                presets[std::string(database.bankName(b)) + "/" + database.subBankName(b, s) + "/" +
                        database.presetName(b, s, p)] =
                    test::readBytes(folder.dataFolder() / database.bankFolderPath(b) / ("B" + std::to_string(s)) /
                                    ("I" + std::to_string(p)) / "Parametres");
    return presets;
}

// Another process imports into the same library; the bank comes in before Mine, so Mine's folder
// number changes under this process's feet.
void importInAnotherProcess(const std::vector<fs::path>& files) {
    std::vector<std::string> arguments{"import"};
    for (const auto& file : files) arguments.push_back(file.string());
    test::runLibraryProcess(OBEL_LIBRARY_PROCESS, arguments);
}

// Another process's change as this process learns of it: its count in the library's lock file.
void countAnotherProcesssChange(const test::TempDataFolder& folder) {
    InterProcessLock other((folder.dataFolder() / "library.lock").string());
    ASSERT_TRUE(other.lock());
    other.writeNumber(other.readNumber() + 1);
    other.unlock();
}

// The names of a sub-bank's presets, in their order.
std::vector<std::string> presetNames(const PresetDatabase& database, int b, int s) {
    std::vector<std::string> names;
    for (int p = 0; p < database.presetCount(b, s); ++p) names.push_back(database.presetName(b, s, p));
    return names;
}

// Whether "All" lists every preset of the stored tree once, and nothing else: never a preset of a tree
// that is gone. Told by their addresses alone, never reading what "All" lists.
bool allListsTheTree(const PresetDatabase& database) {
    std::multiset<const Preset*> stored, listed;
    for (int b = 0; b < database.storedBankCount(); ++b)
        for (int s = 0; s < database.subBankCount(b); ++s)
            for (int p = 0; p < database.presetCount(b, s); ++p) stored.insert(database.getPreset(b, s, p));
    const Bank& all = *database.getBank(database.storedBankCount());
    for (int s = 0; s < all.subBankCount(); ++s)
        for (int p = 0; p < all.subBankAt(s)->presetCount(); ++p) listed.insert(all.subBankAt(s)->presetAt(p));
    return listed == stored;
}

// A file layer that throws at the opening of one file of the library (`path`, below the data folder):
// a fault in the middle of a reading of the tree.
class ThrowingFileIO : public CJuceFileIO {
public:
    ThrowingFileIO(const PathSettings& settings, const std::string& path) : CJuceFileIO(settings), path(path) {}
    int openInDataFolder(const char* relativePath, const char* mode) override {
        if (relativePath == path) throw std::runtime_error("the file layer failed");
        return CJuceFileIO::openInDataFolder(relativePath, mode);
    }

private:
    const std::string path;
};

class LibraryBetweenProcessesTest : public ::testing::Test {
protected:
    LibraryBetweenProcessesTest() { writeMine(folder); }

    fs::path bankFile(const std::string& name, int presets) const {
        const auto path = folder.root / (name + ".kvt2");
        test::writeBytes(path, alphaBankFile(name, presets));
        return path;
    }

    test::TempDataFolder folder;
    const PathSettings settings;
};

// This process saw Mine at P0 with Bright first; another process's import moved Mine to P1 and put
// Alpha at P0. A delete or a rename given the old positions finds Bright by name; one whose element the
// other process deleted is refused.
TEST_F(LibraryBetweenProcessesTest, AChangeFromAnOldViewFindsItsElementByName) {
    PresetDatabase here(settings);
    ASSERT_EQ(here.findBank("Mine"), 0);
    importInAnotherProcess({bankFile("Alpha", 2)});

    EXPECT_EQ(here.renamePreset("Brighter", 0, 0, 0), kPresetOk);
    EXPECT_EQ(here.findBank("Mine"), 1);  // read again
    auto presets = presetsOnDisk(folder);
    EXPECT_EQ(presets["Mine/Pads/Brighter"], "bright\n");
    EXPECT_EQ(presets["Alpha/Keys/A0"], "NAME Alpha0\n");
    EXPECT_EQ(presets["Alpha/Keys/A1"], "NAME Alpha1\n");
    EXPECT_EQ(presets.count("Mine/Pads/Bright"), 0u);

    // The view of another process: Mine at P0 (now Alpha's number), Brighter first in Pads.
    PresetDatabase old(settings);
    const std::string subBankSeen = old.subBankName(1, 0);
    ASSERT_EQ(subBankSeen, "Pads");
    importInAnotherProcess({bankFile("Aardvark", 1)});  // Alpha to P1, Mine to P2
    EXPECT_EQ(old.deletePreset(1, 0, 0), kPresetOk);
    presets = presetsOnDisk(folder);
    EXPECT_EQ(presets.count("Mine/Pads/Brighter"), 0u) << "the element this process saw went";
    EXPECT_EQ(presets["Alpha/Keys/A0"], "NAME Alpha0\n") << "the element now at that place stays";
    EXPECT_EQ(presets["Mine/Pads/Soft"], "soft\n");

    // Gone meanwhile: refused, and the preset now at its place stays.
    PresetDatabase stale(settings);
    int b = -1, s = -1, p = -1;
    ASSERT_TRUE(test::findElement(stale, {"Mine", "Pads", "Soft"}, b, s, p));
    ASSERT_EQ(here.syncWithOtherInstances(), kPresetOk);
    int hb = -1, hs = -1, hp = -1;
    ASSERT_TRUE(test::findElement(here, {"Mine", "Pads", "Soft"}, hb, hs, hp));
    ASSERT_EQ(here.deletePreset(hb, hs, hp), kPresetOk);
    std::string other = "Other";
    ASSERT_EQ(here.createPreset(other, hb, hs), kPresetOk);
    EXPECT_EQ(stale.deletePreset(b, s, p), kPresetNotFound);
    presets = presetsOnDisk(folder);
    EXPECT_EQ(presets.count("Mine/Pads/Other"), 1u);
}

// Two processes import at once, a bank each and the same bank twice: every bank ends in the library
// whole, under a name of its own.
TEST_F(LibraryBetweenProcessesTest, ImportsAtOnceBothEndWhole) {
    constexpr int kPresets = 40;
    const auto alpha = bankFile("Alpha", kPresets), beta = bankFile("Beta", kPresets);
    std::vector<std::string> arguments[2] = {{OBEL_LIBRARY_PROCESS, "import", alpha.string(), beta.string()},
                                             {OBEL_LIBRARY_PROCESS, "import", beta.string(), alpha.string()}};
    pid_t children[2] = {};
    for (int i = 0; i < 2; ++i) {
        std::vector<char*> argv;
        for (auto& argument : arguments[i]) argv.push_back(argument.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&children[i], OBEL_LIBRARY_PROCESS, nullptr, nullptr, argv.data(), environ), 0);
    }
    for (const pid_t child : children) {
        int status = -1;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const auto presets = presetsOnDisk(folder);
    for (const std::string bank : {"Alpha", "Alpha0", "Beta", "Beta0"})
        for (int p = 0; p < kPresets; ++p) {
            const std::string key = bank + "/Keys/A" + std::to_string(p);
            ASSERT_EQ(presets.count(key), 1u) << key;
            const std::string fileBank = bank.rfind("Alpha", 0) == 0 ? "Alpha" : "Beta";
            EXPECT_EQ(presets.at(key), "NAME " + fileBank + std::to_string(p) + "\n") << key;
        }
    for (const auto& entry : test::listTree(folder.path("save")))
        EXPECT_EQ(entry.find(".import-"), std::string::npos) << entry;
}

// The library's version, as the tree in memory shows it, is one text for every process that read the
// library since its last change, the next process's too; a change makes a new one, and a version once
// left is never named again, not even after the lock file that counts the changes was removed.
TEST_F(LibraryBetweenProcessesTest, TheLibrarysVersionIsOneForEveryProcessUntilAChange) {
    std::set<std::string> left;
    std::string version;
    const auto changedFrom = [&](const std::string& now) {
        EXPECT_FALSE(now.empty());
        EXPECT_NE(now, version);
        EXPECT_EQ(left.count(now), 0u) << now;
        left.insert(version);
        version = now;
    };
    {
        PresetDatabase here(settings);
        version = here.libraryVersion();
        ASSERT_FALSE(version.empty());
        EXPECT_EQ(PresetDatabase(settings).libraryVersion(), version) << "another opening";

        importInAnotherProcess({bankFile("Alpha", 1)});
        EXPECT_EQ(here.libraryVersion(), version) << "the tree read before the import";
        ASSERT_EQ(here.syncWithOtherInstances(), kPresetOk);
        changedFrom(here.libraryVersion());

        PresetDatabase there(settings);
        EXPECT_EQ(there.libraryVersion(), version);
        ASSERT_EQ(here.renamePreset("Brighter", here.findBank("Mine"), 0, 0), kPresetOk);
        changedFrom(here.libraryVersion());
        EXPECT_NE(there.libraryVersion(), version) << "until it reads the tree again";
        ASSERT_EQ(there.syncWithOtherInstances(), kPresetOk);
        EXPECT_EQ(there.libraryVersion(), version);
    }
    EXPECT_EQ(PresetDatabase(settings).libraryVersion(), version) << "the next process";

    // Removed, and the counting started again once file times have moved past the last change's
    // (they move in ticks of the system's clock; a real removal comes long after).
    const fs::path lockFile = folder.dataFolder() / "library.lock", probe = folder.root / "probe";
    const fs::file_time_type lastChange = fs::last_write_time(lockFile);
    ASSERT_TRUE(fs::remove(lockFile));
    do test::writeBytes(probe, "tick");
    while (fs::last_write_time(probe) <= lastChange);
    PresetDatabase again(settings);
    changedFrom(again.libraryVersion());
    // The count starts again: as many changes as there were versions bring it past each of theirs.
    for (std::size_t k = 0, changes = left.size(); k < changes; ++k) {
        ASSERT_EQ(again.renamePreset(k % 2 == 0 ? "Bright" : "Brighter", again.findBank("Mine"), 0, 0), kPresetOk);
        changedFrom(again.libraryVersion());
    }
}

// A process of the previous version counts its changes in the lock file but keeps no version there:
// its change is a new version for every process, never the one before.
TEST_F(LibraryBetweenProcessesTest, AChangeCountedWithoutAVersionIsANewVersion) {
    PresetDatabase here(settings);
    const std::string before = here.libraryVersion();
    ASSERT_FALSE(before.empty());
    {
        InterProcessLock previousVersion((folder.dataFolder() / "library.lock").string());
        ASSERT_TRUE(previousVersion.lock());
        previousVersion.writeNumber(previousVersion.readNumber() + 1);
        previousVersion.unlock();
    }
    ASSERT_EQ(here.syncWithOtherInstances(), kPresetOk);
    EXPECT_FALSE(here.libraryVersion().empty());
    EXPECT_NE(here.libraryVersion(), before);
    EXPECT_EQ(PresetDatabase(settings).libraryVersion(), here.libraryVersion()) << "another opening";
}

// A change scope whose beginning throws (here a listener told of the tree read again) leaves the library
// as it was: the lock file free for another process at once, no counter of changes left to the thread,
// and the next scope the outermost one, which takes the lock and makes its change.
TEST_F(LibraryBetweenProcessesTest, AChangeWhoseBeginningThrowsLeavesTheLockFileFree) {
    struct ThrowingListener : PresetTreeListener {
        void bankListChanged() override {
            if (throws) throw std::runtime_error("a listener failed");
        }
        void subBankListChanged() override {}
        void presetListChanged() override {}
        bool throws = true;
    } listener;
    PresetDatabase here(settings);
    here.addListener(&listener);
    const std::string lockPath = (folder.dataFolder() / "library.lock").string();
    {
        // Another process's change: the next scope reads the tree again and tells the listeners.
        InterProcessLock other(lockPath);
        ASSERT_TRUE(other.lock());
        other.writeNumber(other.readNumber() + 1);
        other.unlock();
    }

    EXPECT_THROW({ const PresetDatabase::LibraryChange scope(here); }, std::runtime_error);
    EXPECT_EQ(countTreeChangesWith(nullptr), nullptr) << "the scope's counter outlived it";
    InterProcessLock other(lockPath);
    // Fatal: another opening of the library would wait for the lock.
    ASSERT_EQ(other.tryLock(), InterProcessLock::Attempt::taken) << "the lock file is still held";
    other.unlock();

    listener.throws = false;
    {
        const PresetDatabase::LibraryChange next(here);
        EXPECT_EQ(other.tryLock(), InterProcessLock::Attempt::busy) << "the next scope holds the lock";
        EXPECT_EQ(here.renamePreset("Brighter", here.findBank("Mine"), 0, 0), kPresetOk);
    }
    ASSERT_EQ(other.tryLock(), InterProcessLock::Attempt::taken);
    other.unlock();
    const auto presets = presetsOnDisk(folder);
    EXPECT_EQ(presets.count("Mine/Pads/Bright"), 0u);
    EXPECT_EQ(presets.at("Mine/Pads/Brighter"), "bright\n");
}

// The token of every element's folder, by the element's names ("bank", "bank/sub-bank", ...), as a new
// opening of the library reads the folders.
std::map<std::string, std::uint64_t> tokensOnDisk(const test::TempDataFolder& folder) {
    std::map<std::string, std::uint64_t> tokens;
    const PathSettings settings;
    PresetDatabase database(settings);
    const auto tokenOf = [&](const fs::path& relative) {
        return readElementToken((folder.dataFolder() / relative).string()).value;
    };
    for (int b = 0; b < database.storedBankCount(); ++b) {
        const fs::path bank = database.bankFolderPath(b);
        const std::string bankName = database.bankName(b);
        tokens[bankName] = tokenOf(bank);
        for (int s = 0; s < database.subBankCount(b); ++s) {
            const fs::path subBank = bank / ("B" + std::to_string(s));
            const std::string subBankName = bankName + "/" + database.subBankName(b, s);
            tokens[subBankName] = tokenOf(subBank);
            for (int p = 0; p < database.presetCount(b, s); ++p)
                tokens[subBankName + "/" + database.presetName(b, s, p)] = tokenOf(subBank / ("I" + std::to_string(p)));
        }
    }
    return tokens;
}

// A token file that another process cannot open (its descriptor table full, a stale handle of a network
// file system, a signal at every try) while it renames a preset, which renumbers the sub-bank's folders: no
// token is lost or made anew, and the preset renamed keeps its own.
TEST_F(LibraryBetweenProcessesTest, ATokenThatCouldNotBeOpenedIsTheSameTokenAfter) {
    for (const int error : {EMFILE, ESTALE, EINTR}) {
        SCOPED_TRACE(error);
        fs::remove_all(folder.dataFolder());
        writeMine(folder);
        auto before = tokensOnDisk(folder);
        ASSERT_EQ(before.size(), 4u);
        for (const auto& [element, token] : before) ASSERT_NE(token, 0u) << element;
        test::runLibraryProcess(OBEL_LIBRARY_PROCESS, {"rename", "Mine", "Pads", "Soft", "Airy"},
                                {std::string("LD_PRELOAD=") + OBEL_FAULT_PRELOAD,
                                 std::string("OBEL_FAILING_OPEN_NAME=") + kElementTokenFile,
                                 "OBEL_FAILING_OPEN_ERRNO=" + std::to_string(error)});
        before["Mine/Pads/Airy"] = before.at("Mine/Pads/Soft");
        before.erase("Mine/Pads/Soft");
        EXPECT_EQ(tokensOnDisk(folder), before);
        EXPECT_EQ(presetsOnDisk(folder).at("Mine/Pads/Airy"), "soft\n") << "renamed all the same";
    }
}

// A named pipe in place of a preset's token file (whose opening would wait for a writer that never comes):
// the library opens, knows the preset for that reading alone, and leaves the pipe as it is.
TEST_F(LibraryBetweenProcessesTest, ANamedPipeInPlaceOfATokenFileHoldsNoOpening) {
    const fs::path pipe = folder.path("save/P0/B0/I1") / kElementTokenFile;
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    auto opening = std::async(std::launch::async, [this] {
        PresetDatabase database(settings);
        return database.presetCount(0, 0);
    });
    const bool opened = opening.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    if (!opened) {
        // A writer lets the opening go, so that the test ends.
        const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    ASSERT_TRUE(opened) << "the opening waited on the pipe";
    EXPECT_EQ(opening.get(), 2);
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_NE(readElementToken(folder.path("save/P0/B0/I0").string()).value, 0u) << "the others have theirs";
}

// A reading of the tree that throws midway (the file layer, at the second preset's name file) is read
// whole or not at all: the tree and "All" stay as they were, "All" never listing a preset of a tree that
// is gone, and the next scope reads the tree again, as the other process's change asks.
TEST_F(LibraryBetweenProcessesTest, AReadingOfTheTreeThatThrowsIsMadeAgainByTheNextScope) {
    PresetDatabase here(settings);
    const int mine = here.findBank("Mine");
    ASSERT_EQ(presetNames(here, mine, 0), (std::vector<std::string>{"Bright", "Soft"}));
    test::writeFiles(folder.dataFolder(), {{"save/P0/B0/I2/NomInstrument", "Warm"}, {"save/P0/B0/I2/Parametres", ""}});
    countAnotherProcesssChange(folder);

    const auto second =
        joinPath(settings, presetFolderPath(settings, bankFolderPath(settings, 0), 0, 1), kPresetNameFile);
    setFileIOFactory([&second](const PathSettings& s) { return std::make_unique<ThrowingFileIO>(s, second); });
    EXPECT_THROW({ const PresetDatabase::LibraryChange scope(here); }, std::runtime_error);
    setFileIOFactory(nullptr);
    EXPECT_TRUE(allListsTheTree(here));
    EXPECT_EQ(presetNames(here, mine, 0), (std::vector<std::string>{"Bright", "Soft"})) << "a tree half read";

    {
        const PresetDatabase::LibraryChange next(here);
        EXPECT_TRUE(next.reloaded()) << "the count of the change was taken as known without its tree";
    }
    EXPECT_EQ(presetNames(here, mine, 0), (std::vector<std::string>{"Bright", "Soft", "Warm"}));
    EXPECT_TRUE(allListsTheTree(here));
    EXPECT_EQ(here.presetCount(here.storedBankCount(), 0), 3);
}

// A listener that throws keeps no other listener untold of the tree read again: each is told of every
// level, and the throw goes on to the scope's beginning, as a listener's throw always did.
TEST_F(LibraryBetweenProcessesTest, EveryListenerIsToldWhenOneThrows) {
    struct Listener : PresetTreeListener {
        void bankListChanged() override { tell("bank"); }
        void subBankListChanged() override { tell("sub-bank"); }
        void presetListChanged() override { tell("preset"); }
        void tell(const char* level) {
            told.push_back(level);
            if (throws) throw std::runtime_error("a listener failed");
        }
        bool throws = false;
        std::vector<std::string> told;
    } throwing, other;
    throwing.throws = true;
    PresetDatabase here(settings);
    here.addListener(&throwing);
    here.addListener(&other);
    countAnotherProcesssChange(folder);

    EXPECT_THROW({ const PresetDatabase::LibraryChange scope(here); }, std::runtime_error);
    const std::vector<std::string> everyLevel{"bank", "sub-bank", "preset"};
    EXPECT_EQ(other.told, everyLevel);
    EXPECT_EQ(throwing.told, everyLevel);
    here.removeListener(&throwing);
    here.removeListener(&other);
}

}  // namespace
}  // namespace obel
