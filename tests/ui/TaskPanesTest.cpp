// The main window's docked panes: the task categories, the error reports and the task log of
// the selected task, on a real data folder; the task log follows real runs of the task host.
#include <QApplication>
#include <QDockWidget>
#include <QFile>
#include <QHelpEvent>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <atomic>
#include <thread>

#include "app/dialogs/TaskLogsDlg.h"
#include "app/frame/FrameIds.h"
#include "app/frame/RibbonBar.h"
#include "app/panes/ErrorReportBarDlg.h"
#include "app/panes/TaskCategoriesDlg.h"
#include "app/panes/TaskLogsBarDlg.h"
#include "model/DisplayTime.h"
#include "model/OptionRecords.h"
#include "platform/Utf8.h"
#include "support/PaneTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "tasks/host/TaskLog.h"
#include "uikit/AppResources.h"

BRISKLYN_UI_DIALOG("CTaskCategoriesDlg", std::make_unique<CTaskCategoriesDlg>());
BRISKLYN_UI_DIALOG("CErrorReportBarDlg", std::make_unique<CErrorReportBarDlg>());
BRISKLYN_UI_DIALOG("CTaskLogsBarDlg", std::make_unique<CTaskLogsBarDlg>());

using namespace apptest;
using ItemPtr = CTaskItemList::ItemPtr;

namespace {

constexpr int64_t kNow = 1704462310;

void ClickCategory(CTaskCategoriesDlg& categories, int category) {
    QListWidget* list = categories.List();
    const QRect rect = list->visualItemRect(list->item(category));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A driver that logs a record every few milliseconds (every fifth an error) until `limit`
// records or a stop.
struct ChattyDriver {
    std::atomic<int> limit{0};
    std::atomic<int> runs{0};
    TaskDriver Driver() {
        return [this](CTaskListItem& item, CTaskHost&, CTaskWorkerParam& run, std::string&) {
            const int runNumber = ++runs;
            for (int i = 1; !run.StopRequested(); ++i) {
                while (i > limit.load() && !run.StopRequested())
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                if (run.StopRequested())
                    break;
                CLogRecord record;
                record.LogID = item.LogKey.load();
                record.CurrentTaskID = item.TaskId();
                AddTaskLog(record, i % 5 == 0 ? kLogError : kLogGeneral,
                           "run " + std::to_string(runNumber) + " record " + std::to_string(i));
            }
            return int(kTaskRunCancelled);
        };
    }
};

// A message of 2,000 characters, with letters beyond ASCII and characters that mean something
// in rich text.
std::string LongMessage() {
    std::string text = "Failed to restore \"<b>caf\xC3\xA9</b> & co\": ";
    for (int i = 0; CountCodePoints(text) < 1990; ++i)
        text += "part" + std::to_string(i) + " \xE2\x82\xAC ";
    while (CountCodePoints(text) < 2000)
        text += '.';
    return text;
}

// The plain text a tool tip shows.
QString ToolTipText(const QString& tip) {
    QTextDocument document;
    document.setHtml(tip);
    return document.toPlainText();
}

// The tool tip's window while one shows.
QWidget* ShownToolTip() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel") && top->isVisible())
            return top;
    }
    return nullptr;
}

// The last column of the grid reaches the right edge of its view.
bool LastColumnFillsTheGrid(CTavoGridCtrl* grid) {
    const int last = grid->model()->columnCount() - 1;
    return grid->columnViewportPosition(last) + grid->columnWidth(last) ==
           grid->viewport()->width();
}

// The exported lines, read as UTF-8, without their line ends: the records' texts where the
// pane shows them (the last of the fields a line holds).
QStringList ExportedTexts(const std::string& path) {
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList texts;
    for (const QString& line : text.split(u'\n', Qt::SkipEmptyParts))
        texts << line.section(QStringLiteral("\t\t"), -1);
    return texts;
}

}  // namespace

class TaskPanesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        UseTestPassword();
        QVERIFY(LoadTestUiStrings());
        FillAppImages();
    }

    void categoriesShowTheClickedCategory() {
        FrameFixture f;
        AddLoggedTask(f, kTaskBackupToFiles, "active");
        AddLoggedTask(f, kTaskBackupToFiles, "removed", 1);
        CMainFrame& frame = f.Make();
        frame.resize(1000, 700);
        frame.show();
        CTaskCategoriesDlg& categories = *frame.TaskGroupPane()->Categories();
        QCOMPARE(categories.List()->count(), 8);
        QCOMPARE(categories.List()->item(7)->text(), QStringLiteral("Deleted Tasks"));
        QCOMPARE(categories.CurrentCategory(), 0);
        QCOMPARE(categories.ItemImage(0), 8);

        QSignalSpy shown(frame.TaskList(), &CTaskListDlg::categoryShown);
        ClickCategory(categories, kCategoryDeleted);
        QCOMPARE(frame.TaskList()->CurrentCategory(), int(kCategoryDeleted));
        QCOMPARE(frame.TaskList()->Model()->rowCount(), 1);
        QCOMPARE(categories.ItemImage(7), 15);
        QCOMPARE(categories.ItemImage(0), 0);
        QVERIFY(categories.List()->selectedItems().isEmpty());
        SaveScreenshot(&frame, QStringLiteral("TaskPanes-deleted-category"));

        // The current category again: the list is filled again, no icon changes.
        ClickCategory(categories, kCategoryDeleted);
        QCOMPARE(shown.count(), 2);
        QCOMPARE(categories.ItemImage(7), 15);
        QCOMPARE(categories.ItemImage(0), 0);
        // A category shown from elsewhere moves the mark too.
        frame.TaskList()->ShowCategory(kCategoryAllActive);
        QCOMPARE(categories.ItemImage(0), 8);
        QCOMPARE(categories.ItemImage(7), 7);
    }

    // Alt reaches the ribbon's key tips while a pane has the focus.
    void keyTipsWorkFromAPane() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        frame.resize(1000, 700);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&frame));
        for (QWidget* pane : {static_cast<QWidget*>(frame.TaskLogPane()->Grid()),
                              static_cast<QWidget*>(frame.TaskGroupPane()->Categories())}) {
            pane->setFocus();
            QTest::keyClick(pane, Qt::Key_S, Qt::AltModifier);
            QCOMPARE(frame.Ribbon()->ActiveCategory(), 2);
            QTest::keyClick(pane, Qt::Key_T, Qt::AltModifier);
            QCOMPARE(frame.Ribbon()->ActiveCategory(), 0);
        }
    }

    void reportsArriveNewestFirstAndLeaveByIdentity() {
        FrameFixture f;
        const ItemPtr task = AddLoggedTask(f, kTaskBackupToFiles, "nightly");
        CMainFrame& frame = f.Make();
        CErrorReportBarDlg& pane = *frame.ErrorReportPane();
        // Three reports of one notification, oldest first, as the bridge hands them on.
        std::vector<CLogRecord> batch;
        for (int i = 1; i <= 5; ++i) {
            const CLogRecord record =
                AddReport(f, task->TaskId(), "e" + std::to_string(i), kNow + i, false);
            g_ErrorReports.InsertNewest(record);
            batch.push_back(record);
        }
        frame.TaskList()->OnLogsChanged(batch);
        QCOMPARE(ColumnTexts(pane.Grid(), 2), (QStringList{"e5", "e4", "e3", "e2", "e1"}));
        QCOMPARE(ColumnTexts(pane.Grid(), 0).value(0), QStringLiteral("nightly"));
        std::string time;
        FormatDisplayTime(time, kNow + 5);
        QCOMPARE(ColumnTexts(pane.Grid(), 1).value(0), QString::fromStdString(time));
        frame.resize(1000, 700);
        frame.show();
        frame.ErrorReportBar()->raise();
        SaveScreenshot(&frame, QStringLiteral("TaskPanes-error-reports"));

        // The second and fourth go from the list and the file, the others keep their order.
        SelectGridRows(pane.Grid(), {1, 3});
        f.ui.messages.Answer(kIdYes);
        pane.OnDeleteReports();
        QCOMPARE(Texts(f.ui.messages),
                 QStringList{"Do you want to delete the selected error report(s)?\n\n"
                             "The deleted error report(s) can not be restored."});
        QCOMPARE(ColumnTexts(pane.Grid(), 2), (QStringList{"e5", "e3", "e1"}));
        QCOMPARE(ReportTexts(g_ErrorReports.Snapshot()), (QStringList{"e5", "e3", "e1"}));
        QCOMPARE(FileReportTexts(f), (QStringList{"e1", "e3", "e5"}));

        // A report the list took meanwhile moves the rows: the selection still names its own.
        const CLogRecord late = AddReport(f, task->TaskId(), "late", kNow + 9, true);
        SelectGridRows(pane.Grid(), {0});  // "e5"; the list's entry 0 is "late" now
        f.ui.messages.Answer(kIdYes);
        pane.OnDeleteReports();
        QCOMPARE(ReportTexts(g_ErrorReports.Snapshot()), (QStringList{"late", "e3", "e1"}));
        QCOMPARE(FileReportTexts(f), (QStringList{"e1", "e3", "late"}));
        (void)late;
    }

    // A task name cut by its column shows whole on hover, however little is cut, in the task
    // list (24-pixel type images) and in the error reports (the application's images); a name
    // that fits shows no tool tip.
    void aCutTaskNameShowsWholeOnHover() {
        FrameFixture f;
        const std::string name = "Shop full backup of every database, nightly";
        const ItemPtr task = AddLoggedTask(f, kTaskBackupToFiles, name);
        AddReport(f, task->TaskId(), "Failed to use database: \"shop\"!", kNow);
        CMainFrame& frame = f.Make();
        frame.resize(1200, 760);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        frame.ErrorReportBar()->raise();
        const QString whole = QString::fromStdString(name);
        for (CTavoGridCtrl* grid : {frame.TaskList()->Grid(), frame.ErrorReportPane()->Grid()}) {
            const QModelIndex cell = grid->model()->index(0, 0);
            QCOMPARE(cell.data().toString(), whole);
            // The room the style gives a cell's text: less the image and a margin on each side
            // of the image and of the text.
            const int margin = grid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
            const int image = grid->iconSize().isValid()
                                  ? grid->iconSize().width()
                                  : grid->style()->pixelMetric(QStyle::PM_SmallIconSize);
            const int fits = grid->fontMetrics().horizontalAdvance(whole) + image + 4 * margin;
            for (const auto& [width, tip] : {std::pair{fits - 3, whole}, std::pair{fits, QString()},
                                             std::pair{fits / 2, whole}}) {
                grid->setColumnWidth(0, width);
                QVERIFY2(grid->CellToolTip(cell) == tip,
                         qPrintable(QStringLiteral("%1 at %2 of %3, image %4, margin %5")
                                        .arg(grid->parentWidget()->metaObject()->className())
                                        .arg(width)
                                        .arg(fits)
                                        .arg(image)
                                        .arg(margin)));
            }
            grid->setColumnWidth(0, fits - 3);
            const QPoint at = grid->visualRect(cell).center();
            QHelpEvent hover(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &hover);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(ToolTipText(QToolTip::text()), whole);
            QToolTip::hideText();
        }
        SaveScreenshot(&frame, QStringLiteral("TaskPanes-cut-task-names"));
    }

    void exportOfNoReportsIsAnEmptyFile() {
        FrameFixture f;
        CMainFrame& frame = f.Make();
        const std::string path = f.folders.Root() + "errors-out";
        f.ui.files.Answer(QString::fromStdString(path));
        frame.ErrorReportPane()->OnExportReports();
        QCOMPARE(f.ui.files.Calls().value(0).dir, QStringLiteral("Errors"));
        QVERIFY(Exists(path + ".txt"));
        QCOMPARE(ReadBytes(path + ".txt"), std::string());
    }

    void doubleClickReachesTheReportsTask() {
        FrameFixture f;
        const ItemPtr other = AddLoggedTask(f, kTaskBackupToFiles, "other", 1);
        const ItemPtr removed = AddLoggedTask(f, kTaskBackupToFiles, "removed", 1);
        AddReport(f, 999, "of a purged task", kNow);
        AddReport(f, removed->TaskId(), "of a deleted task", kNow + 1);
        CMainFrame& frame = f.Make();
        CErrorReportBarDlg& pane = *frame.ErrorReportPane();
        QCOMPARE(ColumnTexts(pane.Grid(), 0), (QStringList{"removed", ""}));
        CTaskListDlg& list = *frame.TaskList();

        // Without a current row, and on the report of a task that is gone: nothing.
        pane.OnReportDblClick();
        pane.Grid()->setCurrentIndex(pane.Grid()->model()->index(1, 0));
        pane.OnReportDblClick();
        QCOMPARE(list.CurrentCategory(), int(kCategoryAllActive));

        pane.Grid()->setCurrentIndex(pane.Grid()->model()->index(0, 0));
        pane.OnReportDblClick();
        QCOMPARE(list.CurrentCategory(), int(kCategoryDeleted));
        QCOMPARE(frame.TaskGroupPane()->Categories()->ItemImage(7), 15);
        QCOMPARE(list.GetSelectedTaskId(), removed->TaskId());
        (void)other;
    }

    // The pane follows a real run of the host: new records within a tick or two, no jump when
    // the user looks at an earlier row, a new run from record 1, error rows marked.
    void logPaneFollowsTheRun() {
        FrameFixture f;
        ChattyDriver chatty;
        f.host.SetTaskDriver(kTaskExecuteScript, chatty.Driver());
        const ItemPtr task = AddLoggedTask(f, kTaskExecuteScript, "chatty");
        CMainFrame& frame = f.Make();
        CTaskLogsBarDlg& pane = *frame.TaskLogPane();
        SelectTasks(*frame.TaskList(), {task->TaskId()});
        QCOMPARE(pane.SelectedTask(), task->TaskId());

        chatty.limit = 6;
        QCOMPARE(f.host.RunTaskNow(task), 1);
        // The host's own records of the run come with the driver's.
        auto lastText = [&] {
            return ColumnTexts(pane.Grid(), 2).value(pane.Grid()->model()->rowCount() - 1);
        };
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), QStringLiteral("run 1 record 6"), 3000);
        const int rows = pane.Grid()->model()->rowCount();
        QCOMPARE(ColumnTexts(pane.Grid(), 0).value(rows - 1), QString::number(rows));
        QCOMPARE(pane.Grid()->currentIndex().row(), rows - 1);
        const int errorRow =
            int(ColumnTexts(pane.Grid(), 2).indexOf(QStringLiteral("run 1 record 5")));
        QVERIFY(errorRow >= 0);
        QStandardItem* error = pane.Grid()->StandardModel()->item(errorRow, 0);
        QCOMPARE(error->background().color(), QColor(255, 153, 153));
        QCOMPARE(pane.Grid()->StandardModel()->item(errorRow, 2)->background().color(),
                 QColor(255, 153, 153));
        QCOMPARE(error->icon().cacheKey(), AppImage(kAppImageError).cacheKey());
        QCOMPARE(pane.Grid()->StandardModel()->item(errorRow - 1, 0)->icon().cacheKey(),
                 AppImage(kAppImageInfo).cacheKey());
        QVERIFY(pane.Grid()->StandardModel()->item(errorRow - 1, 0)->background().style() ==
                Qt::NoBrush);
        pane.resize(900, 200);
        SaveScreenshot(&pane, QStringLiteral("TaskPanes-task-log"));

        // An earlier row chosen: new rows come, the view stays.
        pane.Grid()->setCurrentIndex(pane.Grid()->model()->index(2, 0));
        chatty.limit = 9;
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), QStringLiteral("run 1 record 9"), 3000);
        QCOMPARE(pane.Grid()->currentIndex().row(), 2);
        const int firstRunRows = pane.Grid()->model()->rowCount();

        // A quick second run that logs as many records as the first: numbered from 1 again.
        QCOMPARE(f.host.StopTask(task), 1);
        chatty.limit = 9;
        QCOMPARE(f.host.RunTaskNow(task), 1);
        QTRY_COMPARE_WITH_TIMEOUT(lastText(), QStringLiteral("run 2 record 9"), 3000);
        QVERIFY(!ColumnTexts(pane.Grid(), 2).join(",").contains(QStringLiteral("run 1")));
        QCOMPARE(pane.Grid()->model()->rowCount(), firstRunRows);
        QCOMPARE(ColumnTexts(pane.Grid(), 0).value(0), QStringLiteral("1"));
        f.host.StopTask(task);

        // Nothing selected: the pane empties and its timer stops.
        frame.TaskList()->Grid()->selectionModel()->clear();
        QCOMPARE(pane.SelectedTask(), -1);
        QCOMPARE(pane.Grid()->model()->rowCount(), 0);
        pane.OnTimerTick();
        QVERIFY(!pane.TimerRunning());
    }

    // A run that logs a message of 2,000 characters: every place that shows it lets the user
    // read all of it, and both exports hold it as UTF-8 text, line by line.
    void longMessagesReadWholeAndExportAsUtf8() {
        FrameFixture f;
        const std::string message = LongMessage();
        f.host.SetTaskDriver(
            kTaskExecuteScript,
            [&message](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string& errors) {
                CLogRecord record;
                record.LogID = item.LogKey.load();
                record.CurrentTaskID = item.TaskId();
                AddTaskLog(record, kLogGeneral, "Restoring... caf\xC3\xA9.sql");
                errors += AddTaskLog(record, kLogError, message);
                return int(kTaskRunFailed);
            });
        const ItemPtr task = AddLoggedTask(f, kTaskExecuteScript, "long");
        CMainFrame& frame = f.Make();
        frame.resize(1600, 900);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        SelectTasks(*frame.TaskList(), {task->TaskId()});
        QCOMPARE(f.host.RunTaskNow(task), 1);
        QTRY_COMPARE_WITH_TIMEOUT(task->RunState.load(), int32_t(kTaskStopped), 20000);
        frame.TaskList()->OnStatusChanged();  // the row as the pictures show it
        CTaskLogsBarDlg& log = *frame.TaskLogPane();
        CErrorReportBarDlg& reports = *frame.ErrorReportPane();
        QTRY_COMPARE_WITH_TIMEOUT(ColumnTexts(log.Grid(), 2).value(4),
                                  QString::fromLatin1(kRunFailedText), 5000);
        QTRY_VERIFY(ColumnTexts(reports.Grid(), 2).contains(QString::fromStdString(message)));

        const QString whole = QString::fromStdString(message);
        const std::pair<QDockWidget*, CTavoGridCtrl*> panes[] = {
            {frame.TaskLogBar(), log.Grid()}, {frame.ErrorReportBar(), reports.Grid()}};
        for (const auto& [bar, grid] : panes) {
            bar->raise();  // the two share one dock, a tab each
            QTRY_VERIFY(grid->isVisible() && LastColumnFillsTheGrid(grid));
            QVERIFY(grid->columnViewportPosition(2) + grid->columnWidth(2) > 1200);
            const int row = int(ColumnTexts(grid, 2).indexOf(whole));
            QVERIFY(row >= 0);
            const QString tip = grid->CellToolTip(grid->model()->index(row, 2));
            QCOMPARE(tip, whole);
            // A text the cell shows whole needs no tool tip.
            QCOMPARE(grid->CellToolTip(grid->model()->index(row, 0)), QString());
            SaveScreenshot(&frame, QStringLiteral("TaskPanes-long-%1").arg(bar->objectName()));
            // Hovering over the cut cell shows the whole message.
            const QPoint at = grid->visualRect(grid->model()->index(row, 2)).center();
            QHelpEvent hover(QEvent::ToolTip, at, grid->viewport()->mapToGlobal(at));
            QApplication::sendEvent(grid->viewport(), &hover);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(ToolTipText(QToolTip::text()), whole);
            if (QWidget* shown = ShownToolTip())
                SaveScreenshot(shown,
                               QStringLiteral("TaskPanes-long-%1-hover").arg(bar->objectName()));
            QToolTip::hideText();
        }

        CLogIndexEntry entry;
        QVERIFY(g_LogIndexTable.GetByKey(task->LogKey.load(), entry));
        QStringList recordTexts;
        for (const CLogRecord& record : entry.Records)
            recordTexts << QString::fromStdString(record.LogInformation);
        QCOMPARE(recordTexts.size(), 5);  // Running..., two of the driver's, Finished., failed

        // The task-logs dialog: its time column fits its times, its message column the width
        // left, and the run log exports as the records read.
        CTaskLogsDlg dialog(task->TaskId());
        dialog.EnsureInitialized();
        dialog.resize(1000, 500);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        CTavoGridCtrl* grid = dialog.Grid();
        QVERIFY(LastColumnFillsTheGrid(grid));
        const int widest = grid->fontMetrics().horizontalAdvance(
            grid->model()->index(0, kRunLogTimeColumn).data().toString());
        QVERIFY(grid->columnWidth(kRunLogTimeColumn) > widest);
        QCOMPARE(grid->CellToolTip(grid->model()->index(2, 2)), whole);
        SaveScreenshot(&dialog, QStringLiteral("TaskPanes-long-task-logs-dialog"));
        const std::string runLog = f.folders.Root() + "run-log.txt";
        f.ui.files.Answer(QString::fromStdString(runLog));
        dialog.SendCommand(CTaskLogsDlg::kIdExport);
        QCOMPARE(ExportedTexts(runLog), recordTexts);
        dialog.close();

        const std::string errors = f.folders.Root() + "errors.txt";
        f.ui.files.Answer(QString::fromStdString(errors));
        reports.OnExportReports();
        QStringList reportTexts;
        for (const CLogRecord& report : g_ErrorReports.Snapshot())
            reportTexts << QString::fromStdString(report.LogInformation);
        QCOMPARE(ExportedTexts(errors), reportTexts);
        QVERIFY(reportTexts.contains(whole));
    }
};

BRISKLYN_UI_TEST(TaskPanesTest);
#include "TaskPanesTest.moc"
