// The task list's operations that change which tasks exist or where they are stored: Deleted
// Tasks and back, deletion for good, task-list files, and the daily run-log housekeeping.
#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

#include "app/BusyCursor.h"
#include "app/LocalClock.h"
#include "app/panes/FileChoices.h"
#include "app/panes/RunLogHousekeeping.h"
#include "app/panes/TaskDataFolders.h"
#include "app/panes/TaskListDlg.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReportRemoval.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/TaskListFile.h"
#include "model/OptionRecords.h"
#include "tasks/host/TaskHost.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiServices.h"

namespace {

constexpr char kTaskFileFilter[] = "Task List Files (*.tsk)";
constexpr char kPurgeQuestion[] =
    "Do you want to permanently delete the selected task(s)?\n\n"
    "The deleted task(s) can not be restored.";
constexpr char kLoadQuestion[] =
    "Do you want to load a new task list from the task file?\n\n"
    "The current task list will be overwrote.";
constexpr char kSaveFailedText[] = "Failed to save the task list to a task file!";
constexpr char kSaveDoneText[] = "Successfully saved the task list to a task file!";
constexpr char kLoadFailedText[] = "Failed to load the task list from the file!";
constexpr char kLoadDoneText[] = "Successfully loaded the task list from the file!";
constexpr char kLogSetupFailedText[] = "Failed to save the log file!";

// The path is a plain concatenation, so the folder value has to end with its separator already.
std::string TaskListPath() {
    return g_DataFolder.Get() + kTaskListFileName;
}

std::string ErrorReportsPath() {
    return g_DataFolder.Get() + kLogsFolderName + kErrorReportsFileName;
}

}  // namespace

// Works by task ID and not by row number, because each removed row shifts the ones below it;
// RowOfTask therefore looks the row up again right before RemoveRow. A row leaves only when the
// host removed the task. With all set, the ID is marked in the stored list even where the host
// gave 0.
void CTaskListDlg::RemoveRowTasks(bool all) {
    CBusyCursor busy;
    std::vector<int> removed;
    for (const int32_t id : RowTaskIds(all)) {
        const bool done = host_.RemoveTask(id) != 0;
        if (done || all)
            removed.push_back(id);
        if (done)
            model_->RemoveRow(model_->RowOfTask(id));
    }
    // The stored list is changed once for the whole batch, after the loop; "1" marks a task
    // deleted, and OnRestoreTasks writes "0" to take the mark back.
    MarkTasksDeleted("1", TaskListPath(), removed);
    grid_->RefreshRows();
    emit commandStateChanged();
}

void CTaskListDlg::RemoveSelectedTasks() {
    RemoveRowTasks(false);
}

void CTaskListDlg::RemoveCategoryTasks() {
    RemoveRowTasks(true);
}

// The reverse of RemoveRowTasks for the selected rows. A task the host does not restore keeps both
// its row and its deleted mark, since its ID never reaches the list passed to MarkTasksDeleted.
void CTaskListDlg::OnRestoreTasks() {
    CBusyCursor busy;
    std::vector<int> restored;
    for (const int32_t id : RowTaskIds(false)) {
        if (host_.RestoreTask(id) == 0)
            continue;
        restored.push_back(id);
        model_->RemoveRow(model_->RowOfTask(id));
    }
    MarkTasksDeleted("0", TaskListPath(), restored);
    grid_->RefreshRows();
    emit commandStateChanged();
}

// Gives true once the run state is kTaskStopped, at once if it already is. A task that merely
// waits for its next run is not in that state either, so it gets the stop too. On false the caller
// must leave the task's data alone.
bool CTaskListDlg::WaitTaskStopped(const CTaskItemList::ItemPtr& item) {
    if (item->RunState.load() == kTaskStopped)
        return true;
    host_.StopTask(item);
    // A local worker may outlast the stop's own wait, and the service ends its run only when it
    // acts on the command.
    return WaitDrawing([&] { return item->RunState.load() == kTaskStopped; }, stopWaitBound_);
}

void CTaskListDlg::OnPurgeTasks() {
    if (AppMessageBox(this, QString::fromLatin1(kPurgeQuestion), kMbYesNo | kMbIconQuestion) !=
        kIdYes)
        return;
    CBusyCursor busy;
    std::vector<int> purged;
    for (const int32_t id : RowTaskIds(false)) {
        const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(id);
        // Nothing is deleted under a run that still writes: such a task stays here.
        if (!item || !WaitTaskStopped(item))
            continue;
        // The folder paths and the log key are copied while the task still exists, because the
        // cleanup below needs them after PurgeTask has taken it away.
        const CTaskRecord task = item->GetTask();
        const int32_t logKey = item->LogKey.load();
        // A refused purge leaves before any cleanup, so the task keeps its row, error reports, log
        // entry and folders, and its ID stays out of the batch removed from the stored list.
        if (host_.PurgeTask(id) == 0)
            continue;
        purged.push_back(id);
        model_->RemoveRow(model_->RowOfTask(id));
        RemoveTaskErrorReports(ErrorReportsPath(), id);
        // The entry goes first, so that no late record of the run makes its folder again.
        g_LogIndexTable.EraseByKey(logKey);
        DeleteTaskHistoryFolder(task.HistoryFilePath);
        DeleteTaskLogFolder(task.LogPath);
    }
    RemoveTasks(TaskListPath(), purged);
    emit reportsChanged();
    grid_->RefreshRows();
    emit commandStateChanged();
}

void CTaskListDlg::OnSaveTaskList() {
    const QDate today = UiServices().clock->CurrentDateTime().date();
    // Month and day are not padded: month 3 and day 5 end the suggested name in "-3-5".
    const QString name =
        QStringLiteral("Task List %1-%2-%3").arg(today.year()).arg(today.month()).arg(today.day());
    const QString path =
        ChooseSaveFile(this, name, QStringLiteral("tsk"), QString::fromLatin1(kTaskFileFilter));
    if (path.isEmpty())
        return;
    // Starts as a failure, so a folder that does not exist is reported with the same message as a
    // failed write.
    int rc = -1;
    {
        // The inner block ends the busy cursor before either message box opens.
        CBusyCursor busy;
        // Written beside the chosen file and renamed over it: the old file stays whole until
        // the new one is complete. A folder that is not there is not made.
        const QFileInfo info(path);
        if (info.absoluteDir().exists())
            rc = SaveTaskList(path.toStdString(), info.absolutePath().toStdString());
    }
    if (rc != 0)
        AppMessageBox(this, QString::fromLatin1(kSaveFailedText), kMbOk | kMbIconWarning);
    else
        AppMessageBox(this, QString::fromLatin1(kSaveDoneText), kMbOk | kMbIconInformation);
}

// Everything that can refuse or cancel comes first: the callback, the readability of the present
// list, the question, the file choice and the parsing of the chosen file. Up to RemoveAllTasks a
// return leaves the current tasks as they were; from there on the old list is gone and the new one
// is built up task by task.
void CTaskListDlg::OnLoadTaskList() {
    if (changeRefused_ && changeRefused_())
        return;
    // The import replaces the task list file: never one this program cannot read.
    CTaskRecord probe;
    // Only the sign of the result matters here; the probe record is not used afterwards.
    if (ReadStoredTask(TaskListPath(), -1, probe) < 0) {
        AppMessageBox(this, QString::fromStdString(DataPasswordDiffersText()),
                      kMbOk | kMbIconError);
        return;
    }
    // An empty list has nothing to lose, so the question is skipped.
    if (host_.List().Count() > 0 && AppMessageBox(this, QString::fromLatin1(kLoadQuestion),
                                                  kMbYesNo | kMbIconQuestion) != kIdYes)
        return;
    const QString chosen = ChooseOpenFile(this, QString::fromLatin1(kTaskFileFilter));
    if (chosen.isEmpty())
        return;
    const std::string file = chosen.toStdString();
    std::vector<CTaskRecord> records;
    CBusyCursor busy;
    const int count = ReadCountValue("TaskLists", "Total", file);
    if (count <= 0 || LoadTaskList(file, records) != 0) {
        AppMessageBox(this, QString::fromLatin1(kLoadFailedText), kMbOk | kMbIconWarning);
        return;
    }
    // Total is an upper limit: with Total 3 and five records read, the last two are dropped; with
    // Total 5 and three read, the three stay.
    if (records.size() > size_t(count))
        records.resize(size_t(count));

    // The old tasks stop before their folders go.
    std::vector<std::string> histories;
    // The history paths are collected now, because RemoveAllTasks empties the list they are read
    // from.
    for (const CTaskItemList::ItemPtr& item : host_.List().Items())
        histories.push_back(item->WithTask([](const CTaskRecord& t) { return t.HistoryFilePath; }));
    host_.RemoveAllTasks();
    model_->RemoveAllRows();
    for (const std::string& history : histories)
        DeleteTaskHistoryFolder(history);
    {
        // The hold lasts to the end of the block, so it covers both the emptying of the reports in
        // memory and the removal of their file.
        auto hold = g_ErrorReports.Hold();
        g_ErrorReports.Assign({});
        std::remove(ErrorReportsPath().c_str());
    }
    emit reportsChanged();
    // The loop walks a snapshot, so erasing from the table does not disturb it. As in
    // OnPurgeTasks, each entry goes before its folder.
    const std::vector<CLogIndexEntry> entries = g_LogIndexTable.Snapshot();
    for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
        g_LogIndexTable.EraseByKey(it->LogKey);
        DeleteTaskLogFolder(it->LogFolder);
    }
    std::remove(TaskListPath().c_str());

    for (CTaskRecord record : records) {
        // The record is a copy, so clearing the path leaves the loaded list alone. A saved list
        // may name the very history folders deleted above, and the new task must not point there.
        record.HistoryFilePath.clear();
        const CTaskItemList::ItemPtr item = host_.AddTask(record);
        if (!item)
            continue;
        const int32_t id = item->TaskId();
        // A failed log folder does not undo the import: the added task stays in the list, the user
        // is told, and the loop goes on with the next record. Only the callback below is skipped
        // for it.
        if (ResetTaskLogFolder(id) != 0) {
            AppMessageBox(this, QString::fromLatin1(kLogSetupFailedText), kMbOk | kMbIconWarning);
            continue;
        }
        if (host_.IsHost() == 0 && taskLogReset_)
            taskLogReset_(id);
    }
    // The tasks as the list holds them: the ids AddTask gave, the new log folders, no history.
    SaveTaskList(TaskListPath(), g_DataFolder.Get());
    ShowCategory(-1);
    AppMessageBox(this, QString::fromLatin1(kLoadDoneText), kMbOk | kMbIconInformation);
}

// Does nothing while the Task Logs dialog is open or unless DeleteLogMethod is 1. Method and
// number of days come from one snapshot, so they belong to the same state of the options.
void CTaskListDlg::PurgeExpiredLogs(bool taskLogsDialogOpen) {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    if (taskLogsDialogOpen || options.DeleteLogMethod != 1)
        return;
    CBusyCursor busy;
    PurgeExpiredRunLogs(GetCurrentLocalTime64(), options.DeleteLogNumberByDays, host_.List());
}
