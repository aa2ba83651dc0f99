#include "datafiles/TaskListFile.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "datafiles/CountedFileStream.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFileRead.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ElementWalkers.h"
#include "datafiles/LockedDataFile.h"
#include "datafiles/TaskElement.h"
#include "datafiles/TaskListRunEnd.h"
#include "datafiles/TaskListStream.h"
#include "datafiles/TaskListUpdate.h"
#include "model/TaskItemList.h"
#include "platform/AtomicFile.h"

namespace {

constexpr const char* kRoot = "TaskLists";

std::string TaskTag(int id) {
    return "Task" + std::to_string(id);
}

// The data folder's own task list is changed by every process that works on the folder (the
// desktop program, the service, the commands): its writers keep each other out between
// processes too. Other task-list files (exports) are this process's alone.
DataFileReach ReachOf(const std::string& path) {
    const std::string folder = g_DataFolder.Get();
    if (folder.empty())
        return DataFileReach::kThisProcess;
    const auto normal = [](const std::string& p) {
        return std::filesystem::path(p).lexically_normal();
    };
    return normal(path) == normal(folder + kTaskListFileName) ? DataFileReach::kAllProcesses
                                                              : DataFileReach::kThisProcess;
}

// The ids of the task elements of a loaded file (their tags "Task<ID>").
std::set<int> TaskIdsOf(CDataDocument& doc) {
    std::set<int> ids;
    doc.GoRoot(true);
    const int children = doc.ChildCount();
    for (int i = 0; i < children; ++i) {
        if (doc.GoChild(i) != 0)
            continue;
        const std::string tag = doc.CurrentTag();
        doc.GoParent();
        if (tag.size() > 4 && tag.compare(0, 4, "Task") == 0 &&
            tag.find_first_not_of("0123456789", 4) == std::string::npos && tag.size() <= 13) {
            const long long id = std::stoll(tag.substr(4));
            if (id <= INT_MAX)
                ids.insert(static_cast<int>(id));
        }
    }
    doc.GoRoot(true);
    return ids;
}

// A task whose element in the loaded file records a later run than `task` does takes that
// run's time and result (a missing result key reads as a run that succeeded).
void TakeLaterRunEnd(CDataDocument& doc, CTaskRecord& task) {
    doc.GoRoot(true);
    if (doc.GoPath(TaskTag(task.ID) + "/" + kRunTimeGroup) == 0) {
        const int64_t time = ParseInt64Value(doc.GetChildContent(kLastRunTimeKey));
        if (time > task.LastRunTime) {
            task.LastRunTime = time;
            task.LastRunResult = ParseInt32Value(doc.GetChildContent(kLastRunResultKey));
        }
    }
    doc.GoRoot(true);
}

// The task-id mark of the data folder's task list: a file beside it holding, in decimal, the
// lowest id no task has had yet. It outlives the tasks (a task deleted for good leaves its id
// used) and the task list file itself (an import replaces that file).
constexpr const char* kTaskIdMarkFileName = "tasks.next";

std::string TaskIdMarkPath(const std::string& taskListPath) {
    return (std::filesystem::path(taskListPath).parent_path() / kTaskIdMarkFileName).string();
}

// The id the mark keeps; 0 without a mark (or one that holds no number).
int64_t ReadTaskIdMark(const std::string& taskListPath) {
    std::string text;
    if (ReadDataFile(TaskIdMarkPath(taskListPath), text) != 0)
        return 0;
    int64_t next = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            break;
        next = std::min<int64_t>(next * 10 + (c - '0'), int64_t(kMaxTaskId) + 1);
    }
    return next;
}

// Raises the mark to `next` (it is never lowered). 0; -1 when it cannot be written.
int RaiseTaskIdMark(const std::string& taskListPath, int64_t next) {
    if (next <= ReadTaskIdMark(taskListPath))
        return 0;
    return WriteFileAtomically(TaskIdMarkPath(taskListPath), std::to_string(next) + "\n") == 0 ? 0
                                                                                               : -1;
}

// Raises the mark past the highest of `ids` (none: nothing to do).
int RaiseTaskIdMarkPast(const std::string& taskListPath, const std::set<int>& ids) {
    return ids.empty() ? 0 : RaiseTaskIdMark(taskListPath, int64_t(*ids.rbegin()) + 1);
}

// The id a new task takes (ReserveTaskId) among the task elements `taken`; -1 when none is
// left.
int32_t NewTaskId(const std::string& path, const std::set<int>& taken, int32_t lowestId) {
    int64_t id = std::max<int64_t>({int64_t(lowestId), 0, ReadTaskIdMark(path)});
    if (!taken.empty())
        id = std::max<int64_t>(id, int64_t(*taken.rbegin()) + 1);
    return id > kMaxTaskId ? -1 : static_cast<int32_t>(id);
}

// NewTaskId with the mark raised past it. -1 when no id is left or the mark cannot be
// written.
int32_t TakeNewTaskId(const std::string& path, const std::set<int>& taken, int32_t lowestId) {
    const int32_t id = NewTaskId(path, taken, lowestId);
    if (id < 0 || RaiseTaskIdMark(path, int64_t(id) + 1) != 0)
        return -1;
    return id;
}

// The task elements of the file at `path` into `taken`. False when it is there but cannot be
// read.
bool LoadTakenIds(CLockedDataFile& file, std::set<int>& taken) {
    switch (file.Load(kRoot)) {
        case DataFileLoad::kUnreadable:
            return false;
        case DataFileLoad::kLoaded:
            taken = TaskIdsOf(file.Doc());
            return true;
        case DataFileLoad::kMissing:
            return true;
    }
    return false;
}

int SaturatedAdd(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// The name of the task element of `id` in a loaded file.
std::string StoredTaskName(CDataDocument& doc, int id) {
    CTaskRecord stored;
    doc.GoRoot(true);
    if (doc.GoPath(TaskTag(id)) == 0)
        ReadTaskNode(doc, stored);
    doc.GoRoot(true);
    return stored.Name;
}

// Appends the tasks to a loaded file and raises Total. A task whose element is there already
// under the same name is this very task, stored by the service that its client handed it to:
// it is left as it is. -1 without Count, when the file holds another task of one of their ids
// (another process gave it meanwhile: two tasks of one id would share their history and run
// logs), or when an element cannot be created.
int AppendToLoaded(CDataDocument& doc, const std::vector<const CTaskRecord*>& tasks) {
    const std::set<int> taken = TaskIdsOf(doc);
    std::vector<const CTaskRecord*> missing;
    for (const CTaskRecord* task : tasks) {
        if (taken.count(task->ID) == 0)
            missing.push_back(task);
        else if (StoredTaskName(doc, task->ID) != task->Name)
            return -1;
    }
    doc.GoRoot(true);
    if (doc.GoPath("Count") != 0)
        return -1;
    const int total = ParseInt32Value(doc.GetChildContent("Total"));
    for (const CTaskRecord* task : missing) {
        doc.GoRoot(true);
        if (doc.EnterNewChild(TaskTag(task->ID)) != 0)
            return -1;
        if (WriteTaskNode(*task, doc) != 0)
            return -1;
    }
    doc.GoRoot(true);
    doc.GoPath("Count");
    doc.UpdateChildContent("Total",
                           FormatInt32Value(SaturatedAdd(total, static_cast<int>(missing.size()))));
    doc.UpdateChildContent("Version", kTaskListVersion);
    return 0;
}

// The task list without tasks, as every writer starts it.
void StartEmptyTaskList(CDataDocument& doc) {
    WriteTaskListDocument({}, doc);
}

constexpr CCountedFileTags kTaskTags{kRoot, "Task", true, &StartEmptyTaskList};

// The id of a task element's tag "Task<ID>"; -1 for any other tag.
int TaskIdOfTag(const std::string& tag) {
    if (tag.size() <= 4 || tag.size() > 13 || tag.compare(0, 4, "Task") != 0 ||
        tag.find_first_not_of("0123456789", 4) != std::string::npos) {
        return -1;
    }
    const long long id = std::stoll(tag.substr(4));
    return id <= INT_MAX ? static_cast<int>(id) : -1;
}

// The ids of the file's task elements and the names of those among `named`, read a task at a
// time. False when the file is not one the stream reads.
bool ScanTaskIds(const std::string& path, const std::set<int>& named, std::set<int>& taken,
                 std::map<int, std::string>& names) {
    int total = 0;
    int64_t elements = 0;
    bool read = true;
    const CountedStream scanned = ScanCountedFile(
        path, kTaskTags,
        [&](int, int64_t, std::string_view element) {
            const int id = TaskIdOfTag(CountedElementTag(element));
            if (id < 0)
                return true;
            taken.insert(id);
            if (named.count(id) == 0)
                return true;
            CDataDocument doc;
            CTaskRecord stored;
            if (LoadCountedElement(element, kTaskTags, doc) != 0 || doc.GoChild(1) != 0)
                return read = false;
            ReadTaskNode(doc, stored);
            names.emplace(id, stored.Name);
            return true;
        },
        total, elements);
    return scanned == CountedStream::kDone && read;
}

// AppendToLoaded as a stream: the tasks' elements go after the file's, which are copied unread,
// so that adding a task costs a piece of the file in memory, not the whole list. kWriteFailed
// also where AppendToLoaded fails (another task of one of the ids).
TaskListRewrite StreamAppendTasks(const std::string& path,
                                  const std::vector<const CTaskRecord*>& tasks) {
    std::set<int> ids;
    for (const CTaskRecord* task : tasks)
        ids.insert(task->ID);
    std::set<int> taken;
    std::map<int, std::string> names;
    if (!ScanTaskIds(path, ids, taken, names))
        return TaskListRewrite::kNotStreamed;
    std::vector<const CTaskRecord*> missing;
    for (const CTaskRecord* task : tasks) {
        if (taken.count(task->ID) == 0)
            missing.push_back(task);
        else if (names[task->ID] != task->Name)
            return TaskListRewrite::kWriteFailed;
    }
    std::string printed;
    const bool fit = PrintCountedElements(
        kTaskTags,
        [&](CDataDocument& doc) {
            for (const CTaskRecord* task : missing) {
                doc.GoRoot(true);
                if (doc.EnterNewChild(TaskTag(task->ID)) != 0 || WriteTaskNode(*task, doc) != 0)
                    return -1;
            }
            return 0;
        },
        printed);
    if (!fit)
        return TaskListRewrite::kNotStreamed;
    int total = 0;
    switch (RewriteCountedFile(path, kTaskTags, false, printed, static_cast<int>(missing.size()),
                               total)) {
        case CountedStream::kDone:
            return TaskListRewrite::kSaved;
        case CountedStream::kWriteFailed:
            return TaskListRewrite::kWriteFailed;
        case CountedStream::kNotStreamed:
            break;
    }
    return TaskListRewrite::kNotStreamed;
}

// AppendAll by the loading writer.
int AppendAllLoaded(const std::vector<const CTaskRecord*>& tasks, const std::string& folder,
                    const std::string& path) {
    CLockedDataFile file(path, ReachOf(path));
    switch (file.Load(kRoot)) {
        case DataFileLoad::kMissing:
            // Every caller has put the tasks into the task list already, so a new file holds
            // them.
            return SaveTaskList(path, folder);
        case DataFileLoad::kUnreadable:
            return -1;  // left alone
        case DataFileLoad::kLoaded:
            break;
    }
    if (AppendToLoaded(file.Doc(), tasks) != 0)
        return -1;
    return file.Save();
}

// A change of the task list by `stream` (a streamed rewrite), or by `loading` (the loading
// writer) where the stream leaves the file to it; the file's lock is held across processes over
// both ways, so that nothing changes the file between them. 0 or -1.
int RewriteTaskList(const std::string& path, DataFileReach reach,
                    const std::function<TaskListRewrite()>& stream,
                    const std::function<int()>& loading) {
    CDataFileLock lock(path, reach);
    if (lock.HoldAcrossProcesses()) {
        switch (stream()) {
            case TaskListRewrite::kSaved:
                return 0;
            case TaskListRewrite::kWriteFailed:
                return -1;
            case TaskListRewrite::kNotStreamed:
                break;
        }
    }
    return loading();
}

int AppendAll(const std::vector<const CTaskRecord*>& tasks, const std::string& folder,
              const std::string& path) {
    return RewriteTaskList(
        path, ReachOf(path), [&] { return StreamAppendTasks(path, tasks); },
        [&] { return AppendAllLoaded(tasks, folder, path); });
}

}  // namespace

int WriteTaskListDocument(const std::vector<CTaskRecord>& tasks, CDataDocument& doc) {
    doc.NewDocument(kRoot);
    if (doc.EnterNewChild("Count") != 0)
        return -1;
    doc.NewChild("Total", FormatInt32Value(static_cast<int>(tasks.size())));
    doc.NewChild("Version", kTaskListVersion);
    for (const CTaskRecord& task : tasks) {
        doc.GoRoot(true);
        if (doc.EnterNewChild(TaskTag(task.ID)) != 0 || WriteTaskNode(task, doc) != 0)
            return -1;
    }
    return 0;
}

int SaveTaskList(const std::string& path, const std::string& folder) {
    const DataFileReach reach = ReachOf(path);
    CLockedDataFile file(path, reach);
    if (const int rc = file.CreateFolder(folder); rc != 0)
        return rc;
    std::vector<CTaskRecord> tasks;
    for (const auto& item : g_TaskItemList.Items())
        tasks.push_back(item->GetTask());
    // Runs that another process ended since this one last knew of the task are kept.
    if (reach == DataFileReach::kAllProcesses && file.Load(kRoot) == DataFileLoad::kLoaded) {
        for (CTaskRecord& task : tasks)
            TakeLaterRunEnd(file.Doc(), task);
        // The tasks this list no longer holds were deleted for good: their ids stay used.
        if (RaiseTaskIdMarkPast(path, TaskIdsOf(file.Doc())) != 0)
            return -1;
    }
    if (WriteTaskListDocument(tasks, file.Doc()) != 0)
        return -1;
    return file.Save();
}

int SaveLastRun(const std::string& path, int32_t taskId, int64_t lastRunTime,
                int32_t lastRunResult) {
    const DataFileReach reach = ReachOf(path);
    return RewriteTaskList(
        path, reach, [&] { return StreamLastRun(path, taskId, lastRunTime, lastRunResult); },
        [&] {
            return ChangeDataFile(
                path, kRoot,
                [&](CDataDocument& doc) {
                    doc.GoRoot(true);
                    if (doc.GoPath(TaskTag(taskId)) != 0)
                        return DataFileChange::kFailed;
                    doc.GoPathCreate(kRunTimeGroup);
                    SetRunEndKeys(doc, lastRunTime, lastRunResult);
                    return DataFileChange::kSave;
                },
                reach);
        });
}

int AppendNewTask(CTaskRecord& task, int32_t lowestId, const std::string& folder,
                  const std::string& path, const std::function<bool(CTaskRecord&)>& place) {
    // A task at a time: the ids are read from the file's elements and the new one is appended
    // as a stream, all under the lock between processes.
    CDataFileLock lock(path, ReachOf(path));
    std::set<int> streamedIds;
    std::map<int, std::string> names;
    if (lock.HoldAcrossProcesses() && ScanTaskIds(path, {}, streamedIds, names)) {
        const int32_t id = TakeNewTaskId(path, streamedIds, lowestId);
        if (id < 0)
            return -1;
        task.ID = id;
        if (!place(task) || task.ID != id)
            return -1;
        return AppendAll({&task}, folder, path);
    }
    CLockedDataFile file(path, ReachOf(path));
    std::set<int> taken;
    const DataFileLoad load = file.Load(kRoot);
    if (load == DataFileLoad::kUnreadable)
        return -1;  // left alone
    if (load == DataFileLoad::kLoaded)
        taken = TaskIdsOf(file.Doc());
    const int32_t id = TakeNewTaskId(path, taken, lowestId);
    if (id < 0)
        return -1;
    task.ID = id;
    if (!place(task) || task.ID != id)
        return -1;
    if (load == DataFileLoad::kMissing)
        return SaveTaskList(path, folder);  // the list holds the task now
    if (AppendToLoaded(file.Doc(), {&task}) != 0)
        return -1;
    return file.Save();
}

int32_t PeekTaskId(const std::string& path, int32_t lowestId) {
    CLockedDataFile file(path);
    std::set<int> taken;
    return LoadTakenIds(file, taken) ? NewTaskId(path, taken, lowestId) : -1;
}

int ReserveTaskId(const std::string& path, int32_t lowestId, int32_t& id) {
    CLockedDataFile file(path, ReachOf(path));
    std::set<int> taken;
    if (!LoadTakenIds(file, taken))
        return -1;
    const int32_t reserved = TakeNewTaskId(path, taken, lowestId);
    if (reserved < 0)
        return -1;
    id = reserved;
    return 0;
}

int ReadStoredTask(const std::string& path, int32_t id, CTaskRecord& task) {
    CLockedDataFile file(path);
    switch (file.Load(kRoot)) {
        case DataFileLoad::kUnreadable:
            return -1;
        case DataFileLoad::kMissing:
            return 1;
        case DataFileLoad::kLoaded:
            break;
    }
    CDataDocument& doc = file.Doc();
    doc.GoRoot(true);
    if (doc.GoPath(TaskTag(id)) != 0)
        return 1;
    task = CTaskRecord();
    ReadTaskNode(doc, task);
    return 0;
}

int AppendTask(const CTaskRecord& task, const std::string& folder, const std::string& path) {
    return AppendAll({&task}, folder, path);
}

int AppendTasks(const std::vector<CTaskRecord>& tasks, const std::string& folder,
                const std::string& path) {
    std::vector<const CTaskRecord*> pointers;
    pointers.reserve(tasks.size());
    for (const CTaskRecord& task : tasks)
        pointers.push_back(&task);
    return AppendAll(pointers, folder, path);
}

int LoadTaskList(const std::string& path, std::vector<CTaskRecord>& tasks) {
    switch (StreamTaskList(path, tasks)) {
        case TaskListStreamLoad::kRead:
            return 0;
        case TaskListStreamLoad::kShort:
            return -1;
        case TaskListStreamLoad::kNotStreamed:
            break;
    }
    return LoadTaskListTree(path, tasks);
}

int LoadTaskListTree(const std::string& path, std::vector<CTaskRecord>& tasks) {
    tasks.clear();
    return ReadDataFile(path, kRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        for (int position = 1; position <= total; ++position) {
            doc.GoRoot(true);
            if (doc.GoChild(position) != 0)
                return -1;
            CTaskRecord task;
            ReadTaskNode(doc, task);
            tasks.push_back(std::move(task));
        }
        return 0;
    });
}

int MarkTasksDeleted(const std::string& value, const std::string& path,
                     const std::vector<int>& ids) {
    return ChangeDataFile(
        path, kRoot,
        [&](CDataDocument& doc) {
            for (const int id : ids) {
                doc.GoRoot(true);
                if (doc.GoPath(TaskTag(id)) != 0)
                    return DataFileChange::kFailed;
                // A task element without the group gets it, so that the flag lands where it is
                // read.
                doc.GoPathCreate("Delete");
                doc.UpdateChildContent("Deleted", value);
            }
            return DataFileChange::kSave;
        },
        ReachOf(path));
}

int RemoveTasks(const std::string& path, const std::vector<int>& ids) {
    return ChangeDataFile(
        path, kRoot,
        [&](CDataDocument& doc) {
            const int total = ReadLoadedCountValue(doc, "Total");
            if (ReachOf(path) == DataFileReach::kAllProcesses) {
                // A task deleted for good leaves its id used.
                const std::set<int> present = TaskIdsOf(doc);
                std::set<int> removing;
                for (const int id : ids) {
                    if (present.count(id) != 0)
                        removing.insert(id);
                }
                if (RaiseTaskIdMarkPast(path, removing) != 0)
                    return DataFileChange::kFailed;
            }
            int removed = 0;
            for (const int id : ids) {
                doc.GoRoot(true);
                // An id that is not in the file removes nothing: the cursor would be on the root.
                if (doc.GoPath(TaskTag(id)) != 0)
                    continue;
                doc.RemoveCurrent();
                ++removed;
            }
            doc.GoRoot(true);
            doc.GoPathCreate("Count");
            doc.UpdateChildContent("Total",
                                   FormatInt32Value(total > removed ? total - removed : 0));
            return DataFileChange::kSave;
        },
        ReachOf(path));
}

int UpdateTaskInFile(const std::string& path, const CTaskRecord& task) {
    const DataFileReach reach = ReachOf(path);
    return RewriteTaskList(
        path, reach, [&] { return StreamTaskUpdate(path, task); },
        [&] {
            CLockedDataFile file(path, reach);
            switch (file.Load(kRoot)) {
                case DataFileLoad::kMissing:
                    return SaveTaskList(path, g_DataFolder.Get());
                case DataFileLoad::kUnreadable:
                    return -1;
                case DataFileLoad::kLoaded:
                    break;
            }
            CDataDocument& doc = file.Doc();
            const std::string tag = TaskTag(task.ID);
            doc.GoRoot(true);
            if (doc.GoPath(tag) != 0)
                return -1;
            CElementUpdater updater(doc, tag, /*createGroups=*/true);
            VisitTaskRecord(updater, task);
            if (updater.Rc() != 0)
                return -1;
            return file.Save();
        });
}
