#pragma once
// A task at run time (CTaskListItem) and the global task list g_TaskItemList.
// Thread safety: both are safe to share. An item's run fields are atomics; its task record
// is guarded by the item's own lock. The list's order and index are guarded by the list's
// lock. Items are shared: an item taken out of the list stays valid for whoever still
// holds it (a running worker), and is destroyed with the last holder.
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "model/TaskCodes.h"
#include "model/TaskRecord.h"

// The running worker's parameter record. Task execution defines and owns it; the item only
// points at it while the worker lives.
struct CTaskWorkerParam;

class CTaskListItem {
  public:
    // Run fields: written by the task's worker and the task host, read by the task list.
    // Each is read and written whole; a copy of the item takes their values.
    std::atomic<int32_t> RunState{kTaskStopped};
    std::atomic<int32_t> ProgressRange{100};
    std::atomic<int32_t> Progress{0};                     // percent done of the current run
    std::atomic<uint32_t> ThreadId{0};                    // the worker's thread id; 0 = none
    std::atomic<CTaskWorkerParam*> WorkerParam{nullptr};  // not owned
    std::atomic<int64_t> NextRun{0};  // kNoFurtherRun, or 0 when none is computed
    std::atomic<int32_t> LogKey{0};   // key of the task's run logs in memory

    CTaskListItem() = default;
    explicit CTaskListItem(CTaskRecord task);
    CTaskListItem(const CTaskListItem& other);
    CTaskListItem& operator=(const CTaskListItem& other);
    ~CTaskListItem() = default;

    // A copy of the task definition, taken under the item's lock.
    CTaskRecord GetTask() const;
    // Replaces the task definition.
    void SetTask(CTaskRecord task);
    // Runs fn(CTaskRecord&) under the item's lock and returns its result: for reading or
    // changing a few fields without copying the whole record. fn must not reach this item.
    template <class Fn>
    decltype(auto) WithTask(Fn&& fn) {
        std::lock_guard lock(taskMutex_);
        return fn(task_);
    }
    template <class Fn>
    decltype(auto) WithTask(Fn&& fn) const {
        std::lock_guard lock(taskMutex_);
        return fn(static_cast<const CTaskRecord&>(task_));
    }
    int32_t TaskId() const;

  private:
    mutable std::mutex taskMutex_;
    CTaskRecord task_;  // guarded by taskMutex_
};

// The task list's next-run column: "Termination" for kNoFurtherRun; for 0 or less "Base on
// starting time" when the task is scheduled (useScheduler 1) and "" when not; any other value
// as a local time in the display form of the given DataFormat and TimeFormat options.
std::string NextRunText(int64_t nextRun, int32_t useScheduler, int32_t dataFormat,
                        int32_t timeFormat);

// Highest task id the list indexes. Ids come from a counter that starts at 0, so real lists
// stay far below it; it bounds the index of a list read from an edited file.
constexpr int32_t kMaxTaskId = 999999;

// g_TaskItemList: every task in the order it was added, found by task id through an index
// whose slot k belongs to id BaseId() + k.
class CTaskItemList {
  public:
    using ItemPtr = std::shared_ptr<CTaskListItem>;

    CTaskItemList() = default;
    CTaskItemList(const CTaskItemList&) = delete;
    CTaskItemList& operator=(const CTaskItemList&) = delete;

    // Sets the id of slot 0; start-up does so once, before any task is added. 0, or -1 with
    // nothing changed when the list holds items or baseId is negative.
    int SetBaseId(int32_t baseId);

    // Appends a copy of item at the tail and indexes it by the ID its task has now. Returns the
    // stored item, or null with nothing changed when the ID is refused: below BaseId(), above
    // kMaxTaskId, or already in the list. A task host that meets a refused id gives the task a
    // fresh one and adds it again.
    ItemPtr AddTaskItem(const CTaskListItem& item);
    // The same for an item made by the caller, which the list then holds itself (no copy: a
    // task may name tens of thousands of tables). A refused item stays the caller's.
    ItemPtr TakeTaskItem(const ItemPtr& item);

    // The item indexed under id, or null.
    ItemPtr FindTaskItem(int32_t id) const;

    // Takes the item indexed under id out of the list and empties its slot; the others keep
    // their order. 0, or -1 with nothing changed when no item has that id.
    int RemoveTaskItem(int32_t id);

    // The same for this very item (as Items() or FindTaskItem gave it), for walks over the
    // list. 0, or -1 when the item is not in the list.
    int RemoveTaskItemNode(const CTaskListItem* item);

    // Takes every item out and empties the index.
    void FreeTaskItemList();

    // The items in list order: a snapshot that later changes of the list do not touch.
    std::vector<ItemPtr> Items() const;
    size_t Count() const;

    int32_t BaseId() const;
    // The highest slot set up so far (0 in an empty list) and the number of slots.
    int32_t HighestIndex() const;
    size_t IndexSize() const;

  private:
    struct Node {
        int32_t id;  // the ID the item was indexed under
        ItemPtr item;
    };
    using NodeList = std::list<Node>;

    // Slot of id, or -1 when id is below the base or beyond the index. Needs mutex_.
    int64_t SlotOf(int32_t id) const;
    void EraseNode(NodeList::iterator node);  // needs mutex_

    mutable std::mutex mutex_;
    // Guarded by mutex_:
    NodeList items_;
    std::vector<NodeList::iterator> index_;  // items_.end() marks an empty slot
    int32_t baseId_ = 0;
    int32_t highestIndex_ = 0;
};

extern CTaskItemList g_TaskItemList;
