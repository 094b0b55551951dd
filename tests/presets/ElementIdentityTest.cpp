// The token file of an element's folder as a kill, a full disk or another program may leave it.
#include "presets/ElementIdentity.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <functional>
#include <set>

namespace obel {
namespace {

namespace fs = std::filesystem;

// A write cut short inside its digits, or bytes of another kind, is no token: the next reading under
// the library's lock gives the folder a whole new one, which every later reading finds. Cut only before
// its line end, the token is whole and kept.
TEST(ElementToken, AFileCutShortOrDamagedIsReplacedByAWholeToken) {
    const struct {
        const char* what;
        std::string bytes;
        bool isToken;
    } cases[] = {
        {"made, nothing written", "", false},
        {"cut inside its digits", "0123abcd", false},
        {"cut before its line end", "0123456789abcdef", true},
        {"a byte that is no digit", "0123456789abcdeX\n", false},
        {"more after its line end", "0123456789abcdef\n0", false},
        {"all zero", "0000000000000000\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempFolder folder;
        const fs::path file = fs::path(folder.path) / kElementTokenFile;
        test::writeBytes(file, c.bytes);
        EXPECT_EQ(readElementToken(folder.path).known(), c.isToken);

        const ElementToken given = giveElementToken(folder.path);
        ASSERT_TRUE(given.known());
        EXPECT_FALSE(given.local);
        EXPECT_EQ(readElementToken(folder.path), given);
        if (c.isToken)
            EXPECT_EQ(test::readBytes(file), c.bytes) << "a whole token is never written over";
        else
            EXPECT_EQ(test::readBytes(file).size(), 17u) << "16 digits and a line end";
        EXPECT_TRUE(readFolderToken(folder.path).madeHere) << "the folder where it was given keeps it";
        EXPECT_EQ(giveElementToken(folder.path), given);
    }
}

// A folder, or a named pipe (whose opening would wait for a writer), under the token's name is not read:
// the folder's token is unreadable, nothing is given and nothing replaced.
TEST(ElementToken, AFileOfAnotherKindUnderItsNameIsNeitherOpenedNorReplaced) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        bool (*isIt)(const fs::path&);
    } cases[] = {
        {"a folder", [](const fs::path& path) { fs::create_directory(path); },
         [](const fs::path& path) { return fs::is_directory(path); }},
        {"a named pipe", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         [](const fs::path& path) { return fs::is_fifo(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempFolder folder;
        const fs::path other = fs::path(folder.path) / kElementTokenFile;
        c.make(other);
        EXPECT_EQ(readFolderToken(folder.path).reading, TokenReading::unreadable);
        EXPECT_FALSE(giveElementToken(folder.path).known());
        EXPECT_FALSE(renewElementToken(folder.path).known());
        EXPECT_TRUE(c.isIt(other));
    }
}

// The identity files of a folder, by name.
std::vector<std::string> identityFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        if (isElementIdentityFile(entry.path().filename().string())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder's token files copied into another folder, each a new file there.
void copyIdentityFiles(const fs::path& from, const fs::path& to) {
    for (const auto& name : identityFiles(from))
        fs::copy_file(from / name, to / name, fs::copy_options::overwrite_existing);
}

// What copying tools, earlier versions and kills leave: the token a folder keeps, where it was made, and
// what a writer under the library's lock makes of it.
TEST(ElementToken, CopiesMirrorsAndEarlierVersionsReadAsWhatTheirFilesProve) {
    const struct {
        const char* what;
        // Makes `folder`'s token files from `original`'s (given a token) and `other`'s (given another).
        std::function<void(const fs::path& folder, const fs::path& original, const fs::path& other)> make;
        TokenReading reading;
        bool keepsOriginals;  // kept: the original's token
        bool madeHere;
    } cases[] = {
        {"a copy made by hand", [](auto& folder, auto& original, auto&) { copyIdentityFiles(original, folder); },
         TokenReading::kept, true, false},
        {"a mirror that brought the other's named file and kept the digits it saw unchanged",
         [](auto& folder, auto& original, auto& other) {
             copyIdentityFiles(original, folder);
             for (const auto& name : identityFiles(folder))
                 if (name != kElementTokenFile) fs::remove(folder / name);
             for (const auto& name : identityFiles(other))
                 if (name != kElementTokenFile) fs::copy_file(other / name, folder / name);
         },
         TokenReading::conflicting, false, false},
        {"a sync that brought the other's digits alone",
         [](auto& folder, auto& original, auto& other) {
             copyIdentityFiles(original, folder);
             fs::copy_file(other / kElementTokenFile, folder / kElementTokenFile, fs::copy_options::overwrite_existing);
         },
         TokenReading::conflicting, false, false},
        {"another's named files beside its own (a mirror that copies and removes nothing)",
         [](auto& folder, auto& original, auto& other) {
             copyIdentityFiles(original, folder);
             for (const auto& name : identityFiles(other))
                 if (name != kElementTokenFile) fs::copy_file(other / name, folder / name);
         },
         TokenReading::kept, true, false},
        {"digits alone, as an earlier version gave them",
         [](auto& folder, auto& original, auto&) {
             fs::copy_file(original / kElementTokenFile, folder / kElementTokenFile);
         },
         TokenReading::kept, true, false},
        {"a named file alone (its digits lost)",
         [](auto& folder, auto& original, auto&) {
             for (const auto& name : identityFiles(original))
                 if (name != kElementTokenFile) fs::rename(original / name, folder / name);
         },
         TokenReading::kept, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const test::TempFolder original, other, folder;
        const ElementToken originals = giveElementToken(original.path);
        ASSERT_TRUE(originals.known());
        ASSERT_TRUE(giveElementToken(other.path).known());
        c.make(folder.path, original.path, other.path);
        const FolderToken read = readFolderToken(folder.path);
        EXPECT_EQ(read.reading, c.reading);
        EXPECT_EQ(read.token == originals, c.keepsOriginals);
        EXPECT_EQ(read.madeHere, c.madeHere);
        EXPECT_EQ(readElementToken(folder.path).known(), c.reading == TokenReading::kept);

        // A writer completes what is kept and replaces what is not: the folder keeps one token in both files.
        const ElementToken given = giveElementToken(folder.path);
        ASSERT_TRUE(given.known());
        EXPECT_EQ(given == originals, c.keepsOriginals);
        EXPECT_EQ(identityFiles(folder.path).size(), 2u);
        EXPECT_EQ(readFolderToken(folder.path).reading, TokenReading::kept);
        EXPECT_EQ(readElementToken(folder.path), given);
        const ElementToken renewed = renewElementToken(folder.path);
        ASSERT_TRUE(renewed.known());
        EXPECT_NE(renewed, given);
        const FolderToken after = readFolderToken(folder.path);
        EXPECT_EQ(after.token, renewed);
        EXPECT_TRUE(after.madeHere);
        EXPECT_EQ(identityFiles(folder.path).size(), 2u);
    }
}

// A process killed before its `killAt`-th change of a folder's names or times (a file made, renamed or
// removed, a time set): the token writers' steps. -1: no kill.
std::atomic<int> killAt{-1};
constexpr int kKilled = 77;

void changeOfTheDisk() {
    if (killAt >= 0 && killAt-- == 0) ::_exit(kKilled);
}

// Runs `write` in a child killed before its `step`-th change of the disk; true when it ran to its end.
bool ranToTheEnd(const std::function<void()>& write, int step) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        killAt = step;
        write();
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kKilled));
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Every token named by a file of the folder's.
std::set<std::string> namedTokens(const fs::path& folder) {
    std::set<std::string> tokens;
    for (const auto& name : identityFiles(folder))
        if (name.size() >= 25 && name.rfind(kElementTokenNamePrefix, 0) == 0) tokens.insert(name.substr(9, 16));
    return tokens;
}

// Each writer of a folder's token files, killed before each of its steps in turn: the folder then reads as
// before or as after, and the next writer leaves it one token in its digits and its proof, proven there (a
// token given anew only where the kill left none whole), and the digest written before or after.
TEST(ElementToken, AWriterKilledAtAnyStepLeavesAFolderTheNextWriterMakesWhole) {
    const ElementDigest oldDigest{1, 2}, newDigest{3, 4};
    const struct {
        const char* what;
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> write;
        bool keepsToken;  // the token before, where the writer ran to its end
    } cases[] = {
        {"a token given to a folder that keeps none", [](const fs::path&) {},
         [](const fs::path& folder) { giveElementToken(folder); }, false},
        {"a token completed where the version before named files gave the digits alone",
         [](const fs::path& folder) { test::writeBytes(folder / kElementTokenFile, "0123456789abcdef\n"); },
         [](const fs::path& folder) { giveElementToken(folder); }, true},
        {"a proof made anew after a restore gave its file new times",
         [](const fs::path& folder) {
             giveElementToken(folder);
             for (const auto& name : identityFiles(folder))
                 fs::last_write_time(folder / name, fs::file_time_type::clock::now() - std::chrono::hours(1));
         },
         [](const fs::path& folder) { giveElementToken(folder); }, true},
        {"a token renewed",
         [&](const fs::path& folder) { recordElementDigest(folder, giveElementToken(folder), oldDigest); },
         [](const fs::path& folder) { renewElementToken(folder); }, false},
        {"a digest written anew",
         [&](const fs::path& folder) { recordElementDigest(folder, giveElementToken(folder), oldDigest); },
         [&](const fs::path& folder) { recordElementDigest(folder, readElementToken(folder), newDigest); }, true},
    };
    for (const auto& c : cases)
        for (int step = 0;; ++step) {
            SCOPED_TRACE(std::string(c.what) + ", killed before step " + std::to_string(step));
            const test::TempFolder folder;
            c.prepare(folder.path);
            const FolderToken before = readFolderToken(folder.path);
            ElementDigest digestBefore;
            const bool hadDigest = readElementDigest(folder.path, before.token, digestBefore);
            const bool ended = ranToTheEnd([&] { c.write(folder.path); }, step);

            const FolderToken read = readFolderToken(folder.path);
            EXPECT_NE(read.reading, TokenReading::unreadable);
            if (ended && c.keepsToken) {
                EXPECT_EQ(read.token, before.token) << "as after";
            }
            const ElementToken given = giveElementToken(folder.path);
            ASSERT_TRUE(given.known());
            const FolderToken whole = readFolderToken(folder.path);
            EXPECT_EQ(whole.token, given);
            EXPECT_TRUE(whole.madeHere);
            EXPECT_EQ(namedTokens(folder.path).size(), 1u) << "one token";
            EXPECT_EQ(test::readBytes(fs::path(folder.path) / kElementTokenFile).size(), 17u);
            if (c.keepsToken) {
                EXPECT_EQ(given, before.token);
            }
            ElementDigest digest;
            if (given == before.token && hadDigest) {
                ASSERT_TRUE(readElementDigest(folder.path, given, digest)) << "a digest lost";
                EXPECT_TRUE(digest == digestBefore || digest == newDigest);
            }
            if (ended) break;
        }
}

}  // namespace
}  // namespace obel

// The writers' changes of the disk, each a step a kill may come before.
extern "C" int renameat(int from, const char* oldName, int to, const char* newName) {
    static const auto system =
        reinterpret_cast<int (*)(int, const char*, int, const char*)>(::dlsym(RTLD_NEXT, "renameat"));
    obel::changeOfTheDisk();
    return system(from, oldName, to, newName);
}

extern "C" int unlinkat(int folder, const char* name, int flags) {
    static const auto system = reinterpret_cast<int (*)(int, const char*, int)>(::dlsym(RTLD_NEXT, "unlinkat"));
    obel::changeOfTheDisk();
    return system(folder, name, flags);
}

extern "C" int futimens(int file, const struct timespec times[2]) {
    static const auto system = reinterpret_cast<int (*)(int, const struct timespec*)>(::dlsym(RTLD_NEXT, "futimens"));
    obel::changeOfTheDisk();
    return system(file, times);
}

extern "C" int utimensat(int folder, const char* name, const struct timespec times[2], int flags) {
    static const auto system =
        reinterpret_cast<int (*)(int, const char*, const struct timespec*, int)>(::dlsym(RTLD_NEXT, "utimensat"));
    obel::changeOfTheDisk();
    return system(folder, name, times, flags);
}

extern "C" int openat(int folder, const char* name, int flags, ...) {
    static const auto system = reinterpret_cast<int (*)(int, const char*, int, ...)>(::dlsym(RTLD_NEXT, "openat"));
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list arguments;
        va_start(arguments, flags);
        mode = static_cast<mode_t>(va_arg(arguments, int));
        va_end(arguments);
        obel::changeOfTheDisk();
    }
    return system(folder, name, flags, mode);
}
