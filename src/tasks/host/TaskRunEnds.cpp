#include "tasks/host/TaskRunEnds.h"

#include <ctime>
#include <vector>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/host/TaskRunClaim.h"

int SaveRunEnd(int32_t taskId, int64_t startTime, int32_t result) {
    const std::string data = g_DataFolder.Get();
    if (data.empty())
        return -1;
    return SaveLastRun(data + kTaskListFileName, taskId, startTime, result);
}

bool MarkCutOffRun(CTaskListItem& item, CTaskRunClaim& claim, CutOffReports reports) {
    CCutOffRun run;
    if (!claim.FindCutOffRun(run))
        return false;
    const int32_t taskId = item.TaskId();
    std::vector<CLogRecord> records(2);
    std::string& cutOff = records[0].LogInformation = kRunCutOffText;
    cutOff.replace(cutOff.find("%s"), 2, run.Holder);
    records[1].LogInformation = kRunFailedText;
    for (CLogRecord& record : records) {
        record.LogType = kLogError;
        record.CurrentTaskID = taskId;
        record.LogID = item.LogKey.load();
        record.Date = static_cast<int64_t>(std::time(nullptr));
    }
    // The records end the run log of the run that was cut, not the current one, so they do
    // not pass the log writer: they go to the error reports here, as its records would.
    if (!run.RunLog.empty())
        AppendRunLogRecords(records, run.RunLog);
    CDataFileLogStore().AppendErrors(records);
    if (reports == CutOffReports::kShown) {
        for (CLogRecord& record : records) {
            const std::string text = record.LogInformation;
            ShowTaskLog(record, kLogError, text);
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
