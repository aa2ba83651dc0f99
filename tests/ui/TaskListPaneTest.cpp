// The task list on its own: the cells of a task in each state and the categories it shows in,
// the counters against the rows through fills, refills and departures, and the enabling of
// the task commands by category, selection and run states.
#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <set>

#include "app/frame/FrameIds.h"
#include "app/panes/TaskListDlg.h"
#include "app/panes/TaskListModel.h"
#include "support/AppTestFolders.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "tasks/host/TaskHost.h"
#include "uikit/GridCtrl.h"
#include "uikit/ScriptedUiServices.h"

// Checks the task list pane over tasks written straight into a task host, so no task is really
// run. AddTask stores a record and sets the item's run fields, a CTaskListDlg is built on that
// host, and ShowCategory fills its model with the rows the tests read back as cell texts, counters
// and enabled commands. The dialog does not notice a changed RunState by itself: the change shows
// once OnStatusChanged or RefreshTaskRow is called. Each test builds its own host and dialog,
// while the program-wide options are reset before each of them.
BRISKLYN_UI_DIALOG("CTaskListDlg", [] {
    // The dialog is returned and goes on using the host after this call, so the host is made once
    // and never destroyed.
    static CTaskHost* host = new CTaskHost;
    return std::make_unique<CTaskListDlg>(*host, nullptr);
}());

namespace {

constexpr int64_t kFriday = 1704462310;  // Friday 2024-01-05 13:45:10 UTC

// A task as the host holds it, with its run fields set as a run or the service would.
struct TaskState {
    // The defaults give an enabled backup to files that never ran and has no schedule, so a test
    // sets only the fields that matter to it.
    int type = kTaskBackupToFiles;
    int runState = kTaskStopped;
    int useScheduler = 0;
    // Counts only with useScheduler set: a task left at these defaults reads "Manually", not
    // "Daily".
    int schedulerType = kScheduleDaily;
    int64_t nextRun = 0;
    int64_t lastRun = 0;
    int enable = 1;
    int deleted = 0;
};

// The stored fields go in through the record, but the run state and next run belong to the item,
// so they can be set only after the host has made it. The returned pointer is the host's own item,
// which lets a test change the state later.
CTaskItemList::ItemPtr AddTask(CTaskHost& host, const std::string& name, const TaskState& s) {
    CTaskRecord task;
    task.Name = name;
    task.Type = s.type;
    task.UseScheduler = s.useScheduler;
    task.SchedulerData.SchedulerType = s.schedulerType;
    task.LastRunTime = s.lastRun;
    task.Enable = s.enable;
    task.Deleted = s.deleted;
    CTaskItemList::ItemPtr item = host.AddTask(task);
    item->RunState = s.runState;
    item->NextRun = s.nextRun;
    return item;
}

QStringList RowTexts(const CTaskListModel& model, int row) {
    QStringList texts;
    for (int column = 0; column < CTaskListModel::kColumnCount; ++column)
        texts << model.TextAt(row, column);
    return texts;
}

// Replaces the selection with the given rows, and the last one listed becomes the current row. An
// empty list clears the selection but not the current index, so it stands for "no current row"
// only on a list where nothing was made current before.
void Select(CTaskListDlg& list, const QList<int>& rows) {
    QItemSelectionModel* selection = list.Grid()->selectionModel();
    selection->clearSelection();
    for (int row : rows) {
        selection->setCurrentIndex(list.Model()->index(row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

// Offers the dialog every task command with its enabled state unset, lets it fill the states in
// place, and gathers the ids it enabled.
std::set<int> EnabledTaskCommands(CTaskListDlg& list) {
    static const int kIds[] = {
        kIdNewTask,           kIdEditTask,         kIdRemoveTasks,  kIdRemoveCategoryTasks,
        kIdBackupHistory,     kIdTaskLogs,         kIdSaveTaskList, kIdLoadTaskList,
        kIdStartTasks,        kIdStopTasks,        kIdRunTasks,     kIdStartCategoryTasks,
        kIdStopCategoryTasks, kIdRunCategoryTasks, kIdRestoreTasks, kIdPurgeTasks};
    CCmdUIList commands;
    for (int id : kIds)
        commands.push_back(CCmdUI{id, {}, {}, {}});
    list.OnUpdateCommandUI(commands);
    std::set<int> enabled;
    for (const CCmdUI& command : commands) {
        // A command the dialog left undecided counts as disabled.
        if (command.enabled.value_or(false))
            enabled.insert(command.id);
    }
    return enabled;
}

}  // namespace

// QTest needs the type registered to carry it in a data column, and the macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(TaskState)

class TaskListPaneTest : public QObject {
    Q_OBJECT

  private slots:
    // The expected cells are UTC times: kFriday must read 01:45:10 P.M, and another time zone
    // would shift it.
    void initTestCase() { QVERIFY(apptest::UseTestPasswordStringsAndUtc()); }

    // QTest calls this before each test function and again before each data row, so no row sees
    // options left by another.
    void init() {
        apptest::ResetProgramState();
        // The date texts expected below, such as "Fri, 2024-01-05 01:45:10 P.M", hold only under
        // these two formats.
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.DataFormat = 2;
            o.TimeFormat = 1;
        });
    }

    void cellsAndCategoriesOfATask_data() {
        QTest::addColumn<TaskState>("task");
        // The position is the category and '_' means not shown: "0_2_4___" is shown in 0, 2 and 4
        // only. The string needs one character for each category up to kCategoryDeleted.
        QTest::addColumn<QString>("categories");  // the categories 0 to 7 that show it
        // The name and the progress are left out here; the test puts them in itself.
        QTest::addColumn<QStringList>("cells");   // state, next run, last run, type, schedule
        const QString friday = QStringLiteral("Fri, 2024-01-05 01:45:10 P.M");
        // The rows below change this one object step by step, so each inherits the earlier
        // settings and their order matters. Each row stores its own copy, so later changes do not
        // reach it.
        TaskState s;
        QTest::newRow("never run, by hand")
            << s << "0_2_4___"
            << QStringList{"Stopped", "", "", "Back up to SQL files", "Manually"};
        // Without a schedule, a last run time alone turns "Stopped" into "Finished". With one, as
        // in the next rows, the task reads "Stopped" again.
        s.lastRun = kFriday;
        QTest::newRow("ran, by hand")
            << s << "0_2_4___"
            << QStringList{"Finished", "", friday, "Back up to SQL files", "Manually"};
        s.useScheduler = 1;
        s.nextRun = kFriday + 86400;
        // A stopped task does not run at the next run time its schedule gives: it says that
        // the time depends on its start. Waiting, it shows the time.
        QTest::newRow("ran, daily, stopped")
            << s << "0_2_4___"
            << QStringList{"Stopped", "Base on starting time", friday, "Back up to SQL files",
                           "Daily"};
        // The run state moves the task between categories 1, 2 and 3, while 4 stays because it
        // goes by the type.
        s.runState = kTaskWaiting;
        QTest::newRow("ran, daily, waiting")
            << s << "01__4___"
            << QStringList{"Waiting...", "Sat, 2024-01-06 01:45:10 P.M", friday,
                           "Back up to SQL files", "Daily"};
        s.runState = kTaskRunning;
        QTest::newRow("ran, daily, running")
            << s << "0__34___"
            << QStringList{"Running...", "Base on starting time", friday, "Back up to SQL files",
                           "Daily"};
        s.runState = kTaskStopped;
        s.nextRun = 0;
        QTest::newRow("scheduled, no next run computed")
            << s << "0_2_4___"
            << QStringList{"Stopped", "Base on starting time", friday, "Back up to SQL files",
                           "Daily"};
        // The ended schedule shows even though the task is stopped; it takes precedence over "Base
        // on starting time".
        s.nextRun = kNoFurtherRun;
        s.schedulerType = kScheduleWeekly;
        QTest::newRow("schedule ended")
            << s << "0_2_4___"
            << QStringList{"Stopped", "Termination", friday, "Back up to SQL files", "Weekly"};
        // Its next run stays 0, so even a waiting task falls back to "Base on starting time".
        TaskState waiting;
        waiting.type = kTaskRestoreFromFiles;
        waiting.runState = kTaskWaiting;
        waiting.useScheduler = 1;
        waiting.schedulerType = kScheduleMinutely;
        QTest::newRow("waiting restore")
            << waiting << "01___5__"
            << QStringList{"Waiting...", "Base on starting time", "",
                           "Restore from the backup files", "Minutely"};
        TaskState running;
        running.type = kTaskExecuteScript;
        running.runState = kTaskRunning;
        QTest::newRow("running script")
            << running << "0__3__6_"
            << QStringList{"Running...", "", "", "Execute SQL script", "Manually"};
        // Deletion takes the task out of All Active and out of its type's category, and "Deleted"
        // replaces its run state.
        TaskState deleted;
        deleted.type = kTaskBackupToServer;
        deleted.deleted = 1;
        QTest::newRow("deleted") << deleted << "_______7"
                                 << QStringList{"Deleted", "", "", "Back up to the other server",
                                                "Manually"};
        // A disabled task appears nowhere, not even among the deleted ones, so there are no cells
        // to compare.
        TaskState disabled;
        disabled.enable = 0;
        QTest::newRow("disabled") << disabled << "________" << QStringList{};
        deleted.enable = 0;
        QTest::newRow("disabled and deleted") << deleted << "________" << QStringList{};
    }
    void cellsAndCategoriesOfATask() {
        QFETCH(TaskState, task);
        QFETCH(QString, categories);
        QFETCH(QStringList, cells);
        CTaskHost host;
        AddTask(host, "nightly", task);
        CTaskListDlg list(host, nullptr);
        for (int category = 0; category <= kCategoryDeleted; ++category) {
            // Refills the same dialog for each category, so rows left over from the previous one
            // would fail the count too.
            list.ShowCategory(category);
            const bool shown = categories[category] != u'_';
            QCOMPARE(list.Model()->rowCount(), shown ? 1 : 0);
            if (!shown)
                continue;
            // A run's progress shows only while the task runs.
            QStringList expected{"nightly", cells[0], task.runState == kTaskRunning ? "0%" : ""};
            expected << cells.mid(1);
            QCOMPARE(RowTexts(*list.Model(), 0), expected);
            QCOMPARE(list.Model()->index(0, 0).data(kGridRowDataRole).toInt(), 0);
        }
    }

    void categoryTitlesAndTheDeletedTasksButtons() {
        CTaskHost host;
        CTaskListDlg list(host, nullptr);
        auto* title = qobject_cast<QLabel*>(list.Control(CTaskListDlg::kIdCategoryTitle));
        auto* restore = qobject_cast<QPushButton*>(list.Control(CTaskListDlg::kIdRestore));
        list.ShowCategory(kCategoryWaiting);
        QCOMPARE(title->text(), QStringLiteral("Waiting Tasks"));
        // isHidden is asked because the dialog itself is never shown: isVisible would be false for
        // every control.
        QVERIFY(restore->isHidden());
        list.ShowCategory(kCategoryDeleted);
        QCOMPARE(title->text(), QStringLiteral("Deleted Tasks"));
        QVERIFY(!restore->isHidden());
        // The host has no tasks, so the button appears with nothing to restore.
        QVERIFY(!restore->isEnabled());
        list.ShowCategory(kCategoryAllActive);
        QCOMPARE(title->text(), QStringLiteral("All Active Tasks"));
        QVERIFY(restore->isHidden());
    }

    // The four counters are, in order, stopped, running, waiting, and scheduled but idle. A
    // stopped task with a schedule counts in both the first and the last.
    void countersAlwaysEqualTheRows() {
        CTaskHost host;
        TaskState stopped;
        TaskState scheduled;
        scheduled.useScheduler = 1;
        TaskState running;
        running.runState = kTaskRunning;
        TaskState deletedScheduled = scheduled;
        deletedScheduled.deleted = 1;
        const CTaskItemList::ItemPtr a = AddTask(host, "a", stopped);
        const CTaskItemList::ItemPtr b = AddTask(host, "b", scheduled);
        const CTaskItemList::ItemPtr c = AddTask(host, "c", running);
        AddTask(host, "gone", deletedScheduled);
        CTaskListDlg list(host, nullptr);
        // Watches the model through all the steps below and fails the test if its signals and rows
        // disagree.
        QAbstractItemModelTester tester(list.Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        using Counters = CTaskRowCounters;
        // a and b are stopped, c runs, and b is the scheduled idle one. The deleted task has a
        // schedule too but is not shown, or the last counter would be 2.
        QCOMPARE(list.Counters(), (Counters{2, 1, 0, 1}));

        // The host's threads change run states; the status change fills every row again.
        b->RunState = kTaskWaiting;
        c->RunState = kTaskStopped;
        list.OnStatusChanged();
        QCOMPARE(list.Counters(), (Counters{2, 0, 1, 0}));
        // Taken out before a change and counted again by the refill, once.
        list.UncountItem(a);
        // The second call must change nothing. The first takes the stopped count from 2 to 1; the
        // refresh then counts a as running, giving 1, 1, 1, 0. Subtracting twice would leave 0
        // stopped.
        list.UncountItem(a);
        a->RunState = kTaskRunning;
        list.RefreshTaskRow(a);
        QCOMPARE(list.Counters(), (Counters{1, 1, 1, 0}));
        // Descending by name puts c on top; reordering rows must not count them again.
        list.Grid()->Sort(CTaskListModel::kColumnName, false);
        QCOMPARE(list.Model()->TaskIdAt(0), c->TaskId());
        QCOMPARE(list.Counters(), (Counters{1, 1, 1, 0}));

        // Running Tasks: a task that stops leaves at the next status change, and its count
        // with it.
        list.ShowCategory(kCategoryRunning);
        QCOMPARE(list.Model()->rowCount(), 1);
        QCOMPARE(list.Counters(), (Counters{0, 1, 0, 0}));
        a->RunState = kTaskStopped;
        // The row stays although a has stopped, since only the status change refills the list.
        QCOMPARE(list.Model()->rowCount(), 1);
        list.OnStatusChanged();
        QCOMPARE(list.Model()->rowCount(), 0);
        QCOMPARE(list.Counters(), (Counters{0, 0, 0, 0}));
        // A new task of another category gets no row.
        list.AddTaskRow(AddTask(host, "d", stopped));
        QCOMPARE(list.Model()->rowCount(), 0);

        // Deleted Tasks count only the scheduled idle ones.
        list.ShowCategory(kCategoryDeleted);
        // The deleted task is stopped, yet the stopped counter stays 0.
        QCOMPARE(list.Counters(), (Counters{0, 0, 0, 1}));
        list.ShowCategory(kCategoryAllActive);
        const CTaskItemList::ItemPtr e = AddTask(host, "e", scheduled);
        list.AddTaskRow(e);
        // A row added for a new task becomes the selected one.
        QCOMPARE(list.GetSelectedTaskId(), e->TaskId());
        // a, c, d and e are stopped, b still waits, and e alone is scheduled and idle.
        QCOMPARE(list.Counters(), (Counters{4, 0, 1, 1}));
    }

    void commandStatesByCategorySelectionAndRunStates_data() {
        QTest::addColumn<int>("category");
        // Row numbers follow the order in which the test adds its four tasks.
        QTest::addColumn<QList<int>>("selected");  // rows of: stopped by hand (type 0),
                                                   // stopped scheduled, running, waiting
        QTest::addColumn<QList<int>>("enabled");
        const QList<int> always{kIdNewTask, kIdSaveTaskList, kIdLoadTaskList};
        const QList<int> allShown{kIdRemoveCategoryTasks, kIdStartCategoryTasks,
                                  kIdStopCategoryTasks, kIdRunCategoryTasks};
        QTest::newRow("no row selected") << 0 << QList<int>{} << always + allShown;
        // Start is missing because the task has no schedule to wait for. Backup history is there
        // for this backup task but not for the script in the next row.
        QTest::newRow("stopped, by hand, type 0")
            << 0 << QList<int>{0}
            << always + allShown +
                   QList<int>{kIdEditTask, kIdTaskLogs, kIdRemoveTasks, kIdBackupHistory,
                              kIdRunTasks};
        QTest::newRow("stopped, scheduled")
            << 0 << QList<int>{1}
            << always + allShown +
                   QList<int>{kIdEditTask, kIdTaskLogs, kIdRemoveTasks, kIdStartTasks, kIdRunTasks};
        // Neither task has a schedule, so Start stays off, and with these two rows selected the
        // edit and log commands are off as well.
        QTest::newRow("running and waiting")
            << 0 << QList<int>{2, 3}
            << always + allShown + QList<int>{kIdRemoveTasks, kIdStopTasks, kIdRunTasks};
        // The category commands need no selection. Stopping the category is off, as none of its
        // rows runs or waits.
        QTest::newRow("Stopped Tasks, none selected")
            << int(kCategoryStopped) << QList<int>{}
            << always +
                   QList<int>{kIdRemoveCategoryTasks, kIdStartCategoryTasks, kIdRunCategoryTasks};
        QTest::newRow("Deleted Tasks, a current row")
            << int(kCategoryDeleted) << QList<int>{0}
            << always + QList<int>{kIdRestoreTasks, kIdPurgeTasks};
        QTest::newRow("Deleted Tasks, no current row")
            << int(kCategoryDeleted) << QList<int>{} << always;
    }
    void commandStatesByCategorySelectionAndRunStates() {
        QFETCH(int, category);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, enabled);
        CTaskHost host;
        // All four tasks are deleted together for that category, which would otherwise be empty.
        const int deleted = category == kCategoryDeleted ? 1 : 0;
        TaskState s;
        s.deleted = deleted;
        AddTask(host, "by hand", s);
        s.useScheduler = 1;
        // From here on the tasks are scripts, so only the first one is a backup.
        s.type = kTaskExecuteScript;
        AddTask(host, "scheduled", s);
        s.useScheduler = 0;
        s.runState = kTaskRunning;
        AddTask(host, "running", s);
        s.runState = kTaskWaiting;
        AddTask(host, "waiting", s);
        CTaskListDlg list(host, nullptr);
        list.ShowCategory(category);
        // Selecting comes after ShowCategory, because the fill decides which rows exist.
        Select(list, selected);
        const std::set<int> expected(enabled.begin(), enabled.end());
        // The sets must match exactly: a command enabled beyond the expected ones fails as well.
        QCOMPARE(EnabledTaskCommands(list), expected);
        auto* purge = qobject_cast<QPushButton*>(list.Control(CTaskListDlg::kIdPurge));
        // The button follows the selection alone, in any category, unlike the purge command, which
        // is enabled only in Deleted Tasks.
        QCOMPARE(purge->isEnabled(), !selected.isEmpty());
    }
};

BRISKLYN_UI_TEST(TaskListPaneTest);
#include "TaskListPaneTest.moc"
