#include "app/startup/StartupLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "datafiles/TaskListStream.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

int CountOf(const std::string& path, const char* root) {
    return std::max(0, ReadCountValue(root, "Total", path));
}

// Notes a file that failed to load when something is there. True when it was noted.
bool NoteUnreadable(const std::string& path, CStartupLoadResult& result) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return false;
    result.unreadableFiles.push_back(path);
    return true;
}

}  // namespace

int SplashPercent(int position, int range) {
    if (range <= 0)
        return 0;
    const long long percent = static_cast<long long>(position) * 100 / range;
    return static_cast<int>(std::clamp<long long>(percent, 0, 100));
}

CStartupLoadResult LoadStartupData(CTaskHost& host, const CStartupLoadCallbacks& callbacks,
                                   std::chrono::milliseconds pause) {
    CStartupLoadResult result;
    const std::string data = g_DataFolder.Get();
    const std::string tasksPath = data + kTaskListFileName;
    const std::string connectionsPath = data + kConnectionsFileName;
    const std::string errorsPath = data + kLogsFolderName + kErrorReportsFileName;
    const std::string optionsPath = data + kOptionsFileName;

    const long long counts = static_cast<long long>(std::max(0, ReadTaskListTotal(tasksPath))) +
                             CountOf(connectionsPath, "Connections") +
                             CountOf(errorsPath, "Errors") + 1;
    const int range = static_cast<int>(std::min<long long>(counts, INT32_MAX));
    callbacks.setRange(range);
    int position = 0;
    auto step = [&](const char* caption, int advance) {
        position = static_cast<int>(
            std::min<long long>(static_cast<long long>(position) + advance, range));
        callbacks.progress(caption, position);
    };
    callbacks.progress(kLoadingCaption, position);

    std::vector<CTaskRecord> tasks;
    if (LoadTaskList(tasksPath, tasks) == 0) {
        g_LogIndexTable.Reset();
        std::vector<CTaskItemList::ItemPtr> added;
        host.AddLoadedTasks(std::move(tasks), [&](const CTaskItemList::ItemPtr& item) {
            if (item)
                added.push_back(item);
            step(kLoadingTasksCaption, 1);
        });
        // Runs that were cut off by the end of their process read as failed from now on, and
        // their run logs say so before they are read; their error records are in the
        // error-report file read below.
        MarkCutOffRuns(host.List(), CutOffReports::kFileOnly);
        for (const CTaskItemList::ItemPtr& item : added)
            AddStartupLogIndexEntry(item->TaskId());
    } else {
        result.taskListUnreadable = NoteUnreadable(tasksPath, result);
    }

    const int connections = CountOf(connectionsPath, "Connections");
    if (LoadConnections(connectionsPath) == 0)
        step(kLoadingConnectionsCaption, connections);
    else
        NoteUnreadable(connectionsPath, result);

    std::vector<CLogRecord> records;
    if (LoadErrors(records, errorsPath) == 0) {
        std::vector<CLogRecord> reports;  // newest first
        for (size_t i = records.size(); i-- > 0;) {
            CLogRecord& record = records[i];
            if (const CTaskItemList::ItemPtr item =
                    g_TaskItemList.FindTaskItem(record.CurrentTaskID)) {
                record.LogID = item->LogKey.load();
                reports.push_back(record);
            } else if (result.taskListUnreadable) {
                reports.push_back(record);
            } else {
                RemoveChildAt(errorsPath, static_cast<int>(i), "Errors");
            }
            step(kLoadingErrorsCaption, 1);
        }
        g_ErrorReports.Assign(std::move(reports));
    } else {
        NoteUnreadable(errorsPath, result);
    }

    if (LoadOptions(optionsPath) != 0)
        NoteUnreadable(optionsPath, result);
    step(kLoadingOptionsCaption, 1);

    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
    return result;
}
