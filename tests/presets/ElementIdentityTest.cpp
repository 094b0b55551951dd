// The token file of an element's folder as a kill, a full disk or another program may leave it.
#include "presets/ElementIdentity.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

#include <filesystem>
#include <functional>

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
        {"two named files",
         [](auto& folder, auto& original, auto& other) {
             copyIdentityFiles(original, folder);
             for (const auto& name : identityFiles(other))
                 if (name != kElementTokenFile) fs::copy_file(other / name, folder / name);
         },
         TokenReading::conflicting, false, false},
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

}  // namespace
}  // namespace obel
