#include "tasks/host/TaskRunEnds.h"

#include <ctime>
#include <vector>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/TextHelpers.h"
#include "platform/PartialFile.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/host/TaskRunClaim.h"
#include "tasks/sinks/BackupToFileSink.h"

int SaveRunEnd(int32_t taskId, int64_t startTime, int32_t result) {
    const std::string data = g_DataFolder.Get();
    if (data.empty())
        return -1;
    return SaveLastRun(data + kTaskListFileName, taskId, startTime, result);
}

namespace {

// What of `item`'s task says where its backup files go.
CTaskRecord OutputOf(CTaskListItem& item) {
    CTaskRecord output;
    item.WithTask([&output](const CTaskRecord& task) {
        output.ID = task.ID;
        output.Type = task.Type;
        output.BackupFilesOptions = task.BackupFilesOptions;
        output.HistoryFilePath = task.HistoryFilePath;
    });
    return output;
}

}  // namespace

bool MarkCutOffRun(CTaskListItem& item, CTaskRunClaim& claim, CutOffReports reports) {
    CCutOffRun run;
    if (!claim.FindCutOffRun(run))
        return false;
    const int32_t taskId = item.TaskId();
    std::vector<CLogRecord> records;
    auto add = [&](int32_t type, std::string text) {
        CLogRecord& record = records.emplace_back();
        record.LogType = type;
        record.LogInformation = ShownRecordText(text);
        record.CurrentTaskID = taskId;
        record.LogID = item.LogKey.load();
        record.Date = static_cast<int64_t>(std::time(nullptr));
    };
    std::string cutOff = kRunCutOffText;
    cutOff.replace(cutOff.find("%s"), 2, run.Holder);
    add(kLogError, std::move(cutOff));
    // What the run was writing goes now, not at the task's next run (a day away for a daily
    // task): a partial backup holds as much room as the next run may need.
    CLeftoverRemoval leftovers;
    RemoveTaskBackupLeftovers(OutputOf(item), &leftovers);
    for (const std::string& path : leftovers.Removed)
        add(kLogGeneral, FormatRunLog(kCutOffFileRemovedText, {PrintableName(path)}));
    for (const auto& [path, error] : leftovers.Kept)
        add(kLogError, BackupFileFailureText(kDeleteFileFailedText, path, error));
    add(kLogError, kRunFailedText);
    // The records end the run log of the run that was cut, not the current one, so they do
    // not pass the log writer: they go to the error reports here, as its records would.
    if (!run.RunLog.empty())
        AppendRunLogRecords(records, run.RunLog);
    std::vector<CLogRecord> errors;
    for (const CLogRecord& record : records) {
        if (record.LogType == kLogError)
            errors.push_back(record);
    }
    CDataFileLogStore().AppendErrors(errors);
    if (reports == CutOffReports::kShown) {
        for (CLogRecord& record : records) {
            const std::string text = record.LogInformation;
            ShowTaskLog(record, record.LogType, text);
        }
    }
    item.WithTask([&](CTaskRecord& task) {
        task.LastRunTime = run.StartTime;
        task.LastRunResult = kLastRunFailed;
    });
    SignalStatusChanged();
    SaveRunEnd(taskId, run.StartTime, kLastRunFailed);
    claim.NoteRunEnded();
    return true;
}

int MarkCutOffRuns(CTaskItemList& list, CutOffReports reports) {
    int marked = 0;
    for (const CTaskItemList::ItemPtr& item : list.Items()) {
        if (!CTaskRunClaim::RunNoted(item->TaskId()))
            continue;
        CTaskRunClaim claim;
        std::string holder;
        if (claim.Take(item->TaskId(), holder) == kClaimTaken &&
            MarkCutOffRun(*item, claim, reports))
            ++marked;
    }
    return marked;
}
