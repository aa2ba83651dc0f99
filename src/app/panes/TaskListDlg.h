#pragma once
// CTaskListDlg: the task list, the main window's client area. It shows the tasks of one
// category in a grid (one row per task, several rows selectable, a click on a heading sorts),
// keeps the counters of the shown rows' run states from which the ribbon and its context
// menus enable the task commands, and follows the task host: run states, progress and run
// times (taskStatusChanged of the host's bridge), new records (taskRecordsArrived) and new
// runs. The main window's commands reach it through the frame; its context menus and its
// double click use the frame's command actions. A strip above the grid holds the task-list
// file buttons, the category title and the Deleted Tasks buttons.
// Thread safety: UI thread only.
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "app/frame/CommandUi.h"
#include "app/panes/MainWndDialog.h"
#include "app/panes/TaskListModel.h"
#include "model/LogRecords.h"
#include "model/TaskItemList.h"

class CTaskHost;
class CTavoGridCtrl;
class QAction;
class QLabel;
class QMenu;
class QPushButton;

class CTaskListDlg : public CMainWndDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 160;
    enum ControlId : int {
        kIdGrid = 40690,
        kIdSaveAs = 2041,
        kIdLoadFrom = 2042,
        kIdRestore = 2476,
        kIdPurge = 2475,
        kIdCategoryLabel = 2477,
        kIdCategoryTitle = 2439,
    };
    // The strip above the grid.
    static constexpr int kStripHeight = 42;

    // The list of `host` (the program's g_TaskItemList). `actionOf` gives the main window's
    // action of a command id (null for none): the context menus and the double click use it.
    CTaskListDlg(CTaskHost& host, std::function<QAction*(int)> actionOf, QWidget* parent = nullptr);
    ~CTaskListDlg() override;

    // Rebuilds the grid for the category (-1 keeps the current one) under the wait cursor.
    void ShowCategory(int category);
    // The title label, and the Deleted Tasks buttons shown (disabled until the command pass)
    // only for category 7.
    void ShowCategoryHeader(int category);
    int CurrentCategory() const { return currentCategory_; }

    // Appends, selects and shows the row of a task of g_TaskItemList when it belongs to the
    // category shown.
    void AddTaskRow(const CTaskItemList::ItemPtr& item);
    // Fills the task's row again (it leaves when the task no longer belongs to the category).
    void RefreshTaskRow(const CTaskItemList::ItemPtr& item);
    // Takes the task's row out of the counters until its next fill.
    void UncountItem(const CTaskItemList::ItemPtr& item);
    // The task of the grid's current row; -1 when there is none.
    int32_t GetSelectedTaskId() const;

    // The task commands on one task, found by its id whether or not the category shows it
    // (a task stopped for an edit has left Waiting Tasks): StartTask by schedule, RunTaskNow,
    // StopTask (without a question). The command's result, and the task's row filled again
    // (or shown again when the task belongs to the category now) when it changed something.
    // While the service runs the tasks the commands go to it and return 0: the rows follow
    // its status table.
    int StartTaskById(int32_t id);
    int RunTaskNowById(int32_t id);
    int StopTaskById(int32_t id);
    // The same on the selected rows, from the last row up: stopping a running task and running
    // a task that does not run ask first ("No" skips that task).
    void StartSelectedTasks();
    void StopSelectedTasks();
    void RunSelectedTasks();
    // The same on every row of the grid, from the last up, without questions.
    void StartCategoryTasks();
    void StopCategoryTasks();
    void RunCategoryTasks();

    // Removal, purge and task-list files (TaskListRemoval.cpp). The selected rows (or every
    // row) to Deleted Tasks and back; the selected deleted tasks deleted for good with their
    // reports, history and run logs, each only once its run has ended (a task whose run goes
    // on stays in Deleted Tasks); every task into a chosen task file; the task list replaced by
    // a chosen task file; the run logs older than the options' days deleted (nothing while
    // the Task Logs dialog is open).
    void RemoveSelectedTasks();
    void RemoveCategoryTasks();
    void OnRestoreTasks();
    void OnPurgeTasks();
    void OnSaveTaskList();
    void OnLoadTaskList();
    void PurgeExpiredLogs(bool taskLogsDialogOpen);
    // While the service runs the tasks: tells it that a loaded task's run-log index was made.
    void SetTaskLogReset(std::function<void(int32_t)> reset) { taskLogReset_ = std::move(reset); }
    // Asked before the task list is replaced from a file: true when the window may not change
    // it (it has said why). Without one the window may.
    void SetChangeRefusal(std::function<bool()> refused) { changeRefused_ = std::move(refused); }
    // For tests: how long a purge waits for a running task to end.
    void SetStopWaitBound(std::chrono::milliseconds bound) { stopWaitBound_ = bound; }

    // The enabled states of the task commands (and of the strip's buttons) from the category,
    // the selection and the counters; other commands are left alone.
    void OnUpdateCommandUI(CCmdUIList& commands);

    const CTaskRowCounters& Counters() const;
    CTavoGridCtrl* Grid() const { return grid_; }
    CTaskListModel* Model() const { return model_; }
    QMenu* TaskMenu() const { return taskMenu_; }
    QMenu* DeletedMenu() const { return deletedMenu_; }

  public slots:
    // Run states, progress or run times changed: every row is filled again; rows whose task
    // no longer belongs to the category (or is gone) leave, and a task a command by id started
    // without a row here gets one once it belongs to the category.
    void OnStatusChanged();
    // Records arrived (their error records are already in front of g_ErrorReports): each
    // error record is announced to the error reports (reportAdded), oldest first.
    void OnLogsChanged(const std::vector<CLogRecord>& records);
    // A run began; its run log is current already (the worker opened it).
    void OnRunStarted(int32_t taskId, int32_t logKey);

  signals:
    // The grid's current row changed: its task, or -1.
    void taskSelected(int32_t taskId);
    // Rows, selection or counters changed: the command states are due again.
    void commandStateChanged();
    // ShowCategory showed the category.
    void categoryShown(int category);
    // An error record of a run, to be shown in the error reports.
    void reportAdded(const CLogRecord& record);
    // A run of the task began.
    void runStarted(int32_t taskId);
    // The error reports changed in bulk (purge, load): the error-report pane fills again.
    void reportsChanged();

  protected:
    void buildUi() override;
    void OnInitDialog() override;

  private:
    enum class TaskCommand { kStart, kRunNow, kStop };
    int RunTaskCommand(int32_t id, TaskCommand command);
    // The question before a command on a selected task: stopping a running one, running one
    // that does not run. True to go on.
    bool ConfirmTaskCommand(const CTaskListItem& item, TaskCommand command);
    // The command on the selected rows (with the questions) or on every row (without), from
    // the last row up.
    void RunOnRows(bool all, TaskCommand command);
    // Fills the row from the item; when the item no longer belongs to the category (refill)
    // the row leaves.
    void FillTaskRow(const CTaskItemList::ItemPtr& item, int row, bool refill);
    void RefillTaskRow(int32_t id);
    // Fills the task's row again; a task awaited (awaitedRows_) that has none and belongs to
    // the category now gets one.
    void ShowTaskRow(const CTaskItemList::ItemPtr& item);
    // The ids of the selected rows, from the last row up; of every row when `all`.
    std::vector<int32_t> RowTaskIds(bool all) const;
    void BuildContextMenus();
    void OnContextMenu(const QPoint& position);
    void OnGridSelChanged();
    void OnGridDblClick();
    void OnHeaderClicked(int column);
    // Moves the tasks of the rows to Deleted Tasks (RemoveSelectedTasks, RemoveCategoryTasks).
    void RemoveRowTasks(bool all);
    // Stops the task and waits, drawing, for its run to end. True when it does not run.
    bool WaitTaskStopped(const CTaskItemList::ItemPtr& item);

    CTaskHost& host_;
    std::function<QAction*(int)> actionOf_;
    CTavoGridCtrl* grid_ = nullptr;
    CTaskListModel* model_ = nullptr;
    QLabel* title_ = nullptr;
    QPushButton* restoreButton_ = nullptr;
    QPushButton* purgeButton_ = nullptr;
    QPushButton* saveAsButton_ = nullptr;
    QPushButton* loadFromButton_ = nullptr;
    QMenu* taskMenu_ = nullptr;
    QMenu* deletedMenu_ = nullptr;
    int currentCategory_ = kCategoryAllActive;
    int sortColumn_ = -1;
    std::chrono::milliseconds stopWaitBound_{10000};
    std::function<void(int32_t)> taskLogReset_;
    std::function<bool()> changeRefused_;
    // Tasks a command by id started while the category showed no row of theirs: each gets its
    // row once it belongs to the category (OnStatusChanged), until the category is shown anew.
    std::set<int32_t> awaitedRows_;
    bool sortAscending_ = true;
};
