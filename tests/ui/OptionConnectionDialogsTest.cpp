// The connection option dialogs: proxy (199), SSL (200), SSH (201) and HTTP tunnel (203):
// initial states, relations, the checks on OK, and a proxy edited inside the SSH or HTTP
// dialog reaching the opener only with that dialog's OK.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "support/OptionDialogTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/options/OptionHttpDlg.h"
#include "wizard/options/OptionProxyServerDlg.h"
#include "wizard/options/OptionSshDlg.h"
#include "wizard/options/OptionSslDlg.h"

using namespace optiontest;

BRISKLYN_UI_DIALOG("COptionProxyServerDlg", std::make_unique<COptionProxyServerDlg>());
BRISKLYN_UI_DIALOG("COptionSslDlg", std::make_unique<COptionSslDlg>());
BRISKLYN_UI_DIALOG("COptionSshDlg", std::make_unique<COptionSshDlg>());
BRISKLYN_UI_DIALOG("COptionHttpDlg", std::make_unique<COptionHttpDlg>());

namespace {

using P = COptionProxyServerDlg;
using S = COptionSshDlg;
using H = COptionHttpDlg;
// These ids are declared on the base class COptionDialog, so one constant addresses the same kind
// of control in the proxy, SSH and HTTP dialogs alike.
constexpr int kPassword = COptionDialog::kIdPassword;
constexpr int kUsername = COptionDialog::kIdUsername;
constexpr int kUseProxy = COptionDialog::kIdUseProxy;
constexpr int kProxyOptions = COptionDialog::kIdProxyOptions;

// Starting block for the SSH tests, filled just far enough to pass the checks on OK for a password
// login. The port is left at the block's default, which has to lie within 1 to 65535 or the
// accepted row of sshChecks would fail.
CSshBlock ValidSsh() {
    CSshBlock ssh;
    ssh.Host = "bastion.example";
    ssh.Username = "tunnel";
    ssh.Password = "ssh-secret";
    return ssh;
}

// Starting block for the HTTP tunnel tests. http() uses it twice, as input and as the base of the
// expected result, so a changed value here moves both sides of that comparison together.
CHttpTunnelBlock ValidHttp() {
    CHttpTunnelBlock http;
    http.URL = "https://db.example/tunnel.php";
    http.TimeOutSeconds = 30;
    return http;
}

}  // namespace

// Qt Test runs the private slots as tests, apart from initTestCase and cleanupTestCase, which
// frame the whole run, and slots ending in _data, which supply the rows for the slot of the same
// name. Renaming a test therefore means renaming its _data slot as well. The class is declared in
// a .cpp file, so the .moc include at the end has to stay.
class OptionConnectionDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // The tests below compare message texts literally, so the strings are loaded before the first
    // one runs. A failure here stops Qt Test from running the other slots.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    // The string table is global and would otherwise keep its contents after this class is done.
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    // One row for each stored proxy type. For SOCKS the list index is the type minus one, so type
    // 2 selects index 1, while HTTP and "none" leave the SOCKS list without a selection (-1). The
    // password field is disabled for SOCKS 4 alone.
    void proxyInitialStates_data() {
        QTest::addColumn<int>("proxyType");
        QTest::addColumn<bool>("http");
        QTest::addColumn<bool>("socks");
        QTest::addColumn<int>("socksSelection");
        QTest::addColumn<bool>("passwordEnabled");
        QTest::newRow("HTTP (default)") << 0 << true << false << -1 << true;
        QTest::newRow("SOCKS 4") << 1 << false << true << 0 << false;
        QTest::newRow("SOCKS 5") << 2 << false << true << 1 << true;
        QTest::newRow("none") << -1 << false << false << -1 << true;
    }
    void proxyInitialStates() {
        QFETCH(int, proxyType);
        QFETCH(bool, http);
        QFETCH(bool, socks);
        QFETCH(int, socksSelection);
        QFETCH(bool, passwordEnabled);
        P dialog;
        // The type goes into the block before EnsureInitialized, because the states checked below
        // are the ones the dialog derives from its block at that moment.
        dialog.Proxy().ProxyType = proxyType;
        dialog.EnsureInitialized();
        QCOMPARE(Checked(dialog, P::kIdHttpProxy), http);
        QCOMPARE(Checked(dialog, P::kIdSocksProxy), socks);
        QCOMPARE(Enabled(dialog, P::kIdAuthenticationList), http);
        // LOGIN is expected in all four rows, also where the authentication list is disabled. The
        // same goes for port 80 further down: neither depends on the proxy type.
        QCOMPARE(Combo(dialog, P::kIdAuthenticationList)->currentText(), u"LOGIN"_qs);
        QCOMPARE(Enabled(dialog, P::kIdSocksList), socks);
        QCOMPARE(Combo(dialog, P::kIdSocksList)->currentIndex(), socksSelection);
        QCOMPARE(Enabled(dialog, kPassword), passwordEnabled);
        QCOMPARE(Edit(dialog, COptionDialog::kIdPort)->text(), u"80"_qs);
    }

    // Starts from the default, HTTP, and switches to SOCKS by clicks, so it covers the reaction to
    // input where proxyInitialStates covers the state at start. The password field has to follow
    // the version list at once: off for index 0, on again for index 1.
    void proxyTypeChoice() {
        CScriptedUiServices services;
        P dialog;
        dialog.EnsureInitialized();
        Click(dialog, P::kIdSocksProxy);
        QVERIFY(!Checked(dialog, P::kIdHttpProxy));
        QVERIFY(!Enabled(dialog, P::kIdAuthenticationList));
        QVERIFY(Enabled(dialog, P::kIdSocksList));
        Combo(dialog, P::kIdSocksList)->setCurrentIndex(0);
        QVERIFY(!Enabled(dialog, kPassword));
        Combo(dialog, P::kIdSocksList)->setCurrentIndex(1);
        QVERIFY(Enabled(dialog, kPassword));
        SaveScreenshot(&dialog, u"option-199-proxy"_qs);
    }

    // A row is one change to an otherwise valid dialog, the message OK must then show, the control
    // that must get the focus, and the type the block holds afterwards. An empty message with
    // focus 0 stands for an accepted OK.
    void proxyChecks_data() {
        QTest::addColumn<std::function<void(P&)>>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("storedType");
        QTest::newRow("no server")
            << std::function<void(P&)>([](P& d) { Edit(d, P::kIdServer)->clear(); })
            << "Please enter the Server." << int(P::kIdServer) << 0;
        // Zero is the value just below the allowed range, so this row pins the lower limit.
        QTest::newRow("port 0") << std::function<void(P&)>([](P& d) {
            Edit(d, COptionDialog::kIdPort)->setText(u"0"_qs);
        }) << "Please enter a number between 1 and 65535 into Port."
                                << int(COptionDialog::kIdPort) << 0;
        // Ticking SOCKS without choosing a version leaves the stored type at its default 0, since
        // there is no list index to derive 1 or 2 from.
        QTest::newRow("SOCKS without version")
            << std::function<void(P&)>([](P& d) { Click(d, P::kIdSocksProxy); })
            << "Please select the Socks Proxy Version." << int(P::kIdSocksList) << 0;
        // HTTP is ticked at start, so this click unticks it and leaves neither kind selected. The
        // block then holds -1 although OK is refused.
        QTest::newRow("no type") << std::function<void(P&)>([](P& d) { Click(d, P::kIdHttpProxy); })
                                 << "Please select the type of Proxy." << int(P::kIdHttpProxy)
                                 << -1;
        // List index 1 is stored as type 2, the reverse of the mapping in proxyInitialStates_data.
        QTest::newRow("SOCKS 5") << std::function<void(P&)>([](P& d) {
            Click(d, P::kIdSocksProxy);
            Combo(d, P::kIdSocksList)->setCurrentIndex(1);
        }) << "" << 0 << 2;
    }
    void proxyChecks() {
        QFETCH(std::function<void(P&)>, change);
        QFETCH(QString, message);
        QFETCH(int, focus);
        QFETCH(int, storedType);
        CScriptedUiServices services;
        P dialog;
        // The host must be set here, or the rows that are not about the server would stop at the
        // server check and never reach their own message.
        dialog.Proxy().Host = "proxy.example";
        dialog.Proxy().Domain = "CORP";
        VerifyOkOutcome(dialog, services, change, message, focus);
        // The type is taken before the checks run.
        QCOMPARE(dialog.Proxy().ProxyType, storedType);
        // A Domain already in the block must come through OK unchanged, whether OK was accepted or
        // refused.
        QCOMPARE(dialog.Proxy().Domain, std::string("CORP"));
    }

    // Takes one dialog through four refused OKs and a final accepted one. Each step repairs the
    // fault just reported and leaves or creates the next, so the message list compared further
    // down also fixes the order of the checks: CA file, cipher, client key, client certificate.
    void ssl() {
        using L = COptionSslDlg;
        QTemporaryDir dir;
        const QString ca = dir.filePath(u"ca.pem"_qs);
        // The file is created and closed without content. That is enough for the dialog, which
        // checks that the path names a file and does not object to an empty one.
        QFile file(ca);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        CScriptedUiServices services;
        L dialog;
        // The folder exists but this file does not, so the first OK fails on the CA. The cipher is
        // empty at that point too, which shows that the CA is checked first.
        dialog.Ssl().CA = dir.filePath(u"missing.pem"_qs).toStdString();
        dialog.EnsureInitialized();
        QVERIFY(!Enabled(dialog, L::kIdClientKey) && !Enabled(dialog, L::kIdClientCertificate));
        QCOMPARE(Combo(dialog, L::kIdCipher)->count(), 4);
        // Nothing is preselected, and the second OK relies on that to reach the cipher message.
        QCOMPARE(Combo(dialog, L::kIdCipher)->currentText(), QString());
        PressOk(dialog);
        Edit(dialog, L::kIdCa)->setText(ca);
        PressOk(dialog);
        SetText(dialog, L::kIdCipher, u"AES128-SHA"_qs);  // any cipher can be typed
        // Turns the client key and certificate on. Both are still empty, so the next OK has to
        // report the key first.
        Click(dialog, L::kIdUseAuthentication);
        QVERIFY(Enabled(dialog, L::kIdClientKey) && Enabled(dialog, L::kIdClientCertificate));
        PressOk(dialog);
        Edit(dialog, L::kIdClientKey)->setText(ca);
        Edit(dialog, L::kIdClientCertificate)->setText(dir.path());  // a folder is no file
        PressOk(dialog);
        // Four refused OKs must have given exactly these four messages. Comparing the whole list
        // also catches an additional or repeated one.
        QCOMPARE(MessageTexts(services),
                 (QStringList{u"Please select or enter a valid file into CA Certificate."_qs,
                              u"Please enter the Cipher."_qs,
                              u"Please select or enter a valid file into Client Key."_qs,
                              u"Please select or enter a valid file into Client Certificate."_qs}));
        Click(dialog, L::kIdUseAuthentication);  // off: key and certificate are not checked
        Click(dialog, L::kIdVerifyServerCert);   // bound to nothing
        SaveScreenshot(&dialog, u"option-200-ssl"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // Fields not set here must have kept their defaults, so the click on the server
        // certificate box has to leave no trace. The key and certificate paths are stored although
        // authentication is off again, even the folder path that was refused while it was on.
        CSslBlock expected;
        expected.CA = ca.toStdString();
        expected.Cipher = "AES128-SHA";
        expected.ClientKey = ca.toStdString();
        expected.ClientCertificate = dir.path().toStdString();
        QVERIFY(dialog.Ssl() == expected);
    }

    // Rows for the checks on OK, each applied to ValidSsh(). An empty message with focus 0 means
    // that OK is accepted.
    void sshChecks_data() {
        QTest::addColumn<std::function<void(S&)>>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::newRow("port 0") << std::function<void(S&)>([](S& d) {
            Edit(d, S::kIdPortSsh)->setText(u"0"_qs);
        }) << "Please enter a number between 1 and 65535 into SSH Port."
                                << int(S::kIdPortSsh);
        QTest::newRow("no user name")
            << std::function<void(S&)>([](S& d) { Edit(d, kUsername)->clear(); })
            << "Please enter the Username." << kUsername;
        QTest::newRow("password login without password")
            << std::function<void(S&)>([](S& d) { Edit(d, kPassword)->clear(); })
            << "Please enter the Password." << kPassword;
        // The password is cleared as well, to show that a public key login no longer asks for it:
        // the message is about the pass phrase or key, and the focus goes to the pass phrase.
        QTest::newRow("public key without pass phrase or key") << std::function<void(S&)>([](S& d) {
            Click(d, S::kIdByPublicKey);
            Edit(d, kPassword)->clear();
        }) << "Please enter the pass phrase or private key." << int(S::kIdPassPhrase);
        // Either of the two is enough. The pass phrase is given while the private key stays empty,
        // and OK is accepted.
        QTest::newRow("public key with a pass phrase") << std::function<void(S&)>([](S& d) {
            Click(d, S::kIdByPublicKey);
            Edit(d, S::kIdPassPhrase)->setText(u"phrase"_qs);
        }) << "" << 0;
        // The missing host belongs to the proxy dialog and has no field here, so the focus goes to
        // the button that opens that dialog.
        QTest::newRow("proxy without host")
            << std::function<void(S&)>([](S& d) { Click(d, kUseProxy); })
            << "Please set the Options if you want to Use Proxy Server." << kProxyOptions;
    }
    void sshChecks() {
        QFETCH(std::function<void(S&)>, change);
        QFETCH(QString, message);
        QFETCH(int, focus);
        CScriptedUiServices services;
        S dialog;
        dialog.Ssh() = ValidSsh();
        VerifyOkOutcome(dialog, services, change, message, focus);
    }

    // Password login and public key login enable opposite fields. The test sees both states in one
    // dialog, then checks that the proxy button follows its box.
    void sshRelations() {
        S dialog;
        dialog.Ssh() = ValidSsh();
        // A stored pass phrase must not enable its field by itself. With password login chosen it
        // stays disabled, and its text is masked.
        dialog.Ssh().PassPhrase = "phrase-secret";
        dialog.EnsureInitialized();
        QCOMPARE(Edit(dialog, S::kIdPassPhrase)->echoMode(), QLineEdit::Password);
        QVERIFY(Enabled(dialog, kPassword));
        QVERIFY(!Enabled(dialog, S::kIdPassPhrase) && !Enabled(dialog, S::kIdPrivateKey));
        QVERIFY(!Enabled(dialog, kProxyOptions));
        Click(dialog, S::kIdByPublicKey);
        QVERIFY(!Enabled(dialog, kPassword));
        QVERIFY(Enabled(dialog, S::kIdPassPhrase) && Enabled(dialog, S::kIdPrivateKey));
        Click(dialog, kUseProxy);
        QVERIFY(Enabled(dialog, kProxyOptions));
        SaveScreenshot(&dialog, u"option-201-ssh"_qs);
    }

    // Works like ssl(): one dialog, four refused OKs that each lead to the next check, then an
    // accepted one. The order this fixes is timeout, user name, content type, proxy.
    void http() {
        CScriptedUiServices services;
        H dialog;
        dialog.Http() = ValidHttp();
        dialog.EnsureInitialized();
        QVERIFY(!Enabled(dialog, kUsername) && !Enabled(dialog, kPassword));
        QCOMPARE(Combo(dialog, H::kIdContentType)->currentText(),
                 u"application/x-www-form-unencoded"_qs);
        Edit(dialog, H::kIdTimeout)->clear();
        PressOk(dialog);
        Edit(dialog, H::kIdTimeout)->setText(u"0"_qs);  // accepted
        // Credentials are turned on with an empty user name, which the next OK reports. The
        // password is never filled in, and the last OK is accepted all the same, so an empty
        // password is allowed.
        Click(dialog, H::kIdUseCredentials);
        QVERIFY(Enabled(dialog, kUsername) && Enabled(dialog, kPassword));
        PressOk(dialog);
        Edit(dialog, kUsername)->setText(u"web"_qs);
        // Index -1 removes the selection, which gives the content type check something to refuse.
        Combo(dialog, H::kIdContentType)->setCurrentIndex(-1);
        PressOk(dialog);
        Combo(dialog, H::kIdContentType)->setCurrentIndex(3);
        Click(dialog, kUseProxy);
        PressOk(dialog);
        QCOMPARE(
            MessageTexts(services),
            (QStringList{u"Please enter a number between 0 and 99999 into Timeout seconds."_qs,
                         u"Please enter the Username."_qs, u"Please select the Content-type."_qs,
                         u"Please set the Options if you want to Use Proxy Server."_qs}));
        // A second click takes the proxy choice back. Without it the last OK would be refused
        // again, as no proxy host was entered.
        Click(dialog, kUseProxy);
        SaveScreenshot(&dialog, u"option-203-http"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // Built from the input block plus the four edits, so fields the test did not touch must
        // come back unchanged. The content type is stored as its list index, here 3.
        CHttpTunnelBlock expected = ValidHttp();
        expected.TimeOutSeconds = 0;
        expected.UseCredentials = 1;
        expected.Username = "web";
        expected.HTTPHeader = 3;
        QVERIFY(dialog.Http() == expected);
    }

    // The proxy dialog answers inside the outer dialog; the outer one ends with `outerOk`.
    void nestedProxyReachesTheOpenerOnlyWithOk() {
        CScriptedUiServices services;
        // Builds the handler that drives the outer dialog. The inner lambda takes outerOk by value
        // because it runs after editProxy has returned.
        const auto editProxy = [](bool outerOk) {
            return [outerOk](CTavoCustomDialog& outer) {
                Click(outer, kUseProxy);
                // The handler for the proxy dialog has to be in place before the click on the
                // options button. That click does not return until the proxy dialog is closed, so
                // nothing after it could operate that dialog.
                WhenModalOpens<COptionProxyServerDlg>([](CTavoCustomDialog& proxy) {
                    Edit(proxy, P::kIdServer)->setText(u"proxy.example"_qs);
                    PressOk(proxy);
                });
                Click(outer, kProxyOptions);  // runs the proxy dialog
                Click(outer, outerOk ? CTavoCustomDialog::kIdOkButton
                                     : CTavoCustomDialog::kIdCancelButton);
            };
        };
        // The cancelled run comes first and must leave the host empty and UseProxy at 0, although
        // the proxy dialog itself was closed with OK. The second run must deliver both.
        for (bool outerOk : {false, true}) {
            // A new block in each round keeps the result of one from passing for the result of the
            // other.
            CSshBlock ssh = ValidSsh();
            WhenModalOpens(editProxy(outerOk));
            QCOMPARE(RunSshOptions(nullptr, ssh), outerOk);
            QCOMPARE(ssh.ProxyServer.Host, std::string(outerOk ? "proxy.example" : ""));
            QCOMPARE(ssh.UseProxy, outerOk ? 1 : 0);

            CHttpTunnelBlock http = ValidHttp();
            WhenModalOpens(editProxy(outerOk));
            QCOMPARE(RunHttpOptions(nullptr, http), outerOk);
            QCOMPARE(http.ProxyServer.Host, std::string(outerOk ? "proxy.example" : ""));
        }
        // The four runs together may not show any message: the host entered in the proxy dialog
        // has to satisfy the outer dialog's proxy check.
        QVERIFY(services.messages.Calls().isEmpty());
    }
};

BRISKLYN_UI_TEST(OptionConnectionDialogsTest);
#include "OptionConnectionDialogsTest.moc"
