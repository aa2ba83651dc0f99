// The create-task dialog: the type cards, a preselected or prefilled wizard, and what happens
// once the wizard finished: the task host, the run-log index, tasks.tsk, the row, the start or
// the run question. End to end against the test server: a script task made with the wizard
// runs through the real task host.
#include <sys/stat.h>
#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/TaskListFile.h"
#include "engine/session/MySQLSession.h"
#include "model/OptionRecords.h"
#include "support/ConnectionTestKit.h"
#include "support/TempFolder.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"
#include "wizard/pages/WizardEnterSqlPage.h"
#include "wizard/pages/WizardTaskNamePage.h"
#include "wizard/servers/WizardServerPageBase.h"
#include "wizard/servers/WizardSourceServerPage.h"
#include "wizard/sheet/CreateTaskDlg.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

using wizardtest::WhenModal;
using wizardtest::WindowCalls;

// The schedule type is set to daily even when useScheduler is 0, so the UseScheduler flag alone
// tells a manual task from a scheduled one in the cases below.
CTaskRecord NewTask(const std::string& name, int useScheduler) {
    CTaskRecord task;
    task.Type = kTaskExecuteScript;
    task.Name = name;
    task.UseScheduler = useScheduler;
    task.SchedulerData.SchedulerType = kScheduleDaily;
    return task;
}

// Clicks the wizard through to Finish, saving a screenshot of every page on the way; `fill`
// (when given) acts on each page before Next.
void FinishWizard(CWizardSheet* sheet, const QString& shotPrefix,
                  const std::function<void(CWizardSheet*)>& fill = {}) {
    // The loop ends when the sheet is no longer visible. The bound of 20 steps keeps a page that
    // refuses Next from holding the test forever.
    for (int guard = 0; guard < 20 && sheet->isVisible(); ++guard) {
        // Runs before the screenshot and before Next, so the picture shows the filled-in values
        // and the page already holds them when it is left.
        if (fill)
            fill(sheet);
        // An empty prefix turns the screenshots off. Otherwise the page index is appended, which
        // gives each page its own picture, such as wizard-script-0 and wizard-script-1.
        if (!shotPrefix.isEmpty())
            SaveScreenshot(sheet, shotPrefix + QString::number(sheet->CurrentPageIndex()));
        // The same button id means Next on the inner pages and Finish on the last one. The current
        // page can change here, so everything that concerns the old page has to come earlier.
        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
    }
}

}  // namespace

// Drives the dialogs and AddCreatedTask against a fresh data folder. The task list and the log
// index are program-wide, so init and cleanup frame each test, and tests with several cases also
// call them by hand between cases.
class CreateTaskDlgTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }
    // Qt Test calls this before each test function. A call by hand replaces the folder that is
    // already there: the new one is created first, then the old one is destroyed by the
    // assignment.
    void init() {
        data_ = std::make_unique<testsupport::TempFolder>();
        QVERIFY(wizardtest::StartWithDataFolder(data_->Path()));
    }
    // Empties the global lists as well as dropping the folder, since tasks left in them would
    // change the ids and counts the next case expects. It can run twice in a row, once by hand and
    // once by Qt Test.
    void cleanup() {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        data_.reset();
    }

    void typeCardsOpenTheChosenTypesWizard() {
        CScriptedUiServices ui;
        CTaskHost host;
        WindowCalls calls;
        // A handler that never ran would check nothing and the test would still pass. These flags,
        // verified after the dialogs have closed, rule that out.
        bool cardsSeen = false;
        bool wizardSeen = false;
        // The handler has to be registered before ShowCreateTaskDialog, because that call does not
        // return until the modal dialogs are finished.
        WhenModal<CCreateTaskDlg>(
            [&](CCreateTaskDlg* d) {
                CTavoGridCtrl* grid = d->TypeGrid();
                // Rows count from 0, so of the seven cards row 3 is the fourth and row 6, selected
                // further down, is the last.
                QCOMPARE(grid->model()->rowCount(), 7);
                QCOMPARE(grid->model()->index(3, 0).data(kCardTitleRole).toString(),
                         QStringLiteral("Restore from the backup files"));
                QCOMPARE(grid->selectionModel()->selectedRows().first().row(), 0);
                QVERIFY(d->Control(CTavoCustomDialog::kIdOkButton)->isEnabled());
                // OK follows the selection: enabled with the preselected first card, disabled once
                // nothing is selected, enabled again with row 6.
                grid->clearSelection();
                QVERIFY(!d->Control(CTavoCustomDialog::kIdOkButton)->isEnabled());
                grid->selectRow(6);
                QVERIFY(d->Control(CTavoCustomDialog::kIdOkButton)->isEnabled());
                SaveScreenshot(d, QStringLiteral("dialog-create-task"));
                // Registered before OK is sent to the cards, since that command is what brings up
                // the wizard.
                WhenModal<CWizardSheet>(
                    [&](CWizardSheet* sheet) {
                        QVERIFY(!d->isVisible());
                        QCOMPARE(sheet->TaskTypeTitle(), QStringLiteral("Execute SQL script"));
                        QCOMPARE(sheet->m_Task.Type, int(kTaskExecuteScript));
                        // One Next before Cancel, so the checks below cover a wizard that was left
                        // after its first page.
                        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
                        sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
                    },
                    &wizardSeen);
                d->SendCommand(CTavoCustomDialog::kIdOkButton);
            },
            &cardsSeen);
        // The result is 0 for a cancelled wizard. The script test at the end gets 1 for a finished
        // one.
        QCOMPARE(ShowCreateTaskDialog(nullptr, kChooseTaskType, calls.Callbacks(&host)), 0);
        QVERIFY(cardsSeen && wizardSeen);
        QCOMPARE(g_TaskItemList.Count(), size_t(0));  // Cancel creates nothing
        QVERIFY(calls.rows.empty() && calls.categorySelected == 0);
        // The file on disk is checked apart from the list in memory, as a cancelled wizard must
        // leave no trace in either.
        QVERIFY(!std::filesystem::exists(data_->Path() + kTaskListFileName));
        QVERIFY(ui.messages.Calls().isEmpty());
    }

    void theServerPageStartsInTheHostField() {
        CScriptedUiServices ui;
        CTaskHost host;
        WindowCalls calls;
        bool seen = false;
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* sheet) {
                sheet->SendCommand(CTavoCustomDialog::kIdOkButton);  // past the welcome
                // The cast gives null if the control is not a line edit, and the check after it
                // then leaves the handler before the pointer is used.
                auto* name = qobject_cast<QLineEdit*>(FindControl(
                    sheet->Page(sheet->CurrentPageIndex()), CWizardTaskNamePage::kIdName));
                QVERIFY(name);
                name->setText(QStringLiteral("focus"));
                sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
                auto* page =
                    qobject_cast<CWizardServerPageBase*>(sheet->Page(sheet->CurrentPageIndex()));
                QVERIFY(page);
                // Focus can arrive only after events have been processed, so the comparison is
                // retried while the event loop runs. A plain QCOMPARE could look too early.
                QTRY_COMPARE(QApplication::focusWidget(),
                             page->Tab().MysqlPage().Control(COptionMysqlGeneralDlg::kIdHost));
                sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
            },
            &seen);
        ShowCreateTaskDialog(nullptr, kTaskBackupToFiles, calls.Callbacks(&host));
        QVERIFY(seen);
    }

    void aPreselectedTypeOpensItsWizardWithoutTheCards() {
        CScriptedUiServices ui;
        CTaskHost host;
        WindowCalls calls;
        bool seen = false;
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* sheet) {
                QCOMPARE(sheet->m_Task.Type, int(kTaskRestoreFromFiles));
                QCOMPARE(sheet->TaskTypeTitle(), QStringLiteral("Restore from the backup files"));
                // The cards dialog may be absent or exist hidden, and both pass. Only a visible
                // one fails the check.
                for (QWidget* top : QApplication::topLevelWidgets())
                    QVERIFY(!qobject_cast<CCreateTaskDlg*>(top) || !top->isVisible());
                sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
            },
            &seen);
        QCOMPARE(ShowCreateTaskDialog(nullptr, kTaskRestoreFromFiles, calls.Callbacks(&host)), 0);
        QVERIFY(seen);
    }

    void aPrefilledTaskKeepsItsOwnButTakesTheDefaultPaths() {
        CScriptedUiServices ui;
        CSystemOptions options;
        // No slash at the end: the path expected below is /data/Backup.sql, so the separator has
        // to be added when the file name is joined on.
        options.DataPath = "/data";
        options.FTPConnect.Host = "ftp.options";
        g_SystemOptions.Assign(options);
        CTaskRecord prefilled;
        prefilled.Type = kTaskBackupToFiles;
        prefilled.Name = "From the history";
        prefilled.SourceServer.Host = "db.example";
        // Two empty entries are enough, because only the number of databases is compared.
        prefilled.BackupOptions.arrDatabase.resize(2);
        // The old path and FTP host differ from those in the options, so the checks can tell which
        // side won: the record keeps its name, source host and databases, while the paths and FTP
        // host come from the options.
        prefilled.BackupFilesOptions.DataToNewPath = "/old";
        prefilled.BackupFilesOptions.FtpConnect.Host = "ftp.old";
        CTaskHost host;
        WindowCalls calls;
        bool seen = false;
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* sheet) {
                const CTaskRecord& t = sheet->m_Task;
                QCOMPARE(t.Type, int(kTaskBackupToFiles));
                QCOMPARE(t.Name, prefilled.Name);
                QCOMPARE(t.SourceServer.Host, std::string("db.example"));
                QCOMPARE(t.BackupOptions.arrDatabase.size(), size_t(2));
                QCOMPARE(t.BackupFilesOptions.DataToNewPath, std::string("/data"));
                QCOMPARE(t.BackupFilesOptions.DataToSameFilePath, std::string("/data/Backup.sql"));
                QCOMPARE(t.BackupFilesOptions.FtpConnect.Host, std::string("ftp.options"));
                sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
            },
            &seen);
        QCOMPARE(ShowCreateTaskDialog(nullptr, prefilled, calls.Callbacks(&host)), 0);
        QVERIFY(seen);
    }

    void aFinishedTaskIsAddedSavedShownAndStartedOrOffered() {
        // One row per outcome. The two vectors hold the task ids expected in the matching window
        // callbacks, and an empty vector means that callback must not be called.
        struct Case {
            const char* name;
            int useScheduler;
            int answer;  // 0: no question expected
            bool hostRunsTasks;
            std::vector<int> started;
            std::vector<int> runNow;
        };
        // Answering No leaves both vectors empty, answering Yes puts id 0 into runNow, and a
        // scheduled task is started without a question, so id 0 lands in started.
        const std::vector<Case> cases = {
            {"manual, No", 0, kIdNo, false, {}, {}},
            {"manual, Yes", 0, kIdYes, true, {}, {0}},
            {"scheduled", 1, 0, true, {0}, {}},
        };
        for (const Case& c : cases) {
            // Each case needs an empty list and folder, as the checks below expect the new task to
            // get id 0 and to be the only one stored. In the first pass this replaces the folder
            // Qt Test's own init call made.
            init();
            CScriptedUiServices ui;
            // An answer is queued only where the question is expected. The scheduled case checks
            // instead that no message came up.
            if (c.answer)
                ui.messages.Answer(c.answer);
            CTaskHost host;
            // The first case leaves the host stopped and so plays the client. That is why it alone
            // expects an entry in logResets.
            if (c.hostRunsTasks)
                QCOMPARE(host.StartTaskHost(0), 1);
            WindowCalls calls;
            // Calls the step after the wizard directly, with no pages to click through. The case
            // name is printed on failure, as the line number is the same for all three.
            QVERIFY2(
                AddCreatedTask(nullptr, NewTask("Nightly", c.useScheduler), calls.Callbacks(&host)),
                c.name);
            // Stopped before the results are read, so a running host does not work on the task
            // during the checks. The call is also made in the first case, where the host was never
            // started.
            host.StopTaskHost(0);
            QCOMPARE(calls.categorySelected, 1);
            QCOMPARE(calls.rows, std::vector<int>{0});
            QCOMPARE(calls.started, c.started);
            QCOMPARE(calls.runNow, c.runNow);
            // Only a client tells the service about the new run-log index.
            QCOMPARE(calls.logResets, c.hostRunsTasks ? std::vector<int>{} : std::vector<int>{0});
            if (c.answer) {
                QCOMPARE(ui.messages.Calls().size(), 1);
                QCOMPARE(ui.messages.Calls()[0].text,
                         QStringLiteral("Do you want to run the task (Nightly) immediately?"));
                QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbYesNo | kMbIconQuestion));
            } else {
                QVERIFY(ui.messages.Calls().isEmpty());
            }
            std::vector<CTaskRecord> stored;
            // Read back from disk rather than from memory, which proves that the task was saved.
            // LoadTaskList returns 0 on success.
            QCOMPARE(LoadTaskList(data_->Path() + kTaskListFileName, stored), 0);
            QCOMPARE(stored.size(), size_t(1));
            QCOMPARE(stored[0].Name, std::string("Nightly"));
            QCOMPARE(stored[0].ID, 0);
            // The stored log path is relative and ends with a slash. The full path below is plain
            // string joining, so without that slash the index file name would run into the folder
            // name.
            const std::string folder = MakeTaskFolderName(0) + "/";
            QCOMPARE(stored[0].LogPath, folder);
            QVERIFY(std::filesystem::exists(data_->Path() + kLogsFolderName + folder +
                                            kLogIndexFileName));
            const auto item = g_TaskItemList.FindTaskItem(0);
            // A key of 0 or more means the task has its run-log index. The next line looks that
            // key up in the table, so a key without an entry fails too.
            QVERIFY(item && item->LogKey.load() >= 0);
            QVERIFY(g_LogIndexTable.FindByKey(item->LogKey.load()) >= 0);
            // Done by hand so the next case starts clean. After the last case Qt Test calls it
            // once more, when data_ is already empty.
            cleanup();
        }
    }

    void failuresAfterTheWizardAreReportedAsWritten() {
        // tasks.tsk cannot be read or written: a folder stands in its place (even root cannot
        // replace it). No id can be given from it, so no task is made and no row shows.
        {
            CScriptedUiServices ui;
            // Occupies the name of the task list file with a folder, which makes reading and
            // writing it fail whatever rights the test runs with.
            QVERIFY(std::filesystem::create_directory(data_->Path() + kTaskListFileName));
            CTaskHost host;
            WindowCalls calls;
            QVERIFY(!AddCreatedTask(nullptr, NewTask("Nightly", 0), calls.Callbacks(&host)));
            QCOMPARE(ui.messages.Calls().size(), 1);
            QCOMPARE(ui.messages.Calls()[0].text,
                     QStringLiteral("Failed to save the task list file!"));
            QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconError));
            QCOMPARE(g_TaskItemList.Count(), size_t(0));
            QVERIFY(calls.rows.empty());
            QVERIFY(calls.started.empty() && calls.runNow.empty());
        }
        // The order matters: cleanup empties the lists and drops the folder with the obstacle in
        // it, then init starts over with a new one.
        cleanup();
        init();
        // Written under another data-file password: the message says so, nothing is made.
        {
            CScriptedUiServices ui;
            testsupport::WriteBytes(data_->Path() + kTaskListFileName,
                                    "written under another password");
            CTaskHost host;
            WindowCalls calls;
            QVERIFY(!AddCreatedTask(nullptr, NewTask("Nightly", 0), calls.Callbacks(&host)));
            QCOMPARE(ui.messages.Calls().size(), 1);
            QVERIFY(ui.messages.Calls()[0].text.contains("BRISKLYN_DATA_PASSWORD"));
            QCOMPARE(g_TaskItemList.Count(), size_t(0));
            QVERIFY(calls.rows.empty());
            // The bytes must be unchanged: a file that cannot be read may still hold the user's
            // tasks, so it must not be overwritten by a new list.
            QCOMPARE(testsupport::ReadBytes(data_->Path() + kTaskListFileName),
                     std::string("written under another password"));
        }
        cleanup();
        init();
        // No task host, or no id left for the task: nothing is added or written.
        for (bool idsUsedUp : {false, true}) {
            CScriptedUiServices ui;
            CTaskHost host;
            // A task that already holds the highest id leaves none above it for the new one. In
            // the other pass the list stays empty and the callbacks get a null host instead.
            if (idsUsedUp) {
                CTaskRecord last;
                last.ID = kMaxTaskId;
                QVERIFY(host.AddTask(last));
            }
            WindowCalls calls;
            // Counted after the setup task was added, so each pass is compared with its own
            // starting point.
            const size_t before = g_TaskItemList.Count();
            QVERIFY(!AddCreatedTask(nullptr, NewTask("Nightly", 0),
                                    calls.Callbacks(idsUsedUp ? &host : nullptr)));
            QCOMPARE(ui.messages.Calls().size(), 1);
            QCOMPARE(ui.messages.Calls()[0].text, QStringLiteral("Faild to create the task!"));
            QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconError));
            QCOMPARE(g_TaskItemList.Count(), before);
            QVERIFY(calls.rows.empty());
            QVERIFY(!std::filesystem::exists(data_->Path() + kTaskListFileName));
            // Removes the setup task with the highest id. The block after the loop uses the same
            // lists and folder and needs a free id to succeed.
            g_TaskItemList.FreeTaskItemList();
        }
        // No task list to show the row in.
        {
            CScriptedUiServices ui;
            CTaskHost host;
            WindowCalls calls;
            CTaskWindowCallbacks window = calls.Callbacks(&host);
            // With no callback to show the row, the task is still made and saved. So the call
            // returns true and the message carries a warning icon, not the error icon of the cases
            // above.
            window.addTaskRow = nullptr;
            QVERIFY(AddCreatedTask(nullptr, NewTask("Nightly", 0), window));
            QCOMPARE(ui.messages.Calls().size(), 1);
            QCOMPARE(ui.messages.Calls()[0].text, QStringLiteral("Faild to show the task!"));
            QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
            QVERIFY(std::filesystem::exists(data_->Path() + kTaskListFileName));
        }
    }

    void scriptTaskMadeWithTheWizardRunsThroughTheTaskHost() {
        REQUIRE_TEST_SERVER();
        const CConnectionBlock server = connectiontest::ServerConnection();
        const std::string db = "t_CreateTaskDlgTest_wizard";
        CMySQLSession session;
        QCOMPARE(session.Open(server), kSessionOk);
        // Removes what an interrupted earlier run may have left. The script creates the database
        // without IF NOT EXISTS and would fail on an existing one.
        session.Execute("DROP DATABASE IF EXISTS `" + db + "`");

        CScriptedUiServices ui;
        ui.clock.Set(QDateTime::currentSecsSinceEpoch());
        // Queued ahead for the question whether to run the task at once, which comes up because
        // the wizard's task is not scheduled.
        ui.messages.Answer(kIdYes);
        wizardtest::CRunningTaskHost runner;
        QVERIFY(runner.Start());

        // The server is typed into the source server's connection tab, the script on its page.
        const std::string script = "CREATE DATABASE `" + db + "`;\n" + "CREATE TABLE `" + db +
                                   "`.t (\n  v INT\n);\n" + "INSERT INTO `" + db +
                                   "`.t VALUES (1), (2), (3)";
        // Records the page index on each step, before Next is sent, so the route through the
        // wizard can be compared afterwards.
        std::vector<int> pagesSeen;
        bool seen = false;
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* sheet) {
                FinishWizard(sheet, QStringLiteral("wizard-script-"), [&](CWizardSheet* s) {
                    const int index = s->CurrentPageIndex();
                    pagesSeen.push_back(index);
                    // The page is recognised by its kind, not its index, and the kind is also what
                    // makes the static_cast below valid.
                    if (s->PageKind(index) == WizardPageKind::kSourceServer) {
                        connectiontest::TypeConnection(
                            static_cast<CWizardSourceServerPage*>(s->Page(index))
                                ->Tab()
                                .MysqlPage(),
                            server);
                    }
                    if (s->PageKind(index) == WizardPageKind::kEnterSql) {
                        static_cast<QPlainTextEdit*>(
                            s->Page(index)->Control(CWizardEnterSqlPage::kIdScript))
                            ->setPlainText(QString::fromStdString(script));
                    }
                });
            },
            &seen);
        QCOMPARE(ShowCreateTaskDialog(nullptr, kTaskExecuteScript, runner.Callbacks()), 1);
        QVERIFY(seen);
        // Six pages, each seen once and in order. A page that refused Next would show up as a
        // repeated index, such as 0, 1, 2, 2.
        QCOMPARE(pagesSeen, (std::vector<int>{0, 1, 2, 3, 4, 5}));
        QCOMPARE(runner.calls.runNow, std::vector<int>{0});
        std::vector<CLogRecord> records;
        // The task runs outside this call, so the test waits up to 40000 milliseconds for the run
        // of task 0 to finish. Stopping the host or counting rows earlier could catch it halfway.
        QVERIFY(runner.WaitForFinishedRun(0, records, 40000));
        runner.host.StopTaskHost(0);

        std::string count;
        // The value comes back as text, hence the comparison with "3", one for each row the script
        // inserts.
        QCOMPARE(session.QuerySingleValue("SELECT COUNT(*) FROM `" + db + "`.t", count), 0);
        QCOMPARE(count, std::string("3"));
        session.Execute("DROP DATABASE `" + db + "`");

        std::vector<CTaskRecord> stored;
        QCOMPARE(LoadTaskList(data_->Path() + kTaskListFileName, stored), 0);
        QCOMPARE(stored.size(), size_t(1));
        // The test never types a name, so this is the one the wizard filled in. The id is still 0,
        // as the run checks above show.
        QCOMPARE(stored[0].Name, std::string("Task 1"));
        // The script is stored exactly as typed, line breaks included. The list of statements
        // below is derived from it.
        QCOMPARE(stored[0].SQLCmdMid, script);
        // Split at the semicolons, which are dropped, with each line break turned into a space:
        // the break and two blanks before v become three blanks, and the break after INT becomes
        // one. The last statement counts even without a semicolon.
        QCOMPARE(stored[0].SQLStatements,
                 (std::vector<std::string>{"CREATE DATABASE `" + db + "`",
                                           "CREATE TABLE `" + db + "`.t (   v INT )",
                                           "INSERT INTO `" + db + "`.t VALUES (1), (2), (3)"}));
        QCOMPARE(stored[0].SourceServer.Host, server.Host);
        QCOMPARE(stored[0].SourceServer.Port, server.Port);
        QCOMPARE(stored[0].SourceServer.Username, server.Username);
        QCOMPARE(stored[0].UseScheduler, 0);
    }

  private:
    // Owns the current data folder. It is a pointer so that init can swap in a new folder and
    // cleanup can drop it while the test object lives on.
    std::unique_ptr<testsupport::TempFolder> data_;
};

// Registers the cards dialog with default callbacks, so it is built here without a main window or
// a task host behind it.
BRISKLYN_UI_DIALOG("CCreateTaskDlg",
                   wizardtest::InitializedDialog<CCreateTaskDlg>(kChooseTaskType,
                                                                 CTaskWindowCallbacks{}));

// The test class is declared in a .cpp file with Q_OBJECT, so its generated moc code is included
// after it, at the very end.
BRISKLYN_UI_TEST(CreateTaskDlgTest);
#include "CreateTaskDlgTest.moc"
