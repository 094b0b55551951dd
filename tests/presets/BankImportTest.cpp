// A bank import as a job of its own: what a job that was not committed leaves beside the library, and
// what that costs the library's openings.
#include "presets/BankImport.h"
#include "presets/CCPFileIO.h"
#include "presets/PresetDatabase.h"
#include "tests/support/FlushProcesses.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/presets/BankFileFixture.h"
#include "tests/support/presets/ImportStaging.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {
std::atomic<int> flushesHere{0};  // write-backs of a whole file system made by this process
}  // namespace

// The program's own syncfs stands in front of the system's and counts the calls.
extern "C" int syncfs(int descriptor) {
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "syncfs"));
    ++flushesHere;
    return real(descriptor);
}

namespace obel {
namespace {

// A staged job left where it is (as at a process's exit): its folder stays without its lock. A job
// simply dropped sets its folder aside in one rename; with no library open in the process, nothing
// removes it yet. Either way the next opening of the library removes it while the library is open, and
// lists no such bank.
TEST(BankImportTest, AStagingFolderLeftBehindGoesAtTheNextOpening) {
    for (const bool leave : {true, false}) {
        SCOPED_TRACE(leave ? "left" : "dropped");
        test::TempDataFolder folder;
        const std::filesystem::path bankFile = folder.root / "Big.kvt2";
        test::writeBytes(bankFile, test::largeBankFile("Big", 12, 2));
        const PathSettings settings;
        {
            auto file = createFileIO(settings);
            ASSERT_EQ(file->open(bankFile.c_str(), "r"), kFileOk);
            BankImport job(settings);
            ASSERT_EQ(job.stage(*file, [] { return false; }), BankImportResult::imported);
            if (leave) job.leaveStaging();
        }
        const auto save = folder.path("save");
        const auto left = test::importFilesIn(save);
        ASSERT_EQ(left.size(), 1u) << "the folder alone, its lock gone";
        EXPECT_EQ(left[0].rfind(leave ? kImportStagingPrefix : kSetAsidePrefix, 0), 0u) << left[0];

        PresetDatabase database(settings);
        EXPECT_TRUE(test::importFilesGo(save));
        EXPECT_LT(database.findBank("Big"), 0);
    }
}

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The files of a dead import of 3,000 presets beside the library (staged and flushed, its process gone)
// cost an instance's opening of the library and another one's meanwhile no more than a moment; they
// go while the library is open. The release of the last library stops their removal at once, and the
// next opening finishes it.
TEST(BankImportTest, ADeadImportsFilesHoldNoOpeningAndGoWhileTheLibraryIsOpen) {
    constexpr double kMostSecondsMore = 1.0;
    test::TempDataFolder folder;
    const std::filesystem::path bankFile = folder.root / "Big.kvt2";
    test::writeBytes(bankFile, test::largeBankFile("Big", 3000, 2));
    const PathSettings settings;
    const auto save = folder.path("save");
    std::unique_ptr<PresetDatabase> first, second;
    const double without = secondsOf([&] { first = std::make_unique<PresetDatabase>(settings); });
    first.reset();
    {
        auto file = createFileIO(settings);
        ASSERT_EQ(file->open(bankFile.c_str(), "r"), kFileOk);
        BankImport job(settings);
        ASSERT_EQ(job.stage(*file, [] { return false; }), BankImportResult::imported);
        job.leaveStaging();
    }
    ASSERT_EQ(test::importFilesIn(save).size(), 1u);

    const double beside = secondsOf([&] { first = std::make_unique<PresetDatabase>(settings); });
    EXPECT_LT(beside, without + kMostSecondsMore) << "without the dead import's files: " << without << " s";
    const double meanwhile = secondsOf([&] { second = std::make_unique<PresetDatabase>(settings); });
    EXPECT_LT(meanwhile, without + kMostSecondsMore) << "without the dead import's files: " << without << " s";
    second.reset();
    EXPECT_LT(secondsOf([&] { first.reset(); }), kMostSecondsMore) << "the release waited for the removal";

    first = std::make_unique<PresetDatabase>(settings);
    EXPECT_TRUE(test::importFilesGo(save)) << "the dead import's files are still there";
    EXPECT_LT(first->findBank("Big"), 0);
}

class BankImportBesideTheHostsChildren : public ::testing::TestWithParam<test::HostChildren> {};

// Whatever the host does with its children's ends, the flush of a staged bank to the disk runs once, in
// its own process (the preloaded stand-in counts them there, the program's own syncfs here): never
// again on the import's thread, and the import is whole. The import (the toolbar's) waits for that
// flush, and leaves no process of ours behind once staged, in a host that is a child subreaper and
// waits only for its own children too.
TEST_P(BankImportBesideTheHostsChildren, TheStagedBanksFlushRunsOnceInItsOwnProcess) {
    test::TempDataFolder folder;
    const std::filesystem::path bankFile = folder.root / "Big.kvt2";
    test::writeBytes(bankFile, test::largeBankFile("Big", 12, 2));
    const PathSettings settings;
    const test::HostChildrenScope host(GetParam());
    const test::ChildrenSince children;
    std::vector<std::string> flushes;
    flushesHere = 0;
    {
        const test::FlushStandIn told(OBEL_HELD_FLUSH_PRELOAD, (folder.root / "flush").string(), false);
        auto file = createFileIO(settings);
        ASSERT_EQ(file->open(bankFile.c_str(), "r"), kFileOk);
        BankImport job(settings);
        EXPECT_EQ(job.stage(*file, [] { return false; }), BankImportResult::imported);
        EXPECT_EQ(children.all(), std::set<pid_t>{}) << "processes of ours once staged";
        flushes = told.flushingProcesses();
    }
    EXPECT_EQ(flushesHere.load(), 0) << "the flush ran on the import's thread";
    EXPECT_EQ(flushes.size(), 1u) << "flushes apart";
}

INSTANTIATE_TEST_SUITE_P(EveryHost, BankImportBesideTheHostsChildren,
                         ::testing::Values(test::HostChildren::leftToTheirWaiters, test::HostChildren::ignored,
                                           test::HostChildren::reapedByItsHandler,
                                           test::HostChildren::subreaperWaitingForItsOwn),
                         [](const auto& info) { return test::nameOf(info.param); });

}  // namespace
}  // namespace obel
