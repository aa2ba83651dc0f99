// The back-up-to-files task and the four copy tasks made with the wizard end to end: through the
// create-task dialog, on a temporary data folder, with the server pages collecting the source
// and the selection pages choosing from it; each task is read back from tasks.tsk and then run
// by the real task host against the two test servers.
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "support/RestoreFixtures.h"
#include "support/TempFolder.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TriStateTree.h"
#include "wizard/selection/WizardSelectDbsPage.h"
#include "wizard/selection/WizardSelectItemsPage.h"
#include "wizard/sheet/CreateTaskDlg.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

namespace fs = std::filesystem;
using K = WizardPageKind;
using Tree = CDatabaseTreeCtrl;
using restorefixtures::Checksum;
using restorefixtures::Value;
using wizardtest::WhenModal;

// On the first server: kDb (t1 3 rows, t2 2 rows, view v1 on t1) and kOtherDb (s1).
constexpr char kDb[] = "t_SelWizard";
constexpr char kOtherDb[] = "t_SelWizard_b";
// On the second server: the source of the restores.
constexpr char kSecondDb[] = "t_SelWizard_two";
// On the first server: the existing database a restore from a database goes into.
constexpr char kTargetDb[] = "t_SelWizard_target";

QTreeWidgetItem* Child(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// Leaves `keep` as the only checked database of the tree (its own nodes as they are) and
// unchecks the server node: databases the server gets later are not taken in.
void KeepOnlyDatabase(Tree* tree, const QString& keep) {
    bool found = false;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        if (Tree::GetItemImage(node) == Tree::kImageDatabase && node->text(0) == keep)
            found = true;
        else
            tree->SetCheckState(Tree::kStateUnchecked, node);
    }
    QVERIFY2(found, qPrintable(keep));
}

// Unchecks the table `table` of the database node `database` at the top of the tree.
void UncheckTable(Tree* tree, const QString& database, const QString& table) {
    QTreeWidgetItem* node = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !node; ++i) {
        if (tree->topLevelItem(i)->text(0) == database)
            node = tree->topLevelItem(i);
    }
    QVERIFY(node);
    QTreeWidgetItem* tables = Child(node, QStringLiteral("Tables"));
    QVERIFY(tables);
    QTreeWidgetItem* leaf = Child(tables, table);
    QVERIFY(leaf);
    tree->SetCheckState(Tree::kStateUnchecked, leaf);
    QCOMPARE(Tree::GetStateIndex(node), int(Tree::kStatePartial));
}

const CDatabaseItem* FindDatabase(const CTaskRecord& task, const std::string& name) {
    for (const CDatabaseItem& item : task.BackupOptions.arrDatabase) {
        if (item.Name == name)
            return &item;
    }
    return nullptr;
}

int32_t TableState(const CDatabaseItem& item, const std::string& table) {
    for (const CDatabaseObjectItem& object : item.arrTableList) {
        if (object.Name == table)
            return object.SelectState;
    }
    return -1;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Holds(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A task of `type` named `name` with its connections: the first test server as the source,
// the other one as the destination; `fromSecond` the other way round.
CTaskRecord Prefilled(int32_t type, const char* name, bool fromSecond = false) {
    CTaskRecord task;
    task.Type = type;
    task.Name = name;
    task.SourceServer = restorefixtures::Server(fromSecond ? "BRISKLYN_TEST2" : "BRISKLYN_TEST");
    task.DestinationServer =
        restorefixtures::Server(fromSecond ? "BRISKLYN_TEST" : "BRISKLYN_TEST2");
    return task;
}

// What a test does on the selection page before Next.
using SelectionAction = std::function<void(CWizardPage* page)>;

}  // namespace

class SelectionWizardEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(wizardtest::LoadProgramUiStrings());
        if (!restorefixtures::HaveServers()) {
            if (!restorefixtures::Env("BRISKLYN_REQUIRE_DB").empty())
                QFAIL("no test servers: run the tests through scripts/test.sh");
            QSKIP("no test servers");
        }
        std::string error;
        QVERIFY2(restorefixtures::Open(first_, "BRISKLYN_TEST", error), error.c_str());
        QVERIFY2(restorefixtures::Open(second_, "BRISKLYN_TEST2", error), error.c_str());
    }
    void cleanupTestCase() {
        DropAll();
        wizardtest::ClearProgramState();
    }
    void init() {
        DropAll();
        const std::string a = std::string("`") + kDb + "`.";
        std::string error;
        QVERIFY2(restorefixtures::Run(
                     first_,
                     {std::string("CREATE DATABASE `") + kDb + "`",
                      std::string("CREATE DATABASE `") + kOtherDb + "`",
                      "CREATE TABLE " + a + "t1 (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
                      "CREATE TABLE " + a + "t2 (id INT PRIMARY KEY) ENGINE=InnoDB",
                      "INSERT INTO " + a + "t1 VALUES (1, 'one'), (2, 'two'), (3, 'three')",
                      "INSERT INTO " + a + "t2 VALUES (10), (20)",
                      "CREATE VIEW " + a + "v1 AS SELECT id, v FROM " + a + "t1",
                      std::string("CREATE TABLE `") + kOtherDb + "`.s1 (k INT PRIMARY KEY)",
                      std::string("INSERT INTO `") + kOtherDb + "`.s1 VALUES (7)"},
                     error),
                 error.c_str());
        data_ = std::make_unique<testsupport::TempFolder>();
        QVERIFY(wizardtest::StartWithDataFolder(data_->Path()));
        CSystemOptions options;
        options.DataPath = data_->Path() + "Backups";
        g_SystemOptions.Assign(options);
        runner_ = std::make_unique<wizardtest::CRunningTaskHost>();
        QVERIFY(runner_->Start());
    }
    void cleanup() {
        runner_.reset();
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_SystemOptions.Assign(CSystemOptions{});
        data_.reset();
    }

    // Back up to files, incremental, one of two databases with one table left out: the full
    // backup holds exactly the selection; after changes the second run's fragment holds them.
    void backupToFilesIncrementalOfTheSelection() {
        const CTaskRecord prefilled = Prefilled(kTaskBackupToFiles, "Select to files");
        const CTaskRecord task = CreateTask(prefilled, [](CWizardPage* page) {
            auto* dbs = qobject_cast<CWizardSelectDbsPage*>(page);
            QVERIFY(dbs);
            KeepOnlyDatabase(dbs->Tree(), QString::fromUtf8(kDb));
            UncheckTable(dbs->Tree(), QString::fromUtf8(kDb), QStringLiteral("t2"));
            static_cast<QRadioButton*>(dbs->Control(CWizardSelectDbsPage::kIdIncremental))->click();
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(task.BackupOptions.BackupType, int32_t(kBackupIncremental));
        QCOMPARE(task.BackupOptions.BackupNewDatabases, 0);
        const CDatabaseItem* db = FindDatabase(task, kDb);
        const CDatabaseItem* other = FindDatabase(task, kOtherDb);
        QVERIFY(db && other);
        QCOMPARE(db->SelectState, int32_t(kSelectPartly));
        QCOMPARE(TableState(*db, "t1"), int32_t(kSelectAll));
        QCOMPARE(TableState(*db, "t2"), int32_t(kSelectNone));
        QCOMPARE(other->SelectState, int32_t(kSelectNone));

        RunTask();
        std::vector<std::string> files = restorefixtures::LastFiles(Stored());
        QCOMPARE(files.size(), size_t(1));
        const std::string full = ReadText(files[0]);
        QVERIFY(Holds(full, "INSERT INTO `t1` VALUES") && Holds(full, "three"));
        QVERIFY(Holds(full, "`v1`"));
        QVERIFY2(!Holds(full, "`t2`") && !Holds(full, kOtherDb), files[0].c_str());

        std::string error;
        const std::string a = std::string("`") + kDb + "`.";
        QVERIFY2(restorefixtures::Run(first_,
                                      {"INSERT INTO " + a + "t1 VALUES (4, 'four')",
                                       "INSERT INTO " + a + "t2 VALUES (30)",
                                       std::string("INSERT INTO `") + kOtherDb + "`.s1 VALUES (8)"},
                                      error),
                 error.c_str());
        QTest::qWait(1100);  // the fragment's time code follows the full backup's
        RunTask();
        files = restorefixtures::LastFiles(Stored());
        QCOMPARE(files.size(), size_t(2));
        QVERIFY2(Holds(fs::path(files[1]).filename().string(), "_inc001"), files[1].c_str());
        const std::string fragment = ReadText(files[1]);
        QVERIFY2(Holds(fragment, "four"), files[1].c_str());
        // The replayed statements name their tables with or without quotes.
        for (const char* left : {".t2", "`t2`", ".s1", "`s1`"})
            QVERIFY2(!Holds(fragment, left), left);
    }

    // Back up to another server: the selected tables arrive equal, the unchecked one does not.
    void backupToServerCopiesTheSelectedTables() {
        const CTaskRecord prefilled = Prefilled(kTaskBackupToServer, "Select to server");
        const CTaskRecord task = CreateTask(prefilled, [](CWizardPage* page) {
            auto* dbs = qobject_cast<CWizardSelectDbsPage*>(page);
            QVERIFY(dbs);
            QVERIFY(!dbs->Control(CWizardSelectDbsPage::kIdDifferential)->isEnabled());
            KeepOnlyDatabase(dbs->Tree(), QString::fromUtf8(kDb));
            UncheckTable(dbs->Tree(), QString::fromUtf8(kDb), QStringLiteral("t2"));
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(task.DestinationServer.Port, prefilled.DestinationServer.Port);
        QVERIFY(FindDatabase(task, kDb));

        RunTask();
        QCOMPARE(Checksum(second_, kDb, "t1"), Checksum(first_, kDb, "t1"));
        QCOMPARE(Checksum(second_, kDb, "t2"), std::string("NULL"));
        QCOMPARE(Checksum(second_, kOtherDb, "s1"), std::string("NULL"));
    }

    // Back up to another database, created by the name pattern on the second server; then
    // restore from a database into an existing one.
    void databaseCopiesBothWays() {
        CTaskRecord prefilled = Prefilled(kTaskBackupToDatabase, "Select to database");
        prefilled.SourceServer.DatabaseName = kDb;
        prefilled.ToDestinationNewDB = 1;
        CTaskRecord task = CreateTask(prefilled, [](CWizardPage* page) {
            auto* items = qobject_cast<CWizardSelectItemsPage*>(page);
            QVERIFY(items);
            QCOMPARE(items->Tree()->topLevelItemCount(), 1);
            QCOMPARE(items->Tree()->topLevelItem(0)->text(0), QString::fromUtf8(kDb));
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(task.DestNewDBName, std::string("%DATABASE%_%DATE%_%TIME%"));
        QCOMPARE(task.BackupOptions.arrDatabase.size(), size_t(1));
        QCOMPARE(task.BackupOptions.DefaultBackupStruct, 0);

        RunTask();
        const std::string made = Value(second_,
                                       "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA "
                                       "WHERE SCHEMA_NAME LIKE 't\\_SelWizard\\_2%'");
        QVERIFY2(!made.empty(), "no database made by the pattern");
        QCOMPARE(Checksum(second_, made, "t1"), Checksum(first_, kDb, "t1"));
        QCOMPARE(Checksum(second_, made, "t2"), Checksum(first_, kDb, "t2"));

        // Back from the copy into an existing database of the first server, one table only.
        std::string error;
        QVERIFY2(restorefixtures::Run(first_, {std::string("CREATE DATABASE `") + kTargetDb + "`"},
                                      error),
                 error.c_str());
        CTaskRecord back = Prefilled(kTaskRestoreFromDatabase, "Select from database", true);
        back.SourceServer.DatabaseName = made;
        back.ToDestinationNewDB = 0;
        back.DestCurDBName = kTargetDb;
        task = CreateTask(back, [](CWizardPage* page) {
            auto* items = qobject_cast<CWizardSelectItemsPage*>(page);
            QVERIFY(items);
            QTreeWidgetItem* tables =
                Child(items->Tree()->topLevelItem(0), QStringLiteral("Tables"));
            QVERIFY(tables && Child(tables, QStringLiteral("t2")));
            items->Tree()->SetCheckState(Tree::kStateUnchecked,
                                         Child(tables, QStringLiteral("t2")));
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(task.DestCurDBName, std::string(kTargetDb));
        QCOMPARE(task.ToDestinationNewDB, 0);
        QCOMPARE(TableState(task.BackupOptions.arrDatabase.at(0), "t2"), int32_t(kSelectNone));

        RunTask();
        QCOMPARE(Checksum(first_, kTargetDb, "t1"), Checksum(first_, kDb, "t1"));
        QCOMPARE(Checksum(first_, kTargetDb, "t2"), std::string("NULL"));
    }

    // Restore from another server: the second server's database arrives on the first.
    void restoreFromServerBringsTheDatabaseBack() {
        std::string error;
        const std::string q = std::string("`") + kSecondDb + "`.";
        QVERIFY2(restorefixtures::Run(second_,
                                      {std::string("CREATE DATABASE `") + kSecondDb + "`",
                                       "CREATE TABLE " + q + "r1 (id INT PRIMARY KEY, w TEXT)",
                                       "INSERT INTO " + q + "r1 VALUES (1, 'a'), (2, NULL)"},
                                      error),
                 error.c_str());
        const CTaskRecord prefilled = Prefilled(kTaskRestoreFromServer, "Select from server", true);
        const CTaskRecord task = CreateTask(prefilled, [](CWizardPage* page) {
            auto* dbs = qobject_cast<CWizardSelectDbsPage*>(page);
            QVERIFY(dbs);
            QVERIFY(!dbs->Control(CWizardSelectDbsPage::kIdFullBackup)->isVisible());
            KeepOnlyDatabase(dbs->Tree(), QString::fromUtf8(kSecondDb));
        });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(FindDatabase(task, kSecondDb)->SelectState, int32_t(kSelectAll));

        RunTask();
        QCOMPARE(Checksum(first_, kSecondDb, "r1"), Checksum(second_, kSecondDb, "r1"));
    }

  private:
    // Makes a task through the create-task dialog from `prefilled` (its connections are what
    // the server pages show), doing `select` on the selection page; answers the collection
    // question and declines the run-now question. Returns the task as tasks.tsk holds it.
    CTaskRecord CreateTask(const CTaskRecord& prefilled, const SelectionAction& select) {
        CScriptedUiServices ui;
        ui.clock.Set(QDateTime::currentSecsSinceEpoch());
        ui.messages.Answer(kIdYes);  // collect the source's databases
        ui.messages.Answer(kIdNo);   // run the task now: later, after reading it back
        bool seen = false;
        bool selected = false;
        const QString shots = QStringLiteral("wizard-type%1-").arg(prefilled.Type);
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* sheet) {
                for (int guard = 0; guard < 20 && sheet->isVisible(); ++guard) {
                    const int index = sheet->CurrentPageIndex();
                    const K kind = sheet->PageKind(index);
                    if (kind == K::kSelectDbs || kind == K::kSelectItems) {
                        SaveScreenshot(sheet, shots + QString::number(index));
                        select(sheet->Page(index));
                        selected = true;
                    }
                    sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
                    if (sheet->isVisible() && sheet->CurrentPageIndex() == index) {
                        QWARN(qPrintable(
                            QStringLiteral("the wizard stays on page %1").arg(int(kind))));
                        sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
                        break;
                    }
                }
            },
            &seen);
        if (ShowCreateTaskDialog(nullptr, prefilled, runner_->Callbacks()) != 1 || !seen ||
            !selected) {
            QTest::qFail("the wizard did not make the task", __FILE__, __LINE__);
            return {};
        }
        if (ui.messages.Unexpected() != 0) {
            QTest::qFail("an unexpected message box", __FILE__, __LINE__);
            return {};
        }
        std::vector<CTaskRecord> tasks;
        // The task made last is the file's last.
        if (LoadTaskList(g_DataFolder.Get() + kTaskListFileName, tasks) != 0 || tasks.empty() ||
            tasks.back().Type != prefilled.Type || tasks.back().Name != prefilled.Name) {
            QTest::qFail("tasks.tsk does not hold the task", __FILE__, __LINE__);
            return {};
        }
        id_ = tasks.back().ID;
        return tasks.back();
    }

    CTaskRecord Stored() const { return g_TaskItemList.FindTaskItem(id_)->GetTask(); }

    // Runs the task made last on the task host and waits for its end; no run-log line is an
    // error.
    void RunTask() {
        const auto item = g_TaskItemList.FindTaskItem(id_);
        QVERIFY(item);
        QCOMPARE(runner_->host.RunTaskNow(item), 1);
        std::vector<CLogRecord> records;
        QVERIFY(runner_->WaitForFinishedRun(id_, records));
        for (const CLogRecord& r : records)
            QVERIFY2(r.LogType != kLogError, r.LogInformation.c_str());
    }

    void DropAll() {
        std::string error;
        for (const char* db : {kDb, kOtherDb, kTargetDb, kSecondDb})
            restorefixtures::Run(first_, {std::string("DROP DATABASE IF EXISTS `") + db + "`"},
                                 error);
        std::vector<std::string> drops;
        for (const char* db : {kDb, kOtherDb, kSecondDb})
            drops.push_back(std::string("DROP DATABASE IF EXISTS `") + db + "`");
        restorefixtures::Run(second_, drops, error);
        // The copies made by the name pattern.
        for (std::string made; !(made = Value(second_,
                                              "SELECT SCHEMA_NAME FROM information_schema.SCHEMATA "
                                              "WHERE SCHEMA_NAME LIKE 't\\_SelWizard\\_2%'"))
                                    .empty();) {
            if (!restorefixtures::Run(second_, {"DROP DATABASE `" + made + "`"}, error))
                break;
        }
    }

    std::unique_ptr<wizardtest::CRunningTaskHost> runner_;
    std::unique_ptr<testsupport::TempFolder> data_;
    CMySQLSession first_;
    CMySQLSession second_;
    int32_t id_ = -1;
};

BRISKLYN_UI_TEST(SelectionWizardEndToEndTest);
#include "SelectionWizardEndToEndTest.moc"
