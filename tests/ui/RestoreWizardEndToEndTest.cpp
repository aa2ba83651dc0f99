// "Restore from the backup files" end to end: a task made with the wizard (through the create-task
// dialog, on a temporary data folder, with the real task host) restores into the second test
// server from backup files that the program's own backup driver made on the first: everything
// from a password-protected ZIP, and selected items with one table left out.
//
// The tests prefill the task's destination, which the destination server page shows and
// passes on, and drive the pages the wizard has, checking that they are the restore's pages in
// the order of its path.
#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>
#include <filesystem>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "engine/sql/BackupFileSet.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "support/RestoreFixtures.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TriStateTree.h"
#include "wizard/backupfiles/EnterPasswordDlg.h"
#include "wizard/restore/BackupFileGrid.h"
#include "wizard/restore/WizardAddBackupFilesPage.h"
#include "wizard/restore/WizardRecoveryDbsPage.h"
#include "wizard/sheet/CreateTaskDlg.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

namespace fs = std::filesystem;
using K = WizardPageKind;
using restorefixtures::Checksum;
using restorefixtures::Value;
using wizardtest::WhenModal;

constexpr char kZipPassword[] = "s3cret pass";

// What to do on a page before Next.
using PageAction = std::function<void(K kind, CWizardPage* page)>;

// Clicks the wizard through to Finish, doing `act` on each page first; the positions of the
// visited pages in the restore's page table come back in order.
std::vector<int> DriveWizard(CWizardSheet* sheet, const PageAction& act, const QString& shots) {
    const std::vector<K>& table = WizardPagesOfType(kTaskRestoreFromFiles);
    std::vector<int> visited;
    for (int guard = 0; guard < 20 && sheet->isVisible(); ++guard) {
        const int index = sheet->CurrentPageIndex();
        const K kind = sheet->PageKind(index);
        visited.push_back(int(std::find(table.begin(), table.end(), kind) - table.begin()));
        SaveScreenshot(sheet, shots + QString::number(visited.back()));
        act(kind, sheet->Page(index));
        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
        if (sheet->isVisible() && sheet->CurrentPageIndex() == index) {
            sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
            break;  // a page refused: the caller sees the path end there
        }
    }
    return visited;
}

// The positions of the restore's path as the wizard has them: `path` without the pages whose
// kind the sheet does not hold (not built yet).
std::vector<int> ExpectedPath(CWizardSheet* sheet, const std::vector<int>& path) {
    const std::vector<K>& table = WizardPagesOfType(kTaskRestoreFromFiles);
    std::vector<int> expected;
    for (int position : path) {
        for (int i = 0; i < sheet->PageCount(); ++i) {
            if (sheet->PageKind(i) == table[size_t(position)]) {
                expected.push_back(position);
                break;
            }
        }
    }
    return expected;
}

QTreeWidgetItem* FindNode(QTreeWidgetItem* parent, const QString& text) {
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

}  // namespace

class RestoreWizardEndToEndTest : public QObject {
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
        QVERIFY2(restorefixtures::MakeBackupChain(root_->Path(), "t_RestoreWizardEndToEnd", chain_,
                                                  error),
                 error.c_str());
        std::vector<testsupport::ArchiveItem> entries;
        for (const std::string& path : chain_.Files) {
            entries.push_back(testsupport::FileItem(fs::path(path).filename().string(),
                                                    testsupport::ReadBytes(path)));
        }
        zip_ = root_->Path() + "chain.zip";
        QVERIFY(testsupport::WriteZip(zip_, entries, testsupport::ZipLock::kAes256, kZipPassword));
        QVERIFY(restorefixtures::Open(source_, "BRISKLYN_TEST", error));
        QVERIFY(restorefixtures::Open(destination_, "BRISKLYN_TEST2", error));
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
        std::string error;
        QVERIFY(restorefixtures::Run(destination_, {"DROP DATABASE IF EXISTS `" + chain_.Db + "`"},
                                     error));
    }
    void cleanup() {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        data_.reset();
    }

    void everythingFromAPasswordZipEqualsTheSource() {
        CScriptedUiServices ui;
        RunRestoreWizard(
            ui, "Restore all", {0, 1, 2, 4, 5, 6, 7, 8}, [&](K kind, CWizardPage* page) {
                if (kind != K::kAddBackupFiles)
                    return;
                auto* add = static_cast<CWizardAddBackupFilesPage*>(page);
                ui.files.AnswerMany({QString::fromStdString(zip_)});
                add->SendCommand(CWizardAddBackupFilesPage::kIdAddFiles);
                QCOMPARE(add->FileList().at(0).Type, int32_t(kSourceZipLocked));
                SelectFileRow(add->Grid(), 0);
                WhenModal<CEnterPassword>([](CEnterPassword* d) {
                    d->findChild<QLineEdit*>()->setText(QString::fromUtf8(kZipPassword));
                    d->SendCommand(CTavoCustomDialog::kIdOkButton);
                });
                add->SendCommand(CWizardAddBackupFilesPage::kIdPassword);
                QCOMPARE(add->FileList().at(0).Type, int32_t(kSourceZipOpens));
            });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(visited_, expected_);
        for (const char* table : {"t1", "t3"})
            QCOMPARE(Checksum(destination_, chain_.Db, table), Checksum(source_, chain_.Db, table));
        QCOMPARE(Checksum(destination_, chain_.Db, "t2"), std::string("NULL"));  // dropped
        QCOMPARE(Value(destination_,
                       "SELECT COUNT(*) FROM information_schema.VIEWS WHERE "
                       "TABLE_SCHEMA = '" +
                           chain_.Db + "'"),
                 std::string("1"));
        QCOMPARE(Value(destination_,
                       "SELECT COUNT(*) FROM information_schema.ROUTINES WHERE "
                       "ROUTINE_SCHEMA = '" +
                           chain_.Db + "'"),
                 std::string("1"));
        // The stored task holds the password only for its run; no log line shows it.
        const auto item = g_TaskItemList.FindTaskItem(0);
        std::vector<CLogRecord> records;
        QCOMPARE(LoadRunLog(records, item->GetTask().LogFileName), 0);
        for (const CLogRecord& r : records)
            QVERIFY(r.LogInformation.find(kZipPassword) == std::string::npos);
    }

    void selectedItemsLeaveTheUncheckedTableOut() {
        const std::vector<std::string>& f = chain_.Files;
        CScriptedUiServices ui;
        RunRestoreWizard(
            ui, "Restore some", {0, 1, 2, 3, 5, 6, 7, 8}, [&](K kind, CWizardPage* page) {
                if (kind == K::kAddBackupFiles) {
                    auto* add = static_cast<CWizardAddBackupFilesPage*>(page);
                    ui.files.AnswerMany({QString::fromStdString(f[2]), QString::fromStdString(f[0]),
                                         QString::fromStdString(f[1])});
                    add->SendCommand(CWizardAddBackupFilesPage::kIdAddFiles);
                    static_cast<QAbstractButton*>(
                        add->Control(CWizardAddBackupFilesPage::kIdSelectItems))
                        ->click();
                    return;
                }
                if (kind != K::kRecoveryDbs)
                    return;
                auto* recovery = static_cast<CWizardRecoveryDbsPage*>(page);
                CDatabaseTreeCtrl* tree = recovery->Tree();
                QCOMPARE(tree->topLevelItemCount(), 1);
                QTreeWidgetItem* db = tree->topLevelItem(0);
                QCOMPARE(db->text(0), QString::fromStdString(chain_.Db));
                QTreeWidgetItem* tables = FindNode(db, QStringLiteral("Tables"));
                QVERIFY(tables);
                QVERIFY(FindNode(tables, QStringLiteral("t2 (Removed)")));
                QTreeWidgetItem* t3 = FindNode(tables, QStringLiteral("t3"));
                QVERIFY(t3);
                tree->SetCheckState(CTriStateTreeCtrl::kStateUnchecked, t3);
                QCOMPARE(CTriStateTreeCtrl::GetStateIndex(db),
                         int(CTriStateTreeCtrl::kStatePartial));
            });
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(visited_, expected_);
        const CTaskRecord task = g_TaskItemList.FindTaskItem(0)->GetTask();
        QCOMPARE(task.NotUseAllSoureFile, 1);
        QCOMPARE(task.SoureBackupList.size(), size_t(3));
        QCOMPARE(Checksum(destination_, chain_.Db, "t1"), Checksum(source_, chain_.Db, "t1"));
        QCOMPARE(Checksum(destination_, chain_.Db, "t3"), std::string("NULL"));  // left out
        QCOMPARE(Checksum(destination_, chain_.Db, "t2"), std::string("NULL"));  // dropped
    }

  private:
    // Makes a restore task through the create-task dialog with the destination prefilled, runs
    // it at once through the task host and waits for its end. visited_ gets the positions of
    // the pages visited, expected_ those of `path` that the wizard holds.
    void RunRestoreWizard(CScriptedUiServices& ui, const std::string& name,
                          const std::vector<int>& path, const PageAction& act) {
        ui.clock.Set(QDateTime::currentSecsSinceEpoch());
        ui.messages.Answer(kIdYes);  // DROP statements may delete: continue
        ui.messages.Answer(kIdYes);  // run the task now
        wizardtest::CRunningTaskHost runner;
        QVERIFY(runner.Start());

        CTaskRecord prefilled;
        prefilled.Type = kTaskRestoreFromFiles;
        prefilled.Name = name;
        prefilled.DestinationServer = restorefixtures::Server("BRISKLYN_TEST2");
        prefilled.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
        visited_.clear();
        expected_.clear();
        bool seen = false;
        WhenModal<CWizardSheet>(
            [&](CWizardSheet* sheet) {
                expected_ = ExpectedPath(sheet, path);
                visited_ = DriveWizard(sheet, act,
                                       QStringLiteral("wizard-restore-%1-")
                                           .arg(QString::fromStdString(name).section(u' ', 1)));
            },
            &seen);
        QCOMPARE(ShowCreateTaskDialog(nullptr, prefilled, runner.Callbacks()), 1);
        QVERIFY(seen);
        std::vector<CLogRecord> records;
        QVERIFY(runner.WaitForFinishedRun(0, records));
        runner.host.StopTaskHost(0);
        for (const CLogRecord& r : records)
            QVERIFY2(r.LogType != kLogError, r.LogInformation.c_str());
        QVERIFY(testsupport::ListTree(data_->Path() + kTempFolderName).empty());
        QCOMPARE(ui.messages.Unexpected(), 0);
    }

    std::unique_ptr<testsupport::TempFolder> root_;
    std::unique_ptr<testsupport::TempFolder> data_;
    restorefixtures::CBackupChain chain_;
    std::string zip_;
    CMySQLSession source_;
    CMySQLSession destination_;
    std::vector<int> visited_;
    std::vector<int> expected_;
};

BRISKLYN_UI_TEST(RestoreWizardEndToEndTest);
#include "RestoreWizardEndToEndTest.moc"
