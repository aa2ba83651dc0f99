// The main frame's panes in its docking bars (task categories, error reports, task log) and
// the commands that reach the task list's removal and file operations and the two task
// dialogs (backup history, task logs).
#include <QDockWidget>

#include "app/BusyCursor.h"
#include "app/dialogs/BackupHistoryDlg.h"
#include "app/dialogs/TaskLogsDlg.h"
#include "app/frame/FrameIds.h"
#include "app/frame/MainFrame.h"
#include "app/panes/ErrorReportBarDlg.h"
#include "app/panes/TaskCategoriesDlg.h"
#include "app/panes/TaskListDlg.h"
#include "app/panes/TaskLogsBarDlg.h"
#include "datafiles/LogIndexTable.h"
#include "uikit/TaskDialogSeam.h"
#include "uikit/UiServices.h"

namespace {

constexpr char kRemoveQuestion[] =
    "Do you want to remove the selected task(s) now?\n\nIf Yes, the task(s) will be stopped.\n\n"
    "You can find them in Deleted Tasks later.";
constexpr char kRemoveAllQuestion[] =
    "Do you want to remove all of tasks in the current category now?\n\n"
    "If Yes, these tasks will be stopped.\n\nYou can find them in Deleted Tasks later.";

}  // namespace

// Builds the three panes, each with its docking bar as parent, so the bars must exist before this
// runs. Signals between the frame and its panes are connected first; whatever needs the task list
// comes after the null check.
void CMainFrame::CreatePanes() {
    CTaskListDlg* list = TaskList();
    taskGroupPane_ = new CTaskGroupBar(taskGroupBar_);
    errorReportPane_ = new CErrorReportBarDlg(errorReportBar_);
    taskLogPane_ = new CTaskLogsBarDlg(taskLogBar_);
    SetBarPane(taskGroupBar_, taskGroupPane_);
    SetBarPane(errorReportBar_, errorReportPane_);
    SetBarPane(taskLogBar_, taskLogPane_);

    CTaskCategoriesDlg* categories = taskGroupPane_->Categories();
    categories->SetTaskList(list);
    errorReportPane_->SetPanes(categories, list);
    // The pane passes false for reload, so closing a dialog opened from here does not reload the
    // run log; the kIdTaskLogs command passes true.
    taskLogPane_->SetOpenTaskLogs([this](int32_t id) { OpenTaskLogs(id, false); });
    connect(this, &CMainFrame::themeChanged, categories, &CTaskCategoriesDlg::OnThemeChanged);
    connect(this, &CMainFrame::taskSelected, taskLogPane_, &CTaskLogsBarDlg::OnTaskSelected);
    // A format change refills the reports unconditionally but the log only when the pane has a
    // task, since a negative id stands for no selection.
    connect(this, &CMainFrame::displayFormatChanged, this, [this] {
        errorReportPane_->FillReports();
        if (taskLogPane_->SelectedTask() >= 0)
            taskLogPane_->FillLog();
    });
    // The calls below dereference the list, while the panes above are already in their bars and
    // usable without it.
    if (list == nullptr)
        return;
    list->SetTaskLogReset(WindowCallbacks().taskLogReset);
    list->SetChangeRefusal([this] { return RefusedUnsaved(); });
    connect(list, &CTaskListDlg::categoryShown, categories, &CTaskCategoriesDlg::SetCurrentIcon);
    connect(list, &CTaskListDlg::reportAdded, errorReportPane_, &CErrorReportBarDlg::AddReport);
    connect(list, &CTaskListDlg::reportsChanged, errorReportPane_,
            &CErrorReportBarDlg::FillReports);
    connect(list, &CTaskListDlg::runStarted, taskLogPane_, &CTaskLogsBarDlg::OnRunStarted);
    // The daily housekeeping waits while the Task Logs dialog is open; the next day catches up.
    connect(this, &CMainFrame::dayChanged, list,
            [this, list] { list->PurgeExpiredLogs(!taskLogsDlg_.isNull()); });
}

// Null except while OpenBackupHistory is running its dialog.
CBackupHistoryDlg* CMainFrame::BackupHistoryDialog() const {
    return historyDlg_.data();
}

CTaskLogsDlg* CMainFrame::TaskLogsDialog() const {
    return taskLogsDlg_.data();
}

// Holds the same eight ids as the switch in RunPaneCommand; a command added to one has to be added
// to the other.
bool CMainFrame::IsPaneCommand(int id) {
    switch (id) {
        case kIdRemoveTasks:
        case kIdRemoveCategoryTasks:
        case kIdBackupHistory:
        case kIdTaskLogs:
        case kIdSaveTaskList:
        case kIdLoadTaskList:
        case kIdRestoreTasks:
        case kIdPurgeTasks:
            return true;
        default:
            return false;
    }
}

// Does nothing without a task list. The two removals ask first and go ahead only on Yes, so No and
// Cancel both leave the tasks alone.
void CMainFrame::RunPaneCommand(int id) {
    CTaskListDlg* list = TaskList();
    if (list == nullptr)
        return;
    switch (id) {
        case kIdRemoveTasks:
            if (AskUser(this, QString::fromLatin1(kRemoveQuestion),
                        kMbYesNoCancel | kMbIconQuestion) == kIdYes)
                list->RemoveSelectedTasks();
            break;
        case kIdRemoveCategoryTasks:
            if (AskUser(this, QString::fromLatin1(kRemoveAllQuestion),
                        kMbYesNoCancel | kMbIconQuestion) == kIdYes)
                list->RemoveCategoryTasks();
            break;
        case kIdBackupHistory:
            // With no task selected the id is negative, and OpenBackupHistory returns without a
            // dialog.
            OpenBackupHistory(list->GetSelectedTaskId());
            break;
        case kIdTaskLogs:
            OpenTaskLogs(list->GetSelectedTaskId(), true);
            break;
        case kIdSaveTaskList:
            list->OnSaveTaskList();
            break;
        case kIdLoadTaskList:
            list->OnLoadTaskList();
            break;
        case kIdRestoreTasks:
            list->OnRestoreTasks();
            break;
        case kIdPurgeTasks:
            list->OnPurgeTasks();
            break;
        default:
            break;
    }
}

// Runs the dialog modally and returns after it closes. exec() keeps processing events, so the
// command can arrive again meanwhile; the pointer check turns that second call away.
void CMainFrame::OpenBackupHistory(int32_t taskId) {
    if (taskId < 0 || historyDlg_ != nullptr)
        return;
    historyDlg_ = new CBackupHistoryDlg(taskId, context_.dialogs, WindowCallbacks(), this);
    historyDlg_->exec();
    // The guarded pointer becomes null on deletion, which lets the next call open a new dialog. If
    // the dialog is already gone, this deletes null and has no effect.
    delete historyDlg_.data();
}

void CMainFrame::OpenTaskLogs(int32_t taskId, bool reload) {
    if (taskId < 0 || taskLogsDlg_ != nullptr)
        return;
    {
        // The inner block ends the busy cursor once the dialog is constructed, before exec() hands
        // control to the user.
        CBusyCursor busy;
        taskLogsDlg_ = new CTaskLogsDlg(taskId, this);
    }
    taskLogsDlg_->exec();
    delete taskLogsDlg_.data();
    // The order of the conditions matters: nothing is reloaded unless asked, and the pane is
    // refilled only if the reload returns nonzero and the pane still shows this task. For example,
    // after closing the logs of task 7 while the pane shows task 9, the log of 7 is reloaded but
    // the pane stays as it is.
    if (reload && ReloadLatestRunLog(taskId) != 0 && taskLogPane_->SelectedTask() == taskId)
        taskLogPane_->FillLog();
}
