/*
 * Exercises the task list, which keeps items in insertion order and also indexes them by id, with
 * the slot being the id minus a base id. Tests add items through ItemOf, look them up by id, and
 * compare the walking order through IdsInOrder, so both views are checked after a change. Adding
 * returns the stored item or null, while removing and setting the base return 0 or -1. The base
 * has to be set before the first add. Items are held by shared ownership, so a holder can outlive
 * removal, and one test runs a worker thread against the list.
 */
#include <gtest/gtest.h>

#include <climits>
#include <thread>

#include "model/TaskItemList.h"

namespace {

// An empty name is replaced by one derived from the id, so id 5 becomes "task 5". The add and find
// test relies on this to prove that a lookup returned the right item and not just a non-null one.
CTaskListItem ItemOf(int32_t id, const std::string& name = "") {
    CTaskRecord task;
    task.ID = id;
    task.Name = name.empty() ? "task " + std::to_string(id) : name;
    return CTaskListItem(task);
}

// Walks the items in list order, not by slot, so the result shows where an add or a removal placed
// things.
std::vector<int32_t> IdsInOrder(const CTaskItemList& list) {
    std::vector<int32_t> ids;
    for (const auto& item : list.Items())
        ids.push_back(item->TaskId());
    return ids;
}

}  // namespace

TEST(ModelTaskItemList, AddFindRemoveSequence) {
    CTaskItemList list;
    ASSERT_NE(list.AddTaskItem(ItemOf(0)), nullptr);
    ASSERT_NE(list.AddTaskItem(ItemOf(5)), nullptr);
    ASSERT_NE(list.AddTaskItem(ItemOf(3)), nullptr);
    EXPECT_EQ(list.HighestIndex(), 5);
    ASSERT_NE(list.AddTaskItem(ItemOf(7)), nullptr);
    EXPECT_EQ(list.HighestIndex(), 7);
    // The index covers slots 0 to 7 even though only four are filled, because its size follows the
    // highest id and not the item count.
    EXPECT_EQ(list.IndexSize(), 8u);
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{0, 5, 3, 7}));

    for (int32_t id : {0, 5, 3, 7}) {
        const auto item = list.FindTaskItem(id);
        ASSERT_NE(item, nullptr) << id;
        EXPECT_EQ(item->GetTask().Name, "task " + std::to_string(id));
    }
    // Ids 1, 2, 4 and 6 hit empty slots inside the index, 8 is the first one past its end, and the
    // extremes check that the range test itself does not overflow.
    for (int32_t id : {1, 2, 4, 6, -1, 8, 1000, INT_MAX, INT_MIN}) {
        EXPECT_EQ(list.FindTaskItem(id), nullptr) << id;
    }

    // Head, tail and middle each leave the others in order.
    EXPECT_EQ(list.RemoveTaskItem(0), 0);
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{5, 3, 7}));
    EXPECT_EQ(list.RemoveTaskItem(7), 0);
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{5, 3}));
    // Adding straight after the tail was removed checks that the list's end moved back to 3. A
    // stale end would attach 9 to the removed item and lose it from the walk.
    ASSERT_EQ(list.AddTaskItem(ItemOf(9)) != nullptr, true);
    EXPECT_EQ(list.RemoveTaskItem(3), 0);
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{5, 9}));
    EXPECT_EQ(list.FindTaskItem(3), nullptr);
    EXPECT_EQ(list.FindTaskItem(7), nullptr);

    // An id without an item changes nothing.
    for (int32_t id : {3, 4, -1, 100000, INT_MAX})
        EXPECT_EQ(list.RemoveTaskItem(id), -1) << id;
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{5, 9}));

    // Added again after removal: found again, at the end.
    ASSERT_NE(list.AddTaskItem(ItemOf(3, "again")), nullptr);
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{5, 9, 3}));
    EXPECT_EQ(list.FindTaskItem(3)->GetTask().Name, "again");
    EXPECT_EQ(list.Count(), 3u);
}

// Ids that a hand-edited task list file can hold never reach outside the index nor make it
// huge; a refused add leaves the list as it was.
TEST(ModelTaskItemList, RefusesIdsOutsideTheIndexAndDuplicates) {
    CTaskItemList list;
    ASSERT_NE(list.AddTaskItem(ItemOf(2, "first")), nullptr);
    // Each row is refused for its own reason: negative ids have no slot, ids above kMaxTaskId
    // would make the index too large, and 2 is already taken.
    const struct {
        int32_t id;
        const char* why;
    } refused[] = {
        {-1, "no id yet"},          {-7, "negative"},
        {INT_MIN, "most negative"}, {kMaxTaskId + 1, "too high"},
        {INT_MAX, "largest int"},   {2, "duplicate"},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(list.AddTaskItem(ItemOf(c.id, "second")), nullptr) << c.why;
        EXPECT_EQ(list.Count(), 1u) << c.why;
        // Id 2 needs slots 0 to 2, hence three. Checking the size after each refusal proves that
        // the id is rejected before the index grows.
        EXPECT_EQ(list.IndexSize(), 3u) << c.why;
        EXPECT_EQ(list.HighestIndex(), 2) << c.why;
    }
    EXPECT_EQ(list.FindTaskItem(2)->GetTask().Name, "first");

    // The highest id allowed is indexed and found.
    ASSERT_NE(list.AddTaskItem(ItemOf(kMaxTaskId)), nullptr);
    EXPECT_NE(list.FindTaskItem(kMaxTaskId), nullptr);
    EXPECT_EQ(list.HighestIndex(), kMaxTaskId);
}

TEST(ModelTaskItemList, BaseIdShiftsSlotsAndIsSetBeforeAdding) {
    CTaskItemList list;
    EXPECT_EQ(list.SetBaseId(-1), -1);
    // With base 10, id 12 lands in slot 12 - 10 = 2, so the index needs three slots instead of
    // thirteen.
    ASSERT_EQ(list.SetBaseId(10), 0);
    EXPECT_EQ(list.AddTaskItem(ItemOf(9)), nullptr);  // below the base
    ASSERT_NE(list.AddTaskItem(ItemOf(12)), nullptr);
    EXPECT_EQ(list.IndexSize(), 3u);
    EXPECT_EQ(list.HighestIndex(), 2);
    EXPECT_NE(list.FindTaskItem(12), nullptr);
    // Slot 2 is occupied, but by id 12. Looking up 2 has to subtract the base first and so falls
    // below the index.
    EXPECT_EQ(list.FindTaskItem(2), nullptr);
    EXPECT_EQ(list.FindTaskItem(9), nullptr);
    // Refused because an item is already stored: its slot was computed with base 10, and a new
    // base would make lookups go to the wrong place.
    EXPECT_EQ(list.SetBaseId(0), -1);
    EXPECT_EQ(list.BaseId(), 10);
}

TEST(ModelTaskItemList, FreeThenAddLowIdStaysInsideTheIndex) {
    CTaskItemList list;
    for (int32_t id : {0, 40})
        ASSERT_NE(list.AddTaskItem(ItemOf(id)), nullptr);
    // Freeing has to reset the highest index together with the slots. If 40 were remembered, slot
    // 3 would seem to exist already and the next add could write outside the emptied index.
    list.FreeTaskItemList();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.IndexSize(), 0u);
    EXPECT_EQ(list.FindTaskItem(40), nullptr);
    ASSERT_NE(list.AddTaskItem(ItemOf(3)), nullptr);
    EXPECT_NE(list.FindTaskItem(3), nullptr);
    EXPECT_EQ(list.IndexSize(), 4u);
}

TEST(ModelTaskItemList, RemoveNodeWhileWalking) {
    CTaskItemList list;
    for (int32_t id : {4, 1, 8, 2})
        ASSERT_NE(list.AddTaskItem(ItemOf(id)), nullptr);
    // Removing inside the loop works only while Items() gives a list of its own that keeps the
    // items alive. Walking the live container would invalidate the iterator at the first removal,
    // which happens at once with id 4.
    for (const auto& item : list.Items()) {
        if (item->TaskId() % 4 == 0) {
            EXPECT_EQ(list.RemoveTaskItemNode(item.get()), 0);
        }
    }
    EXPECT_EQ(IdsInOrder(list), (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(list.FindTaskItem(4), nullptr);
    EXPECT_EQ(list.FindTaskItem(8), nullptr);
    // The stranger has id 1, which the list also holds, yet it is refused: a node is matched by
    // its identity, not by its id.
    const CTaskListItem stranger = ItemOf(1);
    EXPECT_EQ(list.RemoveTaskItemNode(&stranger), -1);
    EXPECT_EQ(list.RemoveTaskItemNode(nullptr), -1);
    EXPECT_EQ(list.Count(), 2u);
}

// A worker that still holds its item after the task was deleted for good reads and writes
// a live object, not freed memory.
TEST(ModelTaskItemList, RemovedItemStaysValidForItsHolder) {
    CTaskItemList list;
    const auto held = list.AddTaskItem(ItemOf(6, "held"));
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(list.RemoveTaskItem(6), 0);
    held->Progress = 40;
    held->WithTask([](CTaskRecord& t) { t.LastRunTime = 77; });
    EXPECT_EQ(held->GetTask().Name, "held");
    EXPECT_EQ(held->GetTask().LastRunTime, 77);
    EXPECT_EQ(list.FindTaskItem(6), nullptr);
}

TEST(ModelTaskItemList, ItemCopiesTakeValuesAndDeepTask) {
    CTaskListItem a = ItemOf(4, "a");
    a.RunState = kTaskRunning;
    a.ProgressRange = 100;
    a.Progress = 55;
    a.ThreadId = 1234;
    a.NextRun = kNoFurtherRun;
    a.LogKey = 9;
    a.WithTask([](CTaskRecord& t) { t.SQLStatements = {"SELECT 1"}; });

    // Default construction followed by assignment exercises operator=, while c below exercises the
    // copy constructor. Both have to carry the run fields as well as the task.
    CTaskListItem b;
    b = a;
    EXPECT_EQ(b.RunState, kTaskRunning);
    EXPECT_EQ(b.Progress, 55);
    EXPECT_EQ(b.ThreadId, 1234u);
    EXPECT_EQ(b.NextRun, kNoFurtherRun);
    EXPECT_EQ(b.LogKey, 9);
    EXPECT_EQ(b.GetTask(), a.GetTask());

    // Editing the statement inside the vector, after the copy, shows whether the task was
    // duplicated or is shared between the two items.
    a.WithTask([](CTaskRecord& t) { t.SQLStatements[0] = "changed"; });
    a.Progress = 1;
    EXPECT_EQ(b.GetTask().SQLStatements[0], "SELECT 1");
    EXPECT_EQ(b.Progress, 55);

    const CTaskListItem c(b);
    EXPECT_EQ(c.GetTask().Name, "a");
    CTaskListItem& alias = b;
    b = alias;
    EXPECT_EQ(b.GetTask().Name, "a");
}

// A worker writes its item's run fields and task while the interface walks, finds, adds and
// removes: clean under the thread sanitizer.
TEST(ModelTaskItemList, WorkerAndInterfaceShareTheList) {
    CTaskItemList list;
    const auto mine = list.AddTaskItem(ItemOf(0, "worker's"));
    ASSERT_NE(mine, nullptr);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        // The loop ends only when the main thread sets stop. Progress cycles through 0 to 100, so
        // the reader can assert that it is never negative.
        for (int i = 0; !stop; ++i) {
            mine->RunState = kTaskRunning;
            mine->Progress = i % 101;
            mine->WithTask([i](CTaskRecord& t) { t.LastRunTime = i; });
        }
        mine->RunState = kTaskStopped;
    });
    for (int round = 0; round < 300; ++round) {
        // Ids run from 1 to 50 and never reach 0, so the worker's item is not removed and stays
        // findable.
        const int32_t id = 1 + round % 50;
        // The result is ignored because refusals are expected. Id 1 is added and removed in round
        // 0, added in round 50, refused as a duplicate in round 100, then refused and removed in
        // round 150.
        list.AddTaskItem(ItemOf(id));
        for (const auto& item : list.Items()) {
            EXPECT_GE(item->Progress, 0);
            EXPECT_GE(item->GetTask().LastRunTime, 0);
        }
        if (const auto found = list.FindTaskItem(0)) {
            EXPECT_EQ(found->TaskId(), 0);
        }
        if (round % 3 == 0)
            list.RemoveTaskItem(id);
    }
    // The flag has to be set before join, which would otherwise wait forever. Only after the join
    // is the worker's final state certain to be written.
    stop = true;
    worker.join();
    EXPECT_EQ(mine->RunState, kTaskStopped);
}

TEST(ModelTaskItemList, NextRunTexts) {
    // The "no further run" marker is its own case, tested apart from other times of zero or below,
    // which count as not set. For those the second argument decides between the explanatory text
    // and an empty string.
    EXPECT_EQ(NextRunText(kNoFurtherRun, 1, 1, 0), "Termination");
    EXPECT_EQ(NextRunText(0, 1, 1, 0), "Base on starting time");
    EXPECT_EQ(NextRunText(-4, 1, 1, 0), "Base on starting time");
    EXPECT_EQ(NextRunText(0, 0, 1, 0), "");
    // Only non-emptiness is checked, since the exact text depends on the time zone of the machine.
    // The tests that pin a zone compare the full string.
    EXPECT_FALSE(NextRunText(1700000000, 1, 1, 0).empty());
}
