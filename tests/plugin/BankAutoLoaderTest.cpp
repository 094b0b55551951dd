// The bank auto-loader: files of the "autoload" folder imported once, at instance construction.
#include "plugin/BankAutoLoader.h"
#include "presets/ElementIdentity.h"
#include "presets/PresetDatabase.h"
#include "tests/support/FlushProcesses.h"
#include "tests/support/Waiting.h"
#include "tests/support/presets/BankFileFixture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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
// (the preloaded stand-in holds it in the flush's process) takes no longer than one made alone, each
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

// The folder of the stored bank of that name (a bank's folder is "P" and its number), and its files by
// their paths below it with their bytes.
std::filesystem::path bankFolderNamed(const test::TempDataFolder& folder, const std::string& name) {
    for (const auto& entry : std::filesystem::directory_iterator(folder.path("save")))
        if (entry.is_directory() && entry.path().filename().string().rfind('P', 0) == 0 &&
            test::readBytes(entry.path() / "NomPreset").rfind(name, 0) == 0)
            return entry.path();
    return {};
}

// Less the elements' tokens, which a bank imported again keeps anew.
std::map<std::string, std::string> filesBelow(const std::filesystem::path& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file() && !isElementIdentityFile(entry.path().filename().string()))
            files[entry.path().lexically_relative(root).string()] = test::readBytes(entry.path());
    return files;
}

struct FlushNeverAnswered {
    const char* name;
    bool filesLost;  // a power cut: the files that never reached the disk come back empty
    bool newBoot;    // the next start is in another boot of the system
    bool importedAgain;
};

void PrintTo(const FlushNeverAnswered& c, std::ostream* out) { *out << c.name; }

class BankAutoLoaderFlushNeverAnswered : public BankAutoLoaderTest,
                                         public ::testing::WithParamInterface<FlushNeverAnswered> {
protected:
    ~BankAutoLoaderFlushNeverAnswered() override { setBootIdentitySource(nullptr); }
};

// The auto-load's flush never answered (the stand-in holds it, then it ends without a word, as a power
// cut or a kill ends it): the next start holds the bank whole, once. Where a power cut lost its files,
// it is imported again from its file in the place of the bank that is not whole; where they are whole
// (a restart, or a start in the same boot), the bank stays as it is, and a later start neither imports
// it again nor loses it.
TEST_P(BankAutoLoaderFlushNeverAnswered, TheNextStartHoldsTheBankWholeOnce) {
    setBootIdentitySource([] { return std::string("first boot"); });
    const test::ChildrenSince children;
    writeBytes(folder.path("autoload/Brass.kvt2"), test::brassBankFile());
    {
        test::FlushStandIn held(OBEL_HELD_FLUSH_PRELOAD, (folder.root / "flush").string(), true);
        startInstance();
        ASSERT_TRUE(test::eventually([&] { return held.isUnderWay(); })) << "the flush did not start";
        unloadPlugin();
        held.killFlushes();
    }
    ASSERT_EQ(children.onceOnly({}), std::set<pid_t>{});
    const std::filesystem::path bank = bankFolderNamed(folder, "Brass");
    ASSERT_FALSE(bank.empty());
    const auto whole = filesBelow(bank);
    const ElementToken imported = readElementToken(bank.string());
    ASSERT_TRUE(imported.known());
    // Its token was on the disk before the note that names the bank by it (and is no file of `whole`).
    if (GetParam().filesLost)
        for (const auto& [file, bytes] : whole)
            if (file != "NomPreset") std::filesystem::resize_file(bank / file, 0);
    if (GetParam().newBoot) setBootIdentitySource([] { return std::string("second boot"); });

    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        startInstance();
        unloadPlugin();
        EXPECT_EQ(bankNames, (std::vector<std::string>{"Strings", "Brass", "Mine"}));
        const std::filesystem::path now = bankFolderNamed(folder, "Brass");
        ASSERT_FALSE(now.empty());
        EXPECT_EQ(filesBelow(now), whole) << "the bank is not whole";
        EXPECT_EQ(readElementToken(now.string()) != imported, GetParam().importedAgain);
    }
    EXPECT_EQ(children.onceOnly({}), std::set<pid_t>{});
}

INSTANTIATE_TEST_SUITE_P(AutoLoad, BankAutoLoaderFlushNeverAnswered,
                         ::testing::Values(FlushNeverAnswered{"PowerCut", true, true, true},
                                           FlushNeverAnswered{"Restart", false, true, false},
                                           FlushNeverAnswered{"SameBoot", false, false, false}),
                         [](const ::testing::TestParamInfo<FlushNeverAnswered>& info) {
                             return std::string(info.param.name);
                         });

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

}  // namespace
}  // namespace obel
