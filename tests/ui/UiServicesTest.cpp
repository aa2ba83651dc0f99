// The injectable services: the real message box maps styles and answers as the Windows box
// does; the scripted set answers from a queue and records what was asked.
#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "support/UiTest.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/UiServices.h"

namespace {

// Presses the button with that role on the message box once it is shown.
void PressWhenShown(QMessageBox::StandardButton button, QString* caption, QString* icon) {
    QTimer::singleShot(0, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        *caption = box->windowTitle();
        *icon = QString::number(int(box->icon()));
        SaveScreenshot(box, QStringLiteral("message-box-%1").arg(int(button), 0, 16));
        if (button == QMessageBox::NoButton) {
            box->reject();
        } else {
            box->button(button)->click();
        }
    });
}

}  // namespace

class UiServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void realMessageBoxAnswers_data() {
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
        PressWhenShown(QMessageBox::StandardButton(press), &caption, &shownIcon);
        QCOMPARE(AppMessageBox(nullptr, QStringLiteral("Quit the application?"), style), answer);
        QCOMPARE(caption, QStringLiteral("Brisklyn"));
        QCOMPARE(shownIcon, QString::number(icon));
    }

    void scriptedServicesAnswerAndRecord() {
        CScriptedUiServices script;
        script.messages.Answer(kIdYes);
        QCOMPARE(
            AppMessageBox(nullptr, QStringLiteral("Run the task now?"), kMbYesNo | kMbIconQuestion),
            int(kIdYes));
        QCOMPARE(AppMessageBox(nullptr, QStringLiteral("Done."), kMbOk), int(kIdOk));
        QCOMPARE(script.messages.Unexpected(), 0);
        QCOMPARE(AppMessageBox(nullptr, QStringLiteral("Unscripted?"), kMbYesNo), int(kIdNo));
        QCOMPARE(script.messages.Unexpected(), 1);
        QCOMPARE(script.messages.Calls().size(), 3);
        QCOMPARE(script.messages.Calls()[0].text, QStringLiteral("Run the task now?"));
        QCOMPARE(script.messages.Calls()[0].style, unsigned(kMbYesNo | kMbIconQuestion));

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

        script.desktop.SetResult(false);
        QVERIFY(!UiServices().desktop->ShowFileInFolder(QStringLiteral("/x/y.sql")));
        QVERIFY(
            !UiServices().desktop->OpenUrl(QUrl(QStringLiteral("https://example.invalid/help"))));
        QCOMPARE(script.desktop.Calls().size(), 2);
        QCOMPARE(script.desktop.Calls()[0].kind, QStringLiteral("showFile"));

        script.clock.Set(1700000000);
        script.clock.Advance(60);
        QCOMPARE(UiServices().clock->CurrentTime(), int64_t(1700000060));
        QCOMPARE(UiServices().clock->CurrentDateTime().toSecsSinceEpoch(), 1700000060);
    }

    void scopeRestoresTheRealServices() {
        const CUiServiceSet before = UiServices();
        {
            CScriptedUiServices script;
            QVERIFY(UiServices().messages != before.messages);
        }
        QCOMPARE(UiServices().messages, before.messages);
        QCOMPARE(UiServices().clock, before.clock);
        QVERIFY(UiServices().clock->CurrentTime() > 1600000000);
    }
};

BRISKLYN_UI_TEST(UiServicesTest);
#include "UiServicesTest.moc"
