// The global option dialogs: general options (190), default data folder (191), task logs (192)
// and work for (193): what they load, check, store and reset, and Cancel through the runners.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "support/OptionDialogTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "uikit/BrowseEdit.h"
#include "wizard/options/HotKeyEdit.h"
#include "wizard/options/OptionDataFolderDlg.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/options/OptionGeneralDlg.h"
#include "wizard/options/OptionTaskLogsDlg.h"
#include "wizard/options/OptionWorkForDlg.h"

using namespace optiontest;

BRISKLYN_UI_DIALOG("COptionGeneralDlg", std::make_unique<COptionGeneralDlg>());
BRISKLYN_UI_DIALOG("COptionDataFolderDlg", std::make_unique<COptionDataFolderDlg>());
BRISKLYN_UI_DIALOG("COptionTaskLogsDlg", std::make_unique<COptionTaskLogsDlg>());
BRISKLYN_UI_DIALOG("COptionWorkForDlg", std::make_unique<COptionWorkForDlg>());

namespace {

using G = COptionGeneralDlg;

// Options that differ from the defaults in every field the general dialog shows.
CSystemOptions EditedOptions() {
    // Each call builds a fresh value, so a test can give one copy to the dialog and compare the
    // result with another. The block passes all checks of the general dialog, which lets a test
    // break one field at a time.
    CSystemOptions o;
    o.Username = "admin";
    o.Password = "s3cret-login";
    // Shown in the date list as "Mon, YYYY-MM-DD"; TimeFormat 1 below is shown as "08:00:00 PM".
    // generalLoadsAndStoresEveryOption relies on both pairings.
    o.DataFormat = 2;
    o.TimeFormat = 1;
    o.Key = 0x72;  // F3
    o.CombinationKey = kHotKeyShift | kHotKeyAlt;
    // Buffer mode must be on here: it keeps the records field enabled and checked, and the tests
    // that click Store count on that click turning it off.
    o.UseBufferMode = 1;
    o.HowmanyRecordsInBuffer = 250;
    o.Delay = 40;
    o.FileBuffSize = 4096;
    o.AutoStartup = 1;
    o.ShutdownWithRunning = 0;
    // The percentage control is hidden and the data path belongs to another dialog, so these two
    // values show whether the general dialog carries through what the user cannot edit in it.
    o.UsePercentage = 1;
    o.DataPath = "/srv/backups";
    return o;
}

// Takes the base class so that WhenModalOpens callbacks can use it too. The cast is unchecked, so
// the dialog passed in must really be a COptionGeneralDlg.
CHotKeyEdit* HotKey(CTavoCustomDialog& d) {
    return static_cast<CHotKeyEdit*>(d.Control(G::kIdHotKey));
}

}  // namespace

// Qt Test runs the private slots in the order of declaration. A slot named like a test plus
// "_data" supplies the rows for that test, and initTestCase and cleanupTestCase run once around
// all of them.
class OptionGlobalDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // The tests compare captions and messages with literal English text, so the strings must be
    // loaded before the first dialog is built. If this check fails, Qt Test skips the remaining
    // tests of the class.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    // The string table is global and would otherwise keep its contents after this class is done.
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    void generalLoadsAndStoresEveryOption() {
        CScriptedUiServices services;
        G dialog;
        // The working copy has to be filled before EnsureInitialized, because the controls are
        // expected to show its values right after that call.
        dialog.Options() = EditedOptions();
        dialog.EnsureInitialized();
        QCOMPARE(Edit(dialog, G::kIdUsername)->text(), u"admin"_qs);
        QCOMPARE(Edit(dialog, G::kIdPassword)->echoMode(), QLineEdit::Password);
        QCOMPARE(Combo(dialog, G::kIdDateFormat)->currentText(), u"Mon, YYYY-MM-DD"_qs);
        QCOMPARE(Combo(dialog, G::kIdTimeFormat)->currentText(), u"08:00:00 PM"_qs);
        // The expected text is built by QKeySequence, so the order and spelling of the modifiers
        // need not be written out here.
        QCOMPARE(HotKey(dialog)->text(), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_F3).toString());
        QVERIFY(Enabled(dialog, G::kIdRecords));
        // isHidden reports that the control itself was hidden. isVisible would not do, since it is
        // false for every control of a dialog that is not on screen.
        QVERIFY(dialog.Control(G::kIdPercentage)->isHidden());
        SaveScreenshot(&dialog, u"option-190-general"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // Comparing the whole structure also covers the values without a visible control,
        // UsePercentage and DataPath, which must come out as they went in.
        QVERIFY(dialog.Options() == EditedOptions());
        QVERIFY(services.messages.Calls().isEmpty());
    }

    // Each row gives a change to make, the message expected after OK and the id of the control
    // that should get the focus. An empty message with focus 0 marks a row in which OK must
    // succeed.
    void generalChecksInOrder_data() {
        QTest::addColumn<std::function<void(G&)>>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        // The inner lambda keeps only the pointer to the text and runs after this function has
        // returned, so callers must pass string literals or other text that lives as long.
        const auto text = [](int id, const char* value) {
            return std::function<void(G&)>(
                [id, value](G& d) { Edit(d, id)->setText(QString::fromLatin1(value)); });
        };
        // The std::function wrapper is required: Qt Test compares the type of each streamed value
        // with the type of its column, and a bare lambda has a type of its own. The int() around
        // the ids is there for the same reason. Index -1 leaves the list without a selection.
        QTest::newRow("no date format") << std::function<void(G&)>([](G& d) {
            Combo(d, G::kIdDateFormat)->setCurrentIndex(-1);
        }) << "Please select the date format."
                                        << int(G::kIdDateFormat);
        // An empty field is not read as 0. The number 0 itself is within the range, as the later
        // row "sleep 0 is valid" shows.
        QTest::newRow("empty sleep")
            << text(G::kIdSleep, "") << "Please enter a number between 0 and 99999 into Sleep time."
            << int(G::kIdSleep);
        QTest::newRow("buffer checked while Store is on")
            << text(G::kIdRecords, "0")
            << "Please enter a number between 1 and 99999 into Buffer Mode." << int(G::kIdRecords);
        // The upper limit is 2147483646, one less than the largest 32-bit signed value, while the
        // net buffer and packet fields of the dump options accept 2147483647.
        QTest::newRow("no file buffer")
            << text(G::kIdFileBuffer, "0")
            << "Please enter a number between 1 and 2147483646 into File Buffer bytes."
            << int(G::kIdFileBuffer);
        QTest::newRow("sleep 0 is valid") << text(G::kIdSleep, "0") << "" << 0;
        // The click switches Store off, since EditedOptions has it on. The emptied records field
        // would be refused with Store on, but is now left unchecked.
        QTest::newRow("buffer not checked while Store is off") << std::function<void(G&)>([](G& d) {
            Click(d, G::kIdStore);
            Edit(d, G::kIdRecords)->clear();
        }) << "" << 0;
    }
    // Every row starts from the valid EditedOptions, so a refusal can only come from the one
    // change that the row makes.
    void generalChecksInOrder() {
        QFETCH(std::function<void(G&)>, change);
        QFETCH(QString, message);
        QFETCH(int, focus);
        CScriptedUiServices services;
        G dialog;
        dialog.Options() = EditedOptions();
        VerifyOkOutcome(dialog, services, change, message, focus);
    }

    void generalStoreOffStoresAnEmptyBufferAsZero() {
        CScriptedUiServices services;
        G dialog;
        dialog.Options() = EditedOptions();
        dialog.EnsureInitialized();
        Click(dialog, G::kIdStore);
        QVERIFY(!Enabled(dialog, G::kIdRecords));
        // Setting text from code works on a disabled field too, so this reaches a state in which
        // the field is both empty and switched off.
        Edit(dialog, G::kIdRecords)->clear();
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        QCOMPARE(dialog.Options().UseBufferMode, 0);
        // The dialog was loaded with 250, so a 0 here can only come from reading the empty field
        // and not from a value left untouched.
        QCOMPARE(dialog.Options().HowmanyRecordsInBuffer, 0);
    }

    void generalHotKeyIsReadBeforeTheChecksAndCancelDropsIt() {
        CScriptedUiServices services;
        CSystemOptions options = EditedOptions();
        // The callback has to be registered before the runner is called, because the runner does
        // not return until its dialog closes. The callback must therefore also close the dialog.
        WhenModalOpens([](CTavoCustomDialog& d) {
            QTest::keyClick(HotKey(d), Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
            // 0 is below the file buffer minimum of 1, so OK fails and the dialog stays open with
            // the new hot key already in its working copy.
            Edit(d, G::kIdFileBuffer)->setText(u"0"_qs);
            PressOk(d);
            // The check failed after the hot key was taken into the working copy.
            auto& general = static_cast<G&>(d);
            // 0x4B is the code of the letter K. The modifiers are held apart from it in
            // CombinationKey.
            QCOMPARE(general.Options().Key, 0x4B);
            QCOMPARE(general.Options().CombinationKey, kHotKeyShift | kHotKeyCtrl);
            QVERIFY(d.isVisible());
            Click(d, CTavoCustomDialog::kIdCancelButton);
        });
        QVERIFY(!RunGeneralOptions(nullptr, options));
        // By now the dialog's own copy held the new hot key, so equality shows that the runner
        // hands nothing back to the caller on Cancel.
        QVERIFY(options == EditedOptions());
        // The single message comes from the failed OK; Cancel runs no checks and adds none.
        QCOMPARE(services.messages.Calls().size(), 1);
    }

    void generalHotKeyKeepsACodeItCannotShowAndTakesTheNextKey() {
        CScriptedUiServices services;
        G dialog;
        dialog.Options().Key = 0x120;  // only the low byte counts: 0x20, the space bar
        // Masked in the same way: 0x102 keeps its low byte 0x02, which is expected to be
        // kHotKeyCtrl.
        dialog.Options().CombinationKey = 0x102;
        dialog.EnsureInitialized();
        PressOk(dialog);
        QCOMPARE(dialog.Options().Key, 0x20);
        QCOMPARE(dialog.Options().CombinationKey, kHotKeyCtrl);

        // Starts from default options, so the stored result comes from the typed keys alone.
        G typed;
        typed.EnsureInitialized();
        // Three presses of which only the second counts. A lone modifier sets no key, Alt+F12 is
        // taken, and the unknown Space must leave Alt+F12 in place instead of clearing it.
        QTest::keyClick(HotKey(typed), Qt::Key_Control, Qt::ControlModifier);  // modifier alone
        QTest::keyClick(HotKey(typed), Qt::Key_F12, Qt::AltModifier);
        QTest::keyClick(HotKey(typed), Qt::Key_Space);  // not a key the table knows
        PressOk(typed);
        // The function key codes are consecutive: F3 is 0x72, so F12 is 0x72 + 9 = 0x7B.
        QCOMPARE(typed.Options().Key, 0x7B);
        QCOMPARE(typed.Options().CombinationKey, kHotKeyAlt);
        // Backspace is the way to remove the hot key. It is not recorded as a key itself: the code
        // becomes 0 and the field shows "None".
        QTest::keyClick(HotKey(typed), Qt::Key_Backspace);
        QCOMPARE(HotKey(typed)->VirtualKey(), 0);
        QCOMPARE(HotKey(typed)->text(), u"None"_qs);
    }

    void generalResetRestoresItsOwnFieldsOnly() {
        CScriptedUiServices services;
        G dialog;
        dialog.Options() = EditedOptions();
        dialog.EnsureInitialized();
        Click(dialog, COptionDialog::kIdReset);
        QCOMPARE(Edit(dialog, G::kIdPassword)->text(), QString());
        // Buffer mode is off by default, so a reset must also update the fields that depend on it
        // and not just the check boxes.
        QVERIFY(!Enabled(dialog, G::kIdRecords));
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // Starts from the defaults and then names the exceptions, so any other field that the
        // reset forgets makes the comparison fail.
        CSystemOptions expected;
        expected.UsePercentage = 1;          // not reset
        expected.DataPath = "/srv/backups";  // not this dialog's
        QVERIFY(dialog.Options() == expected);
    }

    void dataFolder() {
        // The directory is removed together with its contents at the end of the test, including
        // the folders that the dialog creates in it.
        QTemporaryDir dir;
        const QString base = dir.path();
        // An ordinary file cannot contain a folder, so a path below it is well formed and absolute
        // but impossible to create.
        QFile file(base + u"/plain-file"_qs);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        struct TCase {
            const char* name;
            QString text;
            bool accepted;
            QString createdFolder;  // must exist afterwards
        };
        // The first case ends in a slash on purpose: the stored text must keep it, while the
        // created folder is looked up without it. Only the accepted cases have a folder to look
        // for.
        const TCase cases[] = {
            {"missing parents created, text kept as typed", base + u"/a/b/c/"_qs, true,
             base + u"/a/b/c"_qs},
            {"existing folder", base, true, base},
            {"relative path refused", u"relative-backups/x"_qs, false, QString()},
            {"below a file refused", base + u"/plain-file/sub"_qs, false, QString()},
            {"empty refused", QString(), false, QString()},
        };
        // Services and dialog are new for each case, so the messages counted in one case cannot
        // come from an earlier one. The loop has no Qt Test rows, which is why the case name is
        // passed to QVERIFY2.
        for (const TCase& c : cases) {
            CScriptedUiServices services;
            COptionDataFolderDlg dialog;
            // A recognisable old value tells "left unchanged" apart from "emptied" when the typed
            // text is refused.
            dialog.Folder() = "/kept/when/refused";
            dialog.EnsureInitialized();
            SetText(dialog, COptionDataFolderDlg::kIdFolder, c.text);
            PressOk(dialog);
            QVERIFY2(Accepted(dialog) == c.accepted, c.name);
            if (c.accepted) {
                QCOMPARE(QString::fromStdString(dialog.Folder()), c.text);
                QVERIFY2(QFileInfo(c.createdFolder).isDir(), c.name);
                QVERIFY(services.messages.Calls().isEmpty());
            } else {
                QCOMPARE(dialog.Folder(), std::string("/kept/when/refused"));
                QCOMPARE(
                    MessageTexts(services),
                    QStringList{
                        u"Please select or enter a valid folder into Default Data Folder."_qs});
            }
        }
        // A relative path would be created below the working directory of the test process,
        // outside the temporary directory, so this makes sure that it was refused before anything
        // was created.
        QVERIFY(!QFileInfo::exists(u"relative-backups"_qs));
    }

    void dataFolderResetAndBrowse() {
        QTemporaryDir dir;
        // Points the user's documents folder at the temporary directory, so the default that Reset
        // fills in is known and does not depend on the machine. It must be set before Reset is
        // clicked.
        qputenv("XDG_DOCUMENTS_DIR", dir.path().toUtf8());
        CScriptedUiServices services;
        COptionDataFolderDlg dialog;
        dialog.EnsureInitialized();
        Click(dialog, COptionDialog::kIdReset);
        QCOMPARE(Edit(dialog, COptionDataFolderDlg::kIdFolder)->text(), dir.path());
        // The answer is queued first because triggering the browse action asks for the folder at
        // once.
        services.files.Answer(dir.filePath(u"chosen"_qs));
        static_cast<CBrowseEdit*>(dialog.Control(COptionDataFolderDlg::kIdFolder))
            ->BrowseAction()
            ->trigger();
        QCOMPARE(services.files.Calls().size(), 1);
        QCOMPARE(services.files.Calls()[0].kind, u"folder"_qs);
        QCOMPARE(services.files.Calls()[0].caption, u"Please choose a directory:"_qs);
        QCOMPARE(Edit(dialog, COptionDataFolderDlg::kIdFolder)->text(), dir.filePath(u"chosen"_qs));
        // The variable belongs to the whole process, so it is removed again before other tests
        // run.
        qunsetenv("XDG_DOCUMENTS_DIR");
        SaveScreenshot(&dialog, u"option-191-data-folder"_qs);
    }

    void taskLogs_data() {
        QTest::addColumn<int>("radio");
        QTest::addColumn<QString>("days");
        QTest::addColumn<QString>("logs");
        QTest::addColumn<QString>("message");
        using T = COptionTaskLogsDlg;
        // Both numbers are left empty to show that neither is looked at when logs are kept without
        // limit.
        QTest::newRow("unlimited checks nothing") << int(T::kIdUnlimited) << ""
                                                  << ""
                                                  << "";
        QTest::newRow("expired days") << int(T::kIdExpired) << "0"
                                      << ""
                                      << "Please enter a number between 1 and 99999 into Expired "
                                         "days.";
        // Only the number of the chosen rule is checked: 12 days are valid, and the empty log
        // count does not matter.
        QTest::newRow("expired ignores logs") << int(T::kIdExpired) << "12"
                                              << ""
                                              << "";
        QTest::newRow("oldest logs") << int(T::kIdKeepOldest) << "5"
                                     << ""
                                     << "Please enter a number between 1 and 99999 into Log "
                                        "Numbers.";
    }
    void taskLogs() {
        QFETCH(int, radio);
        QFETCH(QString, days);
        QFETCH(QString, logs);
        QFETCH(QString, message);
        using T = COptionTaskLogsDlg;
        CScriptedUiServices services;
        T dialog;
        // Opens with the count rule, so each row begins with Logs enabled and Days disabled, and
        // the click then has to swap them, disable both or, for the count rule itself, change
        // nothing.
        dialog.DeleteLogMethod = kKeepLogsByCount;
        dialog.DeleteLogNumberByDays = 9;
        dialog.DeleteLogNumberByTimes = 8;
        dialog.EnsureInitialized();
        QVERIFY(Enabled(dialog, T::kIdLogs) && !Enabled(dialog, T::kIdDays));
        Click(dialog, radio);
        QCOMPARE(Enabled(dialog, T::kIdDays), radio == T::kIdExpired);
        QCOMPARE(Enabled(dialog, T::kIdLogs), radio == T::kIdKeepOldest);
        Edit(dialog, T::kIdDays)->setText(days);
        Edit(dialog, T::kIdLogs)->setText(logs);
        PressOk(dialog);
        QCOMPARE(MessageTexts(services), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(Accepted(dialog), message.isEmpty());
        // Two rows get this far: Unlimited, stored as 0, and Expired with 12 days, stored as 1.
        // The count row is refused, so an accepted row for it would need its own expected value.
        if (message.isEmpty())
            QCOMPARE(dialog.DeleteLogMethod, radio == T::kIdUnlimited ? 0 : 1);
    }

    void taskLogsResetAndCancel() {
        CScriptedUiServices services;
        // All three differ from what Reset fills in, so a value slipping through on Cancel would
        // be noticed. The two numbers also differ from each other, which reveals a swap of the
        // equally typed runner arguments.
        int32_t method = kDeleteLogsByDays, byTimes = 3, byDays = 4;
        WhenModalOpens([](CTavoCustomDialog& d) {
            Click(d, COptionDialog::kIdReset);
            QVERIFY(Checked(d, COptionTaskLogsDlg::kIdUnlimited));
            QCOMPARE(Edit(d, COptionTaskLogsDlg::kIdDays)->text(), u"30"_qs);
            SaveScreenshot(&d, u"option-192-task-logs"_qs);
            Click(d, CTavoCustomDialog::kIdCancelButton);
        });
        QVERIFY(!RunTaskLogOptions(nullptr, method, byTimes, byDays));
        QCOMPARE(method, kDeleteLogsByDays);
        QCOMPARE(byTimes, 3);
        QCOMPARE(byDays, 4);
        // The callback is registered again for the second run, this time ending in OK, so that the
        // same reset now has to reach the caller's variables.
        WhenModalOpens([](CTavoCustomDialog& d) {
            Click(d, COptionDialog::kIdReset);
            PressOk(d);
        });
        QVERIFY(RunTaskLogOptions(nullptr, method, byTimes, byDays));
        QCOMPARE(method, kKeepAllLogs);
        QCOMPARE(byTimes, 30);
        QCOMPARE(byDays, 30);
    }

    void workFor() {
        using W = COptionWorkForDlg;
        const QString restart =
            u"You have already changed the Work For options.\n\nPlease close the application "
            u"and restart up it."_qs;
        struct TCase {
            const char* name;
            int32_t opened;
            int click;  // 0: none
            int32_t stored;
            bool told;
        };
        // The restart message depends on whether the stored value differs from the opened one, not
        // on whether something was clicked: from 1, clicking All Users stores 1 and says nothing,
        // while Reset stores 0 and tells the user.
        const TCase cases[] = {
            {"other value", 0, W::kIdAllUsers, 1, true},
            {"same value again", 1, W::kIdAllUsers, 1, false},
            {"untouched", 1, 0, 1, false},
            {"reset to default", 1, COptionDialog::kIdReset, 0, true},
        };
        for (const TCase& c : cases) {
            CScriptedUiServices services;
            W dialog;
            dialog.WorkForUser = c.opened;
            dialog.EnsureInitialized();
            // The caption is completed at run time with the name of the logged-in user, so the
            // expected text has to be put together in the same way.
            QCOMPARE(Button(dialog, W::kIdOnlyForMe)->text(),
                     u"Only for me ("_qs + CurrentLoginName() + u")"_qs);
            if (c.click)
                Click(dialog, c.click);
            PressOk(dialog);
            QVERIFY2(Accepted(dialog), c.name);
            QCOMPARE(dialog.WorkForUser, c.stored);
            QCOMPARE(MessageTexts(services), c.told ? QStringList{restart} : QStringList{});
            if (c.told)
                QCOMPARE(services.messages.Calls()[0].style, unsigned(kMbOk | kMbIconInformation));
        }
        // With an empty name the caption comparison above would still hold, as "Only for me ()" on
        // both sides, so the name is checked separately.
        QVERIFY(!CurrentLoginName().isEmpty());
        W shown;
        SaveScreenshot(&shown, u"option-193-work-for"_qs);
    }
};

// Because the Q_OBJECT class is defined in a .cpp file, the generated .moc file has to be included
// after the class.
BRISKLYN_UI_TEST(OptionGlobalDialogsTest);
#include "OptionGlobalDialogsTest.moc"
