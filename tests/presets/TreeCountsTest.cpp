// The counts an instance keeps of the library's tree answer as the tree does, index for index, and
// follow its changes when refreshed.
#include "presets/TreeCounts.h"

#include "presets/PresetDatabase.h"
#include "tests/support/presets/PresetLibraryFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace obel {
namespace {

// Every index the selection could ask for, a step outside the tree on each side included.
void expectSameCounts(const TreeCounts& counts, const PresetDatabase& db) {
    ASSERT_EQ(counts.bankCount(), db.bankCount());
    for (int b = -1; b <= db.bankCount(); ++b) {
        EXPECT_EQ(counts.subBankCount(b), db.subBankCount(b)) << "bank " << b;
        for (int s = -1; s <= db.subBankCount(b) + 1; ++s)
            EXPECT_EQ(counts.presetCount(b, s), db.presetCount(b, s)) << "bank " << b << " sub-bank " << s;
    }
}

TEST(TreeCounts, AnswersAsTheTreeAndFollowsItsChanges) {
    test::TempDataFolder folder;
    test::writeFixtureLibrary(folder);
    PathSettings settings;
    PresetDatabase db(settings);
    TreeCounts counts;
    counts.refresh(&db);
    expectSameCounts(counts, db);
    EXPECT_EQ(counts.presetCount(0, 0), 2);  // Strings / Pads: Warm, Glass

    std::string bank = "New", subBank = "Keys", preset = "First";
    ASSERT_EQ(db.createBank(bank, subBank, preset), kPresetOk);
    std::string second = "Second";
    ASSERT_EQ(db.createPreset(second, db.findBank("New"), 0), kPresetOk);
    EXPECT_EQ(counts.bankCount(), 3) << "a copy changes only when refreshed";
    counts.refresh(&db);
    expectSameCounts(counts, db);
    EXPECT_EQ(counts.presetCount(db.findBank("New"), 0), 2);
}

TEST(TreeCounts, WithoutATreeNothingIsThere) {
    TreeCounts counts;
    EXPECT_EQ(counts.bankCount(), 0);
    EXPECT_EQ(counts.subBankCount(0), 0);
    EXPECT_EQ(counts.presetCount(0, 0), -1);
    counts.refresh(nullptr);
    EXPECT_EQ(counts.bankCount(), 0);
}

}  // namespace
}  // namespace obel
