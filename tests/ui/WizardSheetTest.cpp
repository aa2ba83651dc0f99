// The task wizard: pages per task type, Next and Back with the restore task's two paths, the
// step caption, refusing pages, the task defaults, and the checked caption format.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <vector>

#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "support/WizardProbePages.h"
#include "support/WizardTestSupport.h"
#include "uikit/ControlIds.h"
#include "uikit/XmlDoc.h"
#include "wizard/sheet/CheckedFormat.h"
#include "wizard/sheet/WizardSheet.h"

namespace {

using K = WizardPageKind;
using wizardtest::kShortNames;
using wizardtest::ProbePage;
using wizardtest::ProbeSet;

// Works only while the sheet is on a page. After Finish the index equals PageCount(), which
// belongs to no page. A kind without a short name makes at() throw.
QString CurrentName(const CWizardSheet& sheet) {
    return QString::fromLatin1(kShortNames.at(sheet.PageKind(sheet.CurrentPageIndex())));
}

// The cast is not checked, so the id must belong to a push button; LabelText() asks the same for
// labels.
QString ButtonText(CWizardSheet& sheet, int id) {
    return static_cast<QPushButton*>(sheet.Control(id))->text();
}

QString LabelText(CWizardSheet& sheet, int id) {
    return static_cast<QLabel*>(sheet.Control(id))->text();
}

// What one step of the wizard shows: the page, the caption, button 1, Back's state.
QString Shown(CWizardSheet& sheet) {
    // Joins the four parts so that one comparison covers them all, for example "TaskName|Type 6 -
    // Step 1 of 5|&Next >|B". The last letter is B when Back is enabled and - when it is not.
    return CurrentName(sheet) + u'|' + sheet.windowTitle() + u'|' +
           ButtonText(sheet, CTavoCustomDialog::kIdOkButton) + u'|' +
           (sheet.Control(CWizardSheet::kIdBack)->isEnabled() ? u'B' : u'-');
}

}  // namespace

// Most tests give the sheet probe pages, which record when they are entered or left and can be
// told to refuse, so the sheet's navigation is tested apart from the real pages.
class WizardSheetTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { wizardtest::ClearProgramState(); }
    // The default task name depends on the tasks in the global list, so every test starts with an
    // empty one.
    void init() { g_TaskItemList.FreeTaskItemList(); }

    void pagesOfEveryTypeWithStepsAndFinish() {
        // Indexed by the task type, 0 to 6. Each row is the path walked with Next and not the full
        // set of pages: type 3 owns nine pages but visits eight.
        const std::vector<std::vector<const char*>> expected = {
            {"Welcome", "TaskName", "SourceServer", "SelectDbs", "BackupFiles", "UploadFiles",
             "ExecuteSql", "TaskScheduler", "TaskInformation"},
            {"Welcome", "TaskName", "SourceServer", "SelectDbs", "DestinationServer", "ExecuteSql",
             "TaskScheduler", "TaskInformation"},
            {"Welcome", "TaskName", "SourceDb", "SelectItems", "DestinationDb", "ExecuteSql",
             "TaskScheduler", "TaskInformation"},
            {"Welcome", "TaskName", "AddBackupFiles", "BackupFilesView", "DestinationServer",
             "ExecuteSql", "TaskScheduler", "TaskInformation"},  // restoring everything
            {"Welcome", "TaskName", "SourceServer", "SelectDbs", "DestinationServer", "ExecuteSql",
             "TaskScheduler", "TaskInformation"},
            {"Welcome", "TaskName", "SourceDb", "SelectItems", "DestinationDb", "ExecuteSql",
             "TaskScheduler", "TaskInformation"},
            {"Welcome", "TaskName", "SourceServer", "EnterSql", "TaskScheduler", "TaskInformation"},
        };
        for (int type = 0; type < 7; ++type) {
            ProbeSet probes;
            CWizardSheet sheet(type, QStringLiteral("Type %1").arg(type), nullptr,
                               probes.Factory());
            sheet.EnsureInitialized();
            const auto& names = expected[size_t(type)];
            // Welcome is not counted as a step, so nine visited pages give "Step 1 of 8" to "Step
            // 8 of 8".
            const int steps = int(names.size()) - 1;
            QCOMPARE(sheet.PageCount(), type == kTaskRestoreFromFiles ? 9 : int(names.size()));
            for (int step = 0; step <= steps; ++step) {
                // The welcome page has a fixed caption without the task type or a number.
                const QString caption =
                    step == 0
                        ? QStringLiteral("Create a New Task")
                        : QStringLiteral("Type %1 - Step %2 of %3").arg(type).arg(step).arg(steps);
                const QString button =
                    step == steps ? QStringLiteral("&Finish") : QStringLiteral("&Next >");
                QCOMPARE(Shown(sheet), QString::fromLatin1(names[size_t(step)]) + u'|' + caption +
                                           u'|' + button + u'|' + (step > 0 ? u'B' : u'-'));
                QCOMPARE(LabelText(sheet, CWizardSheet::kIdTitle),
                         QString::fromLatin1(names[size_t(step)]) + QStringLiteral(" title"));
                // On the last step the same button finishes the wizard, so the loop ends with an
                // accepted sheet.
                sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
            }
            QCOMPARE(sheet.result(), int(QDialog::Accepted));
            // After Finish the index stands one past the last page.
            QCOMPARE(sheet.CurrentPageIndex(), sheet.PageCount());
        }
    }

    // Pages 3 and 4 exclude each other: restore mode 0 jumps from 2 to 4, mode 1 goes from 2 to 3
    // and then over 4 to 5. The step numbers run on without a gap either way, so page 4 in mode 0
    // and page 3 in mode 1 are both step 3.
    void restoreTaskTakesOneOfItsTwoPathsAndBackMirrorsIt() {
        struct Case {
            int restoreMode;
            std::vector<int> forward;
            std::vector<int> numbers;
        };
        const std::vector<Case> cases = {
            {0, {0, 1, 2, 4, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}},
            {1, {0, 1, 2, 3, 5, 6, 7, 8}, {0, 1, 2, 3, 4, 5, 6, 7}},
        };
        for (const Case& c : cases) {
            ProbeSet probes;
            CWizardSheet sheet(kTaskRestoreFromFiles, QStringLiteral("Restore"), nullptr,
                               probes.Factory());
            sheet.EnsureInitialized();
            // Set before the walk begins, because the choice takes effect when Next leaves that
            // page.
            probes.pages[K::kAddBackupFiles]->restoreMode = c.restoreMode;
            std::vector<int> visited;
            std::vector<int> numbers;
            for (size_t i = 0; i < c.forward.size(); ++i) {
                visited.push_back(sheet.CurrentPageIndex());
                numbers.push_back(sheet.StepNumber());
                // Checked on every page: the total is 7 from the start, the eight pages of one
                // path less Welcome, although the sheet holds nine.
                QCOMPARE(sheet.StepCount(), 7);
                // Not pressed on the last page, where it would finish the wizard and leave no page
                // to go back from.
                if (i + 1 < c.forward.size())
                    sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
            }
            QCOMPARE(visited, c.forward);
            QCOMPARE(numbers, c.numbers);
            QCOMPARE(sheet.windowTitle(), QStringLiteral("Restore - Step 7 of 7"));
            std::vector<int> backward;
            while (sheet.CurrentPageIndex() > 0) {
                // Inserting at the front puts the way back into forward order, so it can be
                // compared with the same list. Page 0 ends the loop and is added after it.
                backward.insert(backward.begin(), sheet.CurrentPageIndex());
                sheet.SendCommand(CWizardSheet::kIdBack);
            }
            backward.insert(backward.begin(), sheet.CurrentPageIndex());
            QCOMPARE(backward, c.forward);
        }
    }

    // Two clicks lead from Welcome over TaskName to SourceServer, which then refuses the third.
    void refusingPageKeepsPageCaptionAndButtons() {
        ProbeSet probes;
        CWizardSheet sheet(kTaskExecuteScript, QStringLiteral("Script"), nullptr, probes.Factory());
        sheet.EnsureInitialized();
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        probes.pages[K::kSourceServer]->refuse = true;
        const QString before = Shown(sheet);
        const QString title = LabelText(sheet, CWizardSheet::kIdTitle);
        // Cleared so that the log holds the refused click alone.
        probes.log.clear();
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(Shown(sheet), before);
        QCOMPARE(LabelText(sheet, CWizardSheet::kIdTitle), title);
        QVERIFY(!probes.pages[K::kSourceServer]->isHidden());
        // The page was asked to leave and no other page was entered, so the refusal comes before
        // anything changes on screen.
        QCOMPARE(probes.log, std::vector<QString>{QStringLiteral("leave SourceServer")});
        QCOMPARE(sheet.result(), 0);
    }

    // A probe page's edit is tied to the task's Comments: Next writes the typed text there, and
    // Back does not.
    void backStoresNothingAndPagesKeepWhatWasTyped() {
        ProbeSet probes;
        CWizardSheet sheet(kTaskExecuteScript, QStringLiteral("Script"), nullptr, probes.Factory());
        // Set before EnsureInitialized(), so the value is there when the pages are first entered.
        sheet.m_Task.Comments = "stored";
        sheet.EnsureInitialized();
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);  // TaskName
        ProbePage* name = probes.pages[K::kTaskName];
        name->edit->setText(QStringLiteral("typed"));
        probes.log.clear();
        sheet.SendCommand(CWizardSheet::kIdBack);
        // No "leave" entry: Back goes to the earlier page without asking the current one, so
        // unfinished input can't hold the user there.
        QCOMPARE(probes.log, std::vector<QString>{QStringLiteral("enter Welcome")});
        QCOMPARE(sheet.m_Task.Comments, std::string("stored"));
        QVERIFY(name->isHidden());
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(name->edit->text(), QStringLiteral("typed"));  // not reloaded
        // The task still said "stored" when the page came back with "typed" in its edit; only this
        // Next brings the two together.
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(sheet.m_Task.Comments, std::string("typed"));  // stored by Next
    }

    // Leaving TaskName succeeds but entering SourceServer does not. The index has moved on to 2 by
    // then, while the caption remains that of step 1 and every page is hidden. Back starts from
    // that index and shows page 1 again.
    void pageThatWillNotBeEnteredLeavesTheAreaEmptyUntilBack() {
        ProbeSet probes;
        CWizardSheet sheet(kTaskExecuteScript, QStringLiteral("Script"), nullptr, probes.Factory());
        sheet.EnsureInitialized();
        probes.pages[K::kSourceServer]->enterResult = false;
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        // Taken on TaskName, before the click that fails.
        const QString caption = sheet.windowTitle();
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(sheet.CurrentPageIndex(), 2);
        for (int i = 0; i < sheet.PageCount(); ++i)
            QVERIFY(sheet.Page(i)->isHidden());
        QCOMPARE(sheet.windowTitle(), caption);
        sheet.SendCommand(CWizardSheet::kIdBack);
        QCOMPARE(sheet.CurrentPageIndex(), 1);
        QVERIFY(!sheet.Page(1)->isHidden());
    }

    // Cancel neither leaves nor enters a page, so the log stays empty and the typed text never
    // reaches the task.
    void cancelStoresNothing() {
        ProbeSet probes;
        CWizardSheet sheet(kTaskExecuteScript, QStringLiteral("Script"), nullptr, probes.Factory());
        sheet.EnsureInitialized();
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        probes.pages[K::kTaskName]->edit->setText(QStringLiteral("typed"));
        probes.log.clear();
        sheet.SendCommand(CTavoCustomDialog::kIdCancelButton);
        QCOMPARE(sheet.result(), int(QDialog::Rejected));
        QVERIFY(probes.log.empty());
        QVERIFY(sheet.m_Task.Comments.empty());
    }

    // The options supply the folder and the FTP connection of a new task, and the task list
    // supplies its name.
    void taskDefaultsFromTheOptionsAndTheTaskList() {
        CSystemOptions options;
        options.FTPConnect.Host = "ftp.example";
        options.FTPConnect.Port = 2121;
        struct Case {
            std::string dataPath;
            std::string samePath;
        };
        // Without a default folder (the options' default) no path is made up: not "/Backup.sql".
        for (const Case& c :
             {Case{"/bk", "/bk/Backup.sql"}, Case{"/bk/", "/bk//Backup.sql"}, Case{"", ""}}) {
            options.DataPath = c.dataPath;
            // The options have to be in place before the sheet sets up its task from them.
            g_SystemOptions.Assign(options);
            ProbeSet probes;
            CWizardSheet sheet(kTaskBackupToFiles, QStringLiteral("Backup"), nullptr,
                               probes.Factory());
            sheet.EnsureInitialized();
            QCOMPARE(sheet.m_Task.Type, int(kTaskBackupToFiles));
            QCOMPARE(sheet.m_Task.BackupFilesOptions.DataToNewPath, c.dataPath);
            QCOMPARE(sheet.m_Task.BackupFilesOptions.DataToSameFilePath, c.samePath);
            QVERIFY(sheet.m_Task.BackupFilesOptions.FtpConnect == options.FTPConnect);
        }

        // Five tasks, two of them deleted. The name expected below is "Task 6", so deleted tasks
        // count as well: the three live ones alone would lead to "Task 4".
        for (int id = 0; id < 5; ++id) {
            CTaskRecord task;
            task.ID = id;
            task.Deleted = id < 2 ? 1 : 0;
            QVERIFY(g_TaskItemList.AddTaskItem(CTaskListItem(task)));
        }
        ProbeSet probes;
        CWizardSheet named(kTaskExecuteScript, QStringLiteral("Script"), nullptr, probes.Factory());
        named.EnsureInitialized();
        QCOMPARE(named.m_Task.Name, std::string("Task 6"));
        CWizardSheet prefilled(kTaskExecuteScript, QStringLiteral("Script"), nullptr,
                               probes.Factory());
        // The default name is given only to a task that has none when the sheet is initialized.
        prefilled.m_Task.Name = "Kept";
        prefilled.EnsureInitialized();
        QCOMPARE(prefilled.m_Task.Name, std::string("Kept"));
    }

    // This sheet gets no probe factory, so it creates the program's real pages.
    void theWizardShowsOnlyThePagesThatExist() {
        // The program's pages of a backup, in the table's order, without a kind that has no
        // page class (yet).
        std::vector<K> existing;
        wizardtest::TestSheet probe;
        for (K kind : WizardPagesOfType(kTaskBackupToFiles)) {
            // A null result means that the kind has no page class, and the sheet is expected to
            // leave it out too.
            if (CreateWizardPage(kind, probe))
                existing.push_back(kind);
        }
        // Without a lower limit the comparison below would also pass if hardly any page could be
        // created.
        QVERIFY(existing.size() >= 7);
        CWizardSheet sheet(kTaskBackupToFiles, QStringLiteral("Back up to SQL files"));
        sheet.EnsureInitialized();
        std::vector<K> kinds;
        for (int i = 0; i < sheet.PageCount(); ++i)
            kinds.push_back(sheet.PageKind(i));
        QCOMPARE(kinds, existing);
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        // The number of steps follows the pages really created, again without Welcome.
        QCOMPARE(sheet.windowTitle(),
                 QStringLiteral("Back up to SQL files - Step 1 of %1").arg(existing.size() - 1));
        QCOMPARE(LabelText(sheet, CWizardSheet::kIdTitle), QStringLiteral("Task Name"));
        SaveScreenshot(&sheet, QStringLiteral("wizard-sheet-task-name"));
    }

    // The values are always a text and two numbers, so a format fits only with %s, %d, %d in that
    // order; %% is a plain percent sign and uses no value.
    void formatsAreFilledOnlyWhenTheyFitTheirValues() {
        struct Case {
            const char* format;
            bool fits;
            const char* result;
        };
        const Case cases[] = {
            {"%s - Step %d of %d", true, "Backup - Step 2 of 7"},
            {"%s: %d/%d (100%%)", true, "Backup: 2/7 (100%)"},
            {"Step %d of %d", false, ""},      // a value left over
            {"%d %s %d", false, ""},           // kinds out of order
            {"%s %d %d %d", false, ""},        // a placeholder without a value
            {"%s %n %d %d", false, ""},        // not ours
            {"%s - Step %d of %", false, ""},  // cut off
        };
        for (const Case& c : cases) {
            // The starting text shows that a format that doesn't fit leaves the output as it was,
            // so a caller can put its fallback there beforehand.
            QString out = QStringLiteral("unchanged");
            QCOMPARE(FillFormat(QString::fromLatin1(c.format), {"Backup", 2, 7}, out), c.fits);
            QCOMPARE(out, c.fits ? QString::fromLatin1(c.result) : QStringLiteral("unchanged"));
        }
    }

    // The sheet's caption entry has two lines: the first is the welcome caption, the second the
    // format for the steps. Here the second puts the number before the text, so it doesn't fit and
    // the built-in format gives "Script - Step 1 of 5". The first line is good and still used.
    void damagedOrMissingSheetTextsFallBackToBuiltInOnes() {
        // The first section of a name wins, so the program's own MID_209 must be gone before the
        // damaged one is added.
        g_UiStringTable.Clear();
        CXmlDoc doc(
            QStringLiteral("<UiString><MID_209><Ctrl209><Lang409>Start here\nStep %d: %s"
                           "</Lang409></Ctrl209></MID_209></UiString>"));
        g_UiStringTable.AddFromDocument(doc);
        ProbeSet probes;
        CWizardSheet sheet(kTaskExecuteScript, QStringLiteral("Script"), nullptr, probes.Factory());
        sheet.EnsureInitialized();
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Start here"));
        // The section has no entry for the button, so its built-in text appears.
        QCOMPARE(ButtonText(sheet, CTavoCustomDialog::kIdOkButton), QStringLiteral("&Next >"));
        sheet.SendCommand(CTavoCustomDialog::kIdOkButton);
        QCOMPARE(sheet.windowTitle(), QStringLiteral("Script - Step 1 of 5"));
        // Puts the program's texts back for the tests that follow, because initTestCase() loads
        // them only once.
        QVERIFY(wizardtest::LoadProgramUiStrings());
    }

    void screenshotsOfTheWizard() {
        // Drops the folder and FTP settings left by the test of the task defaults.
        g_SystemOptions.Assign(CSystemOptions{});
        for (int type : {kTaskBackupToFiles, kTaskExecuteScript}) {
            CWizardSheet sheet(type, QStringLiteral("Back up to SQL files"));
            sheet.EnsureInitialized();
            SaveScreenshot(&sheet, QStringLiteral("wizard-sheet-welcome-%1").arg(type));
        }
    }
};

BRISKLYN_UI_DIALOG("CWizardSheet",
                   wizardtest::InitializedDialog<CWizardSheet>(kTaskExecuteScript,
                                                               QStringLiteral("Script")));

BRISKLYN_UI_TEST(WizardSheetTest);
#include "WizardSheetTest.moc"
