// Every change of the library stopped at each of its steps, by a kill or a disk that fails for good:
// the library opened afterwards holds every element as before or as after the change, each preset's
// files all old or all new, and nothing of the change beside them.
#include "parameters/ParameterIds.h"
#include "parameters/PatchIdentifiers.h"
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PatchFiles.h"
#include "presets/PresetDatabase.h"
#include "presets/PresetPaths.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/ImportStaging.h"
#include "tests/support/presets/StoppingFileIO.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace obel {
namespace {

namespace fs = std::filesystem;
using test::StoppingFileIO;

// Every preset of the library by "bank/sub-bank/preset", with the bytes of its sound: "Parametres" and
// its Patch files (its name is the key).
using PresetFiles = std::map<std::string, std::string>;
using Library = std::map<std::string, PresetFiles>;

// Three user banks; Mine's Pads are not in name order on disk, so that a save or a rename there sorts
// them again.
void writeLibrary(const test::TempDataFolder& folder) {
    const std::string nul(1, '\0');
    std::vector<test::FileContent> files;
    const auto preset = [&](const std::string& path, const std::string& name, int patches) {
        files.push_back({path + "/NomInstrument", name});
        files.push_back({path + "/Parametres", name + " parameters\n"});
        for (int n = 1; n <= patches; ++n)
            files.push_back({path + "/Patch" + std::to_string(n), name + " patch " + std::to_string(n) + "\n"});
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

// The library as a new opening of it shows it (which first puts right what a stopped change left).
Library openLibrary(const test::TempDataFolder& folder) {
    Library library;
    PathSettings settings;
    PresetDatabase database(settings);
    // What the opening set aside for removal (a dead import's folder) goes while the library is open.
    EXPECT_TRUE(test::eventually([&] { return test::importFilesIn(folder.path("save")).empty(); }));
    for (int b = 0; b < database.storedBankCount(); ++b)
        for (int s = 0; s < database.subBankCount(b); ++s)
            for (int p = 0; p < database.presetCount(b, s); ++p) {
                const auto key = std::string(database.bankName(b)) + "/" + database.subBankName(b, s) + "/" +
                                 database.presetName(b, s, p);
                const fs::path presetFolder = folder.path(presetFolderPath(settings, database.bankFolderPath(b), s, p));
                PresetFiles files;
                for (const auto& entry : fs::directory_iterator(presetFolder))
                    if (entry.path().filename() != kPresetNameFile)
                        files[entry.path().filename().string()] = test::readBytes(entry.path());
                library[key] = files;
            }
    return library;
}

// What a change leaves beside the library's own files: its records, private names, staging folders
// and the file layer's temporaries.
std::vector<std::string> leftovers(const test::TempDataFolder& folder) {
    std::vector<std::string> found;
    for (const auto& entry : test::listTree(folder.dataFolder())) {
        const auto leaf = fs::path(entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry).filename().string();
        if (leaf.rfind(".c", 0) == 0 || leaf.rfind(".import-", 0) == 0 || leaf.find(".part-") != std::string::npos)
            found.push_back(entry);
    }
    return found;
}

// What one change does to the library, made in a process of its own.
using Operation = std::function<void(PresetDatabase& database)>;

enum class Outcome { ranToTheEnd, stopped };

// Runs the operation in a child process, over a library opened there, with a file layer that stops at
// its `budget`-th change of the disk.
Outcome runInChild(const Operation& operation, int budget, StoppingFileIO::Stop stop) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        PathSettings settings;
        int status = 0;
        {
            // Flushes to the disk are no steps of a change and cost most of its time: they wait for the end.
            const DeferredFileSync flushLater;
            PresetDatabase database(settings);
            StoppingFileIO::Budget left{budget, stop};
            setFileIOFactory([&left](const PathSettings& s) { return std::make_unique<StoppingFileIO>(s, left); });
            operation(database);
            status = left.spent ? StoppingFileIO::kKilled : 0;
        }
        ::_exit(status);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the child ended by a signal";
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    EXPECT_TRUE(code == 0 || code == StoppingFileIO::kKilled) << code;
    return code == 0 ? Outcome::ranToTheEnd : Outcome::stopped;
}

void deleteNamed(PresetDatabase& database, const std::string& bank, const std::string& subBank = {},
                 const std::string& preset = {}) {
    int b = -1, s = -1, p = -1;
    ASSERT_TRUE(database.find({bank, subBank, preset}, b, s, p));
    if (subBank.empty())
        database.deleteBank(b);
    else if (preset.empty())
        database.deleteSubBank(b, s);
    else
        database.deletePreset(b, s, p);
}

// The library part of a SAVE of Mine / Pads / Bright: the names given again (which sorts the
// sub-bank), then the preset's files written anew.
void saveBright(PresetDatabase& database) {
    int b = -1, s = -1, p = -1;
    ASSERT_TRUE(database.find({"Mine", "Pads", "Bright"}, b, s, p));
    if (database.renamePreset("Bright", b, s, p) != kPresetOk) return;
    ASSERT_TRUE(database.find({"Mine", "Pads", "Bright"}, b, s, p));
    ProgramRecord record{};
    initDefaultProgram(record);
    int listenFrequency = 0;
    PatchIdentifiers identifiers(record, listenFrequency,
                                 [](ProgramRecord& r, int id) { return parameterWord(r, id); });
    PatchFileWriter(identifiers, {database, b, s, p}).writeProgram("Mine", "Pads", "Bright", nullptr);
}

void importBeta(PresetDatabase& database) {
    const auto path = fs::path(database.getPathSettings().dataFolder(false)).parent_path() / "beta.kvt2";
    auto file = createFileIO(database.getPathSettings());
    ASSERT_EQ(file->open(path.c_str(), "r"), kFileOk);
    BankImport job(database.getPathSettings());
    if (job.stage(*file, [] { return false; }) != BankImportResult::imported) return;
    const std::lock_guard<RankedRecursiveMutex> access(PresetDatabase::accessMutex());
    job.commit(database);
}

struct Change {
    const char* name;
    Operation operation;
};

const Change kChanges[] = {
    {"DeleteOfTheFirstBank", [](PresetDatabase& d) { deleteNamed(d, "Alpha"); }},
    {"DeleteOfASubBank", [](PresetDatabase& d) { deleteNamed(d, "Alpha", "Leads"); }},
    {"DeleteOfAPreset", [](PresetDatabase& d) { deleteNamed(d, "Mine", "Pads", "Soft"); }},
    {"SaveThatSortsItsSubBankAgain", saveBright},
    {"RenameOfAPreset",
     [](PresetDatabase& d) {
         int b = -1, s = -1, p = -1;
         ASSERT_TRUE(d.find({"Mine", "Pads", "Soft"}, b, s, p));
         d.renamePreset("Airy", b, s, p);
     }},
    {"ImportOfABankThatSortsBetweenTwo", importBeta},
};

void PrintTo(const Change& change, std::ostream* out) { *out << change.name; }

class LibraryStopTest : public ::testing::TestWithParam<Change> {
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

    test::TempDataFolder folder;
};

// For every change, every step at which it can be stopped, and both ways of stopping.
TEST_P(LibraryStopTest, AStoppedChangeLeavesTheLibraryAsBeforeOrAsAfter) {
    const Change& change = GetParam();
    const DeferredFileSync flushLater;  // no step of a change: they would only cost time
    freshLibrary();
    const Library before = openLibrary(folder);
    ASSERT_EQ(runInChild(change.operation, 1 << 30, StoppingFileIO::Stop::fail), Outcome::ranToTheEnd);
    const Library after = openLibrary(folder);
    ASSERT_NE(before, after) << "the change changes nothing";
    std::set<std::string> beforeNames, afterNames;
    for (const auto& [name, files] : before) beforeNames.insert(name);
    for (const auto& [name, files] : after) afterNames.insert(name);
    for (const auto stop : {StoppingFileIO::Stop::kill, StoppingFileIO::Stop::fail}) {
        SCOPED_TRACE(stop == StoppingFileIO::Stop::kill ? "killed" : "the disk fails");
        for (int step = 0;; ++step) {
            SCOPED_TRACE("stopped at change " + std::to_string(step) + " of the disk");
            freshLibrary();
            const Outcome outcome = runInChild(change.operation, step, stop);
            const Library opened = openLibrary(folder);
            // The elements as before or as after; each preset's sound all old or all new.
            std::set<std::string> names;
            for (const auto& [name, files] : opened) names.insert(name);
            EXPECT_TRUE(names == beforeNames || names == afterNames) << testing::PrintToString(names);
            for (const auto& [name, files] : opened) {
                const bool old = before.count(name) != 0 && before.at(name) == files;
                const bool made = after.count(name) != 0 && after.at(name) == files;
                EXPECT_TRUE(old || made) << name << " is neither as before nor as after";
            }
            EXPECT_EQ(leftovers(folder), std::vector<std::string>{});
            if (outcome == Outcome::ranToTheEnd || HasFailure()) break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryChange, LibraryStopTest, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace obel
