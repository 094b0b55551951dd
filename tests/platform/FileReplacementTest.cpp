// A file replaced in one step through a locked temporary, and the removal of dead writers' temporaries.
#include "platform/FileReplacement.h"
#include "platform/LockFile.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sys/stat.h>

namespace obel {
namespace {

namespace fs = std::filesystem;

class FileReplacementTest : public testing::Test {
protected:
    test::TempFolder made;
    const fs::path folder{made.path};
};

TEST_F(FileReplacementTest, TheTargetTakesTheNewBytesAndNoTemporaryStays) {
    test::writeBytes(folder / "settings", "old");
    ASSERT_TRUE(replaceFileWith((folder / "settings").string(), "new\r\n", ".settings-"));
    EXPECT_EQ(test::readBytes(folder / "settings"), "new\r\n");
    ASSERT_TRUE(replaceFileWith((folder / "fresh").string(), "", ".fresh-"));
    EXPECT_EQ(test::listTree(folder), (std::vector<std::string>{"fresh", "settings"}));

    // Where the temporary cannot be made, the target stays as it was.
    EXPECT_FALSE(replaceFileWith((folder / "missing" / "settings").string(), "new", ".settings-"));
    // A folder in the target's place is not replaced, and the temporary goes.
    fs::create_directories(folder / "taken" / "inside");
    EXPECT_FALSE(replaceFileWith((folder / "taken").string(), "new", ".taken-"));
    EXPECT_TRUE(fs::is_directory(folder / "taken" / "inside"));
    EXPECT_EQ(test::listTree(folder), (std::vector<std::string>{"fresh", "settings", "taken/", "taken/inside/"}));
}

// Only the temporaries of the given name whose writer is gone are removed: not a live writer's, not
// another file, and a pipe of that name neither blocks the look nor goes.
TEST_F(FileReplacementTest, OnlyDeadWritersTemporariesAreRemoved) {
    test::writeBytes(folder / ".settings-0123456789abcdef.tmp", "left by a writer that died");
    test::writeBytes(folder / ".settings-old.tmp", "left by an older version, which held no lock");
    HeldLockFile live((folder / ".settings-fedcba9876543210.tmp").string());
    ASSERT_TRUE(live.holds());
    ASSERT_EQ(::mkfifo((folder / ".settings-pipe.tmp").c_str(), 0600), 0);
    test::writeBytes(folder / ".settings-note.txt", "not a temporary");
    test::writeBytes(folder / ".other-0123456789abcdef.tmp", "another writer's");
    test::writeBytes(folder / "settings", "the file itself");

    const auto start = std::chrono::steady_clock::now();
    removeDeadTemporaries(folder.string(), ".settings-");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(test::listTree(folder),
              (std::vector<std::string>{".other-0123456789abcdef.tmp", ".settings-fedcba9876543210.tmp",
                                        ".settings-note.txt", ".settings-pipe.tmp", "settings"}));
    removeDeadTemporaries((folder / "missing").string(), ".settings-");  // nothing to look at
}

}  // namespace
}  // namespace obel
