#include "tasks/host/TaskRunEnds.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Files of cut runs that could not be removed yet, while this process kept any.
std::atomic<bool> g_keptFiles{false};

// One file kept from a cut run: the run log of the run (tail path; "" for none) and the file.
struct CKeptFile {
    std::string RunLog;
    std::string Path;
};

// The list of kept files beside a claim: each entry its run log and its path, each ended by a
// zero byte (a path may hold any other byte).
std::vector<CKeptFile> ReadKeptFiles(const std::string& listPath) {
    std::vector<CKeptFile> kept;
    std::string bytes;
    if (listPath.empty() || ReadWholeFile(listPath, bytes) != 0)
        return kept;
    size_t at = 0;
    for (;;) {
        const size_t logEnd = bytes.find('\0', at);
        if (logEnd == std::string::npos)
            break;
        const size_t pathEnd = bytes.find('\0', logEnd + 1);
        if (pathEnd == std::string::npos)
            break;
        kept.push_back(
            {bytes.substr(at, logEnd - at), bytes.substr(logEnd + 1, pathEnd - logEnd - 1)});
        at = pathEnd + 1;
    }
    return kept;
}

void WriteKeptFiles(const std::string& listPath, const std::vector<CKeptFile>& kept) {
    if (listPath.empty())
        return;
    if (kept.empty()) {
        ::unlink(listPath.c_str());
        return;
    }
    std::string bytes;
    for (const CKeptFile& file : kept) {
        bytes += file.RunLog;
        bytes += '\0';
        bytes += file.Path;
        bytes += '\0';
    }
    // Not written, the files are only left for the task's next run to remove.
    if (WriteFileAtomically(listPath, bytes) == 0)
        g_keptFiles = true;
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
    const std::string listPath = claim.LeftFilesPath();
    const std::vector<CKeptFile> kept = ReadKeptFiles(listPath);
    if (kept.empty())
        return;
    const std::string owner = std::to_string(item.TaskId());
    std::vector<CKeptFile> still;
    std::vector<CLogRecord> shown;
    for (const CKeptFile& file : kept) {
        const int error = RemovePartialLeftover(file.Path, owner);
        if (error != 0 && error != EINVAL) {
            still.push_back(file);
            continue;
        }
        if (error != 0)
            continue;  // not a backup's temporary file: never the run's
        std::vector<CLogRecord> records{CutOffRecord(
            item, kLogGeneral, FormatRunLog(kCutOffFileRemovedText, {PrintableName(file.Path)}))};
        if (!file.RunLog.empty())
            AppendRunLogRecords(records, file.RunLog);
        shown.push_back(records.front());
    }
    if (still.size() != kept.size())
        WriteKeptFiles(listPath, still);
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
        const std::string listPath = claim.LeftFilesPath();
        std::vector<CKeptFile> kept = ReadKeptFiles(listPath);
        for (const auto& [path, error] : leftovers.Kept) {
            add(kLogError, BackupFileFailureText(kCutOffFileKeptText, path, error));
            const auto listed = [&path](const CKeptFile& file) { return file.Path == path; };
            if (std::none_of(kept.begin(), kept.end(), listed))
                kept.push_back({run.RunLog, path});
        }
        WriteKeptFiles(listPath, kept);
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

bool CutOffFilesKept() {
    return g_keptFiles.load();
}

int LookAgainAtCutOffRuns(CTaskItemList& list) {
    // Cleared first: a file kept meanwhile sets it again.
    g_keptFiles = false;
    int marked = 0;
    bool left = false;
    for (const CTaskItemList::ItemPtr& item : list.Items()) {
        // A task with a worker here is looked at by the worker, at its next run.
        if (item->WorkerParam.load() == nullptr && MarkIfCutOff(*item, CutOffReports::kShown))
            ++marked;
        left = left || CTaskRunClaim::LeftFilesNoted(item->TaskId());
    }
    if (left)
        g_keptFiles = true;
    return marked;
}
