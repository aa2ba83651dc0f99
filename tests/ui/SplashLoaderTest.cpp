// The splash and its loader: the steps and percentages the user sees, what the loader puts in
// the program's lists, and the error reports it keeps or prunes.
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTest>

#include "app/dialogs/SplashDlg.h"
#include "app/startup/StartupLoader.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "model/TaskItemList.h"
#include "support/AppDataFolder.h"
#include "support/AppTestFolders.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "tasks/host/TaskHost.h"
#include "uikit/UiStringTable.h"

using apptest::AppTestFolders;
using apptest::ReadBytes;
using apptest::WriteBytes;
using apptest::WriteDataFolder;

// The loader given to this splash returns an empty result and reports no progress, so the
// catalogue entry needs no data folder. The lambda is called on the spot, as the entry takes one
// expression and the dialog has to be initialised first.
BRISKLYN_UI_DIALOG("Splash", [] {
    auto splash = std::make_unique<CSplashDlg>(
        [](const CStartupLoadCallbacks&) { return CStartupLoadResult(); });
    splash->EnsureInitialized();
    return splash;
}());

namespace {

// The steps a loader run showed, as "caption percent".
struct ProgressRecord {
    // Set by the loader through setRange. Each step's percentage is worked out from it, so it has
    // to arrive before the first progress call.
    int range = 0;
    QStringList steps;
};

// Runs the real loader with callbacks that write into the record. They hold references to it, so
// they are good only while this call lasts.
CStartupLoadResult Load(CTaskHost& host, ProgressRecord& record) {
    CStartupLoadCallbacks callbacks;
    callbacks.setRange = [&](int range) { record.range = range; };
    callbacks.progress = [&](const std::string& caption, int position) {
        // Kept as text so a whole run compares with one list. The percentage is cut, not rounded:
        // position 6 of 7 is 85.7 and shows as 85.
        record.steps << QString::fromStdString(caption) + u' ' +
                            QString::number(SplashPercent(position, record.range));
    };
    return LoadStartupData(host, callbacks, std::chrono::milliseconds(0));
}

}  // namespace

class SplashLoaderTest : public QObject {
    Q_OBJECT

  private slots:
    // Both are needed before any test runs: a test below reads the data password from the
    // environment, and the expected captions are compared as text.
    void initTestCase() {
        apptest::UseTestPassword();
        QVERIFY(apptest::LoadTestUiStrings());
    }

    void stepsAndPercentages_data() {
        QTest::addColumn<int>("tasks");
        QTest::addColumn<int>("connections");
        QTest::addColumn<int>("reports");
        QTest::addColumn<int>("range");
        QTest::addColumn<QStringList>("steps");
        // The range is one position for each task, connection and report plus one for the system
        // options: 2 + 1 + 3 + 1 = 7. There are eight steps because position 0 is shown as well.
        QTest::newRow("two tasks, one connection, three reports")
            << 2 << 1 << 3 << 7
            << QStringList{"Loading... 0",
                           "Loading the tasks... 14",
                           "Loading the tasks... 28",
                           "Loading the connections... 42",
                           "Loading the error reports... 57",
                           "Loading the error reports... 71",
                           "Loading the error reports... 85",
                           "Loading the system options... 100"};
        // -1 tasks means that no data folder is written at all, which is not the same as an empty
        // task list. Only the system options are left, so the range is 1.
        QTest::newRow("no data files at all")
            << -1 << 0 << 0 << 1
            << QStringList{"Loading... 0", "Loading the system options... 100"};
    }
    void stepsAndPercentages() {
        QFETCH(int, tasks);
        QFETCH(int, connections);
        QFETCH(int, reports);
        QFETCH(int, range);
        QFETCH(QStringList, steps);
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        if (tasks >= 0) {
            std::vector<apptest::TaskSpec> specs;
            std::vector<int> reportIds;
            for (int i = 0; i < tasks; ++i)
                specs.push_back({i + 1, "task " + std::to_string(i + 1)});
            // Deals the reports out over the tasks in turn: with two tasks and three reports the
            // ids are 1, 2, 1. Each then belongs to an existing task, so none is pruned and the
            // count holds. A row with reports needs at least one task, as this divides by the
            // number of tasks.
            for (int i = 0; i < reports; ++i)
                reportIds.push_back(1 + i % tasks);
            QVERIFY(WriteDataFolder(data, specs, connections, reportIds));
        }
        // The loader isn't given a path; it works on the folder set here, so this comes before
        // Load.
        g_DataFolder.Set(data);
        CTaskHost host;
        ProgressRecord record;
        const CStartupLoadResult result = Load(host, record);
        QCOMPARE(record.range, range);
        QCOMPARE(record.steps, steps);
        // Files that don't exist are not reported as unreadable, so this holds for the row without
        // data files too.
        QVERIFY(result.unreadable.empty());
        // The -1 of the row without files has to become 0 before the cast to an unsigned size.
        QCOMPARE(g_TaskItemList.Count(), size_t(std::max(tasks, 0)));
        QCOMPARE(g_ErrorReports.Size(), size_t(reports));
    }

    void listWithoutCountStaysWithinTheBar() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        // A task list whose root has no Count: its count reads as -1.
        QVERIFY(WriteDataFolder(data, {}, 0, {}));
        // Saved over the task list written just above, with the same password, so the loader can
        // decrypt it and finds a root with nothing in it.
        CDataDocument doc;
        doc.NewDocument("TaskLists");
        QCOMPARE(doc.SaveFile(data + "tasks.tsk", qgetenv("BRISKLYN_DATA_PASSWORD").toStdString()),
                 0);
        g_DataFolder.Set(data);
        CTaskHost host;
        ProgressRecord record;
        Load(host, record);
        // The count of -1 must not be added to the range: -1 + 1 would give 0, and no percentage
        // can be worked out from that. Only the system options step counts.
        QCOMPARE(record.range, 1);
        QCOMPARE(record.steps.last(), QStringLiteral("Loading the system options... 100"));
        // Positions outside the range are held at the ends: -1 shows as 0, and 9 of 7, which would
        // be 128, as 100.
        QCOMPARE(SplashPercent(-1, 7), 0);
        QCOMPARE(SplashPercent(9, 7), 100);
    }

    void reportsOfMissingTasks_data() {
        QTest::addColumn<QString>("taskList");  // "read", "unreadable", "missing"
        QTest::addColumn<int>("reportsLeftInFile");
        QTest::addColumn<int>("reportsShown");
        // Reports 1, 9 and 1 are written and only task 1 exists, so the one for task 9 goes and
        // two stay.
        QTest::newRow("task list read: orphans pruned") << "read" << 2 << 2;
        // A missing list counts as an empty one, so no report has a task any more.
        QTest::newRow("task list missing: every report is an orphan") << "missing" << 0 << 0;
        // What tasks there are can't be known here, so the file must keep all three reports
        // although the program shows none.
        QTest::newRow("task list unreadable: nothing pruned, nothing held")
            << "unreadable" << 3 << 0;
    }
    void reportsOfMissingTasks() {
        QFETCH(QString, taskList);
        QFETCH(int, reportsLeftInFile);
        QFETCH(int, reportsShown);
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        QVERIFY(WriteDataFolder(data, {{1, "kept"}}, 0, {1, 9, 1}));
        if (taskList == "unreadable")
            QVERIFY(WriteBytes(data + "tasks.tsk", "damaged"));
        else if (taskList == "missing")
            QVERIFY(std::remove((data + "tasks.tsk").c_str()) == 0);
        // Taken before the load, to show later that the file wasn't touched.
        const std::string before = ReadBytes(data + "Logs/errors.rpt");
        g_DataFolder.Set(data);
        CTaskHost host;
        ProgressRecord record;
        const CStartupLoadResult result = Load(host, record);
        // Read again from disk, because the file and the list in memory may differ: an unreadable
        // task list leaves 3 in the file and 0 in memory.
        std::vector<CLogRecord> inFile;
        QCOMPARE(LoadErrors(inFile, data + "Logs/errors.rpt"), 0);
        QCOMPARE(int(inFile.size()), reportsLeftInFile);
        QCOMPARE(int(g_ErrorReports.Size()), reportsShown);
        QCOMPARE(result.taskListUnreadable, taskList == "unreadable");
        if (taskList == "unreadable") {
            // The same bytes, which says more than the same number of reports.
            QCOMPARE(ReadBytes(data + "Logs/errors.rpt"), before);
            // Only the task list is named; the reports file itself could be read.
            QCOMPARE(result.unreadable.size(), size_t(1));
            QCOMPARE(result.unreadable[0].path, data + "tasks.tsk");
            // "damaged": 7 bytes, no whole cipher block.
            QCOMPARE(result.unreadable[0].why.fault, int(kDataFileCutShort));
            QCOMPARE(g_TaskItemList.Count(), size_t(0));
        }
        for (const CLogRecord& shown : g_ErrorReports.Snapshot()) {
            if (taskList == "read")
                QCOMPARE(shown.CurrentTaskID, 1);
        }
    }

    // Runs the whole path: another program writes the task into the folder, then the splash loads
    // it here. The two share nothing but the files.
    void taskMadeWithTheDriverIsLoadedWithItsRunLogs() {
        AppTestFolders folders;
        const std::string data = folders.DocumentsDataFolder();
        QVERIFY(WriteBytes(folders.Root() + "shop.sql", "CREATE DATABASE shop;\n"));
        QProcess make;
        make.start(QStringLiteral(BRISKLYN_BENCH),
                   {"make-task", "--data-folder", QString::fromStdString(data), "--type", "3",
                    "--dest-host", "127.0.0.1", "--dest-port", "3306", "--dest-user", "root",
                    "--source-file", QString::fromStdString(folders.Root() + "shop.sql"), "--name",
                    "nightly"});
        // False after a minute, or when the program couldn't be started.
        QVERIFY(make.waitForFinished(60000));
        QCOMPARE(make.exitCode(), 0);
        // The program prints the new task's id, and the line break is trimmed before the number is
        // read.
        const int id = make.readAllStandardOutput().trimmed().toInt();
        apptest::ResetProgramState();
        g_DataFolder.Set(data);
        CTaskHost host;
        // Here the callbacks come from the splash itself, so the caption and the bar are driven by
        // a real load.
        CSplashDlg splash([&](const CStartupLoadCallbacks& callbacks) {
            return LoadStartupData(host, callbacks, std::chrono::milliseconds(0));
        });
        QCOMPARE(splash.exec(), int(QDialog::Accepted));
        // The splash joins caption and percentage without a space, unlike the steps recorded by
        // Load.
        QCOMPARE(static_cast<QLabel*>(splash.Control(CSplashDlg::kIdCaption))->text(),
                 QStringLiteral("Loading the system options...100%"));
        auto* bar = static_cast<QProgressBar*>(splash.Control(CSplashDlg::kIdProgress));
        // Compared with the bar's own maximum, so the test doesn't depend on how many items were
        // loaded.
        QCOMPARE(bar->value(), bar->maximum());
        // The dialog has closed by now, but the object still holds the state of its last step.
        SaveScreenshot(&splash, QStringLiteral("splash"));

        const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(id);
        QVERIFY(item != nullptr);
        QCOMPARE(item->GetTask().Name, std::string("nightly"));
        // The task's log key must be found in the log index, which shows that the index was loaded
        // along with the task.
        QVERIFY(FindLogIndexByKey(item->LogKey.load()) >= 0);
    }
};

BRISKLYN_UI_TEST(SplashLoaderTest);
#include "SplashLoaderTest.moc"
