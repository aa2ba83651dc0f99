// The per-task option dialogs: full-backup cadence (206), backup files (205), compression (202),
// dump options (204) and restore options (266); their checks, groups, resets, the fields they
// pass through, and Cancel through the runners.
#include <QSlider>
#include <QTest>
#include <functional>

#include "support/OptionDialogTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "wizard/options/OptionBackupDlg.h"
#include "wizard/options/OptionBackupFileDlg.h"
#include "wizard/options/OptionCompressionDlg.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/options/OptionMysqlAdvDlg.h"
#include "wizard/options/OptionRestoreAdvDlg.h"

using namespace optiontest;

BRISKLYN_UI_DIALOG("COptionBackupDlg", std::make_unique<COptionBackupDlg>());
BRISKLYN_UI_DIALOG("COptionBackupFileDlg", std::make_unique<COptionBackupFileDlg>());
BRISKLYN_UI_DIALOG("COptionCompressionDlg", std::make_unique<COptionCompressionDlg>());
BRISKLYN_UI_DIALOG("COptionMysqlAdvDlg", std::make_unique<COptionMysqlAdvDlg>());
BRISKLYN_UI_DIALOG("COptionRestoreAdvDlg", std::make_unique<COptionRestoreAdvDlg>());

namespace {

using F = COptionBackupFileDlg;
using C = COptionCompressionDlg;
using A = COptionMysqlAdvDlg;

// A block that passes the dialog's checks, with the deletion rule by days switched on. The check
// rows depend on that: "days 0" is refused only because this rule is active.
CBackupFilesBlock EditedFiles() {
    CBackupFilesBlock b;
    b.SplitFileWith = 1;
    b.SplitFileWithNoNameFormat = "%DATABASE%_nightly";
    b.CreateNewFolderStoringFiles = 0;
    b.DeleteBackupFileByDays = 1;
    b.DeleteBuckupFileNumberByDays = 14;
    // This number belongs to the rule that is off, and it still has to survive loading and
    // storing.
    b.DeleteBuckupFileNumberByTimes = 3;
    // Fields of other pages that the dialog must leave alone.
    b.DataToNewPath = "/srv/backups";
    b.UseCompress = 1;
    b.Compress.Level = 2;
    b.FtpConnect.Host = "ftp.example.org";
    b.Email.Subject = "nightly";
    return b;
}

CDumpAdvancedSettings EditedDump() {
    CDumpAdvancedSettings s;
    s.FlushTables = 1;
    s.QuoteWithSimplePoint = 0;
    s.SetNetBuffer = 1;
    // The largest accepted value, while MaxPacketSize below is the smallest, 0. A plain load and
    // OK therefore exercises both ends of the range.
    s.NetBufferLength = 2147483647;
    s.SetMaxPacket = 1;
    s.MaxPacketSize = 0;
    s.UseSelectFromWhere = 1;
    s.Where = "id > 10";
    s.FieldsEnclosed = "`";
    // An empty text is accepted here only because its check box is off; with the box on, an empty
    // text of this kind is refused.
    s.UseLinesTerminated = 0;
    s.LinesTerminated = "";
    s.MultipleRowNumber = 500;
    s.MakeNewSSFromOriginalSS = 1;
    s.IncludeMasterHostAndPort = 1;
    s.UseCompatible = 1;  // hidden pair
    // Appears as "oracle" in the list of compatible modes, although the list itself is hidden.
    s.CompatibleOptions = 4;
    s.StatementsWithComments = 0;
    return s;
}

}  // namespace

// The tests share nothing but the loaded string table. Each builds its own dialogs and blocks, so
// one can be changed or run alone without affecting the others.
class OptionTaskDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    void backupCadence() {
        using B = COptionBackupDlg;
        CScriptedUiServices services;
        {
            B dialog;
            // 0 is below the minimum of 1. This dialog checks its number whichever choice is
            // selected, unlike the deletion numbers of the backup file dialog, which are checked
            // only while their rule is on.
            dialog.Count = 0;
            dialog.EnsureInitialized();
            QVERIFY(Checked(dialog, B::kIdOnlyFirst));
            QVERIFY(!Enabled(dialog, B::kIdCount));
            // Refused even while the count cannot be edited.
            PressOk(dialog);
            QVERIFY(!Accepted(dialog));
            QCOMPARE(MessageTexts(services),
                     QStringList{u"Please enter a number between 1 and 999999 into "
                                 u"Incremental/Differential backups times."_qs});
            SaveScreenshot(&dialog, u"option-206-backup-cadence"_qs);
        }
        // The runner turns the task's flag into the dialog's choice and back.
        int32_t onlyFirst = 1, times = 7;
        // The flag 1 must open with "only first" selected. Choosing the other option and typing 12
        // has to turn the pair (1, 7) into (0, 12).
        WhenModalOpens([](CTavoCustomDialog& d) {
            QVERIFY(Checked(d, B::kIdOnlyFirst));
            Click(d, B::kIdEvery);
            QVERIFY(Enabled(d, B::kIdCount));
            Edit(d, B::kIdCount)->setText(u"12"_qs);
            PressOk(d);
        });
        QVERIFY(RunBackupCadenceOptions(nullptr, onlyFirst, times));
        QCOMPARE(onlyFirst, 0);
        QCOMPARE(times, 12);
        // Runs on the results of the first call, so it also shows that the flag 0 opens with the
        // other choice. The count is disabled this time, yet its 12 must come back unchanged.
        WhenModalOpens([](CTavoCustomDialog& d) {
            QVERIFY(Checked(d, B::kIdEvery));
            Click(d, B::kIdOnlyFirst);
            QVERIFY(!Enabled(d, B::kIdCount));
            PressOk(d);
        });
        QVERIFY(RunBackupCadenceOptions(nullptr, onlyFirst, times));
        QCOMPARE(onlyFirst, 1);
        QCOMPARE(times, 12);
    }

    void backupFileLoadsStoresAndKeepsOneDeletionRule() {
        CScriptedUiServices services;
        F dialog;
        dialog.Block() = EditedFiles();
        dialog.EnsureInitialized();
        QCOMPARE(Combo(dialog, F::kIdNameFormat)->count(), 5);
        QCOMPARE(Combo(dialog, F::kIdNameFormat)->itemText(3),
                 u"%HOST%_%DATABASE%_%DATE%_%TIME%"_qs);
        // The stored format has to be shown exactly as it is, since the text in this box is what
        // OK stores.
        QCOMPARE(Combo(dialog, F::kIdNameFormat)->currentText(), u"%DATABASE%_nightly"_qs);
        QVERIFY(Checked(dialog, F::kIdFilePerDatabase));
        QVERIFY(Enabled(dialog, F::kIdDays) && !Enabled(dialog, F::kIdCopies));
        // Turning the other rule on turns this one off.
        Click(dialog, F::kIdDeleteByCopies);
        QVERIFY(!Checked(dialog, F::kIdDeleteByDays));
        QVERIFY(!Enabled(dialog, F::kIdDays) && Enabled(dialog, F::kIdCopies));
        // Returns to the loaded choice, so the block can be compared with EditedFiles at the end.
        // The switching back and forth must not have lost either number, 14 or 3.
        Click(dialog, F::kIdDeleteByDays);
        QVERIFY(!Checked(dialog, F::kIdDeleteByCopies));
        QVERIFY(Enabled(dialog, F::kIdDays) && !Enabled(dialog, F::kIdCopies));
        // Runs delete no old backup file: both rules say so.
        dialog.show();
        QVERIFY(optiontest::NoteBeside(dialog, F::kIdDeleteByDays) != nullptr);
        QVERIFY(optiontest::NoteBeside(dialog, F::kIdDeleteByCopies) != nullptr);
        SaveScreenshot(&dialog, u"option-205-backup-files"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // Covers the path, compression, FTP and mail fields as well, which this dialog does not
        // edit and has to hand back untouched.
        QVERIFY(dialog.Block() == EditedFiles());
    }

    void backupFileChecks_data() {
        QTest::addColumn<std::function<void(F&)>>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::newRow("empty name format")
            << std::function<void(F&)>([](F& d) { SetText(d, F::kIdNameFormat, QString()); })
            << "Please enter the File Name Format." << int(F::kIdNameFormat);
        QTest::newRow("days 0") << std::function<void(F&)>([](F& d) {
            SetText(d, F::kIdDays, u"0"_qs);
        }) << "Please enter a number between 1 and 99999 into days."
                                << int(F::kIdDays);
        // The copies rule is off in EditedFiles, so it is clicked first; otherwise its empty
        // number would not be checked at all.
        QTest::newRow("copies empty") << std::function<void(F&)>([](F& d) {
            Click(d, F::kIdDeleteByCopies);
            SetText(d, F::kIdCopies, QString());
        }) << "Please enter a number between 1 and 99999 into full backup copies."
                                      << int(F::kIdCopies);
        // The click switches off the only active rule. With neither rule on, even an empty number
        // is accepted.
        QTest::newRow("no rule checks no number") << std::function<void(F&)>([](F& d) {
            Click(d, F::kIdDeleteByDays);
            SetText(d, F::kIdDays, QString());
        }) << "" << 0;
    }
    // The row's change is applied to an otherwise valid block, so the message and the focus can be
    // traced to that change alone.
    void backupFileChecks() {
        QFETCH(std::function<void(F&)>, change);
        QFETCH(QString, message);
        QFETCH(int, focus);
        CScriptedUiServices services;
        F dialog;
        dialog.Block() = EditedFiles();
        VerifyOkOutcome(dialog, services, change, message, focus);
    }

    void backupFileResetLeavesOtherPagesAlone() {
        CScriptedUiServices services;
        F dialog;
        dialog.Block() = EditedFiles();
        dialog.EnsureInitialized();
        Click(dialog, COptionDialog::kIdReset);
        QCOMPARE(Combo(dialog, F::kIdNameFormat)->currentText(),
                 u"%TASKNAME%_%HOST%_%DATE%_%TIME%"_qs);
        // No deletion rule is on by default, so Reset must also disable the number that belonged
        // to the active rule.
        QVERIFY(!Enabled(dialog, F::kIdDays));
        PressOk(dialog);
        // Defaults for everything this dialog edits, plus the five members owned by other pages. A
        // new member of another page has to be added both to EditedFiles and here, or the test
        // will not notice Reset touching it.
        CBackupFilesBlock expected;
        const CBackupFilesBlock edited = EditedFiles();
        expected.DataToNewPath = edited.DataToNewPath;
        expected.UseCompress = edited.UseCompress;
        expected.Compress = edited.Compress;
        expected.FtpConnect = edited.FtpConnect;
        expected.Email = edited.Email;
        QVERIFY(dialog.Block() == expected);
    }

    void compressionFormatDecidesTheZipControls() {
        CScriptedUiServices services;
        C dialog;
        // Encryption is on but no password is set. That is harmless until OK is pressed with the
        // ZIP format, where it causes the refusal tested further down.
        dialog.Block().UseEncrypt = 1;
        dialog.Block().EncryptMethod = 3;
        dialog.Block().Strength = 77;  // no control: passes through
        dialog.Block().Level = 2;
        dialog.EnsureInitialized();
        // These controls apply to ZIP archives only. All five start enabled because the format is
        // ZIP and encryption is on; Method and the password need both conditions.
        const int zipOnly[] = {C::kIdLevel, C::kIdEncryption, C::kIdMethod, kIdPasswordOf(),
                               C::kIdSelfExtracting};
        for (int id : zipOnly)
            QVERIFY(Enabled(dialog, id));
        // Runs write plain files: the archive's format and encryption say so.
        dialog.show();
        QVERIFY(optiontest::NoteBeside(dialog, C::kIdFormat) != nullptr);
        QVERIFY(optiontest::NoteBeside(dialog, C::kIdEncryption) != nullptr);
        // Index 1 is the GZIP format and index 0 is ZIP. All five controls must be disabled
        // although encryption is still ticked.
        Combo(dialog, C::kIdFormat)->setCurrentIndex(1);
        for (int id : zipOnly)
            QVERIFY2(!Enabled(dialog, id), qPrintable(QString::number(id)));
        // A password is not needed for GZIP.
        SaveScreenshot(&dialog, u"option-202-compression-gzip"_qs);
        // If this click got through, encryption would be off after the return to ZIP, and the
        // check of Method and the password that follows would fail.
        Click(dialog, C::kIdEncryption);  // disabled: a click changes nothing
        Combo(dialog, C::kIdFormat)->setCurrentIndex(0);
        QVERIFY(Enabled(dialog, C::kIdMethod) && Enabled(dialog, kIdPasswordOf()));
        // Turning encryption off disables just the two controls that depend on it; the level still
        // applies to an unencrypted ZIP file.
        Click(dialog, C::kIdEncryption);
        QVERIFY(Enabled(dialog, C::kIdLevel) && !Enabled(dialog, C::kIdMethod) &&
                !Enabled(dialog, kIdPasswordOf()));
        // Encryption is on again and the password still empty, so the next OK has to be refused.
        Click(dialog, C::kIdEncryption);
        PressOk(dialog);
        QCOMPARE(MessageTexts(services), QStringList{u"Please enter the Password."_qs});
        QCOMPARE(Edit(dialog, kIdPasswordOf())->echoMode(), QLineEdit::Password);
        Edit(dialog, kIdPasswordOf())->setText(u"archive-secret"_qs);
        static_cast<QSlider*>(dialog.Control(C::kIdLevel))->setValue(9);
        SaveScreenshot(&dialog, u"option-202-compression"_qs);
        // The same dialog is confirmed again after the refusal, which shows that a failed OK
        // leaves it usable and keeps what was entered.
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // The format is not set here because ZIP is the default and the dialog was switched back
        // to it. The level is 9 from the slider instead of the loaded 2.
        CCompressBlock expected;
        expected.UseEncrypt = 1;
        expected.EncryptMethod = 3;
        expected.Strength = 77;
        expected.Level = 9;
        expected.Password = "archive-secret";
        QVERIFY(dialog.Block() == expected);

        C gzip;
        gzip.Block().CompressFormat = kCompressTarGz;
        // The same combination that was refused for ZIP, encryption without a password, is
        // accepted for this format because it does not use the password.
        gzip.Block().UseEncrypt = 1;
        gzip.EnsureInitialized();
        PressOk(gzip);
        QVERIFY(Accepted(gzip));
        QCOMPARE(gzip.Block().CompressFormat, int(kCompressTarGz));
    }

    void mysqlAdvancedKeepsEveryValueAndTheHiddenPair() {
        CScriptedUiServices services;
        A dialog;
        dialog.Settings() = EditedDump();
        dialog.EnsureInitialized();
        // The pair is hidden but still loaded, so the following comparisons can look at its text
        // and at the stored values.
        QVERIFY(dialog.Control(A::kIdUseCompatible)->isHidden());
        QVERIFY(dialog.Control(A::kIdCompatibleList)->isHidden());
        QCOMPARE(Combo(dialog, A::kIdCompatibleList)->currentText(), u"oracle"_qs);
        QCOMPARE(Edit(dialog, A::kIdNetBuffer)->text(), u"2147483647"_qs);
        QVERIFY(!Enabled(dialog, A::kIdLinesTerminated));
        SaveScreenshot(&dialog, u"option-204-advanced"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        QVERIFY(dialog.Settings() == EditedDump());

        // A stored mode the list does not hold stays as it was.
        A unknownMode;
        // 15 matches no entry, so the list has nothing to select. Storing the selection regardless
        // would overwrite a value the user never saw.
        unknownMode.Settings().CompatibleOptions = 15;
        unknownMode.EnsureInitialized();
        PressOk(unknownMode);
        QCOMPARE(unknownMode.Settings().CompatibleOptions, 15);
    }

    void mysqlAdvancedDependents() {
        // Each check box is paired with the one control that it enables. A new dependent control
        // in the dialog should be added here.
        const std::pair<int, int> pairs[] = {
            {A::kIdUseMultipleRowInsert, A::kIdRows},
            {A::kIdSetNetBuffer, A::kIdNetBuffer},
            {A::kIdSetMaxPacket, A::kIdMaxPacket},
            {A::kIdUseWhere, A::kIdWhere},
            {A::kIdUseFieldsTerminated, A::kIdFieldsTerminated},
            {A::kIdUseFieldsEnclosed, A::kIdFieldsEnclosed},
            {A::kIdUseFieldsOptionallyEnclosed, A::kIdFieldsOptionallyEnclosed},
            {A::kIdUseFieldsEscaped, A::kIdFieldsEscaped},
            {A::kIdUseLinesTerminated, A::kIdLinesTerminated},
            {A::kIdMakeNewSlave, A::kIdIncludeMasterHost},
        };
        A dialog;
        dialog.EnsureInitialized();
        for (const auto& [controller, dependent] : pairs) {
            // The starting state is read from the dialog instead of being assumed, since some
            // boxes are on by default and others off. One click then has to flip the dependent
            // control in either case.
            const bool before = Checked(dialog, controller);
            QCOMPARE(Enabled(dialog, dependent), before);
            Click(dialog, controller);
            QVERIFY2(Enabled(dialog, dependent) == !before, qPrintable(QString::number(dependent)));
        }
    }

    void mysqlAdvancedChecks_data() {
        // 0 leaves the check box at its default. That suits the rows and "escaped by" fields,
        // whose boxes start ticked, and the row that wants the net buffer to stay off.
        QTest::addColumn<int>("controller");  // clicked first when not 0
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString netBuffer =
            u"Please enter a number between 0 and 2147483647 into Net buffer length."_qs;
        QTest::newRow("rows 0") << 0 << int(A::kIdRows) << "0"
                                << "Please enter a number between 1 and 99999 into rows per "
                                   "INSERT statement.";
        QTest::newRow("rows 1") << 0 << int(A::kIdRows) << "1"
                                << "";
        // One more than 2147483647, the largest value that fits in 32 signed bits.
        QTest::newRow("net buffer 2147483648")
            << int(A::kIdSetNetBuffer) << int(A::kIdNetBuffer) << "2147483648" << netBuffer;
        // This is 2 to the power of 64. A conversion that wrapped around in 64 bits would turn it
        // into 0, which is a valid length, so the overflow itself has to be detected.
        QTest::newRow("net buffer 20 digits") << int(A::kIdSetNetBuffer) << int(A::kIdNetBuffer)
                                              << "18446744073709551616" << netBuffer;
        QTest::newRow("net buffer 0") << int(A::kIdSetNetBuffer) << int(A::kIdNetBuffer) << "0"
                                      << "";
        // Not even a number, but accepted because the check box is off and its text is not looked
        // at.
        QTest::newRow("net buffer off: not checked") << 0 << int(A::kIdNetBuffer) << "x"
                                                     << "";
        // Size suffixes are not understood: the field takes digits only, so "1M" is refused and
        // not read as one megabyte.
        QTest::newRow("max packet letters")
            << int(A::kIdSetMaxPacket) << int(A::kIdMaxPacket) << "1M"
            << "Please enter a number between 0 and 2147483647 into Max allowed packet.";
        QTest::newRow("where empty") << int(A::kIdUseWhere) << int(A::kIdWhere) << ""
                                     << "Please enter the SELECT...FROM...WHERE.";
        QTest::newRow("escaped by empty") << 0 << int(A::kIdFieldsEscaped) << ""
                                          << "Please enter the Fields escaped by.";
    }
    void mysqlAdvancedChecks() {
        QFETCH(int, controller);
        QFETCH(int, id);
        QFETCH(QString, text);
        QFETCH(QString, message);
        CScriptedUiServices services;
        A dialog;
        // Capturing by reference is fine because the function is used only within this call, while
        // the fetched values still exist. The box is clicked before the text is set, so the field
        // is active when OK checks it.
        const std::function<void(A&)> change = [&](A& d) {
            if (controller)
                Click(d, controller);
            Edit(d, id)->setText(text);
        };
        // On a refusal the focus is expected in the field that was changed; accepted rows expect
        // none, given as 0.
        VerifyOkOutcome(dialog, services, change, message, message.isEmpty() ? 0 : id);
    }

    void mysqlAdvancedReset() {
        A dialog;
        dialog.Settings() = EditedDump();
        dialog.EnsureInitialized();
        Click(dialog, COptionDialog::kIdReset);
        PressOk(dialog);
        // Compares with a default block as a whole, so the hidden pair must have been reset too,
        // from 1 and 4 in EditedDump.
        QVERIFY(dialog.Settings() == CDumpAdvancedSettings());
    }

    void restoreAdvanced() {
        using R = COptionRestoreAdvDlg;
        CScriptedUiServices services;
        // Kept outside the dialog as the expected result and adjusted later by the two fields that
        // the test changes.
        CDumpAdvancedSettings edited = EditedDump();
        R dialog;
        dialog.Settings() = edited;
        dialog.EnsureInitialized();
        // Twenty digits do not fit in 64 bits. The text is checked because EditedDump has the
        // packet size switched on.
        Edit(dialog, R::kIdMaxPacket)->setText(u"99999999999999999999"_qs);
        PressOk(dialog);
        QCOMPARE(
            MessageTexts(services),
            QStringList{
                u"Please enter a number between 0 and 2147483647 into Max allowed packet."_qs});
        // Switches the packet size off, so the next OK is no longer held up by this field.
        Click(dialog, R::kIdSetMaxPacket);
        QVERIFY(!Enabled(dialog, R::kIdMaxPacket));
        // The number is stored even though its box is off, so 4096 is expected together with
        // SetMaxPacket 0.
        Edit(dialog, R::kIdMaxPacket)->setText(u"4096"_qs);
        SaveScreenshot(&dialog, u"option-266-restore-advanced"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        edited.SetMaxPacket = 0;
        edited.MaxPacketSize = 4096;
        QVERIFY(dialog.Settings() == edited);  // the fields it does not show passed through

        R reset;
        reset.Settings() = EditedDump();
        reset.EnsureInitialized();
        Click(reset, COptionDialog::kIdReset);
        PressOk(reset);
        // Reset in this dialog covers the complete settings, including fields it does not show.
        // The backup file dialog differs here: its reset leaves the fields of other pages alone.
        QVERIFY(reset.Settings() == CDumpAdvancedSettings());
    }

    void cancelLeavesEveryBlockUnchanged() {
        CScriptedUiServices services;
        // Each dialog is changed everywhere the reset reaches, then cancelled.
        const auto changeAndCancel = [](CTavoCustomDialog& d) {
            // The button is looked up first, so the same callback also works for a dialog that has
            // no Reset.
            if (d.Control(COptionDialog::kIdReset))
                Click(d, COptionDialog::kIdReset);
            Click(d, CTavoCustomDialog::kIdCancelButton);
        };
        CBackupFilesBlock files = EditedFiles();
        WhenModalOpens(changeAndCancel);
        QVERIFY(!RunBackupFileOptions(nullptr, files));
        QVERIFY(files == EditedFiles());

        CDumpAdvancedSettings dump = EditedDump();
        // One block goes through both runners and is compared once afterwards. The callback has to
        // be registered anew for each run.
        WhenModalOpens(changeAndCancel);
        QVERIFY(!RunMysqlAdvancedOptions(nullptr, dump));
        WhenModalOpens(changeAndCancel);
        QVERIFY(!RunRestoreAdvancedOptions(nullptr, dump));
        QVERIFY(dump == EditedDump());

        CCompressBlock compress;
        compress.Level = 1;
        WhenModalOpens([](CTavoCustomDialog& d) {
            // Changes the format by hand instead of using Reset, because the block already holds
            // the default ZIP format and a reset would not make a difference to it.
            Combo(d, C::kIdFormat)->setCurrentIndex(1);
            Click(d, CTavoCustomDialog::kIdCancelButton);
        });
        QVERIFY(!RunCompressionOptions(nullptr, compress));
        QCOMPARE(compress.CompressFormat, int(kCompressZip));

        int32_t onlyFirst = 1, times = 7;
        WhenModalOpens([](CTavoCustomDialog& d) {
            Click(d, COptionBackupDlg::kIdEvery);
            // Closing the window must count as Cancel: the runner returns false and the changed
            // choice is dropped.
            d.close();  // the close box
        });
        QVERIFY(!RunBackupCadenceOptions(nullptr, onlyFirst, times));
        QCOMPARE(onlyFirst, 1);
        // Taken over all five cancelled runs: leaving a dialog without OK must not start its
        // checks or show a message.
        QVERIFY(services.messages.Calls().isEmpty());
    }

  private:
    // The password control's id comes from the common base COptionDialog and not from the
    // compression dialog, unlike the other ids in that test.
    static int kIdPasswordOf() { return COptionDialog::kIdPassword; }
};

BRISKLYN_UI_TEST(OptionTaskDialogsTest);
#include "OptionTaskDialogsTest.moc"
