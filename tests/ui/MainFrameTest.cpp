// The main frame: its close with the stop-all question and the saves, a log-off, the tray with
// its panes and restore login, the clock and the day change, and what it posts at its start.
#include <QDockWidget>
#include <QSystemTrayIcon>
#include <QTest>
#include <chrono>
#include <ctime>
#include <thread>

#include "app/DataFileGuard.h"
#include "app/frame/DataFileSaves.h"
#include "app/frame/FrameIds.h"
#include "app/frame/MainFrame.h"
#include "app/frame/TaskHostBridge.h"
#include "app/startup/DataFolderLock.h"
#include "app/startup/DataFolderSetup.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "support/AppDataFolder.h"
#include "support/AppTestFolders.h"
#include "support/MainFrameFixture.h"
#include "support/UiTest.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/servicelink/ServiceLink.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TaskDialogSeam.h"
#include "uikit/UiStringTable.h"

using apptest::AppTestFolders;
using apptest::Exists;
using apptest::FrameFixture;
using apptest::kFailsAtOnce;
using apptest::kRunUntilStopped;
using apptest::ReadBytes;
using apptest::Texts;
using apptest::WriteBytes;

namespace {

// Polls every 10 ms by putting the thread to sleep, so Qt events queued for this thread stay
// undelivered meanwhile; a QTRY_ macro would run them. The condition is tested before the
// deadline, so one that already holds returns true without sleeping. After 20 seconds the result
// is false.
bool WaitWithoutEvents(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

using ItemPtr = CTaskItemList::ItemPtr;

// Qt Test runs the private slots one by one, and a slot ending in _data supplies the rows for its
// namesake. Each test builds its own FrameFixture. What the frame meets at its start (options,
// files, tasks, scripted dialogs) is set before Make(), and an answer to a message box is queued
// before the call that raises the box.
class MainFrameTest : public QObject {
    Q_OBJECT

  private slots:
    // A failure here stops Qt Test from running the other slots. The clock test needs UTC, as its
    // expected texts are UTC times.
    void initTestCase() { QVERIFY(apptest::UseTestPasswordStringsAndUtc()); }

    void closeAsksToStopALocalRunAndNoKeepsIt() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        const ItemPtr task = f.AddTask(kRunUntilStopped, "endless");
        QCOMPARE(f.host.RunTaskNow(task), 1);
        f.ui.messages.Answer(kIdNo);
        // A refused close must leave the frame as it was: still open, with the run going on. The
        // second OnClose below works on the same frame and has to ask again.
        QVERIFY(!frame.OnClose());
        QCOMPARE(Texts(f.ui.messages), QStringList{"Quit the application and stop all tasks?"});
        QCOMPARE(f.ui.messages.Calls()[0].style, unsigned(kMbYesNo | kMbIconQuestion));
        QVERIFY(!frame.IsClosed());
        QCOMPARE(task->RunState.load(), int32_t(kTaskRunning));

        f.ui.messages.Answer(kIdYes);
        QVERIFY(frame.OnClose());
        QVERIFY(frame.IsClosed());
        // Read with no wait, so the run must have ended by the time OnClose returns, not merely
        // have been told to stop.
        QCOMPARE(task->RunState.load(), int32_t(kTaskStopped));
        std::vector<CTaskRecord> saved;
        QCOMPARE(LoadTaskList(f.data + "tasks.tsk", saved), 0);
        QCOMPARE(saved.size(), size_t(1));
    }

    void closeWhileTheServiceRunsTheTasksOnlyAsksToQuit() {
        FrameFixture f(true);
        CMainFrame& frame = f.Make();
        QCOMPARE(f.host.IsHost(), 0);
        // The service's status table shows a run; it is the service's to stop.
        const ItemPtr task = f.AddTask(kRunUntilStopped, "in the service");
        // Set by hand, as nothing is started here. The state equals that of a local run, yet the
        // question expected below does not mention stopping tasks: the wording depends on who
        // hosts the tasks, not on RunState alone.
        task->RunState = kTaskRunning;
        f.ui.messages.Answer(kIdNo);
        QVERIFY(!frame.OnClose());
        QCOMPARE(Texts(f.ui.messages), QStringList{"Quit the application?"});
    }

    void logOffAsksWhileATaskRuns() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        const ItemPtr task = f.AddTask(kRunUntilStopped, "endless");
        QCOMPARE(f.host.RunTaskNow(task), 1);
        f.ui.messages.Answer(kIdNo);
        // A No turns the session end down: the call returns false, the task keeps running and the
        // frame stays open.
        QVERIFY(!frame.OnQueryEndSession(true));
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"You can't shut down/log off/suspend when some tasks are running.\n\n"
                             "Do you want to stop all of the tasks and shut down/log off/suspend "
                             "immediately?"});
        QCOMPARE(task->RunState.load(), int32_t(kTaskRunning));
        QVERIFY(!frame.IsClosed());

        // Without ShutdownWithRunning the log-off stops the tasks and saves, without a question.
        g_SystemOptions.Update([](CSystemOptions& o) { o.ShutdownWithRunning = 0; });
        // The file is deleted first so that its presence at the end can only come from a save made
        // by the log-off. The check also demands that there was a file to delete.
        QVERIFY(std::remove((f.data + "tasks.tsk").c_str()) == 0);
        QVERIFY(frame.OnQueryEndSession(true));
        // Still the one box from the refused log-off above; the second call added none, and no
        // answer was queued for it.
        QCOMPARE(f.ui.messages.Calls().size(), 1);
        QCOMPARE(task->RunState.load(), int32_t(kTaskStopped));
        QVERIFY(frame.IsClosed());
        QVERIFY(Exists(f.data + "tasks.tsk"));
    }

    void closeSavesWhatTheRunsChanged() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        const ItemPtr task = f.AddTask(kFailsAtOnce, "backup");
        QCOMPARE(f.host.RunTaskNow(task), 1);
        // Runs the event loop while it waits, so the frame can take in what the run reports. By
        // the next lines the failed result and both error reports are in memory.
        QTRY_VERIFY_WITH_TIMEOUT(task->RunState.load() == kTaskStopped, 20000);
        QVERIFY(task->GetTask().LastRunTime > 0);
        QCOMPARE(task->GetTask().LastRunResult, int32_t(kLastRunFailed));
        QCOMPARE(g_ErrorReports.Size(), size_t(2));  // the driver's error, then the run's end

        // A report the log writer has written that the window has not taken yet.
        CLogRecord late;
        late.LogID = task->LogKey.load();
        late.CurrentTaskID = task->TaskId();
        AddTaskLog(late, kLogError, "written, not yet shown");
        // Waits until the third report is in the file, without running events. If events ran here,
        // the window could pick the report up and the case under test, a file that is ahead of the
        // window, would be gone.
        QVERIFY(WaitWithoutEvents([&] {
            std::vector<CLogRecord> written;
            return LoadErrors(written, f.data + "Logs/errors.rpt") == 0 && written.size() == 3;
        }));

        f.ui.messages.Answer(kIdYes);
        QVERIFY(frame.OnClose());
        // The run is over by now, so the question is the plain one, without the stop-all part.
        QCOMPARE(Texts(f.ui.messages), QStringList{"Quit the application?"});
        std::vector<CTaskRecord> saved;
        QCOMPARE(LoadTaskList(f.data + "tasks.tsk", saved), 0);
        QCOMPARE(saved.size(), size_t(1));
        // Compares the whole record, so the last run's time and result must have reached the file,
        // not just the task's settings.
        QVERIFY(saved[0] == task->GetTask());
        std::vector<CLogRecord> reports;
        QCOMPARE(LoadErrors(reports, f.data + "Logs/errors.rpt"), 0);
        // A close that wrote back only the two reports checked earlier would drop the late one. It
        // must survive as the third and last entry.
        QCOMPARE(reports.size(), size_t(3));
        QCOMPARE(reports[2].LogInformation, std::string("written, not yet shown"));
    }

    void closeNeverWritesOverWhatItCannotRead_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damage");  // "bytes": unreadable bytes; "folder": a folder
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable task list") << "tasks.tsk"
                                              << "bytes"
                                              << "Failed to save the task list file!";
        QTest::newRow("unreadable error reports") << "Logs/errors.rpt"
                                                  << "bytes"
                                                  << "Failed to save the error reports file!";
        QTest::newRow("unreadable options") << "options.dat"
                                            << "bytes"
                                            << "Failed to save the system options file!";
        QTest::newRow("task list that is a folder") << "tasks.tsk"
                                                    << "folder"
                                                    << "Failed to save the task list file!";
    }
    // The damage is done before Make(), so the frame meets it from its start. Each row spoils one
    // file, then checks the failure box for it and that the remaining files are still saved.
    void closeNeverWritesOverWhatItCannotRead() {
        QFETCH(QString, file);
        QFETCH(QString, damage);
        QFETCH(QString, message);
        FrameFixture f;
        const std::string path = f.data + file.toStdString();
        const std::string bytes = "encrypted under another password";
        if (damage == "bytes") {
            QVERIFY(WriteBytes(path, bytes));
        } else {
            // A folder can't be made where a file of that name exists, so any such file goes
            // first. The result is ignored because having none is fine too.
            std::remove(path.c_str());
            QVERIFY(CreateDataFolder(path) == 0);
        }
        CMainFrame& frame = f.Make();
        f.ui.messages.Answer(kIdYes);
        // A failed save is reported but does not hold the program open: OnClose still returns
        // true.
        QVERIFY(frame.OnClose());
        // Exactly two boxes: the question, then one error for the damaged file. A second failing
        // save would show up as a third text.
        QCOMPARE(Texts(f.ui.messages), (QStringList{"Quit the application?", message}));
        QCOMPARE(f.ui.messages.Calls()[1].style, unsigned(kMbOk | kMbIconError));
        if (damage == "bytes")
            QCOMPARE(ReadBytes(path), bytes);
        // The other saves happen all the same.
        for (const char* other :
             {"tasks.tsk", "connections.dat", "options.dat", "Logs/errors.rpt"}) {
            if (file != QLatin1String(other))
                QVERIFY2(ProbeDataFile(f.data + other, "") != kDataFileMissing, other);
        }
        std::vector<CLogRecord> reports;
        // Being present is not enough for the error reports; unless they are the damaged file,
        // they must also load.
        if (file != "Logs/errors.rpt")
            QCOMPARE(LoadErrors(reports, f.data + "Logs/errors.rpt"), 0);
    }

    // A file the start-up could not load stays as it is; the start-up said so, and the close
    // does not report its save as failed (a window under another data-file password would
    // otherwise end with a box for every data file). What the window holds is then not the
    // user's: it writes none of the other files either, nor asks the first-start question.
    void aFileKeptByTheStartupStaysKept() {
        FrameFixture f;
        f.AddTask(kRunUntilStopped, "one");  // no first start: no create-task dialog
        // Readable, but the start-up could not load it (its list was cut short, say).
        f.guard.Keep(f.data + "connections.dat");
        // Taken before the frame exists, so a write at its start would be noticed as well as one
        // at its close.
        std::vector<std::string> before;
        const std::vector<std::string> files = {"connections.dat", "tasks.tsk", "options.dat",
                                                "Logs/errors.rpt"};
        for (const std::string& file : files)
            before.push_back(ReadBytes(f.data + file));
        int prompts = 0;
        // Counts the first-start question. It would answer OK, so if it were asked by mistake, the
        // test would see the count.
        f.startupPrompt = [&prompts](QWidget*, int&) {
            ++prompts;
            return int(kIdOk);
        };
        CMainFrame& frame = f.Make();
        // Nothing can be polled for when the point is that something does not happen, so this is a
        // fixed wait that lets queued work run.
        QTest::qWait(100);  // what the frame queued at its start
        QCOMPARE(prompts, 0);
        f.ui.messages.Answer(kIdYes);
        QVERIFY(frame.OnClose());
        QCOMPARE(Texts(f.ui.messages).size(), 1);  // the quit question
        for (size_t i = 0; i < files.size(); ++i)
            QVERIFY2(ReadBytes(f.data + files[i]) == before[i], files[i].c_str());
    }

    void trayHidesAndRestoresTheBottomPanes_data() {
        QTest::addColumn<bool>("taskLogOpen");
        // A bit mask of the panes the tray itself has hidden. With both open it holds both bits;
        // with the task log closed beforehand it holds only the error-report bit, so the restore
        // knows which pane to leave closed.
        QTest::addColumn<int>("hiddenPanes");
        QTest::addColumn<bool>("byTrayMenu");  // else by a second start of the program
        QTest::newRow("both bottom panes open")
            << true << (kHiddenErrorReportBar | kHiddenTaskLogBar) << false;
        QTest::newRow("task-log pane closed before") << false << kHiddenErrorReportBar << false;
        QTest::newRow("restored from the tray menu")
            << true << (kHiddenErrorReportBar | kHiddenTaskLogBar) << true;
    }
    void trayHidesAndRestoresTheBottomPanes() {
        QFETCH(bool, taskLogOpen);
        QFETCH(int, hiddenPanes);
        QFETCH(bool, byTrayMenu);
        FrameFixture f;
        CMainFrame& frame = f.Make();
        // Set explicitly so that the test does not depend on whether the desktop it runs on has a
        // tray.
        frame.SetTrayAvailable(true);
        frame.show();
        if (!taskLogOpen)
            frame.TaskLogBar()->close();
        SaveScreenshot(&frame, QStringLiteral("main-frame"));
        frame.OnSysCommand(kScMinimize);
        QVERIFY(!frame.isVisible());
        QVERIFY(!frame.WindowShown());
        QCOMPARE(frame.HiddenPanes(), hiddenPanes);
        // isHidden() reports a pane's own hidden state; isVisible() would be false for both
        // anyway, just because the frame is hidden.
        QVERIFY(frame.ErrorReportBar()->isHidden() && frame.TaskLogBar()->isHidden());

        // A second start of the program while the window is in the tray, or the tray menu's
        // command (40187).
        if (byTrayMenu)
            frame.CommandAction(kIdRestoreWindow)->trigger();
        else
            frame.OnActivateInstance();
        QTRY_VERIFY(frame.isVisible());
        QVERIFY(frame.WindowShown());
        QVERIFY(!frame.ErrorReportBar()->isHidden());
        // The pane returns only if it was open before the minimise; one closed by the user stays
        // closed.
        QCOMPARE(!frame.TaskLogBar()->isHidden(), taskLogOpen);
    }

    void withoutATrayMinimisingOnlyMinimises() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        frame.SetTrayAvailable(false);
        frame.show();
        frame.OnSysCommand(kScMinimize);
        // With no tray icon to click, hiding the window would leave no way back to it through the
        // tray, so the window still counts as shown and no pane is recorded as hidden.
        QVERIFY(frame.WindowShown());
        QCOMPARE(frame.HiddenPanes(), 0);
        QVERIFY(!frame.ErrorReportBar()->isHidden());
    }

    void restoreLoginGuardsTheTray_data() {
        QTest::addColumn<QStringList>("typed");  // "user|password" per try; cancel after them
        QTest::addColumn<bool>("restored");
        // Passwords are case-sensitive: "u|P" is turned down and "u|p" accepted, which makes two
        // prompts.
        QTest::newRow("wrong, then right") << QStringList{"u|P", "u|p"} << true;
        QTest::newRow("cancelled") << QStringList{} << false;
    }
    void restoreLoginGuardsTheTray() {
        QFETCH(QStringList, typed);
        QFETCH(bool, restored);
        FrameFixture f;
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.Username = "u";
            o.Password = "p";
        });
        int prompts = 0;
        // Starts at -1 so that a nested click that never took place can't pass for one that
        // returned 0.
        int nestedResult = -1;
        // Uses f.frame because the local reference is only declared further down. The click made
        // from inside the open login must return 0 and not open another login.
        f.login = [&, answer = apptest::ScriptedLogin(typed, prompts)](QWidget* parent,
                                                                       const LoginCheck& check) {
            if (prompts == 0)  // the tray clicked again while the login is open
                nestedResult = f.frame->OnTrayNotify(kTrayIconId, kTrayLeftButtonDown);
            return answer(parent, check);
        };
        CMainFrame& frame = f.Make();
        frame.SetTrayAvailable(true);
        frame.show();
        frame.OnSysCommand(kScMinimize);
        frame.OnTrayNotify(kTrayIconId, kTrayLeftButtonDown);
        QCOMPARE(nestedResult, 0);
        // The cancelled row has no tries, yet its login still opens once, hence 1 rather than
        // typed.size().
        QCOMPARE(prompts, restored ? typed.size() : 1);
        QCOMPARE(frame.isVisible(), restored);
        QCOMPARE(frame.WindowShown(), restored);
        // A wrong password brings no message box; the login just asks again.
        QVERIFY(f.ui.messages.Calls().isEmpty());
    }

    void clockShowsTheOptionsFormatAndAnnouncesNewDays() {
        FrameFixture f;
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.DataFormat = 2;
            o.TimeFormat = 1;
        });
        f.ui.clock.Set(1704462310);  // Friday 2024-01-05 13:45:10 UTC
        CMainFrame& frame = f.Make();
        // The time shows from the start, before the first tick.
        QCOMPARE(frame.ClockText(), QStringLiteral("Fri, 2024-01-05 01:45:10 P.M"));
        int days = 0;
        connect(&frame, &CMainFrame::dayChanged, this, [&] { ++days; });
        f.ui.clock.Advance(1);
        // The tick is called directly after moving the scripted clock, so the test does not wait
        // for real seconds.
        frame.OnTimer(kClockTimerId);
        QCOMPARE(frame.ClockText(), QStringLiteral("Fri, 2024-01-05 01:45:11 P.M"));
        QCOMPARE(days, 1);           // the first tick always tells
        f.ui.clock.Set(1704499199);  // 23:59:59, the same day
        frame.OnTimer(kClockTimerId);
        QCOMPARE(days, 1);
        // Moves from 23:59:59 to midnight, so the date changes and the count goes from 1 to 2.
        // Midnight is shown as 00, not 12.
        f.ui.clock.Advance(1);
        frame.OnTimer(kClockTimerId);
        QCOMPARE(frame.ClockText(), QStringLiteral("Sat, 2024-01-06 00:00:00 A.M"));
        QCOMPARE(days, 2);
    }

    void createTaskDialogOpensOnlyWithoutTasks_data() {
        QTest::addColumn<bool>("withTask");
        QTest::newRow("no task yet") << false;
        QTest::newRow("a task") << true;
    }
    void createTaskDialogOpensOnlyWithoutTasks() {
        QFETCH(bool, withTask);
        FrameFixture f;
        if (withTask)
            f.AddTask(kRunUntilStopped, "one");
        // Turns the first-start question off, leaving the create-task dialog as the only one that
        // can open.
        g_SystemOptions.Update([](CSystemOptions& o) { o.ShowStartup = 0; });
        int opened = 0;
        f.dialogs.createTask = [&](QWidget*, int type, const CTaskWindowCallbacks& window) {
            ++opened;
            return type == 7 && window.host == &f.host ? 1 : 0;
        };
        f.Make();
        QTest::qWait(50);
        QCOMPARE(opened, withTask ? 0 : 1);
    }

    // A modal create-task dialog runs the events that come due while it is open; the question
    // about starting with the session must wait until it has closed.
    void firstStartAsksAfterTheCreateTaskDialog() {
        FrameFixture f;
        std::vector<std::string> order;
        f.dialogs.createTask = [&](QWidget*, int, const CTaskWindowCallbacks&) {
            order.push_back("create task opened");
            // Were the question already queued at this point, it would run here, and the order
            // would read opened, question, closed.
            QTest::qWait(50);  // the dialog's own event loop
            order.push_back("create task closed");
            return 1;
        };
        QWidget* promptParent = nullptr;
        // The parent is kept to check that the question belongs to the frame itself.
        f.startupPrompt = [&](QWidget* parent, int&) {
            order.push_back("question");
            promptParent = parent;
            return int(kIdCancel);
        };
        CMainFrame& frame = f.Make();
        QTRY_COMPARE(order.size(), size_t(3));
        QCOMPARE(order, (std::vector<std::string>{"create task opened", "create task closed",
                                                  "question"}));
        QCOMPARE(promptParent, &frame);
    }

    void firstStartQuestion_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("dontAsk");
        QTest::addColumn<int>("autoStartup");
        QTest::addColumn<int>("showStartup");
        QTest::newRow("yes") << int(kIdOk) << 0 << 1 << 1;
        // The tick alone decides ShowStartup: set, it becomes 0; left clear, as in the other two
        // rows, it stays 1 whatever the answer.
        QTest::newRow("no, don't ask again") << int(kIdCancel) << 1 << 0 << 0;
        QTest::newRow("no") << int(kIdCancel) << 0 << 0 << 1;
    }
    void firstStartQuestion() {
        QFETCH(int, answer);
        QFETCH(int, dontAsk);
        QFETCH(int, autoStartup);
        QFETCH(int, showStartup);
        FrameFixture f;
        // With a task in the list the create-task dialog does not open, so the question comes
        // alone.
        f.AddTask(kRunUntilStopped, "one");
        int asked = 0;
        int boxShown = -1;
        // The box is passed both ways: it arrives as 0, unticked, and the value written here is
        // what the frame reads back.
        f.startupPrompt = [&](QWidget*, int& box) {
            ++asked;
            boxShown = box;
            box = dontAsk;
            return answer;
        };
        f.Make();
        // The question comes from the event loop after Make(). The count is looked at between
        // rounds of events, so the frame has also dealt with the answer before the checks below.
        QTRY_COMPARE(asked, 1);
        QCOMPARE(boxShown, 0);
        QCOMPARE(g_SystemOptions.Snapshot().AutoStartup, autoStartup);
        QCOMPARE(Exists(f.folders.Config() + "/autostart/brisklyn.desktop"), autoStartup == 1);
        // Resets the options in memory, so the values compared next must have come from the saved
        // file.
        g_SystemOptions.Assign(CSystemOptions());
        QCOMPARE(LoadOptions(f.data + "options.dat"), 0);
        QCOMPARE(g_SystemOptions.Snapshot().AutoStartup, autoStartup);
        QCOMPARE(g_SystemOptions.Snapshot().ShowStartup, showStartup);
    }
};

// A Q_OBJECT class defined in a .cpp file needs its generated moc code included in that same file,
// after the class.
BRISKLYN_UI_TEST(MainFrameTest);
#include "MainFrameTest.moc"
