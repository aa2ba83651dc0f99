#include "app/startup/StartupLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFileDiagnosis.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "datafiles/TaskListStream.h"
#include "model/SavedConnections.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

int CountOf(const std::string& path, const char* root) {
    return std::max(0, ReadCountValue(root, "Total", path));
}

// Notes a file that failed to load when something is there, with why it cannot be read. True
// when it was noted.
bool NoteUnreadable(const std::string& path, const char* root, CStartupLoadResult& result) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
        return false;
    std::string password;
    CDataFileDiagnosis why;
    if (GetDataFilePassword(password) == 0)
        why = DiagnoseDataFile(path, password, root);
    result.unreadable.push_back({path, std::move(why)});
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

    // Every file is read before any of it is taken in: a window that cannot read one of them
    // holds none (it shows, runs and writes nothing), and what it read is let go unused.
    std::vector<CTaskRecord> tasks;
    if (LoadTaskList(tasksPath, tasks) != 0)
        result.taskListUnreadable = NoteUnreadable(tasksPath, "TaskLists", result);
    const int connections = CountOf(connectionsPath, "Connections");
    const bool connectionsRead = LoadConnections(connectionsPath) == 0;
    if (!connectionsRead)
        NoteUnreadable(connectionsPath, "Connections", result);
    std::vector<CLogRecord> records;
    if (LoadErrors(records, errorsPath) != 0)
        NoteUnreadable(errorsPath, "Errors", result);
    if (LoadOptions(optionsPath) != 0)
        NoteUnreadable(optionsPath, "Options", result);
    if (!result.unreadable.empty()) {
        tasks.clear();
        records.clear();
        g_SavedConnections.Clear();
        step(kLoadingOptionsCaption, range);
        if (pause.count() > 0)
            std::this_thread::sleep_for(pause);
        return result;
    }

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

    if (connectionsRead)
        step(kLoadingConnectionsCaption, connections);

    std::vector<CLogRecord> reports;  // newest first
    for (size_t i = records.size(); i-- > 0;) {
        CLogRecord& record = records[i];
        if (const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(record.CurrentTaskID)) {
            record.LogID = item->LogKey.load();
            reports.push_back(record);
        } else {
            RemoveChildAt(errorsPath, static_cast<int>(i), "Errors");
        }
        step(kLoadingErrorsCaption, 1);
    }
    g_ErrorReports.Assign(std::move(reports));

    step(kLoadingOptionsCaption, 1);

    if (pause.count() > 0)
        std::this_thread::sleep_for(pause);
    return result;
}
