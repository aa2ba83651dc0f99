// The edit-task sheet: its page list per task type (the restore's recovery page listed only
// while items are selected), switching guarded by the page left, the save that enters and
// validates every listed page, Cancel, the change notice and its link, and the seam's slot.
#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <map>
#include <vector>

#include "model/TaskCodes.h"
#include "model/TaskItemList.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardProbePages.h"
#include "support/WizardTestSupport.h"
#include "uikit/LinkStatic.h"
#include "uikit/ScriptedUiServices.h"
#include "wizard/WizardDialogs.h"
#include "wizard/pages/WizardEnterSqlPage.h"
#include "wizard/pages/WizardTaskNamePage.h"
#include "wizard/restore/WizardAddBackupFilesPage.h"
#include "wizard/sheet/EditSheet.h"

namespace {

using K = WizardPageKind;
using wizardtest::kShortNames;
using wizardtest::ProbePage;
using wizardtest::ProbeSet;
using wizardtest::WhenModal;

// The name as the page list shows it; the probe log and ShownPage call the same page RecoveryDbs.
const QString kRecovery = QStringLiteral("Recovery Databases");

// The sheet of `kind` on probe pages, shown, with `task` as its record.
std::unique_ptr<CEditSheet> ProbeSheet(ProbeSet& probes, int kind, CTaskRecord task = {}) {
    // The record is set before show(), so it is in place when the pages are entered. Tests declare
    // their ProbeSet before the sheet, so the sheet is destroyed first.
    auto sheet = std::make_unique<CEditSheet>(kind, nullptr, probes.Factory());
    sheet->m_Task = std::move(task);
    sheet->show();
    // A window that does not show gives only a warning here; the checks in the calling test decide
    // whether it fails.
    if (!QTest::qWaitForWindowExposed(sheet.get()))
        qWarning("the sheet did not show");
    return sheet;
}

// Gives the short name of the page's kind, not the listed name: the page listed as "Enter SQL
// Script" is EnterSql here.
QString ShownPage(const CEditSheet& sheet) {
    return QString::fromLatin1(kShortNames.at(sheet.PageKind(sheet.CurrentPageIndex())));
}

// The pick of a name as the user makes it: a click on its row.
void ClickRow(CEditSheet& sheet, int row) {
    // The item's rectangle is in viewport coordinates and the viewport receives the mouse events,
    // so the click goes there and not to the list widget itself.
    QListWidget* list = sheet.PageList();
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Where the sheet stands: the page shown (none when hidden), the list's current and selected
// rows.
QString Where(const CEditSheet& sheet) {
    // Page index and list row are separate counts: the index includes the recovery page even when
    // it is not listed, the row does not. The selected row is -1 unless exactly one row is
    // selected, so a lost or double selection shows in the text.
    CWizardPage* page = sheet.Page(sheet.CurrentPageIndex());
    const QList<QListWidgetItem*> selected = sheet.PageList()->selectedItems();
    return QStringLiteral("%1 %2 row %3 selected %4")
        .arg(ShownPage(sheet))
        .arg(page && page->isVisible() ? QStringLiteral("shown") : QStringLiteral("hidden"))
        .arg(sheet.PageList()->currentRow())
        .arg(selected.size() == 1 ? sheet.PageList()->row(selected[0]) : -1);
}

}  // namespace

// Most tests run the sheet on probe pages that write "enter", "leave" and "save" with their short
// name into a shared log and refuse on request. They clear the log just before the step they
// check, because showing the sheet and moving to a start page already fill it. Others use the real
// pages where a factory offers them, to check what the controls do to the task.
class EditSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }
    // The task list is global, so it is emptied before each test.
    void init() { g_TaskItemList.FreeTaskItemList(); }

    // Runs each kind on fresh probes and checks the listed names, the caption and the order in
    // which pages are entered. restoreMode goes into NotUseAllSoureFile and matters for kind 3
    // only, which is why that kind has two cases.
    void pageListPerKindWithEveryPageEnteredOnce() {
        struct Case {
            int kind;
            int restoreMode;
            const char* caption;
            QStringList names;
        };
        const QStringList copyNames = {"Task Name",          "Source MySQL Server",
                                       "Select Databases",   "Destination MySQL Server",
                                       "Execute SQL Script", "Task Scheduler"};
        const QStringList databaseNames = {"Task Name",           "Source Server and Database",
                                           "Select Source Items", "Destination Server and Database",
                                           "Execute SQL Script",  "Task Scheduler"};
        const QStringList restoreNames = {"Task Name", "Add Backup Files",
                                          "Destination MySQL Server", "Execute SQL Script",
                                          "Task Scheduler"};
        // Position 2 puts the recovery page between "Add Backup Files" and "Destination MySQL
        // Server", the same place it takes when it is switched on in an open sheet.
        QStringList restoreSelected = restoreNames;
        restoreSelected.insert(2, kRecovery);
        const std::vector<Case> cases = {
            {0,
             0,
             "Back up to SQL files",
             {"Task Name", "Source MySQL Server", "Select Databases", "Backup Files",
              "Upload Backup Files", "Execute SQL Script", "Task Scheduler"}},
            {1, 0, "Back up to the other server", copyNames},
            {2, 0, "Back up to the other database", databaseNames},
            {3, 0, "Restore from the backup files", restoreNames},
            {3, 1, "Restore from the backup files", restoreSelected},
            {4, 0, "Restore from the other server", copyNames},
            {5, 0, "Restore from the other database", databaseNames},
            {6,
             0,
             "Execute SQL script",
             {"Task Name", "Source MySQL Server", "Enter SQL Script", "Task Scheduler"}},
        };
        for (const Case& c : cases) {
            ProbeSet probes;
            CTaskRecord task;
            task.Type = kTaskExecuteScript;  // the sheet's kind wins
            task.NotUseAllSoureFile = c.restoreMode;
            auto sheet = ProbeSheet(probes, c.kind, task);
            const QString label = QStringLiteral("kind %1 mode %2").arg(c.kind).arg(c.restoreMode);
            QVERIFY2(sheet->ListedNames() == c.names, qPrintable(label));
            QCOMPARE(sheet->windowTitle(), QStringLiteral("Edit Task - ") + c.caption);
            QCOMPARE(sheet->m_Task.Type, c.kind);
            // Every page (the unlisted recovery page too) entered once as it was made, then
            // page 0 again as it is shown.
            std::vector<QString> entered;
            // Counts pages, not names. A restore of everything lists five names but has six pages,
            // so seven entries are expected: six from making the pages and one more for TaskName.
            for (int i = 0; i < sheet->PageCount(); ++i) {
                entered.push_back(QStringLiteral("enter ") +
                                  QString::fromLatin1(kShortNames.at(sheet->PageKind(i))));
            }
            entered.push_back(QStringLiteral("enter TaskName"));
            QCOMPARE(probes.log, entered);
            // A restore has six pages in both modes, as the recovery page exists even while its
            // name is left out. For the other kinds each page has a name.
            QCOMPARE(sheet->PageCount(), c.kind == kTaskRestoreFromFiles ? 6 : int(c.names.size()));
            QCOMPARE(Where(*sheet), QStringLiteral("TaskName shown row 0 selected 0"));
            QCOMPARE(static_cast<QLabel*>(sheet->Control(CEditSheet::kIdTitle))->text(),
                     QStringLiteral("TaskName title"));
            // Page 0 is the one shown; the pages behind it were entered but must stay hidden.
            for (int i = 1; i < sheet->PageCount(); ++i)
                QVERIFY(sheet->Page(i)->isHidden());
        }
    }

    // The pages are TaskName 0, AddBackupFiles 1, RecoveryDbs 2 and DestinationServer 3, but the
    // list skips RecoveryDbs. Row 2 must therefore open page 3, and the save must pass over page
    // 2.
    void restoreOfEverythingMapsPositionsPastTheHiddenRecoveryPage() {
        ProbeSet probes;
        auto sheet = ProbeSheet(probes, kTaskRestoreFromFiles);
        ClickRow(*sheet, 2);
        QCOMPARE(sheet->CurrentPageIndex(), 3);
        QCOMPARE(Where(*sheet), QStringLiteral("DestinationServer shown row 2 selected 2"));
        ClickRow(*sheet, 1);
        QCOMPARE(ShownPage(*sheet), QStringLiteral("AddBackupFiles"));
        probes.log.clear();
        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
        // AddBackupFiles has a "save" without an "enter" because it is the page on show when OK
        // comes. RecoveryDbs is missing altogether, as the save goes by the listed pages.
        QCOMPARE(probes.log,
                 (std::vector<QString>{"enter TaskName", "save TaskName", "save AddBackupFiles",
                                       "enter DestinationServer", "save DestinationServer",
                                       "enter ExecuteSql", "save ExecuteSql", "enter TaskScheduler",
                                       "save TaskScheduler"}));
        // The flag marks a page only while the save validates it, and it must be back to 0
        // afterwards, on the unlisted page as well.
        for (int i = 0; i < sheet->PageCount(); ++i)
            QCOMPARE(sheet->Page(i)->m_ValidateForSave, 0);
    }

    // Uses the real add-files page, whose two choices drive the list through recoveryPageToggle.
    // The list has to follow at once, with the add-files page still shown and selected.
    void restoreModeOnTheAddFilesPageListsTheRecoveryPageAtOnce() {
        CScriptedUiServices ui;
        ProbeSet probes;
        CTaskRecord task;
        task.Name = "Restore";
        CSourceFileItem file;  // the add-files page is left only with a file
        file.FileName = "full.sql";
        file.FullPath = "/backups/full.sql";
        task.SoureBackupList = {file};
        // Built here instead of through ProbeSheet, which makes probe pages only.
        auto sheet = std::make_unique<CEditSheet>(kTaskRestoreFromFiles, nullptr,
                                                  probes.RealOrProbeFactory());
        sheet->m_Task = task;
        sheet->show();
        ClickRow(*sheet, 1);
        auto* add = static_cast<CWizardAddBackupFilesPage*>(sheet->Page(1));
        QVERIFY(add->isVisible());
        const QStringList everything = sheet->ListedNames();
        QVERIFY(!everything.contains(kRecovery));
        // Clicks the control itself, so the page's own handler changes the task and sends the
        // signal.
        auto click = [&](int id) { static_cast<QAbstractButton*>(add->Control(id))->click(); };

        click(CWizardAddBackupFilesPage::kIdSelectItems);
        // The name appears in front of the destination page although the user has not left the
        // add-files page, and row 1 stays the current one.
        QCOMPARE(sheet->ListedNames().indexOf(kRecovery), 2);
        QCOMPARE(sheet->m_Task.NotUseAllSoureFile, 1);
        QCOMPARE(Where(*sheet), QStringLiteral("AddBackupFiles shown row 1 selected 1"));
        emit add->recoveryPageToggle(1);  // a second 1 lists it once
        QCOMPARE(sheet->ListedNames().count(kRecovery), 1);
        // Going there and back shows that the new row opens the recovery page and that row 1 still
        // belongs to the add-files page.
        ClickRow(*sheet, 2);
        QCOMPARE(ShownPage(*sheet), QStringLiteral("RecoveryDbs"));
        ClickRow(*sheet, 1);

        click(CWizardAddBackupFilesPage::kIdRestoreAll);
        // Taking the name out must give exactly the list from before, in the same order.
        QCOMPARE(sheet->ListedNames(), everything);
        QCOMPARE(sheet->m_Task.NotUseAllSoureFile, 0);
        // The page is no longer listed, so a further 0 has nothing to remove and must not take out
        // a neighbour.
        emit add->recoveryPageToggle(0);
        emit add->recoveryPageToggle(7);  // neither on nor off: nothing
        QCOMPARE(sheet->ListedNames(), everything);
        QCOMPARE(Where(*sheet), QStringLiteral("AddBackupFiles shown row 1 selected 1"));

        // Another kind has no recovery page to list.
        ProbeSet others;
        auto backup = ProbeSheet(others, kTaskBackupToFiles);
        const QStringList names = backup->ListedNames();
        // Any page can send the signal, so the sheet's kind decides: a backup stays with its list.
        emit others.pages[K::kSelectDbs]->recoveryPageToggle(1);
        QCOMPARE(backup->ListedNames(), names);
    }

    // A click moves the list's current row before the page is asked to leave. When the page
    // refuses, the sheet has to put the row back, so that list and page agree again.
    void aPageThatRefusesKeepsItsPlaceAndItsName() {
        ProbeSet probes;
        auto sheet = ProbeSheet(probes, kTaskBackupToFiles);
        ClickRow(*sheet, 1);
        probes.pages[K::kSourceServer]->refuse = true;
        probes.log.clear();
        ClickRow(*sheet, 3);
        QCOMPARE(Where(*sheet), QStringLiteral("SourceServer shown row 1 selected 1"));
        // Putting the row back changes the current row a second time. A second "leave" in the log
        // would mean that this change was taken for another pick of the user.
        QCOMPARE(probes.log, std::vector<QString>{"leave SourceServer"});  // no second attempt
        sheet->PageList()->setCurrentRow(4);                               // the keyboard's way
        QCOMPARE(Where(*sheet), QStringLiteral("SourceServer shown row 1 selected 1"));

        // A click beside the names keeps the name selected.
        QListWidget* list = sheet->PageList();
        const QRect last = list->visualItemRect(list->item(list->count() - 1));
        // Makes sure the point 20 pixels below the last name is still inside the viewport;
        // otherwise the next click would not land on the empty part of the list.
        QVERIFY(last.bottom() + 20 < list->viewport()->height());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          QPoint(last.center().x(), last.bottom() + 20));
        // A Ctrl+click on a selected row can take its selection away in a Qt list, which would
        // leave a page shown with no name marked.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          list->visualItemRect(list->item(1)).center());
        QCOMPARE(Where(*sheet), QStringLiteral("SourceServer shown row 1 selected 1"));

        probes.pages[K::kSourceServer]->refuse = false;
        probes.log.clear();
        ClickRow(*sheet, 3);
        QCOMPARE(Where(*sheet), QStringLiteral("BackupFiles shown row 3 selected 3"));
        QVERIFY(probes.pages[K::kSourceServer]->isHidden());
        // The old page is asked to leave before the new one is entered; the order matters, since a
        // refusal must come before anything is done to the next page.
        QCOMPARE(probes.log, (std::vector<QString>{"leave SourceServer", "enter BackupFiles"}));
    }

    // Follows three OKs: the first stops at the recovery page, the second at the scheduler page
    // and the third is accepted. Each stop must leave the sheet open on the page that refused.
    void saveStopsOnTheFirstPageThatRefusesAndShowsIt() {
        ProbeSet probes;
        auto sheet = ProbeSheet(probes, kTaskRestoreFromFiles, [] {
            CTaskRecord task;
            task.NotUseAllSoureFile = 1;
            return task;
        }());
        // Starts on a page that the first save does not reach, so the sheet has to leave it to
        // show the refusing one.
        ClickRow(*sheet, 4);  // ExecuteSql, page 4
        probes.pages[K::kRecoveryDbs]->refuse = true;
        // Refuses as well, but the first save must not get this far: only the first refusal
        // counts.
        probes.pages[K::kTaskScheduler]->refuse = true;
        probes.log.clear();
        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
        QVERIFY(sheet->isVisible());
        QCOMPARE(sheet->result(), 0);
        // RecoveryDbs is entered twice, first to be validated and then, after its refusal, to be
        // shown. Nothing after it is touched, so neither DestinationServer nor the pages behind it
        // appear.
        QCOMPARE(probes.log,
                 (std::vector<QString>{"enter TaskName", "save TaskName", "enter AddBackupFiles",
                                       "save AddBackupFiles", "enter RecoveryDbs",
                                       "save RecoveryDbs", "enter RecoveryDbs"}));
        QCOMPARE(Where(*sheet), QStringLiteral("RecoveryDbs shown row 2 selected 2"));
        QVERIFY(probes.pages[K::kExecuteSql]->isHidden());
        // The flag is cleared on the refusing page too, so that leaving it later is not treated as
        // part of a save.
        QCOMPARE(probes.pages[K::kRecoveryDbs]->m_ValidateForSave, 0);

        // The current page is validated as it stands, without entering it again.
        probes.pages[K::kRecoveryDbs]->refuse = false;
        probes.log.clear();
        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
        // RecoveryDbs is now the page on show, so it has "save" without "enter" and keeps what the
        // user typed. The closing "enter TaskScheduler" is the refusing page being shown.
        QCOMPARE(probes.log,
                 (std::vector<QString>{"enter TaskName", "save TaskName", "enter AddBackupFiles",
                                       "save AddBackupFiles", "save RecoveryDbs",
                                       "enter DestinationServer", "save DestinationServer",
                                       "enter ExecuteSql", "save ExecuteSql", "enter TaskScheduler",
                                       "save TaskScheduler", "enter TaskScheduler"}));
        QCOMPARE(Where(*sheet), QStringLiteral("TaskScheduler shown row 5 selected 5"));
        probes.pages[K::kTaskScheduler]->refuse = false;
        sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(sheet->result(), int(QDialog::Accepted));
    }

    // The first half presses OK, is refused and cancels; the second half goes through the
    // factory's slot and is accepted. Both run on the real pages, so the script page's own check
    // decides.
    void okValidatesPagesNeverVisitedAndCancelKeepsTheCallersTask() {
        CScriptedUiServices ui;
        CTaskRecord task;
        task.ID = 4;
        task.Type = kTaskExecuteScript;
        task.Name = "Nightly script";
        task.Comments = "before";
        task.SQLCmdMid = "";  // the script page was never shown: it must still refuse
        bool seen = false;
        // Set up before RunEditSheet, which does not return until its modal sheet closes. The flag
        // proves that the steps ran, as without them the later checks could pass unnoticed.
        WhenModal<CEditSheet>(
            [&](CEditSheet* sheet) {
                QCOMPARE(ShownPage(*sheet), QStringLiteral("TaskName"));
                static_cast<QPlainTextEdit*>(
                    sheet->Page(0)->Control(CWizardTaskNamePage::kIdComment))
                    ->setPlainText(QStringLiteral("after"));
                // The task name page comes first and passes with the new comment; the save then
                // stops at the script page, which has no text yet.
                sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
                QVERIFY(sheet->isVisible());
                QCOMPARE(ShownPage(*sheet), QStringLiteral("EnterSql"));
                QCOMPARE(sheet->PageList()->currentRow(),
                         sheet->ListedNames().indexOf(QStringLiteral("Enter SQL Script")));
                auto* script =
                    sheet->Page(sheet->CurrentPageIndex())->Control(CWizardEnterSqlPage::kIdScript);
                static_cast<QPlainTextEdit*>(script)->setPlainText(QStringLiteral("SELECT 1;"));
                // By now both the comment and the script differ from the caller's record, so
                // Cancel has something to throw away.
                sheet->SendCommand(CTavoCustomDialog::kIdCancelButton);
            },
            &seen);
        const CTaskRecord before = task;
        QVERIFY(!RunEditSheet(nullptr, task));
        QVERIFY(seen);
        // Compares the whole record, so that the comment accepted during the refused save is also
        // seen not to have reached the caller.
        QVERIFY(task == before);
        QCOMPARE(ui.messages.Calls().size(), 1);  // the script page's refusal

        CTaskDialogFactory factory;
        InstallWizardDialogs(factory);
        QVERIFY(factory.editTask);
        // Gives the script page a text it accepts, so OK can pass it without the page being
        // visited.
        task.SQLCmdMid = "SELECT 2;";
        WhenModal<CEditSheet>([](CEditSheet* sheet) {
            static_cast<QPlainTextEdit*>(sheet->Page(0)->Control(CWizardTaskNamePage::kIdComment))
                ->setPlainText(QStringLiteral("after"));
            sheet->SendCommand(CTavoCustomDialog::kIdOkButton);
        });
        QVERIFY(factory.editTask(nullptr, task));
        QCOMPARE(task.Comments, std::string("after"));
        QCOMPARE(task.SQLCmdMid, std::string("SELECT 2;"));
        // The save also splits the script: "SELECT 2;" becomes one statement without its
        // semicolon, while SQLCmdMid keeps the text as typed.
        QCOMPARE(task.SQLStatements.size(), size_t(1));
        QCOMPARE(task.SQLStatements[0], std::string("SELECT 2"));
        QCOMPARE(task.ID, 4);
    }

    // The notice's text is set as soon as the connection changes, but the notice itself appears
    // after kNoticeDelayMs. That leaves time for a refresh to make it needless.
    void connectionChangeShowsTheNoticeLaterAndARefreshHidesIt() {
        ProbeSet probes;
        auto sheet = ProbeSheet(probes, kTaskBackupToFiles);
        ClickRow(*sheet, 1);
        ProbePage* source = probes.pages[K::kSourceServer];
        QVERIFY(!sheet->NoticeVisible());
        emit source->connectionChanged();
        QCOMPARE(sheet->NoticeText(), QString::fromUtf8(kChangeNoticeText));
        // Half the delay is too short for the notice to appear; the check after it then waits up
        // to five seconds for it, so a slow machine does not fail the test.
        QTest::qWait(CEditSheet::kNoticeDelayMs / 2);
        QVERIFY(!sheet->Notice()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(sheet->Notice()->isVisible(), 5000);
        QVERIFY(sheet->NoticeVisible());
        QCOMPARE(sheet->Notice()->TextColor(), QColor(255, 0, 0));
        // Under the page area, within the sheet, sized to its text.
        const QRect area = sheet->Control(CEditSheet::kIdPageArea)->geometry();
        const QRect notice = sheet->Notice()->geometry();
        QVERIFY(notice.top() > area.bottom());
        QCOMPARE(notice.left(), area.left() + 11);
        QVERIFY(notice.right() <= area.right());
        // The expected width is measured without the link tags, because they are in the text but
        // are not drawn.
        QCOMPARE(notice.width(), QFontMetrics(sheet->Notice()->font())
                                     .horizontalAdvance(QString::fromUtf8(kChangeNoticeText)
                                                            .remove(QStringLiteral("<a>"))
                                                            .remove(QStringLiteral("</a>"))));
        SaveScreenshot(sheet.get(), QStringLiteral("edit-sheet-notice"));

        // The refresh is reported by the database page although the change came from the server
        // page; the sheet listens to both.
        emit probes.pages[K::kSelectDbs]->hideChangeNotice();
        QVERIFY(!sheet->Notice()->isVisible());
        // A refresh before the notice shows stops it from showing.
        emit source->connectionChanged();
        emit probes.pages[K::kSelectDbs]->hideChangeNotice();
        // Twice the delay, so a timer that was not stopped would have fired by now and shown the
        // notice.
        QTest::qWait(CEditSheet::kNoticeDelayMs * 2);
        QVERIFY(!sheet->Notice()->isVisible());

        // A script task has no database list to refresh.
        ProbeSet scriptProbes;
        auto script = ProbeSheet(scriptProbes, kTaskExecuteScript);
        emit scriptProbes.pages[K::kSourceServer]->connectionChanged();
        // The text is set without delay when there is something to tell, so an empty text is proof
        // enough and no wait is needed.
        QVERIFY(script->NoticeText().isEmpty());
    }

    // The link is a way of changing the page like a click in the list, so the page being left may
    // refuse it too.
    void theNoticeLinkGoesToTheDatabaseListThroughTheGuard() {
        ProbeSet probes;
        auto sheet = ProbeSheet(probes, kTaskBackupToDatabase);
        ClickRow(*sheet, 1);
        emit probes.pages[K::kSourceDb]->connectionChanged();
        QTRY_VERIFY_WITH_TIMEOUT(sheet->Notice()->isVisible(), 5000);
        CMyLinkStatic* notice = sheet->Notice();
        const QFontMetrics metrics(notice->font());
        // The width of the words before the link plus that of "Data" gives a point inside the
        // link's own text, whatever the font.
        const QPoint onLink(
            metrics.horizontalAdvance(QStringLiteral("Something changed, please refresh the ")) +
                metrics.horizontalAdvance(QStringLiteral("Data")),
            notice->height() / 2);
        // Counts the clicks that reached the link. Without it, a click that missed would look the
        // same as a jump that was refused.
        QSignalSpy links(notice, &QLabel::linkActivated);

        probes.pages[K::kSourceDb]->refuse = true;
        QTest::mouseClick(notice, Qt::LeftButton, {}, onLink);
        QCOMPARE(links.count(), 1);
        QCOMPARE(Where(*sheet), QStringLiteral("SourceDb shown row 1 selected 1"));

        probes.pages[K::kSourceDb]->refuse = false;
        QTest::mouseClick(notice, Qt::LeftButton, {}, onLink);
        QCOMPARE(links.count(), 2);
        // For a backup to a database the list to refresh is on the SelectItems page, where kind 0
        // has SelectDbs.
        QCOMPARE(Where(*sheet), QStringLiteral("SelectItems shown row 2 selected 2"));
        // Beside the link the notice does nothing.
        ClickRow(*sheet, 0);
        // Two pixels from the left edge lies on the plain words before the link. The sheet stands
        // on TaskName first, so an unwanted jump would show.
        QTest::mouseClick(notice, Qt::LeftButton, {}, QPoint(2, notice->height() / 2));
        QCOMPARE(Where(*sheet), QStringLiteral("TaskName shown row 0 selected 0"));
    }

    // Takes two pictures for each of the seven kinds, the first page and the one after it, with
    // real pages where the factory has them.
    void screenshotsOfTheSheetForEveryKind() {
        CScriptedUiServices ui;
        for (int kind = 0; kind < 7; ++kind) {
            ProbeSet probes;
            CTaskRecord task;
            task.Name = "Task " + std::to_string(kind + 1);
            // Restores are pictured with selected items, so their list includes the recovery page.
            task.NotUseAllSoureFile = kind == kTaskRestoreFromFiles ? 1 : 0;
            auto sheet = std::make_unique<CEditSheet>(kind, nullptr, probes.RealOrProbeFactory());
            sheet->m_Task = task;
            sheet->show();
            SaveScreenshot(sheet.get(), QStringLiteral("edit-sheet-kind-%1").arg(kind));
            ClickRow(*sheet, 1);
            SaveScreenshot(sheet.get(), QStringLiteral("edit-sheet-kind-%1-second").arg(kind));
        }
    }
};

// Uses the restore kind, the one whose list can also hold the recovery page.
BRISKLYN_UI_DIALOG("CEditSheet", wizardtest::InitializedDialog<CEditSheet>(kTaskRestoreFromFiles));

BRISKLYN_UI_TEST(EditSheetTest);
#include "EditSheetTest.moc"
