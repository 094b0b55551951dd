// Folders set aside for removal: removed on the removal thread while a library is open, one at a time
// between processes, and what is cut short or passed by is finished by a later opening.
#include "presets/FolderRemoval.h"
#include "presets/PathSettings.h"
#include "presets/PresetDatabase.h"
#include "tests/support/Files.h"
#include "tests/support/TempDataFolder.h"
#include "tests/support/Waiting.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace obel {
namespace {

namespace fs = std::filesystem;

// A folder of the library set aside with some files in it, as a removal cut short leaves it.
void writeSetAside(const test::TempDataFolder& folder, const std::string& name) {
    for (const char* file : {"B0/I0/NomInstrument", "B0/I0/Parametres", "B0/I1/Patch1", "NomPreset"})
        test::writeBytes(folder.path("save/" + name + "/" + file), "x");
}

// Another process's remover at work on `path`: it holds the lock on the folder itself.
class OtherRemover {
public:
    explicit OtherRemover(const fs::path& path) : descriptor(::open(path.c_str(), O_RDONLY | O_DIRECTORY)) {
        locked = descriptor >= 0 && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0;
    }
    ~OtherRemover() { release(); }
    void release() {
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
    }
    bool locked = false;

private:
    int descriptor;
};

// A set-aside folder that another process's remover holds is passed by, never waited for; one that
// nobody holds goes while the library is open. Once the other remover is gone (killed), the next
// opening finishes its folder; nothing else of the save folder is touched.
TEST(FolderRemoval, AFolderAnotherRemoverHoldsIsLeftToItAndFinishedByALaterOpening) {
    test::TempDataFolder folder;
    const PathSettings settings;
    writeSetAside(folder, std::string(kSetAsidePrefix) + "held");
    writeSetAside(folder, std::string(kSetAsidePrefix) + "free");
    test::writeBytes(folder.path("save/removed-not/keep"), "a folder of the player's");
    test::writeBytes(folder.path("save/.removed-file"), "a file, no folder");
    OtherRemover other(folder.path(std::string("save/") + kSetAsidePrefix + "held"));
    ASSERT_TRUE(other.locked);
    const fs::path held = folder.path(std::string("save/") + kSetAsidePrefix + "held");
    const fs::path free = folder.path(std::string("save/") + kSetAsidePrefix + "free");
    {
        const std::size_t threads = test::threadCount();
        PresetDatabase library(settings);
        EXPECT_TRUE(test::eventually([&] { return !fs::exists(free); }));
        // The removal thread has looked at every folder and ended, without waiting for the held one.
        EXPECT_EQ(test::threadCountSettlingAt(threads), threads);
        EXPECT_TRUE(fs::exists(held / "B0/I1/Patch1"));
    }

    other.release();
    {
        PresetDatabase library(settings);
        EXPECT_TRUE(test::eventually([&] { return !fs::exists(held); }));
    }
    EXPECT_EQ(test::readBytes(folder.path("save/removed-not/keep")), "a folder of the player's");
    EXPECT_EQ(test::readBytes(folder.path("save/.removed-file")), "a file, no folder");
}

}  // namespace
}  // namespace obel
