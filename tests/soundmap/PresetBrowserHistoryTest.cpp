// The preset browser's histories and snapshot slots without a window: navigation pushes the back
// history and clears the forward one, steps move entries between them, snapshots never touch them.
#include "soundmap/PresetBrowserHistory.h"
#include "soundmap/PresetMapEntry.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace obel {
namespace {

// Fixture that drives PresetBrowserHistory the way the browser would: each helper runs the
// history's query call and then shows the result with setCurrent, so the tests check the histories
// after each full user action.
class PresetBrowserHistoryTest : public ::testing::Test {
protected:
    // Gives preset n the id n and the name "Pn", so p(3) has id 3 and is named "P3".
    PresetBrowserHistoryTest() {
        for (int i = 0; i < static_cast<int>(presets.size()); ++i) {
            presets[static_cast<std::size_t>(i)].presetId = i + 1;
            presets[static_cast<std::size_t>(i)].setName(("P" + std::to_string(i + 1)).c_str());
        }
    }

    // Numbers count from 1, so p(1) is presets[0]; the tests only use 1 to 5.
    const PresetMapEntry* p(int number) const { return &presets[static_cast<std::size_t>(number - 1)]; }

    // As the browser does: a click, a step, a recall, each shown afterwards.
    void click(int number) {
        // leaveFor returns false for a null target or for the current preset, and then nothing is
        // shown. This is why "c1 c2 c2" pushes 1 only once.
        if (history.leaveFor(p(number))) history.setCurrent(p(number));
    }
    void back(std::size_t steps = 1) {
        // A null result, for example from asking for 3 steps with only two entries behind, leaves
        // the current preset as it was.
        if (const PresetMapEntry* entry = history.stepBack(steps)) history.setCurrent(entry);
    }
    void forward(std::size_t steps = 1) {
        if (const PresetMapEntry* entry = history.stepForward(steps)) history.setCurrent(entry);
    }
    // The plug-in holds no preset of the map.
    void none() { history.leaveCurrent(); }
    // A press on an empty slot stores the current preset instead of recalling it. With no current
    // preset, storeSnapshot fails, so the slot stays empty.
    void recall(int slot) {
        if (const PresetMapEntry* entry = history.snapshot(slot))
            history.setCurrent(entry);
        else
            history.storeSnapshot(slot);
    }

    // Actions separated by spaces: "cN" clicks preset N, "b" steps back ("bN" N steps at once), "f"
    // forward, "rN" recalls (or stores) snapshot slot N, "n" leaves the current preset for none.
    void play(const std::string& actions) {
        std::istringstream in(actions);
        for (std::string action; in >> action;) {
            // A bare "b" or "f" means one step; "b2" parses "2" after the letter.
            const auto steps = [&action] { return action.size() > 1 ? std::stoul(action.substr(1)) : 1ul; };
            switch (action[0]) {
                case 'c': click(std::stoi(action.substr(1))); break;
                case 'b': back(steps()); break;
                case 'f': forward(steps()); break;
                case 'r': recall(std::stoi(action.substr(1))); break;
                case 'n': none(); break;
                // FAIL returns from play, so any actions after an unknown one are not run.
                default: FAIL() << "unknown action " << action;
            }
        }
    }

    // Expected histories list the oldest entry first. After "c1 c2 c3 b b" the forward history is
    // {3, 2}: 3 was left first and 2 is the next step forward.
    std::vector<const PresetMapEntry*> list(std::initializer_list<int> numbers) const {
        std::vector<const PresetMapEntry*> entries;
        for (int number : numbers) entries.push_back(p(number));
        return entries;
    }

    // The history stores pointers into this array. Pointer equality is what the tests compare, and
    // the array never moves during a test.
    std::array<PresetMapEntry, 5> presets{};
    PresetBrowserHistory history;
};

TEST_F(PresetBrowserHistoryTest, StartsEmptyAndStoresNothingWithoutACurrentPreset) {
    EXPECT_EQ(history.current(), nullptr);
    EXPECT_TRUE(history.backHistory().empty());
    EXPECT_TRUE(history.forwardHistory().empty());
    EXPECT_EQ(history.stepBack(), nullptr);
    EXPECT_EQ(history.stepForward(), nullptr);
    // Storing fails in every slot while nothing is current.
    for (int slot = 0; slot < PresetBrowserHistory::kSnapshotSlots; ++slot) {
        EXPECT_FALSE(history.storeSnapshot(slot)) << slot;
        EXPECT_EQ(history.snapshot(slot), nullptr) << slot;
    }
    EXPECT_EQ(history.filledSnapshotCount(), 0);
}

// One table of action sequences, each with the state it ends in.
TEST_F(PresetBrowserHistoryTest, NavigationAndStepsMoveEntriesBetweenTheHistories) {
    struct Case {
        const char* name;
        const char* actions;  // see play()
        // The expected current preset is compared as p(current), or as nullptr when it is 0.
        int current;          // 0: none
        std::vector<const PresetMapEntry*> back, forward;
    };
    const Case cases[] = {
        {"the first click leaves no history", "c1", 1, {}, {}},
        {"clicks push the back history", "c1 c2 c3", 3, list({1, 2}), {}},
        {"back twice", "c1 c2 c3 b b", 1, {}, list({3, 2})},
        {"back twice, forward once", "c1 c2 c3 b b f", 2, list({1}), list({3})},
        {"a click after going back clears the forward history", "c1 c2 c3 b b c4", 4, list({1}), {}},
        {"the current preset again changes nothing", "c1 c2 c2", 2, list({1}), {}},
        {"a step past either end changes nothing", "c1 c2 f b b", 1, {}, list({2})},
        {"a history may repeat a preset", "c1 c2 c1 c2", 2, list({1, 2, 1}), {}},
        {"a snapshot recall changes current without history", "c3 r0 c1 c2 r0", 3, list({3, 1}), {}},
        {"after a recall, back returns to the preset before it", "c3 r0 c1 c2 r0 b", 1, list({3}), list({3})},
        {"no preset: the one left is one step back", "c1 c2 n", 0, list({1, 2}), {}},
        {"no preset clears the forward history", "c1 c2 b n", 0, list({1}), {}},
        {"no preset again, or without a current one, changes nothing", "n c1 n n", 0, list({1}), {}},
        {"back from no preset returns to the one left", "c1 c2 n b", 2, list({1}), {}},
        {"a click from no preset pushes nothing more", "c1 c2 n c2", 2, list({1, 2}), {}},
        {"a recall from no preset leaves the histories", "c1 r0 c2 n r0", 1, list({1, 2}), {}},
        {"steps at once move the entries passed over as single steps", "c1 c2 c3 c4 b2", 2, list({1}), list({4, 3})},
        {"forward likewise", "c1 c2 c3 c4 b3 f2", 3, list({1, 2}), list({4})},
        {"more steps than the history holds change nothing", "c1 c2 c3 b3", 3, list({1, 2}), {}},
        {"steps at once from no preset", "c1 c2 c3 n b2", 2, list({1}), list({3})},
    };
    // Trace of "c1 c2 c3 b b f": after the clicks, back is {1,2}. The first b moves 2 to current
    // and pushes 3 forward; the second b makes 1 current with forward {3,2}. The final f makes 2
    // current, with back {1} and forward {3}.
    for (const Case& c : cases) {
        // Assigning a fresh history stops each case from seeing the previous one's entries or
        // slots; the presets are left as they are.
        history = PresetBrowserHistory();
        play(c.actions);
        EXPECT_EQ(history.current(), c.current == 0 ? nullptr : p(c.current)) << c.name;
        EXPECT_EQ(history.backHistory(), c.back) << c.name;
        EXPECT_EQ(history.forwardHistory(), c.forward) << c.name;
    }
}

TEST_F(PresetBrowserHistoryTest, LeavingForNothingOrTheCurrentPresetChangesNothing) {
    click(1);
    click(2);
    back();
    EXPECT_FALSE(history.leaveFor(nullptr));
    // p(1) is current after the step back, so leaving for it fails just as leaving for null does.
    EXPECT_FALSE(history.leaveFor(p(1)));
    EXPECT_EQ(history.current(), p(1));
    EXPECT_TRUE(history.backHistory().empty());
    EXPECT_EQ(history.forwardHistory(), list({2}));
}

// The first press of a snapshot button stores, the next recalls; a store overwrites; slots never empty.
TEST_F(PresetBrowserHistoryTest, SnapshotSlotsFillAtTheFirstPressAndRecallAfterwards) {
    click(1);
    recall(2);
    EXPECT_EQ(history.snapshot(2), p(1));
    EXPECT_EQ(history.filledSnapshotCount(), 1);
    click(4);
    recall(2);
    EXPECT_EQ(history.current(), p(1)) << "the second press recalls";
    // Recalling slot 2 makes 1 current but pushes nothing, so back still holds only the 1 that
    // click(4) left.
    EXPECT_EQ(history.backHistory(), list({1}));

    click(5);
    // Here slot 2 already holds p(1), and storing overwrites it with p(5).
    EXPECT_TRUE(history.storeSnapshot(2)) << "a store overwrites a filled slot";
    EXPECT_TRUE(history.storeSnapshot(3));
    // Slots 0 and 1 were never stored, while slots 2 and 3 both hold p(5).
    const SnapshotSlots expected{nullptr, nullptr, p(5), p(5)};
    EXPECT_EQ(history.snapshotSlots(), expected);
    EXPECT_EQ(history.filledSnapshotCount(), 2);
}

}  // namespace
}  // namespace obel
