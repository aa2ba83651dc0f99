/*
 * Exercises the FTP client's handling of settings and errors without needing a server. A
 * CFtpConnectBlock is filled in and handed to the client's constructor, and a connect call that
 * fails returns -1 and leaves its reason for GetLastErrorText. The settings used for those calls
 * must be refused before a connection is tried, so the reason text, not only the -1, is checked.
 * The folder and redaction helpers are called directly with plain strings.
 */
#include <gtest/gtest.h>

#include <string>

#include "tasks/transfer/FtpClient.h"
#include "tasks/transfer/FtpTransport.h"

namespace {

struct FolderCase {
    const char* stored;
    const char* normalised;
};

TEST(FtpRemoteFolder, NormalisesToOneRelativeFolderWithTrailingSlash) {
    const FolderCase cases[] = {
        {"", "/"},
        {"/", "/"},
        {"\\", "/"},
        {"///\\\\", "/"},
        {"backup", "backup/"},
        {"backup/", "backup/"},
        {"/backup", "backup/"},
        {"\\backup\\\\daily\\", "backup/daily/"},
        {"//a\\b//", "a/b/"},
        {"a////b///c", "a/b/c/"},
        {"a\\\\\\b", "a/b/"},
        {"x/y/z", "x/y/z/"},
        {"with space/Ünïcode", "with space/Ünïcode/"},
    };
    for (const FolderCase& c : cases) {
        EXPECT_EQ(NormalizeRemoteFolder(c.stored), c.normalised) << "stored: " << c.stored;
    }
}

TEST(FtpRemoteFolder, ClientKeepsTheNormalisedFolderAndEveryOtherSetting) {
    CFtpConnectBlock settings;
    settings.RemoteFloder = "\\backup\\\\daily\\";
    settings.TryTimes = 7;
    settings.ProxyServer.Host = "proxy.example";
    const CFtpClient client(settings);
    EXPECT_EQ(client.Settings().RemoteFloder, "backup/daily/");
    EXPECT_EQ(client.Settings().TryTimes, 7);
    EXPECT_EQ(client.Settings().ProxyServer.Host, "proxy.example");
}

TEST(FtpClientErrors, FallBackTextsBeforeAnyReasonIsKnown) {
    const CFtpClient client{CFtpConnectBlock{}};
    EXPECT_EQ(client.GetLastErrorText(), "FTP connect failed!");
}

TEST(FtpClientErrors, SftpWithoutALoginMethodFailsBeforeConnecting) {
    for (int ftpType : {kFtpTypeFtp, 4, -1}) {
        CFtpConnectBlock settings;
        settings.FTPType = ftpType;
        settings.Host = "127.0.0.1";
        settings.Port = 1;  // nothing listens: a connect attempt would say so
        CFtpClient client(settings);
        EXPECT_EQ(client.ConnectSftp(), -1);
        // A refused connection on port 1 could also end in -1, so only the text shows that the
        // login method was the reason.
        EXPECT_NE(client.GetLastErrorText().find("no SFTP login method"), std::string::npos)
            << client.GetLastErrorText();
    }
}

TEST(FtpClientErrors, SettingsThatCannotMakeAUrlFailWithoutNetwork) {
    struct Case {
        const char* host;
        int port;
        const char* proxyHost;
    };
    const Case cases[] = {
        {"", 21, nullptr},
        {"127.0.0.1", 0, nullptr},
        {"127.0.0.1", 70000, nullptr},
        {"evil.example/path", 21, nullptr},
        {"user@127.0.0.1", 21, nullptr},
        {"127.0.0.1", 21, "proxy host"},
    };
    for (const Case& c : cases) {
        CFtpConnectBlock settings;
        settings.Host = c.host;
        settings.Port = c.port;
        // Set only so that the search below would find it if an error text quoted the settings.
        settings.Password = "S3cretPassw0rd";
        // Host and port are good in the proxy case; the space in the proxy's host name alone must
        // make it fail.
        if (c.proxyHost != nullptr) {
            settings.UseProxy = 1;
            settings.ProxyServer.ProxyType = kProxyTypeSocks5;
            settings.ProxyServer.Host = c.proxyHost;
        }
        CFtpClient client(settings);
        EXPECT_EQ(client.ConnectFtp(), -1) << c.host << ":" << c.port;
        const std::string text = client.GetLastErrorText();
        EXPECT_NE(text, "FTP connect failed!") << "a reason is known";
        EXPECT_EQ(text.find("S3cretPassw0rd"), std::string::npos);
    }
}

TEST(FtpClientErrors, SecretsAreRedactedWherePresent) {
    // The empty secret must be passed over, since an empty string matches at every position.
    EXPECT_EQ(RedactSecrets("user pw pw done", {"pw", ""}), "user ******** ******** done");
    EXPECT_EQ(RedactSecrets("nothing here", {"secret"}), "nothing here");
    // Each match gives eight asterisks whatever its length: "aaaa" holds "aa" twice without
    // overlap, hence sixteen.
    EXPECT_EQ(RedactSecrets("aaaa", {"aa"}), "****************");
}

}  // namespace
