// The preferences store: file format, delayed save, failed saves, tuning keys and patch allocation.
#include "platform/gui/MessageThread.h"
#include "platform/gui/PreferencesManager.h"
#include "plugin/PatchAllocation.h"
#include "plugin/TuningPreferences.h"
#include "tests/plugin/SharedFilesProbe.h"
#include "tests/support/LogRecorder.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <thread>

namespace obel {
namespace {

using test::readBytes;
using test::writeBytes;

// Waits, with a generous limit, until the condition holds.
bool eventually(const std::function<bool()>& condition) {
    return test::eventually(condition, std::chrono::seconds(20));
}

class PreferencesTest : public ::testing::Test {
protected:
    void SetUp() override { MessageThread::acquire(); }
    void TearDown() override {
        releasePreferences();
        juce::Logger::setCurrentLogger(nullptr);
        MessageThread::release();
    }

    std::filesystem::path prefsPath() const { return folder.dataFolder() / "Obel V2.prefs"; }
    std::string prefsFile() const { return prefsPath().string(); }

    test::TempDataFolder folder;
};

TEST_F(PreferencesTest, LoadSplitsAtTheFirstColonAndSkipsEmptyKeys) {
    writeBytes(prefsPath(), "key1:x:y\r\n:abc\n\nabc\rMastertune:0.5\nmastertune:0.6\r\n key : v ");
    jucePreferencesManagerImplementation preferences;
    preferences.load(prefsFile());

    const juce::StringPairArray& pairs = preferences.getAllProperties();
    EXPECT_EQ(pairs.size(), 4);
    EXPECT_EQ(preferences.getValue("key1"), "x:y");
    EXPECT_TRUE(preferences.containsKey("abc"));
    EXPECT_EQ(preferences.getValue("abc"), "");
    EXPECT_EQ(preferences.getValue("MASTERTUNE"), "0.6") << "keys compare ignoring case, the last value wins";
    EXPECT_EQ(preferences.getValue(" key "), " v ") << "nothing is trimmed";
    EXPECT_FALSE(preferences.hasUnsavedChanges()) << "loading is not a change";
}

TEST_F(PreferencesTest, MissingFileIsCreatedEmptyAndChangesAreWrittenWithCrLf) {
    std::filesystem::remove_all(folder.dataFolder());
    jucePreferencesManagerImplementation preferences;
    preferences.load(prefsFile());
    ASSERT_TRUE(std::filesystem::exists(prefsPath()));
    EXPECT_EQ(readBytes(prefsPath()), "");

    preferences.setValue("windowheight", 608);
    preferences.setValue("fanson", 1);
    EXPECT_TRUE(preferences.hasUnsavedChanges());
    ASSERT_TRUE(eventually([&] { return !preferences.hasUnsavedChanges(); })) << "the timer saves";
    EXPECT_EQ(readBytes(prefsPath()), "windowheight:608\r\nfanson:1\r\n");

    preferences.setValue("windowheight", 608);
    preferences.setValue("", 5);
    EXPECT_FALSE(preferences.hasUnsavedChanges()) << "the same value and an empty key change nothing";
}

// A file in a folder named under a Latin-1 locale ("jos" and E9) is read and written there, and a
// missing one is made there with its folders; nothing is made under another reading of those bytes.
TEST_F(PreferencesTest, AFileInAFolderOfAnyBytesIsReadAndWrittenWhereItsBytesLead) {
    const auto file = folder.root / "jos\xe9" / "Obel V2.prefs";
    writeBytes(file, "mastertune:0.6\r\n");
    {
        jucePreferencesManagerImplementation preferences;
        preferences.load(file.string());
        EXPECT_EQ(preferences.getValue("mastertune"), "0.6");
        preferences.setValue("fanson", 1);
        EXPECT_TRUE(preferences.save());
    }
    EXPECT_EQ(readBytes(file), "mastertune:0.6\r\nfanson:1\r\n");

    const auto made = folder.root / "x\xe9t\xe9" / "data" / "Obel V2.prefs";
    {
        jucePreferencesManagerImplementation preferences;
        preferences.load(made.string());
        preferences.setValue("popupover", 1);
    }
    EXPECT_EQ(readBytes(made), "popupover:1\r\n");
    std::set<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(folder.root)) entries.insert(entry.path().filename());
    EXPECT_EQ(entries, (std::set<std::string>{"home", "jos\xe9", "x\xe9t\xe9", "xdg"}));
}

TEST_F(PreferencesTest, FailedSaveKeepsTheChangeForALaterRetry) {
    test::LogRecorder log;

    // The folder of the file is a plain file: nothing can be created below it.
    const auto blocked = folder.root / "blocked";
    writeBytes(blocked, "not a folder");
    const std::string file = (blocked / "Obel V2.prefs").string();
    jucePreferencesManagerImplementation preferences;
    preferences.load(file);

    preferences.setValue("detune3", 0.75);
    ASSERT_TRUE(eventually([&] { return log.contains("Cannot save preferences file"); }));
    EXPECT_TRUE(preferences.hasUnsavedChanges()) << "a failed save keeps the change";
    EXPECT_FALSE(preferences.save());
    EXPECT_TRUE(preferences.hasUnsavedChanges());

    std::filesystem::remove(blocked);
    std::filesystem::create_directories(blocked);
    ASSERT_TRUE(eventually([&] { return !preferences.hasUnsavedChanges(); })) << "the retry writes it";
    EXPECT_EQ(readBytes(blocked / "Obel V2.prefs"), "detune3:0.75\r\n");
    preferences.setValue("x", 1);  // the destructor saves what is still pending
}

// A save ended by a kill on entering each of its file operations in turn, as a crash would end it:
// the file is always there, with the old settings or the new ones, and the next load removes what
// the killed save left beside it.
TEST_F(PreferencesTest, ASaveKilledAtAnyFileOperationLeavesTheOldFileOrTheNew) {
    const std::string oldText = "mastertune:0.25\r\ndetune1:0.5\r\n";
    const std::string newText = "mastertune:0.75\r\ndetune1:0.5\r\nwindowheight:600\r\n";
    int kills = 0;
    for (long step = 1; step < 100; ++step) {
        SCOPED_TRACE("killed at file operation " + std::to_string(step));
        writeBytes(prefsPath(), oldText);
        const test::ProbeEnd save =
            test::runProbe({"preferences", prefsPath().string(), "mastertune", "0.75", "windowheight", "600"}, step);
        const std::string left = readBytes(prefsPath());
        EXPECT_TRUE(std::filesystem::is_regular_file(prefsPath()) && (left == oldText || left == newText))
            << "[" << left << "]";

        EXPECT_EQ(test::runProbe({"preferences", prefsPath().string()}).status, 0);
        for (const std::string& name : test::listTree(folder.dataFolder()))
            EXPECT_TRUE(name == "Obel V2.prefs" || name == ".Obel V2.prefs.lock") << name;  // the savers' lock
        if (!save.killed) {
            EXPECT_EQ(save.status, 0);
            EXPECT_EQ(left, newText);
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 4) << "a save creates, writes, flushes and renames at least";
}

// Two processes load the preferences file, then each changes keys and saves, in either order: the
// file keeps what both changed, and where both set one key the later save's value. A key one of them
// removed stays removed beside the other's change of another key.
TEST_F(PreferencesTest, TwoProcessesChangingKeysKeepBothChangesWhicheverSavesLast) {
    using Steps = std::vector<std::string>;
    const std::string before = "mastertune:0.5\r\ndetune1:0.5\r\nwindowheight:600\r\n";
    struct Case {
        const char* what;
        Steps steps[2];        // of the two processes, once both have read the file
        std::string after[2];  // the file when the first, or the second, saves last
    };
    const Case cases[] = {
        {"two keys",
         {{"mastertune", "0.75"}, {"detune1", "0.25"}},
         {"mastertune:0.75\r\ndetune1:0.25\r\nwindowheight:600\r\n",
          "mastertune:0.75\r\ndetune1:0.25\r\nwindowheight:600\r\n"}},
        {"one key in both",
         {{"windowheight", "700"}, {"windowheight", "800"}},
         {"mastertune:0.5\r\ndetune1:0.5\r\nwindowheight:700\r\n",
          "mastertune:0.5\r\ndetune1:0.5\r\nwindowheight:800\r\n"}},
        {"two new keys",
         {{"fanson", "1"}, {"popupover", "0"}},
         {before + "popupover:0\r\nfanson:1\r\n", before + "fanson:1\r\npopupover:0\r\n"}},
        {"a removal beside a change",
         {{"remove", "detune1"}, {"mastertune", "0.75"}},
         {"mastertune:0.75\r\nwindowheight:600\r\n", "mastertune:0.75\r\nwindowheight:600\r\n"}},
    };
    for (const Case& c : cases)
        for (const int lastToSave : {0, 1}) {
            SCOPED_TRACE(std::string(c.what) + ", process " + std::to_string(lastToSave) + " saving last");
            writeBytes(prefsPath(), before);
            std::unique_ptr<test::ProbeProcess> processes[2];
            for (int i = 0; i < 2; ++i) {
                Steps arguments{"preferences", prefsPath().string(), "wait"};
                arguments.insert(arguments.end(), c.steps[i].begin(), c.steps[i].end());
                processes[i] = std::make_unique<test::ProbeProcess>(arguments);
                ASSERT_TRUE(processes[i]->waitUntilReady());
            }
            for (const int i : {1 - lastToSave, lastToSave}) {
                processes[i]->carryOn();
                EXPECT_EQ(processes[i]->finish().status, 0);
            }
            EXPECT_EQ(readBytes(prefsPath()), c.after[lastToSave]);
        }
}

// A table of damaged files, one fault each: the well-formed lines load, and a save writes them and
// then the damaged lines as they were.
TEST_F(PreferencesTest, DamagedLinesAreSkippedAndTheRestLoads) {
    std::string randomBytes(4096, '\0');
    uint32_t seed = 0x2545F491u;
    for (char& byte : randomBytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<char>(seed >> 24);
    }
    struct Case {
        const char* fault;
        std::string bytes;
        std::string written;  // after a save, with "x:1" stored on top
    };
    const Case cases[] = {
        {"a byte that starts no character", "\xFF:", "x:1\r\n\xFF:\r\n"},
        {"one bad line among good ones", "mastertune:0.5\n\xFF:x\r\ndetune1:0.3\n",
         "mastertune:0.5\r\ndetune1:0.3\r\nx:1\r\n\xFF:x\r\n"},
        {"bad bytes in the value", "a:\xC0\xAF\nb:1", "b:1\r\nx:1\r\na:\xC0\xAF\r\n"},
        {"a NUL inside the key", std::string("ke\0y:v\nc:2", 10), "c:2\r\nx:1\r\n" + std::string("ke\0y:v\r\n", 8)},
        {"a character cut at the end", "d:\xE2\x82", "x:1\r\nd:\xE2\x82\r\n"},
        {"a surrogate", "e:\xED\xA0\x80\nf:\xC3\xA9", "f:\xC3\xA9\r\nx:1\r\ne:\xED\xA0\x80\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        writeBytes(prefsPath(), c.bytes);
        {
            jucePreferencesManagerImplementation preferences;
            preferences.load(prefsFile());
            preferences.setValue("x", 1);
            ASSERT_TRUE(preferences.save());
        }
        EXPECT_EQ(readBytes(prefsPath()), c.written);
    }

    // Random bytes: writing back what was loaded and kept, and loading that again, changes nothing.
    writeBytes(prefsPath(), randomBytes);
    jucePreferencesManagerImplementation first;
    first.load(prefsFile());
    first.setValue("x", 1);
    ASSERT_TRUE(first.save());
    const std::string written = readBytes(prefsPath());
    jucePreferencesManagerImplementation second;
    second.load(prefsFile());
    EXPECT_EQ(second.getAllProperties(), first.getAllProperties());
    second.setValue("y", 2);
    ASSERT_TRUE(second.save());
    EXPECT_EQ(readBytes(prefsPath()).size(), written.size() + 5) << "one pair more, nothing else";
}

// A folder or a named pipe named like the file: loading returns at once with nothing, and a save
// fails without touching what is there.
TEST_F(PreferencesTest, FolderOrPipeInPlaceOfTheFileIsNeitherReadNorReplaced) {
    const auto makeFolder = [](const std::filesystem::path& path) {
        std::filesystem::create_directories(path / "inside");
    };
    const auto makePipe = [](const std::filesystem::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); };
    for (const auto& make : {std::function<void(const std::filesystem::path&)>(makeFolder),
                             std::function<void(const std::filesystem::path&)>(makePipe)}) {
        std::filesystem::remove_all(prefsPath());
        std::filesystem::create_directories(folder.dataFolder());
        make(prefsPath());
        const auto type = std::filesystem::status(prefsPath()).type();

        const auto start = std::chrono::steady_clock::now();
        jucePreferencesManagerImplementation preferences;
        preferences.load(prefsFile());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(preferences.getAllProperties().size(), 0);

        preferences.setValue("windowheight", 608);
        EXPECT_FALSE(preferences.save());
        EXPECT_EQ(std::filesystem::status(prefsPath()).type(), type);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.dataFolder()), {}), 1)
            << "no file beside it either";
        preferences.removeValue("windowheight");  // so the destructor has nothing to write
    }
}

// 100,000 keys load (in linear time; quadratic took minutes) and are written back in their order,
// a repeated key in other case keeping its place and spelling; a second load adds nothing new.
TEST_F(PreferencesTest, ManyKeysKeepTheirOrder) {
    constexpr int kKeys = 100000;
    std::string text, expected;
    for (int i = 0; i < kKeys; ++i) {
        text += "key" + std::to_string(i) + ":" + std::to_string(i) + "\n";
        expected += "key" + std::to_string(i) + ":" + (i == 5 ? std::string("again") : std::to_string(i)) + "\r\n";
    }
    text += "KEY5:again\n";
    writeBytes(prefsPath(), text);

    jucePreferencesManagerImplementation preferences;
    preferences.load(prefsFile());
    EXPECT_EQ(preferences.getAllProperties().size(), kKeys);
    EXPECT_EQ(preferences.getValue("key5"), "again");
    preferences.setValue("last", 1);
    ASSERT_TRUE(preferences.save());
    EXPECT_EQ(readBytes(prefsPath()), expected + "last:1\r\n");

    preferences.load(prefsFile());
    EXPECT_EQ(preferences.getAllProperties().size(), kKeys + 1);
    preferences.setValue("later", 2);
    ASSERT_TRUE(preferences.save());
    EXPECT_EQ(readBytes(prefsPath()), expected + "last:1\r\nlater:2\r\n");
}

// Another process that takes the savers' lock beside the preferences file and holds it until it is
// let go, or for at most `longest` (so that a store that waits for the lock still ends the test).
class SaversLockHeldElsewhere {
public:
    SaversLockHeldElsewhere(const std::filesystem::path& lockFile, std::chrono::seconds longest) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        const std::string path = lockFile.string();
        const int longestMs = static_cast<int>(std::chrono::milliseconds(longest).count());
        holder = ::fork();
        if (holder == 0) {        // system calls only
            ::close(toChild[1]);  // so that the parent's close of its end is seen
            const int lock = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            const char taken = lock >= 0 && ::flock(lock, LOCK_EX) == 0 ? 1 : 0;
            [[maybe_unused]] const ssize_t told = ::write(fromChild[1], &taken, 1);
            pollfd letGo{toChild[0], POLLIN, 0};
            ::poll(&letGo, 1, longestMs);
            ::_exit(0);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        letGoPipe = toChild[1];
        char taken = 0;
        held = holder > 0 && ::read(fromChild[0], &taken, 1) == 1 && taken == 1;
        ::close(fromChild[0]);
    }
    ~SaversLockHeldElsewhere() { letGo(); }

    bool holds() const { return held; }
    void letGo() {
        if (letGoPipe >= 0) ::close(letGoPipe);
        letGoPipe = -1;
        if (holder > 0) ::waitpid(holder, nullptr, 0);
        holder = -1;
    }

private:
    pid_t holder = -1;
    int letGoPipe = -1;
    bool held = false;
};

// While another process holds the savers' lock (saving, or stopped while it saved), a save on the
// message thread, which the host's thread waits for when it closes the editor or the last instance,
// waits for nothing; what changed is saved afterwards: at the next change once the lock is free, or by
// the release, the last save, which writes it all the same. The other process's keys stay.
TEST_F(PreferencesTest, ASaveWhileAnotherProcessHoldsTheSaversLockReturnsAtOnceAndTheChangeIsSavedLater) {
    using namespace std::chrono_literals;
    const std::filesystem::path lockFile = folder.dataFolder() / ".Obel V2.prefs.lock";
    const std::string before = "mastertune:0.5\r\n";
    struct Case {
        const char* what;
        bool release;  // the store is released (the last save), else saved as its timer saves it
    };
    for (const Case& c : {Case{"a save of the running store", false}, Case{"the last save, at the release", true}}) {
        SCOPED_TRACE(c.what);
        writeBytes(prefsPath(), before);
        getPreferences()->load(prefsFile());
        jucePreferencesManagerImplementation& preferences = *getPreferences();
        // A store that waits for the lock waits as long as this: the test still ends.
        SaversLockHeldElsewhere other(lockFile, 6s);
        ASSERT_TRUE(other.holds());
        writeBytes(prefsPath(), before + "detune1:0.25\r\n");  // the other process's save, under the lock
        preferences.setValue("windowheight", 700);

        const auto start = std::chrono::steady_clock::now();
        if (c.release) {
            releasePreferences();
        } else {
            bool saved = true;
            ASSERT_TRUE(MessageThread::callAndWait([&] { saved = preferences.save(); }));
            EXPECT_FALSE(saved);
            EXPECT_TRUE(preferences.hasUnsavedChanges()) << "the change is kept";
        }
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(tookMs, 1000) << "ms for the save, with the lock held for 6 s";

        if (c.release) {
            EXPECT_EQ(readBytes(prefsPath()), before + "detune1:0.25\r\nwindowheight:700\r\n");
            continue;
        }
        EXPECT_EQ(readBytes(prefsPath()), before + "detune1:0.25\r\n") << "nothing written while the lock is held";
        other.letGo();
        preferences.setValue("fanson", 1);
        ASSERT_TRUE(eventually([&] { return !preferences.hasUnsavedChanges(); }));
        EXPECT_EQ(readBytes(prefsPath()), before + "detune1:0.25\r\nwindowheight:700\r\nfanson:1\r\n");
        releasePreferences();
    }
}

TEST_F(PreferencesTest, SharedStoreIsSavedWhenReleasedAndKeepsTuningAcrossInstances) {
    ProgramRecord record = makeDefaultProgramRecord();
    record.masterTune = 0.1f;
    record.popupOver = 1.0f;
    getPreferences()->load(prefsFile());
    loadTuningPreferences(record);
    EXPECT_EQ(record.masterTune, 0.5f) << "missing keys give neutral tunes";
    for (float tune : record.voiceTune) EXPECT_EQ(tune, 0.5f);
    EXPECT_EQ(record.popupOver, 0.0f);
    EXPECT_EQ(record.popupClick, 0.0f);

    record.voiceTune[2] = 0.75f;
    record.popupClick = 1.0f;
    saveTuningPreferences(record);
    EXPECT_EQ(getPreferences()->getDoubleValue("detune3", 0.0), 0.75);
    releasePreferences();
    EXPECT_NE(readBytes(prefsPath()).find("detune3:0.75\r\n"), std::string::npos);

    ProgramRecord next = makeDefaultProgramRecord();
    getPreferences()->load(prefsFile());
    loadTuningPreferences(next);
    EXPECT_EQ(next.voiceTune[2], 0.75f);
    EXPECT_EQ(next.voiceTune[3], 0.5f);
    EXPECT_EQ(next.popupClick, 1.0f);
}

TEST(PatchAllocationTest, FreePatchComesFromTheVoicesNotFromAStaleCount) {
    struct Case {
        float patches[kProgramVoiceCount];
        int countBefore;  // what the last load may have left
        int expected;
        int countAfter;
    };
    const Case cases[] = {
        {{0, 0, 1, 2, 3, 4, 5, 6}, 7, 7, 7}, {{0, 1, 2, 3, 4, 5, 6, 7}, 8, -1, 8},
        {{0, 0, 0, 0, 0, 0, 0, 0}, 8, 1, 1},  // eight Patch files were read, voices share since
        {{3, 3, 3, 3, 3, 3, 3, 3}, 0, 0, 1}, {{9, 1, 2, 3, 4, 5, 6, 0}, 0, -1, 8},  // 9 plays patch 7
    };
    for (const Case& c : cases) {
        ProgramRecord record = makeDefaultProgramRecord();
        std::copy(std::begin(c.patches), std::end(c.patches), record.NUM_PATCH_VOIE);
        for (VoiceBlock& block : record.patches) block.DETUNE = 0.9f;
        int count = c.countBefore;
        const int patch = assignFreePatch(record, count);
        EXPECT_EQ(patch, c.expected);
        EXPECT_EQ(count, c.countAfter);
        for (int p = 0; p < kPatchCount; ++p)
            EXPECT_EQ(record.patches[p].DETUNE == 0.9f, p != patch) << "only the allocated block is reset";
        if (patch >= 0) {
            EXPECT_FALSE(isPatchInUse(record, patch));
        }
    }
}

}  // namespace
}  // namespace obel
