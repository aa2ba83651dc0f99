// The connection tab control and its MySQL page (213): the checks in their order, the
// character-set choice as stored, the change notice, the settings dialogs, and Test
// Connection against the test server (the version, a refused login, and the character set
// shown rather than the one stored).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "support/ConnectionTestKit.h"
#include "support/OptionDialogTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "wizard/connections/ConnectError.h"
#include "wizard/connections/MysqlConfigDlg.h"
#include "wizard/connections/MysqlOptionTab.h"
#include "wizard/connections/OptionMySqlOdbcDlg.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"
#include "wizard/options/OptionSshDlg.h"
#include "wizard/options/OptionSslDlg.h"
#include "wizard/workers/DialogWorker.h"

using namespace optiontest;
using connectiontest::ErrorBoxText;
using connectiontest::ValidConnection;
using G = COptionMysqlGeneralDlg;

BRISKLYN_UI_DIALOG("COptionMySqlOdbcDlg", wizardtest::InitializedDialog<COptionMySqlOdbcDlg>());

namespace {

// The tab control in its real owner, the saved-connection dialog, shown.
struct ShownTab {
    // The connection is set before the dialog is shown, because the controls are loaded from it at
    // that point; a later change of Connection() would need a load of its own.
    explicit ShownTab(const CConnectionBlock& connection) {
        dialog.Connection() = connection;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    }
    // The dialog owns the tab and the page, so references taken from Tab() and Page() are good
    // only as long as this struct lives.
    CMysqlConfigDlg dialog;
    CMysqlOptionTab& Tab() { return dialog.Tab(); }
    G& Page() { return dialog.Tab().MysqlPage(); }
    QComboBox* Charset() { return Combo(Page(), G::kIdCharset); }
};

// One row of the table in checksRunInOrderWithTheirTexts(). What a user cannot set on the page,
// such as both tunnels at once, goes into stored; the rest is done through the controls in change.
struct ValidationCase {
    const char* name;
    std::function<void(CConnectionBlock&)> stored;  // the connection before the page loads
    std::function<void(G&)> change;                 // what the user does on the page
    bool skipUserName;
    QString message;  // empty: the settings pass
    int focus;        // 0: not checked
};

}  // namespace

// There is no init() here: each test builds its own connection, dialog and temporary files as
// locals, and only the table of UI strings is shared.
class ConnectionTabTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    void checksRunInOrderWithTheirTexts() {
        QTemporaryDir folder;
        const QString plainFile = folder.filePath(u"not-a-socket"_qs);
        // The file exists and can be opened, yet it is no socket, so the check has to look at the
        // kind of file and not just at its presence.
        QFile file(plainFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const QString socketPath = folder.filePath(u"mysqld.sock"_qs);
        // The socket must stay bound while the cases run. Being declared after the folder it is
        // also destroyed before it, so the folder is removed last.
        connectiontest::CTestSocket socket;
        QVERIFY(socket.BindUnix(socketPath.toStdString()));

        const auto none = [](CConnectionBlock&) {};
        const auto nothing = [](G&) {};
        // Makes the change for one port text. setText() is not held back by an input validator, so
        // texts that could not be typed, such as "33a6", reach the check as well.
        const auto port = [](const char* text) {
            return [text](G& p) { Edit(p, G::kIdPort)->setText(QString::fromLatin1(text)); };
        };
        const QString portText = u"Please enter a number between 1 and 65535 into MySQL Port."_qs;
        // Both places marked %1 are filled by the one argument: "SSL protocol" gives "Please set
        // the SSL protocol Settings if you want to Use SSL protocol."
        const auto settingsText = [](const char* what) {
            return QStringLiteral("Please set the %1 Settings if you want to Use %1.")
                .arg(QString::fromLatin1(what));
        };
        // Each row starts from ValidConnection(), so only what the row changes can fail. The ports
        // cover both ends of the range: 0 is refused, 1 and 65535 pass. Rows with two faults at
        // once fix the order of the checks, since only the message of the earlier check may
        // appear.
        const ValidationCase cases[] = {
            {"valid", none, nothing, false, {}, 0},
            {"port 0", none, port("0"), false, portText, G::kIdPort},
            {"port empty", none, port(""), false, portText, G::kIdPort},
            {"port with a letter", none, port("33a6"), false, portText, G::kIdPort},
            {"port 1", none, port("1"), false, {}, 0},
            {"port 65535", none, port("65535"), false, {}, 0},
            {"no host", none, [](G& p) { Edit(p, G::kIdHost)->clear(); }, false,
             u"Please enter the Host name or IP address."_qs, G::kIdHost},
            {"no user name", none, [](G& p) { Edit(p, G::kIdUsername)->clear(); }, false,
             u"Please enter the Username."_qs, G::kIdUsername},
            {"no user name, saving under a name",
             none,
             [](G& p) { Edit(p, G::kIdUsername)->clear(); },
             true,
             {},
             0},
            {"the host comes before the port", none,
             [](G& p) {
                 // Both fields are wrong here; the message expected is the one for the host.
                 Edit(p, G::kIdHost)->clear();
                 Edit(p, G::kIdPort)->setText(u"0"_qs);
             },
             false, u"Please enter the Host name or IP address."_qs, G::kIdHost},
            // Only stored data can hold both tunnels; their settings are missing too.
            {"SSH and HTTP tunnels both", [](CConnectionBlock& c) { c.UseSSH = c.UseHTTP = 1; },
             nothing, false,
             u"If you want to Use SSH tunneling, then you can't use HTTP tunneling."_qs,
             G::kIdUseSsh},
            {"SSL without its CA", none, [](G& p) { Click(p, G::kIdUseSsl); }, false,
             settingsText("SSL protocol"), G::kIdSslSettings},
            {"SSL with its CA",
             [](CConnectionBlock& c) { c.SSLOptions.CA = "/etc/ca.pem"; },
             [](G& p) { Click(p, G::kIdUseSsl); },
             false,
             {},
             0},
            {"SSH without its host", none, [](G& p) { Click(p, G::kIdUseSsh); }, false,
             settingsText("SSH Tunneling"), G::kIdSshSettings},
            {"HTTP without its address", [](CConnectionBlock& c) { c.UseHTTP = 1; }, nothing, false,
             settingsText("HTTP Tunneling"), 0},
            // The Windows kinds cannot be changed on the page, so a stored one is not checked.
            {"shared memory stored without a name",
             [](CConnectionBlock& c) { c.UseSharedMemory = 1; },
             nothing,
             false,
             {},
             0},
            {"named pipe stored without a name",
             [](CConnectionBlock& c) { c.UseNamedPIPE = 1; },
             nothing,
             false,
             {},
             0},
            {"socket file that is a plain file", none,
             [plainFile](G& p) {
                 // The box is ticked first because the path only counts when the socket file is in
                 // use.
                 Click(p, G::kIdUseSocketFile);
                 Edit(p, G::kIdSocketFilePath)->setText(plainFile);
             },
             false, u"Please select or enter a valid file into name of Socket Protocol."_qs,
             G::kIdSocketFilePath},
            {"socket file that is a socket",
             none,
             [socketPath](G& p) {
                 Click(p, G::kIdUseSocketFile);
                 Edit(p, G::kIdSocketFilePath)->setText(socketPath);
             },
             false,
             {},
             0},
        };
        for (const ValidationCase& c : cases) {
            CScriptedUiServices ui;
            // The order matters: the stored part goes in before the dialog loads the connection,
            // the user's part acts on the loaded page.
            CConnectionBlock connection = ValidConnection();
            c.stored(connection);
            ShownTab shown(connection);
            c.change(shown.Page());
            const bool valid = shown.Tab().ValidateActivePage(c.skipUserName);
            QVERIFY2(valid == c.message.isEmpty(), c.name);
            // The whole list of messages is compared, so a check that went on after the first
            // fault and showed a second box would fail.
            QCOMPARE(MessageTexts(ui),
                     c.message.isEmpty() ? QStringList{} : QStringList{c.message});
            // The control at fault gets the focus, so the user can correct it at once. Focus is a
            // matter of the active window, one reason why the dialog is really shown.
            if (c.focus)
                QVERIFY2(QApplication::focusWidget() == shown.Page().Control(c.focus), c.name);
        }
    }

    void characterSetChoiceAsStored() {
        struct Case {
            const char* name;
            std::string stored;
            std::function<void(QComboBox*)> change;
            QString shown;  // after loading
            std::string saved;
        };
        // The automatic choice is stored as an empty string. Other texts are stored as they stand,
        // whether picked, typed or loaded: the entry at index 3 gives "Latin1" with the spelling
        // of the list, and "koi8r" comes back unchanged.
        const Case cases[] = {
            {"automatic", "", [](QComboBox*) {}, u"Automatically detect"_qs, ""},
            {"a choice of the list", "", [](QComboBox* c) { c->setCurrentIndex(3); },
             u"Automatically detect"_qs, "Latin1"},
            {"a name typed", "",
             [](QComboBox* c) {
                 // The field starts with the text of the automatic entry, which has to be cleared
                 // or the typed name would be joined to it.
                 c->lineEdit()->clear();
                 QTest::keyClicks(c->lineEdit(), u"utf8mb4"_qs);
             },
             u"Automatically detect"_qs, "utf8mb4"},
            {"\"Do not detect\" kept as text", "Do not detect", [](QComboBox*) {},
             u"Do not detect"_qs, "Do not detect"},
            {"a stored name", "koi8r", [](QComboBox*) {}, u"koi8r"_qs, "koi8r"},
            {"back to automatic", "koi8r", [](QComboBox* c) { c->setCurrentIndex(0); }, u"koi8r"_qs,
             ""},
        };
        for (const Case& c : cases) {
            CConnectionBlock connection = ValidConnection();
            connection.Charset = c.stored;
            ShownTab shown(connection);
            // Entry 0 is the automatic choice and the last of the 38 is at index 37. Checking both
            // the count and the last entry shows that a stored name such as "koi8r" is not added
            // to the list.
            QCOMPARE(shown.Charset()->count(), 38);
            QCOMPARE(shown.Charset()->itemText(37), u"EUCJPMS"_qs);
            QVERIFY2(shown.Charset()->currentText() == c.shown, c.name);
            c.change(shown.Charset());
            // The result goes into a new block, so the character set found there must come from
            // the page.
            CConnectionBlock saved;
            shown.Tab().SaveSettings(saved);
            QVERIFY2(saved.Charset == c.saved, c.name);
        }
    }

    void saveSettingsPassesTheRestThroughAndNeverOdbc() {
        CConnectionBlock connection = ValidConnection();
        connection.ID = 7;
        connection.Name = "Production";
        connection.DatabaseName = "shop";
        connection.Comment = "nightly";
        connection.UseODBC = 1;
        connection.ODBCOptions.DSNName = "dsn";
        connection.UseSharedMemory = 1;
        connection.SharedMemoryName = "MYSQL";
        ShownTab shown(connection);
        // Even with UseODBC stored as 1 the control has a single tab, the MySQL page.
        QCOMPARE(shown.Tab().count(), 1);
        QCOMPARE(shown.Tab().tabText(0), shown.Page().windowTitle());
        Edit(shown.Page(), G::kIdHost)->setText(u"db2.example"_qs);
        Click(shown.Page(), G::kIdUseSocketFile);  // leaves shared memory (exclusive group)
        QVERIFY(!Checked(shown.Page(), G::kIdUseSharedMemory));
        QVERIFY(!Enabled(shown.Page(), G::kIdSharedMemoryName));
        QVERIFY(Enabled(shown.Page(), G::kIdSocketFilePath));
        // The block starts with defaults, so values such as the ID 7 or the database "shop" can
        // only get here by being carried over from the connection that was loaded.
        CConnectionBlock saved;
        shown.Tab().SaveSettings(saved);
        // Four fields may differ from what was loaded: the host, the two connection kinds that
        // were switched, and UseODBC, which is saved as 0. The names belonging to the kinds
        // switched off, "MYSQL" and "dsn", are kept.
        CConnectionBlock expected = connection;
        expected.Host = "db2.example";
        expected.UseSharedMemory = 0;
        expected.UseSocketFile = 1;
        expected.UseODBC = 0;
        // Comparing whole blocks also catches a field that was lost or changed without being named
        // here.
        QCOMPARE(saved, expected);
    }

    // On Linux shared memory and named pipes are no connection kinds: their boxes and names are
    // disabled and say why on hover, and whatever the connection holds for them is kept. The
    // options that runs do not apply say so beside them, and keep what the user sets.
    void windowsKindsAreDisabledAndUnusedOptionsSaySo() {
        CConnectionBlock connection = ValidConnection();
        // A named pipe is stored so that the test can see a disabled box keep its tick and its
        // name through loading and saving.
        connection.UseNamedPIPE = 1;
        connection.NamedPIPEName = "MySQL";
        ShownTab shown(connection);
        G& page = shown.Page();
        for (int id : {G::kIdUseSharedMemory, G::kIdSharedMemoryName, G::kIdUseNamedPipe,
                       G::kIdNamedPipeName}) {
            QVERIFY2(!Enabled(page, id), qPrintable(QString::number(id)));
            QVERIFY(page.Control(id)->toolTip().contains(u"Windows connection kinds"_qs));
        }
        // Disabled does not mean cleared: the box goes on showing what is stored.
        QVERIFY(Checked(page, G::kIdUseNamedPipe));
        // Each unused option has its note in the row it stands in.
        for (int id : {G::kIdUseCompression, G::kIdUseSsl, G::kIdUseSsh, G::kIdUseSocketFile}) {
            const QLabel* note = NoteBeside(page, id);
            QVERIFY2(note != nullptr, qPrintable(QString::number(id)));
            QCOMPARE(note->text(), u"(runs do not use it)"_qs);
        }
        // The Windows kinds explain themselves by their tooltip only, so no note may stand beside
        // them.
        for (int id : {G::kIdUseSharedMemory, G::kIdUseNamedPipe})
            QVERIFY(NoteBeside(page, id) == nullptr);
        // A note does not lock its option: the boxes can still be ticked, and the ticks are saved.
        Click(page, G::kIdUseCompression);
        Click(page, G::kIdUseSsh);
        SaveScreenshot(&shown.dialog, u"connection-page-linux-kinds"_qs);
        CConnectionBlock saved;
        shown.Tab().SaveSettings(saved);
        QCOMPARE(saved.UseCompression, 1);
        QCOMPARE(saved.UseSSH, 1);
        QCOMPARE(saved.UseNamedPIPE, 1);
        QCOMPARE(saved.NamedPIPEName, std::string("MySQL"));
    }

    void changesAreToldOnlyWhenTheUserMakesThem() {
        CConnectionBlock connection = ValidConnection();
        connection.Charset = "latin1";
        CMysqlConfigDlg dialog;
        dialog.Connection() = connection;
        dialog.EnsureInitialized();
        QSignalSpy changes(&dialog.Tab(), &CMysqlOptionTab::connectionChanged);
        G& page = dialog.Tab().MysqlPage();
        QCOMPARE(changes.count(), 0);  // loading the controls told nothing

        QComboBox* charset = Combo(page, G::kIdCharset);
        charset->setCurrentIndex(5);  // a programmatic choice
        QCOMPARE(changes.count(), 0);
        // Qt sends activated() only for a choice made by the user, not for setCurrentIndex(), so
        // the signal is sent by hand to stand for a pick from the list.
        emit charset->activated(2);
        QCOMPARE(changes.count(), 1);
        // One key is typed each time, so one notice is expected for it.
        QTest::keyClicks(charset->lineEdit(), u"x"_qs);
        QCOMPARE(changes.count(), 2);

        QTest::keyClicks(Edit(page, G::kIdHost), u"z"_qs);
        QCOMPARE(changes.count(), 3);
        Click(page, G::kIdUseCompression);
        QCOMPARE(changes.count(), 4);
        // A saved connection chosen on a server page changes what the page shows.
        changes.clear();
        dialog.Tab().LoadConnection(ValidConnection());
        // Several controls may change in one load, so the number of notices is left open; it only
        // has to be more than none.
        QVERIFY(changes.count() > 0);
    }

    void settingsDialogsEditTheConnectionOnlyOnOk() {
        CScriptedUiServices ui;
        QTemporaryDir folder;
        const QString ca = folder.filePath(u"ca.pem"_qs);
        QFile file(ca);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        ShownTab shown(ValidConnection());
        G& page = shown.Page();
        QVERIFY(!Enabled(page, G::kIdSslSettings));
        Click(page, G::kIdUseSsl);
        QVERIFY(Enabled(page, G::kIdSslSettings));
        // The handler may capture by reference because the click below does not return before the
        // dialog has closed, while all the locals are still alive.
        WhenModalOpens<COptionSslDlg>([&](COptionSslDlg& ssl) {
            SetText(ssl, COptionSslDlg::kIdCa, ca);
            SetText(ssl, COptionSslDlg::kIdCipher, u"AES256"_qs);
            PressOk(ssl);
        });
        Click(page, G::kIdSslSettings);
        // OK in the SSL dialog writes into the page's own connection at once, with no
        // SaveSettings() in between.
        QCOMPARE(page.Connection().SSLOptions.CA, ca.toStdString());
        QCOMPARE(page.Connection().SSLOptions.Cipher, std::string("AES256"));
        // The same check refuses SSL without a CA; it passes now because it sees the value just
        // entered.
        QVERIFY(shown.Tab().ValidateActivePage(false));

        Click(page, G::kIdUseSsh);
        WhenModalOpens<COptionSshDlg>([](COptionSshDlg& ssh) {
            SetText(ssh, COptionSshDlg::kIdHost, u"bastion"_qs);
            Click(ssh, CTavoCustomDialog::kIdCancelButton);
        });
        Click(page, G::kIdSshSettings);
        // The host typed before Cancel was only in the dialog's field, so the connection must not
        // have it.
        QVERIFY(page.Connection().SSHOptions.Host.empty());
        QVERIFY(MessageTexts(ui).isEmpty());
    }

    void testConnectionShowsTheServerVersion() {
        REQUIRE_TEST_SERVER();
        // The test asks the server for its version over a connection of its own, so the expected
        // text does not depend on the page being tested.
        connectiontest::CServerScript server;
        QVERIFY(server.Open());
        CScriptedUiServices ui;
        ShownTab shown(connectiontest::ServerConnection());
        G& page = shown.Page();
        // The spy is attached before the click, so the signal cannot be missed however quickly the
        // test ends.
        QSignalSpy finished(&page, &G::testFinished);
        Click(page, G::kIdTestConnection);
        // The click returns while the connect is still running in the background; the result
        // arrives later through the event loop, which finished.wait() keeps going.
        QVERIFY(page.IsTestRunning());
        QVERIFY(!page.isEnabled());  // the page takes no input meanwhile
        QVERIFY(finished.wait(20000));
        QVERIFY(page.isEnabled());
        QCOMPARE(MessageTexts(ui),
                 QStringList{u"Successfully connected to the MySQL server!\n\nMySQL version: "_qs +
                             QString::fromStdString(server.Version())});
        QCOMPARE(ui.messages.Calls()[0].style, unsigned(kMbOk | kMbIconInformation));
        SaveScreenshot(&shown.dialog, u"connection-243-config"_qs);
        SaveScreenshot(&page, u"connection-213-page"_qs);
    }

    void testConnectionFailuresShowTheClientsError_data() {
        QTest::addColumn<QString>("password");  // empty: the right one
        QTest::addColumn<QString>("charset");   // typed, never stored
        QTest::addColumn<QString>("error");
        // 1045 is the server's code for a refused login. The line break after it belongs to the
        // expected text, so a longer number beginning with 1045 would not match.
        QTest::newRow("wrong password") << u"wrong"_qs << QString() << u"Error NO. 1045\n"_qs;
        // The character set stored is the automatic one, which would connect.
        QTest::newRow("character set shown, not stored")
            << QString() << u"nosuchcharset"_qs << u"nosuchcharset"_qs;
    }
    void testConnectionFailuresShowTheClientsError() {
        REQUIRE_TEST_SERVER();
        QFETCH(QString, password);
        QFETCH(QString, charset);
        QFETCH(QString, error);
        CScriptedUiServices ui;
        ShownTab shown(connectiontest::ServerConnection());
        G& page = shown.Page();
        if (!password.isEmpty())
            Edit(page, G::kIdPassword)->setText(password);
        // Only the text shown in the box changes; the stored character set stays automatic. An
        // error that names "nosuchcharset" therefore proves that the test used what the page
        // shows.
        if (!charset.isEmpty())
            Combo(page, G::kIdCharset)->setEditText(charset);
        QString shownError;
        // The failure appears in an error box of its own and not through the scripted messages, so
        // it is read and closed here. If no box opens, shownError stays empty and the check of its
        // beginning fails.
        wizardtest::WhenModal<CMyErrorMsBox>([&](CMyErrorMsBox* box) {
            shownError = ErrorBoxText(box);
            box->accept();
        });
        QSignalSpy finished(&page, &G::testFinished);
        Click(page, G::kIdTestConnection);
        QVERIFY(finished.wait(20000));
        QVERIFY2(shownError.startsWith(u"Failed to connect to the MySQL server!\n\nError NO. "_qs),
                 qPrintable(shownError));
        QVERIFY2(shownError.contains(error), qPrintable(shownError));
        // The client's text is shown to the user as it comes, so it must not carry the password of
        // the server account.
        QVERIFY(!shownError.contains(
            QString::fromStdString(connectiontest::Env("BRISKLYN_TEST_PASSWORD"))));
        QVERIFY(MessageTexts(ui).isEmpty());
    }

    void aPageClosedDuringATestLetsItsWorkerGo() {
        // Declared outside the inner block so that it outlives the dialog: the connect must still
        // be waiting when the page is destroyed.
        connectiontest::CTestSocket listener;
        CConnectionBlock silent = ValidConnection();
        silent.Host = "127.0.0.1";
        silent.Port = listener.ListenSilently();
        QVERIFY(silent.Port > 0);
        CScriptedUiServices ui;
        QElapsedTimer clock;
        {
            ShownTab shown(silent);
            Click(shown.Page(), G::kIdTestConnection);
            QVERIFY(shown.Page().IsTestRunning());
            // Gives the worker time to get into the connect, so that the page is closed during the
            // wait and not before it.
            QTest::qWait(100);
            // Started last in the block, so the time measured is that of destroying the dialog and
            // not of opening it.
            clock.start();
        }  // the dialog goes while the connect waits for an answer that never comes
        // Closing may wait for the worker up to kWorkerStopBound; the extra 2000 ms leave room for
        // a slow machine. Without such a bound the dialog would hang for as long as the server
        // stays silent.
        QVERIFY2(clock.elapsed() < kWorkerStopBound.count() + 2000,
                 qPrintable(QString::number(clock.elapsed())));
        // An override cursor set for the test belongs to the whole application, so one left behind
        // would stay after the dialog is gone.
        QVERIFY(QApplication::overrideCursor() == nullptr);
        // The worker let go ends once the listener goes; nothing reaches the page any more.
        listener.Close();
        // Runs the event loop for a while, so a late result from the worker would have its chance
        // to show up as a message.
        QTest::qWait(300);
        QVERIFY(ui.messages.Calls().isEmpty());
    }

    void connectErrorText() {
        // The text is built from number and message alone, so its exact form can be checked
        // without a server.
        QCOMPARE(ConnectErrorText(2003, u"Can't connect to server on 'h' (111)"_qs),
                 u"Failed to connect to the MySQL server!\n\nError NO. 2003\nCan't connect to "
                 "server on 'h' (111)"_qs);
        // A text with placeholders of its own is shown as it is.
        QCOMPARE(ConnectErrorText(1, u"%1 %2"_qs),
                 u"Failed to connect to the MySQL server!\n\nError NO. 1\n%1 %2"_qs);
    }
};

// The class is declared in a source file, so the output of moc for it has to be included at the
// end of that file, after the class.
BRISKLYN_UI_TEST(ConnectionTabTest);
#include "ConnectionTabTest.moc"
