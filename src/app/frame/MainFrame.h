#pragma once
// CMainFrame: the program's main window "Brisklyn": the ribbon, a status bar with a link and a
// clock, three docking bars (task categories on the left; task logs and error reports tabbed
// at the bottom) and the view with the task list. It starts the task host and the notice
// thread, tells the panes when the day changes, hides in the tray when minimised and comes back
// on a tray click, the global hot key or a second start (after the restore login), switches
// themes, and closes the program in order: confirm, stop, save, release. A log-off or a
// termination signal closes it the same way without the questions.
// Thread safety: UI thread only.
#include <QMainWindow>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <map>

#include "app/dialogs/StartupPromptDlg.h"
#include "app/dialogs/UserLoginDlg.h"
#include "app/frame/CommandUi.h"
#include "app/frame/GlobalHotKey.h"
#include "app/notices/NoticeThread.h"
#include "model/TaskItemList.h"
#include "model/TaskRecord.h"

class CBackupHistoryDlg;
class CDataFileGuard;
class CErrorReportBarDlg;
class CTaskGroupBar;
class CTaskLogsBarDlg;
class CTaskLogsDlg;
class CDataFolderLock;
class CRibbonBar;
class CRibbonCategory;
class CRibbonMainPanel;
class CRibbonPanel;
class CServiceLink;
class CTarnwellView;
class CTaskHost;
class CTaskHostBridge;
class CTaskListDlg;
class QAction;
class QCheckBox;
class QComboBox;
class QDockWidget;
class QLabel;
class QMenu;
class QSystemTrayIcon;
class QToolButton;
struct CBaseFolders;
struct CTaskDialogFactory;
struct CTaskWindowCallbacks;

// What the frame works with; none of it is owned, all of it outlives the frame.
struct CMainFrameContext {
    CTaskHost* host = nullptr;
    CTaskHostBridge* bridge = nullptr;
    CDataFileGuard* guard = nullptr;
    CDataFolderLock* dataFolderLock = nullptr;
    const CBaseFolders* folders = nullptr;
    CTaskDialogFactory* dialogs = nullptr;
    // The link to the service (options it is told of, run-log resets); may be null.
    CServiceLink* link = nullptr;
    // The restore login and the first-start question (the real dialogs unless a test says).
    LoginPrompt login = ShowUserLogin;
    StartupPrompt startupPrompt = ShowStartupPrompt;
    // Opens the About box (the application's command).
    std::function<void()> about;
};

class CMainFrame : public QMainWindow {
    Q_OBJECT

  public:
    static constexpr int kMinimumWidth = 760;
    static constexpr int kMinimumHeight = 560;

    explicit CMainFrame(CMainFrameContext context, QWidget* parent = nullptr);
    ~CMainFrame() override;

    // Builds the frame: title, theme, status bar, ribbon, docking bars and view; starts the
    // task host, the clock and the notice thread; posts the create-task command when there is
    // no task yet and the first-start question when it is due. 0, or -1 when a part cannot be
    // made.
    int OnCreate();

    // Minimising (kScMinimize): into the tray where there is one, else an ordinary minimise.
    // Other commands: nothing of the frame's own.
    void OnSysCommand(int command);
    // The tray's mouse messages (icon kTrayIconId): a left click or double click brings the
    // window back after the restore login; a right click opens the tray menu. 0.
    int OnTrayNotify(int iconId, int mouseMessage);
    // Restores the window; 1 restore, 0 stay hidden (a restore login cancelled or already open).
    int CheckRestoreLogin();
    // The hot key and a second start of the program: restore the window (posted).
    void OnHotKey();
    int OnActivateInstance();
    // The clock's tick: the clock pane shows the time, the service panel follows the service;
    // a new day (seconds / 86400 of the local clock) is announced (dayChanged).
    void OnTimer(int timerId);
    void OnApplicationLook(int command);
    void OnUpdateApplicationLook();
    void OnStatusLink();
    // The first-start question (posted by OnCreate). 0.
    int OnFirstStartPrompt();
    // A command of the main window (the ribbon's, the context menus', the tray menu's, the
    // task list's double click): asks the confirmations, opens the dialogs, applies and saves
    // what they return and calls the task list. Commands without a handler do nothing.
    void OnRibbonCommand(int id);
    // True when the command has a handler here (a command whose dialog slot is empty has
    // none); a command without one stays disabled.
    bool CommandHandled(int id) const;
    // The command-state pass: the task list decides the task commands, then the frame its
    // own (OnUpdateCommandUI); the actions take the result. Runs on every change of the
    // selection, the rows, the run states, the category and the bars' visibility.
    void OnUpdateRibbonCommand();
    // The frame's part: the service panel (it reads the service state, ReadServiceState; its
    // commands are disabled while the service is not available), the check marks of the two
    // pane switches, and every command without a handler disabled.
    void OnUpdateCommandUI(CCmdUIList& commands);
    // The task list's current row changed: announced to the task-log pane (taskSelected).
    void OnTaskSelChanged(int32_t taskId);

    // The close of the program: the question ("Quit the application and stop all tasks?"
    // while this process runs a task, else "Quit the application?"); on Yes every local run
    // stops, then the clock, the notice thread, the hot key, the task host, and the data files
    // are saved. True when the frame closed (closed() was emitted), false when the user said
    // No.
    bool OnClose();
    // A log-off: while a task runs and the options' ShutdownWithRunning is 1, asks whether to
    // stop the tasks (when `mayAsk`; without it the log-off goes on); No refuses the log-off
    // (false). Otherwise closes as OnClose does without its question. True when closed.
    bool OnQueryEndSession(bool mayAsk);
    // A termination signal: closes as a log-off without any question.
    void EndSession();
    // The program ends without its windows (the display went away and Qt ends the process):
    // stops the runs and the task host and saves the data files, failures on standard error.
    // Touches no window.
    void EndWithoutWindow();

    // The docking bars and their panes: a pane set here replaces the bar's placeholder.
    QDockWidget* TaskGroupBar() const { return taskGroupBar_; }
    QDockWidget* ErrorReportBar() const { return errorReportBar_; }
    QDockWidget* TaskLogBar() const { return taskLogBar_; }
    void SetBarPane(QDockWidget* bar, QWidget* pane);
    CTarnwellView* View() const { return view_; }
    // The panes of the docking bars (MainFramePanes.cpp); null before OnCreate.
    CTaskGroupBar* TaskGroupPane() const { return taskGroupPane_; }
    CErrorReportBarDlg* ErrorReportPane() const { return errorReportPane_; }
    CTaskLogsBarDlg* TaskLogPane() const { return taskLogPane_; }
    // The open Backup History and Task Logs dialogs; null while none is open.
    CBackupHistoryDlg* BackupHistoryDialog() const;
    CTaskLogsDlg* TaskLogsDialog() const;
    CGlobalHotKey& HotKey() { return hotKey_; }
    CTaskHostBridge& Bridge() { return *context_.bridge; }
    // The task list inside the view; null before OnCreate.
    CTaskListDlg* TaskList() const;
    CRibbonBar* Ribbon() const { return ribbon_; }
    CRibbonMainPanel* ApplicationPanel() const { return mainPanel_; }
    QToolButton* SkinButton() const { return skinButton_; }
    // The action of a command (every command of the main window, and the themes); null for
    // others.
    QAction* CommandAction(int id) const;
    // What the create-task dialog does on this window.
    CTaskWindowCallbacks WindowCallbacks();
    // For tests: how long a stop before an edit waits for the task to show stopped.
    void SetStopWaitBound(std::chrono::milliseconds bound) { stopWaitBound_ = bound; }

    // For tests: whether minimising uses the tray (by default: a tray exists).
    void SetTrayAvailable(bool available) { trayAvailable_ = available; }
    bool WindowShown() const { return windowShown_ != 0; }
    int HiddenPanes() const { return hiddenPanes_; }
    QString ClockText() const;
    bool IsClosed() const { return closed_; }

  signals:
    // The local day changed (and at the first tick): the task list purges expired run logs.
    void dayChanged();
    // The colour theme changed.
    void themeChanged(int command);
    // The task list's current task (-1 for none), for the task-log pane.
    void taskSelected(int32_t taskId);
    // The options' date or time format changed: the times shown are due again.
    void displayFormatChanged();
    // The frame has closed: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    // The clock pane shows the current time in the options' format.
    void ShowClockTime();
    int CreateStatusBar();
    int CreateRibbon();
    int CreateDockingBars();
    void CreateCommandActions();
    void ConnectTaskList();
    // The panes of the docking bars, tied to the task list (MainFramePanes.cpp).
    void CreatePanes();
    // The commands that go to the task list's removal and file operations and the two task
    // dialogs (IsPaneCommand).
    static bool IsPaneCommand(int id);
    void RunPaneCommand(int id);
    void OpenBackupHistory(int32_t taskId);
    // The Task Logs dialog of the task; `reload`: the task's newest run log is read again
    // afterwards and the task-log pane refilled when it changed.
    void OpenTaskLogs(int32_t taskId, bool reload);

    // Ribbon elements, each with its texts from `section` split at "\n".
    QToolButton* MakeRibbonButton(CRibbonPanel* panel, int id, bool large);
    QLabel* MakeRibbonLabel(const QString& section, int id);
    QCheckBox* MakeRibbonCheckBox(CRibbonPanel* panel, int id);
    QToolButton* MakeMainPanelButton(int id, QMenu* items = nullptr);
    QWidget* MakeServiceStatusEdit(const QString& section);
    QComboBox* MakeServiceStartModeCombo(const QString& section);
    void AddThemeButton();
    CRibbonCategory* AddRibbonCategory(int nameId, const char* keyTip);
    CRibbonPanel* AddRibbonPanel(CRibbonCategory* category, int nameId);

    // The commands.
    void NewTask(int preselectedType);
    // False when the start-up could not read the data files: the window then writes nothing
    // (CDataFileGuard::MayWrite).
    bool MayWrite() const;
    void EditSelectedTask();
    // Asks whether to make the next backup of an open incremental or differential chain a
    // full one (the edited task keeps that backup type); Yes closes the chain.
    void AskFullBackupAgain(const CTaskRecord& before, const CTaskRecord& edited);
    // After the edit sheet: a task with a schedule that is stopped now is started by its
    // schedule, at once when it waited before the edit (`waited`), else when the user agrees.
    void StartScheduleAfterEdit(const CTaskItemList::ItemPtr& item, bool waited);
    // The background service's state as the task role and the service link show it: 4
    // (running) while the service holds the role and answers on its sockets, 2 (starting)
    // while it answers but this process still holds the role, else 1 (stopped).
    int ReadServiceState() const;
    void RunTaskListCommand(int id);
    void GeneralOptions();
    void WorkForOptions();
    void OptionCommand(int id);
    void SavedConnections();
    void ToggleBar(QDockWidget* bar);
    // Saves the options; a failure says "Failed to save the system options file!". True when
    // saved.
    bool SaveOptionsOrSay();
    // A command whose result could not be saved (MayWrite false) is refused before its dialog
    // opens, always in the same words (NothingSavedText). True when it was refused.
    bool RefusedUnsaved();
    // While the service runs the tasks, it is told the options' WorkForUser.
    void TellService();
    void BuildTrayMenu();
    void UpdateTrayIcon(int action);
    void RestoreFromTray();
    void PostTrayRestore();
    // The questions' common end: the clock, the hot key and the tray icon go, then
    // StopAndSave; the frame hides and closed() is emitted.
    void ShutDown(bool withBoxes);
    // Stops every task when this process hosts the tasks; as the service's client, none.
    void StopHostedTasks();
    // Stops the notice thread and the task host and saves the data files; `withBoxes` shows
    // failed saves in message boxes (else on standard error).
    void StopAndSave(bool withBoxes);
    void StartTaskHost();
    // The web-notice thread: started by OnCreate, stopped by the close.
    void StartNoticeThread();
    void StopNoticeThread();
    // A notice came from the notice thread: shown in its popup (or its time stamp stored).
    int OnNoticeReady(const CNoticeReply& reply);

    CMainFrameContext context_;
    CGlobalHotKey hotKey_;
    CNoticeThread noticeThread_;
    CTarnwellView* view_ = nullptr;
    CRibbonBar* ribbon_ = nullptr;
    CRibbonMainPanel* mainPanel_ = nullptr;
    QToolButton* skinButton_ = nullptr;
    QComboBox* serviceStartModeCombo_ = nullptr;
    QLabel* statusLink_ = nullptr;
    QString statusLinkAddress_;
    QLabel* clockPane_ = nullptr;
    QDockWidget* taskGroupBar_ = nullptr;
    QDockWidget* errorReportBar_ = nullptr;
    QDockWidget* taskLogBar_ = nullptr;
    CTaskGroupBar* taskGroupPane_ = nullptr;
    CErrorReportBarDlg* errorReportPane_ = nullptr;
    CTaskLogsBarDlg* taskLogPane_ = nullptr;
    QPointer<CBackupHistoryDlg> historyDlg_;
    QPointer<CTaskLogsDlg> taskLogsDlg_;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::map<int, QAction*> actions_;
    int clockTimer_ = 0;
    int64_t lastDay_ = 0;
    int windowShown_ = 1;
    int restoreLoginOpen_ = 0;
    int hiddenPanes_ = 0;
    // The service panel's fields. The state follows the service (ReadServiceState); nothing
    // controls the service from here, so the panel's commands stay disabled.
    int serviceState_ = 1;
    int serviceStartMode_ = 0;
    int serviceAvailable_ = 0;
    int serviceRights_ = 1;
    std::chrono::milliseconds stopWaitBound_{10000};
    Qt::WindowStates stateBeforeTray_ = Qt::WindowNoState;
    bool trayAvailable_;
    bool hidingToTray_ = false;
    bool closing_ = false;
    bool closed_ = false;
};

// Bits of the hidden panes.
inline constexpr int kHiddenErrorReportBar = 1;
inline constexpr int kHiddenTaskLogBar = 2;
