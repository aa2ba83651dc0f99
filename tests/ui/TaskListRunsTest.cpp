// The task list on the real task host against the test server: a task made with the
// command-line driver shows and runs from the list, a failed run puts its error in front of
// the error reports, a stop cuts a run that waits on the server, the state tells a success,
// a run with errors, a failure and a stop apart (also when the list is read again), and while
// the service runs the tasks the command goes over its socket and the row follows the
// service; an edit of a task the service runs waits until the service has stopped it. How a
// run ended reaches the task list whoever ran it (run-task, the service's schedules), also when
// a kill cut the run off.
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QItemSelectionModel>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QTime>
#include <atomic>
#include <csignal>
#include <ctime>
#include <functional>

#include "app/frame/DataFileSaves.h"
#include "app/frame/FrameIds.h"
#include "app/panes/TaskListDlg.h"
#include "app/startup/StartupLoader.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "engine/session/MySQLSession.h"
#include "support/ConnectionTestKit.h"
#include "support/MainFrameFixture.h"
#include "support/PaneTestKit.h"
#include "support/ServiceProcess.h"
#include "support/UiTest.h"
#include "tasks/host/TaskRunClaim.h"
#include "tasks/host/TaskRunEnds.h"
#include "uikit/AppResources.h"
#include "uikit/GridCtrl.h"
#include "wizard/sheet/CreateTaskDlg.h"

using apptest::FrameFixture;
using apptest::Texts;
using connectiontest::Env;
using connectiontest::ServerConnection;
using ItemPtr = CTaskItemList::ItemPtr;

namespace {

constexpr char kDatabase[] = "t_TaskListRunsTest";

// Makes a backup task of kDatabase with brisklyn-bench make-task, its files going to `out`,
// with the further options `more`. The task's id, or -1.
int MakeBackupTask(const FrameFixture& f, const std::string& out, const QStringList& more = {},
                   const QString& name = QStringLiteral("nightly")) {
    const CConnectionBlock server = ServerConnection();
    QProcess make;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("BRISKLYN_PASSWORD"),
                       QString::fromStdString(server.Password));
    make.setProcessEnvironment(environment);
    QStringList arguments{"make-task",
                          "--data-folder",
                          QString::fromStdString(f.data),
                          "--type",
                          "0",
                          "--host",
                          QString::fromStdString(server.Host),
                          "--port",
                          QString::number(server.Port),
                          "--user",
                          QString::fromStdString(server.Username),
                          "--database",
                          QString::fromLatin1(kDatabase),
                          "--output-folder",
                          QString::fromStdString(out),
                          "--name",
                          name};
    make.start(QStringLiteral(BRISKLYN_BENCH), arguments + more);
    if (!make.waitForFinished(60000) || make.exitCode() != 0)
        return -1;
    return make.readAllStandardOutput().trimmed().toInt();
}

// Reads the data folder as the start-up does; the task host runs the real drivers.
void LoadDataFolder(FrameFixture& f) {
    const CTaskHost plain;
    f.host.SetTaskDriver(kTaskBackupToFiles, plain.GetTaskDriver(kTaskBackupToFiles));
    CStartupLoadCallbacks quiet;
    quiet.setRange = [](int) {};
    quiet.progress = [](const std::string&, int) {};
    LoadStartupData(f.host, quiet, std::chrono::milliseconds(0));
}

QStringList SqlFilesBelow(const std::string& folder) {
    QStringList files;
    QDirIterator it(QString::fromStdString(folder), {"*.sql"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

QString StateOf(CMainFrame& frame, int32_t id) {
    CTaskListModel& model = *frame.TaskList()->Model();
    return model.TextAt(model.RowOfTask(id), CTaskListModel::kColumnState);
}

// What the state cell of the task's row shows: its text, then " +image" when it has the error
// image and " +red" when it has the error records' background.
QString ShownStateOf(const CTaskListModel& model, int32_t id) {
    const QModelIndex cell = model.index(model.RowOfTask(id), CTaskListModel::kColumnState);
    const QVariant image = cell.data(Qt::DecorationRole);
    const QVariant background = cell.data(Qt::BackgroundRole);
    QString shown = cell.data(Qt::DisplayRole).toString();
    if (image.isValid() && image.value<QIcon>().cacheKey() == AppImage(kAppImageError).cacheKey())
        shown += QStringLiteral(" +image");
    if (background.isValid() && background.value<QColor>() == ColorFromColorRef(kErrorRowColor))
        shown += QStringLiteral(" +red");
    return shown;
}

// Runs the task once with brisklyn-bench run-task, as a cron job would. Its exit code, or -1
// when it did not end by itself.
int RunTask(const FrameFixture& f, int id) {
    QProcess run;
    run.start(
        QStringLiteral(BRISKLYN_BENCH),
        {"run-task", "--data-folder", QString::fromStdString(f.data), "--id", QString::number(id)});
    if (!run.waitForFinished(120000) || run.exitStatus() != QProcess::NormalExit)
        return -1;
    return run.exitCode();
}

// Changes the task as stored in the data folder's task list, as the edit sheet would.
bool EditStoredTask(const FrameFixture& f, int id, const std::function<void(CTaskRecord&)>& edit) {
    std::vector<CTaskRecord> tasks;
    if (LoadTaskList(f.data + kTaskListFileName, tasks) != 0)
        return false;
    for (CTaskRecord& task : tasks) {
        if (task.ID == id) {
            edit(task);
            return UpdateTaskInFile(f.data + kTaskListFileName, task) == 0;
        }
    }
    return false;
}

// The stored task of the data folder, as the program reads it at its start.
CTaskRecord StoredTask(const FrameFixture& f, int id) {
    std::vector<CTaskRecord> tasks;
    LoadTaskList(f.data + kTaskListFileName, tasks);
    for (const CTaskRecord& task : tasks) {
        if (task.ID == id)
            return task;
    }
    return {};
}

// The option Delay (milliseconds slept per statement, each written at once) in the data
// folder's options, so that a run lasts long enough to be killed in the middle.
bool SetStatementDelay(const FrameFixture& f, int32_t milliseconds) {
    CSystemOptions options = g_SystemOptions.Snapshot();
    options.Delay = milliseconds;
    options.UseBufferMode = 0;
    return SaveOptions(f.data + kOptionsFileName, options) == 0;
}

// True once a backup file under `folder` is being written (its temporary file holds `bytes`).
bool WritingBelow(const std::string& folder, qint64 bytes) {
    QDirIterator it(QString::fromStdString(folder), {"*.partial"}, QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).size() > bytes)
            return true;
    }
    return false;
}

// The records of the task's newest run log.
std::vector<CLogRecord> NewestRunLog(int id) {
    std::vector<CLogRecord> records;
    CLogFileItem newest;
    if (ReadLogFileItem(id, newest, CountLogFileItems(id) - 1) == 0)
        LoadRunLog(records, newest.Tail_Path);
    return records;
}

// The last three texts of a run's records: a cut-off run's log ends with the record that says
// it was cut off, naming who ran it, the one that names the unfinished backup file removed, and
// "The task failed.".
QStringList LastThree(const std::vector<CLogRecord>& records) {
    QStringList texts;
    for (size_t i = records.size() >= 3 ? records.size() - 3 : 0; i < records.size(); ++i)
        texts << QString::fromStdString(records[i].LogInformation);
    return texts;
}
QStringList CutOffEnd(const QString& program, const std::string& folder) {
    QString cutOff = QString::fromLatin1(kRunCutOffText);
    QString removed = QString::fromLatin1(kCutOffFileRemovedText);
    return {cutOff.left(cutOff.indexOf("%s")) + program,
            removed.left(removed.indexOf("%s")) + QString::fromStdString(folder),
            QString::fromLatin1(kRunFailedText)};
}
// The run's log ends as a cut-off run's whose unfinished file under `folder` went.
bool EndsCutOff(const std::vector<CLogRecord>& records, const QString& program,
                const std::string& folder) {
    const QStringList last = LastThree(records);
    const QStringList expected = CutOffEnd(program, folder);
    return last.size() == 3 && last[0].startsWith(expected[0]) && last[1].startsWith(expected[1]) &&
           last[1].endsWith(".partial\".") && last[2] == expected[2] &&
           records.back().LogType == kLogError;
}

// Starts the service on the fixture's folders and, once it holds the task role, makes the
// fixture its client with the data folder read as the start-up does. False when the service
// did not start or take the role.
bool ServeFromTheService(FrameFixture& f, servicetest::ServiceProcess& service) {
    if (!service.Start(f.folders.Runtime(), f.data, f.folders.Root() + "service.log"))
        return false;
    const QDeadlineTimer bound(20000);
    while (!servicetest::RoleHeldElsewhere(f.folders.Runtime())) {
        if (bound.hasExpired())
            return false;
        QTest::qWait(50);
    }
    f.UseServiceLink();
    LoadDataFolder(f);
    return true;
}

void Select(CMainFrame& frame, int32_t id) {
    CTaskListDlg& list = *frame.TaskList();
    list.Grid()->setCurrentIndex(list.Model()->index(list.Model()->RowOfTask(id), 0));
}

void Trigger(CMainFrame& frame, int id) {
    QVERIFY2(frame.CommandAction(id)->isEnabled(), qPrintable(QString::number(id)));
    frame.CommandAction(id)->trigger();
}

}  // namespace

class TaskListRunsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        apptest::UseTestPassword();
        QVERIFY(apptest::LoadTestUiStrings());
        apptest::FillAppImages();
        if (Env("BRISKLYN_TEST_PORT").empty()) {
            if (!Env("BRISKLYN_REQUIRE_DB").empty())
                QFAIL("no test server: run the tests through scripts/test.sh");
            QSKIP("no test server");
        }
        CMySQLSession session;
        QCOMPARE(session.Open(ServerConnection()), kSessionOk);
        const std::string db = std::string("`") + kDatabase + "`";
        QCOMPARE(session.Execute("DROP DATABASE IF EXISTS " + db), kSessionOk);
        QCOMPARE(session.Execute("CREATE DATABASE " + db), kSessionOk);
        QCOMPARE(session.Execute("CREATE TABLE " + db + ".t (a INT PRIMARY KEY)"), kSessionOk);
        QCOMPARE(session.Execute("INSERT INTO " + db + ".t VALUES (1), (2)"), kSessionOk);
    }

    void cleanupTestCase() {
        CMySQLSession session;
        if (session.Open(ServerConnection()) == kSessionOk)
            session.Execute(std::string("DROP DATABASE IF EXISTS `") + kDatabase + "`");
    }

    void madeTaskRunsFromTheList_data() {
        QTest::addColumn<bool>("rightPassword");
        QTest::newRow("the server's password") << true;
        QTest::newRow("a password the server no longer takes") << false;
    }
    void madeTaskRunsFromTheList() {
        QFETCH(bool, rightPassword);
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const int id = MakeBackupTask(f, out);
        QVERIFY(id >= 0);
        LoadDataFolder(f);
        if (!rightPassword) {
            g_TaskItemList.FindTaskItem(id)->WithTask(
                [](CTaskRecord& t) { t.SourceServer.Password = "not the password"; });
        }
        CMainFrame& frame = f.Make();
        CTaskListModel& model = *frame.TaskList()->Model();
        const int row = model.RowOfTask(id);
        QVERIFY(row >= 0);
        QCOMPARE(model.TextAt(row, CTaskListModel::kColumnState), QStringLiteral("Stopped"));
        QCOMPARE(model.TextAt(row, CTaskListModel::kColumnNextRun), QString());
        QCOMPARE(model.TextAt(row, CTaskListModel::kColumnType),
                 QStringLiteral("Back up to SQL files"));
        QCOMPARE(model.TextAt(row, CTaskListModel::kColumnSchedule), QStringLiteral("Manually"));

        QSignalSpy reports(frame.TaskList(), &CTaskListDlg::reportAdded);
        Select(frame, id);
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdRunTasks);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to run the task (nightly) immediately?"});
        QCOMPARE(StateOf(frame, id), QStringLiteral("Running..."));
        QTRY_COMPARE_WITH_TIMEOUT(
            StateOf(frame, id),
            rightPassword ? QStringLiteral("Finished") : QStringLiteral("Failed"), 60000);
        QVERIFY(!model.TextAt(model.RowOfTask(id), CTaskListModel::kColumnLastRun).isEmpty());
        QCOMPARE(model.TextAt(model.RowOfTask(id), CTaskListModel::kColumnProgress), QString());
        if (rightPassword) {
            QCOMPARE(SqlFilesBelow(out).size(), 1);
            QCOMPARE(reports.count(), 0);
        } else {
            QVERIFY(SqlFilesBelow(out).isEmpty());
            QTRY_VERIFY(reports.count() >= 1);
            const CLogRecord front = g_ErrorReports.Snapshot().front();
            QCOMPARE(front.CurrentTaskID, id);
            QCOMPARE(front.LogType, int32_t(kLogError));
            QCOMPARE(reports.last().at(0).value<CLogRecord>().LogInformation,
                     g_ErrorReports.Snapshot().front().LogInformation);
        }
    }

    void stopCutsARunThatWaitsOnTheServer() {
        FrameFixture f;
        std::atomic<bool> sleeping{false};
        f.host.SetTaskDriver(kTaskExecuteScript, [&](CTaskListItem&, CTaskHost&,
                                                     CTaskWorkerParam& run, std::string&) {
            CMySQLSession session;
            if (session.Open(ServerConnection()) != kSessionOk)
                return int(kTaskRunFailed);
            run.SetActiveSession(&session);
            sleeping = true;
            session.Execute("SELECT SLEEP(60)");
            run.SetActiveSession(nullptr);
            return int(run.StopRequested() ? kTaskRunCancelled : kTaskRunSucceeded);
        });
        const ItemPtr sleeper = f.AddTask(kTaskExecuteScript, "sleeper");
        const ItemPtr idle = f.AddTask(apptest::kRunUntilStopped, "idle");
        CMainFrame& frame = f.Make();
        QCOMPARE(f.host.RunTaskNow(sleeper), 1);
        QTRY_VERIFY_WITH_TIMEOUT(sleeping.load(), 20000);
        QTest::qWait(200);

        // A selection of the running task and an idle one: one question, about the running one.
        CTaskListDlg& list = *frame.TaskList();
        list.OnStatusChanged();
        for (const ItemPtr& item : {sleeper, idle}) {
            list.Grid()->selectionModel()->setCurrentIndex(
                list.Model()->index(list.Model()->RowOfTask(item->TaskId()), 0),
                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        f.ui.messages.Answer(kIdYes);
        const auto start = std::chrono::steady_clock::now();
        Trigger(frame, kIdStopTasks);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to stop the task (sleeper -- Running) now?"});
        QTRY_COMPARE_WITH_TIMEOUT(sleeper->RunState.load(), int32_t(kTaskStopped), 10000);
        QVERIFY(std::chrono::steady_clock::now() - start < std::chrono::seconds(30));
        QCOMPARE(StateOf(frame, sleeper->TaskId()), QStringLiteral("Stopped by the user"));
        QCOMPARE(idle->RunState.load(), int32_t(kTaskStopped));
    }

    // How each run ended shows in the task list, a failure marked as error records are, and
    // stays so when the task list is read again (as at the next start). The failed run's log
    // ends in an error record too.
    void stateTellsHowTheLastRunEnded() {
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const int good = MakeBackupTask(f, out, {}, QStringLiteral("good"));
        const int failing = MakeBackupTask(f, out, {}, QStringLiteral("closed port"));
        const int partial = MakeBackupTask(f, out, {}, QStringLiteral("one database gone"));
        QVERIFY(good >= 0 && failing >= 0 && partial >= 0);
        LoadDataFolder(f);
        g_TaskItemList.FindTaskItem(failing)->WithTask(
            [](CTaskRecord& t) { t.SourceServer.Port = 1; });  // nothing listens there
        g_TaskItemList.FindTaskItem(partial)->WithTask([](CTaskRecord& t) {
            CDatabaseItem gone = t.BackupOptions.arrDatabase.at(0);
            gone.Name += "_gone";  // selected once, dropped since
            t.BackupOptions.arrDatabase.push_back(gone);
        });
        const ItemPtr stopped = apptest::AddLoggedTask(f, apptest::kRunUntilStopped, "stopped");
        CMainFrame& frame = f.Make();
        for (const int id : {good, failing, partial})
            QCOMPARE(f.host.RunTaskNow(g_TaskItemList.FindTaskItem(id)), 1);
        QCOMPARE(f.host.RunTaskNow(stopped), 1);
        // Stopped once its run has begun: a stop before that leaves a task that never ran.
        QTRY_VERIFY_WITH_TIMEOUT(stopped->GetTask().LastRunTime > 0, 20000);
        CTaskListDlg& list = *frame.TaskList();
        list.OnStatusChanged();
        list.Grid()->selectionModel()->setCurrentIndex(
            list.Model()->index(list.Model()->RowOfTask(stopped->TaskId()), 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdStopTasks);
        for (const ItemPtr& item : g_TaskItemList.Items()) {
            QTRY_VERIFY_WITH_TIMEOUT(
                item->RunState.load() == kTaskStopped && item->WorkerParam.load() == nullptr,
                60000);
        }
        list.OnStatusChanged();

        const std::vector<std::pair<int32_t, QString>> expected = {
            {good, "Finished"},
            {failing, "Failed +image +red"},
            {partial, "Finished with errors +image"},
            {stopped->TaskId(), "Stopped by the user"},
        };
        for (const auto& [id, shown] : expected)
            QCOMPARE(ShownStateOf(*list.Model(), id), shown);
        frame.resize(1400, 600);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        SaveScreenshot(&frame, QStringLiteral("task-list-run-results"));

        std::vector<CLogRecord> records;
        QCOMPARE(LoadRunLog(records, g_TaskItemList.FindTaskItem(failing)->GetTask().LogFileName),
                 0);
        QVERIFY(records.size() >= 3);
        QCOMPARE(records[records.size() - 2].LogInformation, std::string("Finished."));
        QCOMPARE(records.back().LogInformation, std::string(kRunFailedText));
        QCOMPARE(records.back().LogType, int32_t(kLogError));

        // The task list as the program saves it on closing, read again.
        QCOMPARE(SaveTaskListOnClose(f.guard), 1);
        std::vector<CTaskRecord> saved;
        QCOMPARE(LoadTaskList(f.data + kTaskListFileName, saved), 0);
        CTaskListModel reread;
        for (const CTaskRecord& task : saved)
            reread.AppendRow(CTaskListItem(task));
        for (const auto& [id, shown] : expected)
            QCOMPARE(ShownStateOf(reread, id), shown);
    }

    // run-task on its own, as a cron job calls it: every run leaves its start and how it ended
    // in the task list at once, whatever the end, and the task list shows them when the
    // program reads it. A later run replaces a failure, and a failure a success.
    void runTaskLeavesHowItsRunEndedInTheTaskList() {
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const std::string gone = std::string(kDatabase) + "_gone";
        CMySQLSession session;
        QCOMPARE(session.Open(ServerConnection()), kSessionOk);
        QCOMPARE(session.Execute("CREATE DATABASE IF NOT EXISTS `" + gone + "`"), kSessionOk);
        const int good = MakeBackupTask(f, out, {}, QStringLiteral("good"));
        const int partial = MakeBackupTask(f, out, {"--database", QString::fromStdString(gone)},
                                           QStringLiteral("one database gone"));
        const int failing = MakeBackupTask(f, out, {}, QStringLiteral("closed port"));
        QVERIFY(good >= 0 && partial >= 0 && failing >= 0);
        QCOMPARE(session.Execute("DROP DATABASE `" + gone + "`"), kSessionOk);
        const auto port = [&f](int id, int value) {
            return EditStoredTask(f, id, [value](CTaskRecord& t) { t.SourceServer.Port = value; });
        };
        QVERIFY(port(failing, 1));  // nothing listens there

        struct Run {
            int id;
            std::function<bool()> before;
            int code;
            QString shown;
        };
        const int serverPort = ServerConnection().Port;
        const std::vector<Run> runs = {
            {good, {}, 0, "Finished"},
            {partial, {}, 3, "Finished with errors +image"},
            {failing, {}, 1, "Failed +image +red"},
            {failing, [&] { return port(failing, serverPort); }, 0, "Finished"},
            {good, [&] { return port(good, 1); }, 1, "Failed +image +red"},
        };
        for (const Run& run : runs) {
            const QString name = QString::fromStdString(StoredTask(f, run.id).Name);
            if (run.before)
                QVERIFY(run.before());
            // A run in a later second than the task's last one: its own time shows.
            const int64_t last = StoredTask(f, run.id).LastRunTime;
            while (static_cast<int64_t>(std::time(nullptr)) <= last)
                QTest::qWait(50);
            const int64_t start = std::time(nullptr);
            QCOMPARE(RunTask(f, run.id), run.code);
            const int64_t end = std::time(nullptr);

            const CTaskRecord stored = StoredTask(f, run.id);
            CTaskListModel read;
            read.AppendRow(CTaskListItem(stored));
            QVERIFY2(stored.LastRunTime >= start && stored.LastRunTime <= end, qPrintable(name));
            QCOMPARE(ShownStateOf(read, run.id), run.shown);
        }
    }

    // A run killed in the middle (SIGKILL, as the kernel's out-of-memory killer or a power cut
    // leave it): the program's next start ends its run log saying it was cut off, by whom, and
    // the task reads failed, in the task list and the task-log pane's records.
    void aRunCutOffByAKillReadsFailedAtTheNextStart() {
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const int id = MakeBackupTask(f, out);
        QVERIFY(id >= 0);
        QVERIFY(SetStatementDelay(f, 150));
        const int64_t start = std::time(nullptr);
        QProcess run;
        run.start(QStringLiteral(BRISKLYN_BENCH),
                  {"run-task", "--data-folder", QString::fromStdString(f.data), "--id",
                   QString::number(id)});
        QTRY_VERIFY_WITH_TIMEOUT(WritingBelow(out, 2048), 60000);
        const QString program =
            QStringLiteral("brisklyn-bench, process %1, user ").arg(run.processId());
        run.kill();
        QVERIFY(run.waitForFinished(20000));

        LoadDataFolder(f);
        CMainFrame& frame = f.Make();
        QCOMPARE(ShownStateOf(*frame.TaskList()->Model(), id),
                 QStringLiteral("Failed +image +red"));
        const CTaskRecord stored = StoredTask(f, id);
        QCOMPARE(stored.LastRunResult, int32_t(kLastRunFailed));
        QVERIFY(stored.LastRunTime >= start);
        const std::vector<CLogRecord> records = NewestRunLog(id);
        QVERIFY2(EndsCutOff(records, program, out), qPrintable(LastThree(records).join(" | ")));
        QCOMPARE(records.front().LogInformation, std::string("Running..."));
        // What the run was writing went when the program started.
        QVERIFY(!WritingBelow(out, -1));
        CLogIndexEntry entry;
        QVERIFY(g_LogIndexTable.GetByKey(g_TaskItemList.FindTaskItem(id)->LogKey.load(), entry));
        QCOMPARE(LastThree(entry.Records), LastThree(records));
    }

    // The service's scheduled runs: each run's end is in the task list as soon as the run
    // ends, while the service goes on; a run the service's SIGKILL cut off is marked by the
    // service's next start: its run log ends saying so and the task reads failed.
    void theServiceKeepsEachScheduledRunsEndAndMarksOneItsKillCutOff() {
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        const std::string many = std::string(kDatabase) + "_many";
        CMySQLSession session;
        QCOMPARE(session.Open(ServerConnection()), kSessionOk);
        QCOMPARE(session.Execute("DROP DATABASE IF EXISTS `" + many + "`"), kSessionOk);
        QCOMPARE(session.Execute("CREATE DATABASE `" + many + "`"), kSessionOk);
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(session.Execute("CREATE TABLE `" + many + "`.t" + std::to_string(i) +
                                     " (a INT PRIMARY KEY)"),
                     kSessionOk);
        }
        // All three are due together; the one of forty tables runs longest.
        for (const char* sub : {"good", "failing", "slow"})
            QVERIFY(QDir().mkpath(QString::fromStdString(out + sub)));
        const QString due = QTime::currentTime().addSecs(20).toString("HH:mm:ss");
        const int64_t dueTime = std::time(nullptr) + 19;
        const int good = MakeBackupTask(f, out + "good", {"--daily", due}, "good");
        const int failing = MakeBackupTask(f, out + "failing", {"--daily", due}, "closed port");
        const int slow = MakeBackupTask(
            f, out + "slow", {"--daily", due, "--database", QString::fromStdString(many)},
            "forty tables");
        QVERIFY(good >= 0 && failing >= 0 && slow >= 0);
        QVERIFY(EditStoredTask(f, failing, [](CTaskRecord& t) { t.SourceServer.Port = 1; }));
        QVERIFY(SetStatementDelay(f, 150));

        servicetest::ServiceProcess service;
        const std::string log = f.folders.Root() + "service.log";
        QVERIFY(service.Start(f.folders.Runtime(), f.data, log));
        // A run under way has its note; its stored time may be its own already (the first
        // run of a backup stores the task with its history's path).
        const auto ended = [&f, dueTime](int id, int32_t result) {
            const CTaskRecord stored = StoredTask(f, id);
            return stored.LastRunTime >= dueTime && stored.LastRunResult == result &&
                   !CTaskRunClaim::RunNoted(id);
        };
        QTRY_VERIFY_WITH_TIMEOUT(ended(good, kLastRunSucceeded) && ended(failing, kLastRunFailed),
                                 60000);
        QTRY_VERIFY_WITH_TIMEOUT(WritingBelow(out + "slow", 2048), 60000);
        QVERIFY(SqlFilesBelow(out + "slow").isEmpty() && CTaskRunClaim::RunNoted(slow));
        const int64_t slowStart = std::time(nullptr);
        const QString program =
            QStringLiteral("brisklyn-service, process %1, user ").arg(service.Pid());
        service.Kill();

        QVERIFY(service.Start(f.folders.Runtime(), f.data, log));
        QTRY_VERIFY_WITH_TIMEOUT(servicetest::RoleHeldElsewhere(f.folders.Runtime()), 20000);
        const CTaskRecord cut = StoredTask(f, slow);
        QCOMPARE(cut.LastRunResult, int32_t(kLastRunFailed));
        QVERIFY(cut.LastRunTime >= dueTime && cut.LastRunTime <= slowStart);
        QVERIFY(ended(good, kLastRunSucceeded) && ended(failing, kLastRunFailed));

        // The program started now reads the three ends (a scheduled task shows "Stopped" whatever
        // its last run, so the results themselves), and the run log the service ended.
        LoadDataFolder(f);
        QVERIFY2(EndsCutOff(NewestRunLog(slow), program, out + "slow/"),
                 qPrintable(LastThree(NewestRunLog(slow)).join(" | ")));
        // What the run was writing went when the service started again.
        QVERIFY(!WritingBelow(out + "slow", -1));
        const auto result = [](int id) {
            return g_TaskItemList.FindTaskItem(id)->GetTask().LastRunResult;
        };
        QCOMPARE(result(good), int32_t(kLastRunSucceeded));
        QCOMPARE(result(failing), int32_t(kLastRunFailed));
        QCOMPARE(result(slow), int32_t(kLastRunFailed));
        QCOMPARE(service.Stop(), 0);
        session.Execute("DROP DATABASE IF EXISTS `" + many + "`");
    }

    void runNowGoesToTheServiceAndTheRowFollowsIt_data() {
        QTest::addColumn<bool>("serverUp");
        QTest::newRow("the run succeeds") << true;
        QTest::newRow("the run fails: nothing listens on the port") << false;
    }
    void runNowGoesToTheServiceAndTheRowFollowsIt() {
        QFETCH(bool, serverUp);
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const int id = MakeBackupTask(f, out);
        QVERIFY(id >= 0);
        if (!serverUp) {
            std::vector<CTaskRecord> tasks;
            QCOMPARE(LoadTaskList(f.data + kTaskListFileName, tasks), 0);
            tasks[0].SourceServer.Port = 1;
            QCOMPARE(UpdateTaskInFile(f.data + kTaskListFileName, tasks[0]), 0);
        }
        servicetest::ServiceProcess service;
        QVERIFY(ServeFromTheService(f, service));
        CMainFrame& frame = f.Make();
        QCOMPARE(f.host.IsHost(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(f.link->IsLinkUp(), 20000);

        Select(frame, id);
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdRunTasks);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to run the task (nightly) immediately?"});
        // The service says how the run ended; the row shows it.
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(frame, id),
                                  serverUp ? QStringLiteral("Finished") : QStringLiteral("Failed"),
                                  60000);
        CTaskListModel& model = *frame.TaskList()->Model();
        QVERIFY(!model.TextAt(model.RowOfTask(id), CTaskListModel::kColumnLastRun).isEmpty());
        QCOMPARE(SqlFilesBelow(out).size(), serverUp ? 1 : 0);
        QCOMPARE(service.Stop(), 0);
    }

    // The program as the service's client ends however it ends without stopping the service's
    // tasks: a schedule that waits in the service still runs at its time.
    void endingAsTheServicesClientLeavesItsSchedulesRunning_data() {
        QTest::addColumn<int>("way");
        QTest::newRow("the window closed") << 0;
        QTest::newRow("SIGTERM or the session's end") << 1;
        QTest::newRow("the display gone") << 2;
    }
    void endingAsTheServicesClientLeavesItsSchedulesRunning() {
        QFETCH(int, way);
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const QString due = QTime::currentTime().addSecs(30).toString("HH:mm:ss");
        const int64_t dueTime = std::time(nullptr) + 29;
        const int id = MakeBackupTask(f, out, {"--daily", due});
        QVERIFY(id >= 0);
        servicetest::ServiceProcess service;
        QVERIFY(ServeFromTheService(f, service));
        CMainFrame& frame = f.Make();
        QTRY_VERIFY_WITH_TIMEOUT(f.link->IsLinkUp(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(frame, id), QStringLiteral("Waiting..."), 20000);

        switch (way) {
            case 0:
                f.ui.messages.Answer(kIdYes);
                QVERIFY(frame.OnClose());
                QCOMPARE(Texts(f.ui.messages), QStringList{"Quit the application?"});
                break;
            case 1:
                frame.EndSession();
                break;
            default:
                frame.EndWithoutWindow();
                break;
        }
        QVERIFY(frame.IsClosed());
        QVERIFY(std::time(nullptr) < dueTime);
        // The stored time is the run's start; the run has ended once its note is gone.
        QTRY_VERIFY_WITH_TIMEOUT(
            StoredTask(f, id).LastRunTime >= dueTime && !CTaskRunClaim::RunNoted(id), 60000);
        QCOMPARE(StoredTask(f, id).LastRunResult, int32_t(kLastRunSucceeded));
        QCOMPARE(SqlFilesBelow(out).size(), 1);
        QCOMPARE(service.Stop(), 0);
    }

    // A task that the wizard finishes while the service runs the tasks goes to the service,
    // which numbers it and stores it in the task list; the program takes the service's id, so
    // the task is there once, the save counts as done and the question whether to run it
    // follows. A service that does not answer in time gets no row made for it: the program
    // says why and writes nothing.
    void wizardTaskIsSavedOnceWhileTheServiceRunsTheTasks_data() {
        QTest::addColumn<bool>("serviceStoresFirst");
        QTest::newRow("the service stores it before the program appends") << true;
        QTest::newRow("the service does not answer in time") << false;
    }
    void wizardTaskIsSavedOnceWhileTheServiceRunsTheTasks() {
        QFETCH(bool, serviceStoresFirst);
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        const int earlier = MakeBackupTask(f, out);
        QVERIFY(earlier >= 0);
        servicetest::ServiceProcess service;
        QVERIFY(ServeFromTheService(f, service));
        const std::string name = "made with the wizard";
        const auto storedOnce = [&](int32_t id) {
            std::vector<CTaskRecord> tasks;
            LoadTaskList(f.data + kTaskListFileName, tasks);
            return std::count_if(tasks.begin(), tasks.end(),
                                 [&](const CTaskRecord& t) { return t.Name == name; }) == 1 &&
                   StoredTask(f, id).Name == name;
        };
        f.dialogs.createTask = [&](QWidget* parent, int, const CTaskWindowCallbacks& window) {
            CTaskRecord task = StoredTask(f, earlier);
            task.ID = -1;
            task.Name = name;
            task.LogPath.clear();
            CTaskWindowCallbacks handedOver = window;
            if (serviceStoresFirst) {
                handedOver.taskLogReset = [&, reset = window.taskLogReset](int32_t id) {
                    reset(id);
                    QTRY_VERIFY_WITH_TIMEOUT(storedOnce(id), 20000);
                };
            } else {
                ::kill(service.Pid(), SIGSTOP);  // the commands wait in its socket
            }
            const bool added = AddCreatedTask(parent, task, handedOver);
            ::kill(service.Pid(), SIGCONT);
            return added ? 1 : 0;
        };
        CMainFrame& frame = f.Make();
        QTRY_VERIFY_WITH_TIMEOUT(f.link->IsLinkUp(), 20000);

        f.ui.messages.Answer(kIdNo);
        Trigger(frame, kIdNewTask);
        if (!serviceStoresFirst) {
            QTRY_VERIFY_WITH_TIMEOUT(!Texts(f.ui.messages).isEmpty(), 20000);
            QVERIFY2(Texts(f.ui.messages)
                         .front()
                         .startsWith("The service did not answer with the new task \"made with "
                                     "the wizard\""),
                     qPrintable(Texts(f.ui.messages).join('|')));
            QCOMPARE(FindTaskIdByName(g_TaskItemList, name), -1);
            QCOMPARE(frame.TaskList()->Model()->rowCount(), 1);
            QCOMPARE(service.Stop(), 0);
            return;
        }
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to run the task (made with the wizard) immediately?"});
        const int32_t id = FindTaskIdByName(g_TaskItemList, name);
        QVERIFY(id > earlier);
        QVERIFY(frame.TaskList()->Model()->RowOfTask(id) >= 0);
        QTRY_VERIFY_WITH_TIMEOUT(storedOnce(id), 20000);
        // The service writes its own list as it stops: it holds the task under the same id.
        QCOMPARE(service.Stop(), 0);
        QVERIFY(storedOnce(id));
        QCOMPARE(StoredTask(f, earlier).Name, std::string("nightly"));
    }

    // The service stops a task only when it acts on the command: the edit sheet waits until
    // the mirrored status table shows the task stopped, and the edit goes to the service,
    // which then has the task wait for its schedule again, whichever category it was edited
    // from (in Waiting Tasks its row leaves with the stop and comes back).
    void editWaitsUntilTheServiceStoppedTheTask_data() {
        QTest::addColumn<int>("category");
        QTest::newRow("All Active Tasks") << int(kCategoryAllActive);
        QTest::newRow("Waiting Tasks") << int(kCategoryWaiting);
    }
    void editWaitsUntilTheServiceStoppedTheTask() {
        QFETCH(int, category);
        FrameFixture f;
        const std::string out = f.folders.Root() + "out/";
        QVERIFY(QDir().mkpath(QString::fromStdString(out)));
        // Daily, twelve hours from now: the service waits for its run.
        const QString daily = QTime::currentTime().addSecs(12 * 3600).toString("HH:mm");
        const int id = MakeBackupTask(f, out, {"--daily", daily});
        QVERIFY(id >= 0);
        servicetest::ServiceProcess service;
        QVERIFY(ServeFromTheService(f, service));
        int sheets = 0;
        int32_t stateAtTheSheet = -1;
        f.dialogs.editTask = [&](QWidget*, CTaskRecord& task) {
            ++sheets;
            stateAtTheSheet = g_TaskItemList.FindTaskItem(id)->RunState.load();
            task.Name = "renamed";
            return true;
        };
        CMainFrame& frame = f.Make();
        QTRY_VERIFY_WITH_TIMEOUT(f.link->IsLinkUp(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(frame, id), QStringLiteral("Waiting..."), 20000);
        frame.TaskList()->ShowCategory(category);

        Select(frame, id);
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdEditTask);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"You need to stop the task before editing.\n\nDo you want to "
                             "stop and edit the task now?"});
        QCOMPARE(sheets, 1);
        QCOMPARE(stateAtTheSheet, int32_t(kTaskStopped));
        QCOMPARE(g_TaskItemList.FindTaskItem(id)->GetTask().Name, std::string("renamed"));
        QTRY_COMPARE_WITH_TIMEOUT(StateOf(frame, id), QStringLiteral("Waiting..."), 20000);
        QCOMPARE(frame.TaskList()->CurrentCategory(), category);
        std::vector<CTaskRecord> saved;
        QCOMPARE(LoadTaskList(f.data + "tasks.tsk", saved), 0);
        QCOMPARE(saved.size(), size_t(1));
        QCOMPARE(saved[0].Name, std::string("renamed"));
        QCOMPARE(service.Stop(), 0);
    }
};

BRISKLYN_UI_TEST(TaskListRunsTest);
#include "TaskListRunsTest.moc"
