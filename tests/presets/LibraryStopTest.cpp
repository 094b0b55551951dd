// Every change of the library stopped at each of its steps, by a kill, a disk that fails for good or
// one call that fails once: the library opened afterwards holds every element as before or as after
// the change, each preset's files all old or all new, and nothing of the change beside them.
#include "parameters/ParameterIds.h"
#include "parameters/PatchIdentifiers.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/LibraryNotices.h"
#include "presets/PatchFiles.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "presets/UserMessages.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/ImportStaging.h"
#include "tests/support/presets/StoppedChanges.h"
#include "tests/support/presets/StoppingFileIO.h"
#include "tests/support/presets/FindElement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace obel {
namespace {

namespace fs = std::filesystem;
using test::StoppingFileIO;

using Library = test::LibraryListing;

// Three user banks; Mine's Pads are not in name order on disk, so that a save or a rename there sorts
// them again.
void writeLibrary(const test::TempDataFolder& folder) {
    const std::string nul(1, '\0');
    std::vector<test::FileContent> files;
    const auto preset = [&](const std::string& path, const std::string& name, int patches) {
        test::addPresetFiles(files, path, name, patches);
    };
    files.push_back({"save/P0/NomPreset", "Alpha" + nul});
    files.push_back({"save/P0/B0/NomBanque", "Leads"});
    preset("save/P0/B0/I0", "Lead1", 1);
    preset("save/P0/B0/I1", "Lead2", 2);
    files.push_back({"save/P0/B1/NomBanque", "Pads"});
    preset("save/P0/B1/I0", "Pad1", 1);
    files.push_back({"save/P1/NomPreset", "Mine"});
    files.push_back({"save/P1/B0/NomBanque", "Pads"});
    preset("save/P1/B0/I0", "Soft", 3);
    preset("save/P1/B0/I1", "Bright", 1);
    files.push_back({"save/P2/NomPreset", "Zeta"});
    files.push_back({"save/P2/B0/NomBanque", "Bass"});
    preset("save/P2/B0/I0", "Sub", 2);
    test::writeFiles(folder.dataFolder(), files);
}

// What one change does to the library; true when its calls answered success.
using Operation = std::function<bool(PresetDatabase& database)>;

using Outcome = test::StoppedOutcome;
using test::openLibrary;

std::vector<std::string> leftovers(const test::TempDataFolder& folder) { return test::changeLeftovers(folder); }

// Runs the operation in a child process, over a library opened there, with a file layer that stops at
// its `budget`-th change of the disk.
Outcome runInChild(const Operation& operation, int budget, StoppingFileIO::Stop stop) {
    PathSettings settings;
    std::optional<PresetDatabase> database;
    return test::runStoppedInChild([&] { database.emplace(settings); }, [&] { operation(*database); }, budget, stop);
}

bool deleteNamed(PresetDatabase& database, const std::string& bank, const std::string& subBank = {},
                 const std::string& preset = {}) {
    int b = -1, s = -1, p = -1;
    if (!test::findElement(database, {bank, subBank, preset}, b, s, p)) return false;
    if (subBank.empty()) return database.deleteBank(b) == kPresetOk;
    if (preset.empty()) return database.deleteSubBank(b, s) == kPresetOk;
    return database.deletePreset(b, s, p) == kPresetOk;
}

// The library part of a SAVE of Mine / Pads / Bright: the names given again (which sorts the
// sub-bank), then the preset's files written anew.
bool saveBright(PresetDatabase& database) {
    int b = -1, s = -1, p = -1;
    if (!test::findElement(database, {"Mine", "Pads", "Bright"}, b, s, p)) return false;
    if (database.renamePreset("Bright", b, s, p) != kPresetOk) return false;
    if (!test::findElement(database, {"Mine", "Pads", "Bright"}, b, s, p)) return false;
    ProgramRecord record{};
    initDefaultProgram(record);
    int listenFrequency = 0;
    PatchIdentifiers identifiers(record, listenFrequency,
                                 [](ProgramRecord& r, int id) { return parameterWord(r, id); });
    return PatchFileWriter(identifiers, {database, b, s, p}).writeProgram("Mine", "Pads", "Bright", nullptr) == 0;
}

// Stages the bank file `fileName`, beside the data folder, in `job`, as the plug-in stages an import.
bool stageBank(const PathSettings& settings, const std::string& fileName, BankImport& job) {
    const auto path = fs::path(settings.dataFolder(false)).parent_path() / fileName;
    auto file = createFileIO(settings);
    return file->open(path.c_str(), "r") == kFileOk &&
           job.stage(*file, [] { return false; }) == BankImportResult::imported;
}

bool commitImport(PresetDatabase& database, BankImport& job) {
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    return job.commit(database) == BankImportResult::imported;
}

bool importBeta(PresetDatabase& database) {
    BankImport job(database.getPathSettings());
    return stageBank(database.getPathSettings(), "beta.kvt2", job) && commitImport(database, job);
}

struct Change {
    const char* name;
    Operation operation;
    // The change of the folders, of those the operation makes, once whose record says "finish" the
    // operation stands: 1 for the first, 0 for the last.
    int madeBy = 0;
};

const Change kChanges[] = {
    {"DeleteOfTheFirstBank", [](PresetDatabase& d) { return deleteNamed(d, "Alpha"); }},
    {"DeleteOfASubBank", [](PresetDatabase& d) { return deleteNamed(d, "Alpha", "Leads"); }},
    {"DeleteOfAPreset", [](PresetDatabase& d) { return deleteNamed(d, "Mine", "Pads", "Soft"); }},
    {"SaveThatSortsItsSubBankAgain", saveBright},
    {"RenameOfAPreset",
     [](PresetDatabase& d) {
         int b = -1, s = -1, p = -1;
         return test::findElement(d, {"Mine", "Pads", "Soft"}, b, s, p) && d.renamePreset("Airy", b, s, p) == kPresetOk;
     }},
    // Its name file, then the sort of its sub-bank in a change of its own: renamed once the first is made.
    {"RenameOfAPresetThatSortsItsSubBankAgain",
     [](PresetDatabase& d) {
         int b = -1, s = -1, p = -1;
         return test::findElement(d, {"Mine", "Pads", "Bright"}, b, s, p) &&
                d.renamePreset("Aaa", b, s, p) == kPresetOk;
     },
     1},
    {"ImportOfABankThatSortsBetweenTwo", importBeta},
    {"CreateOfABankThatSortsBetweenTwo",
     [](PresetDatabase& d) {
         std::string bank = "Middle", subBank = "Keys", preset = "Ep";
         return d.createBank(bank, subBank, preset) == kPresetOk;
     }},
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class LibraryFolderTest : public ::testing::Test {
protected:
    void SetUp() override { setFileIOFactory(nullptr); }
    void TearDown() override { setFileIOFactory(nullptr); }

    // A fresh library in the temporary data folder, and the bank file the import reads.
    void freshLibrary() {
        fs::remove_all(folder.dataFolder());
        writeLibrary(folder);
        const std::string beta = test::chunk("OBEL", "0000") + test::chunk("BANK", "Beta") + test::chunk("NBSB", "01") +
                                 test::chunk("SBNK", "Keys") + test::chunk("NBPR", "02") + test::chunk("PRST", "Ep") +
                                 test::chunk("NBPA", "01") + test::chunk("PARA", "VOLUME") + test::chunk("PARV", "1") +
                                 test::chunk("NBPT", "00") + test::chunk("PRST", "Organ") + test::chunk("NBPA", "00") +
                                 test::chunk("NBPT", "01") + test::chunk("PATC", "Patch1") + test::chunk("NBPA", "01") +
                                 test::chunk("PARA", "CUTOFF") + test::chunk("PARV", "2");
        test::writeBytes(folder.dataFolder().parent_path() / "beta.kvt2", beta);
    }

    // Every file below the save folder with its bytes, and every folder: what a look at the library
    // must leave as it is.
    std::map<std::string, std::string> saveFolderContent() const {
        std::map<std::string, std::string> content;
        for (const auto& entry : test::listTree(folder.path("save")))
            content[entry] = entry.back() == '/' ? std::string() : test::readBytes(folder.path("save/" + entry));
        return content;
    }

    // The folders as a kill leaves them at the first change of the disk, in a deletion of the bank
    // Alpha, where `wanted` holds of the change's record and of how many private names the save
    // folder holds; the record's path, or empty when no step leaves such a state.
    fs::path killedDeletionWhere(const std::function<bool(const std::string& record, int privateNames)>& wanted) {
        for (int step = 0;; ++step) {
            freshLibrary();
            if (runInChild([](PresetDatabase& d) { return deleteNamed(d, "Alpha"); }, step,
                           StoppingFileIO::Stop::kill) == Outcome::ranToTheEnd)
                return {};
            fs::path record;
            int privateNames = 0;
            for (const auto& entry : fs::directory_iterator(folder.path("save"))) {
                const auto name = entry.path().filename().string();
                if (name.rfind(".change-", 0) == 0 && name.find(".part-") == std::string::npos) record = entry.path();
                if (name.rfind(".c", 0) == 0 && entry.is_directory()) ++privateNames;
            }
            if (!record.empty() && wanted(test::readBytes(record), privateNames)) return record;
        }
    }

    test::TempDataFolder folder;
};

class LibraryStopTest : public LibraryFolderTest, public ::testing::WithParamInterface<Change> {};

std::set<std::string> namesOf(const Library& library) {
    std::set<std::string> names;
    for (const auto& [name, files] : library) names.insert(name);
    return names;
}

// The tree a database holds in memory, by the same names.
std::set<std::string> namesIn(const PresetDatabase& database) {
    std::set<std::string> names;
    for (int b = 0; b < database.storedBankCount(); ++b)
        for (int s = 0; s < database.subBankCount(b); ++s)
            for (int p = 0; p < database.presetCount(b, s); ++p)
                names.insert(std::string(database.bankName(b)) + "/" + database.subBankName(b, s) + "/" +
                             database.presetName(b, s, p));
    return names;
}

// A change's record that says the change is to be finished has just been written whole.
bool recordSaysFinish(const std::string& file, const std::string& bytes) {
    return fs::path(file).filename().string().rfind(".change-", 0) == 0 &&
           bytes.find("\nfinish\n") != std::string::npos;
}

// For every change, every step at which it can be stopped, and every way of stopping.
TEST_P(LibraryStopTest, AStoppedChangeLeavesTheLibraryAsBeforeOrAsAfter) {
    const Change& change = GetParam();
    const DeferredFileSync flushLater;  // no step of a change: they would only cost time
    freshLibrary();
    const Library before = openLibrary(folder);
    ASSERT_EQ(runInChild(change.operation, 1 << 30, StoppingFileIO::Stop::fail), Outcome::ranToTheEnd);
    const Library after = openLibrary(folder);
    ASSERT_NE(before, after) << "the change changes nothing";
    for (const auto stop : {StoppingFileIO::Stop::kill, StoppingFileIO::Stop::fail, StoppingFileIO::Stop::failOnce}) {
        SCOPED_TRACE(stop == StoppingFileIO::Stop::kill   ? "killed"
                     : stop == StoppingFileIO::Stop::fail ? "the disk fails"
                                                          : "one call fails");
        for (int step = 0;; ++step) {
            SCOPED_TRACE("stopped at change " + std::to_string(step) + " of the disk");
            freshLibrary();
            const Outcome outcome = runInChild(change.operation, step, stop);
            test::expectBeforeOrAfter(folder, before, after);
            if (outcome == Outcome::ranToTheEnd || HasFailure()) break;
        }
    }
}

// For every change, a failure at each change of the disk after the record of the change of the folders
// that makes it says "finish", once or from then on: the change stands, so its call answers success,
// and the session and the next opening show the tree after it.
TEST_P(LibraryStopTest, AFailureAfterTheChangeIsMadeLeavesItMadeAndAnsweredSo) {
    const Change& change = GetParam();
    const DeferredFileSync flushLater;
    freshLibrary();
    ASSERT_EQ(runInChild(change.operation, 1 << 30, StoppingFileIO::Stop::fail), Outcome::ranToTheEnd);
    const Library after = openLibrary(folder);
    // How many changes of the folders the operation makes: the failures come after the one that makes it.
    int finishes = 0;
    {
        freshLibrary();
        PathSettings settings;
        PresetDatabase session(settings);
        StoppingFileIO::Budget counting{1 << 30, StoppingFileIO::Stop::fail};
        counting.startAfter = [&finishes](const std::string& file, const std::string& bytes) {
            finishes += recordSaysFinish(file, bytes) ? 1 : 0;
            return false;
        };
        setFileIOFactory([&counting](const PathSettings& s) { return std::make_unique<StoppingFileIO>(s, counting); });
        ASSERT_TRUE(change.operation(session));
        setFileIOFactory(nullptr);
    }
    ASSERT_GT(finishes, 0);
    const int madeBy = change.madeBy > 0 ? change.madeBy : finishes;
    for (const auto stop : {StoppingFileIO::Stop::fail, StoppingFileIO::Stop::failOnce}) {
        SCOPED_TRACE(stop == StoppingFileIO::Stop::fail ? "the disk fails" : "one call fails");
        for (int step = 0;; ++step) {
            SCOPED_TRACE("failed at change " + std::to_string(step) + " of the disk after \"finish\"");
            freshLibrary();
            PathSettings settings;
            PresetDatabase session(settings);
            StoppingFileIO::Budget left{step, stop};
            int seen = 0;
            left.startAfter = [&](const std::string& file, const std::string& bytes) {
                return recordSaysFinish(file, bytes) && ++seen == madeBy;
            };
            setFileIOFactory([&left](const PathSettings& s) { return std::make_unique<StoppingFileIO>(s, left); });
            const bool answered = change.operation(session);
            setFileIOFactory(nullptr);
            ASSERT_TRUE(left.started);
            EXPECT_TRUE(answered) << "a change that stands answered a failure";
            EXPECT_EQ(namesIn(session), namesOf(after));
            // The next opening, while the session still lives.
            EXPECT_EQ(openLibrary(folder), after);
            EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
            if (!left.spent || HasFailure()) break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChange, LibraryStopTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

// Lines of a record, each with its line end.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
        end = text.find('\n', start);
        if (end == std::string::npos) end = text.size() - 1;
        lines.push_back(text.substr(start, end + 1 - start));
    }
    return lines;
}

// The record's header, state and first move.
std::string cutAfterItsFirstMove(const std::string& text) {
    const auto lines = linesOf(text);
    return lines.at(0) + lines.at(1) + lines.at(2);
}

// The record as the previous version wrote it: its first header, no end line.
std::string ofTheFirstVersion(const std::string& text) {
    auto lines = linesOf(text);
    std::string first = "tree change 1\n";
    for (std::size_t i = 1; i + 1 < lines.size(); ++i) first += lines[i];
    return first;
}

struct RecordCase {
    const char* name;
    const char* state;  // the state of the record the kill left: "finish" or "undo"
    std::function<std::string(const std::string&)> damage;
    bool used;  // whether the record is whole, so that the opening puts the change right
    // The record, whole, under the name of another change, whose private names its moves are not.
    bool ofAnotherChange = false;
};

void PrintTo(const RecordCase& record, std::ostream* out) { *out << record.name; }

const RecordCase kRecordCases[] = {
    {"CutAfterItsFirstMoveToBeFinished", "finish", cutAfterItsFirstMove, false},
    {"CutAfterItsFirstMoveToBeUndone", "undo", cutAfterItsFirstMove, false},
    {"CutInTheMiddleOfALine", "finish",
     [](const std::string& text) {
         const auto lines = linesOf(text);
         return lines.at(0) + lines.at(1) + lines.at(2).substr(0, lines.at(2).size() / 2);
     },
     false},
    {"ReplacedByGarbage", "finish", [](const std::string&) { return std::string("\x01\xfegarbage\0\tP0\n", 14); },
     false},
    {"OfALaterVersion", "finish",
     [](const std::string& text) { return "tree change 9\n" + text.substr(text.find('\n') + 1); }, false},
    {"OfTheFirstVersionWhole", "finish", ofTheFirstVersion, true},
    {"OfTheFirstVersionCutAfterItsFirstMove", "finish",
     [](const std::string& text) { return cutAfterItsFirstMove(ofTheFirstVersion(text)); }, false},
    {"OfAnotherChangeToBeFinished", "finish", [](const std::string& text) { return text; }, false, true},
    {"OfAnotherChangeToBeUndone", "undo", [](const std::string& text) { return text; }, false, true},
    {"OfTheFirstVersionOfAnotherChange", "finish", ofTheFirstVersion, false, true},
};

class LibraryRecordTest : public LibraryFolderTest, public ::testing::WithParamInterface<RecordCase> {};

// A deletion of the first of three banks killed once every bank moved out of the way, its record then
// damaged: a record that is not whole changes no folder, and the player is told, naming it; a whole one
// of the previous version is put right as before.
TEST_P(LibraryRecordTest, ARecordThatIsNotWholeChangesNoFolderAndIsTold) {
    const RecordCase& record = GetParam();
    const DeferredFileSync flushLater;
    freshLibrary();
    ASSERT_EQ(
        runInChild([](PresetDatabase& d) { return deleteNamed(d, "Alpha"); }, 1 << 30, StoppingFileIO::Stop::fail),
        Outcome::ranToTheEnd);
    const Library after = openLibrary(folder);
    fs::path path = killedDeletionWhere([&](const std::string& text, int privateNames) {
        return text.find(std::string("\n") + record.state + "\n") != std::string::npos && privateNames == 3;
    });
    ASSERT_FALSE(path.empty()) << "no step leaves the three banks out of the way";
    test::writeBytes(path, record.damage(test::readBytes(path)));
    if (record.ofAnotherChange) {
        const fs::path other = path.parent_path() / ".change-0123456789abcdef";
        fs::rename(path, other);
        path = other;
    }
    const auto content = saveFolderContent();
    takeLibraryNotices();

    const Library opened = openLibrary(folder);
    const auto notices = takeLibraryNotices();
    const bool told = std::any_of(notices.begin(), notices.end(), [&](const LibraryNotice& notice) {
        return notice.message.find(path.filename().string()) != std::string::npos;
    });
    if (record.used) {
        EXPECT_EQ(opened, after);
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
        EXPECT_FALSE(told);
    } else {
        EXPECT_EQ(saveFolderContent(), content) << "a record that is not whole changed the folders";
        EXPECT_TRUE(told) << "the player is not told of the record";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryDamage, LibraryRecordTest, testing::ValuesIn(kRecordCases),
                         [](const testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

using LibraryHoleTest = LibraryFolderTest;

// A deletion of the first of three banks cut short once every bank moved out of the way, and then one of
// those banks removed by hand: the opening finishes or undoes the rest and closes the numbered sequence
// up behind the missing bank, so that no other bank is hidden behind a hole.
TEST_F(LibraryHoleTest, AnElementGoneFromAChangeCutShortLeavesNoHole) {
    const DeferredFileSync flushLater;
    const struct {
        const char* state;
        const char* gone;
        std::set<std::string> listed;
    } cases[] = {
        {"finish", "Mine", {"Zeta/Bass/Sub"}},
        {"undo", "Alpha", {"Mine/Pads/Bright", "Mine/Pads/Soft", "Zeta/Bass/Sub"}},
    };
    for (const auto& gone : cases) {
        SCOPED_TRACE(gone.state);
        ASSERT_FALSE(killedDeletionWhere([&](const std::string& text, int privateNames) {
                         return text.find(std::string("\n") + gone.state + "\n") != std::string::npos &&
                                privateNames == 3;
                     }).empty());
        for (const auto& entry : fs::directory_iterator(folder.path("save")))
            if (entry.is_directory() && test::readBytes(entry.path() / kBankNameFile).rfind(gone.gone, 0) == 0)
                fs::remove_all(entry.path());
        EXPECT_EQ(namesOf(openLibrary(folder)), gone.listed);
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    }
}

// Runs the library process with `arguments`, and the preload that fails the renames of folders under
// `failingRenames` with a disk error, and the writes under `fullDisk` as on a full disk, where those
// are not empty; its status and what it printed.
std::pair<int, std::string> runLibraryProcess(std::vector<std::string> arguments,
                                              const std::string& failingRenames = {},
                                              const std::string& fullDisk = {}) {
    arguments.insert(arguments.begin(), OBEL_LIBRARY_PROCESS);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) environment.emplace_back(*variable);
    if (!failingRenames.empty() || !fullDisk.empty()) {
        environment.push_back(std::string("LD_PRELOAD=") + OBEL_FAULT_PRELOAD);
        environment.push_back("OBEL_DISK_ERROR_RENAMING_UNDER=" + failingRenames);
        environment.push_back("OBEL_FULL_DISK_UNDER=" + fullDisk);
    }
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    int pipe[2] = {-1, -1};
    EXPECT_EQ(::pipe(pipe), 0);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclose(&actions, pipe[0]);
    pid_t child = 0;
    const int spawned = ::posix_spawn(&child, OBEL_LIBRARY_PROCESS, &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(got));
    ::close(pipe[0]);
    EXPECT_EQ(spawned, 0);
    int status = -1;
    if (spawned == 0) ::waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

using LibraryDiskErrorTest = LibraryFolderTest;

// A folder's rename that the disk answers with an error, in a new bank's renumbering of the banks: the
// failure noted, and so the "Save failed" box, gives that error, not another call's; the library is
// as before.
TEST_F(LibraryDiskErrorTest, AFolderRenameFailingWithADiskErrorIsReportedWithItsReason) {
    freshLibrary();
    const Library before = openLibrary(folder);
    const auto [status, output] = runLibraryProcess({"new-bank", "Aaa"}, folder.path("save").string() + "/");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output.rfind("not made\n" + std::to_string(EIO) + "\n", 0), 0u) << output;
    EXPECT_NE(output.find(fileFailureWords({"", EIO})), std::string::npos) << output;
    EXPECT_EQ(openLibrary(folder), before);
}

using LibraryUnsettledTest = LibraryFolderTest;

// A deletion of the first of three banks cut short once every bank moved out of the way, with a folder
// of someone's made at P0, the place the record puts Mine back: the opening cannot settle the record and
// tells the player; no change of this process or another begins while it stands, each refused for the
// call that fails; once the folder is gone, the first change or opening settles it, and Mine is back.
TEST_F(LibraryUnsettledTest, ARecordThatCannotBeSettledIsToldAndNothingIsBuiltOverIt) {
    const DeferredFileSync flushLater;
    const std::set<std::string> kept = {"Mine/Pads/Bright", "Mine/Pads/Soft", "Zeta/Bass/Sub"};
    enum class SettledBy { aChangeHere, aChangeOfAnotherProcess, anOpening };
    for (const auto settledBy : {SettledBy::aChangeHere, SettledBy::aChangeOfAnotherProcess, SettledBy::anOpening}) {
        SCOPED_TRACE("settled by " + std::to_string(static_cast<int>(settledBy)));
        const fs::path record = killedDeletionWhere([](const std::string& text, int privateNames) {
            return text.find("\nfinish\n") != std::string::npos && privateNames == 3;
        });
        ASSERT_FALSE(record.empty());
        fs::create_directory(folder.path("save/P0"));
        test::writeBytes(folder.path("save/P0/notes.txt"), "mine");
        takeLibraryNotices();

        PathSettings settings;
        std::optional<PresetDatabase> database(std::in_place, settings);
        const auto notices = takeLibraryNotices();
        const bool told = std::any_of(notices.begin(), notices.end(), [&](const LibraryNotice& notice) {
            return notice.message.find(record.filename().string()) != std::string::npos &&
                   notice.message.find("P0") != std::string::npos;
        });
        EXPECT_TRUE(told) << "the player is not told of the record that cannot be settled";
        ASSERT_TRUE(fs::exists(record));
        const auto content = saveFolderContent();

        std::string bank = "New", subBank = "Keys", preset = "Ep";
        resetFileFailure();
        EXPECT_NE(database->createBank(bank, subBank, preset), kPresetOk) << "a change built over the record";
        EXPECT_EQ(lastFileFailure().error, ENOTEMPTY);
        EXPECT_EQ(fs::path(lastFileFailure().path).filename(), "P0");
        const auto refused = runLibraryProcess({"new-bank", "Other"});
        EXPECT_EQ(refused.first, 1) << refused.second;
        EXPECT_EQ(saveFolderContent(), content) << "a refused change changed the folders";

        fs::remove_all(folder.path("save/P0"));
        std::set<std::string> expected = kept;
        switch (settledBy) {
            case SettledBy::aChangeHere: break;
            case SettledBy::aChangeOfAnotherProcess:
                EXPECT_EQ(runLibraryProcess({"new-bank", "Other"}).first, 0);
                expected.insert("Other/Keys/Ep");
                break;
            case SettledBy::anOpening: EXPECT_EQ(namesOf(openLibrary(folder)), kept); break;
        }
        bank = "New";
        EXPECT_EQ(database->createBank(bank, subBank, preset), kPresetOk);
        EXPECT_FALSE(fs::exists(record));
        expected.insert("New/Keys/Ep");
        EXPECT_EQ(namesIn(*database), expected);
        database.reset();
        EXPECT_EQ(namesOf(openLibrary(folder)), expected);
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
    }
}

using LibraryLockTest = LibraryFolderTest;

// Where library.lock cannot be opened (a folder stands in its place here; a file of another user is
// refused the same way), this process changes nothing and puts nothing right: each change answers a
// failure noted on the lock file, a record of a change cut short stays as it is, and the player is
// told; the library is read all the same.
TEST_F(LibraryLockTest, WithoutTheLockFileNothingIsChangedOrPutRight) {
    const DeferredFileSync flushLater;
    freshLibrary();
    const Library before = openLibrary(folder);
    // A deletion cut short once its record is written, before anything moved.
    ASSERT_FALSE(killedDeletionWhere([](const std::string&, int privateNames) { return privateNames == 0; }).empty());
    fs::remove(folder.path("library.lock"));
    fs::create_directory(folder.path("library.lock"));
    const auto content = saveFolderContent();
    takeLibraryNotices();

    PathSettings settings;
    PresetDatabase database(settings);
    EXPECT_EQ(namesIn(database), namesOf(before));
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        resetFileFailure();
        EXPECT_FALSE(change.operation(database));
        EXPECT_EQ(fs::path(lastFileFailure().path).filename(), "library.lock");
    }
    EXPECT_EQ(namesIn(database), namesOf(before));
    // The import's own staging folder, which its refused commit set aside, goes on the removal thread.
    EXPECT_TRUE(test::importFilesGo(folder.path("save")));
    EXPECT_EQ(saveFolderContent(), content);
    const auto notices = takeLibraryNotices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].message.find("library.lock"), std::string::npos) << notices[0].message;
}

// ---- the count of changes that tells the other processes ----

// The library part of a SAVE of the preset that this process holds at b, s, p (as it saw them), under
// its names: the sound is one "Parametres".
int savePresetAt(PresetDatabase& database, int b, int s, int p, PresetDatabase::ElementNames names,
                 const std::string& sound) {
    return database.savePreset(b, s, p, names, [&](const PresetDatabase::ElementNames&) {
        return PresetDatabase::PresetFiles{{kParametresFile, sound}};
    });
}

// The preset this process holds, and the sound its SAVE writes.
const PresetDatabase::ElementNames kHeld = {"Zeta", "Bass", "Sub"};
const std::string kHeldName = "Zeta/Bass/Sub", kHeldSound = "Sub saved here\n";

// What another process holds while it changes the library.
struct OtherProcess {
    const PathSettings settings;
    std::optional<PresetDatabase> library;
    std::optional<BankImport> job;

    // Opens the library and stages the bank file "aaa.kvt2" for an import.
    void stageFirstBank() {
        library.emplace(settings);
        if (!stageBank(settings, "aaa.kvt2", job.emplace(settings))) ADD_FAILURE() << "the bank file is not staged";
    }
};

struct CountedChange {
    const char* name;
    // In the other process: what comes before the steps counted, and the change whose steps are.
    void (*prepare)(OtherProcess&);
    void (*change)(OtherProcess&);
    bool inPlace = false;  // moves, renames, adds and deletes no element
    // The change comes after an import of "aaa.kvt2" killed once it was made, before its folders took
    // their places: the change's record says "finish".
    bool afterAnImportCutShort = false;
};

const CountedChange kCountedChanges[] = {
    {"ImportOfABankThatSortsFirst", [](OtherProcess& other) { other.stageFirstBank(); },
     [](OtherProcess& other) { commitImport(*other.library, *other.job); }},
    {"SaveOverAPreset", [](OtherProcess& other) { other.library.emplace(other.settings); },
     [](OtherProcess& other) {
         int b = -1, s = -1, p = -1;
         if (test::findElement(*other.library, {"Mine", "Pads", "Soft"}, b, s, p))
             savePresetAt(*other.library, b, s, p, {"Mine", "Pads", "Soft"}, "Soft saved there\n");
     },
     true},
    // The opening finishes the import: its settling moves folders as well.
    {"OpeningThatFinishesAnImportCutShort", [](OtherProcess&) {},
     [](OtherProcess& other) { other.library.emplace(other.settings); }, false, true},
};

class LibraryCountTest : public LibraryFolderTest {
protected:
    // Two banks, Mine / Pads / Soft at P0 and Zeta / Bass / Sub at P1, and the bank file "aaa.kvt2" of
    // a bank AAA (Keys / Ep) that sorts before both: imported, it moves each bank to the next number.
    void smallLibrary() {
        fs::remove_all(folder.dataFolder());
        std::vector<test::FileContent> files = {{"save/P0/NomPreset", "Mine"},
                                                {"save/P0/B0/NomBanque", "Pads"},
                                                {"save/P1/NomPreset", "Zeta"},
                                                {"save/P1/B0/NomBanque", "Bass"}};
        test::addPresetFiles(files, "save/P0/B0/I0", "Soft", 1);
        test::addPresetFiles(files, "save/P1/B0/I0", "Sub", 1);
        test::writeFiles(folder.dataFolder(), files);
        test::writeBytes(folder.dataFolder().parent_path() / "aaa.kvt2",
                         test::chunk("OBEL", "0000") + test::chunk("BANK", "AAA") + test::chunk("NBSB", "01") +
                             test::chunk("SBNK", "Keys") + test::chunk("NBPR", "01") + test::chunk("PRST", "Ep") +
                             test::chunk("NBPA", "01") + test::chunk("PARA", "VOLUME") + test::chunk("PARV", "3") +
                             test::chunk("NBPT", "00"));
    }

    // This process's SAVE of the preset it holds, at the place it saw it: the library afterwards is
    // `library` but for that preset's new sound, and this process holds the tree as it is.
    void expectTheSaveWritesOnlyTheHeld(PresetDatabase& here, int b, int s, int p, const Library& library) {
        ASSERT_EQ(savePresetAt(here, b, s, p, kHeld, kHeldSound), kPresetOk);
        EXPECT_EQ(namesIn(here), namesOf(library)) << "this process holds the tree as it was";
        Library expected = library;
        expected[kHeldName] = {{kParametresFile, kHeldSound}};
        EXPECT_EQ(openLibrary(folder), expected) << "the SAVE wrote elsewhere";
    }

    const PathSettings settings;
};

// Another process makes a change and is killed just after each of its changes of the disk (after its
// record went, say): the version noted with the library's count of changes never names the library as
// it was once an element was added, deleted, renamed or moved, and a save over a preset that ends keeps
// the version; where the library changed, the count tells this process, which reads the tree again at
// its next change, so that its SAVE of the preset it holds (Zeta's Sub, at the position it saw) writes
// only that preset.
TEST_F(LibraryCountTest, AChangeKilledAfterAnyStepIsSeenByEveryOtherProcess) {
    const DeferredFileSync flushLater;
    smallLibrary();
    const Library before = openLibrary(folder);
    for (const CountedChange& change : kCountedChanges) {
        SCOPED_TRACE(change.name);
        for (int step = 0;; ++step) {
            SCOPED_TRACE("killed after the change of the disk " + std::to_string(step));
            smallLibrary();
            PresetDatabase here(settings);
            const std::string versionBefore = here.libraryVersion();
            int b = -1, s = -1, p = -1;
            ASSERT_TRUE(test::findElement(here, kHeld, b, s, p));

            if (change.afterAnImportCutShort) {
                OtherProcess other;
                const auto killedOnceMade = [&other] {
                    StoppingFileIO::Budget left{0, StoppingFileIO::Stop::kill};
                    left.startAfter = recordSaysFinish;
                    setFileIOFactory(
                        [&left](const PathSettings& s) { return std::make_unique<StoppingFileIO>(s, left); });
                    commitImport(*other.library, *other.job);
                };
                ASSERT_EQ(test::runStoppedInChild([&other] { other.stageFirstBank(); }, killedOnceMade, 1 << 30,
                                                  StoppingFileIO::Stop::fail),
                          Outcome::stopped);
            }
            OtherProcess other;
            const Outcome outcome = test::runStoppedInChild(
                [&] { change.prepare(other); }, [&] { change.change(other); }, step, StoppingFileIO::Stop::killAfter);
            bool recordLeft = false;
            for (const auto& entry : fs::directory_iterator(folder.path("save")))
                recordLeft = recordLeft || entry.path().filename().string().rfind(".change-", 0) == 0;

            // The library as it is now (a change cut short put right), and its version.
            std::string version;
            const Library opened = openLibrary(folder, &version);
            if (namesOf(opened) != namesOf(before)) {
                EXPECT_NE(version, versionBefore) << "the library changed; the version noted did not";
                expectTheSaveWritesOnlyTheHeld(here, b, s, p, opened);
            } else if (change.inPlace && outcome == Outcome::ranToTheEnd) {
                EXPECT_EQ(version, versionBefore) << "a save over a preset took the version away";
            }
            // Once the opening has settled the import, the rest of it writes the name cache, no folder.
            if (outcome == Outcome::ranToTheEnd || HasFailure() || (change.afterAnImportCutShort && !recordLeft)) break;
        }
    }
}

// Another process whose count of changes cannot be written (the lock file on a full disk): its change
// fails before anything moves and says so, the library is as before, and this process's SAVE of the
// preset it holds writes only that preset.
TEST_F(LibraryCountTest, AChangeWhoseCountCannotBeWrittenFailsAndIsTold) {
    const DeferredFileSync flushLater;
    const struct {
        std::vector<std::string> arguments;
        std::string told;
    } cases[] = {
        {{"import", (folder.dataFolder().parent_path() / "aaa.kvt2").string()}, "not imported\n"},
        {{"new-bank", "Aaa"},
         "not made\n" + std::to_string(ENOSPC) + "\n" +
             saveFailureMessage({folder.path("library.lock").string(), ENOSPC}) + "\n"},
        {{"rename", "Mine", "Pads", "Soft", "Airy"}, "not changed\n"},
        // A sound saved over its preset names the lock file too, not a file of the preset.
        {{"save", "Mine", "Pads", "Soft"},
         "not saved\n" + std::to_string(ENOSPC) + "\n" +
             saveFailureMessage({folder.path("library.lock").string(), ENOSPC}) + "\n"},
    };
    for (const auto& change : cases) {
        SCOPED_TRACE(change.arguments.front());
        smallLibrary();
        const Library before = openLibrary(folder);
        PresetDatabase here(settings);
        int b = -1, s = -1, p = -1;
        ASSERT_TRUE(test::findElement(here, kHeld, b, s, p));

        const auto [status, output] = runLibraryProcess(change.arguments, {}, folder.path("library.lock").string());
        EXPECT_EQ(status, 1);
        EXPECT_EQ(output, change.told);
        EXPECT_EQ(openLibrary(folder), before);
        EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
        expectTheSaveWritesOnlyTheHeld(here, b, s, p, before);
    }
}

// A data folder deep below a long TMPDIR (a home on a network share, say): a count that cannot be
// written is told as the library's lock file, named whole, as with any other data folder; never as a
// file of the preset saved.
TEST_F(LibraryCountTest, ACountThatCannotBeWrittenIsToldAsTheLockFileHoweverDeepTheDataFolder) {
    const fs::path dataHome = folder.root / std::string(120, 'd');
    ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);  // the folder's end of scope restores it
    const fs::path dataFolder = dataHome / "Corvane" / "Obel V2";
    std::vector<test::FileContent> files = {{"save/P0/NomPreset", "Mine"}, {"save/P0/B0/NomBanque", "Pads"}};
    test::addPresetFiles(files, "save/P0/B0/I0", "Soft", 1);
    test::writeFiles(dataFolder, files);
    const std::string lockFile = (dataFolder / "library.lock").string();
    const auto [status, output] = runLibraryProcess({"save", "Mine", "Pads", "Soft"}, {}, lockFile);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(output, "not saved\n" + std::to_string(ENOSPC) + "\n" +
                          saveFailureMessage({lockFile, ENOSPC, FailureOf::libraryLock}) + "\n");
    EXPECT_EQ(test::readBytes(dataFolder / "save/P0/B0/I0/Parametres"), "Soft parameters\n");
}

}  // namespace
}  // namespace obel
