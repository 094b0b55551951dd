// The token file of an element's folder as a kill, a full disk or another program may leave it.
#include "presets/ElementIdentity.h"

#include "tests/support/Files.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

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
        EXPECT_EQ(giveElementToken(folder.path), given);
    }
}

// A folder of another kind under the token's name is left as it is, and no token is given.
TEST(ElementToken, AFolderUnderItsNameIsNeitherReadNorReplaced) {
    const test::TempFolder folder;
    const fs::path other = fs::path(folder.path) / kElementTokenFile;
    fs::create_directory(other);
    EXPECT_FALSE(readElementToken(folder.path).known());
    EXPECT_FALSE(giveElementToken(folder.path).known());
    EXPECT_TRUE(fs::is_directory(other));
}

}  // namespace
}  // namespace obel
