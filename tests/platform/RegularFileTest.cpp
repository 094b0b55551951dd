// Reading only regular files: folders, pipes and devices in their place are refused at once.
#include "platform/RegularFile.h"
#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>

namespace obel {
namespace {

namespace fs = std::filesystem;

// A fresh temporary folder for each test, with `path` and `write` placing each case's entry by its
// plain name inside it.
class RegularFileTest : public testing::Test {
protected:
    std::string path(const char* name) const { return (folder / name).string(); }
    void write(const char* name, const std::string& bytes) const { test::writeBytes(path(name), bytes); }

    test::TempFolder made;
    // Initialised from `made`, so it must stay declared after `made`: members are built in
    // declaration order, and swapping them would read the path of an object not yet built.
    const fs::path folder{made.path};
};

// Each case puts one kind of thing at the path; reading it returns at once with its status.
TEST_F(RegularFileTest, OnlyRegularFilesAreReadAndNothingBlocks) {
    write("file", "key:value\n");
    fs::create_directory(path("folder"));
    // Opening a named pipe for reading blocks until a writer comes, so a reader that opened before
    // checking the kind would hang here; the timing check below catches that.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_symlink(path("file"), path("link to file"));
    fs::create_symlink(path("pipe"), path("link to pipe"));
    // Points at a name that is never made, so it reads as missing and may still be written.
    fs::create_symlink(path("gone"), path("dangling link"));
    // One byte over the limit of 99 passed below, so it is refused as too large; with a limit of
    // 100 it is read whole, which shows the limit is inclusive.
    write("big", std::string(100, 'x'));

    struct Case {
        std::string path;
        FileReadStatus status;
        std::string bytes;
        // Expected answer of `isRegularFileOrMissing`: true for a regular file, a missing path or
        // a dangling link, and false for a folder, pipe or device.
        bool writable;
    };
    const Case cases[] = {
        {path("file"), FileReadStatus::ok, "key:value\n", true},
        {path("link to file"), FileReadStatus::ok, "key:value\n", true},
        {path("folder"), FileReadStatus::notRegular, "", false},
        {path("pipe"), FileReadStatus::notRegular, "", false},
        {path("link to pipe"), FileReadStatus::notRegular, "", false},
        {"/dev/zero", FileReadStatus::notRegular, "", false},
        {path("missing"), FileReadStatus::missing, "", true},
        {path("dangling link"), FileReadStatus::missing, "", true},
        {path("big"), FileReadStatus::tooLarge, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Pre-filled so the check below proves that every refused case leaves the buffer empty
        // rather than untouched.
        std::string bytes = "left over";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(readRegularFile(c.path, bytes, 99), c.status);
        // A read that opened the pipe or `/dev/zero` before refusing it would block or run on past
        // this bound.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(bytes, c.bytes);
        EXPECT_EQ(isRegularFileOrMissing(c.path), c.writable);
    }
    std::string hundred;
    EXPECT_EQ(readRegularFile(path("big"), hundred, 100), FileReadStatus::ok);
    EXPECT_EQ(hundred.size(), 100u);
}

TEST(Utf8Text, WellFormedSequencesPassAndEveryKindOfDamageFails) {
    struct Case {
        const char* bytes;
        // The length is given apart because the last case holds a NUL, which would end a C string
        // early.
        std::size_t size;
        bool wellFormed;
    };
    const Case cases[] = {
        {"", 0, true},
        {"mastertune:0.5", 14, true},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB9", 14, true},  // two, three and four bytes
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 7, true},                // U+FFFF and U+10FFFF
        {"\xFF:", 2, false},                                      // never a lead byte
        {"\x80", 1, false},                                       // a lone continuation
        {"\xC3", 1, false},                                       // cut short at the end
        {"\xC3(", 2, false},                                      // continuation missing
        {"\xC0\xAF", 2, false},                                   // overlong '/'
        {"\xE0\x80\xAF", 3, false},                               // overlong, three bytes
        {"\xED\xA0\x80", 3, false},                               // a surrogate
        {"\xF4\x90\x80\x80", 4, false},                           // above U+10FFFF
        {"\xF8\x88\x80\x80\x80", 5, false},                       // five-byte form
        {"a\0b", 3, false},                                       // NUL inside
    };
    // On failure, the bytes are printed from the explicit length, so the embedded NUL shows.
    for (const Case& c : cases)
        EXPECT_EQ(isWellFormedUtf8(c.bytes, c.size), c.wellFormed)
            << testing::PrintToString(std::string(c.bytes, c.size));
}

}  // namespace
}  // namespace obel
