// Control-map assignments, controller input and the request queue.
#include "controlmaps/ControlMap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <thread>

using namespace obel;

// Checks that re-adding a parameter to the controller it already has is harmless, while adding it
// to a different controller moves it and resets its range. The range starts at 0.3 to 0.6 so that
// each later reset can be detected.
TEST(ControlMap, ReassigningMovesTheParameterAndResetsItsRange) {
    ControlMap map(0, "Live");
    ASSERT_TRUE(map.add(kControlTypeCC, 5, 10));
    map.setRangeMinimum(kControlTypeCC, 5, 10, 0.3f);
    map.setRangeMaximum(kControlTypeCC, 5, 10, 0.6f);

    ASSERT_TRUE(map.add(kControlTypeCC, 5, 10));  // same controller: range kept
    EXPECT_FLOAT_EQ(map.rangeMinimum(kControlTypeCC, 5, 10), 0.3f);
    EXPECT_FLOAT_EQ(map.rangeMaximum(kControlTypeCC, 5, 10), 0.6f);

    ASSERT_TRUE(map.add(kControlTypeCC, 6, 10));  // another controller: moved, range back to 0..1
    EXPECT_EQ(map.controllerOf(10), 6);
    // A size of one shows the parameter was moved rather than duplicated. A parameter belongs to
    // at most one controller at a time.
    EXPECT_EQ(map.assignments().size(), 1u);
    EXPECT_FALSE(map.isAssignedTo(kControlTypeCC, 5, 10));
    EXPECT_FLOAT_EQ(map.rangeMinimum(kControlTypeCC, 6, 10), 0.0f);
    EXPECT_FLOAT_EQ(map.rangeMaximum(kControlTypeCC, 6, 10), 1.0f);
    // Unassigned pairs answer the full range.
    EXPECT_FLOAT_EQ(map.rangeMinimum(kControlTypeCC, 5, 10), 0.0f);
    EXPECT_FLOAT_EQ(map.rangeMaximum(kControlTypeCC, 5, 10), 1.0f);
}

// Checks that parameter ids outside the known set, such as 9999 and -1, are refused without adding
// anything. Bounds outside 0..1 are clamped, and a NaN bound is ignored.
TEST(ControlMap, UnknownParametersAndBadBoundsAreRefused) {
    ControlMap map;
    EXPECT_FALSE(map.add(kControlTypeCC, 1, 9999));
    EXPECT_FALSE(map.add(kControlTypeCC, 1, -1));
    EXPECT_TRUE(map.assignments().empty());
    ASSERT_TRUE(map.add(kControlTypeNrpn, 200, 2081));
    map.setRangeMaximum(kControlTypeNrpn, 200, 2081, 1.5f);
    // The maximum of 1.5 was clamped to 1.0 rather than refused.
    EXPECT_FLOAT_EQ(map.rangeMaximum(kControlTypeNrpn, 200, 2081), 1.0f);
    map.setRangeMinimum(kControlTypeNrpn, 200, 2081, 0.25f);
    map.setRangeMinimum(kControlTypeNrpn, 200, 2081, std::nanf(""));
    // The NaN call left the earlier minimum of 0.25 in place.
    EXPECT_FLOAT_EQ(map.rangeMinimum(kControlTypeNrpn, 200, 2081), 0.25f);
}

TEST(ControlMap, RemovalByParameterAndByControl) {
    ControlMap map;
    map.add(kControlTypeCC, 7, 1);
    map.add(kControlTypeCC, 7, 2);
    map.add(kControlTypeCC, 7, 3);
    map.add(kControlTypeCC, 8, 4);

    // Given a parameter id, `removeControl` removes only that one pair and leaves the controller's
    // other parameters assigned.
    map.removeControl(kControlTypeCC, 7, 2);
    EXPECT_FALSE(map.isAssigned(2));
    EXPECT_TRUE(map.isAssigned(1));

    // A parameter of -1 removes every parameter on CC 7. Parameter 4 stays because it is on CC 8.
    map.removeControl(kControlTypeCC, 7, -1);
    EXPECT_FALSE(map.isAssigned(1));
    EXPECT_FALSE(map.isAssigned(3));
    EXPECT_EQ(map.controllerOf(4), 8);

    // `remove` works by parameter id alone. Afterwards `controllerOf` answers -1 and
    // `controlTypeOf` answers `kControlTypeNone`.
    map.remove(4);
    EXPECT_EQ(map.controllerOf(4), -1);
    EXPECT_EQ(map.controlTypeOf(4), kControlTypeNone);
    EXPECT_TRUE(map.assignments().empty());
}

TEST(ControlMap, ControllerSetsTargetsWithinEachRange) {
    struct Case {
        float minimum, maximum, value, target;
    };
    // Each expected target equals minimum + value × (maximum − minimum). For example, 0.2 + 0.5 ×
    // 0.6 = 0.5. In the second case the bounds are reversed, so the range runs backwards: 0.8 +
    // 1.0 × (−0.6) = 0.2.
    const Case cases[] = {{0.2f, 0.8f, 0.5f, 0.5f}, {0.8f, 0.2f, 1.0f, 0.2f}, {0.0f, 1.0f, 0.25f, 0.25f}};
    for (const Case& c : cases) {
        ControlMap map;
        map.add(kControlTypeCC, 11, 100);
        map.add(kControlTypeCC, 11, 101);  // one controller, two parameters
        map.setRangeMinimum(kControlTypeCC, 11, 100, c.minimum);
        map.setRangeMaximum(kControlTypeCC, 11, 100, c.maximum);
        AssignedParameterTable table{{100, {}}, {101, {}}};
        map.processControl(table, kControlTypeCC, 11, c.value);
        EXPECT_FLOAT_EQ(table[100].target, c.target);
        EXPECT_EQ(table[100].pending, 1);
        // Parameter 101 still has the default 0..1 range, so its target is the raw value.
        EXPECT_FLOAT_EQ(table[101].target, c.value);

        map.processControl(table, kControlTypeNrpn, 11, 0.9f);  // another type: untouched
        EXPECT_FLOAT_EQ(table[100].target, c.target);
    }
}

// `processControl` writes only into table entries that already exist. It does not create an entry
// for an assigned parameter that is missing from the table.
TEST(ControlMap, ParametersWithoutTableEntryAreSkipped) {
    ControlMap map;
    map.add(kControlTypeCC, 1, 5);
    AssignedParameterTable table;
    map.processControl(table, kControlTypeCC, 1, 1.0f);
    EXPECT_TRUE(table.empty());
}

// The mutex is recursive, so the call has to come from a second thread to actually meet a held
// lock. The message is dropped rather than waited for, which leaves `pending` at 0.
TEST(ControlMap, BusyMapLockDropsTheMessage) {
    ControlMap map;
    map.add(kControlTypeCC, 1, 5);
    AssignedParameterTable table{{5, {}}};
    bool owned = false;
    std::thread holder([&] {
        std::lock_guard<std::recursive_mutex> lock(controlMapLock());
        owned = true;
        std::thread other([&] { map.processControl(table, kControlTypeCC, 1, 1.0f); });
        other.join();
    });
    holder.join();
    ASSERT_TRUE(owned);
    EXPECT_EQ(table[5].pending, 0);
}

// The ring has 17 cells but holds 16 requests. A push onto a full queue is dropped, and pops
// return requests first-in first-out.
TEST(ControlMap, RequestQueueHoldsSixteenAndKeepsOrder) {
    ControlMap map;
    for (int i = 0; i < 17; ++i) map.requestAssignment(kControlTypeCC, i, 10, 0.5f);
    ControlMap::AssignmentRequest request;
    for (int i = 0; i < 16; ++i) {
        ASSERT_TRUE(map.requestQueue().pop(request));
        EXPECT_EQ(request.number, i);
    }
    EXPECT_FALSE(map.requestQueue().pop(request));  // the 17th was dropped
    // The indices wrap round the 17 cells.
    for (int round = 0; round < 40; ++round) {
        // Each round pushes and then pops once. Forty rounds pass the end of the 17 cells twice,
        // which exercises the wrap-around.
        ASSERT_TRUE(map.requestQueue().push({kControlTypeNrpn, round, 1, 0.0f}));
        ASSERT_TRUE(map.requestQueue().pop(request));
        EXPECT_EQ(request.number, round);
    }
}

TEST(ControlMap, ProcessAssignmentsAppliesRequestsInOrder) {
    ControlMap map;
    map.add(kControlTypeCC, 30, 7);
    AssignedParameterTable table{{7, {}}};
    map.requestAssignment(kControlTypeCC, 30, 8, 0.75f);  // joins CC 30, which already drives 7
    map.requestAssignment(kControlTypeCC, 31, 9, 0.5f);
    map.requestAssignment(kControlTypeCC, 32, 9, 0.5f);     // later request wins for parameter 9
    map.requestAssignment(kControlTypeCC, 33, 4242, 0.5f);  // unknown id: ignored
    // This call drains the whole queue in order. The later request for parameter 9 therefore
    // overrides the earlier one, and id 4242 is skipped.
    map.processAssignments(table);

    EXPECT_EQ(map.controllerOf(8), 30);
    EXPECT_EQ(map.controllerOf(9), 32);
    EXPECT_FALSE(map.isAssigned(4242));
    EXPECT_FLOAT_EQ(table[7].target, 0.75f);  // the request's value drove the control's entries
    EXPECT_EQ(table.count(8), 1u);
    EXPECT_EQ(table[8].pending, 0);  // the new entry joined after the value was applied
    EXPECT_TRUE(map.requestQueue().empty());
}
