// The FTP (195) and e-mail (194) option dialogs without a server: the FTP type rule and checks,
// the e-mail dialog's global and per-task forms, its checks, and how recipient texts become
// lists. The FTP login test against real servers is OptionFtpLoginTest.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "support/OptionDialogTestKit.h"
#include "support/UiDialogCatalog.h"
#include "support/UiTest.h"
#include "tasks/transfer/FtpClient.h"
#include "wizard/options/FtpTestWorker.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/options/OptionFtpDlg.h"
#include "wizard/options/OptionProxyServerDlg.h"
#include "wizard/options/OptionSmtpDlg.h"

using namespace optiontest;

BRISKLYN_UI_DIALOG("COptionFtpDlg", std::make_unique<COptionFtpDlg>());
BRISKLYN_UI_DIALOG("COptionSmtpDlg", std::make_unique<COptionSmtpDlg>());

namespace {

using T = COptionFtpDlg;
using M = COptionSmtpDlg;
constexpr int kPassword = COptionDialog::kIdPassword;
constexpr int kUsername = COptionDialog::kIdUsername;
constexpr int kUseProxy = COptionDialog::kIdUseProxy;
constexpr int kProxyOptions = COptionDialog::kIdProxyOptions;
constexpr int kPort = COptionDialog::kIdPort;

// Starting block for the FTP tests. The port, type and resume settings stay at their defaults,
// which must pass the checks on their own, because the first row of ftpChecks_data expects an
// accepted OK.
CFtpConnectBlock ValidFtp() {
    CFtpConnectBlock ftp;
    ftp.Host = "ftp.example";
    ftp.Username = "uploader";
    ftp.Password = "ftp-secret";
    ftp.RemoteFloder = "nightly/db";
    return ftp;
}

// The port stays at the default and authentication is off, so the user name and password matter
// only once a test ticks the authentication box.
CSmtpServerBlock ValidServer() {
    CSmtpServerBlock server;
    server.Host = "mail.example";
    server.Username = "notices";
    server.Password = "smtp-secret";
    return server;
}

// Fills the required sender and one recipient. CC and BCC stay empty, which the checks accept.
CMailMessageBlock ValidMessage() {
    CMailMessageBlock message;
    message.FromAddress = "backup@example.org";
    message.FromName = "backup";
    message.ToList = {{"ann", "ann@example.org"}};
    message.Subject = "Backup report";
    return message;
}

}  // namespace

class OptionFtpSmtpDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Messages and list entries are compared literally below, so the strings must be loaded before
    // any dialog is built.
    void initTestCase() { QVERIFY(wizardtest::LoadProgramUiStrings()); }
    void cleanupTestCase() { g_UiStringTable.Clear(); }

    // One row for each FTP type, telling which fields it enables: password, private key, and the
    // pair that exists for plain FTP only, protocol and data connection.
    void ftpTypeRule_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("password");
        QTest::addColumn<bool>("key");
        QTest::addColumn<bool>("ftpOnly");
        QTest::newRow("FTP") << kFtpTypeFtp << true << false << true;
        QTest::newRow("SFTP PK") << kFtpTypeSftpKey << false << true << false;
        QTest::newRow("SFTP PW") << kFtpTypeSftpPassword << true << false << false;
        QTest::newRow("SFTP PWPK") << kFtpTypeSftpPasswordAndKey << true << true << false;
    }
    void ftpTypeRule() {
        QFETCH(int, type);
        QFETCH(bool, password);
        QFETCH(bool, key);
        QFETCH(bool, ftpOnly);
        // Shared by both dialogs below, so the state at start and the state after a change are
        // held to the same rule.
        const auto verify = [&](T& d) {
            QCOMPARE(Enabled(d, kPassword), password);
            QCOMPARE(Enabled(d, T::kIdPrivateKey), key);
            QCOMPARE(Enabled(d, T::kIdProtocol), ftpOnly);
            QCOMPARE(Enabled(d, T::kIdDataConnection), ftpOnly);
        };
        T opened;  // the rule at start
        opened.Ftp().FTPType = type;
        opened.EnsureInitialized();
        verify(opened);
        T changed;  // and on every change of the type
        // Starts from a different type, because choosing the current index again would not count
        // as a change and the rule would not run. Type 3 starts from (3 + 1) % 4 = 0, for example.
        // It also relies on the type values being the list indexes 0 to 3.
        changed.Ftp().FTPType = (type + 1) % 4;
        changed.EnsureInitialized();
        Combo(changed, T::kIdType)->setCurrentIndex(type);
        verify(changed);
    }

    // Rows for the checks on OK, each one change to ValidFtp(). An empty message with focus 0
    // means that OK is accepted.
    void ftpChecks_data() {
        QTest::addColumn<std::function<void(T&)>>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        QTest::newRow("valid, no password needed")
            << std::function<void(T&)>([](T& d) { Edit(d, kPassword)->clear(); }) << "" << 0;
        QTest::newRow("no host") << std::function<void(T&)>(
                                        [](T& d) { Edit(d, T::kIdHost)->clear(); })
                                 << "Please enter the Host name or IP." << int(T::kIdHost);
        QTest::newRow("port 0") << std::function<void(T&)>(
                                       [](T& d) { Edit(d, kPort)->setText(u"0"_qs); })
                                << "Please enter a number between 1 and 65535 into Port." << kPort;
        QTest::newRow("no user name")
            << std::function<void(T&)>([](T& d) { Edit(d, kUsername)->clear(); })
            << "Please enter the Username." << kUsername;
        // Index 1 is the login by key alone. No key path was entered, so the file check must
        // refuse it.
        QTest::newRow("SFTP PK needs a readable key")
            << std::function<void(T&)>([](T& d) { Combo(d, T::kIdType)->setCurrentIndex(1); })
            << "Please select or enter a valid file into Private Key." << int(T::kIdPrivateKey);
        // The path does not exist, yet OK is accepted: for the password login the key field is
        // disabled and its content ignored.
        QTest::newRow("SFTP PW does not check the key") << std::function<void(T&)>([](T& d) {
            Combo(d, T::kIdType)->setCurrentIndex(2);
            Edit(d, T::kIdPrivateKey)->setText(u"/no/such/key"_qs);
        }) << "" << 0;
        // Resume is off by default, and both numbers may then be empty. The next two rows tick the
        // box and clear one number each, which must be refused.
        QTest::newRow("resume off: try and wait unchecked") << std::function<void(T&)>([](T& d) {
            Edit(d, T::kIdTry)->clear();
            Edit(d, T::kIdWait)->clear();
        }) << "" << 0;
        QTest::newRow("resume on: try times") << std::function<void(T&)>([](T& d) {
            Click(d, T::kIdResume);
            Edit(d, T::kIdTry)->clear();
        }) << "Please enter a number between 0 and 99999 into Try times."
                                              << int(T::kIdTry);
        QTest::newRow("resume on: wait seconds") << std::function<void(T&)>([](T& d) {
            Click(d, T::kIdResume);
            Edit(d, T::kIdWait)->clear();
        }) << "Please enter a number between 0 and 99999 into Wait seconds."
                                                 << int(T::kIdWait);
        QTest::newRow("proxy without host")
            << std::function<void(T&)>([](T& d) { Click(d, kUseProxy); })
            << "Please set the Options if you want to Use Proxy Server." << kProxyOptions;
    }
    void ftpChecks() {
        QFETCH(std::function<void(T&)>, change);
        QFETCH(QString, message);
        QFETCH(int, focus);
        CScriptedUiServices services;
        T dialog;
        dialog.Ftp() = ValidFtp();
        VerifyOkOutcome(dialog, services, change, message, focus);
    }

    // The button makes the same host check as OK, with the same message, and must stop there: no
    // worker is started and the dialog is not disabled. This is why the test needs no server.
    void ftpTestWithAnEmptyHostConnectsNothing() {
        CScriptedUiServices services;
        T dialog;
        dialog.EnsureInitialized();
        Click(dialog, T::kIdTestConnection);
        QVERIFY(!dialog.IsTestRunning());
        QVERIFY(dialog.isEnabled());
        QCOMPARE(MessageTexts(services), QStringList{u"Please enter the Host name or IP."_qs});
    }

    void ftpKeepsItsBlockAndEditsItsProxy() {
        CScriptedUiServices services;
        // The settings are chosen so that a field the dialog failed to read or write back would
        // show up in the comparison at the end.
        CFtpConnectBlock ftp = ValidFtp();
        ftp.FTPType = kFtpTypeFtp;
        ftp.Protocol = kFtpProtocolExplicitTls;
        ftp.ConnectType = kFtpConnectActive;
        ftp.UseBrokenTransfer = 1;
        ftp.TryTimes = 5;
        ftp.WaitSeconds = 20;
        // RunFtpOptions below does not return until its dialog closes, so everything done to the
        // dialog is handed over beforehand.
        WhenModalOpens([](CTavoCustomDialog& d) {
            QCOMPARE(Combo(d, T::kIdProtocol)->currentText(), u"FTPS (Explint SSL/TLS )"_qs);
            QCOMPARE(Edit(d, kPassword)->echoMode(), QLineEdit::Password);
            SaveScreenshot(&d, u"option-195-ftp"_qs);
            Click(d, kUseProxy);
            // Has to be set up before the click on the options button, which only returns once the
            // proxy dialog is closed. The host is then in place when the outer OK checks it.
            WhenModalOpens<COptionProxyServerDlg>([](CTavoCustomDialog& proxy) {
                Edit(proxy, 2266)->setText(u"proxy.example"_qs);
                PressOk(proxy);
            });
            Click(d, kProxyOptions);
            PressOk(d);
        });
        QVERIFY(RunFtpOptions(nullptr, ftp));
        // Lists the edits made through the proxy dialog besides the values passed in. FTPType is
        // not repeated, so the comparison also depends on kFtpTypeFtp being the block's default.
        CFtpConnectBlock expected = ValidFtp();
        expected.Protocol = kFtpProtocolExplicitTls;
        expected.ConnectType = kFtpConnectActive;
        expected.UseBrokenTransfer = 1;
        expected.TryTimes = 5;
        expected.WaitSeconds = 20;
        expected.UseProxy = 1;
        expected.ProxyServer.Host = "proxy.example";
        QVERIFY(ftp == expected);
        QVERIFY(services.messages.Calls().isEmpty());
    }

    // Rows for the checks on OK with sending enabled, each applied to ValidServer() and
    // ValidMessage(). The message template takes the field name in place of %1, so To, CC and BCC
    // share it.
    void smtpChecks_data() {
        QTest::addColumn<std::function<void(M&)>>("change");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("focus");
        const QString to =
            u"Please enter one or more valid email addresses into %1 field , "
            u"separated by semicolons ( \";\")."_qs;
        const QString from = u"Please enter a valid email addresse into From field ."_qs;
        // Makes a change that puts a text into one edit field. It keeps only the pointer to the
        // text, which is fine for the string literals passed below, as they live as long as the
        // program.
        const auto text = [](int id, const char* value) {
            return std::function<void(M&)>(
                [id, value](M& d) { Edit(d, id)->setText(QString::fromUtf8(value)); });
        };
        QTest::newRow("no server")
            << text(M::kIdServer, "") << "Please enter the SMTP Server." << int(M::kIdServer);
        QTest::newRow("port 0") << text(kPort, "0")
                                << "Please enter a number between 1 and 65535 into SMTP Port."
                                << kPort;
        // The click turns authentication on, and the user name becomes required. The row after
        // next clears the name with authentication off and expects no message.
        QTest::newRow("authentication without user") << std::function<void(M&)>([](M& d) {
            Click(d, M::kIdAuthentication);
            Edit(d, kUsername)->clear();
        }) << "Please enter the Username." << kUsername;
        QTest::newRow("user not needed without authentication") << text(kUsername, "") << "" << 0;
        QTest::newRow("proxy without host")
            << std::function<void(M&)>([](M& d) { Click(d, kUseProxy); })
            << "Please set the Options if you want to Use Proxy Server." << kProxyOptions;
        QTest::newRow("no From") << text(M::kIdFrom, "") << "Please enter the From."
                                 << int(M::kIdFrom);
        // From takes a single address. Two are refused, while one address followed by a semicolon,
        // in the next row, is accepted.
        QTest::newRow("two senders")
            << text(M::kIdFrom, "a@x.org;b@x.org") << from << int(M::kIdFrom);
        QTest::newRow("sender with trailing separator") << text(M::kIdFrom, "a@x.org;") << "" << 0;
        QTest::newRow("no To") << text(M::kIdTo, "") << "Please enter the To." << int(M::kIdTo);
        QTest::newRow("blank after separator")
            << text(M::kIdTo, "ann@x.org; bob@y.net") << to.arg(u"To"_qs) << int(M::kIdTo);
        QTest::newRow("bad CC") << text(M::kIdCc, "ann@x") << to.arg(u"CC"_qs) << int(M::kIdCc);
        QTest::newRow("bad BCC") << text(M::kIdBcc, "ann.@x.org") << to.arg(u"BCC"_qs)
                                 << int(M::kIdBcc);
    }
    void smtpChecks() {
        QFETCH(std::function<void(M&)>, change);
        QFETCH(QString, message);
        QFETCH(int, focus);
        CScriptedUiServices services;
        M dialog;
        // Must be set, since with sending disabled the dialog checks nothing and the rows that
        // expect a message would fail.
        dialog.EnableFlag = 1;
        dialog.Server() = ValidServer();
        dialog.Message() = ValidMessage();
        VerifyOkOutcome(dialog, services, change, message, focus);
    }

    // On OK the address texts are split at the semicolons and turned back into lists, with the
    // part before the @ as the name. The names held before are lost in this, because the fields
    // show addresses only.
    void smtpRebuildsTheRecipientLists() {
        CScriptedUiServices services;
        M dialog;
        dialog.EnableFlag = 1;
        dialog.LogFileFlags = M::kCompressLogFiles;
        dialog.Server() = ValidServer();
        dialog.Message() = ValidMessage();
        // The names "x" and "y" are chosen to differ from the addresses, so the rebuilt "carl" and
        // "dora" prove that they come from the address text.
        dialog.Message().CCList = {{"x", "carl@example.org"}, {"y", "dora@example.org"}};
        dialog.EnsureInitialized();
        // Every address is followed by a semicolon, the last one too, which is why the check has
        // to accept a trailing separator.
        QCOMPARE(Edit(dialog, M::kIdCc)->text(), u"carl@example.org;dora@example.org;"_qs);
        QVERIFY(!Checked(dialog, M::kIdAttachLogs) && Checked(dialog, M::kIdCompressLogs));
        Edit(dialog, M::kIdFrom)->setText(u"reports@example.org"_qs);
        Edit(dialog, M::kIdTo)->setText(u"ann@x.org;bob.k@y.net"_qs);
        Edit(dialog, M::kIdBcc)->clear();
        Click(dialog, M::kIdAttachLogs);
        SaveScreenshot(&dialog, u"option-194-smtp"_qs);
        PressOk(dialog);
        QVERIFY(Accepted(dialog));
        // OK also writes the rebuilt list back to the field: the text was entered without a final
        // semicolon and now has one.
        QCOMPARE(Edit(dialog, M::kIdTo)->text(), u"ann@x.org;bob.k@y.net;"_qs);
        const CMailMessageBlock& m = dialog.Message();
        QVERIFY(m.ToList ==
                (std::vector<CMailAddressItem>{{"ann", "ann@x.org"}, {"bob.k", "bob.k@y.net"}}));
        QVERIFY(m.CCList == (std::vector<CMailAddressItem>{{"carl", "carl@example.org"},
                                                           {"dora", "dora@example.org"}}));
        // An emptied field must give an empty list, not one entry without an address.
        QVERIFY(m.BCCList.empty());
        QCOMPARE(m.FromName, std::string("reports"));
        // The two boxes are separate bits of one value. Ticking the first must add its bit and
        // keep the compress bit that was there.
        QCOMPARE(dialog.LogFileFlags, M::kAttachLogFiles | M::kCompressLogFiles);
    }

    // With sending off, OK accepts even texts that are no addresses, but it still rebuilds the
    // lists and the sender's name from them.
    void smtpDisabledChecksNothingButStillRebuilds() {
        CScriptedUiServices services;
        int32_t useSmtp = 0, flags = M::kAttachLogFiles;
        CSmtpServerBlock server;
        CMailMessageBlock message;
        message.FromAddress = "no address";
        WhenModalOpens([](CTavoCustomDialog& d) {
            for (int id : {int(M::kIdServer), kPort, int(M::kIdTo), int(M::kIdAttachLogs),
                           kUsername, kProxyOptions})
                QVERIFY2(!Enabled(d, id), qPrintable(QString::number(id)));
            // Setting the text from code works on a disabled field. The blanks at both ends must
            // be gone in the resulting list, and "bad entry" is no address at all.
            Edit(d, M::kIdTo)->setText(u" ann@x.org;bad entry "_qs);
            PressOk(d);
        });
        QVERIFY(RunSmtpOptions(nullptr, useSmtp, flags, server, message));
        QVERIFY(services.messages.Calls().isEmpty());
        QCOMPARE(useSmtp, 0);
        // The attach flag survives although its box is disabled.
        QCOMPARE(flags, int(M::kAttachLogFiles));
        // Without an @ the whole text serves as the name. The same happens to "bad entry" below,
        // which ends up as both name and address.
        QCOMPARE(message.FromName, std::string("no address"));
        QVERIFY(message.ToList ==
                (std::vector<CMailAddressItem>{{"ann", "ann@x.org"}, {"bad entry", "bad entry"}}));
    }

    // The per-task form has no box to enable sending, so its checks must run every time. The flags
    // still have to pass through unchanged while their boxes are hidden.
    void smtpPerTaskHidesTheGlobalBoxesAndAlwaysChecks() {
        CScriptedUiServices services;
        CSmtpServerBlock server;
        CMailMessageBlock message = ValidMessage();
        int32_t sendByAttachment = M::kAttachLogFiles;
        WhenModalOpens([](CTavoCustomDialog& d) {
            for (int id : {M::kIdEnable, M::kIdAttachLogs, M::kIdCompressLogs})
                QVERIFY(d.Control(id)->isHidden());
            QVERIFY(Enabled(d, M::kIdServer));
            PressOk(d);  // the server is empty
            // Rejected is also the value a dialog has before it ends, so the visibility check that
            // follows is what shows that OK was refused and the dialog is still open.
            QCOMPARE(d.result(), int(QDialog::Rejected));
            QVERIFY(d.isVisible());
            Edit(d, M::kIdServer)->setText(u"mail.example"_qs);
            SaveScreenshot(&d, u"option-194-smtp-task"_qs);
            PressOk(d);
        });
        QVERIFY(RunTaskSmtpOptions(nullptr, server, message, sendByAttachment));
        // Exactly one message, from the first OK. The second one, after the server was entered,
        // must pass without another.
        QCOMPARE(MessageTexts(services), QStringList{u"Please enter the SMTP Server."_qs});
        QCOMPARE(server.Host, std::string("mail.example"));
        QCOMPARE(sendByAttachment, int(M::kAttachLogFiles));
    }
};

BRISKLYN_UI_TEST(OptionFtpSmtpDialogsTest);
#include "OptionFtpSmtpDialogsTest.moc"
