// The backup output and SQL pages of the wizard: where backup files go (the folder and file
// checks, which create what the task will write into), their upload and its checks, the SQL
// before and after a task with its text buttons, and the script of an "Execute SQL script"
// task with its split into statements.
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <filesystem>
#include <string>
#include <vector>

#include "support/OptionDialogTestKit.h"
#include "support/TempFolder.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardTestSupport.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/options/OptionBackupFileDlg.h"
#include "wizard/options/OptionCompressionDlg.h"
#include "wizard/options/OptionFtpDlg.h"
#include "wizard/options/OptionSmtpDlg.h"
#include "wizard/pages/WizardBackupFilesPage.h"
#include "wizard/pages/WizardEnterSqlPage.h"
#include "wizard/pages/WizardExecuteSqlPage.h"
#include "wizard/pages/WizardUploadFilesPage.h"
#include "wizard/sheet/FieldChecks.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

using optiontest::Button;
using optiontest::Click;
using optiontest::Enabled;
using optiontest::MessageTexts;
using optiontest::PressOk;
using optiontest::SetText;
using optiontest::WhenModalOpens;
using wizardtest::TestSheet;

// A page of class Page on a shown stand-in sheet whose task record starts as `task`.
template <class Page>
struct OnPage {
    // The task is copied into the sheet before the page is built, so a page that reads the record
    // while it is constructed or initialised sees the test's values. Sheet and page are both
    // shown, because the tests go on to click controls and ask which one holds the focus.
    explicit OnPage(const CTaskRecord& task) {
        sheet.task = task;
        page = new Page(sheet);
        page->EnsureInitialized();
        page->resize(sheet.size());
        sheet.show();
        page->show();
        sheet.activateWindow();
    }
    // The cast is unchecked: `id` must name a plain text edit of the page, as the Before, After
    // and Script ids do.
    QPlainTextEdit* SqlEdit(int id) const {
        return static_cast<QPlainTextEdit*>(page->Control(id));
    }
    // focusWidget() gives the child of the sheet that last took the focus, even while the window
    // is not the active one. This check therefore needs no wait for activation, unlike
    // QWidget::hasFocus().
    bool HasFocus(int id) const { return sheet.focusWidget() == page->Control(id); }

    // Holds the task record that the page works on. Tests read `sheet.task` after an action to see
    // what the page has stored, and some change it behind the page's back first.
    TestSheet sheet;
    Page* page;
};

// The outcome of leaving a page: accepted without a box, or refused with exactly this warning
// and the focus on `focus`.
template <class Page>
void VerifyLeave(OnPage<Page>& on, const CScriptedUiServices& ui, const QString& message, int focus,
                 const char* name) {
    // An empty `message` means that the page must accept. A failed check returns from this helper
    // only, so the calling test goes on with its next lines even though it is already marked as
    // failed.
    const bool accepted = on.page->OnLeavePage();
    QVERIFY2(accepted == message.isEmpty(), name);
    // The whole list is compared, so a second box or one with other text fails too. `ui` must
    // therefore hold no messages from earlier steps. A match also proves that there is exactly one
    // call, which makes the index 0 below valid.
    QCOMPARE(MessageTexts(ui), message.isEmpty() ? QStringList{} : QStringList{message});
    if (!message.isEmpty()) {
        QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
        QVERIFY2(on.HasFocus(focus), name);
    }
}

// Turns the literals into std::string objects, so that expected and actual lists are compared by
// their characters and not by pointer.
std::vector<std::string> Statements(std::initializer_list<const char*> texts) {
    return std::vector<std::string>(texts.begin(), texts.end());
}

}  // namespace

// Qt Test runs the private slots as tests in the order of their declaration, with initTestCase
// before them and cleanupTestCase after them. As the class has Q_OBJECT and lives in a .cpp file,
// the generated .moc file has to be included at the end.
class OutputPagesTest : public QObject {
    Q_OBJECT

  private slots:
    // The tests compare literal English messages, so the program's strings must be loaded first.
    // If this check fails, Qt Test skips the test functions instead of letting each fail on its
    // texts.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }

    void outputFolderAndFileChecks() {
        testsupport::TempFolder data;
        // Path() ends with a slash, which is cut off here because the rows write their own: "@/n1"
        // becomes root + "/n1" with a single slash.
        const std::string root = data.Path().substr(0, data.Path().size() - 1);
        std::filesystem::create_directory(root + "/afolder");
        // A regular file to stand where a parent folder would be needed: "@/afile/sub" cannot be
        // created, whatever the rights on the folder are.
        testsupport::WriteBytes(root + "/afile", "x");
        const QString folderMessage =
            QStringLiteral("Please select or enter a valid folder into folder name.");
        const QString fileMessage =
            QStringLiteral("Please select or enter a valid file into file name.");
        const QString formatMessage = QString::fromUtf8(kSetBackupFileSettingsText);
        using P = CWizardBackupFilesPage;
        // `made` and `notMade` are checked on disk after the page was left, and are expanded like
        // `text`. The last two members have defaults, so that most rows can stop after `made`.
        struct Case {
            const char* name;
            int dataToNew;     // the choice: 0 new files in a folder, 1 one file
            const char* text;  // "@" stands for the temporary folder
            QString message;   // empty: accepted
            int focus;
            const char* made;  // a folder that exists afterwards ("" none)
            const char* notMade = "";
            bool noNameFormat = false;
        };
        // The rows also fix the order of the checks. With no name format the folder n3 exists
        // although the page refuses, so the folder is made before the format is looked at. With a
        // bad file name the parent, such as s3, must not exist, so the name is checked before any
        // folder is made.
        const Case cases[] = {
            {"no folder", 0, "", folderMessage, P::kIdFolder, ""},
            {"relative folder", 0, "backups/nightly", folderMessage, P::kIdFolder, ""},
            {"folder with a final /", 0, "@/n1/deep/", {}, 0, "@/n1/deep"},
            {"folder without one", 0, "@/n2/deep", {}, 0, "@/n2/deep"},
            {"folder below a file", 0, "@/afile/sub", folderMessage, P::kIdFolder, ""},
            {"no name format", 0, "@/n3", formatMessage, P::kIdFileSettings, "@/n3", "", true},
            {"no file", 1, "", fileMessage, P::kIdFile, ""},
            {"file, parents made", 1, "@/s1/deep/out.sql", {}, 0, "@/s1/deep"},
            {"file in an existing folder", 1, "@/afolder/out.sql", {}, 0, "@/afolder"},
            {"file without a name", 1, "@/s2/", fileMessage, P::kIdFile, "", "@/s2"},
            {"? in the name", 1, "@/s3/what?.sql", fileMessage, P::kIdFile, "", "@/s3"},
            {"\\ in the name", 1, "@/s4\\out.sql", fileMessage, P::kIdFile, "", "@/s4"},
            {": in the name", 1, "@/s5/a:b.sql", fileMessage, P::kIdFile, "", "@/s5"},
            {"\" in the name", 1, "@/s6/a\"b.sql", fileMessage, P::kIdFile, "", "@/s6"},
            {"relative file", 1, "out.sql", fileMessage, P::kIdFile, ""},
            {"file in a relative folder", 1, "rel/out.sql", fileMessage, P::kIdFile, "", "rel"},
            {"a folder, not a file", 1, "@/afolder", fileMessage, P::kIdFile, ""},
            {"a name that leads up", 1, "@/afolder/..", fileMessage, P::kIdFile, ""},
        };
        // Only an "@" at the very start is replaced. With a root of /tmp/x, "@/n2/deep" gives
        // "/tmp/x/n2/deep", while "out.sql" and "rel" stay relative to the working directory.
        auto expand = [&](const char* text) {
            std::string out = text;
            if (out.rfind('@', 0) == 0)
                out.replace(0, 1, root);
            return out;
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            CTaskRecord task;
            // The record starts with the opposite choice, so that the click below is a real
            // change. For a row with 0 the record starts at 1: an accepted page must store 0, and
            // a refused one must leave the 1.
            task.BackupFilesOptions.DataToNew = 1 - c.dataToNew;
            // A marker that no row enters: finding it afterwards proves that a refused page has
            // not written its path.
            task.BackupFilesOptions.DataToNewPath = "before";
            task.BackupFilesOptions.DataToSameFilePath = "before";
            // A new record brings a usable name format, as the accepted folder rows show, so the
            // row that needs none has to remove it.
            if (c.noNameFormat)
                task.BackupFilesOptions.SplitFileWithNoNameFormat.clear();
            OnPage<CWizardBackupFilesPage> on(task);
            Click(*on.page, c.dataToNew == 0 ? P::kIdNewFiles : P::kIdSingleFile);
            // `edit` belongs to the choice under test and `other` to the one not taken. The radio
            // button is clicked first, since it decides which of the two edits is enabled.
            const int edit = c.dataToNew == 0 ? P::kIdFolder : P::kIdFile;
            const int other = c.dataToNew == 0 ? P::kIdFile : P::kIdFolder;
            const std::string text = expand(c.text);
            SetText(*on.page, edit, QString::fromStdString(text));
            SetText(*on.page, other, QStringLiteral("?"));  // the choice not taken is not checked
            VerifyLeave(on, ui, c.message, c.focus, c.name);
            const CBackupFilesBlock& stored = on.sheet.task.BackupFilesOptions;
            // Choice and path are stored together or not at all: after a refusal both still have
            // the values from before the page was opened.
            QCOMPARE(stored.DataToNew, c.message.isEmpty() ? c.dataToNew : 1 - c.dataToNew);
            const std::string& path =
                c.dataToNew == 0 ? stored.DataToNewPath : stored.DataToSameFilePath;
            // The path is stored exactly as typed. "@/n1/deep/" keeps its final slash, although
            // the folder on disk is checked without it.
            QCOMPARE(path, c.message.isEmpty() ? text : std::string("before"));
            if (*c.made)
                QVERIFY2(std::filesystem::is_directory(expand(c.made)), c.name);
            if (*c.notMade)
                QVERIFY2(!std::filesystem::exists(expand(c.notMade)), c.name);
        }
    }

    void backupFilesPageBindsItsChoicesAndOpensItsSettingsOnCopies() {
        testsupport::TempFolder data;
        using P = CWizardBackupFilesPage;
        CTaskRecord task;
        task.BackupFilesOptions.DataToNew = 1;
        task.BackupFilesOptions.DataToNewPath = data.Path() + "new";
        task.BackupFilesOptions.DataToSameFilePath = data.Path() + "one/Backup.sql";
        task.BackupFilesOptions.UserNReplaceRN = 1;
        // Taken away so that the first attempt to leave is refused, and the settings dialog then
        // has to supply a format.
        task.BackupFilesOptions.SplitFileWithNoNameFormat.clear();
        CScriptedUiServices ui;
        OnPage<CWizardBackupFilesPage> on(task);
        P& page = *on.page;
        QVERIFY(optiontest::Checked(page, P::kIdSingleFile));
        QVERIFY(Enabled(page, P::kIdFile));
        // With the single file chosen, the folder and the name format do not apply, so their
        // controls must be off. The compression settings stay off until compression itself is
        // ticked.
        QVERIFY(!Enabled(page, P::kIdFolder) && !Enabled(page, P::kIdFileSettings));
        QVERIFY(!Enabled(page, P::kIdCompressSettings));
        // The line end option has no visible control, but its stored value of 1 must survive the
        // page, which is checked at the end of this test.
        QVERIFY(page.Control(P::kIdLfLineEnds)->isHidden());
        // Runs write plain files: the archive settings say that runs do not use them.
        QVERIFY(optiontest::NoteBeside(page, P::kIdCompress) != nullptr);

        Click(page, P::kIdNewFiles);
        QVERIFY(!optiontest::Checked(page, P::kIdSingleFile));
        QVERIFY(Enabled(page, P::kIdFolder) && Enabled(page, P::kIdFileSettings));
        QVERIFY(!Enabled(page, P::kIdFile));
        Click(page, P::kIdCompress);
        QVERIFY(Enabled(page, P::kIdCompressSettings));

        // Compression settings: Cancel keeps the task's block, OK writes the copy back.
        WhenModalOpens<COptionCompressionDlg>([](COptionCompressionDlg& d) {
            static_cast<QAbstractSlider*>(d.Control(COptionCompressionDlg::kIdLevel))->setValue(9);
            Click(d, CTavoCustomDialog::kIdCancelButton);
        });
        // The handler above has to be registered before this click: the click opens a modal dialog
        // and comes back only when that is closed, so nothing after it could operate the dialog.
        Click(page, P::kIdCompressSettings);
        // 6 is the level of a new record. The dialog had been moved to 9 before Cancel, so a
        // dialog that edited the task's block directly would show 9 here.
        QCOMPARE(on.sheet.task.BackupFilesOptions.Compress.Level, 6);
        WhenModalOpens<COptionCompressionDlg>([](COptionCompressionDlg& d) {
            static_cast<QAbstractSlider*>(d.Control(COptionCompressionDlg::kIdLevel))->setValue(9);
            PressOk(d);
        });
        Click(page, P::kIdCompressSettings);
        // OK in a settings dialog reaches the task record at once, without waiting for the page to
        // be left.
        QCOMPARE(on.sheet.task.BackupFilesOptions.Compress.Level, 9);

        // Without a name format the new files cannot be named: the settings supply one.
        QVERIFY(!page.OnLeavePage());
        // This one warning must come from the missing format alone, as the folder below the
        // temporary path can be created.
        QCOMPARE(MessageTexts(ui), QStringList{QString::fromUtf8(kSetBackupFileSettingsText)});
        WhenModalOpens<COptionBackupFileDlg>([](COptionBackupFileDlg& d) {
            SetText(d, COptionBackupFileDlg::kIdNameFormat, QStringLiteral("%TASKNAME%_%DATE%"));
            PressOk(d);
        });
        Click(page, P::kIdFileSettings);
        // The same page is left a second time. It is now accepted because the dialog wrote the
        // format into the record that the page checks.
        QVERIFY(page.OnLeavePage());
        const CBackupFilesBlock& stored = on.sheet.task.BackupFilesOptions;
        QCOMPARE(stored.SplitFileWithNoNameFormat, std::string("%TASKNAME%_%DATE%"));
        QCOMPARE(stored.DataToNew, 0);
        QCOMPARE(stored.UseCompress, 1);
        QCOMPARE(stored.UserNReplaceRN, 1);  // hidden, passed through
        QCOMPARE(stored.Compress.Level, 9);
        QVERIFY(std::filesystem::is_directory(data.Path() + "new"));
    }

    void uploadChecksRunOnlyWhenUploading() {
        using P = CWizardUploadFilesPage;
        const QString method = QString::fromUtf8(kSetUploadMethodText);
        const QString ftp = QString::fromUtf8(kSetFtpSettingText);
        const QString email = QString::fromUtf8(kSetEmailSettingText);
        // `message` and `focus` name the first check that fails; the focus goes to the control
        // with which the user can put it right.
        struct Case {
            const char* name;
            int upload;
            int useFtp;
            int useEmail;
            const char* host;
            const char* subject;
            QString message;
            int focus;
        };
        // A setting counts only while its switch is on. The first row has both ways ticked and
        // neither set up, yet passes because uploading is off; "e-mail only" passes without a host
        // because FTP is off.
        const Case cases[] = {
            {"local disk, nothing set", 0, 1, 1, "", "", {}, 0},
            {"upload without a way", 1, 0, 0, "ftp.example", "Backups", method, P::kIdUseFtp},
            {"FTP without a host", 1, 1, 0, "", "Backups", ftp, P::kIdFtpSettings},
            {"e-mail without a subject", 1, 1, 1, "ftp.example", "", email, P::kIdEmailSettings},
            {"e-mail only", 1, 0, 1, "", "Backups", {}, 0},
            {"both set", 1, 1, 1, "ftp.example", "Backups", {}, 0},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            CTaskRecord task;
            CBackupFilesBlock& files = task.BackupFilesOptions;
            // The values go into the record before the page is built, so the page takes its ticks
            // from them and no clicks are needed.
            files.UseUpload = c.upload;
            files.UseFTP = c.useFtp;
            files.UseSMTP = c.useEmail;
            files.DeleteFileAfterUploaded = 1;
            files.FtpConnect.Host = c.host;
            files.Email.Subject = c.subject;
            OnPage<CWizardUploadFilesPage> on(task);
            // The stored values come back from the page only when it is left.
            on.sheet.task.BackupFilesOptions.UseUpload = -1;
            VerifyLeave(on, ui, c.message, c.focus, c.name);
            const CBackupFilesBlock& stored = on.sheet.task.BackupFilesOptions;
            // -1 is a value that no row uses. If it is still there, the refused page wrote
            // nothing; if the row's value is back, it can only have come from the page's controls.
            QCOMPARE(stored.UseUpload, c.message.isEmpty() ? c.upload : -1);
            if (c.message.isEmpty()) {
                QCOMPARE(stored.UseFTP, c.useFtp);
                QCOMPARE(stored.UseSMTP, c.useEmail);
                QCOMPARE(stored.DeleteFileAfterUploaded, 1);
            }
        }
    }

    void uploadChoicesEnableTheirSettingsWhichEditCopies() {
        using P = CWizardUploadFilesPage;
        CScriptedUiServices ui;
        CTaskRecord task;
        task.BackupFilesOptions.FtpConnect.Host = "old.example";
        task.BackupFilesOptions.Email.Subject = "Kept";
        OnPage<CWizardUploadFilesPage> on(task);
        P& page = *on.page;
        // A new task does not upload, so everything that depends on the upload switch must start
        // disabled, even the FTP settings, whose own switch is on by default.
        for (int id : {P::kIdUseFtp, P::kIdUseEmail, P::kIdDeleteAfterUpload, P::kIdFtpSettings,
                       P::kIdEmailSettings}) {
            QVERIFY(!Enabled(page, id));
        }
        QVERIFY(optiontest::NoteBeside(page, P::kIdUpload) !=
                nullptr);  // no run uploads or mails its files
        Click(page, P::kIdUpload);
        SaveScreenshot(&on.sheet, QStringLiteral("page-upload-files"));
        QVERIFY(Enabled(page, P::kIdUseFtp) && Enabled(page, P::kIdDeleteAfterUpload));
        QVERIFY(Enabled(page, P::kIdFtpSettings));  // UseFTP is on by default
        // Needs both switches: upload is on by now, but e-mail is off in a new task until the
        // click below.
        QVERIFY(!Enabled(page, P::kIdEmailSettings));
        Click(page, P::kIdUseEmail);
        QVERIFY(Enabled(page, P::kIdEmailSettings));

        WhenModalOpens<COptionFtpDlg>([](COptionFtpDlg& d) {
            SetText(d, COptionFtpDlg::kIdHost, QStringLiteral("ftp.example"));
            SetText(d, COptionDialog::kIdUsername, QStringLiteral("backup"));
            PressOk(d);
        });
        Click(page, P::kIdFtpSettings);
        // Read before the page is left: the dialog's OK alone replaced "old.example".
        QCOMPARE(on.sheet.task.BackupFilesOptions.FtpConnect.Host, std::string("ftp.example"));
        QCOMPARE(on.sheet.task.BackupFilesOptions.FtpConnect.Username, std::string("backup"));
        // The subject would still be "Kept" if the click opened nothing at all, so the flag proves
        // that the dialog was really shown and cancelled.
        bool seen = false;
        WhenModalOpens<COptionSmtpDlg>([&seen](COptionSmtpDlg& d) {
            seen = true;
            Click(d, CTavoCustomDialog::kIdCancelButton);
        });
        Click(page, P::kIdEmailSettings);
        QVERIFY(seen);
        QCOMPARE(on.sheet.task.BackupFilesOptions.Email.Subject, std::string("Kept"));
        // Leaving succeeds because both ways are now complete: FTP has the host entered above, and
        // e-mail still has its subject after the cancelled dialog.
        QVERIFY(page.OnLeavePage());
    }

    void sqlBeforeAndAfterAreCheckedOnlyWhenChosen() {
        using P = CWizardExecuteSqlPage;
        const QString before = QStringLiteral("Please enter the Before starting.");
        const QString after = QStringLiteral("Please enter the After ending.");
        struct Case {
            const char* name;
            int useSql;
            int useBefore;
            int useAfter;
            const char* beforeText;
            const char* afterText;
            QString message;
            int focus;
        };
        // The main switch is asked first, then each side's own switch. "no SQL" passes with both
        // sides ticked and empty, and "after chosen, empty" passes the empty Before text because
        // that side is off.
        const Case cases[] = {
            {"no SQL", 0, 1, 1, "", "", {}, 0},
            {"before chosen, empty", 1, 1, 1, "", "SELECT 2;", before, P::kIdBefore},
            {"after chosen, empty", 1, 0, 1, "", "", after, P::kIdAfter},
            {"both written", 1, 1, 1, "SELECT 1;", "SELECT 2;", {}, 0},
            {"neither chosen", 1, 0, 0, "", "", {}, 0},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            CTaskRecord task;
            task.UseSQLCmd = c.useSql;
            task.UseSQLCmdBegin = c.useBefore;
            task.UseSQLCmdEnd = c.useAfter;
            OnPage<CWizardExecuteSqlPage> on(task);
            // The texts go into the edits and not into the task, so whatever the record holds
            // afterwards was carried there by the page.
            on.SqlEdit(P::kIdBefore)->setPlainText(QString::fromUtf8(c.beforeText));
            on.SqlEdit(P::kIdAfter)->setPlainText(QString::fromUtf8(c.afterText));
            VerifyLeave(on, ui, c.message, c.focus, c.name);
            // An accepted page stores the two side switches even when the main switch is off, so
            // the choices are kept if SQL is turned on again later.
            if (c.message.isEmpty()) {
                QCOMPARE(on.sheet.task.UseSQLCmd, c.useSql);
                QCOMPARE(on.sheet.task.UseSQLCmdBegin, c.useBefore);
                QCOMPARE(on.sheet.task.UseSQLCmdEnd, c.useAfter);
                QCOMPARE(on.sheet.task.SQLCmdBegin, std::string(c.beforeText));
                QCOMPARE(on.sheet.task.SQLCmdEnd, std::string(c.afterText));
            } else {
                // In the row with an empty Before text, the After edit holds "SELECT 2;". Finding
                // nothing stored shows that a refusal does not save the half that was valid.
                QVERIFY(on.sheet.task.SQLCmdEnd.empty());
            }
        }
    }

    void sqlSwitchesEnableTheirEditsAndButtons() {
        using P = CWizardExecuteSqlPage;
        CTaskRecord task;
        OnPage<CWizardExecuteSqlPage> on(task);
        P& page = *on.page;
        const std::vector<int> beforeSet = {P::kIdBefore, P::kIdBeforeSelectAll, P::kIdBeforeEmpty,
                                            P::kIdBeforePaste, P::kIdBeforeAddFile};
        const std::vector<int> afterSet = {P::kIdAfter, P::kIdAfterSelectAll, P::kIdAfterEmpty,
                                           P::kIdAfterPaste, P::kIdAfterAddFile};
        // True only if each control of the set is in the wanted state, so an edit that is enabled
        // without its buttons counts as a failure.
        auto allEnabled = [&](const std::vector<int>& ids, bool enabled) {
            for (int id : ids) {
                if (Enabled(page, id) != enabled)
                    return false;
            }
            return true;
        };
        QVERIFY(!Enabled(page, P::kIdUseBefore) && !Enabled(page, P::kIdUseAfter));
        QVERIFY(allEnabled(beforeSet, false) && allEnabled(afterSet, false));
        // Both sides come on with this one click, because a new task has its Before and After
        // switches ticked already, though disabled.
        Click(page, P::kIdRunSql);
        QVERIFY(allEnabled(beforeSet, true) && allEnabled(afterSet, true));
        // The switch was ticked, so this click unticks it: only the After set goes off, and the
        // Before set must not follow.
        Click(page, P::kIdUseAfter);
        QVERIFY(allEnabled(beforeSet, true) && allEnabled(afterSet, false));
        // The main switch overrules the sides: Before is still ticked, yet its edit and buttons
        // are disabled again.
        Click(page, P::kIdNoSql);
        QVERIFY(allEnabled(beforeSet, false));
    }

    void pasteGoesToTheEndOfAnEditTheUserWasNotIn() {
        using P = CWizardExecuteSqlPage;
        CScriptedUiServices ui;
        CTaskRecord task;
        task.UseSQLCmd = 1;
        task.SQLCmdBegin = "SELECT 1;";
        task.SQLCmdEnd = "SELECT 2;";
        OnPage<CWizardExecuteSqlPage> on(task);
        // hasFocus(), used below, is true only in an active window, so the test must wait for the
        // activation that the sheet asked for.
        QVERIFY(QTest::qWaitForWindowActive(&on.sheet));
        QPlainTextEdit* beforeEdit = on.SqlEdit(P::kIdBefore);
        QPlainTextEdit* afterEdit = on.SqlEdit(P::kIdAfter);
        QApplication::clipboard()->setText(QStringLiteral("SELECT 3;"));

        // The caret is put at the start while the focus is in the other edit. A paste that
        // followed the caret would give "SELECT 3;SELECT 2;", so the expected text shows that it
        // went to the end.
        afterEdit->moveCursor(QTextCursor::Start);
        beforeEdit->setFocus();
        QTRY_VERIFY(beforeEdit->hasFocus());
        Click(*on.page, P::kIdAfterPaste);
        QCOMPARE(afterEdit->toPlainText(), QStringLiteral("SELECT 2;SELECT 3;"));
        QVERIFY(afterEdit->hasFocus());
        // Now the user is in it: the text goes where its caret is.
        afterEdit->moveCursor(QTextCursor::Start);
        // The first paste left the focus in this edit, which now makes the caret count: at
        // position 0 the new text comes before "SELECT 2;SELECT 3;".
        Click(*on.page, P::kIdAfterPaste);
        QCOMPARE(afterEdit->toPlainText(), QStringLiteral("SELECT 3;SELECT 2;SELECT 3;"));

        Click(*on.page, P::kIdBeforeSelectAll);
        // Select All must also move the focus. Otherwise the paste below would treat the edit as
        // one the user was not in and go to the end, instead of replacing the selection.
        QVERIFY(beforeEdit->hasFocus());
        QCOMPARE(beforeEdit->textCursor().selectedText(), QStringLiteral("SELECT 1;"));
        // Pasting over a selection replaces it; nothing on the clipboard puts nothing in.
        QApplication::clipboard()->clear();
        Click(*on.page, P::kIdBeforePaste);
        QCOMPARE(beforeEdit->toPlainText(), QString());
        Click(*on.page, P::kIdAfterEmpty);
        QCOMPARE(afterEdit->toPlainText(), QString());
        QVERIFY(MessageTexts(ui).isEmpty());
    }

    void addFromFileAppendsTheDecodedText() {
        testsupport::TempFolder data;
        testsupport::WriteBytes(data / "plain.sql", "SELECT 2;\n");
        // A named pipe without a writer: an ordinary blocking open for reading would hang on it,
        // and the test with it.
        QCOMPARE(::mkfifo((data / "pipe.sql").c_str(), 0600), 0);
        // The length is given because the text contains zero bytes, at which a plain C string
        // would end. It is the 2 bytes of the mark FF FE plus five characters of 2 bytes each, low
        // byte first: 2 + 5 * 2 = 12.
        testsupport::WriteBytes(data / "utf16.sql", std::string("\xFF\xFE"
                                                                "S\0E\0L\0\xE9\0;\0",
                                                                12));
        using P = CWizardEnterSqlPage;
        const QString failed = QString::fromUtf8(kFailedToOpenSqlFileText);
        struct Case {
            const char* name;
            std::string answer;  // "" cancels
            QString text;        // the edit's text afterwards
            QString message;
        };
        // The file's text is joined on as it is: "SELECT 1;" and "SELECT 2;\n" give "SELECT
        // 1;SELECT 2;\n", with no line break put between them. Cancelling and failing both leave
        // the edit alone, but only failing shows a message.
        const Case cases[] = {
            {"no line break between", data / "plain.sql", "SELECT 1;SELECT 2;\n", {}},
            {"UTF-16 with its mark", data / "utf16.sql", QStringLiteral("SELECT 1;SEL\u00e9;"), {}},
            {"cancelled", "", "SELECT 1;", {}},
            {"missing file", data / "missing.sql", "SELECT 1;", failed},
            {"a folder", data.Path(), "SELECT 1;", failed},
            // Refused at once: no open waits for a writer that never comes.
            {"a FIFO", data / "pipe.sql", "SELECT 1;", failed},
        };
        for (const Case& c : cases) {
            CScriptedUiServices ui;
            // The answer has to be in place before the click, which asks for a file straight away.
            ui.files.Answer(QString::fromStdString(c.answer));
            CTaskRecord task;
            task.SQLCmdMid = "SELECT 1;";
            OnPage<CWizardEnterSqlPage> on(task);
            QPlainTextEdit* edit = on.SqlEdit(P::kIdScript);
            // With the caret at the start, only real appending gives the expected text; inserting
            // at the caret would put the file's text first.
            edit->moveCursor(QTextCursor::Start);
            Click(*on.page, P::kIdAddFile);
            QCOMPARE(ui.files.Calls().size(), 1);
            QCOMPARE(ui.files.Calls()[0].filter,
                     QStringLiteral("SQL File (*.sql);;Text File (*.txt)"));
            QCOMPARE(edit->toPlainText(), c.text);
            QCOMPARE(MessageTexts(ui),
                     c.message.isEmpty() ? QStringList{} : QStringList{c.message});
            // The focus returns to the script in each case, also after a cancelled choice or an
            // error, so that the user can go on typing.
            QVERIFY2(on.HasFocus(P::kIdScript), c.name);
            if (!c.answer.empty() && c.message.isEmpty())
                QVERIFY2(edit->textCursor().atEnd(), c.name);
        }
    }

    void scriptIsSplitIntoStatements() {
        struct Case {
            const char* name;
            const char* script;
            std::vector<std::string> statements;
        };
        // Flattening turns a line break, "\r\n" as well as "\n", into one space and keeps the
        // indentation. "(\r\n  v INT" thus has 1 + 2 = 3 spaces after the bracket. Breaks inside
        // quotes stay, since they are data. A comment within a statement is kept, while text that
        // is only comments and blanks makes no statement.
        const Case cases[] = {
            {"an unterminated rest is the last statement", "SELECT 1;\nSELECT 2",
             Statements({"SELECT 1", "SELECT 2"})},
            {"one line without a final delimiter", "SELECT 1; SELECT 2",
             Statements({"SELECT 1", "SELECT 2"})},
            {"one line with a final delimiter", "SELECT 1; SELECT 2;",
             Statements({"SELECT 1", "SELECT 2"})},
            {"a delimiter in a string or a comment ends nothing",
             "SELECT ';' /* ; */, 2 -- ;\n; SELECT 3",
             Statements({"SELECT ';' /* ; */, 2 -- ;", "SELECT 3"})},
            {"lines flattened", "CREATE TABLE t (\r\n  v INT\r\n);\r\nINSERT INTO t VALUES (1);",
             Statements({"CREATE TABLE t (   v INT )", "INSERT INTO t VALUES (1)"})},
            {"the rest flattened", "SELECT 1;\nSELECT\n  2\n",
             Statements({"SELECT 1", "SELECT   2"})},
            {"delimiter lines",
             "DELIMITER $$\nCREATE PROCEDURE p() BEGIN SELECT 1; END$$\nDELIMITER ;\nCALL p();",
             Statements({"CREATE PROCEDURE p() BEGIN SELECT 1; END", "CALL p()"})},
            {"comments and blank rest", "-- set up\nSELECT 1;\n\n   \n-- done\n",
             Statements({"SELECT 1"})},
            {"a line feed inside quotes stays", "INSERT INTO t VALUES ('a;\nb');",
             Statements({"INSERT INTO t VALUES ('a;\nb')"})},
            // The file is read, the program refused, when the task runs.
            {"the client's commands",
             "use db\nsource part.sql\n\\d //\nSELECT 1; SELECT 2//\n"
             "system ls\n",
             Statements({"USE `db`", "source part.sql", "SELECT 1; SELECT 2", "system ls"})},
        };
        // Compares number, order and exact spacing. Delimiter lines must not appear in the result;
        // they only change what ends the statements after them.
        for (const Case& c : cases)
            QVERIFY2(SplitScriptStatements(c.script) == c.statements, c.name);
    }

    void scriptPageRefusesAnEmptyScriptAndStoresTheSplit() {
        using P = CWizardEnterSqlPage;
        CScriptedUiServices ui;
        CTaskRecord task;
        // A split from an earlier visit, there to show that a refused page does not clear it.
        task.SQLStatements = {"an old statement"};
        OnPage<CWizardEnterSqlPage> on(task);
        // Entering the page must succeed and put the focus into the script, so that typing can
        // begin at once.
        QVERIFY(on.page->OnEnterPage());
        QVERIFY(on.HasFocus(P::kIdScript));
        on.SqlEdit(P::kIdScript)->clear();
        VerifyLeave(on, ui, QStringLiteral("Please enter the SQL Script."), P::kIdScript, "empty");
        QCOMPARE(on.sheet.task.SQLStatements, Statements({"an old statement"}));

        // A fresh recorder: `ui` already holds the warning about the empty script, while the next
        // check expects no messages at all.
        CScriptedUiServices typed;
        // Pasting puts the text at the caret.
        on.SqlEdit(P::kIdScript)->setPlainText(QStringLiteral("SELECT 1;\nSELECT 3;"));
        QTextCursor cursor = on.SqlEdit(P::kIdScript)->textCursor();
        // "SELECT 1;" has 9 characters and the line break is the tenth, so position 10 is the
        // start of the second line. The pasted line, with its own line break, lands between the
        // two statements.
        cursor.setPosition(10);
        on.SqlEdit(P::kIdScript)->setTextCursor(cursor);
        QApplication::clipboard()->setText(QStringLiteral("SELECT 2;\n"));
        Click(*on.page, P::kIdPaste);
        const QString script = QStringLiteral("SELECT 1;\nSELECT 2;\nSELECT 3;");
        QCOMPARE(on.SqlEdit(P::kIdScript)->toPlainText(), script);
        VerifyLeave(on, typed, {}, 0, "typed");
        // Leaving stores two forms of the script: the text as typed, line breaks included, and the
        // statements split from it. They must be stored together, or the record would hold a split
        // that does not match its text.
        QCOMPARE(on.sheet.task.SQLCmdMid, script.toStdString());
        QCOMPARE(on.sheet.task.SQLStatements, Statements({"SELECT 1", "SELECT 2", "SELECT 3"}));
    }

    void backupWizardPassesThroughItsOutputPages() {
        testsupport::TempFolder data;
        CSystemOptions options;
        // This folder does not exist yet, so finding it at the end proves that the wizard made it.
        options.DataPath = data.Path() + "Backups";
        // Set before the sheet is built, because the new task takes its default backup folder from
        // these global options.
        g_SystemOptions.Assign(options);
        CScriptedUiServices ui;
        // Without the source server's page: leaving it would reach a server.
        CWizardSheet sheet(kTaskBackupToFiles, QStringLiteral("Back up to SQL files"), nullptr,
                           [](WizardPageKind kind, ITaskRecordSheet& owner) {
                               // A null page makes the sheet leave that kind out, which is why the
                               // list below has no source server and the page count must equal its
                               // length.
                               return kind == WizardPageKind::kSourceServer
                                          ? nullptr
                                          : CreateWizardPage(kind, owner);
                           });
        // What the source page would have collected: the selection page lets the wizard on.
        CDatabaseItem database;
        database.Name = "shop";
        database.SelectState = kSelectAll;
        sheet.m_Task.BackupOptions.arrDatabase = {database};
        sheet.EnsureInitialized();
        sheet.show();
        // The pages in the order in which the wizard must show them. The second member names a
        // screenshot, or is null where none is taken.
        const std::vector<std::pair<WizardPageKind, const char*>> expected = {
            {WizardPageKind::kWelcome, nullptr},
            {WizardPageKind::kTaskName, nullptr},
            {WizardPageKind::kSelectDbs, nullptr},
            {WizardPageKind::kBackupFiles, "page-backup-files"},
            {WizardPageKind::kUploadFiles, "page-upload-files"},
            {WizardPageKind::kExecuteSql, "page-execute-sql"},
            {WizardPageKind::kTaskScheduler, nullptr},
            {WizardPageKind::kTaskInformation, nullptr},
        };
        QCOMPARE(sheet.PageCount(), int(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            // Also the check on the previous round: a page that refused to be left would keep the
            // old index, and the test would stop here at the next page.
            QCOMPARE(sheet.CurrentPageIndex(), int(i));
            QVERIFY(sheet.PageKind(int(i)) == expected[i].first);
            if (expected[i].second)
                SaveScreenshot(&sheet, QString::fromLatin1(expected[i].second));
            // OK moves on one page, and on the last page it closes the wizard as accepted, so the
            // loop ends with a finished sheet.
            sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        }
        QCOMPARE(sheet.result(), int(QDialog::Accepted));
        QVERIFY(MessageTexts(ui).isEmpty());
        // The default folder was made when the output page was left.
        QVERIFY(std::filesystem::is_directory(options.DataPath));
        QCOMPARE(sheet.m_Task.BackupFilesOptions.DataToNewPath, options.DataPath);
        // The options are global to the process, so they are put back to their defaults; the tests
        // after this one must not get a folder inside a deleted temporary path.
        g_SystemOptions.Assign(CSystemOptions{});
    }

    void screenshotOfTheScriptPage() {
        CWizardSheet sheet(kTaskExecuteScript, QStringLiteral("Execute SQL script"));
        sheet.m_Task.SQLCmdMid = "CREATE TABLE t (v INT);\nINSERT INTO t VALUES (1), (2);\n";
        sheet.EnsureInitialized();
        sheet.show();
        // Presses OK until the script page is current. The index is tested first, so that
        // PageKind() is not asked for a page past the last one. This relies on the pages before it
        // accepting the defaults of a new task, because a page that refused would keep the loop
        // where it is.
        while (sheet.CurrentPageIndex() < sheet.PageCount() &&
               sheet.PageKind(sheet.CurrentPageIndex()) != WizardPageKind::kEnterSql) {
            sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        }
        // Tells the two ways out of the loop apart: the script page was found, or the pages ran
        // out without it.
        QVERIFY(sheet.CurrentPageIndex() < sheet.PageCount());
        SaveScreenshot(&sheet, QStringLiteral("page-enter-sql"));
    }
};

BRISKLYN_UI_DIALOG("CWizardBackupFilesPage", wizardtest::PageInTestSheet<CWizardBackupFilesPage>());
BRISKLYN_UI_DIALOG("CWizardUploadFilesPage", wizardtest::PageInTestSheet<CWizardUploadFilesPage>());
BRISKLYN_UI_DIALOG("CWizardExecuteSqlPage", wizardtest::PageInTestSheet<CWizardExecuteSqlPage>());
BRISKLYN_UI_DIALOG("CWizardEnterSqlPage", wizardtest::PageInTestSheet<CWizardEnterSqlPage>());

BRISKLYN_UI_TEST(OutputPagesTest);
#include "OutputPagesTest.moc"
