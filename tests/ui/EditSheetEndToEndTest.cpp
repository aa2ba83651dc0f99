// The edit sheet end to end, on a temporary data folder with the real task host: a task is
// created as the create-task dialog adds it, edited page by page in the sheet through the
// dialog seam's slot, stored as the main window's edit command stores it (the host's
// UpdateTask and the task-list file's UpdateTaskInFile), read back from the file and run.
//   - A backup to SQL files, made with the wizard, gets a second database and another output
//   folder: the new folder
//     holds a backup of both databases.
//   - A restore from backup files is switched from restoring everything to selected items, its
//     recovery list is made by Refresh, one table is unchecked: the run into the second server
//     leaves that table out and restores the rest as the source has it.
#include <QAbstractButton>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <map>

#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "engine/sql/BackupFileSet.h"
#include "model/TaskCodes.h"
#include "support/RestoreFixtures.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TriStateTree.h"
#include "wizard/WizardDialogs.h"
#include "wizard/pages/WizardBackupFilesPage.h"
#include "wizard/restore/WizardAddBackupFilesPage.h"
#include "wizard/restore/WizardRecoveryDbsPage.h"
#include "wizard/selection/WizardSelectDbsPage.h"
#include "wizard/sheet/CreateTaskDlg.h"
#include "wizard/sheet/EditSheet.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

namespace fs = std::filesystem;
using restorefixtures::Checksum;
using wizardtest::WhenModal;

QTreeWidgetItem* FindChild(QTreeWidget* tree, QTreeWidgetItem* parent, const QString& text) {
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i) {
        QTreeWidgetItem* item = parent ? parent->child(i) : tree->topLevelItem(i);
        if (item->text(0) == text)
            return item;
    }
    return nullptr;
}

// Shows the page of that list name in the sheet, as a click on the name does.
bool ShowListedPage(CEditSheet* sheet, const char* name) {
    const int row = sheet->ListedNames().indexOf(QString::fromLatin1(name));
    if (row < 0)
        return false;
    sheet->PageList()->setCurrentRow(row);
    return sheet->CurrentListPosition() == row;
}

// Unchecks every top-level node of the tree but the database `keep`.
void KeepOnly(CDatabaseTreeCtrl* tree, const QString& keep) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* node = tree->topLevelItem(i);
        if (node->text(0) != keep)
            tree->SetCheckState(CTriStateTreeCtrl::kStateUnchecked, node);
    }
}

// Every file below `folder` read whole, one after another.
std::string ReadTree(const std::string& folder) {
    std::string text;
    for (const std::string& name : testsupport::ListTree(folder)) {
        if (fs::is_regular_file(folder + name))
            text += testsupport::ReadBytes(folder + name);
    }
    return text;
}

}  // namespace

class EditSheetEndToEndTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        QVERIFY(wizardtest::LoadProgramUiStrings());
        if (!restorefixtures::HaveServers()) {
            if (!restorefixtures::Env("BRISKLYN_REQUIRE_DB").empty())
                QFAIL("no test servers: run the tests through scripts/test.sh");
            QSKIP("no test servers");
        }
        root_ = std::make_unique<testsupport::TempFolder>();
        std::string error;
        QVERIFY2(
            restorefixtures::MakeBackupChain(root_->Path(), "t_EditSheetEndToEnd", chain_, error),
            error.c_str());
        QVERIFY(restorefixtures::Open(source_, "BRISKLYN_TEST", error));
        QVERIFY(restorefixtures::Open(destination_, "BRISKLYN_TEST2", error));
        InstallWizardDialogs(dialogs_);
    }
    void cleanupTestCase() {
        if (!chain_.Db.empty())
            restorefixtures::DropChainDatabases(chain_);
        wizardtest::ClearProgramState();
        root_.reset();
    }
    void init() {
        data_ = std::make_unique<testsupport::TempFolder>();
        QVERIFY(wizardtest::StartWithDataFolder(data_->Path()));
    }
    void cleanup() {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        data_.reset();
    }

    void backupGetsASecondDatabaseAndANewFolder() {
        CScriptedUiServices ui;
        ui.clock.Set(QDateTime::currentSecsSinceEpoch());
        wizardtest::CRunningTaskHost runner;
        QVERIFY(runner.Start());
        const std::string before = data_->Path() + "before";
        const std::string after = data_->Path() + "after/";

        // Made with the wizard: the first database selected, the second left unchecked.
        CSystemOptions options;
        options.DataPath = before;  // the wizard's default folder
        g_SystemOptions.Assign(options);
        CTaskRecord prefilled;
        prefilled.Type = kTaskBackupToFiles;
        prefilled.Name = "Edited backup";
        prefilled.SourceServer = restorefixtures::Server("BRISKLYN_TEST");
        prefilled.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
        ui.messages.Answer(kIdYes);  // collect the source's databases
        ui.messages.Answer(kIdNo);   // run the task now?
        bool made = false;
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* wizard) {
                for (int guard = 0; guard < 20 && wizard->isVisible(); ++guard) {
                    const int index = wizard->CurrentPageIndex();
                    if (wizard->PageKind(index) == WizardPageKind::kSelectDbs)
                        KeepOnly(static_cast<CWizardSelectDbsPage*>(wizard->Page(index))->Tree(),
                                 QString::fromStdString(chain_.Db));
                    wizard->SendCommand(CTavoCustomDialog::kIdOkButton);
                    if (wizard->isVisible() && wizard->CurrentPageIndex() == index) {
                        wizard->SendCommand(CTavoCustomDialog::kIdCancelButton);
                        return;  // a page refused
                    }
                }
            },
            &made);
        QCOMPARE(ShowCreateTaskDialog(nullptr, prefilled, runner.Callbacks()), 1);
        QVERIFY(made);
        const int32_t id = runner.calls.rows.at(0);
        QCOMPARE(g_TaskItemList.FindTaskItem(id)->GetTask().BackupFilesOptions.DataToNewPath,
                 before);

        CTaskRecord edited = g_TaskItemList.FindTaskItem(id)->GetTask();
        bool seen = false;
        WhenModal<CEditSheet>(
            [&](CEditSheet* sheet) {
                QVERIFY(ShowListedPage(sheet, "Select Databases"));
                auto* select =
                    static_cast<CWizardSelectDbsPage*>(sheet->Page(sheet->CurrentPageIndex()));
                CDatabaseTreeCtrl* tree = select->Tree();
                QTreeWidgetItem* node =
                    FindChild(tree, nullptr, QString::fromStdString(chain_.SplitDb));
                QVERIFY(node);
                QCOMPARE(CTriStateTreeCtrl::GetStateIndex(node),
                         int(CTriStateTreeCtrl::kStateUnchecked));
                tree->SetCheckState(CTriStateTreeCtrl::kStateChecked, node);
                SaveScreenshot(sheet, QStringLiteral("edit-sheet-end-to-end-backup"));

                QVERIFY(ShowListedPage(sheet, "Backup Files"));
                static_cast<QLineEdit*>(sheet->Page(sheet->CurrentPageIndex())
                                            ->Control(CWizardBackupFilesPage::kIdFolder))
                    ->setText(QString::fromStdString(after));
                sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
            },
            &seen);
        QVERIFY(dialogs_.editTask(nullptr, edited));
        QVERIFY(seen);
        QCOMPARE(edited.BackupFilesOptions.DataToNewPath, after);
        std::map<std::string, int32_t> states;
        for (const CDatabaseItem& item : edited.BackupOptions.arrDatabase)
            states[item.Name] = item.SelectState;
        QVERIFY(states[chain_.Db] == kSelectAll || states[chain_.Db] == kSelectPartly);
        QCOMPARE(states[chain_.SplitDb], int32_t(kSelectAll));

        const CTaskRecord stored = StoreAsTheEditCommand(runner, edited);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stored.BackupFilesOptions.DataToNewPath, after);
        RunStoredTask(runner, id);
        const std::string backup = ReadTree(after);
        QVERIFY(backup.find("`" + chain_.Db + "`") != std::string::npos);
        QVERIFY(backup.find("`" + chain_.SplitDb + "`") != std::string::npos);
        QVERIFY(backup.find("`s1`") != std::string::npos);
        QVERIFY(testsupport::ListTree(before).empty());
        QCOMPARE(ui.messages.Unexpected(), 0);
    }

    void restoreSwitchedToSelectedItemsLeavesTheUncheckedTableOut() {
        CScriptedUiServices ui;
        ui.clock.Set(QDateTime::currentSecsSinceEpoch());
        wizardtest::CRunningTaskHost runner;
        QVERIFY(runner.Start());
        std::string error;
        QVERIFY(restorefixtures::Run(destination_, {"DROP DATABASE IF EXISTS `" + chain_.Db + "`"},
                                     error));

        CTaskRecord task;
        task.Type = kTaskRestoreFromFiles;
        task.Name = "Edited restore";
        task.DestinationServer = restorefixtures::Server("BRISKLYN_TEST2");
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
        for (size_t i : {2, 0, 1}) {
            CSourceFileItem item;
            DetectBackupFileKind(chain_.Files[i], item);
            task.SoureBackupList.push_back(item);
        }
        ui.messages.Answer(kIdNo);  // run the task now?
        QVERIFY(AddCreatedTask(nullptr, task, runner.Callbacks()));
        const int32_t id = runner.calls.rows.at(0);

        CTaskRecord edited = g_TaskItemList.FindTaskItem(id)->GetTask();
        bool seen = false;
        WhenModal<CEditSheet>(
            [&](CEditSheet* sheet) {
                QVERIFY(!sheet->ListedNames().contains(QStringLiteral("Recovery Databases")));
                QVERIFY(ShowListedPage(sheet, "Add Backup Files"));
                auto* add =
                    static_cast<CWizardAddBackupFilesPage*>(sheet->Page(sheet->CurrentPageIndex()));
                static_cast<QAbstractButton*>(
                    add->Control(CWizardAddBackupFilesPage::kIdSelectItems))
                    ->click();
                // The files are to be analysed again: the notice asks for a refresh.
                QTRY_VERIFY_WITH_TIMEOUT(sheet->NoticeVisible(), 5000);
                QCOMPARE(sheet->ListedNames().indexOf(QStringLiteral("Recovery Databases")), 2);
                SaveScreenshot(sheet, QStringLiteral("edit-sheet-end-to-end-notice"));

                QVERIFY(ShowListedPage(sheet, "Recovery Databases"));
                auto* recovery =
                    static_cast<CWizardRecoveryDbsPage*>(sheet->Page(sheet->CurrentPageIndex()));
                recovery->SendCommand(CWizardRecoveryDbsPage::kIdRefresh);
                QVERIFY(!sheet->NoticeVisible());
                CDatabaseTreeCtrl* tree = recovery->Tree();
                QTreeWidgetItem* db = FindChild(tree, nullptr, QString::fromStdString(chain_.Db));
                QVERIFY(db);
                QTreeWidgetItem* t3 = FindChild(tree, FindChild(tree, db, QStringLiteral("Tables")),
                                                QStringLiteral("t3"));
                QVERIFY(t3);
                tree->SetCheckState(CTriStateTreeCtrl::kStateUnchecked, t3);
                SaveScreenshot(sheet, QStringLiteral("edit-sheet-end-to-end-restore"));
                sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
            },
            &seen);
        QVERIFY(dialogs_.editTask(nullptr, edited));
        QVERIFY(seen);
        QCOMPARE(edited.NotUseAllSoureFile, 1);

        const CTaskRecord stored = StoreAsTheEditCommand(runner, edited);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(stored.NotUseAllSoureFile, 1);
        QVERIFY(!stored.BackupOptions.arrDatabase.empty());
        RunStoredTask(runner, id);
        QCOMPARE(Checksum(destination_, chain_.Db, "t1"), Checksum(source_, chain_.Db, "t1"));
        QCOMPARE(Checksum(destination_, chain_.Db, "t3"), std::string("NULL"));  // left out
        QCOMPARE(Checksum(destination_, chain_.Db, "t2"), std::string("NULL"));  // dropped
        QCOMPARE(ui.messages.Unexpected(), 0);
    }

  private:
    // What the main window's edit command does after OK: the host's task and the task-list
    // file take the record. The record as the file gives it back.
    CTaskRecord StoreAsTheEditCommand(wizardtest::CRunningTaskHost& runner,
                                      const CTaskRecord& edited) {
        const std::string path = data_->Path() + kTaskListFileName;
        runner.host.UpdateTask(g_TaskItemList.FindTaskItem(edited.ID), edited);
        [&] { QCOMPARE(UpdateTaskInFile(path, edited), 0); }();
        std::vector<CTaskRecord> tasks;
        [&] { QCOMPARE(LoadTaskList(path, tasks), 0); }();
        for (const CTaskRecord& task : tasks) {
            if (task.ID == edited.ID)
                return task;
        }
        [] { QFAIL("the task is not in the task-list file"); }();
        return {};
    }

    // Runs the task as the file holds it and waits for its end without errors.
    void RunStoredTask(wizardtest::CRunningTaskHost& runner, int32_t id) {
        std::vector<CTaskRecord> tasks;
        QCOMPARE(LoadTaskList(data_->Path() + kTaskListFileName, tasks), 0);
        const auto item = g_TaskItemList.FindTaskItem(id);
        for (const CTaskRecord& task : tasks) {
            if (task.ID == id)
                runner.host.UpdateTask(item, task);
        }
        QCOMPARE(runner.host.RunTaskNow(item), 1);
        std::vector<CLogRecord> records;
        QVERIFY(runner.WaitForFinishedRun(id, records));
        runner.host.StopTaskHost(0);
        for (const CLogRecord& r : records)
            QVERIFY2(r.LogType != kLogError, r.LogInformation.c_str());
    }

    std::unique_ptr<testsupport::TempFolder> root_;
    std::unique_ptr<testsupport::TempFolder> data_;
    restorefixtures::CBackupChain chain_;
    CMySQLSession source_;
    CMySQLSession destination_;
    CTaskDialogFactory dialogs_;
};

BRISKLYN_UI_TEST(EditSheetEndToEndTest);
#include "EditSheetEndToEndTest.moc"
