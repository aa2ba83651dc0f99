// The task list's removal, purge and task-list files on a real data folder: what a purge
// takes (and never more than the task's own folders), Deleted Tasks and back, saving and
// loading task files, and the daily deletion of expired run logs.
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <set>
#include <thread>

#include "app/frame/FrameIds.h"
#include "app/panes/ErrorReportBarDlg.h"
#include "app/panes/RunLogHousekeeping.h"
#include "app/panes/TaskDataFolders.h"
#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "support/PaneTestKit.h"
#include "support/UiTest.h"

using namespace apptest;
using ItemPtr = CTaskItemList::ItemPtr;

namespace {

// Seconds in a day. The run log tests subtract multiples of it from the clock value to place a log
// a known number of days in the past.
constexpr int64_t kDay = 86400;
// The time is 13:45:10 UTC, far enough from midnight that the date stays the 5th in zones from
// UTC-13 to UTC+10.
constexpr int64_t kNow = 1704462310;  // 2024-01-05

// Joins without a separator, so f.data has to end in a slash, as the other paths built here from
// f.data also assume.
std::string TaskListPath(const FrameFixture& f) {
    return f.data + kTaskListFileName;
}

// Reads the file anew on each call, so a comparison with the result checks the disk and not the
// task list in memory. The load's return code is dropped, so compare the size before indexing into
// the result.
std::vector<CTaskRecord> StoredTasks(const FrameFixture& f) {
    std::vector<CTaskRecord> tasks;
    LoadTaskList(TaskListPath(f), tasks);
    return tasks;
}

// The task's history folder with a history.index in it, as a backup leaves it.
void GiveHistory(const ItemPtr& item) {
    // The index goes under g_DataFolder, so a FrameFixture has to exist before this runs.
    std::string relative;
    GetHistoryIndexPath(item->TaskId(), relative);
    CBackupHistoryRecord record;
    record.BackupPath = "/tmp/x.sql";
    AppendHistory(record, g_DataFolder.Get() + "History/" + CutTail(relative, "history.index"),
                  g_DataFolder.Get() + "History/" + relative);
    // This changes the task in memory. A test that wants the path in tasks.tsk as well has to call
    // SaveTaskList afterwards.
    item->WithTask([&](CTaskRecord& t) { t.HistoryFilePath = relative; });
}

// A task file without tasks (Total 0).
void WriteEmptyTaskFile(const std::string& path) {
    // Serves two tests: one offers the file as it is and expects a refusal, the other lets
    // AppendTasks fill it first. The password comes from the same source the application uses, so
    // initTestCase must have run.
    std::string password;
    GetDataFilePassword(password);
    CDataDocument doc;
    doc.NewDocument("TaskLists");
    doc.EnterNewChild("Count");
    doc.NewChild("Total", "0");
    doc.NewChild("Version", kTaskListVersion);
    doc.SaveFile(path, password);
}

// Refreshes the command states first, because QAction ignores a trigger while it is disabled and
// the test would then fail later for an unclear reason. The handler runs inside trigger(), so
// selection, message answers and file answers must be set up before the call. A failed QVERIFY2
// returns from this helper alone; the calling test goes on but is marked as failed.
void Trigger(CMainFrame& frame, int id) {
    frame.OnUpdateRibbonCommand();
    QVERIFY2(frame.CommandAction(id)->isEnabled(), qPrintable(QString::number(id)));
    frame.CommandAction(id)->trigger();
}

}  // namespace

// Qt Test runs the private slots in the order of declaration, and a slot with a _data partner once
// per row. Each test builds its own FrameFixture first, since the tasks, reports and log index it
// checks live in globals such as g_TaskItemList and g_ErrorReports.
class TaskRemovalTest : public QObject {
    Q_OBJECT

  private slots:
    // Runs once before the tests. The password has to be set before a task file is written or
    // read, and the strings have to be loaded because the tests compare whole message texts. If
    // the QVERIFY fails, Qt Test skips the tests.
    void initTestCase() {
        UseTestPassword();
        QVERIFY(LoadTestUiStrings());
    }

    // A purge takes exactly the task's reports (also one the log writer filed meanwhile and
    // the list has not received), its history and log folders and its table entry.
    void purgeTakesTheTaskAndLeavesTheOthers() {
        FrameFixture f;
        // The final 1 puts both tasks in Deleted Tasks, the category the purge works on; "kept" is
        // there too, so the purge has to go by the selection and not by the category.
        const ItemPtr gone = AddLoggedTask(f, kTaskBackupToFiles, "gone", 1);
        const ItemPtr kept = AddLoggedTask(f, kTaskBackupToFiles, "kept", 1);
        GiveHistory(gone);
        GiveHistory(kept);
        // Saved after GiveHistory so that tasks.tsk starts with the same history paths as memory.
        SaveTaskList(TaskListPath(f), f.data);
        // The two tasks' reports alternate with rising times, so taking a block of neighbours
        // would hit the wrong task. The pane lists the newest first, which is why the expected
        // column starts with g3.
        AddReport(f, gone->TaskId(), "g1", kNow);
        AddReport(f, kept->TaskId(), "k1", kNow + 1);
        AddReport(f, gone->TaskId(), "g2", kNow + 2);
        AddReport(f, kept->TaskId(), "k2", kNow + 3);
        AddReport(f, gone->TaskId(), "g3", kNow + 4);
        CMainFrame& frame = f.Make();
        QCOMPARE(ColumnTexts(frame.ErrorReportPane()->Grid(), 2),
                 (QStringList{"g3", "k2", "g2", "k1", "g1"}));
        // The log writer files one more of the task while the purge is due.
        AddReport(f, gone->TaskId(), "g4", kNow + 5, false);
        // Paths and log key are read before the purge, and the folders are checked to exist, so
        // that their absence afterwards proves a deletion.
        const std::string goneLogs = TaskLogFolderPath(gone->GetTask().LogPath);
        const std::string goneHistory = TaskHistoryFolderPath(gone->GetTask().HistoryFilePath);
        const std::string keptHistory = TaskHistoryFolderPath(kept->GetTask().HistoryFilePath);
        QVERIFY(Exists(goneLogs) && Exists(goneHistory) && Exists(keptHistory));
        const int32_t goneKey = gone->LogKey.load();

        CTaskListDlg& list = *frame.TaskList();
        list.ShowCategory(kCategoryDeleted);
        SelectTasks(list, {gone->TaskId()});
        // Queued before the trigger, because the question is asked while the command runs.
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdPurgeTasks);
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to permanently delete the selected task(s)?\n\n"
                             "The deleted task(s) can not be restored."});
        QVERIFY(!g_TaskItemList.FindTaskItem(gone->TaskId()));
        QCOMPARE(list.Model()->rowCount(), 1);
        // Memory holds the newest report first and the file the oldest first, hence the opposite
        // orders in these two checks. The file check also covers g4, which had not reached the
        // list in memory.
        QCOMPARE(ReportTexts(g_ErrorReports.Snapshot()), (QStringList{"k2", "k1"}));
        QCOMPARE(FileReportTexts(f), (QStringList{"k1", "k2"}));
        QCOMPARE(ColumnTexts(frame.ErrorReportPane()->Grid(), 2), (QStringList{"k2", "k1"}));
        QVERIFY(!Exists(goneLogs));
        QVERIFY(!Exists(goneHistory));
        QVERIFY(Exists(keptHistory));
        QVERIFY(Exists(TaskLogFolderPath(kept->GetTask().LogPath)));
        // The index entry has to go along with the folder; -1 means that no entry has this key.
        QCOMPARE(FindLogIndexByKey(goneKey), -1);
        const std::vector<CTaskRecord> stored = StoredTasks(f);
        QCOMPARE(int(stored.size()), 1);
        QCOMPARE(stored[0].ID, kept->TaskId());
    }

    // Stored paths that name no folder of the task's own delete nothing.
    void purgeDeletesOnlyTheTasksOwnFolders_data() {
        QTest::addColumn<QString>("logPath");
        QTest::addColumn<QString>("historyPath");
        // With an empty path, appending it to Logs/ or History/ would give the shared folder
        // itself.
        QTest::newRow("both empty") << ""
                                    << "";
        // Logs/../x/ resolves to x/ in the data folder, where run.log is planted.
        QTest::newRow("log path climbs out") << "../x/"
                                             << "";
        // Resolves to Logs/ itself, so deleting it would take the logs of the other tasks.
        QTest::newRow("log path is the Logs folder") << "./"
                                                     << "";
        // Looks like a subfolder, but a/../ ends at Logs/ again; a check for a leading ".." would
        // miss it.
        QTest::newRow("log path climbs back in") << "a/../"
                                                 << "";
        // The file name is not history.index, so the folder before it must not be taken as the
        // task's history folder.
        QTest::newRow("history names another file") << ""
                                                    << "other/planted.txt";
        // Without a folder part, cutting off the file name leaves History/ itself.
        QTest::newRow("history index alone") << ""
                                             << "history.index";
        // History/../x/ is outside History/, although the file name is the expected one.
        QTest::newRow("history climbs out") << ""
                                            << "../x/history.index";
        // The folder part other/../ resolves to History/ itself, so both the index there and
        // other/planted.txt would be at risk.
        QTest::newRow("history names another task") << ""
                                                    << "other/../history.index";
    }
    void purgeDeletesOnlyTheTasksOwnFolders() {
        QFETCH(QString, logPath);
        QFETCH(QString, historyPath);
        FrameFixture f;
        const ItemPtr item = f.AddTask(kTaskBackupToFiles, "odd");
        // The odd paths are written straight into the record, in place of those a task normally
        // gets.
        item->WithTask([&](CTaskRecord& t) {
            t.Deleted = 1;
            t.LogPath = logPath.toStdString();
            t.HistoryFilePath = historyPath.toStdString();
        });
        // Each planted file lies where one of the rows would lead if its path were simply appended
        // and the folder deleted. The full set is planted for each row, so a wrong deletion shows
        // whichever row caused it.
        const std::vector<std::string> planted = {
            f.data + "Logs/other/run.log", f.data + "History/other/planted.txt",
            f.data + "History/history.index", f.data + "x/history.index", f.data + "x/run.log"};
        for (const std::string& path : planted)
            Plant(path);
        CMainFrame& frame = f.Make();
        CTaskListDlg& list = *frame.TaskList();
        list.ShowCategory(kCategoryDeleted);
        SelectTasks(list, {item->TaskId()});
        f.ui.messages.Answer(kIdYes);
        list.OnPurgeTasks();
        // Refusing the folders does not stop the purge: the task itself still leaves the list.
        QVERIFY(!g_TaskItemList.FindTaskItem(item->TaskId()));
        for (const std::string& path : planted)
            QVERIFY2(Exists(path), path.c_str());
        QVERIFY(Exists(ErrorsPath(f)));
    }

    // A run that does not end within the stop's wait keeps its task (and everything it has)
    // in Deleted Tasks; once it ended the purge goes through.
    void purgeWaitsForTheRunToEnd() {
        FrameFixture f;
        std::atomic<bool> release{false};
        std::atomic<bool> started{false};
        // The driver ignores the stop request and ends when the test sets release, which stands
        // for a worker that outlives the wait.
        f.host.SetTaskDriver(kTaskExecuteScript,
                             [&](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
                                 started = true;
                                 while (!release.load())
                                     std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                 return int(kTaskRunCancelled);
                             });
        const ItemPtr item = AddLoggedTask(f, kTaskExecuteScript, "stubborn");
        CMainFrame& frame = f.Make();
        CTaskListDlg& list = *frame.TaskList();
        // Shortens the wait so that the first purge gives up after about 300 ms while the driver
        // is still held.
        list.SetStopWaitBound(std::chrono::milliseconds(300));
        QCOMPARE(f.host.RunTaskNow(item), 1);
        // The purge must meet a run that is really in its driver; without this wait it might stop
        // the task before the driver starts.
        QTRY_VERIFY(started.load());
        // Removed while its worker outlived the removal's stop.
        item->WithTask([](CTaskRecord& t) { t.Deleted = 1; });
        const std::string logs = TaskLogFolderPath(item->GetTask().LogPath);
        list.ShowCategory(kCategoryDeleted);
        SelectTasks(list, {item->TaskId()});
        f.ui.messages.Answer(kIdYes);
        list.OnPurgeTasks();
        QVERIFY(g_TaskItemList.FindTaskItem(item->TaskId()));
        // The task is still the first row of Deleted Tasks, so the user can try the purge again.
        QCOMPARE(list.Model()->RowOfTask(item->TaskId()), 0);
        QVERIFY(Exists(logs));

        release = true;
        // Setting release only lets the driver return; the worker needs a moment to reach
        // kTaskStopped. Purging earlier could run into the stop wait again.
        QTRY_COMPARE(item->RunState.load(), int32_t(kTaskStopped));
        SelectTasks(list, {item->TaskId()});
        // The second purge asks again and needs its own answer.
        f.ui.messages.Answer(kIdYes);
        list.OnPurgeTasks();
        QVERIFY(!g_TaskItemList.FindTaskItem(item->TaskId()));
        QVERIFY(!Exists(logs));
    }

    // Remove and restore change the memory and tasks.tsk together; the Deleted Tasks buttons
    // show in category 7 only and work on its selection.
    void removeAndRestoreRoundTrip() {
        FrameFixture f;
        const ItemPtr a = AddLoggedTask(f, kTaskBackupToFiles, "a");
        const ItemPtr b = AddLoggedTask(f, kTaskBackupToFiles, "b");
        const ItemPtr c = AddLoggedTask(f, kTaskBackupToFiles, "c");
        // Stores the tasks in the order a, b, c, which is the order of the flags compared below.
        SaveTaskList(TaskListPath(f), f.data);
        CMainFrame& frame = f.Make();
        CTaskListDlg& list = *frame.TaskList();
        SelectTasks(list, {a->TaskId(), c->TaskId()});
        f.ui.messages.Answer(kIdYes);
        Trigger(frame, kIdRemoveTasks);
        // value(0) gives an empty string when no message was shown, so the comparison fails
        // cleanly where at(0) would assert.
        QCOMPARE(Texts(f.ui.messages).value(0),
                 QStringLiteral("Do you want to remove the selected task(s) now?\n\nIf Yes, the "
                                "task(s) will be stopped.\n\nYou can find them in Deleted Tasks "
                                "later."));
        QCOMPARE(list.Model()->rowCount(), 1);
        // Reads tasks.tsk on each call, so each comparison shows what the last command wrote.
        // After removing a and c the flags are 1, 0, 1; restoring c makes them 1, 0, 0.
        auto deletedFlags = [&] {
            QList<int> flags;
            for (const CTaskRecord& t : StoredTasks(f))
                flags << t.Deleted;
            return flags;
        };
        QCOMPARE(deletedFlags(), (QList<int>{1, 0, 1}));
        QCOMPARE(a->GetTask().Deleted, 1);

        list.ShowCategory(kCategoryDeleted);
        QCOMPARE(list.Model()->rowCount(), 2);
        SelectTasks(list, {c->TaskId()});
        frame.OnUpdateRibbonCommand();
        QPushButton* restoreButton = nullptr;
        // The button is found by its caption, so this depends on the strings loaded in
        // initTestCase.
        for (QPushButton* button : list.findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Restore"))
                restoreButton = button;
        }
        // isHidden tells whether the button itself was hidden, whereas isVisible would also depend
        // on its parents being shown.
        QVERIFY(restoreButton != nullptr && !restoreButton->isHidden());
        QVERIFY(restoreButton->isEnabled());
        frame.resize(1000, 700);
        SaveScreenshot(&frame, QStringLiteral("TaskRemoval-deleted-tasks"));
        QTest::mouseClick(restoreButton, Qt::LeftButton);
        QCOMPARE(list.Model()->rowCount(), 1);
        QCOMPARE(deletedFlags(), (QList<int>{1, 0, 0}));
        QCOMPARE(c->GetTask().Deleted, 0);
        list.ShowCategory(kCategoryAllActive);
        QVERIFY(restoreButton->isHidden());
        QCOMPARE(list.Model()->rowCount(), 2);

        // Remove All takes every shown row.
        f.ui.messages.Answer(kIdYes);
        // The rows shown are b and c. With a already deleted, the three flags end up as 1.
        Trigger(frame, kIdRemoveCategoryTasks);
        QCOMPARE(list.Model()->rowCount(), 0);
        QCOMPARE(deletedFlags(), (QList<int>{1, 1, 1}));
    }

    void loadRefusesAFileWithoutTasks() {
        FrameFixture f;
        const ItemPtr a = AddLoggedTask(f, kTaskBackupToFiles, "a");
        CMainFrame& frame = f.Make();
        // A task file whose Total is 0.
        const std::string empty = f.folders.Root() + "empty.tsk";
        WriteEmptyTaskFile(empty);
        f.ui.messages.Answer(kIdYes);
        f.ui.files.Answer(QString::fromStdString(empty));
        Trigger(frame, kIdLoadTaskList);
        // Message 0 is the question answered with Yes, message 1 the result.
        QCOMPARE(Texts(f.ui.messages).value(1),
                 QStringLiteral("Failed to load the task list from the file!"));
        // A refused load must leave the present tasks alone, so the file has to be judged before
        // the old list is dropped.
        QCOMPARE(int(g_TaskItemList.Count()), 1);
        QVERIFY(g_TaskItemList.FindTaskItem(a->TaskId()));
    }

    // Loading replaces the tasks, their histories, logs and reports; the ids AddTask gives
    // (duplicates and ids above the list's range renumbered) are what tasks.tsk holds.
    void loadReplacesEverythingAndStoresWhatMemoryHolds() {
        FrameFixture f;
        const ItemPtr old = AddLoggedTask(f, kTaskBackupToFiles, "old");
        GiveHistory(old);
        AddReport(f, old->TaskId(), "old error", kNow);
        const std::string oldLogs = TaskLogFolderPath(old->GetTask().LogPath);
        const std::string oldHistory = TaskHistoryFolderPath(old->GetTask().HistoryFilePath);
        SaveTaskList(TaskListPath(f), f.data);
        CMainFrame& frame = f.Make();
        QCOMPARE(frame.ErrorReportPane()->Grid()->StandardModel()->rowCount(), 1);

        std::vector<CTaskRecord> file(3);
        file[0].ID = 5;
        file[0].Name = "first";
        // This path belongs to wherever the file came from. The loaded task must come out with an
        // empty history path, or a later purge would act on a folder it does not own.
        file[0].HistoryFilePath = "somewhere/history.index";
        file[1].ID = 5;
        file[1].Name = "duplicate";
        // Lies above kMaxTaskId, so it has to be renumbered; the second 5 has to be renumbered as
        // well.
        file[2].ID = 2000000;
        file[2].Name = "beyond";
        for (CTaskRecord& t : file)
            t.Type = kTaskExecuteScript;
        const std::string chosen = f.folders.Root() + "chosen.tsk";
        // AppendTasks adds to an existing task file, so an empty one is written first.
        WriteEmptyTaskFile(chosen);
        QCOMPARE(AppendTasks(file, f.folders.Root(), chosen), 0);

        f.ui.messages.Answer(kIdYes);
        f.ui.files.Answer(QString::fromStdString(chosen));
        Trigger(frame, kIdLoadTaskList);
        QCOMPARE(Texts(f.ui.messages).last(),
                 QStringLiteral("Successfully loaded the task list from the file!"));
        QCOMPARE(int(g_TaskItemList.Count()), 3);
        QVERIFY(!Exists(oldLogs));
        QVERIFY(!Exists(oldHistory));
        QVERIFY(g_ErrorReports.Snapshot().empty());
        QCOMPARE(frame.ErrorReportPane()->Grid()->StandardModel()->rowCount(), 0);
        QCOMPARE(frame.TaskList()->Model()->rowCount(), 3);

        const std::vector<CTaskRecord> stored = StoredTasks(f);
        const std::vector<ItemPtr> items = g_TaskItemList.Items();
        // Equal sizes are required before the loop, which indexes both lists with the same i.
        QCOMPARE(stored.size(), items.size());
        std::set<int32_t> ids;
        for (size_t i = 0; i < items.size(); ++i) {
            const CTaskRecord memory = items[i]->GetTask();
            QCOMPARE(stored[i].ID, memory.ID);
            QCOMPARE(stored[i].Name, memory.Name);
            QCOMPARE(stored[i].LogPath, memory.LogPath);
            QVERIFY(memory.HistoryFilePath.empty() && stored[i].HistoryFilePath.empty());
            // Each loaded task gets a log folder with an index of its own, even though the file
            // named no log path.
            QVERIFY(Exists(TaskLogFolderPath(memory.LogPath) + kLogIndexFileName));
            QVERIFY(memory.ID <= kMaxTaskId);
            ids.insert(memory.ID);
        }
        // Three distinct ids show that the duplicate 5 was renumbered and did not collide with the
        // others.
        QCOMPARE(int(ids.size()), 3);
    }

    void saveAsReplacesTheFileOrSaysItFailed() {
        FrameFixture f;
        AddLoggedTask(f, kTaskBackupToFiles, "a");
        AddLoggedTask(f, kTaskBackupToFiles, "b");
        // The suggested file name carries the date of this clock, with no leading zeros in month
        // and day.
        f.ui.clock.Set(kNow);
        CMainFrame& frame = f.Make();
        const std::string target = f.folders.Root() + "saved.tsk";
        Plant(target);  // an older file of that name is replaced whole
        f.ui.files.Answer(QString::fromStdString(target));
        Trigger(frame, kIdSaveTaskList);
        QCOMPARE(f.ui.files.Calls().value(0).dir, QStringLiteral("Task List 2024-1-5"));
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Successfully saved the task list to a task file!"});
        std::vector<CTaskRecord> saved;
        // A clean load with two tasks shows that nothing of the planted content is left in the
        // file.
        QCOMPARE(LoadTaskList(target, saved), 0);
        QCOMPARE(int(saved.size()), 2);

        // The folder "missing" does not exist, so the save has to fail; it must report that and
        // not create the folder.
        f.ui.files.Answer(QString::fromStdString(f.folders.Root() + "missing/saved.tsk"));
        Trigger(frame, kIdSaveTaskList);
        QCOMPARE(Texts(f.ui.messages).last(),
                 QStringLiteral("Failed to save the task list to a task file!"));
        QVERIFY(!Exists(f.folders.Root() + "missing"));
    }

    void purgeExpiredLogs_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<int>("days");
        QTest::addColumn<bool>("dialogOpen");
        QTest::addColumn<bool>("oldGoes");
        QTest::newRow("30 days: 31 goes, 29 stays") << qint64(kNow) << 30 << false << true;
        // While the dialog is open nothing is deleted, even though the older log is past the
        // limit.
        QTest::newRow("Task Logs dialog open") << qint64(kNow) << 30 << true << false;
        // Zero days would make any past log expired, so the value has to mean that nothing is
        // deleted.
        QTest::newRow("days 0 from an edited file") << qint64(kNow) << 0 << false << false;
        // 2147483647 is the largest signed 32-bit time. With 40 days added, the logs lie 9 and 11
        // days beyond it, so a 32-bit time anywhere on the way would spoil the comparison.
        QTest::newRow("after January 2038")
            << qint64(2147483647) + 40 * kDay << 30 << false << true;
    }
    void purgeExpiredLogs() {
        QFETCH(qint64, now);
        QFETCH(int, days);
        QFETCH(bool, dialogOpen);
        QFETCH(bool, oldGoes);
        FrameFixture f;
        // Method 1 is paired with the day count here. The options are set before the frame is
        // made.
        g_SystemOptions.Update([&](CSystemOptions& o) {
            o.DeleteLogMethod = 1;
            o.DeleteLogNumberByDays = days;
        });
        const ItemPtr item = AddLoggedTask(f, kTaskBackupToFiles, "logged");
        // The logs lie one day to either side of the 30-day limit. AddRunLog returns a path
        // relative to Logs/, as the checks below use it.
        const std::string older = AddRunLog(item->TaskId(), now - 31 * kDay);
        const std::string younger = AddRunLog(item->TaskId(), now - 29 * kDay);
        f.ui.clock.Set(now);
        CMainFrame& frame = f.Make();
        frame.TaskList()->PurgeExpiredLogs(dialogOpen);
        QCOMPARE(Exists(f.data + "Logs/" + older), !oldGoes);
        QVERIFY(Exists(f.data + "Logs/" + younger));
        QCOMPARE(CountLogFileItems(item->TaskId()), oldGoes ? 1 : 2);
        if (oldGoes) {
            CLogIndexEntry entry;
            QVERIFY(g_LogIndexTable.GetByKey(item->LogKey.load(), entry));
            // The entry's oldest run has to move from 31 to 29 days ago, matching the log that is
            // left.
            QCOMPARE(entry.OldestRunTime, now - 29 * kDay);
        }
        if (dialogOpen) {
            // The next day change catches up.
            frame.TaskList()->PurgeExpiredLogs(false);
            QVERIFY(!Exists(f.data + "Logs/" + older));
        }
    }

    // When the last run log goes, the task shows no current run any more.
    void lastRunLogGoneEmptiesTheCurrentRun() {
        FrameFixture f;
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.DeleteLogMethod = 1;
            o.DeleteLogNumberByDays = 30;
        });
        const ItemPtr item = AddLoggedTask(f, kTaskBackupToFiles, "logged");
        const std::string only = AddRunLog(item->TaskId(), kNow - 40 * kDay);
        // Makes the log that is about to expire the task's current run, with two records shown.
        // The name is held in the index entry and in the task record, and both have to be cleared.
        g_LogIndexTable.WithEntry(item->LogKey.load(), [&](CLogIndexEntry& e) {
            e.RunLogName = only;
            e.Records.resize(2);
        });
        item->WithTask([&](CTaskRecord& t) { t.LogFileName = only; });
        f.ui.clock.Set(kNow);
        CMainFrame& frame = f.Make();
        frame.TaskList()->PurgeExpiredLogs(false);
        CLogIndexEntry entry;
        QVERIFY(g_LogIndexTable.GetByKey(item->LogKey.load(), entry));
        QVERIFY(entry.RunLogName.empty() && entry.Records.empty());
        // Zero stands for having no run log left.
        QCOMPARE(entry.OldestRunTime, int64_t(0));
        QVERIFY(item->GetTask().LogFileName.empty());
    }
};

BRISKLYN_UI_TEST(TaskRemovalTest);
#include "TaskRemovalTest.moc"
