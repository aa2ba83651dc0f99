// The wizard's first and last pages and the task-name page: the welcome sentence, the name
// checks, and the summary texts.
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <utility>

#include "model/TaskItemList.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/pages/TaskSummary.h"
#include "wizard/pages/WizardTaskInformationPage.h"
#include "wizard/pages/WizardTaskNamePage.h"
#include "wizard/pages/WizardWelcomePage.h"

namespace {

using wizardtest::TestSheet;

// Sets only the check state, since the summary counts objects and does not print their names.
CDatabaseObjectItem Object(int state) {
    CDatabaseObjectItem object;
    object.SelectState = state;
    return object;
}

// The object lists start empty; the tests add just what they want counted.
CDatabaseItem Database(int state) {
    CDatabaseItem db;
    db.SelectState = state;
    return db;
}

// Source and destination differ in both host and port, so a summary that prints the wrong server
// can't pass. The schedule and backup type are left at their defaults, which the summaries show as
// "Manually" and "Full backup".
CTaskRecord ServerTask(int type) {
    CTaskRecord task;
    task.Type = type;
    task.Name = "Nightly";
    task.SourceServer.Host = "src.example";
    task.SourceServer.Port = 3307;
    task.DestinationServer.Host = "dst.example";
    task.DestinationServer.Port = 3308;
    return task;
}

// Adds to the global list and does not empty it, so the caller calls FreeTaskItemList() first.
void AddNamedTask(int id, const std::string& name, int deleted) {
    CTaskRecord task;
    task.ID = id;
    task.Name = name;
    task.Deleted = deleted;
    g_TaskItemList.AddTaskItem(CTaskListItem(task));
}

}  // namespace

class WizardPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // Loaded once for the whole class. When this check fails, Qt Test runs none of the test
    // functions.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }

    // "Execute SQL script" must become "execute SQL script": lowering the whole name would turn
    // SQL into "sql".
    void welcomeSentenceLowersOnlyTheFirstLetter() {
        QCOMPARE(CWizardWelcomePage::WelcomeSentence(QStringLiteral("Back up to SQL files")),
                 QStringLiteral("Create a new task to automatically back up to SQL files on "
                                "schedule."));
        QCOMPARE(CWizardWelcomePage::WelcomeSentence(QStringLiteral("Execute SQL script")),
                 QStringLiteral("Create a new task to automatically execute SQL script on "
                                "schedule."));
        // The same sentence through the page itself, which takes the type's name from its sheet.
        // EnsureInitialized() comes first because it creates and fills the controls.
        TestSheet sheet(false, QStringLiteral("Restore from the backup files"));
        CWizardWelcomePage page(sheet);
        page.EnsureInitialized();
        QCOMPARE(static_cast<QLabel*>(page.Control(CWizardWelcomePage::kIdSentence))->text(),
                 QStringLiteral("Create a new task to automatically restore from the backup "
                                "files on schedule."));
    }

    // Walks the page through entering, typing and leaving. An accepted name is written to the
    // sheet's task; a refused one gives one warning and leaves the old name in place.
    void taskNamePageRefusesDuplicateAndEmptyNames() {
        // Tasks left by another test could clash with the names used here.
        g_TaskItemList.FreeTaskItemList();
        AddNamedTask(0, "Nightly", 0);
        AddNamedTask(1, "Old one", 1);  // deleted tasks keep their names
        const QString duplicate = QString::fromUtf8(kDuplicateTaskNameText);
        struct Case {
            const char* typed;
            int taskId;  // -1: a new task
            bool accepted;
            QString message;
        };
        // The two "Nightly" rows differ only in the task id. Id 0 is the task that owns the name,
        // so keeping it is no duplicate, while -1 matches no task in the list.
        const Case cases[] = {
            {"Nightly", -1, false, duplicate},
            {"Old one", -1, false, duplicate},
            {"nightly", -1, true, {}},  // letter case counts
            {"Nightly", 0, true, {}},   // the task's own name, in the edit sheet
            {"", -1, false, QStringLiteral("Please enter the Task Name.")},
        };
        // Each case gets its own services, sheet and page, so no message or typed text carries
        // over. The scripted services are declared first and so outlive the page that reports to
        // them.
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            TestSheet sheet(c.taskId >= 0);
            sheet.task.ID = c.taskId;
            sheet.task.Name = "before";
            CWizardTaskNamePage page(sheet);
            page.EnsureInitialized();
            sheet.show();
            page.show();
            // Entering copies the task into the controls, so it has to happen before the typing
            // below, which it would overwrite.
            QVERIFY(page.OnEnterPage());
            auto* name = static_cast<QLineEdit*>(page.Control(CWizardTaskNamePage::kIdName));
            QCOMPARE(name->text(), QStringLiteral("before"));
            name->setText(QString::fromUtf8(c.typed));
            static_cast<QPlainTextEdit*>(page.Control(CWizardTaskNamePage::kIdComment))
                ->setPlainText(QStringLiteral("a comment"));
            // Leaving both checks the name and stores it; its result tells the sheet whether it
            // may move on.
            QCOMPARE(page.OnLeavePage(), c.accepted);
            if (c.accepted) {
                QVERIFY(ui.messages.Calls().isEmpty());
                QCOMPARE(sheet.task.Name, std::string(c.typed));
                QCOMPARE(sheet.task.Comments, std::string("a comment"));
            } else {
                // Exactly one message: a name that fails must not be reported twice.
                QCOMPARE(ui.messages.Calls().size(), 1);
                QCOMPARE(ui.messages.Calls()[0].text, c.message);
                QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
                QCOMPARE(sheet.task.Name, std::string("before"));
                // The name field gets the focus back, although the comment was the last field
                // filled in.
                QCOMPARE(sheet.focusWidget(), name);
            }
        }
    }

    // The tables are 5 of the first database's six plus 2 of the second's, which makes the 7 in
    // the expected text. The partly selected view counts as one, the unselected procedure as none.
    void summaryOfABackupCountsOnlySelectedDatabasesAndObjects() {
        CTaskRecord task = ServerTask(kTaskBackupToFiles);
        CDatabaseItem first = Database(kSelectPartly);
        // Index 3 is the one table left out, in the middle of the list, so counting can't simply
        // stop at the first unselected object.
        for (int i = 0; i < 6; ++i)
            first.arrTableList.push_back(Object(i == 3 ? kSelectNone : kSelectAll));
        first.arrViewList.push_back(Object(kSelectPartly));
        CDatabaseItem second = Database(kSelectAll);
        second.arrTableList = {Object(kSelectAll), Object(kSelectAll)};
        second.arrTriggerList = {Object(kSelectAll)};
        second.arrStoredProcedures = {Object(kSelectNone)};
        second.arrEvents = {Object(kSelectNoMark)};  // no check box: counted
        // The database is not selected, so its two selected tables don't count: the database's
        // state is looked at before its objects.
        CDatabaseItem third = Database(kSelectNone);
        third.arrTableList = {Object(kSelectAll), Object(kSelectAll)};
        task.BackupOptions.arrDatabase = {first, second, third};
        // Both paths are filled in, so the output shows which one DataToNew picks: the folder at
        // its default, the file when it is 1.
        task.BackupFilesOptions.DataToNewPath = "/backups";
        task.BackupFilesOptions.DataToSameFilePath = "/backups/Backup.sql";
        // The part both variants share. Each group is a heading, a line indented by four spaces
        // and a blank line, with \r\n line ends.
        const std::string head =
            "Task name:\r\n    Nightly\r\n\r\n"
            "Task type:\r\n    Back up to SQL files\r\n\r\n"
            "Source MySQL server:\r\n    src.example:3307\r\n\r\n"
            "Backup information:\r\n    2 database(s), 7 table(s), 1 view(s), 1 trigger(s), "
            "0 procedure(s), 0 function(s), 1 event(s)\r\n\r\n"
            "Backup type:\r\n    Full backup\r\n\r\n";
        QCOMPARE(BuildTaskSummary(task, "Back up to SQL files"),
                 head + "To folder:\r\n    /backups\r\n\r\nTask schedule:\r\n    Manually\r\n");
        task.BackupFilesOptions.DataToNew = 1;
        QCOMPARE(
            BuildTaskSummary(task, "Back up to SQL files"),
            head + "To file:\r\n    /backups/Backup.sql\r\n\r\nTask schedule:\r\n    Manually\r\n");
    }

    // A backup's summary says which backups the task makes: a chain of fragments after a full
    // backup is not what a user who wanted a full one each night expects.
    void summaryOfABackupNamesItsBackupType() {
        const std::pair<int, const char*> cases[] = {{kBackupFull, "Full backup"},
                                                     {kBackupIncremental, "Incremental backup"},
                                                     {kBackupDifferential, "Differential backup"}};
        // Three task types times three backup types make nine summaries; the group must not depend
        // on where the backup goes.
        for (int type : {kTaskBackupToFiles, kTaskBackupToServer, kTaskBackupToDatabase}) {
            for (const auto& [backupType, text] : cases) {
                CTaskRecord task = ServerTask(type);
                task.BackupOptions.BackupType = backupType;
                const std::string summary = BuildTaskSummary(task, "Backup");
                // The search text includes the heading before the name and the blank line after
                // it, so a longer or misplaced name doesn't match. On failure the whole summary is
                // printed.
                QVERIFY2(summary.find(std::string("Backup type:\r\n    ") + text + "\r\n\r\n") !=
                             std::string::npos,
                         summary.c_str());
            }
        }
        // A restore has no backup type, so the group must be missing altogether.
        const std::string restore = BuildTaskSummary(ServerTask(kTaskRestoreFromServer), "Copy");
        QVERIFY2(restore.find("Backup type:") == std::string::npos, restore.c_str());
    }

    // Tasks with one server use the plain heading "MySQL server:", but not for the same field:
    // restoring from files shows the destination, a script shows the source.
    void summariesOfTheOtherTypes() {
        CTaskRecord restore = ServerTask(kTaskRestoreFromFiles);
        // Two default entries are enough, as only the number of files is printed.
        restore.SoureBackupList.resize(2);
        QCOMPARE(BuildTaskSummary(restore, "Restore from the backup files"),
                 std::string("Task name:\r\n    Nightly\r\n\r\n"
                             "Task type:\r\n    Restore from the backup files\r\n\r\n"
                             "Backup Files:\r\n    2 file(s)\r\n\r\n"
                             "MySQL server:\r\n    dst.example:3308\r\n\r\n"
                             "Task schedule:\r\n    Manually\r\n"));
        CTaskRecord script = ServerTask(kTaskExecuteScript);
        script.SQLStatements = {"CREATE TABLE t (a INT)", "INSERT INTO t VALUES (1)", "SELECT 1"};
        // Without this flag the schedule type would be ignored and the summary would end with
        // "Manually".
        script.UseScheduler = 1;
        script.SchedulerData.SchedulerType = kScheduleDaily;
        QCOMPARE(BuildTaskSummary(script, "Execute SQL script"),
                 std::string("Task name:\r\n    Nightly\r\n\r\n"
                             "Task type:\r\n    Execute SQL script\r\n\r\n"
                             "MySQL server:\r\n    src.example:3307\r\n\r\n"
                             "SQL script:\r\n    3 statement(s)\r\n\r\n"
                             "Task schedule:\r\n    Daily\r\n"));
        const std::string copyGroups = "Destination MySQL server:\r\n    dst.example:3308\r\n\r\n";
        // The four types that copy between servers share one layout and differ in the heading of
        // the information group, which IsRestoreTask() chooses.
        for (int type : {kTaskBackupToServer, kTaskBackupToDatabase, kTaskRestoreFromServer,
                         kTaskRestoreFromDatabase}) {
            const std::string summary = BuildTaskSummary(ServerTask(type), "Copy");
            const std::string info =
                IsRestoreTask(type) ? "Restore information:\r\n" : "Backup information:\r\n";
            // Each search spans the end of one group and the start of the next, so it also proves
            // their order: the information heading directly after the source, the schedule
            // directly after the destination.
            QVERIFY2(summary.find("Source MySQL server:\r\n    src.example:3307\r\n\r\n" + info) !=
                             std::string::npos &&
                         summary.find(copyGroups + "Task schedule:") != std::string::npos,
                     summary.c_str());
        }
    }

    // The first row shows that UseScheduler goes before the type: Daily with the scheduler off
    // still reads "Manually". The last two rows lie just outside the known range 0 to 5 on either
    // side and give "Error", not a wrong word.
    void everyScheduleWord() {
        struct Case {
            int useScheduler;
            int type;
            const char* word;
        };
        const Case cases[] = {{0, kScheduleDaily, "Manually"},
                              {1, 0, "No Recurrences"},
                              {1, 1, "Minutely"},
                              {1, 2, "Daily"},
                              {1, 3, "Weekly"},
                              {1, 4, "Monthly"},
                              {1, 5, "Yearly"},
                              {1, 6, "Error"},
                              {1, -1, "Error"}};
        for (const Case& c : cases) {
            CTaskRecord task = ServerTask(kTaskExecuteScript);
            task.UseScheduler = c.useScheduler;
            task.SchedulerData.SchedulerType = c.type;
            const std::string summary = BuildTaskSummary(task, "Execute SQL script");
            const std::string tail = std::string("Task schedule:\r\n    ") + c.word + "\r\n";
            // The size is compared first because the subtraction is unsigned: for a summary
            // shorter than the tail it would wrap to a huge position, and compare() would throw.
            QVERIFY2(summary.size() > tail.size() &&
                         summary.compare(summary.size() - tail.size(), tail.size(), tail) == 0,
                     summary.c_str());
        }
    }

    // The summary has to follow the task, since the user can go back, change something and return
    // to this page.
    void informationPageRebuildsItsSummaryOnEveryEntry() {
        TestSheet sheet(false, QStringLiteral("Execute SQL script"));
        sheet.task = ServerTask(kTaskExecuteScript);
        CWizardTaskInformationPage page(sheet);
        page.EnsureInitialized();
        QCOMPARE(
            static_cast<QLabel*>(page.Control(CWizardTaskInformationPage::kIdDescription))->text(),
            QStringLiteral("Check the new task, then click Finish to create it."));
        auto* summary =
            static_cast<QPlainTextEdit*>(page.Control(CWizardTaskInformationPage::kIdSummary));
        QVERIFY(page.OnEnterPage());
        // BuildTaskSummary() ends its lines with \r\n, but the text control hands back a single
        // \n, hence the different line ends here.
        QVERIFY(summary->toPlainText().startsWith(QStringLiteral("Task name:\n    Nightly\n")));
        // Changed between two entries of the same page object. A summary built only on the first
        // entry would still say "Nightly".
        sheet.task.Name = "Renamed";
        QVERIFY(page.OnEnterPage());
        QVERIFY(summary->toPlainText().startsWith(QStringLiteral("Task name:\n    Renamed\n")));
        QCOMPARE(page.m_FirstEntry, 0);
        page.resize(570, 374);
        SaveScreenshot(&page, QStringLiteral("page-task-information"));
    }

    // The counts line and a long folder are wider than the page: the summary wraps them, so
    // all of it is in sight without scrolling sideways.
    void informationPageShowsItsWholeSummary() {
        TestSheet sheet(false, QStringLiteral("Back up to SQL files"));
        sheet.task = ServerTask(kTaskBackupToFiles);
        CDatabaseItem db = Database(kSelectAll);
        db.arrTableList = {Object(kSelectAll)};
        sheet.task.BackupOptions.arrDatabase = {db};
        // The folder contains no space, so breaking lines at spaces alone would not make it fit.
        sheet.task.BackupFilesOptions.DataToNewPath =
            "/home/someone/Documents/Backups/MySQL/production-cluster-01/nightly-full-backups/"
            "of-every-database-of-the-shop/";
        auto* page = new CWizardTaskInformationPage(sheet);  // the sheet's child
        page->EnsureInitialized();
        // The size is set by hand because the page is placed in the sheet directly, without the
        // wizard's own layout.
        page->resize(sheet.size());
        sheet.show();
        // The width is only meaningful once the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(page->OnEnterPage());
        auto* summary =
            static_cast<QPlainTextEdit*>(page->Control(CWizardTaskInformationPage::kIdSummary));
        // A maximum of 0 means that nothing lies beyond the right edge. The check is repeated for
        // a while because the scroll bar's range may settle only after more events are handled.
        QTRY_COMPARE(summary->horizontalScrollBar()->maximum(), 0);
        // Wrapping changes only the display: the counts line is still one unbroken line in the
        // text.
        QVERIFY(summary->toPlainText().contains(
            QStringLiteral("1 database(s), 1 table(s), 0 view(s), 0 trigger(s), 0 procedure(s), "
                           "0 function(s), 0 event(s)")));
        SaveScreenshot(&sheet, QStringLiteral("page-task-information-long"));
    }
};

BRISKLYN_UI_DIALOG("CWizardWelcomePage", wizardtest::PageInTestSheet<CWizardWelcomePage>());
BRISKLYN_UI_DIALOG("CWizardTaskNamePage", wizardtest::PageInTestSheet<CWizardTaskNamePage>());
BRISKLYN_UI_DIALOG("CWizardTaskInformationPage",
                   wizardtest::PageInTestSheet<CWizardTaskInformationPage>());

BRISKLYN_UI_TEST(WizardPagesTest);
#include "WizardPagesTest.moc"
