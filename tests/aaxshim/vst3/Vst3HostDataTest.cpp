// The host-side processing objects on their own: queue order and capacity, change lists, event list
// capacity, and the transfer queue under two producers.
#include "aaxshim/src/vst3/Vst3HostData.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Corvane::Vst3;
using namespace Steinberg;
using namespace Steinberg::Vst;

// The queue is reset to parameter 9. The returned index is where the point lands at that moment:
// 40 goes to 0, 10 is inserted before it at 0, 20 lands at 1, and the second 40 replaces the point
// at index 2.
TEST(Vst3HostData, QueuePointsStayOrderedByOffsetAndASecondPointAtAnOffsetReplacesTheFirst) {
    CParameterValueQueue queue;
    queue.Reset(9);
    int32 index = -1;
    struct Step {
        int32 offset;
        double value;
        int32 index;
    };
    const Step steps[] = {{40, 0.4, 0}, {10, 0.1, 0}, {20, 0.2, 1}, {40, 0.45, 2}};
    for (const Step& step : steps) {
        EXPECT_EQ(queue.addPoint(step.offset, step.value, index), kResultOk);
        EXPECT_EQ(index, step.index);
    }
    const std::vector<std::pair<int32, double>> expected = {{10, 0.1}, {20, 0.2}, {40, 0.45}};
    ASSERT_EQ(queue.getPointCount(), 3);
    for (int32 i = 0; i < 3; ++i) {
        int32 offset = 0;
        ParamValue value = 0;
        EXPECT_EQ(queue.getPoint(i, offset, value), kResultOk);
        EXPECT_EQ(offset, expected[i].first);
        EXPECT_EQ(value, expected[i].second);
    }
    int32 offset = 0;
    ParamValue value = 0;
    EXPECT_EQ(queue.getPoint(3, offset, value), kResultFalse);
    // Three points are already held, so only kMaxPoints - 3 of these additions fit, and the count
    // stops at the limit.
    for (int32 i = 100; i < 100 + CParameterValueQueue::kMaxPoints; ++i) queue.addPoint(i, 1.0, index);
    EXPECT_EQ(queue.getPointCount(), CParameterValueQueue::kMaxPoints);
    // A full queue refuses the point and reports index -1.
    EXPECT_EQ(queue.addPoint(1000, 1.0, index), kResultFalse);
    EXPECT_EQ(index, -1);
}

TEST(Vst3HostData, ChangeListsGiveOneQueuePerIdUpToTheirCapacity) {
    CParameterChanges changes;
    // Capacity is two parameter queues. Adding an id that is already present returns its existing
    // queue and index instead of using a new slot.
    changes.SetMaxParameters(2);
    int32 index = -1;
    IParamValueQueue* first = changes.addParameterData(5, index);
    EXPECT_EQ(index, 0);
    IParamValueQueue* second = changes.addParameterData(6, index);
    EXPECT_EQ(second, changes.getParameterData(1));
    EXPECT_EQ(index, 1);
    EXPECT_EQ(changes.addParameterData(5, index), first);
    EXPECT_EQ(index, 0);
    // A third distinct id finds no free slot and gets null with index -1.
    EXPECT_EQ(changes.addParameterData(7, index), nullptr);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(changes.getParameterCount(), 2);
    changes.Clear();
    EXPECT_EQ(changes.getParameterCount(), 0);
    EXPECT_EQ(changes.getParameterData(0), nullptr);
    // A reused queue starts empty.
    IParamValueQueue* reused = changes.addParameterData(8, index);
    EXPECT_EQ(reused->getParameterId(), 8u);
    EXPECT_EQ(reused->getPointCount(), 0);
}

TEST(Vst3HostData, EventListKeepsOrderAndDropsPastItsCapacity) {
    // Capacity is three events. The fourth is refused, and the accepted events keep the order they
    // were added in.
    CEventList list(3);
    for (int32 i = 0; i < 4; ++i) {
        Event event{};
        event.sampleOffset = i;
        EXPECT_EQ(list.addEvent(event), i < 3 ? kResultOk : kResultFalse);
    }
    ASSERT_EQ(list.getEventCount(), 3);
    for (int32 i = 0; i < 3; ++i) {
        Event event{};
        EXPECT_EQ(list.getEvent(i, event), kResultOk);
        EXPECT_EQ(event.sampleOffset, i);
    }
    list.Clear();
    EXPECT_EQ(list.getEventCount(), 0);
}

TEST(Vst3HostData, TransferQueueTakesTwoProducersAndLosesNothingItAccepted) {
    CParameterChangeTransfer queue;
    queue.SetMaxParameters(4000);
    constexpr int kPerProducer = 2000;
    // Each producer adds values 0 to 1999 under its own id, using each value as the offset too,
    // and yields and retries whenever the queue refuses.
    auto produce = [&queue](ParamID id) {
        for (int i = 0; i < kPerProducer; ++i)
            while (!queue.AddChange(id, i, i)) std::this_thread::yield();
    };
    std::vector<int> next(2, 0);
    int taken = 0;
    std::thread main(produce, 0), render(produce, 1);
    // The test thread consumes until all 4000 changes are taken. next[id] tracks the value each
    // producer should deliver next.
    while (taken < 2 * kPerProducer) {
        ParamID id;
        ParamValue value;
        int32 offset;
        if (!queue.GetNextChange(id, value, offset)) continue;
        ASSERT_LT(id, 2u);
        // Each producer's changes arrive in the order it added them.
        EXPECT_EQ(value, next[id]);
        EXPECT_EQ(offset, next[id]);
        ++next[id];
        ++taken;
    }
    main.join();
    render.join();
    EXPECT_EQ(next, (std::vector<int>{kPerProducer, kPerProducer}));
}

TEST(Vst3HostData, AFullTransferQueueRefusesInsteadOfWaiting) {
    CParameterChangeTransfer queue;
    queue.SetMaxParameters(1);
    int accepted = 0;
    while (queue.AddChange(1, 0.5, 0) && accepted < 100000) ++accepted;
    EXPECT_GE(accepted, 2);
    EXPECT_LT(accepted, 100000);
    ParamID id;
    ParamValue value;
    int32 offset;
    // Taking one change frees room for another.
    EXPECT_TRUE(queue.GetNextChange(id, value, offset));
    EXPECT_TRUE(queue.AddChange(2, 0.25, 3));
    // Clear drops every pending change.
    queue.Clear();
    EXPECT_FALSE(queue.GetNextChange(id, value, offset));
}
