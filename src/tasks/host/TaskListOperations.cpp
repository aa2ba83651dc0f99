#include <memory>

#include "tasks/host/NextRunTime.h"
#include "tasks/host/TaskHost.h"

int32_t FindTaskIdByName(const CTaskItemList& list, const std::string& name) {
    for (const CTaskItemList::ItemPtr& item : list.Items()) {
        const bool same = item->WithTask([&](const CTaskRecord& t) { return t.Name == name; });
        if (same)
            return item->TaskId();
    }
    return -1;
}

CTaskItemList::ItemPtr CTaskHost::AddTask(CTaskRecord& task) {
    if (GivesTasksToService()) {
        // The service numbers what it is given from the data folder's one allocator, whatever
        // id the Task XML carries: the task takes the id the service gave it, so both name it
        // alike.
        const int32_t id = AddServiceTask(task);
        if (id < 0)
            return nullptr;
        task.ID = id;
    }

    if (task.ID < 0)
        task.ID = nextTaskId_;
    // The list holds this item itself: a task that names every table of a large database is
    // not copied once more for it.
    const auto item = std::make_shared<CTaskListItem>(task);
    ComputeNextRun(*item);
    CTaskItemList::ItemPtr stored = list_.TakeTaskItem(item);
    if (!stored && task.ID != nextTaskId_) {
        // The list refuses ids it cannot index and ids it holds already (an edited task-list
        // file); such a task gets a fresh id.
        task.ID = nextTaskId_;
        item->WithTask([&](CTaskRecord& t) { t.ID = task.ID; });
        stored = list_.TakeTaskItem(item);
    }
    if (!stored)
        return nullptr;
    if (task.ID >= nextTaskId_)
        nextTaskId_ = task.ID + 1;
    return stored;
}

void CTaskHost::AddLoadedTasks(std::vector<CTaskRecord> tasks,
                               const std::function<void(const CTaskItemList::ItemPtr&)>& added) {
    for (CTaskRecord& task : tasks) {
        const CTaskItemList::ItemPtr item = AddTask(task);
        task = CTaskRecord();
        if (added)
            added(item);
    }
}

void CTaskHost::UpdateTask(const CTaskItemList::ItemPtr& item, const CTaskRecord& task) {
    if (!item)
        return;
    // The service's task is checked against the definition it holds: an edit may rename it.
    const bool send = SendsToService() && MaySend(*item);
    item->SetTask(task);
    ComputeNextRun(*item);
    if (SendsToService()) {
        if (send)
            link_->SendTaskRecord(kServiceUpdateTask, item->GetTask());
    } else {
        CallWorker(item, CTaskWorkerParam::kPassRecheck);  // a waiting worker follows the edit
    }
}

int CTaskHost::RemoveTask(int32_t id) {
    const CTaskItemList::ItemPtr item = list_.FindTaskItem(id);
    if (!SendsToService()) {
        if (item)
            StopTask(item);
    } else if (item && MaySend(*item)) {
        link_->SendTaskCommand(kServiceRemoveTask, id, 0);
    }
    if (item)
        item->WithTask([](CTaskRecord& t) { t.Deleted = 1; });
    return 1;
}

int CTaskHost::RestoreTask(int32_t id) {
    const CTaskItemList::ItemPtr item = list_.FindTaskItem(id);
    if (SendsToService() && item && MaySend(*item))
        link_->SendTaskCommand(kServiceRestoreTask, id, 0);
    if (item)
        item->WithTask([](CTaskRecord& t) { t.Deleted = 0; });
    return 1;
}

int CTaskHost::PurgeTask(int32_t id) {
    const CTaskItemList::ItemPtr item = list_.FindTaskItem(id);
    if (!SendsToService()) {
        if (item)
            StopTask(item);
    } else if (item && MaySend(*item)) {
        link_->SendTaskCommand(kServicePurgeTask, id, 0);
    }
    list_.RemoveTaskItem(id);
    SetServiceForeign(id, false);
    return 1;
}

int CTaskHost::RemoveAllTasks() {
    if (SendsToService() && link_ != nullptr && link_->IsLinkUp())
        link_->SendTaskCommand(kServiceRemoveAllTasks, 0, 0);
    for (const CTaskItemList::ItemPtr& item : list_.Items()) {
        if (!SendsToService())
            StopTask(item);
        list_.RemoveTaskItemNode(item.get());
    }
    return 1;
}

int32_t CTaskHost::ComputeNextRun(CTaskListItem& item) {
    bool scheduled = false;
    CSchedulerBlock schedule;
    item.WithTask([&](CTaskRecord& t) {
        scheduled = t.UseScheduler != 0 && t.SchedulerData.SchedulerType != kScheduleMinutely;
        if (scheduled)
            schedule = t.SchedulerData;
        else
            t.SchedulerData.MinutelyHMS = 0;
    });
    if (!scheduled) {
        item.NextRun = 0;
        return 0;
    }
    const int64_t next = NextRunTime(Clock(), schedule);
    const int64_t stored = next == 0 ? kNoFurtherRun : next;
    item.NextRun = stored;
    return static_cast<int32_t>(static_cast<uint32_t>(stored));
}
