#include "tasks/host/TaskLogStore.h"

#include <cerrno>
#include <cstring>

#include "datafiles/DataFileRead.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "model/TaskItemList.h"

namespace {

// "Failed to write the run log in "<the task's log folder>"! <the reason>." for a failure that
// left `error` in errno (0: none known). The reason is the system's, or, for a run-log index or
// run log that another user could have written (and that is therefore neither read nor written
// on), the sentence that refuses it.
std::string RunLogFailure(int32_t taskId, int error) {
    const std::string logs = g_DataFolder.Get() + kLogsFolderName;
    std::string folder = logs;
    std::string runLog;
    if (const auto item = g_TaskItemList.FindTaskItem(taskId)) {
        item->WithTask([&](const CTaskRecord& task) {
            folder += task.LogPath;
            runLog = task.LogFileName;
        });
    }
    std::string reason = error != 0 ? std::strerror(error) : "";
    for (const std::string& path :
         {folder + kLogIndexFileName, runLog.empty() ? "" : logs + runLog}) {
        if (std::string refused = path.empty() ? "" : DataFileReadRefusal(path); !refused.empty()) {
            reason = std::move(refused);
            break;
        }
    }
    std::string text = "Failed to write the run log in \"" + folder + "\"!";
    if (!reason.empty())
        text += " " + reason + ".";
    return text;
}

}  // namespace

int CDataFileLogStore::StartRunLog(int32_t logKey, int32_t taskId) {
    return ::StartRunLog(logKey, taskId);
}

int CDataFileLogStore::AppendErrors(const std::vector<CLogRecord>& errors) {
    const std::string folder = g_DataFolder.Get() + kLogsFolderName;
    // The error reports take their records newest first.
    const std::vector<CLogRecord> newestFirst(errors.rbegin(), errors.rend());
    return ::AppendErrors(folder, folder + kErrorReportsFileName, newestFirst);
}

int CDataFileLogStore::AppendLogEntries(const std::vector<CLogRecord>& records, int32_t taskId,
                                        std::string& failure) {
    // A run without a run-log entry (a task the log index does not list) keeps no run log:
    // nothing of it is lost.
    if (records.empty() || g_LogIndexTable.FindByKey(records.front().LogID) < 0)
        return 0;
    errno = 0;
    if (::AppendLogEntries(records, taskId) == 0)
        return 0;
    failure = RunLogFailure(taskId, errno);
    return -1;
}
