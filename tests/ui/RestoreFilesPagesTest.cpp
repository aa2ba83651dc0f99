// The restore-from-files pages: the add-backup-files page (adding by file and by folder, the
// duplicate rule, removing and moving, passwords, the radio choice told to the sheet, the checks
// and the analysis on leaving), the read-only view page, and the recovery page's tree (removed
// marks, buttons, leaving, Refresh in the edit sheet).
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "datafiles/DataFolder.h"
#include "engine/sql/BackupFileSet.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "support/BackupFiles.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/GridCtrl.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/TriStateTree.h"
#include "wizard/backupfiles/AddFolderDlg.h"
#include "wizard/backupfiles/AnalyzeFilesDlg.h"
#include "wizard/backupfiles/EnterPasswordDlg.h"
#include "wizard/options/OptionRestoreAdvDlg.h"
#include "wizard/pages/TaskSummary.h"
#include "wizard/restore/BackupFileGrid.h"
#include "wizard/restore/RestoreMessages.h"
#include "wizard/restore/WizardAddBackupFilesPage.h"
#include "wizard/restore/WizardBackupFilesViewPage.h"
#include "wizard/restore/WizardRecoveryDbsPage.h"
#include "wizard/selection/SelectionTree.h"

namespace {

namespace fs = std::filesystem;
using testsupport::WriteBytes;
using wizardtest::PageFixture;
using wizardtest::TestSheet;
using wizardtest::WhenModal;
using AddPage = CWizardAddBackupFilesPage;
using RecoveryPage = CWizardRecoveryDbsPage;
using Tree = CDatabaseTreeCtrl;

// The default file content. It names its own database through CREATE DATABASE and USE, so an
// analysis of it yields exactly one database, shop. Tests that need a script without a database
// write other text instead. Its length also serves as the expected size in the grid.
const std::string kDbSql =
    "CREATE DATABASE shop;\nUSE shop;\nCREATE TABLE items (id INT);\n"
    "INSERT INTO items VALUES (1);\n";

// The cast gives null when the control is not a button, and the callers use the result at once, so
// `id` has to name a button, check box or radio button of `d`.
QAbstractButton* Button(CTavoCustomDialog& d, int id) {
    return qobject_cast<QAbstractButton*>(d.Control(id));
}

// Column `column` of every grid row.
QStringList Column(const CTavoGridCtrl* grid, int column) {
    // Reads the text through the model, so numbers come back as strings ("1", not 1) and in row
    // order. A grid without rows gives an empty list.
    QStringList values;
    for (int row = 0; row < grid->model()->rowCount(); ++row)
        values << grid->model()->index(row, column).data().toString();
    return values;
}

// Keeps the order of `files`, so one comparison checks both which files are listed and where they
// stand.
QStringList Paths(const std::vector<CSourceFileItem>& files) {
    QStringList paths;
    for (const CSourceFileItem& item : files)
        paths << QString::fromStdString(item.FullPath);
    return paths;
}

// The texts of the message boxes shown so far.
QStringList Texts(const CScriptedUiServices& ui) {
    // The calls pile up for the whole life of `ui`, so a list compared with this has to name every
    // box since `ui` was made, unless a test makes a new one per case.
    QStringList texts;
    for (const auto& call : ui.messages.Calls())
        texts << call.text;
    return texts;
}

// The kind is detected from the path at the moment of the call, so a test has to write the file
// first. The result is a snapshot: overwriting the file later leaves Type as it was, which the
// locked ZIP test relies on.
CSourceFileItem Item(const std::string& path) {
    CSourceFileItem item;
    DetectBackupFileKind(path, item);
    return item;
}

// Fields not set here keep their defaults. The round-trip test compares whole objects with ==, so
// those defaults have to survive the tree as well.
CDatabaseObjectItem Object(int32_t type, const std::string& name, int32_t state,
                           int32_t removed = 0) {
    CDatabaseObjectItem object;
    object.Type = type;
    object.Name = name;
    object.SelectState = state;
    object.IsDelete = removed;
    return object;
}

// A null parent stands for the top level of the tree. Only direct children are read, so each level
// of the tree is checked by a call of its own.
QStringList NodeTexts(const QTreeWidgetItem* parent, const Tree* tree) {
    QStringList texts;
    const int count = parent ? parent->childCount() : tree->topLevelItemCount();
    for (int i = 0; i < count; ++i)
        texts << (parent ? parent->child(i) : tree->topLevelItem(i))->text(0);
    return texts;
}

// shop.sql, a full backup made at `full`, and its two fragments shop_inc001.sql and
// shop_inc002.sql, ten and twenty minutes later.
bool WriteShopChain(const std::string& dir, int64_t full) {
    // Each fragment names the file before it together with that file's time. With full =
    // 1704456000, shop_inc001.sql is made at 1704456600 and points to shop.sql at 1704456000,
    // while shop_inc002.sql is made at 1704457200 and points to shop_inc001.sql at 1704456600.
    // Taking away the middle file therefore breaks the chain for the last one.
    return testsupport::WriteBackupFile(dir, {"shop.sql", 0, full, "", 0}, kDbSql) &&
           testsupport::WriteBackupFile(dir, {"shop_inc001.sql", 1, full + 600, "shop.sql", full},
                                        "INSERT INTO items VALUES (2);\n") &&
           testsupport::WriteBackupFile(
               dir, {"shop_inc002.sql", 1, full + 1200, "shop_inc001.sql", full + 600},
               "INSERT INTO items VALUES (3);\n");
}

}  // namespace

// Every test works on real files in a temp folder of its own. A PageFixture puts the page in a
// test sheet whose `task` holds the data; the usual order is to fill the task, call Enter(), drive
// the page by commands, and then look at the page, the task and the scripted services. Answers for
// choosers and message boxes are queued before the command that opens them, since the command
// returns only after the box has been answered.
class RestoreFilesPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // A failure here keeps Qt Test from running any of the tests, which suits texts that nearly
    // all of them compare.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }
    // Runs before every test. The data folder and the system options are globals, so both are set
    // anew here; otherwise the DataPath that the add-folder test assigns would reach the tests
    // after it.
    void init() {
        folder_ = std::make_unique<testsupport::TempFolder>();
        // Temp is made beforehand because several tests list it at their end to see that an
        // analysis left nothing behind.
        fs::create_directories(folder_->Path() + "data/Temp");
        g_DataFolder.Set(folder_->Path() + "data/");
        g_SystemOptions.Assign(CSystemOptions{});
    }
    // Qt Test calls this after a failed test too, so a check that returns early does not keep the
    // folder for the next test.
    void cleanup() { folder_.reset(); }

    void fileSizesAreShownInTheirUnit() {
        // The values sit on the unit borders: 1023 is still bytes and 1024 is the first KB. 1536 /
        // 1024 gives 1.50. GB is the largest unit, so 2^50 bytes show as 2^50 / 2^30 = 1048576 GB.
        // The ull suffix matters, as 5 << 30 does not fit a 32-bit int.
        const std::pair<uint64_t, const char*> cases[] = {
            {0, "0 bytes"},
            {1023, "1023 bytes"},
            {1024, "1.00 KB"},
            {1536, "1.50 KB"},
            {1048576, "1.00 MB"},
            {5ull << 30, "5.00 GB"},
            {1ull << 50, "1048576.00 GB"},
        };
        for (const auto& [size, text] : cases)
            QCOMPARE(FormatFileSize(size), QString::fromLatin1(text));
    }

    void addFilesListsEachExactPathOnceWithAnyExtension() {
        const std::string dir = folder_->Path();
        // All three files get the same SQL text, so when notes.txt is later told apart as no
        // backup file, its content is not what makes the difference.
        for (const char* name : {"a.sql", "A.SQL", "notes.txt"})
            WriteBytes(dir + name, kDbSql);
        CScriptedUiServices ui;
        PageFixture<AddPage> f;
        f.Enter();
        // Made after Enter(), so signals raised while the page fills itself are not counted.
        QSignalSpy changed(&f.page, &CWizardPage::connectionChanged);
        // a.sql comes twice within a single answer: the duplicate rule has to hold among the new
        // files too, not only against those already listed. Four paths in give three rows.
        ui.files.AnswerMany(
            {QString::fromStdString(dir + "a.sql"), QString::fromStdString(dir + "A.SQL"),
             QString::fromStdString(dir + "a.sql"), QString::fromStdString(dir + "notes.txt")});
        f.page.SendCommand(AddPage::kIdAddFiles);
        // Paths that differ in letter case are two files here.
        QCOMPARE(Paths(f.page.FileList()),
                 (QStringList{QString::fromStdString(dir + "a.sql"),
                              QString::fromStdString(dir + "A.SQL"),
                              QString::fromStdString(dir + "notes.txt")}));
        // QCOMPARE wants the same type on both sides, hence the casts of the constants to the
        // field's int32_t here and in the other tests.
        QCOMPARE(f.page.FileList()[2].Type, int32_t(kSourceNotBackup));
        QCOMPARE(Column(f.page.Grid(), 0), (QStringList{"1", "2", "3"}));
        QCOMPARE(Column(f.page.Grid(), 1), (QStringList{"a.sql", "A.SQL", "notes.txt"}));
        QCOMPARE(Column(f.page.Grid(), 3)[0], FormatFileSize(kDbSql.size()));
        // The selection moves to the last file added, row 2 of 0 to 2.
        QCOMPARE(SelectedFileRow(f.page.Grid()), 2);
        // The change is remembered even though no signal went out, so that a later switch to
        // selected items can still tell the sheet.
        QCOMPARE(f.page.FilesChanged(), 1);
        QCOMPARE(changed.count(), 0);  // restoring everything: no notice
        // The chooser offers both letter cases.
        QCOMPARE(ui.files.Calls().size(), 1);
        QVERIFY(ui.files.Calls()[0].filter.contains(QStringLiteral("*.SQL")));
        QVERIFY(ui.files.Calls()[0].filter.startsWith(
            QStringLiteral("All Supported Files (*.sql;*.zip;*.gz)")));

        // With selected items, every new file tells the sheet; a listed one does not.
        Button(f.page, AddPage::kIdSelectItems)->click();
        // Switching to selected items raises the signal by itself, so the count starts again at
        // zero before the files are added.
        changed.clear();
        WriteBytes(dir + "b.sql", kDbSql);
        ui.files.AnswerMany(
            {QString::fromStdString(dir + "a.sql"), QString::fromStdString(dir + "b.sql")});
        f.page.SendCommand(AddPage::kIdAddFiles);
        QCOMPARE(f.page.FileList().size(), size_t(4));
        // Two paths were chosen but only b.sql is new, so the signal comes once and the list grows
        // from three to four.
        QCOMPARE(changed.count(), 1);
        // No answer is queued this time, which the scripted file service treats as a cancelled
        // chooser.
        f.page.SendCommand(AddPage::kIdAddFiles);  // cancelled chooser
        QCOMPARE(f.page.FileList().size(), size_t(4));
        SaveScreenshot(&f.sheet, QStringLiteral("page-add-backup-files"));
    }

    void addFolderKeepsBackupFilesFoundSubfoldersFirst() {
        // The four names cover one case each: a file already listed, one that is no backup file,
        // one in a subfolder, and one whose extension is in capitals.
        const std::string top = folder_->Path() + "backups";
        fs::create_directories(top + "/sub");
        for (const char* name : {"b.sql", "notes.txt", "sub/a.sql", "c.GZ"})
            WriteBytes(top + "/" + name, kDbSql);
        // The dialog offers DataPath as its starting folder, so the options have to be in place
        // before the command opens it.
        CSystemOptions options;
        options.DataPath = "/var/backups/brisklyn";
        g_SystemOptions.Assign(options);
        CScriptedUiServices ui;
        PageFixture<AddPage> f;
        f.sheet.task.SoureBackupList = {Item(top + "/b.sql")};  // listed already
        f.Enter();
        bool seen = false;
        // Has to be armed before the command, because the dialog runs its own event loop and
        // SendCommand returns only once it is closed. A failed check inside the lambda leaves only
        // the lambda, so `seen` separately proves that the dialog came up at all.
        WhenModal<CAddFolderDlg>(
            [&](CAddFolderDlg* d) {
                auto* folder = static_cast<QLineEdit*>(d->Control(CAddFolderDlg::kIdFolder));
                QCOMPARE(folder->text(), QStringLiteral("/var/backups/brisklyn"));
                QCOMPARE(static_cast<QLineEdit*>(d->Control(CAddFolderDlg::kIdRules))->text(),
                         QStringLiteral("*.sql;*.zip;*.gz"));
                QVERIFY(Button(*d, CAddFolderDlg::kIdIncludeSubfolders)->isChecked());
                // The browse button asks the file service for a folder.
                ui.files.Answer(QString::fromStdString(top));
                d->SendCommand(CAddFolderDlg::kIdBrowse);
                QCOMPARE(folder->text(), QString::fromStdString(top));
                // With *.* the rule lets notes.txt through, so its absence from the list shows
                // that the kind of the file is checked as well, not just its name against the
                // rule.
                static_cast<QLineEdit*>(d->Control(CAddFolderDlg::kIdRules))
                    ->setText(QStringLiteral("*.*"));
                SaveScreenshot(d, QStringLiteral("dialog-add-folder"));
                d->SendCommand(CTavoCustomDialog::kIdOkButton);
            },
            &seen);
        f.page.SendCommand(AddPage::kIdAddFolder);
        QVERIFY(seen);
        QCOMPARE(ui.files.Calls()[0].caption, QStringLiteral("Please choose a directory:"));
        // notes.txt (no backup file) is dropped, b.sql was listed; sub/ comes first.
        QCOMPARE(Paths(f.page.FileList()), (QStringList{QString::fromStdString(top + "/b.sql"),
                                                        QString::fromStdString(top + "/sub/a.sql"),
                                                        QString::fromStdString(top + "/c.GZ")}));
        // As with single files, the last one added is selected: c.GZ in row 2.
        QCOMPARE(SelectedFileRow(f.page.Grid()), 2);

        // Cancel in the folder dialog adds nothing.
        WhenModal<CAddFolderDlg>(
            [](CAddFolderDlg* d) { d->SendCommand(CTavoCustomDialog::kIdCancelButton); });
        f.page.SendCommand(AddPage::kIdAddFolder);
        QCOMPARE(f.page.FileList().size(), size_t(3));
    }

    void removeAndMoveKeepNumbersAndSelection() {
        // `files` is copied into the first task, so it is still whole when the Remove All part
        // gives it to a second page.
        const std::string dir = folder_->Path();
        std::vector<CSourceFileItem> files;
        for (const char* name : {"1.sql", "2.sql", "3.sql"}) {
            WriteBytes(dir + name, kDbSql);
            files.push_back(Item(dir + name));
        }
        CScriptedUiServices ui;
        PageFixture<AddPage> f;
        f.sheet.task.SoureBackupList = files;
        f.Enter();
        CTavoGridCtrl* grid = f.page.Grid();
        const auto names = [&] { return Column(grid, 1); };

        SelectFileRow(grid, 0);
        // Moving past either end is a no-op that must not count as a change either; FilesChanged()
        // is still 0 after both tries.
        f.page.SendCommand(AddPage::kIdMoveUp);  // the first row stays
        SelectFileRow(grid, 2);
        f.page.SendCommand(AddPage::kIdMoveDown);  // the last row stays
        QCOMPARE(names(), (QStringList{"1.sql", "2.sql", "3.sql"}));
        QCOMPARE(f.page.FilesChanged(), 0);
        // Row 2 is still selected from the refused move. 3.sql changes places with 2.sql, the
        // selection follows it to row 1, and the No. column is numbered afresh rather than moved
        // along with the rows.
        f.page.SendCommand(AddPage::kIdMoveUp);
        QCOMPARE(names(), (QStringList{"1.sql", "3.sql", "2.sql"}));
        QCOMPARE(Column(grid, 0), (QStringList{"1", "2", "3"}));
        QCOMPARE(SelectedFileRow(grid), 1);
        QCOMPARE(f.page.FilesChanged(), 1);

        // Only Yes removes.
        SelectFileRow(grid, 2);
        // Row 2 now holds 2.sql. No leaves it there and Yes takes it out.
        ui.messages.Answer(kIdNo);
        f.page.SendCommand(AddPage::kIdRemove);
        QCOMPARE(f.page.FileList().size(), size_t(3));
        ui.messages.Answer(kIdYes);
        f.page.SendCommand(AddPage::kIdRemove);
        QCOMPARE(names(), (QStringList{"1.sql", "3.sql"}));
        // After a removal the same row number stays selected if it still exists, otherwise the
        // last row. Removing row 2 of three selects row 1, removing row 0 of two keeps row 0 (now
        // 3.sql), and removing the only row leaves -1.
        QCOMPARE(SelectedFileRow(grid), 1);  // the new last row
        SelectFileRow(grid, 0);
        ui.messages.Answer(kIdYes);
        f.page.SendCommand(AddPage::kIdRemove);
        QCOMPARE(names(), QStringList{"3.sql"});
        QCOMPARE(Column(grid, 0), QStringList{"1"});
        QCOMPARE(SelectedFileRow(grid), 0);
        ui.messages.Answer(kIdYes);
        f.page.SendCommand(AddPage::kIdRemove);
        QVERIFY(f.page.FileList().empty());
        QCOMPARE(SelectedFileRow(grid), -1);
        QCOMPARE(ui.messages.Calls()[0].text, QString::fromUtf8(kRemoveSelectedQuestion));
        QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbYesNoCancel | kMbIconQuestion));

        // Remove All asks only when there is something to remove.
        f.page.SendCommand(AddPage::kIdRemoveAll);
        // Still the four questions asked by Remove (one No, three Yes): Remove All on an empty
        // list shows no box.
        QCOMPARE(ui.messages.Calls().size(), 4);
        PageFixture<AddPage> g;
        g.sheet.task.SoureBackupList = files;
        g.Enter();
        ui.messages.Answer(kIdCancel);
        g.page.SendCommand(AddPage::kIdRemoveAll);
        QCOMPARE(g.page.FileList().size(), size_t(3));
        ui.messages.Answer(kIdYes);
        g.page.SendCommand(AddPage::kIdRemoveAll);
        QVERIFY(g.page.FileList().empty());
        QCOMPARE(g.page.Grid()->model()->rowCount(), 0);
        QCOMPARE(ui.messages.Calls().back().text, QString::fromUtf8(kRemoveAllQuestion));
    }

    void lockedZipBlocksNextUntilItsPasswordPasses() {
        const std::string dir = folder_->Path();
        WriteBytes(dir + "plain.sql", kDbSql);
        // The archive really is encrypted, so the password dialog is tested against actual
        // unpacking and not against a stored flag.
        QVERIFY(testsupport::WriteZip(dir + "locked.zip", {testsupport::FileItem("db.sql", kDbSql)},
                                      testsupport::ZipLock::kAes256, "right"));
        CScriptedUiServices ui;
        PageFixture<AddPage> f;
        f.sheet.task.SoureBackupList = {Item(dir + "plain.sql"), Item(dir + "locked.zip")};
        QCOMPARE(f.sheet.task.SoureBackupList[1].Type, int32_t(kSourceZipLocked));
        f.Enter();
        CTavoGridCtrl* grid = f.page.Grid();
        // The button follows the selected row: enabled on a locked ZIP, disabled on a plain file,
        // and disabled again once the ZIP has been unlocked.
        QWidget* password = f.page.Control(AddPage::kIdPassword);
        QVERIFY(!password->isEnabled());
        SelectFileRow(grid, 1);
        QVERIFY(password->isEnabled());
        SelectFileRow(grid, 0);
        QVERIFY(!password->isEnabled());

        // Next is refused, the locked row selected; the list already reached the task.
        QVERIFY(!f.page.OnLeavePage());
        QCOMPARE(ui.messages.Calls().size(), 1);
        QCOMPARE(ui.messages.Calls()[0].text, QString::fromUtf8(kUnlockZipFirstText));
        QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
        QCOMPARE(SelectedFileRow(grid), 1);
        QCOMPARE(f.sheet.task.SoureBackupList.size(), size_t(2));

        // A wrong password asks again with an empty edit; the right one unlocks.
        QStringList shownTexts;
        int asked = 0;
        // Declared first and assigned afterwards, because the lambda has to name itself in order
        // to answer the second dialog too.
        std::function<void(CEnterPassword*)> answer;
        answer = [&](CEnterPassword* d) {
            auto* edit = static_cast<QLineEdit*>(d->Control(CEnterPassword::kIdPassword));
            shownTexts << edit->text();
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            // The second dialog opens inside the same SendCommand, right after the wrong password
            // is confirmed, so its answer has to be armed before OK is sent. First round: asked =
            // 1, "wrong". Second round: asked = 2, "right", and nothing more is armed.
            if (++asked == 1) {
                SaveScreenshot(d, QStringLiteral("dialog-enter-password"));
                WhenModal<CEnterPassword>(answer);
                edit->setText(QStringLiteral("wrong"));
            } else {
                edit->setText(QStringLiteral("right"));
            }
            d->SendCommand(CTavoCustomDialog::kIdOkButton);
        };
        WhenModal<CEnterPassword>(answer);
        f.page.SendCommand(AddPage::kIdPassword);
        QCOMPARE(asked, 2);
        // Both texts are empty: the wrong password is not carried over into the second dialog.
        QCOMPARE(shownTexts, (QStringList{QString(), QString()}));
        QCOMPARE(f.page.FileList()[1].Type, int32_t(kSourceZipOpens));
        QCOMPARE(f.page.FileList()[1].Password, std::string("right"));
        QVERIFY(!password->isEnabled());
        // With the archive unlocked, the page gets as far as its usual question on leaving, which
        // needs a Yes. The two boxes in total are the earlier warning and this question.
        ui.messages.Answer(kIdYes);
        QVERIFY(f.page.OnLeavePage());
        QCOMPARE(f.sheet.task.SoureBackupList[1].Password, std::string("right"));
        QCOMPARE(ui.messages.Calls().size(), 2);  // the question only

        // A file that cannot be opened stops the asking with a warning; it stays locked.
        PageFixture<AddPage> g;
        g.sheet.task.SoureBackupList = {Item(dir + "locked.zip")};
        g.Enter();
        // Overwritten after Item() has detected it, so the page still holds a locked ZIP while the
        // file on disk no longer is one. This tells a file that cannot be opened apart from a
        // wrong password.
        WriteBytes(dir + "locked.zip", "no longer a zip");
        SelectFileRow(g.page.Grid(), 0);
        asked = 0;
        WhenModal<CEnterPassword>([&](CEnterPassword* d) {
            ++asked;
            static_cast<QLineEdit*>(d->Control(CEnterPassword::kIdPassword))
                ->setText(QStringLiteral("right"));
            d->SendCommand(CTavoCustomDialog::kIdOkButton);
        });
        g.page.SendCommand(AddPage::kIdPassword);
        // One round only: asking again would not help with a file that cannot be read, so the loop
        // ends with the warning in place of a second dialog.
        QCOMPARE(asked, 1);
        QCOMPARE(ui.messages.Calls().back().text,
                 QStringLiteral("Failed to uncompress the ZIP or GZ file \"locked.zip\"!"));
        QCOMPARE(g.page.FileList()[0].Type, int32_t(kSourceZipLocked));
        QVERIFY(g.page.FileList()[0].Password.empty());
        // Cancel in the password dialog changes nothing.
        WhenModal<CEnterPassword>(
            [](CEnterPassword* d) { d->SendCommand(CTavoCustomDialog::kIdCancelButton); });
        g.page.SendCommand(AddPage::kIdPassword);
        QCOMPARE(g.page.FileList()[0].Type, int32_t(kSourceZipLocked));
    }

    void leavingThePageChecksAskesAndAnalysesInTheWizardOnly() {
        const std::string dir = folder_->Path();
        WriteBytes(dir + "shop.sql", kDbSql);
        WriteBytes(dir + "nodb.sql", "CREATE TABLE t (id INT);\n");
        WriteBytes(dir + "nothing.sql", "SELECT 1;\n");
        WriteBytes(dir + "broken.gz", "not gzip at all");
        // One row per way out of OnLeavePage(). The expected boxes are compared as a whole and in
        // order, so a row also proves which steps were not reached: the first has no question, and
        // a declined question is not followed by an analysis message.
        struct Case {
            const char* name;
            bool editSheet;
            int selectItems;
            std::vector<std::string> files;
            std::vector<int> answers;  // to the question boxes, in order
            bool accepted;
            QStringList messages;
            int databases;  // the task's arrDatabase afterwards; -1: left as it was (1 entry)
            int selectedRow;
        };
        const QString question = QString::fromUtf8(kDropStatementsQuestion);
        // `selectItems` decides whether an analysis runs: with 0 the Yes is enough and arrDatabase
        // is left alone. An analysis that finds no database empties the list (0), while one that
        // stops on a statement without a database or on a bad archive leaves the old list (-1).
        const std::vector<Case> cases = {
            {"no file", false, 0, {}, {}, false, {QString::fromUtf8(kSelectOneFileText)}, -1, -1},
            {"question declined", false, 0, {"shop.sql"}, {kIdNo}, false, {question}, -1, -1},
            {"restore everything", false, 0, {"shop.sql"}, {kIdYes}, true, {question}, -1, -1},
            {"edit sheet neither asks nor analyses", true, 1, {"nodb.sql"}, {}, true, {}, -1, -1},
            {"selected items analysed", false, 1, {"shop.sql"}, {kIdYes}, true, {question}, 1, -1},
            {"no database found",
             false,
             1,
             {"nothing.sql"},
             {kIdYes},
             false,
             {question, QString::fromUtf8(kNoDatabaseInformationText)},
             0,
             -1},
            {"statement without a database",
             false,
             1,
             {"nodb.sql"},
             {kIdYes},
             false,
             {question, QString::fromUtf8(kNoDatabaseStatementText)},
             -1,
             -1},
            {"archive that does not unpack",
             false,
             1,
             {"shop.sql", "broken.gz"},
             {kIdYes},
             false,
             {question, QStringLiteral("Failed to uncompress the ZIP or GZ file \"broken.gz\"!")},
             -1,
             1},
        };
        for (const Case& c : cases) {
            // New services and a new page for every row, so neither queued answers nor recorded
            // boxes pass from one case to the next.
            CScriptedUiServices ui;
            for (int answer : c.answers)
                ui.messages.Answer(answer);
            PageFixture<AddPage> f(c.editSheet);
            f.sheet.task.NotUseAllSoureFile = c.selectItems;
            // One entry put in beforehand makes an untouched list (size 1) different from an
            // emptied one (size 0).
            f.sheet.task.BackupOptions.arrDatabase.resize(1);
            for (const std::string& name : c.files)
                f.sheet.task.SoureBackupList.push_back(Item(dir + name));
            f.Enter();
            // The case name is passed as the message, since the line number alone would not tell
            // which row failed.
            QVERIFY2(f.page.OnLeavePage() == c.accepted, c.name);
            QStringList texts;
            for (const auto& call : ui.messages.Calls())
                texts << call.text;
            QVERIFY2(texts == c.messages, c.name);
            QVERIFY2(ui.messages.Unexpected() == 0, c.name);
            const size_t expected = c.databases < 0 ? 1 : size_t(c.databases);
            QVERIFY2(f.sheet.task.BackupOptions.arrDatabase.size() == expected, c.name);
            if (c.selectedRow >= 0)
                QVERIFY2(SelectedFileRow(f.page.Grid()) == c.selectedRow, c.name);
            // Checked after every row, so a refused or failed analysis has to clear its work
            // folder just as a successful one does.
            QVERIFY2(ListTree(folder_->Path() + "data/Temp").empty(), c.name);
        }
    }

    // A fragment whose earlier file is not in its folder: leaving the page names both files,
    // selects the fragment's row and goes no further (no question, no analysis), whatever
    // the choice, in the wizard and the edit sheet alike; the analysis of a fragment packed
    // alone in an archive names them the same way.
    void aChainThatLacksAnEarlierFileIsToldBeforeTheRun() {
        const std::string dir = folder_->Path();
        const int64_t full = 1704456000;  // 2024-01-05 12:00:00
        WriteBytes(dir + "other.sql", kDbSql);
        QVERIFY(WriteShopChain(dir, full));
        // Read while the whole chain is in place; the same bytes are packed alone into an archive
        // further down.
        const std::string fragment = testsupport::ReadBytes(dir + "shop_inc002.sql");
        // The missing link is the middle file. shop.sql is still there, so having the full backup
        // is not enough: shop_inc002.sql names shop_inc001.sql as the one before it.
        fs::remove(dir + "shop_inc001.sql");
        const QString lacking = QStringLiteral(
            "The backup file \"shop_inc002.sql\" follows the backup file \"shop_inc001.sql\", "
            "which is not in its folder.\n\nPlease put the earlier files of its backup chain "
            "beside it, then try it again.");
        struct Case {
            const char* name;
            bool editSheet;
            int selectItems;
        };
        for (const Case& c :
             {Case{"wizard, restore everything", false, 0},
              Case{"wizard, selected items", false, 1}, Case{"edit sheet", true, 0}}) {
            CScriptedUiServices ui;
            PageFixture<AddPage> f(c.editSheet);
            f.sheet.task.NotUseAllSoureFile = c.selectItems;
            // other.sql takes row 0 so that a selection on row 1 can only come from the page
            // picking the fragment at fault.
            f.sheet.task.SoureBackupList = {Item(dir + "other.sql"), Item(dir + "shop_inc002.sql")};
            f.Enter();
            QVERIFY2(!f.page.OnLeavePage(), c.name);
            // The warning is the only box, which shows that the chain is checked before the
            // question about leaving; no answer is queued for it either.
            QCOMPARE(Texts(ui), QStringList{lacking});
            QVERIFY2(ui.messages.Calls()[0].style == unsigned(kMbOk | kMbIconWarning), c.name);
            QVERIFY2(SelectedFileRow(f.page.Grid()) == 1, c.name);
        }
        // Once the file is back the page goes on.
        QVERIFY(testsupport::WriteBackupFile(dir,
                                             {"shop_inc001.sql", 1, full + 600, "shop.sql", full},
                                             "INSERT INTO items VALUES (2);\n"));
        {
            CScriptedUiServices ui;
            ui.messages.Answer(kIdYes);
            PageFixture<AddPage> f;
            // Only the fragment is listed. The two earlier files count because they lie in its
            // folder, not because they were added.
            f.sheet.task.SoureBackupList = {Item(dir + "shop_inc002.sql")};
            f.Enter();
            QVERIFY(f.page.OnLeavePage());
            QCOMPARE(Texts(ui), QStringList{QString::fromUtf8(kDropStatementsQuestion)});
        }

        // The fragment alone in an archive: the analysis ends with its own code.
        const std::string packed = folder_->Path() + "packed/";
        fs::create_directories(packed);
        QVERIFY(testsupport::WriteZip(packed + "fragment.zip",
                                      {testsupport::FileItem("shop_inc002.sql", fragment)}));
        // The dialog is run without a page, so the test sets the files and their total itself
        // before DoModal().
        CAnalyzeFilesDlg analysis;
        analysis.m_Files = {Item(packed + "fragment.zip")};
        analysis.m_TotalFiles = 1;
        // A broken chain closes the dialog with the same result as Cancel; only ExitCode() tells
        // the reason, and ShowAnalysisFailure() turns it into the message.
        QCOMPARE(analysis.DoModal(), int(kIdCancel));
        QCOMPARE(analysis.ExitCode(), kAnalyzeExitChainBroken);
        CScriptedUiServices ui;
        // Gives -1 for this failure although one file was analysed. The text matches the one the
        // page shows, because the fragment is named and not the archive it came from.
        QCOMPARE(ShowAnalysisFailure(nullptr, analysis, analysis.m_Files), -1);
        QCOMPARE(Texts(ui), QStringList{lacking});
        QVERIFY(ListTree(folder_->Path() + "data/Temp").empty());
    }

    void radioChoiceIsStoredAtOnceAndToldToTheSheet() {
        const std::string dir = folder_->Path();
        WriteBytes(dir + "a.sql", kDbSql);
        CScriptedUiServices ui;
        PageFixture<AddPage> f(true);
        f.sheet.task.SoureBackupList = {Item(dir + "a.sql")};
        f.Enter();
        // All three spies start after Enter(), so they count only what the clicks below cause. The
        // toggle signal carries the new choice as its argument, 1 for selected items and 0 for
        // everything.
        QSignalSpy changed(&f.page, &CWizardPage::connectionChanged);
        QSignalSpy hide(&f.page, &CWizardPage::hideChangeNotice);
        QSignalSpy toggle(&f.page, &CWizardPage::recoveryPageToggle);
        Button(f.page, AddPage::kIdSelectItems)->click();
        QCOMPARE(f.sheet.task.NotUseAllSoureFile, 1);  // stored at once
        QCOMPARE(changed.count(), 1);                  // not in that mode before
        QCOMPARE(toggle.count(), 1);
        QCOMPARE(toggle.last().at(0).toInt(), 1);
        Button(f.page, AddPage::kIdRestoreAll)->click();
        QCOMPARE(f.sheet.task.NotUseAllSoureFile, 0);
        // Going back to restoring everything takes the notice away again, since a list of selected
        // items no longer matters.
        QCOMPARE(hide.count(), 1);
        QCOMPARE(toggle.last().at(0).toInt(), 0);

        // A task stored with selected items and unchanged files: no notice on switching back.
        PageFixture<AddPage> g(true);
        g.sheet.task.NotUseAllSoureFile = 1;
        g.sheet.task.SoureBackupList = {Item(dir + "a.sql")};
        g.Enter();
        QSignalSpy gChanged(&g.page, &CWizardPage::connectionChanged);
        // There and back again without touching the files: the stored selection still fits them,
        // so the count stays at 0.
        Button(g.page, AddPage::kIdRestoreAll)->click();
        Button(g.page, AddPage::kIdSelectItems)->click();
        QCOMPARE(gChanged.count(), 0);
        // Once the files changed, it is told again, until a Refresh rebuilt the list.
        WriteBytes(dir + "b.sql", kDbSql);
        ui.files.AnswerMany({QString::fromStdString(dir + "b.sql")});
        g.page.SendCommand(AddPage::kIdAddFiles);
        QCOMPARE(gChanged.count(), 1);
        // This radio button is already checked. Clicking it again still tells the sheet, because
        // the files have changed since the list was built.
        Button(g.page, AddPage::kIdSelectItems)->click();
        QCOMPARE(gChanged.count(), 2);
        // This is the flag the recovery page sets after a successful Refresh. OnPageShown() takes
        // it in: it clears the page's own record of changed files and puts the flag back to 0, so
        // one Refresh is counted once.
        g.sheet.m_RecoveryListRefreshed = 1;
        g.page.OnPageShown();
        QCOMPARE(g.page.FilesChanged(), 0);
        QCOMPARE(g.sheet.m_RecoveryListRefreshed, 0);
        Button(g.page, AddPage::kIdSelectItems)->click();
        QCOMPARE(gChanged.count(), 2);

        // The continue-on-error box is bound to the task's advanced settings.
        Button(g.page, AddPage::kIdContinueOnError)->setChecked(false);
        // The box reaches the task when the page is left. In the edit sheet no question is asked
        // on leaving, so no answer has to be queued.
        g.page.OnLeavePage();
        QCOMPARE(g.sheet.task.BackupOptions.AdvancedSettings.ContinueEvenIfError, 0);
    }

    void advancedSettingsChangeTheTaskOnlyThroughOk() {
        CScriptedUiServices ui;
        PageFixture<AddPage> f;
        f.Enter();
        // Cancel comes first on purpose: both rounds share one task, so the values stored by OK
        // would otherwise still be there when Cancel is checked. After Cancel the defaults 0 and
        // 16384 remain, and after OK they are 1 and 32768.
        for (bool ok : {false, true}) {
            bool seen = false;
            WhenModal<COptionRestoreAdvDlg>(
                [ok](COptionRestoreAdvDlg* d) {
                    // A click flips the box. It turns it on in both rounds, because the second
                    // dialog starts from the task that Cancel left unchanged.
                    Button(*d, COptionRestoreAdvDlg::kIdSetNetBuffer)->click();
                    static_cast<QLineEdit*>(d->Control(COptionRestoreAdvDlg::kIdNetBuffer))
                        ->setText(QStringLiteral("32768"));
                    d->SendCommand(ok ? CTavoCustomDialog::kIdOkButton
                                      : CTavoCustomDialog::kIdCancelButton);
                },
                &seen);
            f.page.SendCommand(AddPage::kIdAdvanced);
            QVERIFY(seen);
            const CDumpAdvancedSettings& settings = f.sheet.task.BackupOptions.AdvancedSettings;
            QCOMPARE(settings.SetNetBuffer, ok ? 1 : 0);
            QCOMPARE(settings.NetBufferLength, ok ? 32768 : 16384);
        }
    }

    void viewPageShowsTheTaskFilesInOrder() {
        const std::string dir = folder_->Path();
        PageFixture<CWizardBackupFilesViewPage> f;
        for (const char* name : {"full.sql", "inc.zip"}) {
            WriteBytes(dir + name, kDbSql);
            f.sheet.task.SoureBackupList.push_back(Item(dir + name));
        }
        f.Enter();
        CTavoGridCtrl* grid = f.page.Grid();
        QCOMPARE(Column(grid, 1), (QStringList{"full.sql", "inc.zip"}));
        // The path column is compared with the task itself, so order and content have to match the
        // stored list.
        QCOMPARE(Column(grid, 2), Paths(f.sheet.task.SoureBackupList));
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("No."));
        QCOMPARE(grid->model()->columnCount(), kFileGridColumns);
        QCOMPARE(grid->columnWidth(1), 150);
        QVERIFY(grid->model()
                    ->index(0, 3)
                    .data(Qt::TextAlignmentRole)
                    .value<Qt::Alignment>()
                    .testFlag(Qt::AlignRight));
        // The task's list is read again on every entry.
        f.sheet.task.SoureBackupList.pop_back();
        // The same page is entered a second time without being built anew; the rows of the first
        // visit must go and not be added to.
        QVERIFY(f.page.OnEnterPage());
        f.page.OnPageShown();
        QCOMPARE(grid->model()->rowCount(), 1);
        SaveScreenshot(&f.sheet, QStringLiteral("page-backup-files-view"));
    }

    // A fragment picked alone restores its full backup first (the run takes it in from the
    // fragment's folder): the view page lists both in run order, and the summary counts both.
    void aFragmentPickedAloneShowsTheChainItRestores() {
        const std::string dir = folder_->Path();
        const int64_t full = 1704456000;  // 2024-01-05 12:00:00
        QVERIFY(WriteShopChain(dir, full));
        PageFixture<CWizardBackupFilesViewPage> f;
        f.sheet.task.Type = kTaskRestoreFromFiles;
        // Only the last fragment is in the task. The other two rows come from following the chain
        // back: shop_inc002.sql to shop_inc001.sql to shop.sql, then listed oldest first.
        f.sheet.task.SoureBackupList.push_back(Item(dir + "shop_inc002.sql"));
        f.Enter();
        CTavoGridCtrl* grid = f.page.Grid();
        QCOMPARE(Column(grid, 0), (QStringList{"1", "2", "3"}));
        QCOMPARE(Column(grid, 1), (QStringList{"shop.sql", "shop_inc001.sql", "shop_inc002.sql"}));
        QCOMPARE(Column(grid, 2).front(), QString::fromStdString(dir + "shop.sql"));
        // The files taken in show their size and time as the picked one does.
        QCOMPARE(Column(grid, 3).front(), FormatFileSize(fs::file_size(dir + "shop.sql")));
        // A time left at zero would show as a date in 1970, so this catches a file that was taken
        // in without its details being read.
        QVERIFY(!Column(grid, 4).front().contains(QStringLiteral("1970")));
        const std::string summary = BuildTaskSummary(f.sheet.task, "Restore from the backup files");
        // The summary counts 3 files for a task that stores one, so it follows the chain as the
        // page does. Its lines end in \r\n, which the searched text has to match.
        QVERIFY2(summary.find("Backup Files:\r\n    3 file(s)") != std::string::npos,
                 summary.c_str());
        SaveScreenshot(&f.sheet, QStringLiteral("page-backup-files-view-chain"));
        // A chain that lacks a file cannot be ordered (the run says so): the files as picked.
        fs::remove(dir + "shop_inc001.sql");
        QVERIFY(f.page.OnEnterPage());
        f.page.OnPageShown();
        QCOMPARE(Column(grid, 1), (QStringList{"shop_inc002.sql"}));
    }

    // A full backup and its fragment differ only at the end of their long names: cut to the
    // column, they still read apart, and each shows whole on hover.
    void namesOfAChainStayApartWhenCut() {
        const std::string dir = folder_->Path();
        PageFixture<CWizardBackupFilesViewPage> f;
        // The two names share their first 51 characters and part only at ".sql" and "_inc1.sql".
        // Cut at the right end, both would show the same beginning.
        const QStringList names{"nightly_backup_of_the_shop_database_20240105_120000.sql",
                                "nightly_backup_of_the_shop_database_20240105_120000_inc1.sql"};
        for (const QString& name : names) {
            WriteBytes(dir + name.toStdString(), kDbSql);
            f.sheet.task.SoureBackupList.push_back(Item(dir + name.toStdString()));
        }
        f.Enter();
        CTavoGridCtrl* grid = f.page.Grid();
        const QFontMetrics metrics = grid->fontMetrics();
        QStringList shown;
        for (int row = 0; row < 2; ++row) {
            const QModelIndex cell = grid->model()->index(row, 1);
            // A condition of the test itself: if a name fitted the column nothing would be cut,
            // and the comparison below would prove nothing.
            QVERIFY(metrics.horizontalAdvance(names[row]) > grid->columnWidth(1));
            // Cuts the name by the grid's own mode and column width, so a change to either setting
            // shows up here.
            shown << metrics.elidedText(names[row], grid->textElideMode(), grid->columnWidth(1));
            QCOMPARE(grid->CellToolTip(cell), names[row]);
            QCOMPARE(grid->CellToolTip(grid->model()->index(row, 2)),
                     QString::fromStdString(dir) + names[row]);
        }
        QVERIFY2(shown[0] != shown[1], qPrintable(shown.join(" | ")));
        SaveScreenshot(&f.sheet, QStringLiteral("page-backup-files-view-long-names"));
    }

    void recoveryTreeKeepsNamesAndRemovedMarksThroughARoundTrip() {
        CScriptedUiServices ui;
        PageFixture<RecoveryPage> f;
        // The name ends in the very text the tree adds to removed items, while IsDelete is 0.
        // Taking the mark off the shown text would turn it into "x", so the name and the mark have
        // to be kept apart from the label.
        CDatabaseItem odd;
        odd.Name = "x (Removed)";  // really named so
        // One table is removed yet selected, the other present yet not selected: the removed mark
        // and the check state are independent and must come back separately.
        odd.arrTableList = {Object(kObjectTable, "a", kSelectAll, 1),
                            Object(kObjectTable, "b", kSelectNone)};
        odd.arrViewList = {Object(kObjectView, "c", kSelectAll)};
        odd.arrEvents = {Object(kObjectEvent, "e", kSelectAll, 1)};
        CDatabaseItem gone;
        gone.Name = "gone";
        gone.IsDelete = 1;
        gone.SelectState = kSelectNone;
        f.sheet.task.BackupOptions.arrDatabase = {odd, gone};
        f.Enter();
        Tree* tree = f.page.Tree();
        // The two labels look alike but differ in origin: the first is the plain name, the second
        // is "gone" with the mark added.
        QCOMPARE(NodeTexts(nullptr, tree), (QStringList{"x (Removed)", "gone (Removed)"}));
        QTreeWidgetItem* x = tree->topLevelItem(0);
        QCOMPARE(NodeTexts(x, tree), (QStringList{"Tables", "Views", "Events"}));
        QCOMPARE(NodeTexts(x->child(0), tree), (QStringList{"a (Removed)", "b"}));
        QCOMPARE(NodeTexts(x->child(1), tree), QStringList{"c"});  // its own mark only
        // The state of a parent sums up its children. One of the two tables is unchecked, so the
        // database is partly checked although Views below it is fully checked.
        QCOMPARE(Tree::GetStateIndex(x), int(Tree::kStatePartial));
        QCOMPARE(Tree::GetStateIndex(x->child(1)), int(Tree::kStateChecked));
        QCOMPARE(Tree::GetStateIndex(tree->topLevelItem(1)), int(Tree::kStateUnchecked));
        QCOMPARE(Tree::GetItemImage(x->child(2)), int(Tree::kImageEvents));
        tree->expandAll();
        SaveScreenshot(&f.sheet, QStringLiteral("page-recovery-databases"));

        // A partly checked database counts as a selection; names and marks come back whole.
        QVERIFY(f.page.OnLeavePage());
        // A reference into the task, not a copy, so it shows what OnLeavePage() has just written.
        // SelectState was never set on `odd`; kSelectPartly is worked out from the tree.
        const std::vector<CDatabaseItem>& stored = f.sheet.task.BackupOptions.arrDatabase;
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(stored[0].Name, std::string("x (Removed)"));
        QCOMPARE(stored[0].IsDelete, 0);
        QCOMPARE(stored[0].SelectState, int32_t(kSelectPartly));
        QVERIFY(stored[0].arrTableList == odd.arrTableList);
        QVERIFY(stored[0].arrViewList == odd.arrViewList);
        QVERIFY(stored[0].arrEvents == odd.arrEvents);
        QCOMPARE(stored[1].Name, std::string("gone"));
        QCOMPARE(stored[1].IsDelete, 1);
        QCOMPARE(stored[1].SelectState, int32_t(kSelectNone));

        // Invert, Deselect All and Select All act on the whole tree.
        f.page.SendCommand(RecoveryPage::kIdInvert);
        QCOMPARE(Tree::GetStateIndex(tree->topLevelItem(1)), int(Tree::kStateChecked));
        // With nothing checked the page refuses to go on and puts the focus on the tree. The list
        // is stored all the same, with both databases in it.
        f.page.SendCommand(RecoveryPage::kIdDeselectAll);
        QVERIFY(!f.page.OnLeavePage());
        QCOMPARE(ui.messages.Calls().back().text, QString::fromUtf8(kSelectOneItemText));
        QCOMPARE(f.sheet.focusWidget(), static_cast<QWidget*>(tree));
        QCOMPARE(f.sheet.task.BackupOptions.arrDatabase.size(), size_t(2));  // rebuilt, unselected
        f.page.SendCommand(RecoveryPage::kIdSelectAll);
        QVERIFY(f.page.OnLeavePage());
        QCOMPARE(f.sheet.task.BackupOptions.arrDatabase[0].arrTableList[1].SelectState,
                 int32_t(kSelectAll));

        // The placeholder: the buttons do nothing and the wizard cannot go on.
        f.sheet.task.BackupOptions.arrDatabase.clear();
        // Entering with an empty list shows a placeholder row. It has no check box, so Select All
        // and Invert have nothing to change, and on leaving it must not be stored as if it were a
        // database.
        QVERIFY(f.page.OnEnterPage());
        QCOMPARE(NodeTexts(nullptr, tree), QStringList{QString::fromUtf8(kRefreshPlaceholderText)});
        for (int id : {RecoveryPage::kIdSelectAll, RecoveryPage::kIdInvert}) {
            f.page.SendCommand(id);
            QCOMPARE(Tree::GetStateIndex(tree->topLevelItem(0)), int(Tree::kNoCheckBox));
        }
        QVERIFY(!f.page.OnLeavePage());
        QVERIFY(f.sheet.task.BackupOptions.arrDatabase.empty());
        // In the wizard the Refresh button is hidden; the next test finds it in the edit sheet.
        QVERIFY(!f.page.Control(RecoveryPage::kIdRefresh)->isVisibleTo(&f.page));
    }

    void refreshInTheEditSheetReplacesTheListAndAFailureLeavesNothingToSave() {
        const std::string dir = folder_->Path();
        WriteBytes(dir + "shop.sql", kDbSql);
        WriteBytes(dir + "nodb.sql", "CREATE TABLE t (id INT);\n");
        {
            // The block closes the stream, so the whole file is on disk before Item() looks at it.
            // 200000 lines of 30 bytes make about 6 MB, enough to keep the analysis going until
            // the Escape key arrives.
            std::ofstream out(dir + "large.sql", std::ios::binary);
            out << kDbSql;
            for (int i = 0; i < 200000; ++i)
                out << "INSERT INTO items VALUES (1);\n";
        }
        CScriptedUiServices ui;
        PageFixture<RecoveryPage> f(true);
        f.sheet.task.NotUseAllSoureFile = 1;
        f.sheet.task.SoureBackupList = {Item(dir + "shop.sql")};
        CDatabaseItem stored;
        stored.Name = "old";
        f.sheet.task.BackupOptions.arrDatabase = {stored};
        f.Enter();
        QVERIFY(f.page.Control(RecoveryPage::kIdRefresh)->isVisibleTo(&f.page));
        QCOMPARE(NodeTexts(nullptr, f.page.Tree()), QStringList{"old"});
        QSignalSpy hide(&f.page, &CWizardPage::hideChangeNotice);

        // A Refresh replaces the stored list and does not merge into it: "old" is gone and "shop"
        // stands alone. It also sets the flag that the add-files page reads when it is next shown,
        // and hides the change notice.
        f.page.SendCommand(RecoveryPage::kIdRefresh);
        QCOMPARE(NodeTexts(nullptr, f.page.Tree()), QStringList{"shop"});
        QCOMPARE(f.sheet.task.BackupOptions.arrDatabase.size(), size_t(1));
        QCOMPARE(f.sheet.m_RecoveryListRefreshed, 1);
        QCOMPARE(hide.count(), 1);
        QVERIFY(ui.messages.Calls().isEmpty());

        // A failed and a cancelled Refresh both leave the placeholder: switching pages is
        // allowed, saving is not.
        struct Case {
            const char* name;
            const char* file;
            bool cancel;
            QString message;
        };
        const std::vector<Case> cases = {
            {"no database statement", "nodb.sql", false,
             QString::fromUtf8(kNoDatabaseStatementText)},
            {"cancelled", "large.sql", true, QString()},
        };
        // Both cases use the same page one after the other, so a failure is tried on a good list
        // and a cancel on the placeholder the failure left.
        for (const Case& c : cases) {
            f.sheet.task.SoureBackupList = {Item(dir + c.file)};
            // The services are shared by both cases as well, so boxes are counted from here: one
            // more for the failure, none for a cancel.
            const int before = int(ui.messages.Calls().size());
            if (c.cancel) {
                // Armed before the command, because the analysis dialog is open only while
                // SendCommand runs.
                WhenModal<CAnalyzeFilesDlg>(
                    [](CAnalyzeFilesDlg* d) { QTest::keyClick(d, Qt::Key_Escape); });
            }
            f.page.SendCommand(RecoveryPage::kIdRefresh);
            QVERIFY2(int(ui.messages.Calls().size()) == before + (c.message.isEmpty() ? 0 : 1),
                     c.name);
            if (!c.message.isEmpty())
                QVERIFY2(ui.messages.Calls().back().text == c.message, c.name);
            QVERIFY2(f.sheet.task.BackupOptions.arrDatabase.empty(), c.name);
            QVERIFY2(NodeTexts(nullptr, f.page.Tree()) ==
                         QStringList{QString::fromUtf8(kRefreshPlaceholderText)},
                     c.name);
            // 0 stands for merely switching pages, which is let through with an empty list, and 1
            // for saving, which is refused with the message that asks for an item.
            f.page.m_ValidateForSave = 0;
            QVERIFY2(f.page.OnLeavePage(), c.name);
            f.page.m_ValidateForSave = 1;
            QVERIFY2(!f.page.OnLeavePage(), c.name);
            QVERIFY2(ui.messages.Calls().back().text == QString::fromUtf8(kSelectOneItemText),
                     c.name);
        }
        QVERIFY(ListTree(folder_->Path() + "data/Temp").empty());
    }

  private:
    // Lets the tests call the helper by its short name; it keeps no state, hence static.
    static std::vector<std::string> ListTree(const std::string& folder) {
        return testsupport::ListTree(folder);
    }

    // Held by pointer so that init() can put in a new folder for each test and cleanup() can let
    // go of it before the next one.
    std::unique_ptr<testsupport::TempFolder> folder_;
};

BRISKLYN_UI_DIALOG("CWizardAddBackupFilesPage",
                   wizardtest::PageInTestSheet<CWizardAddBackupFilesPage>());
BRISKLYN_UI_DIALOG("CWizardBackupFilesViewPage",
                   wizardtest::PageInTestSheet<CWizardBackupFilesViewPage>());
BRISKLYN_UI_DIALOG("CWizardRecoveryDbsPage",
                   wizardtest::PageInTestSheet<CWizardRecoveryDbsPage>(true));
BRISKLYN_UI_DIALOG("CAddFolderDlg", wizardtest::InitializedDialog<CAddFolderDlg>());
BRISKLYN_UI_DIALOG("CEnterPassword", wizardtest::InitializedDialog<CEnterPassword>());

BRISKLYN_UI_TEST(RestoreFilesPagesTest);
#include "RestoreFilesPagesTest.moc"
