#include "app/frame/MainFrame.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QTimerEvent>
#include <cstdio>

#include "app/DataFileGuard.h"
#include "app/DesktopLinks.h"
#include "app/LocalClock.h"
#include "app/TarnwellView.h"
#include "app/Themes.h"
#include "app/frame/DataFileSaves.h"
#include "app/frame/FrameIds.h"
#include "app/frame/TaskHostBridge.h"
#include "app/frame/ThemeCommands.h"
#include "app/frame/UiStringPieces.h"
#include "app/notices/NoticeReady.h"
#include "app/panes/TaskListDlg.h"
#include "app/startup/AutoStartup.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "model/TimeHelpers.h"
#include "tasks/host/TaskHost.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/TaskDialogSeam.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"
#include "uikit/UiSettings.h"
#include "uikit/UiStringTable.h"

namespace {

constexpr char kQuitAndStopQuestion[] = "Quit the application and stop all tasks?";
constexpr char kQuitQuestion[] = "Quit the application?";
constexpr char kEndSessionQuestion[] =
    "You can't shut down/log off/suspend when some tasks are running.\n\n"
    "Do you want to stop all of the tasks and shut down/log off/suspend immediately?";
// Sets the clock pane's width.
constexpr char kClockSample[] = " Mon, Jan 27, Year 08:00:00 PM ";
constexpr int kTrayTipLength = 128;
constexpr int kTrayBalloonTitleLength = 64;
constexpr int kTrayBalloonMs = 2000;
constexpr int kTaskGroupBarWidth = 140;
constexpr int kBottomBarHeight = 200;

// A task of this process or of the service is running or waiting for its run.
bool AnyTaskActive() {
    for (const CTaskItemList::ItemPtr& item : g_TaskItemList.Items()) {
        const int32_t state = item->RunState.load();
        if (state == kTaskRunning || state == kTaskWaiting)
            return true;
    }
    return false;
}

bool AnyTaskRunning() {
    for (const CTaskItemList::ItemPtr& item : g_TaskItemList.Items()) {
        if (item->RunState.load() == kTaskRunning)
            return true;
    }
    return false;
}

}  // namespace

CMainFrame::CMainFrame(CMainFrameContext context, QWidget* parent)
    : QMainWindow(parent),
      context_(std::move(context)),
      trayAvailable_(QSystemTrayIcon::isSystemTrayAvailable()) {
    connect(&hotKey_, &CGlobalHotKey::activated, this, &CMainFrame::OnHotKey);
}

CMainFrame::~CMainFrame() {
    // The children hide as the window goes; what they announce then reaches no frame.
    for (QObject* child :
         std::initializer_list<QObject*>{errorReportBar_, taskLogBar_, TaskList()}) {
        if (child != nullptr)
            child->disconnect(this);
    }
    if (trayIcon_ != nullptr)
        trayIcon_->hide();
}

int CMainFrame::OnCreate() {
    setWindowTitle(QString::fromLatin1(kMessageBoxCaption));
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    resize(kMinimumWidth, kMinimumHeight);
    OnApplicationLook(CurrentTheme());
    CreateCommandActions();
    if (CreateStatusBar() == 0 || CreateRibbon() == 0 || CreateDockingBars() == 0)
        return -1;
    view_ = new CTarnwellView(this);
    setCentralWidget(view_);
    view_->OnInitialUpdate(*context_.host, [this](int id) { return CommandAction(id); });
    ConnectTaskList();
    CreatePanes();
    StartTaskHost();
    StartNoticeThread();
    OnUpdateRibbonCommand();
    // One after the other: a modal dialog runs the events that are due, so a second queued
    // call would put its question over the first one's dialog.
    // Data files that are there but cannot be read make no first start: their tasks are
    // unknown, and none could be made.
    const bool firstStart = g_TaskItemList.Count() == 0 && MayWrite();
    // Options the start-up could not read are not the user's: their answer to the start-at-
    // log-in question is unknown, and no answer could be stored.
    const CSystemOptions options = g_SystemOptions.Snapshot();
    const bool askStartup = MayWrite() && options.ShowStartup == 1 && options.AutoStartup == 0;
    if (firstStart || askStartup) {
        QMetaObject::invokeMethod(
            this,
            [this, firstStart, askStartup] {
                if (firstStart)
                    OnRibbonCommand(kIdNewTask);
                if (askStartup && !closed_)
                    OnFirstStartPrompt();
            },
            Qt::QueuedConnection);
    }
    return 0;
}

int CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    if (bar == nullptr)
        return 0;
    const QStringList link = UiStringPieces(QStringLiteral("StatusBar"), kIdStatusLink, 3);
    statusLink_ = new QLabel(bar);
    SetControlId(statusLink_, kIdStatusLink);
    statusLink_->setTextFormat(Qt::RichText);
    statusLink_->setText(QStringLiteral("<a href=\"#\">%1</a>").arg(link[0].toHtmlEscaped()));
    statusLink_->setToolTip(link[2]);
    statusLinkAddress_ = link[1];
    connect(statusLink_, &QLabel::linkActivated, this, [this] { OnStatusLink(); });
    bar->addWidget(statusLink_);

    const QStringList clock = UiStringPieces(QStringLiteral("StatusBar"), kIdClockPane, 2);
    clockPane_ = new QLabel(QString::fromLatin1(kClockSample), bar);
    SetControlId(clockPane_, kIdClockPane);
    clockPane_->setToolTip(clock[0]);
    clockPane_->setStatusTip(clock[1]);
    clockPane_->setAlignment(Qt::AlignCenter);
    clockPane_->setMinimumWidth(clockPane_->fontMetrics().horizontalAdvance(clockPane_->text()));
    ShowClockTime();  // the sample only sets the width: the time shows from the start
    bar->addPermanentWidget(clockPane_);
    clockTimer_ = startTimer(kClockPeriodMs);
    return 1;
}

int CMainFrame::CreateDockingBars() {
    CUiStringSection strings;
    FindUiStringSection(QStringLiteral("ControlBar"), strings);
    auto makeBar = [&](int id, const char* name) {
        auto* bar = new QDockWidget(strings.GetText(unsigned(id)), this);
        bar->setObjectName(QLatin1String(name));
        SetControlId(bar, id);
        bar->setWidget(new QWidget(bar));
        return bar;
    };
    taskGroupBar_ = makeBar(kIdTaskGroupBar, "TaskGroupBar");
    taskGroupBar_->setAllowedAreas(Qt::AllDockWidgetAreas);
    addDockWidget(Qt::LeftDockWidgetArea, taskGroupBar_);

    taskLogBar_ = makeBar(kIdTaskLogBar, "TaskLogBar");
    taskLogBar_->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    taskLogBar_->setWindowIcon(AppImage(kAppImageLog));
    addDockWidget(Qt::BottomDockWidgetArea, taskLogBar_);

    errorReportBar_ = makeBar(kIdErrorReportBar, "ErrorReportBar");
    errorReportBar_->setAllowedAreas(Qt::TopDockWidgetArea | Qt::BottomDockWidgetArea);
    errorReportBar_->setWindowIcon(AppImage(kAppImageError));
    tabifyDockWidget(taskLogBar_, errorReportBar_);
    taskLogBar_->raise();

    setDockOptions(AnimatedDocks | AllowNestedDocks | AllowTabbedDocks);
    resizeDocks({taskGroupBar_}, {kTaskGroupBarWidth}, Qt::Horizontal);
    resizeDocks({taskLogBar_}, {kBottomBarHeight}, Qt::Vertical);
    return 1;
}

void CMainFrame::SetBarPane(QDockWidget* bar, QWidget* pane) {
    if (bar == nullptr)
        return;
    QWidget* old = bar->widget();
    bar->setWidget(pane);
    if (old != nullptr && old != pane)
        old->deleteLater();
}

void CMainFrame::StartTaskHost() {
    // A window that could not read its data files runs no task: it leaves the task role to
    // the service or a command-line run, whoever comes, and only follows a service.
    context_.host->SetMayRunTasks(MayWrite());
    // Once this process runs the tasks, its scheduled tasks wait for their times (when the
    // service runs them, it does).
    if (context_.host->StartTaskHost(1) == 1)
        context_.host->StartScheduledTasks();
}

void CMainFrame::StartNoticeThread() {
    // The built-in web host is a reserved name that reaches no one: a build that does not
    // name a real one asks nothing of anyone, not even a name server.
    const QString webHost = WebHostSetting();
    if (webHost == QLatin1String(kDefaultWebHost))
        return;
    connect(&noticeThread_, &CNoticeThread::NoticeReady, this, &CMainFrame::OnNoticeReady,
            Qt::UniqueConnection);
    noticeThread_.StartNoticeThread(
        {webHost.toStdString(), g_DataFolder.Get(), g_SystemOptions.Snapshot().NotifyTime, ""});
}

void CMainFrame::StopNoticeThread() {
    noticeThread_.StopNoticeThread();
}

int CMainFrame::OnNoticeReady(const CNoticeReply& reply) {
    return HandleNoticeReady(this, reply, noticeThread_, [this] {
        if (!MayWrite())
            return;
        if (SaveOptionsFile(*context_.guard, g_SystemOptions.Snapshot()) == 0)
            AppMessageBox(this, QString::fromLatin1(kOptionsSaveFailedText), kMbOk | kMbIconError);
    });
}

void CMainFrame::OnSysCommand(int command) {
    if (command != kScMinimize)
        return;
    if (!trayAvailable_) {
        showMinimized();
        return;
    }
    if (trayMenu_ == nullptr)
        BuildTrayMenu();
    hidingToTray_ = true;
    stateBeforeTray_ = windowState() & ~Qt::WindowMinimized;
    hide();
    setWindowState(stateBeforeTray_);
    hidingToTray_ = false;
    hiddenPanes_ = 0;
    if (!errorReportBar_->isHidden()) {
        hiddenPanes_ |= kHiddenErrorReportBar;
        errorReportBar_->hide();
    }
    if (!taskLogBar_->isHidden()) {
        hiddenPanes_ |= kHiddenTaskLogBar;
        taskLogBar_->hide();
    }
    UpdateTrayIcon(kNimAdd);
    windowShown_ = 0;
}

void CMainFrame::BuildTrayMenu() {
    trayMenu_ = new QMenu(this);
    trayMenu_->addAction(CommandAction(kIdRestoreWindow));
    trayMenu_->addSeparator();
    trayMenu_->addAction(CommandAction(kIdAppExit));
}

void CMainFrame::UpdateTrayIcon(int action) {
    if (action == kNimDelete) {
        if (trayIcon_ != nullptr)
            trayIcon_->hide();
        return;
    }
    if (trayIcon_ == nullptr) {
        trayIcon_ = new QSystemTrayIcon(this);
        connect(trayIcon_, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::Trigger)
                        OnTrayNotify(kTrayIconId, kTrayLeftButtonDown);
                    else if (reason == QSystemTrayIcon::DoubleClick)
                        OnTrayNotify(kTrayIconId, kTrayLeftDoubleClick);
                });
    }
    const QString title = windowTitle();
    trayIcon_->setIcon(QIcon(QString::fromLatin1(kProgramIcon)));
    trayIcon_->setToolTip(title.left(kTrayTipLength));
    trayIcon_->setContextMenu(trayMenu_);
    trayIcon_->show();
    CUiStringSection notice;
    FindUiStringSection(QStringLiteral("Notice"), notice);
    trayIcon_->showMessage(title.left(kTrayBalloonTitleLength), notice.GetText(kIdTrayBalloonText),
                           QSystemTrayIcon::Information, kTrayBalloonMs);
}

int CMainFrame::OnTrayNotify(int iconId, int mouseMessage) {
    if (iconId != kTrayIconId)
        return 0;
    if (mouseMessage == kTrayLeftButtonDown || mouseMessage == kTrayLeftDoubleClick) {
        if (CheckRestoreLogin() == 1)
            RestoreFromTray();
    } else if (mouseMessage == kTrayRightButtonDown) {
        if (trayMenu_ == nullptr)
            BuildTrayMenu();
        trayMenu_->popup(QCursor::pos());
    }
    return 0;
}

int CMainFrame::CheckRestoreLogin() {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    if (windowShown_ == 1 || !LoginRequired(options))
        return 1;
    if (restoreLoginOpen_ == 1)
        return 0;
    restoreLoginOpen_ = 1;
    // A wrong pair keeps the login open without a message.
    const int answer = context_.login(
        nullptr, [&options](QWidget*, const std::string& userName, const std::string& password) {
            return LoginMatches(options, userName, password);
        });
    restoreLoginOpen_ = 0;
    return answer == kIdOk ? 1 : 0;
}

void CMainFrame::RestoreFromTray() {
    if (closed_)
        return;
    UpdateTrayIcon(kNimDelete);
    if (isHidden()) {
        setWindowState(stateBeforeTray_);
        show();
    } else if (isMinimized()) {
        setWindowState(windowState() & ~Qt::WindowMinimized);
    }
    if (hiddenPanes_ & kHiddenErrorReportBar)
        errorReportBar_->show();
    if (hiddenPanes_ & kHiddenTaskLogBar)
        taskLogBar_->show();
    windowShown_ = 1;
    raise();
    activateWindow();
}

void CMainFrame::PostTrayRestore() {
    QMetaObject::invokeMethod(
        this, [this] { OnTrayNotify(kTrayIconId, kTrayLeftButtonDown); }, Qt::QueuedConnection);
}

void CMainFrame::OnHotKey() {
    PostTrayRestore();
}

int CMainFrame::OnActivateInstance() {
    PostTrayRestore();
    return 0;
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() == clockTimer_)
        OnTimer(kClockTimerId);
    else
        QMainWindow::timerEvent(event);
}

void CMainFrame::OnTimer(int timerId) {
    if (timerId != kClockTimerId)
        return;
    ShowClockTime();
    // A service that starts answers before it holds the role, which tells nothing else.
    if (ReadServiceState() != serviceState_)
        OnUpdateRibbonCommand();
    const int64_t day = GetCurrentLocalTime64() / 86400;
    if (day != lastDay_) {
        lastDay_ = day;
        emit dayChanged();
    }
}

void CMainFrame::ShowClockTime() {
    if (clockPane_ == nullptr)
        return;
    const CSystemOptions options = g_SystemOptions.Snapshot();
    const QString text = QString::fromStdString(FormatLocalDateTime(
        UiServices().clock->CurrentTime(), options.DataFormat, options.TimeFormat));
    clockPane_->setText(u' ' + text + u' ');
    clockPane_->setToolTip(text);
    clockPane_->setStatusTip(text);
}

QString CMainFrame::ClockText() const {
    return clockPane_ != nullptr ? clockPane_->text().trimmed() : QString();
}

void CMainFrame::OnApplicationLook(int command) {
    ApplyTheme(command);
    // A window that cannot read its data files keeps the look for the session only.
    if (MayWrite())
        StoreTheme(command);
    OnUpdateApplicationLook();
    emit themeChanged(command);
    update();
}

void CMainFrame::OnUpdateApplicationLook() {
    const int current = CurrentTheme();
    for (const TThemeCommand& theme : kThemeCommands) {
        if (QAction* action = CommandAction(theme.id))
            action->setChecked(theme.id == current);
    }
}

void CMainFrame::OnStatusLink() {
    OpenUrl(this, statusLinkAddress_);
}

int CMainFrame::OnFirstStartPrompt() {
    if (!MayWrite())
        return 0;
    CSystemOptions options = g_SystemOptions.Snapshot();
    int dontAsk = options.ShowStartup == 0 ? 1 : 0;
    bool changed = false;
    if (context_.startupPrompt(this, dontAsk) == kIdOk) {
        options.AutoStartup = 1;
        SetAutoStartup(1);
        changed = true;
    }
    const int32_t showStartup = dontAsk != 0 ? 0 : 1;
    if (showStartup != options.ShowStartup) {
        options.ShowStartup = showStartup;
        changed = true;
    }
    if (changed) {
        g_SystemOptions.Update([&](CSystemOptions& stored) {
            stored.AutoStartup = options.AutoStartup;
            stored.ShowStartup = options.ShowStartup;
        });
        if (SaveOptionsFile(*context_.guard, g_SystemOptions.Snapshot()) == 0)
            AppMessageBox(this, QString::fromLatin1(kOptionsSaveFailedText), kMbOk | kMbIconError);
    }
    return 0;
}

bool CMainFrame::MayWrite() const {
    return context_.guard == nullptr || context_.guard->MayWrite();
}

bool CMainFrame::OnClose() {
    if (closed_ || closing_)
        return closed_;
    const bool localRuns = context_.host->IsHost() == 1 && AnyTaskActive();
    const QString question = QString::fromLatin1(localRuns ? kQuitAndStopQuestion : kQuitQuestion);
    if (AppMessageBox(this, question, kMbYesNo | kMbIconQuestion) != kIdYes)
        return false;
    if (closed_ || closing_)  // a log-off came while the question was open
        return closed_;
    closing_ = true;
    StopHostedTasks();
    ShutDown(true);
    return true;
}

bool CMainFrame::OnQueryEndSession(bool mayAsk) {
    if (closed_ || closing_)
        return true;
    const CSystemOptions options = g_SystemOptions.Snapshot();
    if (mayAsk && options.ShutdownWithRunning == 1 && AnyTaskRunning() &&
        AppMessageBox(this, QString::fromLatin1(kEndSessionQuestion), kMbYesNo | kMbIconQuestion) !=
            kIdYes)
        return false;
    EndSession();
    return closed_;
}

void CMainFrame::EndSession() {
    if (closed_ || closing_)
        return;
    closing_ = true;
    hotKey_.Unregister();
    StopHostedTasks();
    ShutDown(false);
}

void CMainFrame::StopHostedTasks() {
    // Every local run ends before the host stops. As the service's client the tasks are the
    // service's: a stop sent for each would end its runs and schedules with this program.
    if (context_.host->IsHost() == 1)
        context_.host->StopAllTasks();
}

void CMainFrame::EndWithoutWindow() {
    if (closed_ || closing_)
        return;
    closing_ = true;
    context_.bridge->Detach();
    StopHostedTasks();
    StopAndSave(false);
}

void CMainFrame::ShutDown(bool withBoxes) {
    killTimer(clockTimer_);
    clockTimer_ = 0;
    hotKey_.Unregister();
    UpdateTrayIcon(kNimDelete);
    StopAndSave(withBoxes);
    hide();
    emit closed();
}

void CMainFrame::StopAndSave(bool withBoxes) {
    auto report = [&](const char* text) {
        if (withBoxes)
            AppMessageBox(this, QString::fromLatin1(text), kMbOk | kMbIconError);
        else
            std::fprintf(stderr, "brisklyn: %s\n", text);
    };
    StopNoticeThread();
    // The host's log writer has written every record once it stops; the error records of
    // those still wait in LogViewQueue and join g_ErrorReports before errors.rpt is written.
    context_.host->StopTaskHost(1);
    context_.bridge->DrainLogViewQueue();
    context_.bridge->Detach();
    // A window that could not read its data files writes none of them: the start-up said so,
    // and what it holds would only replace the user's files with defaults and empty lists.
    if (!MayWrite()) {
        closed_ = true;
        return;
    }
    const CDataFileGuard& guard = *context_.guard;
    // A file the start-up could not read is left alone on purpose (the start-up said so): its
    // save is not a failure to report.
    const std::string data = g_DataFolder.Get();
    auto save = [&](int saved, const std::string& path, const char* failed) {
        if (saved == 0 && !guard.IsKept(path))
            report(failed);
    };
    save(SaveTaskListOnClose(guard), data + kTaskListFileName, kTaskListSaveFailedText);
    save(SaveConnectionsOnClose(guard), data + kConnectionsFileName, kConnectionsSaveFailedText);
    save(SaveErrorReportsOnClose(guard), data + kLogsFolderName + kErrorReportsFileName,
         kErrorReportsSaveFailedText);
    save(SaveOptionsFile(guard, g_SystemOptions.Snapshot()), data + kOptionsFileName,
         kOptionsSaveFailedText);
    closed_ = true;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (closed_ || OnClose())
        event->accept();
    else
        event->ignore();
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && trayAvailable_ && !hidingToTray_ &&
        isMinimized() && isVisible()) {
        QMetaObject::invokeMethod(
            this, [this] { OnSysCommand(kScMinimize); }, Qt::QueuedConnection);
    }
}
