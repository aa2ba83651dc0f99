// The main window's commands: one action per command id, the command table of
// CMainFrame::OnRibbonCommand with its confirmations and dialogs, and the command-state pass.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDockWidget>
#include <QKeySequence>
#include <algorithm>
#include <tuple>

#include "app/BusyCursor.h"
#include "app/DataFileGuard.h"
#include "app/DesktopLinks.h"
#include "app/IconStrips.h"
#include "app/TarnwellView.h"
#include "app/frame/DataFileSaves.h"
#include "app/frame/DataFolderMove.h"
#include "app/frame/FrameIds.h"
#include "app/frame/MainFrame.h"
#include "app/frame/RibbonBar.h"
#include "app/frame/TaskHostBridge.h"
#include "app/frame/ThemeCommands.h"
#include "app/frame/UiStringPieces.h"
#include "app/panes/TaskDataFolders.h"
#include "app/panes/TaskListDlg.h"
#include "app/startup/AutoStartup.h"
#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "tasks/host/TaskHost.h"
#include "tasks/servicelink/ServiceLink.h"
#include "uikit/TaskDialogSeam.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"

namespace {

// Every command of the main window, in the order of the command-state pass, with the position
// of its image in the ribbon's command strip (IconStrips.h); -1 for none of that strip.
struct TCommand {
    int id;
    int image;
};
// This one table drives both CreateCommandActions and OnUpdateRibbonCommand, so a command left out
// gets no action and no state. The ids from kIdNewTaskOfType to kIdNewTaskOfLastType must all be
// listed: the icon loop in CreateCommandActions looks them up with operator[], which yields a null
// action for an unknown id.
constexpr TCommand kCommands[] = {
    {kIdNewTask, 0},
    {kIdEditTask, 1},
    {kIdRemoveTasks, 2},
    {kIdRemoveCategoryTasks, 3},
    {kIdBackupHistory, 4},
    {kIdTaskLogs, 5},
    {kIdSaveTaskList, 6},
    {kIdLoadTaskList, 7},
    {kIdStartTasks, 8},
    {kIdStopTasks, 9},
    {kIdRunTasks, 10},
    {kIdStartCategoryTasks, 11},
    {kIdStopCategoryTasks, 12},
    {kIdRunCategoryTasks, 13},
    {kIdGeneralOptions, 14},
    {kIdDataFolderOptions, 15},
    {kIdTaskLogOptions, 16},
    {kIdWorkForOptions, 17},
    {kIdSmtpOptions, 18},
    {kIdFtpOptions, 19},
    {kIdSavedConnections, 20},
    {kIdServiceStatus, -1},
    {kIdServiceStartMode, -1},
    {kIdServiceSettings, 21},
    {kIdServiceStart, 22},
    {kIdServiceStop, 23},
    {kIdServicePause, -1},
    {kIdServiceRestart, 24},
    {kIdServiceRefresh, 25},
    {kIdHelp, 26},
    {kIdProductPage, 27},
    {kIdContact, 28},
    {kIdAbout, 29},
    {kIdToggleErrorReportBar, -1},
    {kIdToggleTaskLogBar, -1},
    {kIdRestoreWindow, -1},
    {kIdNewTaskOfType, -1},
    {kIdNewTaskOfType + 1, -1},
    {kIdNewTaskOfType + 2, -1},
    {kIdNewTaskOfType + 3, -1},
    {kIdNewTaskOfType + 4, -1},
    {kIdNewTaskOfType + 5, -1},
    {kIdNewTaskOfLastType, -1},
    {kIdRestoreTasks, 31},
    {kIdPurgeTasks, 32},
    {kIdAppExit, 30},
};

constexpr char kStartAllQuestion[] =
    "Do you want to start all of the automatication tasks in the current category now?";
constexpr char kStopAllQuestion[] = "Do you want to stop all of tasks in the current category now?";
constexpr char kRunAllQuestion[] =
    "Do you want to run all of tasks in the current category immediately?";
// The task list's commands on its rows; those on every row of the category ask once first.
struct TTaskListCommand {
    int id;
    // Null for the commands on selected rows, which run without a question.
    const char* question;
    // A member pointer lets RunTaskListCommand serve all the entries with a single call on the
    // list.
    void (CTaskListDlg::*run)();
};
// Must hold the same ids that OnRibbonCommand hands to RunTaskListCommand; an id routed there
// without an entry here is dropped silently.
constexpr TTaskListCommand kTaskListCommands[] = {
    {kIdStartTasks, nullptr, &CTaskListDlg::StartSelectedTasks},
    {kIdStopTasks, nullptr, &CTaskListDlg::StopSelectedTasks},
    {kIdRunTasks, nullptr, &CTaskListDlg::RunSelectedTasks},
    {kIdStartCategoryTasks, kStartAllQuestion, &CTaskListDlg::StartCategoryTasks},
    {kIdStopCategoryTasks, kStopAllQuestion, &CTaskListDlg::StopCategoryTasks},
    {kIdRunCategoryTasks, kRunAllQuestion, &CTaskListDlg::RunCategoryTasks},
};

constexpr char kStopAndEditQuestion[] =
    "You need to stop the task before editing.\n\nDo you want to stop and edit the task now?";
constexpr char kFullBackupQuestion[] =
    "You may changed the settings of Incremental / Differential Backup.\n\n"
    "Do you want to make a full backup again?";
// Whether an edit changes what an open chain holds or where its files lie: the server it reads,
// the databases and tables it takes, the place and split of its files (and, for a copy, the
// server and database it writes). Its next fragment would then not continue the files before
// it. A new name, schedule, password or cadence leaves the chain whole.
bool EditBreaksChain(const CTaskRecord& before, const CTaskRecord& edited) {
    // std::tie makes tuples of references, so the comparisons below copy no strings or lists. Two
    // tuples differ as soon as one member does: the same Host with Port changed from 3306 to 3307
    // counts as another server.
    const auto server = [](const CConnectionBlock& c) { return std::tie(c.Host, c.Port); };
    const auto objects = [](const CBackupObjectsBlock& b) {
        return std::tie(b.arrDatabase, b.DefaultBackupStruct, b.DefaultBackupRecords,
                        b.BackupTablespaces, b.BackupNewDatabases, b.BackupAll);
    };
    const auto files = [](const CBackupFilesBlock& b) {
        return std::tie(b.DataToNew, b.DataToNewPath, b.DataToSameFilePath, b.SplitFileWith,
                        b.CreateNewFolderStoringFiles);
    };
    // The source and the chosen objects matter to both backup types, so they are compared before
    // the types part ways.
    if (server(before.SourceServer) != server(edited.SourceServer) ||
        objects(before.BackupOptions) != objects(edited.BackupOptions))
        return true;
    // The type before the edit decides what else counts. A copy to a server returns here, so
    // changed file settings never break its chain; the last comparison is for the other type,
    // where a changed destination server is ignored.
    if (before.Type == kTaskBackupToServer)
        return server(before.DestinationServer) != server(edited.DestinationServer) ||
               std::tie(before.ToDestinationNewDB, before.DestCurDBName, before.DestNewDBName) !=
                   std::tie(edited.ToDestinationNewDB, edited.DestCurDBName, edited.DestNewDBName);
    return files(before.BackupFilesOptions) != files(edited.BackupFilesOptions);
}

// A stop that did not take effect (the worker has not ended, or the service did not stop the
// task): the task is not edited while it runs.
constexpr char kStillRunningText[] =
    "The task is still running and cannot be edited now. Please try again once it has stopped.";
// After an edit, of a stopped task that has a schedule: its schedule runs only once it is
// started.
constexpr char kStartByScheduleQuestion[] =
    "The task (%1) runs on a schedule, but it is stopped.\n\n"
    "Do you want to start it now, so that it runs at its scheduled times?\n\n"
    "If No, the task stays stopped and does not run until you start it.";

// States of the service that the panel tells apart.
constexpr int kServiceStopped = 1;
constexpr int kServiceStarting = 2;
constexpr int kServiceRunning = 4;
// The service's states 1 to 7 as the service panel reads them.
constexpr const char* kServiceStateTexts[] = {
    "Stopped", "Starting...", "Stopping...", "Running", "Continuing...", "Pausing...", "Paused"};

// States 1 to 7 index the table from zero, so 4 gives entry 3, "Running". Outside that range only
// -2 and -1 have texts of their own, and -1 reads "Not installed" only while `available` is not 1.
// State 0, or -1 with `available` at 1, gives "Unknown".
QString ServiceStateText(int state, int available) {
    if (state >= 1 && state <= int(std::size(kServiceStateTexts)))
        return QString::fromLatin1(kServiceStateTexts[state - 1]);
    if (state == -2)
        return QStringLiteral("No rights");
    if (state == -1 && available != 1)
        return QStringLiteral("Not installed");
    return QStringLiteral("Unknown");
}

// Searches the theme table instead of testing a range, so the theme ids need not be consecutive.
bool IsThemeCommand(int id) {
    for (const TThemeCommand& theme : kThemeCommands) {
        if (theme.id == id)
            return true;
    }
    return false;
}

}  // namespace

// Fills actions_, which CommandAction and the command-state pass read afterwards. Every action
// belongs to the window and leads to OnRibbonCommand with its own id, so a ribbon button, a menu
// entry and a shortcut for one command share a single path and a single enabled state.
void CMainFrame::CreateCommandActions() {
    const QList<QIcon> images = LoadIconStrip(QString::fromLatin1(kRibbonCommandStrip), {16, 32});
    const QList<QIcon> typeImages =
        LoadIconStrip(QString::fromLatin1(kTaskTypeIconStrip), {16, 32});
    // The slot hangs on triggered, not toggled: the command-state pass calls setChecked, which
    // emits toggled, and a slot on that signal would run the command each time a check mark is
    // refreshed. The id is captured by value because the lambda outlives this call.
    auto add = [this](int id, const QString& text) {
        auto* action = new QAction(text, this);
        action->setData(id);
        connect(action, &QAction::triggered, this, [this, id] { OnRibbonCommand(id); });
        actions_[id] = action;
        // An action's shortcut works only once the action belongs to a widget; adding it to the
        // window makes the keys work even for commands that no visible button or menu shows.
        addAction(action);
        return action;
    };
    for (const TCommand& command : kCommands) {
        // The three pieces are read by index without a check of the list's length, so each command
        // needs a list of at least three entries, even when a piece is empty.
        const int id = command.id;
        // Pieces: text and tool tip, description, key tip.
        const QStringList pieces = UiStringPieces(kRibbonSection, id, 3);
        // The status command starts without text because the command-state pass writes the
        // service's state there. Its name from the resources still goes into the icon text and the
        // tool tip.
        QAction* action = add(id, id == kIdServiceStatus ? QString() : pieces[0]);
        action->setIconText(TwoLineText(pieces[0]));
        action->setToolTip(pieces[0]);
        action->setStatusTip(pieces[1]);
        const QKeySequence shortcut = KeyTipShortcut(pieces[2]);
        if (!shortcut.isEmpty())
            action->setShortcut(shortcut);
        // Skips the -1 entries and also guards against a strip with fewer images than the table
        // expects: position 32 needs at least 33 images, and otherwise the action simply has no
        // icon.
        if (command.image >= 0 && command.image < images.size())
            action->setIcon(images[command.image]);
    }
    // The last type is included in the loop. These commands have -1 in the table, so their icons
    // come from the task-type strip alone, where position 0 belongs to kIdNewTaskOfType.
    for (int type = 0; type <= kIdNewTaskOfLastType - kIdNewTaskOfType; ++type) {
        if (type < typeImages.size())
            actions_[kIdNewTaskOfType + type]->setIcon(typeImages[type]);
    }
    actions_[kIdRestoreWindow]->setIcon(QIcon(QString::fromLatin1(kProgramIcon)));
    // Qt ignores setChecked on an action that is not checkable, so without this the pass could not
    // show which bars are open.
    for (int id : {kIdToggleErrorReportBar, kIdToggleTaskLogBar})
        actions_[id]->setCheckable(true);

    // An action group is exclusive by default: checking one theme unchecks the one before it.
    auto* themes = new QActionGroup(this);
    for (const TThemeCommand& theme : kThemeCommands) {
        QAction* action = add(theme.id, QString::fromLatin1(theme.text));
        action->setCheckable(true);
        themes->addAction(action);
    }
    // Comes last because the theme actions must be in actions_ before the current look can be
    // marked on them.
    OnUpdateApplicationLook();
}

QAction* CMainFrame::CommandAction(int id) const {
    // find is used because operator[] would add a null entry for an unknown id.
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

CTaskListDlg* CMainFrame::TaskList() const {
    return view_ != nullptr ? view_->TaskList() : nullptr;
}

// Ties the three sides together: host events reach the list through the bridge, the list reports
// its changes to the frame, and the bars trigger the command-state pass. It needs the view and the
// bars to exist already and must run once only, since Qt would deliver each signal twice after a
// second call.
void CMainFrame::ConnectTaskList() {
    CTaskListDlg* list = TaskList();
    if (list == nullptr)
        return;
    CTaskHostBridge* bridge = context_.bridge;
    connect(bridge, &CTaskHostBridge::taskStatusChanged, list, &CTaskListDlg::OnStatusChanged);
    connect(bridge, &CTaskHostBridge::taskRecordsArrived, list, &CTaskListDlg::OnLogsChanged);
    connect(bridge, &CTaskHostBridge::taskRunStarted, list, &CTaskListDlg::OnRunStarted);
    // A refusal by the service arrives later as a signal, not as the result of the command, so it
    // is shown when it comes in.
    connect(bridge, &CTaskHostBridge::serviceTaskRefused, this,
            [this](const QString& why) { AppMessageBox(this, why, kMbOk | kMbIconError); });
    connect(list, &CTaskListDlg::commandStateChanged, this, &CMainFrame::OnUpdateRibbonCommand);
    connect(list, &CTaskListDlg::taskSelected, this, &CMainFrame::OnTaskSelChanged);
    // A bar can also be closed by its own title button, which does not pass through ToggleBar;
    // this signal keeps the check marks right in that case too.
    for (QDockWidget* bar : {errorReportBar_, taskLogBar_})
        connect(bar, &QDockWidget::visibilityChanged, this, &CMainFrame::OnUpdateRibbonCommand);
}

void CMainFrame::OnTaskSelChanged(int32_t taskId) {
    emit taskSelected(taskId);
}

// The callbacks hold the frame's pointer and ask for the list at each call, so they cope with a
// list that is not there but must not be called after the frame is gone.
CTaskWindowCallbacks CMainFrame::WindowCallbacks() {
    CTaskWindowCallbacks window;
    CTaskHost* host = context_.host;
    window.host = host;
    window.selectAllTasksCategory = [this] {
        if (CTaskListDlg* list = TaskList())
            list->ShowCategory(kCategoryAllActive);
    };
    // The item is looked up in the host's list by its id, so the task has to be added there before
    // its row is requested.
    window.addTaskRow = [this, host](int32_t id) {
        if (CTaskListDlg* list = TaskList())
            list->AddTaskRow(host->List().FindTaskItem(id));
    };
    // While the service runs the tasks a command that went to it counts as started.
    window.startTaskById = [this, host](int32_t id) {
        // The conditional operator binds last, so it turns the whole condition into 1 or 0.
        // StartTaskById stands before the role test and is therefore called in both roles. If it
        // returns 0, the result is 1 as the service's client (IsHost() is 0) and 0 when this
        // process hosts the tasks.
        CTaskListDlg* list = TaskList();
        return list != nullptr && (list->StartTaskById(id) != 0 || host->IsHost() == 0) ? 1 : 0;
    };
    window.runTaskNowById = [this, host](int32_t id) {
        // Follows the same rule as startTaskById: the list is asked first, and its 0 counts as a
        // failure only when this process is the host.
        CTaskListDlg* list = TaskList();
        return list != nullptr && (list->RunTaskNowById(id) != 0 || host->IsHost() == 0) ? 1 : 0;
    };
    // Without a link the callback keeps its default value, so there is nothing to send a reset to.
    // The pointer may be captured because the link outlives the frame.
    if (CServiceLink* link = context_.link)
        window.taskLogReset = [link](int32_t id) { link->SendTaskLogReset(id); };
    return window;
}

// Used twice: OnRibbonCommand refuses what this rejects, and the command-state pass disables it. A
// new command therefore needs a case here as well as in OnRibbonCommand; with only one of the two
// it either stays disabled or does nothing when chosen.
bool CMainFrame::CommandHandled(int id) const {
    const CTaskDialogFactory* dialogs = context_.dialogs;
    if (IsThemeCommand(id))
        return true;
    if (id >= kIdNewTaskOfType && id <= kIdNewTaskOfLastType)
        return dialogs != nullptr && bool(dialogs->createTask);
    if (IsPaneCommand(id))
        return TaskList() != nullptr;
    switch (id) {
        case kIdNewTask:
            return dialogs != nullptr && bool(dialogs->createTask);
        case kIdEditTask:
            return dialogs != nullptr && bool(dialogs->editTask);
        case kIdStartTasks:
        case kIdStopTasks:
        case kIdRunTasks:
        case kIdStartCategoryTasks:
        case kIdStopCategoryTasks:
        case kIdRunCategoryTasks:
            return TaskList() != nullptr;
        case kIdGeneralOptions:
            return dialogs != nullptr && bool(dialogs->generalOptions);
        case kIdDataFolderOptions:
            return dialogs != nullptr && bool(dialogs->dataFolderOptions);
        case kIdTaskLogOptions:
            return dialogs != nullptr && bool(dialogs->taskLogOptions);
        // The folder move behind this command dereferences both the folders and the lock, so the
        // dialog alone is not enough to enable it.
        case kIdWorkForOptions:
            return dialogs != nullptr && bool(dialogs->workForOptions) &&
                   context_.folders != nullptr && context_.dataFolderLock != nullptr;
        case kIdSmtpOptions:
            return dialogs != nullptr && bool(dialogs->smtpOptions);
        case kIdFtpOptions:
            return dialogs != nullptr && bool(dialogs->ftpOptions);
        case kIdSavedConnections:
            return dialogs != nullptr && bool(dialogs->connectionManager);
        case kIdAbout:
            // An empty std::function throws when called, so the command counts as handled only
            // when one was supplied.
            return bool(context_.about);
        case kIdHelp:
        case kIdProductPage:
        case kIdContact:
        case kIdToggleErrorReportBar:
        case kIdToggleTaskLogBar:
        case kIdRestoreWindow:
        case kIdAppExit:
            return true;
        default:
            return false;
    }
}

void CMainFrame::OnRibbonCommand(int id) {
    // A command chosen in the application menu closes it first.
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
    // This test is what lets the handlers below use the dialog slots, the About function and the
    // folder pointers without checking them again.
    if (!CommandHandled(id))
        return;
    if (IsThemeCommand(id)) {
        OnApplicationLook(id);
        return;
    }
    if (id >= kIdNewTaskOfType && id <= kIdNewTaskOfLastType) {
        // The offset from the first id is the type: kIdNewTaskOfType + 2 opens the dialog with
        // type 2 preselected.
        NewTask(id - kIdNewTaskOfType);
        return;
    }
    if (IsPaneCommand(id)) {
        RunPaneCommand(id);
        return;
    }
    switch (id) {
        case kIdNewTask:
            NewTask(7);
            break;
        case kIdEditTask:
            EditSelectedTask();
            break;
        case kIdStartTasks:
        case kIdStopTasks:
        case kIdRunTasks:
        case kIdStartCategoryTasks:
        case kIdStopCategoryTasks:
        case kIdRunCategoryTasks:
            RunTaskListCommand(id);
            break;
        case kIdGeneralOptions:
            GeneralOptions();
            break;
        case kIdWorkForOptions:
            WorkForOptions();
            break;
        case kIdDataFolderOptions:
        case kIdTaskLogOptions:
        case kIdSmtpOptions:
        case kIdFtpOptions:
            OptionCommand(id);
            break;
        case kIdSavedConnections:
            SavedConnections();
            break;
        case kIdHelp:
            OpenUrl(this, HelpPageAddress());
            break;
        case kIdProductPage:
            OpenUrl(this, ProductPageAddress());
            break;
        case kIdContact:
            OpenUrl(this, ContactPageAddress());
            break;
        case kIdAbout:
            context_.about();
            break;
        case kIdToggleErrorReportBar:
            ToggleBar(errorReportBar_);
            break;
        case kIdToggleTaskLogBar:
            ToggleBar(taskLogBar_);
            break;
        case kIdRestoreWindow:
            PostTrayRestore();
            break;
        case kIdAppExit:
            // close() sends the window a close event, so this command takes the same route as the
            // window's own close button.
            close();
            break;
        default:
            break;
    }
}

void CMainFrame::NewTask(int preselectedType) {
    // Tasks made over data files this program cannot read would be numbered blind and could
    // not be stored: none is made until they can be read.
    if (RefusedUnsaved())
        return;
    // Relies on CommandHandled having found the createTask slot filled; a new caller that does not
    // come through OnRibbonCommand must check that itself.
    context_.dialogs->createTask(this, preselectedType, WindowCallbacks());
}

void CMainFrame::RunTaskListCommand(int id) {
    CTaskListDlg* list = TaskList();
    const auto command = std::find_if(std::begin(kTaskListCommands), std::end(kTaskListCommands),
                                      [id](const TTaskListCommand& c) { return c.id == id; });
    if (list == nullptr || command == std::end(kTaskListCommands))
        return;
    // Only Yes goes on; No and Cancel both leave the tasks alone.
    if (command->question != nullptr && AskUser(this, QString::fromLatin1(command->question),
                                                kMbYesNoCancel | kMbIconQuestion) != kIdYes)
        return;
    // Set after the question so that the user does not answer it under a busy cursor; it lasts
    // until the list's method returns.
    CBusyCursor busy;
    (list->*command->run)();
}

// Works in a fixed order: bring the task to a stop, let the sheet change a copy of its record, put
// the copy into the host and the file, then start the schedule again where that is due. Until the
// sheet is accepted, the stop is the only thing that has changed.
void CMainFrame::EditSelectedTask() {
    CTaskListDlg* list = TaskList();
    if (list == nullptr)
        return;
    const int32_t id = list->GetSelectedTaskId();
    if (id < 0)
        return;
    const CTaskItemList::ItemPtr item = context_.host->List().FindTaskItem(id);
    if (!item)
        return;
    // A task that waited for its schedule waits again once the sheet closes.
    const bool waited = item->RunState.load() == kTaskWaiting;
    // A task waiting for its schedule is not stopped either, so it gets the same question as a
    // running one. RunState is loaded afresh at each test because it can change while a box is
    // open or a stop is under way.
    if (item->RunState.load() != kTaskStopped) {
        if (AskUser(this, QString::fromLatin1(kStopAndEditQuestion),
                    kMbYesNoCancel | kMbIconQuestion) != kIdYes)
            return;
        {
            CBusyCursor busy;
            list->StopTaskById(id);
            // A worker may outlast the stop's own wait, and the service stops its run only
            // when it acts on the command: the sheet opens once the task shows stopped.
            WaitDrawing([&] { return item->RunState.load() == kTaskStopped; }, stopWaitBound_);
        }
        // The status table's notice may still be on its way: the row shows the stop now.
        list->RefreshTaskRow(item);
        // The wait also ends when its bound is reached, 10 seconds by default, so the state is
        // tested again. On this path the record is untouched, but the stop request has already
        // been made and may still take effect later.
        if (item->RunState.load() != kTaskStopped) {
            AppMessageBox(this, QString::fromLatin1(kStillRunningText), kMbOk | kMbIconWarning);
            return;
        }
    }
    // Read after the stop, so that whatever changed in the record while the run was ending is part
    // of both copies and UpdateTask does not put back older values.
    const CTaskRecord before = item->GetTask();
    CTaskRecord edited = before;
    if (context_.dialogs->editTask(this, edited)) {
        AskFullBackupAgain(before, edited);
        // UncountItem has to see the item with its old record, so it comes before UpdateTask
        // replaces that; RefreshTaskRow follows at the end and shows the new one.
        list->UncountItem(item);
        context_.host->UpdateTask(item, edited);
        // Here a result other than 0 means failure. The edit then stays in force in memory, and
        // the row and the schedule are still updated after the message.
        if (UpdateTaskInFile(g_DataFolder.Get() + kTaskListFileName, item->GetTask()) != 0)
            AppMessageBox(this, QString::fromLatin1(kTaskListSaveFailedText), kMbOk | kMbIconError);
        list->RefreshTaskRow(item);
    } else if (!waited) {
        // A cancelled sheet ends here unless the task was waiting before. That one was stopped
        // only for the edit, so it falls through and is started again with its unchanged record.
        return;  // nothing changed
    }
    StartScheduleAfterEdit(item, waited);
}

void CMainFrame::StartScheduleAfterEdit(const CTaskItemList::ItemPtr& item, bool waited) {
    CTaskListDlg* list = TaskList();
    // The record is read again, so UseScheduler is the value after the edit: a task that waited is
    // not started if the edit switched its schedule off. A task that was running before the edit
    // has `waited` false and gets the question, as does one that was already stopped.
    const CTaskRecord task = item->GetTask();
    if (list == nullptr || task.UseScheduler == 0 || item->RunState.load() != kTaskStopped)
        return;
    // A task that waited goes on as it did; a stopped one is started as the wizard starts a
    // new scheduled task, once the user agrees (Yes is the default answer).
    if (!waited &&
        AskUser(
            this,
            QString::fromLatin1(kStartByScheduleQuestion).arg(QString::fromStdString(task.Name)),
            kMbYesNo | kMbIconQuestion) != kIdYes)
        return;
    CBusyCursor busy;
    list->StartTaskById(task.ID);
}

void CMainFrame::AskFullBackupAgain(const CTaskRecord& before, const CTaskRecord& edited) {
    // Only these two types are looked at for a chain, and an empty history path leaves no index to
    // read.
    if ((before.Type != kTaskBackupToFiles && before.Type != kTaskBackupToServer) ||
        before.HistoryFilePath.empty())
        return;
    // Only a history index inside a task's folder below History/ is read and written back.
    const std::string folder = TaskHistoryFolderPath(before.HistoryFilePath);
    if (folder.empty())
        return;
    const std::string path = folder + kHistoryIndexFileName;
    CBackupHistoryRecord last;
    // The cheap tests come first and the comparison of the records last. An open incremental chain
    // whose task stays incremental but gets another host leads to the question; the same edit
    // after a full backup, on a finished chain or together with a change of backup type does not,
    // and neither does a mere renaming.
    if (ReadLastHistory(path, last) != 0 || last.IsFinish != 0 || last.BackupType == kBackupFull ||
        last.BackupType != edited.BackupOptions.BackupType || !EditBreaksChain(before, edited))
        return;
    if (AskUser(this, QString::fromLatin1(kFullBackupQuestion), kMbYesNo | kMbIconQuestion) !=
        kIdYes)
        return;
    // Marks the chain as finished in its last record and writes that record back in place; the
    // rest of it stays as it was read.
    last.IsFinish = 1;
    ReplaceLastHistory(last, folder, path);
}

void CMainFrame::GeneralOptions() {
    if (RefusedUnsaved())
        return;
    // The dialog works on a copy, so cancelling leaves the shared options untouched.
    CSystemOptions options = g_SystemOptions.Snapshot();
    // The dialog writes over the copy, so the old formats are kept aside for the comparison below.
    const int32_t dataFormat = options.DataFormat;
    const int32_t timeFormat = options.TimeFormat;
    if (!context_.dialogs->generalOptions(this, options))
        return;
    // The notice time stamp is the notice thread's, which may have moved on meanwhile.
    g_SystemOptions.Update([&](CSystemOptions& stored) {
        const std::string notifyTime = stored.NotifyTime;
        stored = options;
        stored.NotifyTime = notifyTime;
    });
    // Done after the options are stored, so that whatever is drawn again reads the new formats.
    // When neither format changed, the list and the panes are left alone.
    if (options.DataFormat != dataFormat || options.TimeFormat != timeFormat) {
        if (CTaskListDlg* list = TaskList())
            list->ShowCategory(-1);
        emit displayFormatChanged();
    }
    // The hot key and the automatic start take effect before the save and stay in effect for this
    // session even if the file cannot be written. The service is told only after a successful
    // save.
    RegisterGlobalHotKey(hotKey_, options.CombinationKey, options.Key);
    SetAutoStartup(options.AutoStartup);
    if (SaveOptionsOrSay())
        TellService();
}

void CMainFrame::OptionCommand(int id) {
    if (RefusedUnsaved())
        return;
    CTaskDialogFactory& dialogs = *context_.dialogs;
    // Each dialog fills only its own fields of this copy, and only those fields are stored
    // afterwards. Other options that changed while the dialog was open, such as the notice time
    // stamp, are therefore kept.
    CSystemOptions options = g_SystemOptions.Snapshot();
    bool tell = true;
    switch (id) {
        case kIdDataFolderOptions:
            if (!dialogs.dataFolderOptions(this, options.DataPath))
                return;
            g_SystemOptions.Update([&](CSystemOptions& o) { o.DataPath = options.DataPath; });
            break;
        case kIdTaskLogOptions:
            if (!dialogs.taskLogOptions(this, options.DeleteLogMethod,
                                        options.DeleteLogNumberByTimes,
                                        options.DeleteLogNumberByDays))
                return;
            g_SystemOptions.Update([&](CSystemOptions& o) {
                o.DeleteLogMethod = options.DeleteLogMethod;
                o.DeleteLogNumberByTimes = options.DeleteLogNumberByTimes;
                o.DeleteLogNumberByDays = options.DeleteLogNumberByDays;
            });
            break;
        case kIdSmtpOptions:
            if (!dialogs.smtpOptions(this, options.UseSMTP, options.SMTPOptions, options.EMail))
                return;
            g_SystemOptions.Update([&](CSystemOptions& o) {
                o.UseSMTP = options.UseSMTP;
                o.SMTPOptions = options.SMTPOptions;
                o.EMail = options.EMail;
            });
            // Mail settings are saved like the others, but the service gets no message about them.
            tell = false;
            break;
        case kIdFtpOptions:
            if (!dialogs.ftpOptions(this, options.FTPConnect))
                return;
            g_SystemOptions.Update([&](CSystemOptions& o) { o.FTPConnect = options.FTPConnect; });
            break;
        default:
            // Leaves before the save, so an id that does not belong here writes nothing.
            return;
    }
    if (SaveOptionsOrSay() && tell)
        TellService();
}

void CMainFrame::WorkForOptions() {
    // Data files this program cannot read are not moved, nor is "WorkFor.dat" pointed at a
    // folder that would start empty: the next start with them readable finds them where
    // they are.
    if (RefusedUnsaved())
        return;
    int32_t value = g_SystemOptions.Snapshot().WorkForUser;
    const int32_t before = value;
    if (!context_.dialogs->workForOptions(this, value))
        return;
    // With the same value no folder is moved, but the options are still saved below.
    if (value != before) {
        std::string moved;
        {
            CBusyCursor busy;
            moved = MoveDataFolder(value, *context_.folders, *context_.dataFolderLock);
        }
        // An empty result means that the move did not take place, so the option keeps its old
        // value in memory and in the file. This is why the move comes before the update: the
        // option must not name a user whose folder was never set up.
        if (moved.empty())
            return;
    }
    g_SystemOptions.Update([&](CSystemOptions& o) { o.WorkForUser = value; });
    SaveOptionsOrSay();
}

void CMainFrame::SavedConnections() {
    if (RefusedUnsaved())
        return;
    context_.dialogs->connectionManager(this);
    // The connections are saved after every visit because the dialog's outcome is not looked at.
    // Note the sense of the result: 0 is the failure here, unlike UpdateTaskInFile, where 0 is
    // success.
    if (SaveConnectionsOnClose(*context_.guard) == 0)
        AppMessageBox(this, QString::fromLatin1(kConnectionsSaveFailedText), kMbOk | kMbIconError);
}

bool CMainFrame::SaveOptionsOrSay() {
    // Tested again although the callers have done so before their dialogs, so that no path reaches
    // the file without the check.
    if (RefusedUnsaved())
        return false;
    // Any result other than 0 means that the file was written.
    if (SaveOptionsFile(*context_.guard, g_SystemOptions.Snapshot()) != 0)
        return true;
    AppMessageBox(this, QString::fromLatin1(kOptionsSaveFailedText), kMbOk | kMbIconError);
    return false;
}

bool CMainFrame::RefusedUnsaved() {
    if (MayWrite())
        return false;
    AppMessageBox(this, QString::fromStdString(NothingSavedText(*context_.guard)),
                  kMbOk | kMbIconWarning);
    return true;
}

void CMainFrame::TellService() {
    // When this process hosts the tasks there is no service to inform. The value is taken from the
    // stored options, so callers must update them first.
    if (context_.host->IsHost() == 0 && context_.link != nullptr)
        context_.link->SendWorkForUser(g_SystemOptions.Snapshot().WorkForUser);
}

void CMainFrame::ToggleBar(QDockWidget* bar) {
    // isHidden is true only for a bar that was itself hidden, not for one that is out of sight
    // because the main window is, so the switch keeps its meaning while the window is in the tray.
    if (bar->isHidden()) {
        bar->show();
        // The two bottom bars share a tabbed place, so a bar that is merely shown could lie behind
        // the other one.
        bar->raise();
    } else {
        bar->hide();
    }
    // Qt has already flipped the action's check mark by the time the command runs; the pass sets
    // it to what the bar really shows.
    OnUpdateRibbonCommand();
}

// Each pass starts with empty states, and a state nobody sets leaves the action as it was. A
// command disabled in one pass is therefore enabled again only when a later pass says so
// explicitly; leaving it unset is not enough.
void CMainFrame::OnUpdateRibbonCommand() {
    CCmdUIList commands;
    commands.reserve(std::size(kCommands));
    for (const TCommand& command : kCommands)
        commands.push_back(CCmdUI{command.id, {}, {}, {}});
    if (view_ != nullptr)
        view_->OnUpdateCommandUI(commands);
    // Runs after the view on the same list, so where both set a state the frame's value is the one
    // that counts.
    OnUpdateCommandUI(commands);
    for (const CCmdUI& command : commands) {
        QAction* action = CommandAction(command.id);
        if (action == nullptr)
            continue;
        if (command.enabled)
            action->setEnabled(*command.enabled);
        if (command.checked)
            action->setChecked(*command.checked);
        if (command.text)
            action->setText(*command.text);
    }
    if (serviceStartModeCombo_ != nullptr)
        serviceStartModeCombo_->setCurrentIndex(serviceStartMode_);
}

int CMainFrame::ReadServiceState() const {
    // The service runs the tasks while it holds the role token; the link's sockets answer
    // only while a service runs (a run-task that holds the role has none).
    const bool answers = context_.link != nullptr && context_.link->IsLinkUp();
    if (!answers)
        return kServiceStopped;
    return context_.host->IsHost() == 0 ? kServiceRunning : kServiceStarting;
}

void CMainFrame::OnUpdateCommandUI(CCmdUIList& commands) {
    // Read on every pass and kept in the member, so the status text and the buttons below agree on
    // one value within a pass.
    serviceState_ = ReadServiceState();
    const bool mayAct = serviceAvailable_ == 1 && serviceRights_ == 1;
    for (CCmdUI& command : commands) {
        switch (command.id) {
            case kIdServiceStatus:
                // The status is a display field, so it is disabled in every state; only its text
                // changes.
                command.Enable(false);
                command.SetText(ServiceStateText(serviceState_, serviceAvailable_));
                break;
            case kIdServiceStartMode:
            case kIdServiceSettings:
                // Disables but never enables, unlike the cases below, which set the state either
                // way.
                if (!mayAct)
                    command.Enable(false);
                break;
            case kIdServiceStart:
                // Starting needs a stopped service (state 1) and a start mode that is neither
                // negative nor 3. With mayAct true and mode 2, state 1 enables it and state 4 does
                // not.
                command.Enable(mayAct && serviceStartMode_ >= 0 && serviceStartMode_ != 3 &&
                               serviceState_ == 1);
                break;
            case kIdServiceStop:
            case kIdServicePause:
            case kIdServiceRestart:
                // The counterpart of the start command: any known state except 1 will do, so with
                // mayAct true and mode 2, state 4 enables these commands and states 1 and -1 do
                // not.
                command.Enable(mayAct && serviceState_ >= 0 && serviceState_ != 1 &&
                               serviceStartMode_ != 3);
                break;
            case kIdToggleErrorReportBar:
                // Uses the same isHidden test as ToggleBar, so the mark and the next click agree;
                // a bar lying behind the other tab still counts as open.
                command.SetCheck(!errorReportBar_->isHidden());
                break;
            case kIdToggleTaskLogBar:
                command.SetCheck(!taskLogBar_->isHidden());
                break;
            default:
                break;
        }
        // Must stay after the switch: a command without a handler ends up disabled even if the
        // view or a case above has just enabled it.
        if (!CommandHandled(command.id))
            command.Enable(false);
    }
}
