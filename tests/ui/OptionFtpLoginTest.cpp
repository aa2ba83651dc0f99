// "Test Connection" of the FTP options against the loopback FTP, FTPS and SFTP servers that
// scripts/test-ftp-servers.sh starts (scripts/test.sh does). Without them these tests fail.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>

#include "support/OptionDialogTestKit.h"
#include "support/UiTest.h"
#include "tasks/transfer/FtpClient.h"
#include "wizard/options/FtpTestWorker.h"
#include "wizard/options/OptionFtpDlg.h"

using namespace optiontest;

namespace {

// getenv returns null for a variable that is not set, and a std::string must not be built from
// null. Such a variable reads as an empty text here, and a port taken from it becomes 0 through
// atoi.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

}  // namespace

// Both tests press the real Test Connection button and let the worker talk to the servers. They
// share the trust settings that initTestCase prepares, which each dialog needs before its test
// starts.
class OptionFtpLoginTest : public QObject {
    Q_OBJECT

  private slots:
    // Failing here keeps Qt Test from running the tests, so a missing server setup gives one clear
    // message instead of a series of failed connections.
    void initTestCase() {
        QVERIFY2(!Env("BRISKLYN_FTP_PORT").empty() && !Env("BRISKLYN_SFTP_PORT").empty(),
                 "no FTP test servers: run the tests through scripts/test.sh");
        QVERIFY(knownHosts_.isValid());
        trust_.CaFile = Env("BRISKLYN_FTP_CA");
        // Only the path is set, the file is not created here. Keeping it in the temporary folder
        // separates these tests from any known hosts file the user has.
        trust_.KnownHostsFile = knownHosts_.filePath(u"known_hosts"_qs).toStdString();
    }

    // The port and password columns hold names of environment variables, and testConnection looks
    // the values up. The user column holds the name itself.
    void testConnection_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("portVariable");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QByteArray>("passwordVariable");  // empty: a wrong password
        QTest::addColumn<QString>("error");                // empty: success
        const QByteArray ftpUser = qgetenv("BRISKLYN_FTP_USER");
        QTest::newRow("FTP") << kFtpTypeFtp << QByteArray("BRISKLYN_FTP_PORT") << kFtpProtocolPlain
                             << QString::fromUtf8(ftpUser) << QByteArray("BRISKLYN_FTP_PASSWORD")
                             << "";
        // Implicit TLS is served on a port of its own, so this row differs from plain FTP in the
        // port variable as well as in the protocol.
        QTest::newRow("FTPS implicit")
            << kFtpTypeFtp << QByteArray("BRISKLYN_FTPS_IMPLICIT_PORT") << kFtpProtocolImplicitTls
            << QString::fromUtf8(ftpUser) << QByteArray("BRISKLYN_FTP_PASSWORD") << "";
        // "any" asks for some error text after the fixed prefix without saying which.
        QTest::newRow("FTP wrong password")
            << kFtpTypeFtp << QByteArray("BRISKLYN_FTP_PORT") << kFtpProtocolPlain
            << QString::fromUtf8(ftpUser) << QByteArray() << "any";
        // No password variable is given, so this login carries the wrong password and must still
        // succeed. The key alone has to be enough.
        QTest::newRow("SFTP by key") << kFtpTypeSftpKey << QByteArray("BRISKLYN_SFTP_PORT")
                                     << kFtpProtocolPlain << "sftp-key" << QByteArray() << "";
        QTest::newRow("SFTP by password")
            << kFtpTypeSftpPassword << QByteArray("BRISKLYN_SFTP_PORT") << kFtpProtocolPlain
            << "sftp-pw" << QByteArray("BRISKLYN_SFTP_PASSWORD") << "";
        QTest::newRow("SFTP wrong password")
            << kFtpTypeSftpPassword << QByteArray("BRISKLYN_SFTP_PORT") << kFtpProtocolPlain
            << "sftp-pw" << QByteArray() << "SFTP connect failed!";
    }
    void testConnection() {
        QFETCH(int, type);
        QFETCH(QByteArray, portVariable);
        QFETCH(int, protocol);
        QFETCH(QString, user);
        QFETCH(QByteArray, passwordVariable);
        QFETCH(QString, error);
        // The wrong password is a distinctive text, so finding it in a message further down cannot
        // be a coincidence.
        const std::string password = passwordVariable.isEmpty() ? std::string("Wrong-Pa55word-xyz")
                                                                : Env(passwordVariable.constData());
        CScriptedUiServices services;
        COptionFtpDlg dialog;
        dialog.SetTrustSettings(trust_);
        // A reference to the dialog's own block. It is filled before show(), so that the controls
        // start with these values.
        CFtpConnectBlock& ftp = dialog.Ftp();
        ftp.FTPType = type;
        ftp.Host = Env("BRISKLYN_FTP_HOST");
        ftp.Port = std::atoi(Env(portVariable.constData()).c_str());
        ftp.Protocol = protocol;
        ftp.Username = user.toStdString();
        ftp.Password = password;
        ftp.PrivateKey = type == kFtpTypeSftpKey ? Env("BRISKLYN_SFTP_KEY") : "";
        ftp.RemoteFloder = "option-page-test";
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        // The spy is connected before the click, so the signal cannot be missed however quickly
        // the server answers.
        QSignalSpy finished(dialog.TestWorker(), &CFtpTestWorker::finished);
        Click(dialog, COptionFtpDlg::kIdTestConnection);
        // The click must return while the test is still running. The three checks that follow
        // describe that state: dialog disabled, wait cursor set.
        QVERIFY(dialog.IsTestRunning());
        QVERIFY(!dialog.isEnabled());  // no input while the test runs
        QVERIFY(QApplication::overrideCursor() &&
                QApplication::overrideCursor()->shape() == Qt::WaitCursor);
        // Runs the event loop until the worker reports, for at most 60 seconds. By then the dialog
        // must be enabled again and the cursor restored.
        QVERIFY(finished.wait(60000));
        QVERIFY(dialog.isEnabled());
        QVERIFY(!QApplication::overrideCursor());
        QVERIFY(dialog.isVisible());  // the test never closes the dialog

        const QStringList texts = MessageTexts(services);
        // One test gives exactly one message, success or failure.
        QCOMPARE(texts.size(), 1);
        if (error.isEmpty()) {
            QCOMPARE(texts[0], u"Successfully connected to the FTP Server!"_qs);
            QCOMPARE(services.messages.Calls()[0].style, unsigned(kMbOk | kMbIconInformation));
        } else {
            const QString prefix = u"Failed to connect to the FTP server!\n\nError: "_qs;
            QVERIFY2(texts[0].startsWith(prefix), qPrintable(texts[0]));
            // The prefix alone would say nothing about the cause, so there must be text after it.
            QVERIFY(texts[0].size() > prefix.size());
            if (error != u"any"_qs)
                QCOMPARE(texts[0], prefix + error);
            // An error text must not carry the password that was used into the message box.
            QVERIFY(!texts[0].contains(QString::fromStdString(password)));
            QCOMPARE(services.messages.Calls()[0].style, unsigned(kMbOk | kMbIconWarning));
        }
        // The test stored the controls' values; the block is still the dialog's to return.
        QCOMPARE(dialog.Ftp().Password, password);
    }

    // Uses a valid login on purpose: if the result were not dropped, a success message would
    // appear and the last check would fail.
    void closingWaitsForTheTestAndDropsItsResult() {
        CScriptedUiServices services;
        COptionFtpDlg dialog;
        dialog.SetTrustSettings(trust_);
        dialog.Ftp().Host = Env("BRISKLYN_FTP_HOST");
        dialog.Ftp().Port = std::atoi(Env("BRISKLYN_FTP_PORT").c_str());
        dialog.Ftp().Username = Env("BRISKLYN_FTP_USER");
        dialog.Ftp().Password = Env("BRISKLYN_FTP_PASSWORD");
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QSignalSpy finished(dialog.TestWorker(), &CFtpTestWorker::finished);
        Click(dialog, COptionFtpDlg::kIdTestConnection);
        QVERIFY(dialog.IsTestRunning());
        dialog.close();  // the close box while the test runs
        // close() may not return before the test has ended, since the dialog that would receive
        // its result is about to go.
        QVERIFY(!dialog.IsTestRunning());
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!QApplication::overrideCursor());
        QTest::qWait(50);  // a queued result would arrive now
        QCOMPARE(finished.count(), 0);
        QVERIFY(services.messages.Calls().isEmpty());
    }

  private:
    // Removes its folder when the test object is destroyed, so it has to be a member and not a
    // local of initTestCase: the path in trust_ points into it.
    QTemporaryDir knownHosts_;
    FtpTrustSettings trust_;
};

BRISKLYN_UI_TEST(OptionFtpLoginTest);
#include "OptionFtpLoginTest.moc"
