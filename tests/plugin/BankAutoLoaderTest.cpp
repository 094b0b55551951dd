// The bank auto-loader: files of the "autoload" folder imported once, at instance construction.
#include "plugin/BankAutoLoader.h"
#include "presets/ElementIdentity.h"
#include "presets/LibraryNotices.h"
#include "presets/PresetDatabase.h"
#include "tests/plugin/HeldFlushHere.h"
#include "tests/support/FlushProcesses.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/BankFileFixture.h"

#include <gtest/gtest.h>

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>

extern char** environ;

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

// An instance made while other programs' unwritten data holds every write-back of the file system
// (the stand-in holds it in the flush's process and in this one) takes no longer than one made alone, each
// importing a new bank: the instance's thread waits for no write-back. The bank is in the library at
// once, and imported once: neither another instance nor the next load imports it again.
TEST_F(BankAutoLoaderTest, AnInstanceMadeBesideUnwrittenDataTakesNoLongerThanAlone) {
    using Clock = std::chrono::steady_clock;
    constexpr auto kMostLonger = std::chrono::seconds(1);
    writeBytes(folder.path("autoload/Alpha.kvt2"), test::brassBankFile("Alpha"));
    auto start = Clock::now();
    startInstance();
    const auto alone = Clock::now() - start;
    unloadPlugin();

    writeBytes(folder.path("autoload/Brass.kvt2"), test::brassBankFile());
    test::FlushStandIn held(OBEL_HELD_FLUSH_PRELOAD, (folder.root / "flush").string(), true);
    // Held in this process as well: a flush on the instance's thread (or one of any file once the
    // write-back is held) waits there.
    test::holdFlushesHere((folder.root / "flush").string());
    // Let go once the flush is under way and the instance is made, or once the making has taken longer
    // than it may (a making that waits for the flush ends then).
    std::atomic<bool> made{false};
    std::thread letGo([&] {
        const auto giveUp = Clock::now() + alone + kMostLonger * 2;
        while (!(made.load() && held.isUnderWay()) && Clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held.release();
    });
    start = Clock::now();
    startInstance();
    const auto beside = Clock::now() - start;
    made = true;
    letGo.join();
    test::holdFlushesHere({});
    const auto ms = [](Clock::duration span) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
    };
    EXPECT_LT(ms(beside), ms(alone + kMostLonger)) << "ms beside unwritten data; alone: " << ms(alone) << " ms";
    EXPECT_TRUE(held.isUnderWay()) << "the flush was not under way";
    const std::vector<std::string> all{"Strings", "Alpha", "Brass", "Mine"};
    EXPECT_EQ(bankNames, all);

    startInstance();  // a second instance in the same process
    EXPECT_EQ(bankNames, all);
    unloadPlugin();
    startInstance();  // the next load reads the library from disk
    EXPECT_EQ(bankNames, all);
    for (const auto& entry : test::listTree(folder.path("save")))
        EXPECT_EQ(entry.find(".import-"), std::string::npos) << entry;
}

// In a host that is a child subreaper and waits only for the children it started (a process that
// loses its parent below it becomes its child), the auto-load's flush, which the instance's making does
// not wait for, leaves no ended process behind once it has ended.
TEST_F(BankAutoLoaderTest, ASubreaperHostKeepsNoEndedProcessOfAnAutoLoad) {
    const test::HostChildrenScope host(test::HostChildren::subreaperWaitingForItsOwn);
    const test::ChildrenSince children;
    writeBytes(folder.path("autoload/Brass.kvt2"), test::brassBankFile());
    startInstance();
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));
    EXPECT_EQ(children.onceOnly({}), std::set<pid_t>{}) << "processes of ours once the auto-load's flush ended";
}

// The folder of the stored bank whose folder keeps that token; empty when none does.
std::filesystem::path bankFolderKeeping(const test::TempDataFolder& folder, const ElementToken& token) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path("save")))
        if (entry.is_directory() && readElementToken(entry.path().string()) == token) return entry.path();
    return {};
}

// The folder of the stored bank of that name (its name file holds the name, and a NUL byte where the
// library rewrote it); empty when none has it.
std::filesystem::path bankFolderNamed(const test::TempDataFolder& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path("save"))) {
        if (!entry.is_directory() || entry.path().filename().string().rfind('P', 0) != 0) continue;
        const std::string held = test::readBytes(entry.path() / "NomPreset");
        if (held.substr(0, held.find('\0')) == name) return entry.path();
    }
    return {};
}

// A bank's files by their paths below its folder, with their bytes, less those that keep identities.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !isElementIdentityFile(entry.path().filename().string()))
            files[entry.path().lexically_relative(root).string()] = test::readBytes(entry.path());
    return files;
}

// The tokens of a bank's preset folders, wherever they stand in it.
std::set<std::uint64_t> presetTokensBelow(const std::filesystem::path& bank) {
    std::set<std::uint64_t> tokens;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(bank))
        if (entry.is_directory() && entry.path().filename().string().rfind('I', 0) == 0)
            tokens.insert(readElementToken(entry.path().string()).value);
    return tokens;
}

// A write-back of the whole file system takes the time of every program's pending writes.
constexpr std::chrono::seconds kMarkLimit{60};

bool hasMark(const test::TempDataFolder& folder) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path("autoload")))
        if (entry.path().filename().string().rfind(".flushed-", 0) == 0) return true;
    return false;
}

// The kernel refuses the calling thread, the threads it makes and the programs it runs descriptors of
// processes (pidfd_open(2)), as a kernel older than 5.3 or a sandbox does: no write-back can run in a
// process apart there. Only system calls: safe between a fork and an exec. False when it cannot.
bool refuseProcessDescriptors() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_pidfd_open, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0 &&
           ::syscall(SYS_pidfd_open, ::getpid(), 0) < 0;
}

// Runs `work` on a thread refused descriptors of processes; the rest of the test program runs as before.
void onThreadWithoutProcessDescriptors(const std::function<void()>& work) {
    std::thread([&work] {
        ASSERT_TRUE(refuseProcessDescriptors());
        work();
    }).join();
}

// How the auto-load's write-back went.
enum class WriteBack {
    answered,         // it ran in its process and marked its end
    apartImpossible,  // no process apart can run: another way reaches the mark in the same boot
    endedEarly,       // its process ended before the flush did (a logout, a closed terminal, a power cut)
};
// The system's boots from the import on: the import's for every later start, a new one for each, or none
// that can be read at all.
enum class Boots { same, newEach, unreadable };
// What the player did to the bank once it was in, or what a power cut did to its files.
// A power cut empties the files the import wrote, and may empty the file of the bank's token too.
enum class Afterwards { nothing, soundSavedAndPresetRenamed, bankDeleted, filesEmptied, filesAndTokenEmptied };

bool lostToAPowerCut(Afterwards afterwards) {
    return afterwards == Afterwards::filesEmptied || afterwards == Afterwards::filesAndTokenEmptied;
}

struct AfterTheImport {
    const char* name;
    const char* bankFile;  // "Brass", or "Leads": "Lead B" listed before "Lead A"
    WriteBack writeBack;
    Boots boots;
    Afterwards afterwards;
    int laterStarts;
};

void PrintTo(const AfterTheImport& c, std::ostream* out) { *out << c.name; }

class BankAutoLoaderAfterTheImport : public BankAutoLoaderTest, public ::testing::WithParamInterface<AfterTheImport> {
protected:
    ~BankAutoLoaderAfterTheImport() override {
        setBootIdentitySource(nullptr);
        takeLibraryNotices();
    }
};

std::string leadsBankFile() {
    std::string presets;
    for (const char* name : {"Lead B", "Lead A"})
        presets += test::chunk("PRST", name) + test::chunk("NBPA", "01") + test::chunk("PARA", "VOLUME") +
                   test::chunk("PARV", name[5] == 'A' ? "2.500000e-01" : "7.500000e-01") + test::chunk("NBPT", "00");
    return test::chunk("OBEL", "0000") + test::chunk("BANK", "Leads") + test::chunk("NBSB", "01") +
           test::chunk("SBNK", "Solo") + test::chunk("NBPR", "02") + presets;
}

// Once an auto-loaded bank is in the library, what the player did to it stands, whatever became of the
// write-back that marks its files on the disk and whatever boots follow: nothing is deleted, rewritten or
// imported again, and a deleted bank stays deleted. Only what a power cut did is mended, beside the bank
// and told.
TEST_P(BankAutoLoaderAfterTheImport, WhatThePlayerDidStands) {
    const AfterTheImport& c = GetParam();
    int boot = 1;
    setBootIdentitySource(
        [&boot, &c] { return c.boots == Boots::unreadable ? std::string() : "boot " + std::to_string(boot); });
    const test::ChildrenSince children;
    const std::string bankName = c.bankFile;
    writeBytes(folder.path("autoload/" + bankName + ".kvt2"),
               bankName == "Leads" ? leadsBankFile() : test::brassBankFile(bankName));
    switch (c.writeBack) {
        case WriteBack::answered:
            startInstance();
            unloadPlugin();
            ASSERT_TRUE(test::eventually([&] { return hasMark(folder); }, kMarkLimit)) << "no mark";
            break;
        case WriteBack::apartImpossible:
            onThreadWithoutProcessDescriptors([&] {
                startInstance();
                unloadPlugin();
            });
            ASSERT_TRUE(test::eventually([&] { return hasMark(folder); }, kMarkLimit))
                << "no mark in the boot of the import";
            break;
        case WriteBack::endedEarly: {
            test::FlushStandIn held(OBEL_HELD_FLUSH_PRELOAD, (folder.root / "flush").string(), true);
            startInstance();
            ASSERT_TRUE(test::eventually([&] { return held.isUnderWay(); })) << "the flush did not start";
            unloadPlugin();
            held.killFlushes();
            break;
        }
    }
    ASSERT_EQ(children.onceOnly({}), std::set<pid_t>{});
    const std::vector<std::string> withTheBank{"Strings", bankName, "Mine"};
    ASSERT_EQ(bankNames, withTheBank);
    const std::vector<std::string> banksAfter = bankNames;

    // Found by the token the bank's folder keeps (in the first reading of the library after the import).
    ElementToken bank;
    {
        PresetDatabase library{PathSettings()};
        const int b = library.findBank(bankName);
        ASSERT_GE(b, 0);
        bank = library.identityOf(b).levels[0];
        ASSERT_TRUE(bank.known());
        if (c.afterwards == Afterwards::soundSavedAndPresetRenamed) {
            ASSERT_EQ(library.renamePreset("Stab Two", b, 0, 0), kPresetOk);
        }
        if (c.afterwards == Afterwards::bankDeleted) {
            ASSERT_EQ(library.deleteBank(b), kPresetOk);
        }
    }
    const std::filesystem::path held = bankFolderKeeping(folder, bank);
    const std::string savedSound = "VOLUME 1.000000e+00\n";
    if (c.afterwards == Afterwards::soundSavedAndPresetRenamed) {
        ASSERT_FALSE(held.empty());
        writeBytes(held / "B0/I0/Parametres", savedSound);  // a whole new file, as a save writes one
    }
    if (lostToAPowerCut(c.afterwards))
        // What a power cut before the write-back leaves: the files the import wrote, empty, and so their
        // times are; the bank's name, which the library flushed as the bank went in, is there.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(held)) {
            const auto name = entry.path().filename().string();
            const bool token = isElementIdentityFile(name);
            if (!entry.is_regular_file() || name == "NomPreset" ||
                (token && c.afterwards != Afterwards::filesAndTokenEmptied))
                continue;
            const auto written = std::filesystem::last_write_time(entry.path());
            std::filesystem::resize_file(entry.path(), 0);
            std::filesystem::last_write_time(entry.path(), written);
        }
    const auto before = held.empty() ? std::map<std::string, std::string>{} : filesBelow(held);
    const auto presetTokens = held.empty() ? std::set<std::uint64_t>{} : presetTokensBelow(held);
    takeLibraryNotices();

    for (int start = 0; start < c.laterStarts; ++start) {
        SCOPED_TRACE("later start " + std::to_string(start + 1));
        if (c.boots == Boots::newEach) ++boot;
        startInstance();
        unloadPlugin();
        const std::filesystem::path now =
            lostToAPowerCut(c.afterwards) ? bankFolderNamed(folder, bankName) : bankFolderKeeping(folder, bank);
        const auto notices = takeLibraryNotices();
        switch (c.afterwards) {
            case Afterwards::bankDeleted:
                EXPECT_TRUE(now.empty()) << "the deleted bank is back";
                EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Mine"}));
                EXPECT_TRUE(notices.empty());
                break;
            case Afterwards::filesEmptied:
            case Afterwards::filesAndTokenEmptied:
                // Kept as the power cut left it; the file imported again beside it, once, and the player told.
                ASSERT_FALSE(now.empty());
                EXPECT_EQ(filesBelow(now), before);
                EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", bankName, bankName + "0", "Mine"}));
                EXPECT_EQ(notices.size(), start == 0 ? 1u : 0u);
                if (start == 0 && !notices.empty()) {
                    EXPECT_NE(notices[0].message.find(bankName + "0"), std::string::npos) << notices[0].message;
                }
                break;
            default:
                ASSERT_FALSE(now.empty()) << "the bank the player had is gone";
                EXPECT_EQ(filesBelow(now), before) << "the bank the player had was changed";
                EXPECT_EQ(presetTokensBelow(now), presetTokens) << "its presets lost their identities";
                EXPECT_EQ(bankNames, banksAfter) << "imported again";
                EXPECT_TRUE(notices.empty());
                break;
        }
    }
    if (lostToAPowerCut(c.afterwards)) {
        // The bank imported again holds what the file says.
        PresetDatabase library{PathSettings()};
        const int copy = library.findBank(bankName + "0");
        ASSERT_GE(copy, 0);
        const auto whole = filesBelow(bankFolderKeeping(folder, library.identityOf(copy).levels[0]));
        EXPECT_EQ(whole.at("B0/I0/Parametres"), "VOLUME 5.000000e-01\n");
        EXPECT_EQ(whole.at("B0/I0/Patch1"), "CUTOFF 2.500000e-01\nOSC1_WIDTH 12\n");
    }
    if (c.afterwards == Afterwards::soundSavedAndPresetRenamed) {
        const auto files = filesBelow(bankFolderKeeping(folder, bank));
        EXPECT_EQ(files.at("B0/I0/Parametres"), savedSound);
        EXPECT_EQ(files.at("B0/I0/NomInstrument").rfind("Stab Two", 0), 0u) << files.at("B0/I0/NomInstrument");
    }
    EXPECT_EQ(children.onceOnly({}), std::set<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(
    AutoLoad, BankAutoLoaderAfterTheImport,
    ::testing::Values(
        AfterTheImport{"FlushApartImpossibleEditsThenNewBoot", "Brass", WriteBack::apartImpossible, Boots::newEach,
                       Afterwards::soundSavedAndPresetRenamed, 1},
        AfterTheImport{"FlushEndedEarlyEditsThenNewBoot", "Brass", WriteBack::endedEarly, Boots::newEach,
                       Afterwards::soundSavedAndPresetRenamed, 1},
        AfterTheImport{"BootUnreadableEditsThenNextStart", "Brass", WriteBack::endedEarly, Boots::unreadable,
                       Afterwards::soundSavedAndPresetRenamed, 1},
        AfterTheImport{"DeletedAfterItsMarkSameBoot", "Brass", WriteBack::answered, Boots::same,
                       Afterwards::bankDeleted, 1},
        AfterTheImport{"DeletedAfterItsMarkNewBoot", "Brass", WriteBack::answered, Boots::newEach,
                       Afterwards::bankDeleted, 1},
        AfterTheImport{"SortedByTheLibraryNoFlushThreeBoots", "Leads", WriteBack::endedEarly, Boots::newEach,
                       Afterwards::nothing, 3},
        AfterTheImport{"FilesEmptiedByAPowerCutNewBoot", "Brass", WriteBack::endedEarly, Boots::newEach,
                       Afterwards::filesEmptied, 2},
        AfterTheImport{"FilesAndTokenEmptiedByAPowerCutNewBoot", "Brass", WriteBack::endedEarly, Boots::newEach,
                       Afterwards::filesAndTokenEmptied, 2},
        AfterTheImport{"NoFlushRestart", "Brass", WriteBack::endedEarly, Boots::newEach, Afterwards::nothing, 2},
        AfterTheImport{"NoFlushSameBoot", "Brass", WriteBack::endedEarly, Boots::same, Afterwards::nothing, 2}),
    [](const ::testing::TestParamInfo<AfterTheImport>& info) { return std::string(info.param.name); });

// A file is known by every byte of its name: one whose name holds a line end is imported once, and the
// list keeps the other names as an earlier version reads them, one a line.
TEST_F(BankAutoLoaderTest, AFileWhoseNameHoldsALineEndIsImportedOnce) {
    writeBytes(folder.path("autoload/Al\npha.kvt2"), test::brassBankFile("Alpha"));
    writeBytes(folder.path("autoload/Beta Collection.kvt2"), test::brassBankFile("Beta"));
    for (int start = 0; start < 3; ++start) {
        startInstance();
        unloadPlugin();
    }
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Alpha", "Beta", "Mine"}));
    const std::string list = test::readBytes(folder.path("autoload/.imported"));
    EXPECT_NE(list.find("Beta Collection.kvt2\n"), std::string::npos) << list;
}

// A file listed with the note of its import, whose bank is not in the library: where the import's file
// of an import under way is still there, the run that listed it ended (a kill) before the bank went in,
// and the file is imported, once; without it, the bank went in and the player deleted it: it stays so.
TEST_F(BankAutoLoaderTest, AListedFileIsImportedOnlyWhereItsImportStoppedBeforeItsBankWentIn) {
    for (const bool stoppedBeforeItWentIn : {true, false}) {
        SCOPED_TRACE(stoppedBeforeItWentIn ? "stopped before it went in" : "deleted by the player");
        test::TempDataFolder own;
        test::writeFixtureLibrary(own);
        std::filesystem::remove_all(own.path("save/P3"));
        writeBytes(own.path("autoload/Brass.kvt2"), test::brassBankFile());
        // "Brass.kvt2" in hexadecimal, and a token no bank keeps.
        writeBytes(own.path("autoload/.imported"),
                   "Brass.kvt2\n/note 0123456789abcdef 00000000000000aa 0 - 42726173732e6b767432 -\n");
        if (stoppedBeforeItWentIn) writeBytes(own.path("autoload/.importing-00000000000000aa"), "");
        startInstance();
        unloadPlugin();
        startInstance();
        unloadPlugin();
        const std::vector<std::string> expected = stoppedBeforeItWentIn
                                                      ? std::vector<std::string>{"Strings", "Brass", "Mine"}
                                                      : std::vector<std::string>{"Strings", "Mine"};
        EXPECT_EQ(bankNames, expected);
    }
}

// The list an earlier version wrote, one name a line, tells this version what was imported.
TEST_F(BankAutoLoaderTest, AListOfAnEarlierVersionIsRead) {
    writeBytes(folder.path("autoload/Brass Collection.kvt2"), test::brassBankFile());
    writeBytes(folder.path("autoload/.imported"), "Brass Collection.kvt2\n");
    startInstance();
    EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Mine"}));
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

// Two processes that start together (two hosts, or a host that opens each plug-in in a process of its
// own) each construct an instance of a built plug-in file over one library, whose auto-load folder
// holds a bank file not imported yet: the library ends with that bank once.
TEST(BankAutoLoaderProcesses, TwoProcessesStartingTogetherImportTheFileOnce) {
    constexpr int kTrials = 20;
    const char* const plugins[2] = {OBEL_STEREO_PLUGIN_PATH, OBEL_TEN_OUTPUT_PLUGIN_PATH};
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        test::TempDataFolder folder;
        writeBytes(folder.path("autoload/Alpha.kvt2"), test::brassBankFile("Alpha"));
        const std::string start = (folder.root / "start").string();

        // Both load their plug-in file and say so; then both are let go at once.
        pid_t children[2] = {-1, -1};
        for (int i = 0; i < 2; ++i) {
            std::string arguments[] = {OBEL_LIFECYCLE_HOST_PATH, "open-on", plugins[i], start};
            char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(),
                            nullptr};
            ASSERT_EQ(::posix_spawn(&children[i], OBEL_LIFECYCLE_HOST_PATH, nullptr, nullptr, argv, environ), 0);
        }
        const auto readyCount = [&] {
            int ready = 0;
            for (const auto& entry : std::filesystem::directory_iterator(folder.root))
                ready += entry.path().filename().string().rfind("start.ready-", 0) == 0 ? 1 : 0;
            return ready;
        };
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (readyCount() < 2 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        writeBytes(start, "");
        for (const pid_t child : children) {
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host failed: " << status;
        }

        PresetDatabase library{PathSettings()};
        std::vector<std::string> banks;
        for (int b = 0; b < library.storedBankCount(); ++b) banks.push_back(library.bankName(b));
        EXPECT_EQ(banks, std::vector<std::string>{"Alpha"});
        for (const auto& entry : test::listTree(folder.path("save")))
            EXPECT_EQ(entry.find(".import-"), std::string::npos) << entry;
    }
}

// In a host where no write-back can run in a process apart, the auto-load's runs on a thread of the
// plug-in's own; the host closes its instance and unloads the plug-in file while that flush is held: the
// flush ends once let go, its mark is made, and the host ends well, with nothing of the file run unloaded.
TEST(BankAutoLoaderProcesses, AFlushOnAThreadOfOursOutlivesTheUnloadOfThePluginFile) {
    test::TempDataFolder folder;
    writeBytes(folder.path("autoload/Alpha.kvt2"), test::brassBankFile("Alpha"));
    const std::string end = (folder.root / "end").string();
    test::FlushStandIn held(OBEL_HELD_FLUSH_PRELOAD, (folder.root / "flush").string(), true);
    std::string arguments[] = {OBEL_LIFECYCLE_HOST_PATH, "unload-on", OBEL_STEREO_PLUGIN_PATH, end};
    char* argv[] = {arguments[0].data(), arguments[1].data(), arguments[2].data(), arguments[3].data(), nullptr};
    const pid_t host = ::fork();
    ASSERT_GE(host, 0);
    if (host == 0) {
        if (refuseProcessDescriptors()) ::execve(argv[0], argv, environ);
        ::_exit(127);
    }
    const bool heldWhileUnloaded = test::eventually(
        [&] { return held.isUnderWay() && std::filesystem::exists(end + ".unloaded"); }, std::chrono::seconds(60));
    held.release();
    EXPECT_TRUE(heldWhileUnloaded) << "the flush was not held on a thread of the host as it unloaded the file";
    EXPECT_TRUE(test::eventually([&] { return hasMark(folder); }, kMarkLimit)) << "no mark";
    writeBytes(end, "");
    int status = -1;
    ASSERT_EQ(::waitpid(host, &status, 0), host);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the host failed: " << status;
}

}  // namespace
}  // namespace obel
