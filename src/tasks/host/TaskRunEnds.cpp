#include "tasks/host/TaskRunEnds.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <vector>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/TextHelpers.h"
#include "platform/AtomicFile.h"
#include "platform/PartialFile.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/KeptFiles.h"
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

// A run-log record of `item`'s task, for the run log of a run that was cut off.
CLogRecord CutOffRecord(CTaskListItem& item, int32_t type, std::string text) {
    CLogRecord record;
    record.LogType = type;
    record.LogInformation = ShownRecordText(text);
    record.CurrentTaskID = item.TaskId();
    record.LogID = item.LogKey.load();
    record.Date = static_cast<int64_t>(std::time(nullptr));
    return record;
}

void ShowCutOffRecords(std::vector<CLogRecord>& records, CutOffReports reports) {
    if (reports != CutOffReports::kShown)
        return;
    for (CLogRecord& record : records) {
        const std::string text = record.LogInformation;
        ShowTaskLog(record, record.LogType, text);
    }
}

// The later look at the files that cut runs of `item`'s task left and that could not be removed
// then: those that go now are named in their runs' logs; the others stay listed.
void RemoveKeptFiles(CTaskListItem& item, const CTaskRunClaim& claim, CutOffReports reports) {
    CKeptFiles kept(claim.LeftFilesPath());
    if (!kept.AnythingKept())
        return;
    const std::string owner = std::to_string(item.TaskId());
    std::vector<CLogRecord> shown;
    const std::vector<CKeptFiles::CEntry> listed = kept.Entries();
    for (const CKeptFiles::CEntry& file : listed) {
        const int error = RemovePartialFileOfEndedWriter(file.Path, owner);
        if (error != 0 && error != EINVAL)
            continue;
        kept.Remove(file.Path);
        if (error != 0)
            continue;  // not a backup's temporary file: never the run's
        std::vector<CLogRecord> records{CutOffRecord(
            item, kLogGeneral, FormatRunLog(kCutOffFileRemovedText, {PrintableName(file.Path)}))};
        if (!file.RunLog.empty())
            AppendRunLogRecords(records, file.RunLog);
        shown.push_back(records.front());
    }
    kept.Save();
    ShowCutOffRecords(shown, reports);
}

// MarkCutOffRun for `item` when its task has a run noted or files of cut runs kept, and its
// claim is free.
bool MarkIfCutOff(CTaskListItem& item, CutOffReports reports) {
    const int32_t taskId = item.TaskId();
    if (!CTaskRunClaim::RunNoted(taskId) && !CTaskRunClaim::LeftFilesNoted(taskId))
        return false;
    CTaskRunClaim claim;
    std::string holder;
    return claim.Take(taskId, holder) == kClaimTaken && MarkCutOffRun(item, claim, reports);
}

}  // namespace

bool MarkCutOffRun(CTaskListItem& item, CTaskRunClaim& claim, CutOffReports reports) {
    // What earlier cut runs left and could not be removed then goes first, if it can now.
    RemoveKeptFiles(item, claim, reports);
    CCutOffRun run;
    if (!claim.FindCutOffRun(run))
        return false;
    const int32_t taskId = item.TaskId();
    std::vector<CLogRecord> records;
    auto add = [&](int32_t type, std::string text) {
        records.push_back(CutOffRecord(item, type, std::move(text)));
    };
    std::string cutOff = kRunCutOffText;
    cutOff.replace(cutOff.find("%s"), 2, run.Holder);
    add(kLogError, std::move(cutOff));
    // What the run was writing goes now, not at the task's next run (a day away for a daily
    // task): a partial backup holds as much room as the next run may need. The run's process
    // has ended (its claim is free), so its files go whatever its process id answers now.
    CLeftoverRemoval leftovers;
    RemoveTaskBackupLeftovers(OutputOf(item), &leftovers, static_cast<pid_t>(run.Pid));
    for (const std::string& path : leftovers.Removed)
        add(kLogGeneral, FormatRunLog(kCutOffFileRemovedText, {PrintableName(path)}));
    if (!leftovers.Kept.empty()) {
        CKeptFiles kept(claim.LeftFilesPath());
        for (const auto& [path, error] : leftovers.Kept) {
            add(kLogError, BackupFileFailureText(kCutOffFileKeptText, path, error));
            kept.Add(run.RunLog, path);
        }
        kept.Save();
    }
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
    ShowCutOffRecords(records, reports);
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
        if (MarkIfCutOff(*item, reports))
            ++marked;
    }
    return marked;
}

bool LookAgainAtCutOffRuns(CTaskItemList& list) {
    bool kept = false;
    for (const CTaskItemList::ItemPtr& item : list.Items()) {
        // A task with a worker here is looked at by the worker, at its next run.
        if (item->WorkerParam.load() == nullptr)
            MarkIfCutOff(*item, CutOffReports::kShown);
        kept = kept || CTaskRunClaim::LeftFilesNoted(item->TaskId());
    }
    return kept;
}
