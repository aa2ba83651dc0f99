// The main window's commands: which are enabled (dialog slots, selection, the bars), the
// questions of the task commands, the edit with its stop and history question, the option
// commands with their saves, the pane switches, the web pages, the context menus and the
// double click; and the pictures of the ribbon, its menu and the rows in every state.
#include <QAction>
#include <QCheckBox>
#include <QDockWidget>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <atomic>
#include <ctime>

#include "app/frame/FrameIds.h"
#include "app/frame/RibbonBar.h"
#include "app/panes/TaskListDlg.h"
#include "datafiles/BackupHistoryFile.h"
#include "datafiles/ConnectionsFile.h"
#include "datafiles/TaskListFile.h"
#include "model/SavedConnections.h"
#include "model/TimeHelpers.h"
#include "platform/LocalSocket.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "support/MainFrameFixture.h"
#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"

using apptest::FrameFixture;
using apptest::kFailsAtOnce;
using apptest::kRunUntilStopped;
using apptest::ReadBytes;
using apptest::Texts;
using ItemPtr = CTaskItemList::ItemPtr;

namespace {

constexpr int64_t kFriday = 1704462310;          // Friday 2024-01-05 13:45:10 UTC
constexpr int64_t kFridayMinute = kFriday - 10;  // 13:45:00, where schedules count minutes

// Every dialog slot filled with a fake that counts its calls and answers OK.
struct FakeDialogs {
    int created = 0;
    int edited = 0;
    int managed = 0;
    // What the edit sheet does to the record before it answers OK. By default it leaves the record
    // alone. It is looked up when the sheet is called, so a test may set it before or after
    // Install.
    std::function<void(CTaskRecord&)> edit = [](CTaskRecord&) {};

    // The functions keep a pointer to this object, so it has to live as long as the dialogs can be
    // called. A test that needs another answer replaces the single slot after this call.
    void Install(CTaskDialogFactory& dialogs) {
        dialogs.createTask = [this](QWidget*, int, const CTaskWindowCallbacks&) {
            ++created;
            return 1;
        };
        dialogs.editTask = [this](QWidget*, CTaskRecord& task) {
            ++edited;
            edit(task);
            return true;
        };
        dialogs.generalOptions = [](QWidget*, CSystemOptions& o) {
            o.DataFormat = 0;
            return true;
        };
        dialogs.dataFolderOptions = [](QWidget*, std::string& path) {
            path = "/srv/backups/";
            return true;
        };
        // The three numbers differ from one another, so a mix-up of the fields on their way to the
        // options file would show.
        dialogs.taskLogOptions = [](QWidget*, int32_t& method, int32_t& times, int32_t& days) {
            method = 2;
            times = 5;
            days = 6;
            return true;
        };
        dialogs.workForOptions = [](QWidget*, int32_t& value) {
            value = 1;
            return true;
        };
        dialogs.smtpOptions = [](QWidget*, int32_t& use, CSmtpServerBlock& server,
                                 CMailMessageBlock&) {
            use = 1;
            server.Host = "smtp.example";
            return true;
        };
        dialogs.ftpOptions = [](QWidget*, CFtpConnectBlock& ftp) {
            ftp.Host = "ftp.example";
            return true;
        };
        dialogs.connectionManager = [this](QWidget*) { ++managed; };
    }
};

// A task host's clock that stands still until the test moves it, and a task type whose runs
// it counts, with the clock's time of the last.
struct ScheduleClock {
    // AddDailyTask gives its tasks this type, which is what leads their runs to the counting
    // driver set in the constructor.
    static constexpr int kCountedType = kTaskBackupToServer;
    // The counters and the time are atomic because the test's thread shares them with the schedule
    // timer's thread and the driver's runs.
    std::atomic<int64_t> now{kFriday};
    std::atomic<int> runs{0};
    std::atomic<int64_t> lastRunAt{0};
    // Reads of the clock off the UI thread: the schedule timer's, once a tick.
    std::atomic<int> timerReads{0};
    FrameFixture& f;

    // Sets the date format and the 12-hour clock that the expected row texts use, then puts the
    // clock and the driver into the host. It comes before AddDailyTask and Make in the tests, so
    // the start-up already schedules by the standing clock.
    explicit ScheduleClock(FrameFixture& fixture) : f(fixture) {
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.DataFormat = 2;
            o.TimeFormat = 1;
        });
        // Reads from the UI thread are left out of the count. A list refresh may ask for the time
        // as well, and PassTicksAt would take that for a tick of the timer.
        f.host.SetClock([this] {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++timerReads;
            return now.load();
        });
        f.host.SetTaskDriver(kCountedType,
                             [this](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
                                 // The time is stored before the count goes up, so a test that
                                 // sees the new count also reads the time that belongs to it.
                                 lastRunAt = now.load();
                                 ++runs;
                                 return int(kTaskRunSucceeded);
                             });
    }
    // Moves the clock to `at` and waits until the schedule timer has acted on that time: its
    // second read after the move follows a whole pass over the tasks at `at`, and a third gives
    // a task that pass made due the time to start. False when the timer did not go on.
    bool PassTicksAt(int64_t at) {
        // The time is stored before the count is read, and the clock counts a read before it loads
        // the time. Every read counted beyond `from` therefore returns the new time. With 7 reads
        // so far the wait ends at 10.
        now = at;
        const int from = timerReads.load();
        return QTest::qWaitFor([&] { return timerReads.load() >= from + 3; }, 20000);
    }
    // A task that runs every day at the hour and minute of `at`, from the clock's day on.
    ItemPtr AddDailyTask(const std::string& name, int64_t at) {
        CTaskRecord task;
        task.Name = name;
        task.Type = kCountedType;
        task.UseScheduler = 1;
        task.SchedulerData.SchedulerType = kScheduleDaily;
        task.SchedulerData.DailyDays = 1;
        task.SchedulerData.DailyHMS = at;
        // The start date lies a minute back, so the schedule has already begun when the host first
        // looks at the task.
        task.SchedulerData.BeginDate = now.load() - 60;
        return f.host.AddTask(task);
    }
};

CTaskListDlg& List(CMainFrame& frame) {
    return *frame.TaskList();
}

// Selects whole rows by their position in the category now shown. The flags add to the selection
// and do not replace it, so the old one is cleared first and several rows can add up. The last row
// given becomes the current one. An empty list leaves nothing selected.
void SelectRows(CMainFrame& frame, const QList<int>& rows) {
    CTaskListDlg& list = List(frame);
    QItemSelectionModel* selection = list.Grid()->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        selection->setCurrentIndex(list.Model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// The row is looked up in the category now shown, so a test that changes the category does that
// first and selects afterwards.
void SelectTask(CMainFrame& frame, int32_t id) {
    SelectRows(frame, {List(frame).Model()->RowOfTask(id)});
}

// An id without an action counts as disabled, so callers need no null check of their own.
bool Enabled(CMainFrame& frame, int id) {
    QAction* action = frame.CommandAction(id);
    return action != nullptr && action->isEnabled();
}

// Triggers the command as its button would: only while it is enabled.
void Trigger(CMainFrame& frame, int id) {
    // A failed check returns from this helper alone: the command is not triggered and the failure
    // is recorded, but the calling test goes on.
    QVERIFY2(Enabled(frame, id), qPrintable(QString::number(id)));
    frame.CommandAction(id)->trigger();
}

// A double click on the cell as the mouse gives it: press, release, double click.
void DoubleClick(QWidget* viewport, QPoint at) {
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
}

// Finds the row again on each call, so it can stand in a QTRY check while a refresh moves or
// rewrites the rows. The text is the model's, which may lag behind the task's own state until the
// list is told of a change.
QString RowText(CMainFrame& frame, int32_t id, int column) {
    CTaskListModel& model = *List(frame).Model();
    return model.TextAt(model.RowOfTask(id), column);
}

// Writes tasks.tsk from the host's list, as the program keeps it.
void SaveTasks(FrameFixture& f) {
    QCOMPARE(SaveTaskList(f.data + "tasks.tsk", f.data), 0);
}

}  // namespace

// Drives a main window built on a fixture with its own folders, task host and recorded messages. A
// test first fills the dialog slots, options and tasks, then calls Make, because the window reads
// them as it starts. Answers to questions are queued before the command that asks them, and the
// recorded texts are compared afterwards. Results are read from the task, from its row and often
// from the saved file, since each of them can be wrong on its own.
class MainFrameCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before the other slots. The expected row texts hold in UTC alone: kFriday
    // reads 01:45:10 P.M there and something else in another zone.
    void initTestCase() { QVERIFY(apptest::UseTestPasswordStringsAndUtc()); }

    void commandsWithoutTheirDialogStayDisabled() {
        const QList<int> withDialogs{kIdNewTask,         kIdNewTaskOfType,     kIdNewTaskOfLastType,
                                     kIdGeneralOptions,  kIdDataFolderOptions, kIdTaskLogOptions,
                                     kIdWorkForOptions,  kIdSmtpOptions,       kIdFtpOptions,
                                     kIdSavedConnections};
        {
            // The first window is made with empty dialog slots. The block destroys this fixture
            // before the second one is built, so the two do not exist side by side.
            FrameFixture f;
            CMainFrame& frame = f.Make();
            for (int id : withDialogs)
                QVERIFY2(!Enabled(frame, id), qPrintable(QString::number(id)));
            // The service panel reads the service it cannot control.
            QCOMPARE(frame.CommandAction(kIdServiceStatus)->text(), QStringLiteral("Stopped"));
            auto* status = frame.Ribbon()->findChild<QLineEdit*>();
            QCOMPARE(status->text(), QStringLiteral("Stopped"));
            QVERIFY(!status->isEnabled());
            for (int id : {kIdServiceStartMode, kIdServiceSettings, kIdServiceStart, kIdServiceStop,
                           kIdServiceRestart, kIdServiceRefresh})
                QVERIFY2(!Enabled(frame, id), qPrintable(QString::number(id)));
            // These commands need no dialog, which shows that the disabled ones are disabled for
            // want of theirs and not because the whole ribbon is off.
            QVERIFY(Enabled(frame, kIdHelp));
            QVERIFY(Enabled(frame, kIdToggleTaskLogBar));
        }
        FrameFixture f;
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        const ItemPtr task = f.AddTask(kRunUntilStopped, "one");
        CMainFrame& frame = f.Make();
        for (int id : withDialogs)
            QVERIFY2(Enabled(frame, id), qPrintable(QString::number(id)));
        // Editing needs two things, its dialog and a selected row. The dialog is there by now, so
        // the missing selection is what keeps the command off until the next line.
        QVERIFY(!Enabled(frame, kIdEditTask));
        SelectTask(frame, task->TaskId());
        QVERIFY(Enabled(frame, kIdEditTask));
        // The ids counted up from kIdNewTaskOfType each stand for a type of task. One from the
        // middle of that range must reach the same createTask slot as the plain command.
        Trigger(frame, kIdNewTaskOfType + 3);
        QCOMPARE(fakes.created, 1);
    }

    // The service panel follows the service as the program finds it: a stand-in that answers
    // on the service's sockets and takes the role shows "Running"; once it has gone the
    // program runs the tasks again and the panel reads "Stopped". The commands stay disabled.
    void servicePanelShowsWhetherTheServiceRuns() {
        FrameFixture f;
        f.UseServiceLink();
        CMainFrame& frame = f.Make();
        frame.resize(1200, 760);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.Ribbon()->SetActiveCategory(2);
        auto* status = frame.Ribbon()->findChild<QLineEdit*>();
        QCOMPARE(status->text(), QStringLiteral("Stopped"));
        // With no service found, the program holds the role itself and runs the tasks.
        QCOMPARE(f.host.IsHost(), 1);

        const std::string runtime = f.folders.Runtime();
        CFileHandle pipeIn;
        CFileHandle pipeOut;
        // Both sockets listen before the role is requested, since finding them is what makes the
        // program give the role up. In the other order the wait for the role would run out.
        QCOMPARE(ListenLocalSocket(runtime + ServiceObjectName("PIPEOUT"), 4, pipeOut), 0);
        QCOMPARE(ListenLocalSocket(runtime + ServiceObjectName("PIPEIN"), 4, pipeIn), 0);
        // The program hands the role over once it finds the sockets; the stand-in takes it.
        QCOMPARE(f.service.TakeWithin(runtime + ServiceObjectName("taskmanager"),
                                      std::chrono::seconds(20)),
                 int(kRoleTaken));
        QTRY_COMPARE(status->text(), QStringLiteral("Running"));
        QCOMPARE(frame.CommandAction(kIdServiceStatus)->text(), QStringLiteral("Running"));
        for (int id : {kIdServiceStartMode, kIdServiceSettings, kIdServiceStart, kIdServiceStop,
                       kIdServiceRestart, kIdServiceRefresh})
            QVERIFY2(!Enabled(frame, id), qPrintable(QString::number(id)));
        // The buttons stay disabled even while the service runs, so this label has to be visible
        // and name the command that starts the service by hand.
        auto* howTo = qobject_cast<QLabel*>(FindControl(frame.Ribbon(), kIdServiceHowTo));
        QVERIFY(howTo != nullptr && howTo->isVisible());
        QVERIFY(
            howTo->text().contains(QStringLiteral("systemctl --user enable --now "
                                                  "brisklyn-service")));
        SaveScreenshot(&frame, QStringLiteral("ribbon-service-running"));

        f.service.Release();
        pipeIn.Reset();
        pipeOut.Reset();
        // The program has to notice the loss by itself, which may take longer than the five
        // seconds QTRY_COMPARE waits by default.
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QStringLiteral("Stopped"), 20000);
        QTRY_COMPARE(f.host.IsHost(), 1);
    }

    // The switch exists twice, as an action and as a check box on the ribbon, and the pane can
    // change without either of them. The test therefore changes the state in three ways, by the
    // action, by the box and by the pane's close button, and expects both switches to agree with
    // the pane each time.
    void paneSwitchesFollowTheBars() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        frame.show();
        QAction* errors = frame.CommandAction(kIdToggleErrorReportBar);
        auto* box = qobject_cast<QCheckBox*>(FindControl(frame.Ribbon(), kIdToggleErrorReportBar));
        QVERIFY(box != nullptr);
        QVERIFY(errors->isChecked() && box->isChecked());
        Trigger(frame, kIdToggleErrorReportBar);
        QVERIFY(frame.ErrorReportBar()->isHidden());
        QVERIFY(!errors->isChecked() && !box->isChecked());
        box->click();
        QVERIFY(!frame.ErrorReportBar()->isHidden());
        QVERIFY(errors->isChecked() && box->isChecked());
        // Back in its place: a tab beside the task-log pane.
        QVERIFY(frame.tabifiedDockWidgets(frame.TaskLogBar()).contains(frame.ErrorReportBar()));
        // The bar's own close button.
        frame.ErrorReportBar()->close();
        QVERIFY(!errors->isChecked() && !box->isChecked());
        // Closing one pane must leave the switch of its neighbour in the tab group alone.
        QVERIFY(frame.CommandAction(kIdToggleTaskLogBar)->isChecked());
    }

    void taskCommandsAskAboutWhatTheyChange() {
        FrameFixture f;
        const ItemPtr endless = f.AddTask(kRunUntilStopped, "endless");
        const ItemPtr quick = f.AddTask(kFailsAtOnce, "quick");
        CMainFrame& frame = f.Make();
        // The endless task is started through the host and not by the command, so no question is
        // asked yet and the first recorded message belongs to the command under test.
        QCOMPARE(f.host.RunTaskNow(endless), 1);
        // Refreshes the rows at once. The commands go by what the rows show, and the test does not
        // want to wait for the host's notification here.
        List(frame).OnStatusChanged();
        QCOMPARE(RowText(frame, endless->TaskId(), CTaskListModel::kColumnState),
                 QStringLiteral("Running..."));

        // Run now on a running and an idle task asks only about the idle one.
        SelectRows(frame, {0, 1});
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdRunTasks);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to run the task (quick) immediately?"});
        QCOMPARE(f.ui.messages.Calls()[0].style, unsigned(kMbYesNo | kMbIconQuestion));
        // A stopped state alone would also hold before the run has begun. The last run time tells
        // a task that has ended from one that has not started.
        QTRY_VERIFY_WITH_TIMEOUT(
            quick->GetTask().LastRunTime > 0 && quick->RunState.load() == kTaskStopped, 20000);
        // The window learns of the end from the host's notification; until then its row (and
        // the category commands counted from the rows) still show the run.
        QTRY_COMPARE_WITH_TIMEOUT(RowText(frame, quick->TaskId(), CTaskListModel::kColumnState),
                                  QStringLiteral("Failed"), 20000);

        // Stop asks only about the running one; No keeps it running.
        f.ui.messages.Answer(kIdNo);
        // Both rows are still selected, but "quick" has ended by now, so the question names
        // "endless" alone.
        Trigger(frame, kIdStopTasks);
        QCOMPARE(Texts(f.ui.messages).last(),
                 QStringLiteral("Do you want to stop the task (endless -- Running) now?"));
        QCOMPARE(endless->RunState.load(), int32_t(kTaskRunning));

        // The category commands ask once, with three buttons; only Yes goes on.
        f.ui.messages.Answer(kIdCancel);
        // Cancel must act like No here: the question is asked and the task keeps running.
        Trigger(frame, kIdStopCategoryTasks);
        QCOMPARE(Texts(f.ui.messages).last(),
                 QStringLiteral("Do you want to stop all of tasks in the current category now?"));
        QCOMPARE(f.ui.messages.Calls().last().style, unsigned(kMbYesNoCancel | kMbIconQuestion));
        QCOMPARE(endless->RunState.load(), int32_t(kTaskRunning));
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdStopCategoryTasks);
        // Checked without waiting, because the command has to come back with the task already
        // stopped and its row already refreshed.
        QCOMPARE(endless->RunState.load(), int32_t(kTaskStopped));
        QCOMPARE(RowText(frame, endless->TaskId(), CTaskListModel::kColumnState),
                 QStringLiteral("Stopped by the user"));
        QCOMPARE(f.ui.messages.Unexpected(), 0);
        // Nothing in the category runs any more, so there is nothing left to stop and the command
        // switches itself off.
        QVERIFY(!Enabled(frame, kIdStopCategoryTasks));
    }

    void startWaitsForTheNextRunInTheOptionsFormat() {
        FrameFixture f;
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.DataFormat = 2;
            o.TimeFormat = 1;
        });
        const ItemPtr daily = f.AddTask(kRunUntilStopped, "daily");
        daily->WithTask([](CTaskRecord& t) {
            t.UseScheduler = 1;
            t.SchedulerData.SchedulerType = kScheduleDaily;
            t.SchedulerData.DailyDays = 1;
            t.SchedulerData.DailyHMS = 1704423600;  // 03:00 UTC, the time of day that counts
            // This test runs on the real clock, so the date of the next run is not known
            // beforehand. That is why the text is matched against a pattern with a fixed time of
            // day and a free date.
            t.SchedulerData.BeginDate = std::time(nullptr);
        });
        CMainFrame& frame = f.Make();
        // The start-up started it by its schedule; a stop leaves it stopped until a start.
        QCOMPARE(f.host.StopTask(daily), 1);
        List(frame).OnStatusChanged();
        QCOMPARE(RowText(frame, daily->TaskId(), CTaskListModel::kColumnState),
                 QStringLiteral("Stopped"));
        SelectTask(frame, daily->TaskId());
        QVERIFY(!Enabled(frame, kIdStopTasks));
        Trigger(frame, kIdStartTasks);
        // Starting a scheduled task asks nothing, as it only puts the task back to waiting and
        // runs nothing at once.
        QVERIFY(f.ui.messages.Calls().isEmpty());
        // The worker marks it waiting once it has its next run; the notifier tells the list.
        QTRY_COMPARE(RowText(frame, daily->TaskId(), CTaskListModel::kColumnState),
                     QStringLiteral("Waiting..."));
        // "Ddd, yyyy-mm-dd hh:mm:ss A.M" (date format 2, 12-hour clock), at 03:00.
        const QString next = RowText(frame, daily->TaskId(), CTaskListModel::kColumnNextRun);
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Z][a-z]{2}, \\d{4}-\\d{2}-\\d{2} "
                                                   "03:00:00 A\\.M$"))
                     .match(next)
                     .hasMatch(),
                 qPrintable(next));
        // A waiting task counts as started: it can be stopped but not started again, the reverse
        // of what held after the stop.
        QVERIFY(Enabled(frame, kIdStopTasks) && !Enabled(frame, kIdStartTasks));
    }

    // An answer of 0 means that no question is expected, and none is queued. The sheetOpens column
    // says whether the edit dialog is reached, and with it whether the new name is stored.
    void editTask_data() {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("sheetOpens");
        QTest::addColumn<QStringList>("messages");
        const QString stopAndEdit =
            "You need to stop the task before editing.\n\nDo you want to stop and edit the task "
            "now?";
        QTest::newRow("no row") << "no row" << 0 << false << QStringList{};
        QTest::newRow("stopped") << "stopped" << 0 << true << QStringList{};
        QTest::newRow("running, No")
            << "running" << int(kIdNo) << false << QStringList{stopAndEdit};
        QTest::newRow("running, Yes")
            << "running" << int(kIdYes) << true << QStringList{stopAndEdit};
        QTest::newRow("the service does not stop it")
            << "service" << int(kIdYes) << false
            << QStringList{stopAndEdit,
                           "The task is still running and cannot be edited now. Please try "
                           "again once it has stopped."};
    }
    void editTask() {
        QFETCH(QString, situation);
        QFETCH(int, answer);
        QFETCH(bool, sheetOpens);
        QFETCH(QStringList, messages);
        FrameFixture f(situation == "service");
        FakeDialogs fakes;
        fakes.edit = [](CTaskRecord& task) { task.Name = "renamed"; };
        fakes.Install(f.dialogs);
        const ItemPtr task = f.AddTask(kRunUntilStopped, "nightly");
        SaveTasks(f);
        CMainFrame& frame = f.Make();
        // Bounds the time the edit waits for a task to stop. In the service row nobody ends the
        // run, so the wait always runs out there, and the short bound keeps that row quick.
        frame.SetStopWaitBound(std::chrono::milliseconds(300));
        if (situation == "running")
            QCOMPARE(f.host.RunTaskNow(task), 1);
        // The state is set by hand and no worker stands behind it. A stop request changes nothing,
        // which gives the case of a task that stays running after a Yes.
        if (situation == "service")
            task->RunState = kTaskRunning;  // as the service's status table says
        List(frame).OnStatusChanged();
        if (situation != "no row")
            SelectTask(frame, task->TaskId());
        if (answer != 0)
            f.ui.messages.Answer(answer);
        // Calls the handler directly. With no row selected the command is disabled, and the
        // Trigger helper would fail before the handler was reached.
        frame.OnRibbonCommand(kIdEditTask);
        QCOMPARE(Texts(f.ui.messages), messages);
        QCOMPARE(fakes.edited, sheetOpens ? 1 : 0);
        QCOMPARE(task->GetTask().Name, std::string(sheetOpens ? "renamed" : "nightly"));
        QCOMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnName),
                 QString::fromStdString(task->GetTask().Name));
        if (answer == kIdNo)
            QCOMPARE(task->RunState.load(), int32_t(kTaskRunning));
        // The file was written with the old name before the window was made. It must hold the new
        // name after a saved edit and still the old one after a refused edit, so in both cases it
        // agrees with the task in memory.
        std::vector<CTaskRecord> saved;
        QCOMPARE(LoadTaskList(f.data + "tasks.tsk", saved), 0);
        QCOMPARE(saved.size(), size_t(1));
        QCOMPARE(saved[0].Name, task->GetTask().Name);
        // The one task has to be counted in exactly one state. A counter not taken back when the
        // state changed would make the sum 2, and a lost one would make it 0.
        const CTaskRowCounters counters = List(frame).Counters();
        QCOMPARE(counters.stopped + counters.running + counters.waiting, 1);
    }

    // The edit of a task that waits for its daily time, from every category that lists it:
    // the sheet stops it (in Waiting Tasks its row leaves then), and the save leaves it
    // waiting for the time it gives now, at which it runs (on a clock that stands still until
    // the test moves it); a cancelled sheet leaves it waiting for its old time. Either way the
    // task shows again in the category it was edited from.
    void anEditedWaitingTaskWaitsAgainAndRunsAtItsTime_data() {
        QTest::addColumn<int>("category");
        QTest::addColumn<bool>("saved");
        QTest::newRow("All Active Tasks") << int(kCategoryAllActive) << true;
        QTest::newRow("Waiting Tasks") << int(kCategoryWaiting) << true;
        QTest::newRow("Backup Tasks") << int(kCategoryBackup) << true;
        QTest::newRow("Waiting Tasks, cancelled") << int(kCategoryWaiting) << false;
    }
    void anEditedWaitingTaskWaitsAgainAndRunsAtItsTime() {
        QFETCH(int, category);
        QFETCH(bool, saved);
        FrameFixture f;
        ScheduleClock clock(f);
        FakeDialogs fakes;
        fakes.edit = [](CTaskRecord& task) {
            task.SchedulerData.DailyHMS = kFridayMinute + 2 * 3600;  // 15:45, two hours on
        };
        fakes.Install(f.dialogs);
        int sheets = 0;
        // This replacement answers Cancel and leaves the record alone. It keeps its own count
        // because fakes.edited is raised by the slot it replaces; the later check adds the two
        // counts and expects one sheet in either case.
        if (!saved)
            f.dialogs.editTask = [&](QWidget*, CTaskRecord&) {
                ++sheets;
                return false;
            };
        const ItemPtr task = clock.AddDailyTask("nightly", kFridayMinute + 3600);
        SaveTasks(f);
        CMainFrame& frame = f.Make();
        // The start-up puts the scheduled task into waiting from another thread, so the state is
        // awaited. Its next run can then be read directly: 13:45 plus an hour.
        QTRY_COMPARE(task->RunState.load(), int32_t(kTaskWaiting));
        QCOMPARE(task->NextRun.load(), kFridayMinute + 3600);
        // The category comes first, because the selection works with row numbers of the category
        // shown.
        List(frame).ShowCategory(category);
        QVERIFY(List(frame).Model()->RowOfTask(task->TaskId()) >= 0);
        SelectTask(frame, task->TaskId());
        f.ui.messages.Answer(kIdYes);
        frame.OnRibbonCommand(kIdEditTask);
        QCOMPARE(fakes.edited + sheets, 1);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"You need to stop the task before editing.\n\nDo you want to "
                             "stop and edit the task now?"});
        // A saved sheet makes 15:45 the due time and 14:45 the other one. A cancelled sheet leaves
        // 14:45 due, and 15:45 is the time that must not have been taken over.
        const int64_t due = saved ? kFridayMinute + 2 * 3600 : kFridayMinute + 3600;
        const int64_t other = saved ? kFridayMinute + 3600 : kFridayMinute + 2 * 3600;
        QTRY_COMPARE(task->RunState.load(), int32_t(kTaskWaiting));
        QCOMPARE(task->NextRun.load(), due);
        QTRY_COMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnNextRun),
                     saved ? QStringLiteral("Fri, 2024-01-05 03:45:00 P.M")
                           : QStringLiteral("Fri, 2024-01-05 02:45:00 P.M"));
        QCOMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnState),
                 QStringLiteral("Waiting..."));

        // This check fits the saved case alone, where the old time comes before the new one. After
        // a cancel the other time is the later one, and moving the clock there would pass the due
        // time on the way.
        if (saved) {
            QVERIFY(clock.PassTicksAt(other));  // the old time passes without a run
            QCOMPARE(clock.runs.load(), 0);
        }
        clock.now = due;
        QTRY_COMPARE(clock.runs.load(), 1);
        QTRY_COMPARE(task->RunState.load(), int32_t(kTaskWaiting));
        // After its run the daily task waits for the same time on the next day, 86400 seconds
        // later.
        QTRY_COMPARE(task->NextRun.load(), due + 86400);
        // The one run is the due time's: a late run of the other time would make two.
        QCOMPARE(clock.runs.load(), 1);
        QCOMPARE(clock.lastRunAt.load(), due);
        QCOMPARE(f.ui.messages.Unexpected(), 0);
    }

    // A task edited while stopped: with a schedule after the save it is asked to start (Yes,
    // the default, starts it by its schedule, No says what it means and leaves it stopped);
    // without one nothing is asked. A cancelled sheet asks nothing either.
    void aScheduleSavedInTheSheetStartsAfterOneQuestion_data() {
        QTest::addColumn<bool>("scheduledBefore");
        QTest::addColumn<bool>("scheduledAfter");
        QTest::addColumn<bool>("saved");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("runs");
        QTest::newRow("schedule added, Yes") << false << true << true << int(kIdYes) << true;
        QTest::newRow("schedule added, No") << false << true << true << int(kIdNo) << false;
        QTest::newRow("scheduled, stopped, Yes") << true << true << true << int(kIdYes) << true;
        QTest::newRow("schedule removed") << true << false << true << 0 << false;
        QTest::newRow("sheet cancelled") << true << true << false << 0 << false;
    }
    void aScheduleSavedInTheSheetStartsAfterOneQuestion() {
        // The before value is the state the task starts with, and the after value is what the
        // sheet writes into it. In the cancelled row both are true, because the sheet changes
        // nothing there.
        QFETCH(bool, scheduledBefore);
        QFETCH(bool, scheduledAfter);
        QFETCH(bool, saved);
        QFETCH(int, answer);
        QFETCH(bool, runs);
        FrameFixture f;
        ScheduleClock clock(f);
        FakeDialogs fakes;
        fakes.edit = [&](CTaskRecord& task) {
            task.UseScheduler = scheduledAfter ? 1 : 0;
            task.SchedulerData.SchedulerType = kScheduleDaily;
            task.SchedulerData.DailyHMS = kFridayMinute + 600;
        };
        fakes.Install(f.dialogs);
        // Replaces the slot after Install, so the sheet answers Cancel and the edit function set
        // above is not called.
        if (!saved)
            f.dialogs.editTask = [](QWidget*, CTaskRecord&) { return false; };
        const ItemPtr task = clock.AddDailyTask("Shop full backup", kFridayMinute + 600);
        // AddDailyTask turns the schedule on, so it is set here to what the row asks for, before
        // the file is saved and the window starts the scheduled tasks.
        task->WithTask([&](CTaskRecord& t) { t.UseScheduler = scheduledBefore ? 1 : 0; });
        SaveTasks(f);
        CMainFrame& frame = f.Make();
        // A scheduled task was started with the window, and stopping it reports 1. A task without
        // a schedule is stopped already, so there is nothing to stop and the answer is 0. Either
        // way the edit begins with a stopped task.
        QCOMPARE(f.host.StopTask(task), scheduledBefore ? 1 : 0);
        List(frame).OnStatusChanged();
        SelectTask(frame, task->TaskId());
        if (answer != 0)
            f.ui.messages.Answer(answer);
        frame.OnRibbonCommand(kIdEditTask);
        if (answer != 0) {
            QCOMPARE(Texts(f.ui.messages),
                     QStringList{"The task (Shop full backup) runs on a schedule, but it is "
                                 "stopped.\n\nDo you want to start it now, so that it runs at "
                                 "its scheduled times?\n\nIf No, the task stays stopped and "
                                 "does not run until you start it."});
            // The buttons and the default are compared apart, so that the icon in the same style
            // value plays no part.
            const unsigned style = f.ui.messages.Calls().front().style;
            QCOMPARE(style & kMbButtonsMask, unsigned(kMbYesNo));
            QCOMPARE(style & kMbDefaultMask, 0u);  // Yes is the default
        } else {
            QVERIFY(f.ui.messages.Calls().isEmpty());
        }
        // The schedule is ten minutes on, so the row shows 01:55 P.M. Moving the clock there must
        // produce the run. The checks below the return are for tasks that stay stopped.
        if (runs) {
            QTRY_COMPARE(task->RunState.load(), int32_t(kTaskWaiting));
            QTRY_COMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnNextRun),
                         QStringLiteral("Fri, 2024-01-05 01:55:00 P.M"));
            clock.now = kFridayMinute + 600;
            QTRY_COMPARE(clock.runs.load(), 1);
            return;
        }
        QCOMPARE(task->RunState.load(), int32_t(kTaskStopped));
        // A stopped task gives no time it would run at.
        QCOMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnNextRun),
                 scheduledAfter ? QStringLiteral("Base on starting time") : QString());
        // A count of 0 read straight away would prove little, since the timer might not have
        // looked yet. The clock is moved to the scheduled time and a whole pass is awaited first.
        QVERIFY(clock.PassTicksAt(kFridayMinute + 600));
        QCOMPARE(clock.runs.load(), 0);
        QCOMPARE(task->RunState.load(), int32_t(kTaskStopped));
    }

    // Each row makes one edit to an incremental task whose history is still open. A change to the
    // databases, the source server or the folder brings the question, because later increments
    // would no longer fit the full backup they build on. Names, cadence and passwords do not, and
    // neither does a change of the backup type.
    void editAsksForAFullBackupOnAnOpenChain_data() {
        using Edit = std::function<void(CTaskRecord&)>;
        QTest::addColumn<QString>("historyPath");
        QTest::addColumn<Edit>("edit");
        QTest::addColumn<bool>("asked");
        const QString inHistory = QStringLiteral("Task0/history.index");
        const Edit nothing = [](CTaskRecord&) {};
        QTest::newRow("nothing changed") << inHistory << nothing << false;
        QTest::newRow("name, comment, cadence and password changed")
            << inHistory << Edit([](CTaskRecord& t) {
                   t.Name = "renamed";
                   t.Comments = "nightly";
                   t.BackupOptions.FullBackupTimesByIncremental = 3;
                   t.SourceServer.Password = "new secret";
               })
            << false;
        QTest::newRow("databases changed") << inHistory << Edit([](CTaskRecord& t) {
            t.BackupOptions.arrDatabase.push_back(CDatabaseItem{});
            t.BackupOptions.arrDatabase.back().Name = "shop";
        }) << true;
        QTest::newRow("source server changed")
            << inHistory << Edit([](CTaskRecord& t) { t.SourceServer.Port = 3307; }) << true;
        QTest::newRow("backup folder changed") << inHistory << Edit([](CTaskRecord& t) {
            t.BackupFilesOptions.DataToNewPath = "/srv/elsewhere";
        }) << true;
        QTest::newRow("changed to full")
            << inHistory << Edit([](CTaskRecord& t) { t.BackupOptions.BackupType = kBackupFull; })
            << false;
        QTest::newRow("changed to differential") << inHistory << Edit([](CTaskRecord& t) {
            t.BackupOptions.BackupType = kBackupDifferential;
        }) << false;
        // Changes the choice of databases, so in the last two rows it is the path of the history
        // that keeps the question away and not the kind of edit.
        const Edit database = [](CTaskRecord& t) { t.BackupOptions.BackupAll = 1; };
        QTest::newRow("outside History")
            << QStringLiteral("../Outside/history.index") << database << false;
        QTest::newRow("not a history index")
            << QStringLiteral("Task0/other.index") << database << false;
    }
    void editAsksForAFullBackupOnAnOpenChain() {
        QFETCH(QString, historyPath);
        QFETCH(std::function<void(CTaskRecord&)>, edit);
        QFETCH(bool, asked);
        FrameFixture f;
        const std::string relative = historyPath.toStdString();
        const std::string path = f.data + "History/" + relative;
        // Cuts the path after its last slash and keeps the slash: for Task0/history.index the
        // folder ends in "Task0/".
        const std::string folder = path.substr(0, path.rfind('/') + 1);
        CBackupHistoryRecord open;
        // An unfinished record as the last entry is what makes the chain open. The edit marks it
        // finished when the question is answered with Yes.
        open.IsFinish = 0;
        open.BackupType = kBackupIncremental;
        QCOMPARE(AppendHistory(open, folder, path), 0);
        CTaskRecord record;
        record.Name = "chain";
        record.Type = kTaskBackupToFiles;
        record.BackupOptions.BackupType = kBackupIncremental;
        // The record stores the path relative to the History folder, while the file above is
        // written and read back by its full path.
        record.HistoryFilePath = relative;
        const ItemPtr task = f.host.AddTask(record);
        SaveTasks(f);
        FakeDialogs fakes;
        fakes.edit = edit;
        fakes.Install(f.dialogs);
        CMainFrame& frame = f.Make();
        SelectTask(frame, task->TaskId());
        // A copy from before the edit. The same edit is applied to it at the end and the two
        // records are compared whole, so a field changed beyond the edit would be noticed.
        CTaskRecord expected = task->GetTask();
        if (asked)
            f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdEditTask);
        QCOMPARE(Texts(f.ui.messages),
                 asked ? QStringList{"You may changed the settings of Incremental / Differential "
                                     "Backup.\n\nDo you want to make a full backup again?"}
                       : QStringList{});
        CBackupHistoryRecord last;
        QCOMPARE(ReadLastHistory(path, last), 0);
        // Yes closes the chain, so the last record is finished and the next backup has to be a
        // full one. In the other rows the record on disk stays as it was.
        QCOMPARE(last.IsFinish, asked ? 1 : 0);
        edit(expected);
        QVERIFY(task->GetTask() == expected);
    }

    // Each command is tested with the same steps and differs in the fields its dialog fills. The
    // values expected at the end are those that FakeDialogs writes.
    void optionCommandsStoreAndSave_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("data folder") << int(kIdDataFolderOptions);
        QTest::newRow("task logs") << int(kIdTaskLogOptions);
        QTest::newRow("e-mail") << int(kIdSmtpOptions);
        QTest::newRow("FTP") << int(kIdFtpOptions);
    }
    void optionCommandsStoreAndSave() {
        QFETCH(int, command);
        FrameFixture f;
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        CMainFrame& frame = f.Make();
        Trigger(frame, command);
        QVERIFY(f.ui.messages.Calls().isEmpty());
        // Takes the options as the command left them in memory and then resets the global ones.
        // What LoadOptions brings back can thus come from the file alone, and it must equal the
        // copy in every field.
        const CSystemOptions shown = g_SystemOptions.Snapshot();
        g_SystemOptions.Assign(CSystemOptions());
        QCOMPARE(LoadOptions(f.data + "options.dat"), 0);
        const CSystemOptions saved = g_SystemOptions.Snapshot();
        QVERIFY(saved == shown);
        switch (command) {
            case kIdDataFolderOptions:
                QCOMPARE(saved.DataPath, std::string("/srv/backups/"));
                break;
            case kIdTaskLogOptions:
                QCOMPARE(saved.DeleteLogMethod, 2);
                QCOMPARE(saved.DeleteLogNumberByTimes, 5);
                QCOMPARE(saved.DeleteLogNumberByDays, 6);
                break;
            case kIdSmtpOptions:
                QCOMPARE(saved.UseSMTP, 1);
                QCOMPARE(saved.SMTPOptions.Host, std::string("smtp.example"));
                break;
            case kIdFtpOptions:
                QCOMPARE(saved.FTPConnect.Host, std::string("ftp.example"));
                break;
        }
    }

    void generalOptionsRefillTheRowsInTheNewFormat() {
        FrameFixture f;
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.DataFormat = 2;
            o.TimeFormat = 1;
            o.NotifyTime = "17";
        });
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        const ItemPtr task = f.AddTask(kRunUntilStopped, "ran");
        task->WithTask([](CTaskRecord& t) { t.LastRunTime = kFriday; });
        CMainFrame& frame = f.Make();
        // The spy has to be connected before the command runs, or the signal it should count would
        // already be gone.
        QSignalSpy formatChanged(&frame, &CMainFrame::displayFormatChanged);
        QCOMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnLastRun),
                 QStringLiteral("Fri, 2024-01-05 01:45:10 P.M"));
        // The notice thread stores a new time stamp while the dialog is open.
        f.dialogs.generalOptions = [](QWidget*, CSystemOptions& o) {
            // Changes the stored options while the dialog works on its own copy, in which the time
            // stamp is still "17". Writing that whole copy back would undo the "99", so the
            // command must carry over what the dialog changed and keep the rest.
            g_SystemOptions.Update([](CSystemOptions& stored) { stored.NotifyTime = "99"; });
            o.DataFormat = 0;
            return true;
        };
        Trigger(frame, kIdGeneralOptions);
        QCOMPARE(RowText(frame, task->TaskId(), CTaskListModel::kColumnLastRun),
                 QString::fromStdString(FormatLocalDateTime(kFriday, 0, 1)));
        // Makes sure the two formats give different texts. If they were the same, the comparison
        // above would pass without a refresh.
        QVERIFY(RowText(frame, task->TaskId(), CTaskListModel::kColumnLastRun) !=
                QStringLiteral("Fri, 2024-01-05 01:45:10 P.M"));
        QCOMPARE(formatChanged.count(), 1);
        // Read before the options are reset and loaded again, as this check is about the copy in
        // memory.
        QCOMPARE(g_SystemOptions.Snapshot().NotifyTime, std::string("99"));
        g_SystemOptions.Assign(CSystemOptions());
        QCOMPARE(LoadOptions(f.data + "options.dat"), 0);
        QCOMPARE(g_SystemOptions.Snapshot().DataFormat, 0);
    }

    void savedConnectionsAreSavedAfterTheManager() {
        FrameFixture f;
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        CConnectionRecord saved;
        saved.Host = "db.example";
        saved.Order = 1;
        g_SavedConnections.Append(saved);
        CMainFrame& frame = f.Make();
        Trigger(frame, kIdSavedConnections);
        QCOMPARE(fakes.managed, 1);
        QVERIFY(f.ui.messages.Calls().isEmpty());
        // The list is emptied so that the one connection counted afterwards must have come from
        // the file written after the manager closed.
        g_SavedConnections.Clear();
        QCOMPARE(LoadConnections(f.data + "connections.dat"), 0);
        QCOMPARE(g_SavedConnections.Size(), size_t(1));

        // A file the program could not read at its start is not written over: the manager
        // does not open, and the refusal says why, naming the file and its reason.
        f.guard.Keep(f.data + "connections.dat", {kDataFileCutShort, "it is cut short"});
        // The bytes are taken before the refused command and compared after it, which shows that
        // the file was left alone and not written again with the same meaning.
        const std::string kept = ReadBytes(f.data + "connections.dat");
        Trigger(frame, kIdSavedConnections);
        // The count is still 1 from the first call, so the manager did not open this time.
        QCOMPARE(fakes.managed, 1);
        QCOMPARE(f.ui.messages.Calls().size(), 1);
        const QString text = f.ui.messages.Calls()[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Brisklyn could not read its data files")) &&
                     text.contains(QString::fromStdString(f.data + "connections.dat: it is cut "
                                                                   "short")),
                 qPrintable(text));
        QCOMPARE(f.ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
        QCOMPARE(ReadBytes(f.data + "connections.dat"), kept);
    }

    void workForMovesTheDataFolderOnlyWhenItChanges_data() {
        QTest::addColumn<int>("value");
        QTest::newRow("the same value") << 0;
        QTest::newRow("all users") << 1;
    }
    void workForMovesTheDataFolderOnlyWhenItChanges() {
        QFETCH(int, value);
        FrameFixture f;
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        // Takes the place of the fake that answers 1, so that the row decides the value. With 0
        // the user confirms the dialog without a change.
        f.dialogs.workForOptions = [value](QWidget*, int32_t& v) {
            v = value;
            return true;
        };
        CMainFrame& frame = f.Make();
        Trigger(frame, kIdWorkForOptions);
        // Choosing 1 moves the program to the shared data folder, and 0 leaves it in the fixture's
        // own. The options must then be found in the folder in use, or the next start would not
        // see the choice.
        const std::string folder = value == 1 ? f.folders.SharedDataFolder() : f.data;
        QCOMPARE(g_DataFolder.Get(), folder);
        // The file at this path records the choice outside the data folder. It must appear for the
        // value 1 and must not be created when nothing changed.
        QCOMPARE(apptest::Exists(f.folders.WorkForPath()), value == 1);
        g_SystemOptions.Assign(CSystemOptions());
        QCOMPARE(LoadOptions(folder + "options.dat"), 0);
        QCOMPARE(g_SystemOptions.Snapshot().WorkForUser, value);
        QVERIFY(f.ui.messages.Calls().isEmpty());
    }

    void webPagesOpenOnTheWebHost() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        for (int id : {kIdHelp, kIdProductPage, kIdContact})
            Trigger(frame, id);
        // The fixture's desktop records each address and opens no browser. The addresses are
        // compared as a list, so their order has to follow the order of the commands.
        QStringList urls;
        for (const auto& call : f.ui.desktop.Calls())
            urls << call.target;
        QCOMPARE(urls, (QStringList{"https://www.brisklyn.example/mysql/backup/help/",
                                    "https://www.brisklyn.example/mysql/backup/",
                                    "https://www.brisklyn.example/contact/"}));
    }

    void contextMenusAndDoubleClick() {
        FrameFixture f;
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        const ItemPtr task = f.AddTask(kRunUntilStopped, "nightly");
        // The deleted task is missing from the first list and is the one row of the deleted
        // category, so row 0 is a different task in each half of the test.
        f.AddTask(kRunUntilStopped, "gone")->WithTask([](CTaskRecord& t) { t.Deleted = 1; });
        SaveTasks(f);
        CMainFrame& frame = f.Make();
        frame.resize(1000, 700);
        frame.show();
        CTaskListDlg& list = List(frame);
        auto texts = [](QMenu* menu) {
            QStringList items;
            for (QAction* action : menu->actions())
                items << (action->isSeparator() ? QStringLiteral("-") : action->text());
            return items;
        };
        QCOMPARE(texts(list.TaskMenu()),
                 (QStringList{"New Task", "Edit Task", "Remove", "Remove All", "-",
                              "Backup History", "-", "Start", "Stop", "Run Now", "Start All",
                              "Stop All", "Run All", "-", "Task Logs"}));
        QCOMPARE(texts(list.DeletedMenu()), (QStringList{"Restore", "-", "Delete Permanently"}));

        SelectTask(frame, task->TaskId());
        // The rectangle is in the viewport's coordinates and is used again for the deleted
        // category, where row 0 lies at the same place.
        const QRect cell = list.Grid()->visualRect(list.Model()->index(0, 0));
        // Emits the signal that a right click would cause, so the test does not depend on how the
        // platform turns clicks into menu requests.
        list.Grid()->customContextMenuRequested(cell.center());
        QTRY_VERIFY(list.TaskMenu()->isVisible());
        SaveScreenshot(list.TaskMenu(), QStringLiteral("task-list-menu"));
        // An open popup menu takes the mouse, so it has to go before the double click can reach
        // the grid.
        list.TaskMenu()->hide();
        DoubleClick(list.Grid()->viewport(), cell.center());
        QCOMPARE(fakes.edited, 1);

        list.ShowCategory(kCategoryDeleted);
        SelectRows(frame, {0});
        list.Grid()->customContextMenuRequested(cell.center());
        QTRY_VERIFY(list.DeletedMenu()->isVisible());
        SaveScreenshot(list.DeletedMenu(), QStringLiteral("task-list-deleted-menu"));
        list.DeletedMenu()->hide();
        // A deleted task is not edited.
        DoubleClick(list.Grid()->viewport(), cell.center());
        QCOMPARE(fakes.edited, 1);
    }

    // Prepares a row for each state by writing to the tasks directly, as the pictures need states
    // that stand still. It then walks through the ribbon by keyboard, opens the application menu
    // and ends with the deleted tasks.
    void ribbonCategoriesMenuAndRowsInEveryState() {
        FrameFixture f;
        FakeDialogs fakes;
        fakes.Install(f.dialogs);
        g_SystemOptions.Update([](CSystemOptions& o) { o.ShowStartup = 0; });
        const ItemPtr ran = f.AddTask(kFailsAtOnce, "Nightly backup");
        ran->WithTask([](CTaskRecord& t) { t.LastRunTime = kFriday; });
        const ItemPtr scheduled = f.AddTask(kFailsAtOnce, "Hourly copy");
        scheduled->WithTask([](CTaskRecord& t) {
            t.Type = kTaskBackupToServer;
            t.UseScheduler = 1;
            t.SchedulerData.SchedulerType = kScheduleDaily;
        });
        scheduled->NextRun = kFriday + 3600;
        const ItemPtr waiting = f.AddTask(kRunUntilStopped, "Restore shop");
        waiting->WithTask([](CTaskRecord& t) { t.Type = kTaskRestoreFromFiles; });
        waiting->RunState = kTaskWaiting;
        const ItemPtr running = f.AddTask(kRunUntilStopped, "Cleanup script");
        // No worker stands behind this state, so the progress stays at 42 and the picture is the
        // same on each run.
        running->RunState = kTaskRunning;
        running->Progress = 42;
        const ItemPtr ended = f.AddTask(kRunUntilStopped, "Old schedule");
        ended->WithTask([](CTaskRecord& t) {
            t.UseScheduler = 1;
            t.SchedulerData.SchedulerType = kScheduleWeekly;
        });
        // A weekly schedule with no run left shows how the list presents a schedule that has come
        // to its end.
        ended->NextRun = kNoFurtherRun;
        f.AddTask(kRunUntilStopped, "Removed task")->WithTask([](CTaskRecord& t) {
            t.Deleted = 1;
        });
        CMainFrame& frame = f.Make();
        frame.resize(1200, 760);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        SelectTask(frame, running->TaskId());

        // The key tips select the categories.
        const char* names[] = {"tasks", "options", "service", "help"};
        // The keys and the names share their index, and that index is also the number of the
        // ribbon category.
        const Qt::Key keys[] = {Qt::Key_T, Qt::Key_O, Qt::Key_S, Qt::Key_H};
        // The key tips work as shortcuts, which need an active window.
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        // Counts down so that the loop ends on category 0, and the pictures that follow show the
        // ribbon with its task commands.
        for (int i = 3; i >= 0; --i) {
            QTest::keyClick(&frame, keys[i], Qt::AltModifier);
            QCOMPARE(frame.Ribbon()->ActiveCategory(), i);
            SaveScreenshot(&frame, QStringLiteral("ribbon-%1").arg(QLatin1String(names[i])));
        }
        QTest::keyClick(&frame, Qt::Key_M, Qt::AltModifier);
        QTRY_VERIFY(frame.ApplicationPanel()->isVisible());
        SaveScreenshot(frame.ApplicationPanel(), QStringLiteral("ribbon-application-menu"));
        // A command of the menu closes it.
        auto* newTask =
            qobject_cast<QToolButton*>(FindControl(frame.ApplicationPanel(), kIdNewTask));
        QVERIFY(newTask != nullptr);
        newTask->click();
        QCOMPARE(fakes.created, 1);
        QTRY_VERIFY(!frame.ApplicationPanel()->isVisible());

        // Deleted tasks are listed in their own category, so row 0 is the removed task here and
        // its state column reads "Deleted" whatever its run state is.
        List(frame).ShowCategory(kCategoryDeleted);
        SelectRows(frame, {0});
        QCOMPARE(List(frame).Model()->TextAt(0, CTaskListModel::kColumnState),
                 QStringLiteral("Deleted"));
        SaveScreenshot(&frame, QStringLiteral("task-list-deleted-tasks"));
    }
};

BRISKLYN_UI_TEST(MainFrameCommandsTest);
#include "MainFrameCommandsTest.moc"
