// The dialogs of the start-up and the main frame as the user sees them: the login keeps the
// password hidden, hands back what was typed and stays open with its user name while a wrong
// pair is answered, the About box opens the home page, the first-start question hands back
// its check box.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/TarnwellApp.h"
#include "app/dialogs/AboutDlg.h"
#include "app/dialogs/StartupPromptDlg.h"
#include "app/dialogs/UserLoginDlg.h"
#include "support/AppTestFolders.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "uikit/ScriptedUiServices.h"
#include "uikit/UiSettings.h"
#include "uikit/UiStringTable.h"

// The dialog is initialized before it is returned, so its controls are already built when the
// catalog gets it.
BRISKLYN_UI_DIALOG("Login", [] {
    auto login = std::make_unique<CUserLogin>();
    login->EnsureInitialized();
    return login;
}());
BRISKLYN_UI_DIALOG("About", [] {
    auto about = std::make_unique<CAboutDlg>();
    about->EnsureInitialized();
    return about;
}());
BRISKLYN_UI_DIALOG("StartupPrompt", std::make_unique<CStartup>(0));

namespace {

// Once the next modal dialog is up, runs `act` on it.
void WhenShown(std::function<void(QWidget*)> act) {
    QTimer::singleShot(0, [act] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog != nullptr)
            act(dialog);
    });
}

}  // namespace

class FrameDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the other slots, and a failure here keeps them from running.
    void initTestCase() {
        apptest::UseTestPassword();
        QVERIFY(apptest::LoadTestUiStrings());
    }

    void loginHandsBackWhatWasTypedAndHidesThePassword() {
        bool hidden = false;
        WhenShown([&](QWidget* dialog) {
            auto* user = static_cast<QLineEdit*>(FindControl(dialog, CUserLogin::kIdUserName));
            auto* password = static_cast<QLineEdit*>(FindControl(dialog, CUserLogin::kIdPassword));
            // Read while the dialog is up and compared only after it has closed, as the controls
            // may be gone by then.
            hidden = password->echoMode() == QLineEdit::Password;
            QTest::keyClicks(user, QStringLiteral("Admin"));
            QTest::keyClicks(password, QStringLiteral("s3cret"));
            SaveScreenshot(dialog, QStringLiteral("login"));
            static_cast<QPushButton*>(FindControl(dialog, CTavoCustomDialog::kIdOkButton))->click();
        });
        std::string user;
        std::string password;
        // The login passes the typed pair to this callback. Returning true accepts it, which lets
        // the OK click end the dialog with kIdOk.
        const LoginCheck accept = [&](QWidget*, const std::string& u, const std::string& p) {
            user = u;
            password = p;
            return true;
        };
        QCOMPARE(ShowUserLogin(nullptr, accept), int(kIdOk));
        QCOMPARE(user, std::string("Admin"));
        QCOMPARE(password, std::string("s3cret"));
        QVERIFY(hidden);

        WhenShown([](QWidget* dialog) {
            static_cast<QPushButton*>(FindControl(dialog, CTavoCustomDialog::kIdCancelButton))
                ->click();
        });
        QCOMPARE(ShowUserLogin(nullptr, accept), int(kIdCancel));
    }

    // The real login: a wrong pair is answered over the login, which stays open with the user
    // name as typed and an empty password for the next try.
    void wrongLoginKeepsTheLoginOpenWithItsUserName() {
        apptest::AppTestFolders folders;
        // The stored pair is what the typed one is measured against, so it has to be set before
        // CheckStartupLogin runs.
        g_SystemOptions.Update([](CSystemOptions& o) {
            o.Username = "Admin";
            o.Password = "s3cret";
        });
        CScriptedUiServices ui;
        CAppStartOptions options = folders.StartOptions();
        // The real login dialog is put in as the start-up's login step, so the timer below has a
        // window to type into.
        options.login = ShowUserLogin;
        QWidget* login = nullptr;
        QString userAfterWrongPair;
        QString passwordAfterWrongPair;
        bool passwordFocused = false;
        bool stillOpen = false;
        // The timer repeats, unlike WhenShown, because the application is built between starting
        // it and opening the login. A single shot could fire before the login is up and would then
        // do nothing.
        QTimer opened;  // acts once the login is on the screen
        opened.setInterval(10);
        connect(&opened, &QTimer::timeout, this, [&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (qobject_cast<CUserLogin*>(top) != nullptr && top->isVisible())
                    login = top;
            }
            if (login == nullptr)
                return;
            // Stopped before anything is typed, so that no later tick can fill in the login a
            // second time.
            opened.stop();
            auto* user = static_cast<QLineEdit*>(FindControl(login, CUserLogin::kIdUserName));
            auto* password = static_cast<QLineEdit*>(FindControl(login, CUserLogin::kIdPassword));
            auto* ok = static_cast<QPushButton*>(FindControl(login, CUserLogin::kIdOkButton));
            QTest::keyClicks(user, QStringLiteral("Admin"));
            QTest::keyClicks(password, QStringLiteral("wrong"));
            ok->click();
            // The state is read into locals between the two clicks, since the second pair is right
            // and ends the login.
            stillOpen = login->isVisible();
            userAfterWrongPair = user->text();
            passwordAfterWrongPair = password->text();
            // This asks the login window for its own focus widget, which does not depend on the
            // window being the active one.
            passwordFocused = login->focusWidget() == password;
            // The keys go to the end of what the field holds. Had the wrong password been left in
            // it, the text would now be "wrongs3cret" and the second try would fail too.
            QTest::keyClicks(password, QStringLiteral("s3cret"));
            ok->click();
        });
        opened.start();
        CTarnwellApp app(options);
        QCOMPARE(app.CheckStartupLogin(), 1);
        QVERIFY(login != nullptr);
        QVERIFY(stillOpen);
        QCOMPARE(userAfterWrongPair, QStringLiteral("Admin"));
        QCOMPARE(passwordAfterWrongPair, QString());
        QVERIFY(passwordFocused);
        QCOMPARE(ui.messages.Calls().size(), 1);
        QCOMPARE(ui.messages.Calls()[0].text,
                 QStringLiteral("Incorrect Username or Password. Please try again."));
        // The message belongs to the login window itself, so it comes up over it and not over some
        // other window.
        QCOMPARE(ui.messages.Calls()[0].parent, login);
    }

    void aboutOpensTheHomePage() {
        CScriptedUiServices ui;
        CAboutDlg about;
        about.EnsureInitialized();
        QCOMPARE(static_cast<QLabel*>(about.Control(CAboutDlg::kIdVersion))->text(),
                 QStringLiteral("Brisklyn 5.8"));
        SaveScreenshot(&about, QStringLiteral("about"));
        // The button and the link are two ways to the same address. The dialog is not run modally,
        // so both can be used one after the other, and the scripted desktop records the calls that
        // are counted below.
        static_cast<QPushButton*>(about.Control(CAboutDlg::kIdHomePage))->click();
        QTest::mouseClick(about.Control(CAboutDlg::kIdLink), Qt::LeftButton);
        QCOMPARE(ui.desktop.Calls().size(), 2);
        for (const auto& call : ui.desktop.Calls())
            QCOMPARE(call.target, WebHostSetting() + u'/');
    }

    // The question sits over the middle of the main window, and stays there when the window
    // manager maximises the window only after the question came up.
    void firstStartQuestionStaysOverTheMainWindow() {
        QWidget main;
        main.setGeometry(0, 0, 760, 560);
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        // Taken only after the window is exposed and before it is resized, so it is the place the
        // question should first come up at.
        const QPoint middle = main.frameGeometry().center();
        QPoint shownAt;
        bool followed = false;
        WhenShown([&](QWidget* dialog) {
            shownAt = dialog->frameGeometry().center();
            // Without a frame the middle moves from about (379, 279) to (689, 424), some 455
            // pixels counted along both axes. A question that stayed put would be far outside the
            // tolerance of 12.
            main.setGeometry(100, 50, 1180, 750);  // maximised now
            // The wait keeps events running, which the question needs to learn of the new geometry
            // and move. Looking at once would find it in its old place.
            followed = QTest::qWaitFor([&] {
                return (dialog->frameGeometry().center() - main.frameGeometry().center())
                           .manhattanLength() <= 12;
            });
            static_cast<QPushButton*>(FindControl(dialog, CTavoCustomDialog::kIdCancelButton))
                ->click();
        });
        int box = 0;
        ShowStartupPrompt(&main, box);
        QVERIFY2((shownAt - middle).manhattanLength() <= 12,  // give or take the frame
                 qPrintable(QStringLiteral("%1,%2").arg(shownAt.x()).arg(shownAt.y())));
        QVERIFY(followed);
    }

    // "tick" means that the box is clicked, not that it ends up ticked: in the last row it starts
    // at 1, and the click takes it to 0. Both cancel rows expect the changed value, so the box is
    // handed back whichever button closes the question.
    void firstStartQuestionHandsBackItsCheckBox_data() {
        QTest::addColumn<int>("dontAsk");
        QTest::addColumn<bool>("tick");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("dontAskAfter");
        QTest::newRow("yes") << 0 << false << int(CTavoCustomDialog::kIdOkButton) << int(kIdOk)
                             << 0;
        QTest::newRow("no, ticked")
            << 0 << true << int(CTavoCustomDialog::kIdCancelButton) << int(kIdCancel) << 1;
        QTest::newRow("shown ticked, unticked")
            << 1 << true << int(CTavoCustomDialog::kIdCancelButton) << int(kIdCancel) << 0;
    }
    void firstStartQuestionHandsBackItsCheckBox() {
        QFETCH(int, dontAsk);
        QFETCH(bool, tick);
        QFETCH(int, button);
        QFETCH(int, result);
        QFETCH(int, dontAskAfter);
        WhenShown([=](QWidget* dialog) {
            SaveScreenshot(dialog, QStringLiteral("first-start-question"));
            // The box is clicked before the button, as the button closes the dialog.
            if (tick)
                static_cast<QCheckBox*>(FindControl(dialog, CStartup::kIdDontAsk))->click();
            static_cast<QPushButton*>(FindControl(dialog, button))->click();
        });
        // `box` goes in as the starting state of the check box and comes back with its final
        // state, so it is a copy that leaves the fetched value alone.
        int box = dontAsk;
        QCOMPARE(ShowStartupPrompt(nullptr, box), result);
        QCOMPARE(box, dontAskAfter);
    }
};

BRISKLYN_UI_TEST(FrameDialogsTest);
#include "FrameDialogsTest.moc"
