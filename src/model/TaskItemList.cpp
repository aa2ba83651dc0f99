/*
 * Stores tasks in a linked list for their order and in a vector of list iterators for direct
 * lookup by id. Adding fills a slot and removing empties it, both under the list's lock, so the
 * two structures stay in step. List iterators survive changes to other nodes, which is what lets
 * the index hold them. Each item guards its task record with a separate lock.
 */
#include "model/TaskItemList.h"

#include "model/TimeHelpers.h"

CTaskItemList g_TaskItemList;

CTaskListItem::CTaskListItem(CTaskRecord task) : task_(std::move(task)) {}

// Each field is loaded on its own, so copying a running item can mix values from different
// moments. WorkerParam is copied as a bare pointer.
CTaskListItem::CTaskListItem(const CTaskListItem& other)
    : RunState(other.RunState.load()),
      ProgressRange(other.ProgressRange.load()),
      Progress(other.Progress.load()),
      ThreadId(other.ThreadId.load()),
      WorkerParam(other.WorkerParam.load()),
      NextRun(other.NextRun.load()),
      LogKey(other.LogKey.load()),
      task_(other.GetTask()) {}

CTaskListItem& CTaskListItem::operator=(const CTaskListItem& other) {
    if (this == &other)
        return *this;
    RunState = other.RunState.load();
    ProgressRange = other.ProgressRange.load();
    Progress = other.Progress.load();
    ThreadId = other.ThreadId.load();
    WorkerParam = other.WorkerParam.load();
    NextRun = other.NextRun.load();
    LogKey = other.LogKey.load();
    // Copied out first, so the two items' locks are never held together.
    SetTask(other.GetTask());
    return *this;
}

CTaskRecord CTaskListItem::GetTask() const {
    std::lock_guard lock(taskMutex_);
    return task_;
}

// A changed ID does not move the item in a CTaskItemList: it stays under the id it was added with.
void CTaskListItem::SetTask(CTaskRecord task) {
    std::lock_guard lock(taskMutex_);
    task_ = std::move(task);
}

int32_t CTaskListItem::TaskId() const {
    std::lock_guard lock(taskMutex_);
    return task_.ID;
}

std::string NextRunText(int64_t nextRun, int32_t useScheduler, int32_t dataFormat,
                        int32_t timeFormat) {
    // Must come before the other tests, as the marker is positive and would be formatted as a
    // time.
    if (nextRun == kNoFurtherRun)
        return "Termination";
    if (nextRun <= 0)
        return useScheduler == 1 ? "Base on starting time" : "";
    return FormatLocalDateTime(nextRun, dataFormat, timeFormat);
}

int CTaskItemList::SetBaseId(int32_t baseId) {
    std::lock_guard lock(mutex_);
    // Filled slots were computed from the old base, so changing it under them would break lookups.
    if (baseId < 0 || !items_.empty())
        return -1;
    baseId_ = baseId;
    return 0;
}

int64_t CTaskItemList::SlotOf(int32_t id) const {
    // Widened to 64 bits because a very negative id minus the base could overflow 32.
    const int64_t k = int64_t{id} - baseId_;
    if (k < 0 || k >= static_cast<int64_t>(index_.size()))
        return -1;
    return k;
}

CTaskItemList::ItemPtr CTaskItemList::AddTaskItem(const CTaskListItem& item) {
    return TakeTaskItem(std::make_shared<CTaskListItem>(item));
}

CTaskItemList::ItemPtr CTaskItemList::TakeTaskItem(const ItemPtr& stored) {
    // Read before the list's lock is taken, so the two locks are not nested. `stored` must not be
    // null.
    const int32_t id = stored->TaskId();

    std::lock_guard lock(mutex_);
    const int64_t k = int64_t{id} - baseId_;
    // The upper bound also limits how far one id can stretch the index.
    if (k < 0 || id > kMaxTaskId)
        return nullptr;
    const int64_t slot = SlotOf(id);
    if (slot >= 0 && index_[slot] != items_.end())
        return nullptr;

    // With base 10 and an empty index, id 13 gives k = 3: four slots are made, and 0 to 2 stay
    // marked empty.
    if (k >= static_cast<int64_t>(index_.size()))
        index_.resize(k + 1, items_.end());
    if (k > highestIndex_)
        highestIndex_ = static_cast<int32_t>(k);
    items_.push_back(Node{id, stored});
    index_[k] = std::prev(items_.end());
    return stored;
}

CTaskItemList::ItemPtr CTaskItemList::FindTaskItem(int32_t id) const {
    std::lock_guard lock(mutex_);
    const int64_t k = SlotOf(id);
    if (k < 0 || index_[k] == items_.end())
        return nullptr;
    return index_[k]->item;
}

void CTaskItemList::EraseNode(NodeList::iterator node) {
    // Uses the id saved in the node, since the task's own ID may have changed. The slot is emptied
    // before the erase, which would leave its iterator dangling.
    const int64_t k = SlotOf(node->id);
    if (k >= 0 && index_[k] == node)
        index_[k] = items_.end();
    items_.erase(node);
}

int CTaskItemList::RemoveTaskItem(int32_t id) {
    ItemPtr removed;  // destroyed after the lock is released
    std::lock_guard lock(mutex_);
    const int64_t k = SlotOf(id);
    if (k < 0 || index_[k] == items_.end())
        return -1;
    removed = index_[k]->item;
    EraseNode(index_[k]);
    return 0;
}

int CTaskItemList::RemoveTaskItemNode(const CTaskListItem* item) {
    // Declared before the lock, so a last reference is dropped only after the mutex is released.
    ItemPtr removed;
    std::lock_guard lock(mutex_);
    // Compares addresses without dereferencing `item`, at the cost of a linear search.
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->item.get() == item) {
            removed = it->item;
            EraseNode(it);
            return 0;
        }
    }
    return -1;
}

void CTaskItemList::FreeTaskItemList() {
    NodeList removed;
    std::lock_guard lock(mutex_);
    // The stored iterators go before the nodes they point to leave the list. The base id is kept.
    index_.clear();
    highestIndex_ = 0;
    removed.swap(items_);
}

std::vector<CTaskItemList::ItemPtr> CTaskItemList::Items() const {
    std::lock_guard lock(mutex_);
    std::vector<ItemPtr> items;
    items.reserve(items_.size());
    for (const Node& node : items_)
        items.push_back(node.item);
    return items;
}

size_t CTaskItemList::Count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}

int32_t CTaskItemList::BaseId() const {
    std::lock_guard lock(mutex_);
    return baseId_;
}

// A slot number, not an id: add BaseId() to get the id. Removing single items does not lower it.
int32_t CTaskItemList::HighestIndex() const {
    std::lock_guard lock(mutex_);
    return highestIndex_;
}

size_t CTaskItemList::IndexSize() const {
    std::lock_guard lock(mutex_);
    return index_.size();
}
