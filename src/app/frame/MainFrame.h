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
#include <cstdint>
#include <map>

#include "app/dialogs/StartupPromptDlg.h"
#include "app/dialogs/UserLoginDlg.h"
#include "app/frame/GlobalHotKey.h"
#include "app/notices/NoticeThread.h"

class CDataFileGuard;
class CDataFolderLock;
class CTarnwellView;
class CTaskHost;
class CTaskHostBridge;
class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QSystemTrayIcon;
struct CBaseFolders;
struct CTaskDialogFactory;

// What the frame works with; none of it is owned, all of it outlives the frame.
struct CMainFrameContext {
    CTaskHost* host = nullptr;
    CTaskHostBridge* bridge = nullptr;
    CDataFileGuard* guard = nullptr;
    CDataFolderLock* dataFolderLock = nullptr;
    const CBaseFolders* folders = nullptr;
    CTaskDialogFactory* dialogs = nullptr;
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
    // The clock's tick: the clock pane shows the time; a new day (seconds / 86400 of the
    // local clock) is announced (dayChanged).
    void OnTimer(int timerId);
    void OnApplicationLook(int command);
    void OnUpdateApplicationLook();
    void OnStatusLink();
    // The first-start question (posted by OnCreate). 0.
    int OnFirstStartPrompt();
    // A command of the frame (the ribbon's, the tray menu's). Handles the create-task,
    // restore, exit, About and theme commands.
    void OnRibbonCommand(int id);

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
    CGlobalHotKey& HotKey() { return hotKey_; }
    CTaskHostBridge& Bridge() { return *context_.bridge; }
    // The action of a command made by the frame (restore, exit, themes); null for others.
    QAction* CommandAction(int id) const;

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
    // The frame has closed: the program ends.
    void closed();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

  private:
    int CreateStatusBar();
    int CreateRibbon();
    int CreateDockingBars();
    void CreateCommandActions();
    void BuildTrayMenu();
    void UpdateTrayIcon(int action);
    void RestoreFromTray();
    void PostTrayRestore();
    // The questions' common end: the clock, the hot key and the tray icon go, then
    // StopAndSave; the frame hides and closed() is emitted.
    void ShutDown(bool withBoxes);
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
    QLabel* statusLink_ = nullptr;
    QString statusLinkAddress_;
    QLabel* clockPane_ = nullptr;
    QDockWidget* taskGroupBar_ = nullptr;
    QDockWidget* errorReportBar_ = nullptr;
    QDockWidget* taskLogBar_ = nullptr;
    QMenu* trayMenu_ = nullptr;
    QSystemTrayIcon* trayIcon_ = nullptr;
    std::map<int, QAction*> actions_;
    int clockTimer_ = 0;
    int64_t lastDay_ = 0;
    int windowShown_ = 1;
    int restoreLoginOpen_ = 0;
    int hiddenPanes_ = 0;
    Qt::WindowStates stateBeforeTray_ = Qt::WindowNoState;
    bool trayAvailable_;
    bool hidingToTray_ = false;
    bool closing_ = false;
    bool closed_ = false;
};

// Bits of the hidden panes.
inline constexpr int kHiddenErrorReportBar = 1;
inline constexpr int kHiddenTaskLogBar = 2;
