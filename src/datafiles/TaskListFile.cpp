#include "datafiles/TaskListFile.h"

#include <climits>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ElementWalkers.h"
#include "datafiles/LockedDataFile.h"
#include "datafiles/TaskElement.h"
#include "model/TaskItemList.h"

namespace {

constexpr const char* kRoot = "TaskLists";

std::string TaskTag(int id) {
    return "Task" + std::to_string(id);
}

int SaturatedAdd(int a, int b) {
    const long long sum = static_cast<long long>(a) + b;
    return sum > INT_MAX ? INT_MAX : sum < INT_MIN ? INT_MIN : static_cast<int>(sum);
}

// Appends the tasks to a loaded file and raises Total; -1 without Count or when an element
// cannot be created.
int AppendToLoaded(CDataDocument& doc, const std::vector<const CTaskRecord*>& tasks) {
    doc.GoRoot(true);
    if (doc.GoPath("Count") != 0)
        return -1;
    const int total = ParseInt32Value(doc.GetChildContent("Total"));
    for (const CTaskRecord* task : tasks) {
        doc.GoRoot(true);
        if (doc.EnterNewChild(TaskTag(task->ID)) != 0)
            return -1;
        if (WriteTaskNode(*task, doc) != 0)
            return -1;
    }
    doc.GoRoot(true);
    doc.GoPath("Count");
    doc.UpdateChildContent("Total",
                           FormatInt32Value(SaturatedAdd(total, static_cast<int>(tasks.size()))));
    doc.UpdateChildContent("Version", kTaskListVersion);
    return 0;
}

int AppendAll(const std::vector<const CTaskRecord*>& tasks, const std::string& folder,
              const std::string& path) {
    CLockedDataFile file(path);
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
    return WriteDataFile(path, folder, [](CDataDocument& doc) {
        std::vector<CTaskRecord> tasks;
        for (const auto& item : g_TaskItemList.Items())
            tasks.push_back(item->GetTask());
        return WriteTaskListDocument(tasks, doc) == 0 ? DataFileChange::kSave
                                                      : DataFileChange::kFailed;
    });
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
    return ChangeDataFile(path, kRoot, [&](CDataDocument& doc) {
        for (const int id : ids) {
            doc.GoRoot(true);
            if (doc.GoPath(TaskTag(id)) != 0)
                return DataFileChange::kFailed;
            // A task element without the group gets it, so that the flag lands where it is read.
            doc.GoPathCreate("Delete");
            doc.UpdateChildContent("Deleted", value);
        }
        return DataFileChange::kSave;
    });
}

int RemoveTasks(const std::string& path, const std::vector<int>& ids) {
    return ChangeDataFile(path, kRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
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
        doc.UpdateChildContent("Total", FormatInt32Value(total > removed ? total - removed : 0));
        return DataFileChange::kSave;
    });
}

int UpdateTaskInFile(const std::string& path, const CTaskRecord& task) {
    CLockedDataFile file(path);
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
}
