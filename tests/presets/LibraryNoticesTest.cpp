// The notices held for the next toolbar: each shown once, in order, a repeated one once.
#include "presets/LibraryNotices.h"

#include <gtest/gtest.h>

namespace obel {
namespace {

TEST(LibraryNotices, AreTakenOnceInTheirOrderAndARepeatedOneIsHeldOnce) {
    takeLibraryNotices();
    EXPECT_FALSE(hasLibraryNotices());
    holdLibraryNotice("Import stopped", "first");
    holdLibraryNotice("Library", "second");
    holdLibraryNotice("Import stopped", "first");
    EXPECT_TRUE(hasLibraryNotices());
    const auto taken = takeLibraryNotices();
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].message, "first");
    EXPECT_EQ(taken[1].title, "Library");
    EXPECT_FALSE(hasLibraryNotices());
    EXPECT_TRUE(takeLibraryNotices().empty());
}

}  // namespace
}  // namespace obel
