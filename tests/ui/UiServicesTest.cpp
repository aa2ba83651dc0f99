// The injectable services: the real message box maps styles and answers as the Windows box
// does; the scripted set answers from a queue and records what was asked.
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "support/UiTest.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/UiServices.h"

namespace {

// Presses the button with that role on the message box once it is shown.
void PressWhenShown(QMessageBox::StandardButton button, QString* caption, QString* icon) {
    // The call returns at once and the timer fires inside the event loop that the modal box runs.
    // It therefore has to be made before the box opens. The lambda copies the two pointers, so the
    // strings behind them must still exist when it runs.
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *caption = box->windowTitle();
        *icon = QString::number(int(box->icon()));
        // The button value is written in hexadecimal to tell the pictures apart: QMessageBox::Ok
        // gives message-box-400.
        SaveScreenshot(box, QStringLiteral("message-box-%1").arg(int(button), 0, 16));
        // NoButton stands for closing the box without choosing; reject() does what Escape would.
        if (button == QMessageBox::NoButton) {
            box->reject();
        } else {
            box->button(button)->click();
        }
    });
}

}  // namespace

// Code under test reaches its services through UiServices(). Creating a CScriptedUiServices puts
// scripted ones there and its end brings back the previous set, so the same helpers run unchanged
// against either. A test that creates none talks to the real services.
class UiServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void realMessageBoxAnswers_data() {
        // The casts in the rows are needed because Qt Test wants the type of a value, of its
        // column and of its QFETCH to be exactly the same.
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<int>("press");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("icon");
        QTest::newRow("ok") << unsigned(kMbOk | kMbIconInformation) << int(QMessageBox::Ok)
                            << int(kIdOk) << int(QMessageBox::Information);
        QTest::newRow("yes") << unsigned(kMbYesNo | kMbIconQuestion) << int(QMessageBox::Yes)
                             << int(kIdYes) << int(QMessageBox::Question);
        QTest::newRow("no") << unsigned(kMbYesNoCancel | kMbIconWarning) << int(QMessageBox::No)
                            << int(kIdNo) << int(QMessageBox::Warning);
        QTest::newRow("cancel") << unsigned(kMbOkCancel | kMbIconError) << int(QMessageBox::Cancel)
                                << int(kIdCancel) << int(QMessageBox::Critical);
        // This box has no Cancel button, so closing it has to map to one of its two answers, and
        // No is the one expected.
        QTest::newRow("closed yes/no box answers no")
            << unsigned(kMbYesNo) << int(QMessageBox::NoButton) << int(kIdNo)
            << int(QMessageBox::NoIcon);
        QTest::newRow("closed ok/cancel box answers cancel")
            << unsigned(kMbOkCancel) << int(QMessageBox::NoButton) << int(kIdCancel)
            << int(QMessageBox::NoIcon);
    }
    void realMessageBoxAnswers() {
        QFETCH(unsigned, style);
        QFETCH(int, press);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QString caption;
        QString shownIcon;
        // Has to come before AppMessageBox, which does not return until the box is answered.
        PressWhenShown(QMessageBox::StandardButton(press), &caption, &shownIcon);
        QCOMPARE(AppMessageBox(nullptr, QStringLiteral("Quit the application?"), style), answer);
        QCOMPARE(caption, QStringLiteral("Brisklyn"));
        QCOMPARE(shownIcon, QString::number(icon));
    }

    void scriptedServicesAnswerAndRecord() {
        CScriptedUiServices script;
        // One answer is queued and the first question uses it up. The later calls show what
        // happens with an empty queue.
        script.messages.Answer(kIdYes);
        QCOMPARE(
            AppMessageBox(nullptr, QStringLiteral("Run the task now?"), kMbYesNo | kMbIconQuestion),
            int(kIdYes));
        // A box with just an OK button needs no scripted answer and does not count as unexpected.
        // The yes/no question after it does count, and falls back to No.
        QCOMPARE(AppMessageBox(nullptr, QStringLiteral("Done."), kMbOk), int(kIdOk));
        QCOMPARE(script.messages.Unexpected(), 0);
        QCOMPARE(AppMessageBox(nullptr, QStringLiteral("Unscripted?"), kMbYesNo), int(kIdNo));
        QCOMPARE(script.messages.Unexpected(), 1);
        // Every call is recorded, the unexpected one included.
        QCOMPARE(script.messages.Calls().size(), 3);
        QCOMPARE(script.messages.Calls()[0].text, QStringLiteral("Run the task now?"));
        QCOMPARE(script.messages.Calls()[0].style, unsigned(kMbYesNo | kMbIconQuestion));

        // The file dialogs share one queue whatever their kind: the save dialog takes the first
        // entry and the open dialog the pair. The folder dialog then finds nothing left and
        // returns an empty path, as if cancelled, but is still recorded.
        script.files.Answer(QStringLiteral("/tmp/a.tsk"));
        script.files.AnswerMany({QStringLiteral("/b/1.sql"), QStringLiteral("/b/2.sql")});
        QCOMPARE(UiServices().files->GetSaveFileName(nullptr, QStringLiteral("Save As"), QString(),
                                                     QStringLiteral("Task lists (*.tsk)")),
                 QStringLiteral("/tmp/a.tsk"));
        QCOMPARE(
            UiServices().files->GetOpenFileNames(nullptr, QString(), QString(), QString()).size(),
            2);
        QVERIFY(UiServices().files->GetExistingDirectory(nullptr, QString(), QString()).isEmpty());
        QCOMPARE(script.files.Calls().size(), 3);
        QCOMPARE(script.files.Calls()[0].kind, QStringLiteral("save"));
        QCOMPARE(script.files.Calls()[0].filter, QStringLiteral("Task lists (*.tsk)"));

        // This result is not used up like a queued answer: both calls below get the same false.
        script.desktop.SetResult(false);
        QVERIFY(!UiServices().desktop->ShowFileInFolder(QStringLiteral("/x/y.sql"), {}));
        QVERIFY(!UiServices().desktop->OpenUrl(QUrl(QStringLiteral("https://example.invalid/help")),
                                               {}));
        QCOMPARE(script.desktop.Calls().size(), 2);
        QCOMPARE(script.desktop.Calls()[0].kind, QStringLiteral("showFile"));

        // The scripted clock moves only when told to, so 1700000000 + 60 can be compared exactly,
        // both as a number and as a date.
        script.clock.Set(1700000000);
        script.clock.Advance(60);
        QCOMPARE(UiServices().clock->CurrentTime(), int64_t(1700000060));
        QCOMPARE(UiServices().clock->CurrentDateTime().toSecsSinceEpoch(), 1700000060);
    }

    void scopeRestoresTheRealServices() {
        // A copy of the set, so the pointers can still be compared after another set has been
        // installed.
        const CUiServiceSet before = UiServices();
        {
            CScriptedUiServices script;
            QVERIFY(UiServices().messages != before.messages);
        }
        QCOMPARE(UiServices().messages, before.messages);
        QCOMPARE(UiServices().clock, before.clock);
        QVERIFY(UiServices().clock->CurrentTime() > 1600000000);
    }

    // Where nothing takes an address, a file or a folder, the user is told which one, to open
    // it by hand; where something takes it, nothing is said.
    void aDesktopCallThatFailsNamesItsTarget_data() {
        QTest::addColumn<bool>("taken");
        QTest::newRow("nothing takes it") << false;
        QTest::newRow("taken") << true;
    }
    void aDesktopCallThatFailsNamesItsTarget() {
        QFETCH(bool, taken);
        CScriptedUiServices script;
        script.desktop.SetResult(taken);
        const QString address = QStringLiteral("https://example.invalid/help/");
        OpenUrlOrTell(nullptr, QUrl(address));
        ShowFileOrTell(nullptr, QStringLiteral("/backups/full.sql"));
        OpenFolderOrTell(nullptr, QStringLiteral("/backups/"));
        QCOMPARE(script.desktop.Calls().size(), 3);
        // Success must be silent for all three helpers, so any message at all is a failure here.
        if (taken) {
            QVERIFY(script.messages.Calls().isEmpty());
            return;
        }
        QCOMPARE(script.messages.Calls().size(), 3);
        // Listed in the order of the three calls above, since messages are matched to targets by
        // position.
        const QString named[] = {address, QStringLiteral("/backups/full.sql"),
                                 QStringLiteral("/backups/")};
        for (int i = 0; i < 3; ++i) {
            // The target has to stand last, after a blank line, where the user can find and copy
            // it.
            QVERIFY2(script.messages.Calls()[i].text.endsWith(QStringLiteral("\n\n") + named[i]),
                     qPrintable(script.messages.Calls()[i].text));
            QCOMPARE(script.messages.Calls()[i].style, unsigned(kMbOk | kMbIconWarning));
        }
    }

    // The real desktop hands the target to xdg-open, which may run and fail afterwards (no
    // browser or file manager behind it): that failure reaches the user as well. Here a
    // stand-in xdg-open on the PATH exits with the code given.
    void xdgOpenThatFailsIsReportedLater_data() {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("told");
        QTest::newRow("no method available") << 3 << true;
        QTest::newRow("opened") << 0 << false;
    }
    void xdgOpenThatFailsIsReportedLater() {
        QFETCH(int, exitCode);
        QFETCH(bool, told);
        QTemporaryDir bin;
        QVERIFY(bin.isValid());
        const QString seen = bin.filePath(QStringLiteral("seen"));
        QFile launcher(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(launcher.open(QIODevice::WriteOnly));
        // The file appears whole, under its name, once written.
        launcher.write(QStringLiteral("#!/bin/sh\nprintf '%s' \"$1\" > '%1.part' && mv '%1.part' "
                                      "'%1'\nexit %2\n")
                           .arg(seen)
                           .arg(exitCode)
                           .toUtf8());
        // Closing writes out the buffered script, so a launch cannot find half of it.
        launcher.close();
        launcher.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner);
        const QByteArray path = qgetenv("PATH");
        // The folder goes in front, so its xdg-open is found before an installed one. The old
        // entries stay because the script itself needs mv.
        qputenv("PATH", bin.path().toUtf8() + ':' + path);

        // Must be fetched before the scripted set is installed; after that UiServices() would
        // return the scripted desktop.
        IDesktopService* real = UiServices().desktop;
        CScriptedUiServices script;
        // Combines the real desktop with scripted messages. Being declared after script, this
        // scope ends first, so the two sets are undone in reverse order.
        CScopedUiServices withRealDesktop({&script.messages, &script.files, real, &script.clock});
        const QString address = QStringLiteral("https://example.invalid/a b");
        OpenUrlOrTell(nullptr, QUrl(address));
        // Keeps the event loop running while it waits, since the launcher is a separate process.
        QTRY_VERIFY(QFile::exists(seen));
        // Put back only now: until the file exists, the launch and the script's mv may still need
        // the changed PATH.
        qputenv("PATH", path);
        // The launcher's end reaches the event loop some time after its file is written.
        if (told) {
            QTRY_COMPARE_WITH_TIMEOUT(script.messages.Calls().size(), 1, 10000);
            // The user is shown the address with its space, as it was written, while the launcher
            // receives the encoded form checked at the end.
            QVERIFY(script.messages.Calls()[0].text.endsWith(QStringLiteral("\n\n") + address));
        } else {
            // Silence gives no event to wait for, so a wrong message gets 300 ms to turn up.
            QTest::qWait(300);
            QVERIFY(script.messages.Calls().isEmpty());
        }
        QFile written(seen);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(written.readAll()),
                 QStringLiteral("https://example.invalid/a%20b"));
    }
};

BRISKLYN_UI_TEST(UiServicesTest);
#include "UiServicesTest.moc"
