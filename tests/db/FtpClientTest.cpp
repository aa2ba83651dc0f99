// FTP, FTPS and SFTP logins against the loopback servers that scripts/test-ftp-servers.sh
// starts (scripts/test.sh does). Without them these tests fail: they never skip.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tasks/transfer/FtpClient.h"

namespace {

namespace fs = std::filesystem;

// An unset variable and one set to an empty string both come back as "", so callers need no null
// check; building a std::string from a null pointer would be undefined.
std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? v : "";
}

// atoi gives 0 for empty or non-numeric text, so a missing port variable turns into port 0 here
// and shows up only later, as a failed login.
int EnvPort(const char* name) {
    return std::atoi(Env(name).c_str());
}

// This is a macro because a fatal assertion returns from the function it stands in: written in a
// test body it ends the test, while in a helper function it would end only the helper. It looks at
// two ports alone; the other variables are read without a check.
#define ASSERT_FTP_SERVERS()                                                            \
    ASSERT_FALSE(Env("BRISKLYN_FTP_PORT").empty() || Env("BRISKLYN_SFTP_PORT").empty()) \
        << "no FTP test servers: run the tests through scripts/test.sh"

// A folder name unique to the running test case.
std::string UniqueName(const std::string& tag = "") {
    // current_test_info() is null outside a running test, so this may be called only from a test
    // body or a fixture's SetUp and TearDown.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + tag;
    // The name becomes one folder level, so separators and punctuation in the tag must go: a tag
    // "_a/b" ends as "_a_b". Tags that differ only in such characters therefore give the same
    // name. The cast matters because isalnum is undefined for negative char values.
    for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    }
    return name;
}

// A private temporary folder of the test case, removed with the object.
class TempFolder {
  public:
    TempFolder() {
        // mkdtemp overwrites the six X characters in place, which is why the pattern is a
        // modifiable string and not a temporary.
        std::string pattern = (fs::temp_directory_path() / "brisklyn-ftp-XXXXXX").string();
        // An empty path_ marks failure; the SFTP fixture asserts against it and the destructor
        // skips the removal.
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern : "";
    }
    ~TempFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor,
        // which would end the whole test program.
        std::error_code ec;
        if (!path_.empty())
            fs::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

  private:
    std::string path_;
};

// A file that is missing or cannot be opened reads as "", the same as an empty one. Binary mode
// keeps the bytes as they are, so two reads can be compared to show that a file was not touched.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A path that does not exist gives false, but other errors, such as a parent that may not be
// searched, throw filesystem_error and fail the test that way.
bool IsFolder(const std::string& path) {
    return fs::is_directory(path);
}

// The common starting point of the FTP tests: plain settings with the right login. Protocol,
// connect type, folder and proxy keep the defaults of CFtpConnectBlock until a test sets them.
CFtpConnectBlock FtpSettings() {
    CFtpConnectBlock s;
    s.FTPType = kFtpTypeFtp;
    s.Host = Env("BRISKLYN_FTP_HOST");
    s.Port = EnvPort("BRISKLYN_FTP_PORT");
    s.Username = Env("BRISKLYN_FTP_USER");
    s.Password = Env("BRISKLYN_FTP_PASSWORD");
    return s;
}

// The FTP tests leave knownHosts empty; the SFTP fixture passes a path inside its own temporary
// folder, so no test touches the user's real file.
FtpTrustSettings TestTrust(const std::string& knownHosts = "") {
    FtpTrustSettings t;
    t.CaFile = Env("BRISKLYN_FTP_CA");
    t.KnownHostsFile = knownHosts;
    return t;
}

// Changes s in place and leaves the target server alone. One proxy port serves all the proxy
// types. Since the right proxy password is filled in here, a test that wants a wrong one must set
// it after this call.
void UseTestProxy(CFtpConnectBlock& s, int proxyType) {
    s.UseProxy = 1;
    s.ProxyServer.ProxyType = proxyType;
    s.ProxyServer.AuthenticationMethod = kProxyAuthLogin;
    s.ProxyServer.Host = "127.0.0.1";
    s.ProxyServer.Port = EnvPort("BRISKLYN_PROXY_PORT");
    s.ProxyServer.Username = Env("BRISKLYN_PROXY_USER");
    s.ProxyServer.Password = Env("BRISKLYN_PROXY_PASSWORD");
}

// ---- FTP and FTPS -----------------------------------------------------------------------------

struct FtpWay {
    // Goes into the remote folder name as well as the trace, so it must differ between entries;
    // with a repeated name the later entry would find its folder already made and no longer test
    // the creation.
    const char* name;
    int protocol;
    int connectType;
    int proxyType;  // -1 = no proxy
};

const FtpWay kFtpWays[] = {
    {"plain_passive", kFtpProtocolPlain, kFtpConnectPassive, -1},
    {"plain_active", kFtpProtocolPlain, kFtpConnectActive, -1},
    {"explicit_tls", kFtpProtocolExplicitTls, kFtpConnectPassive, -1},
    {"implicit_tls", kFtpProtocolImplicitTls, kFtpConnectPassive, -1},
    {"explicit_tls_active", kFtpProtocolExplicitTls, kFtpConnectActive, -1},
    {"http_proxy", kFtpProtocolPlain, kFtpConnectPassive, kProxyTypeHttp},
    {"socks4_proxy", kFtpProtocolPlain, kFtpConnectPassive, kProxyTypeSocks4},
    {"socks5_proxy", kFtpProtocolExplicitTls, kFtpConnectPassive, kProxyTypeSocks5},
};

CFtpConnectBlock FtpSettingsFor(const FtpWay& way) {
    CFtpConnectBlock s = FtpSettings();
    s.Protocol = way.protocol;
    s.ConnectType = way.connectType;
    // Implicit TLS has a port of its own because the handshake comes before any FTP command;
    // explicit TLS begins as plain FTP and stays on the normal port.
    if (way.protocol == kFtpProtocolImplicitTls)
        s.Port = EnvPort("BRISKLYN_FTPS_IMPLICIT_PORT");
    if (way.proxyType >= 0)
        UseTestProxy(s, way.proxyType);
    return s;
}

TEST(FtpClientFtp, MissingFolderIsCreatedLevelByLevelAndEnteredEveryWay) {
    ASSERT_FTP_SERVERS();
    const std::string root = Env("BRISKLYN_FTP_ROOT");
    for (const FtpWay& way : kFtpWays) {
        SCOPED_TRACE(way.name);
        CFtpConnectBlock s = FtpSettingsFor(way);
        const std::string base = UniqueName(std::string("_") + way.name);
        s.RemoteFloder = "\\" + base + "\\x//y\\z\\";
        {
            // The block destroys the first client before the second login, so that login starts
            // from a new connection.
            CFtpClient client(s, TestTrust());
            ASSERT_EQ(client.ConnectFtp(), 0) << client.GetLastErrorText();
        }
        // Looks at the server's root directly on the local disk, so the result does not rest on
        // what the client itself reports.
        EXPECT_TRUE(IsFolder(root + "/" + base + "/x/y/z"));
        // The second login finds the folder in place.
        CFtpClient again(s, TestTrust());
        EXPECT_EQ(again.ConnectFtp(), 0) << again.GetLastErrorText();
    }
}

TEST(FtpClientFtp, EmptyFolderMeansTheServerRoot) {
    ASSERT_FTP_SERVERS();
    CFtpConnectBlock s = FtpSettings();
    s.RemoteFloder = "";
    CFtpClient client(s, TestTrust());
    // Read before any connection is made: the empty folder has already become "/" when the
    // constructor returns.
    EXPECT_EQ(client.Settings().RemoteFloder, "/");
    EXPECT_EQ(client.ConnectFtp(), 0) << client.GetLastErrorText();
}

TEST(FtpClientFtp, FolderNamesWithUrlCharactersStayNames) {
    ASSERT_FTP_SERVERS();
    CFtpConnectBlock s = FtpSettings();
    const std::string base = UniqueName();
    // Each special character would change meaning if pasted raw into a URL: %20 would decode to a
    // space, # and ? would cut the path, and ;type=a is the FTP suffix that picks ASCII transfer.
    // Only the slash separates levels, so two folders are expected, the second with a non-ASCII
    // name.
    s.RemoteFloder = base + "/a b%20c#d?e;type=a/ünï";
    CFtpClient client(s, TestTrust());
    ASSERT_EQ(client.ConnectFtp(), 0) << client.GetLastErrorText();
    EXPECT_TRUE(IsFolder(Env("BRISKLYN_FTP_ROOT") + "/" + base + "/a b%20c#d?e;type=a/ünï"));
}

TEST(FtpClientFtp, RefusedLoginsFailWithAReasonAndNoPassword) {
    ASSERT_FTP_SERVERS();
    struct Case {
        const char* name;
        CFtpConnectBlock settings;
    };
    // Each settings block below departs from a working login in one point, so a refusal can be put
    // down to that point.
    CFtpConnectBlock wrongPassword = FtpSettings();
    wrongPassword.Password = "Wr0ngPassw0rd!";
    CFtpConnectBlock wrongUser = FtpSettings();
    wrongUser.Username = "nobody-here";
    CFtpConnectBlock wrongProxyPassword = FtpSettings();
    UseTestProxy(wrongProxyPassword, kProxyTypeSocks5);
    wrongProxyPassword.ProxyServer.Password = "Wr0ngPr0xy!";
    CFtpConnectBlock wrongHttpProxyPassword = FtpSettings();
    UseTestProxy(wrongHttpProxyPassword, kProxyTypeHttp);
    wrongHttpProxyPassword.ProxyServer.Password = "Wr0ngPr0xy!";
    CFtpConnectBlock nobodyListening = FtpSettings();
    // Nothing is expected to listen on port 1, so this case fails at the connection, before any
    // login is tried.
    nobodyListening.Port = 1;
    const Case cases[] = {
        {"wrong password", wrongPassword},
        {"wrong user", wrongUser},
        {"wrong SOCKS5 proxy password", wrongProxyPassword},
        {"wrong HTTP proxy password", wrongHttpProxyPassword},
        {"nobody listening", nobodyListening},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFtpClient client(c.settings, TestTrust());
        EXPECT_EQ(client.ConnectFtp(), -1);
        const std::string text = client.GetLastErrorText();
        EXPECT_FALSE(text.empty());
        // This is the general text that carries no reason, the FTP counterpart of the one in the
        // last SFTP test; getting it would mean that the cause was lost.
        EXPECT_NE(text, "FTP connect failed!");
        // In the first case this is the wrong password, in the others the right one that was sent
        // or would have been. It must not be empty: find("") returns 0, not npos, and the check
        // would fail.
        EXPECT_EQ(text.find(c.settings.Password), std::string::npos) << text;
        EXPECT_EQ(text.find("Wr0ngPr0xy!"), std::string::npos) << text;
    }
}

TEST(FtpClientFtp, ServerCertificatesAreVerified) {
    ASSERT_FTP_SERVERS();
    for (int protocol : {kFtpProtocolExplicitTls, kFtpProtocolImplicitTls}) {
        SCOPED_TRACE(protocol);
        CFtpConnectBlock s = FtpSettings();
        s.Protocol = protocol;
        if (protocol == kFtpProtocolImplicitTls)
            s.Port = EnvPort("BRISKLYN_FTPS_IMPLICIT_PORT");
        // Neither the system's store nor an authority that did not sign it trusts the
        // server's certificate.
        FtpTrustSettings other;
        other.CaFile = Env("BRISKLYN_FTP_OTHER_CA");
        // The default settings name no authority file, while the second set names one that did not
        // sign the certificate; both must be refused.
        for (const FtpTrustSettings& trust : {FtpTrustSettings{}, other}) {
            CFtpClient client(s, trust);
            EXPECT_EQ(client.ConnectFtp(), -1);
            // Asking for the word keeps an unrelated failure, such as a closed port, from passing
            // as a refused certificate.
            EXPECT_NE(client.GetLastErrorText().find("certificate"), std::string::npos)
                << client.GetLastErrorText();
        }
        // The counter-check: the same settings log in once the right authority is given, so the
        // refusals above came from the certificate alone.
        CFtpClient trusted(s, TestTrust());
        EXPECT_EQ(trusted.ConnectFtp(), 0) << trusted.GetLastErrorText();
    }
}

TEST(FtpClientFtp, FolderThatCannotBeCreatedFails) {
    ASSERT_FTP_SERVERS();
    const std::string base = UniqueName();
    const std::string root = Env("BRISKLYN_FTP_ROOT");
    // A file where a folder level should be: the level cannot be created or entered.
    fs::create_directories(root + "/" + base);
    ASSERT_TRUE(IsFolder(root + "/" + base));
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the login starts.
    std::ofstream(root + "/" + base + "/file") << "x";
    CFtpConnectBlock s = FtpSettings();
    // The first level exists and can be entered, the second is a regular file, and so "below" can
    // never be reached.
    s.RemoteFloder = base + "/file/below";
    CFtpClient client(s, TestTrust());
    EXPECT_EQ(client.ConnectFtp(), -1);
    EXPECT_NE(client.GetLastErrorText(), "FTP connect failed!");
}

// ---- SFTP -------------------------------------------------------------------------------------

class FtpClientSftp : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure here returns from SetUp only, but GoogleTest then does not run the test
        // body.
        ASSERT_FTP_SERVERS();
        ASSERT_FALSE(temp_.Path().empty());
        // The folders config/brisklyn are not made here. A first login has to create them to
        // record the host key, and a test that plants its own file must create them beforehand.
        knownHosts_ = temp_.Path() + "/config/brisklyn/sftp_known_hosts";
    }

    // Password and key are both filled in whatever ftpType says, so the type alone decides which
    // of them the client should use. The host is a fixed address because the known-hosts entries
    // in these tests are written for it.
    CFtpConnectBlock Settings(int ftpType, const char* user) const {
        CFtpConnectBlock s;
        s.FTPType = ftpType;
        s.Host = "127.0.0.1";
        s.Port = EnvPort("BRISKLYN_SFTP_PORT");
        s.Username = user;
        s.Password = Env("BRISKLYN_SFTP_PASSWORD");
        s.PrivateKey = Env("BRISKLYN_SFTP_KEY");
        return s;
    }

    FtpTrustSettings Trust() const { return TestTrust(knownHosts_); }

    std::string HostKeyLine(const char* pubFile) const {
        std::string line = ReadFile(pubFile);
        return "[127.0.0.1]:" + Env("BRISKLYN_SFTP_PORT") + " " + line;
    }

    // GoogleTest makes a new fixture object for each test, so each starts in an empty folder with
    // no host key recorded.
    TempFolder temp_;
    std::string knownHosts_;
};

TEST_F(FtpClientSftp, MissingFolderIsCreatedLevelByLevelAndOpened) {
    const std::string base = UniqueName();
    CFtpConnectBlock s = Settings(kFtpTypeSftpPassword, "sftp-pw");
    s.RemoteFloder = "//" + base + "\\x/y//z/";
    {
        CFtpClient client(s, Trust());
        ASSERT_EQ(client.ConnectSftp(), 0) << client.GetLastErrorText();
    }
    EXPECT_TRUE(IsFolder(Env("BRISKLYN_SFTP_HOME") + "/sftp-pw/" + base + "/x/y/z"));
    // This login meets both the folder and the host key left by the first one, so it also goes
    // through the comparison with a recorded key.
    CFtpClient again(s, Trust());
    EXPECT_EQ(again.ConnectSftp(), 0) << again.GetLastErrorText();
}

TEST_F(FtpClientSftp, RootFolderOpensAndABlockedFolderFails) {
    CFtpConnectBlock s = Settings(kFtpTypeSftpPassword, "sftp-pw");
    // A lone separator names no level, so there is nothing to create and the root itself must
    // open.
    s.RemoteFloder = "\\";
    {
        CFtpClient client(s, Trust());
        EXPECT_EQ(client.ConnectSftp(), 0) << client.GetLastErrorText();
    }
    // A file where a folder level should be.
    const std::string base = UniqueName();
    const std::string home = Env("BRISKLYN_SFTP_HOME") + "/sftp-pw/";
    fs::create_directories(home + base);
    std::ofstream(home + base + "/file") << "x";
    s.RemoteFloder = base + "/file/below";
    CFtpClient client(s, Trust());
    EXPECT_EQ(client.ConnectSftp(), -1);
    EXPECT_NE(client.GetLastErrorText().find("could not be opened or created"), std::string::npos)
        << client.GetLastErrorText();
}

TEST_F(FtpClientSftp, EachAuthenticationTakesWhatItNeedsAndNoLess) {
    struct Case {
        const char* name;
        int ftpType;
        // The user name selects what is demanded: all cases go to the same port, and sftp-pw,
        // sftp-key and sftp-both stand for the servers named in the table's comments.
        const char* user;
        // An empty string is not the same as nullptr here: it replaces the right password with
        // none.
        const char* password;  // nullptr = the right one
        const char* key;       // an environment variable naming the key file, or a path
        int expected;
    };
    const char* const kMissingKey = "/nonexistent/brisklyn/key";
    const Case cases[] = {
        // The password server never needs the key file: a missing one does not matter.
        {"password", kFtpTypeSftpPassword, "sftp-pw", nullptr, kMissingKey, 0},
        {"password, wrong", kFtpTypeSftpPassword, "sftp-pw", "Wr0ngPassw0rd!", kMissingKey, -1},
        {"password to the key server", kFtpTypeSftpPassword, "sftp-key", nullptr,
         "BRISKLYN_SFTP_KEY", -1},
        // The key server needs no password.
        {"key", kFtpTypeSftpKey, "sftp-key", "", "BRISKLYN_SFTP_KEY", 0},
        {"key, wrong password given", kFtpTypeSftpKey, "sftp-key", "Wr0ngPassw0rd!",
         "BRISKLYN_SFTP_KEY", 0},
        {"key, unknown key", kFtpTypeSftpKey, "sftp-key", nullptr, "BRISKLYN_SFTP_STRANGER_KEY",
         -1},
        {"key, unreadable key file", kFtpTypeSftpKey, "sftp-key", nullptr, kMissingKey, -1},
        // The server that wants both takes neither alone.
        {"both", kFtpTypeSftpPasswordAndKey, "sftp-both", nullptr, "BRISKLYN_SFTP_KEY", 0},
        {"both, wrong password", kFtpTypeSftpPasswordAndKey, "sftp-both", "Wr0ngPassw0rd!",
         "BRISKLYN_SFTP_KEY", -1},
        {"both, unknown key", kFtpTypeSftpPasswordAndKey, "sftp-both", nullptr,
         "BRISKLYN_SFTP_STRANGER_KEY", -1},
        {"both, key only", kFtpTypeSftpKey, "sftp-both", nullptr, "BRISKLYN_SFTP_KEY", -1},
        {"both, password only", kFtpTypeSftpPassword, "sftp-both", nullptr, "BRISKLYN_SFTP_KEY",
         -1},
        // Offering both to a server that wants one of them is enough.
        {"both offered to the key server", kFtpTypeSftpPasswordAndKey, "sftp-key", nullptr,
         "BRISKLYN_SFTP_KEY", 0},
        {"both offered to the password server", kFtpTypeSftpPasswordAndKey, "sftp-pw", nullptr,
         "BRISKLYN_SFTP_KEY", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFtpConnectBlock s = Settings(c.ftpType, c.user);
        if (c.password != nullptr)
            s.Password = c.password;
        // A leading slash marks a literal path, anything else is looked up in the environment:
        // kMissingKey is used as it stands, while "BRISKLYN_SFTP_KEY" is replaced by that
        // variable's value.
        s.PrivateKey = c.key[0] == '/' ? std::string(c.key) : Env(c.key);
        s.RemoteFloder = UniqueName();
        CFtpClient client(s, Trust());
        EXPECT_EQ(client.ConnectSftp(), c.expected) << client.GetLastErrorText();
        if (c.expected != 0) {
            const std::string text = client.GetLastErrorText();
            EXPECT_FALSE(text.empty());
            // Searching for an empty string succeeds at position 0, so without this guard an empty
            // password would count as leaked.
            if (!s.Password.empty()) {
                EXPECT_EQ(text.find(s.Password), std::string::npos) << text;
            }
        }
    }
}

TEST_F(FtpClientSftp, FirstHostKeyIsRecordedAndAChangedOneIsRefused) {
    CFtpConnectBlock s = Settings(kFtpTypeSftpPassword, "sftp-pw");
    {
        CFtpClient client(s, Trust());
        ASSERT_EQ(client.ConnectSftp(), 0) << client.GetLastErrorText();
    }
    const std::string recorded = ReadFile(knownHosts_);
    // rfind with position 0 can match only at the start, so this is a prefix test: host, port and
    // key type must open the file.
    EXPECT_EQ(recorded.rfind("[127.0.0.1]:" + Env("BRISKLYN_SFTP_PORT") + " ssh-ed25519 ", 0), 0u)
        << recorded;
    {
        CFtpClient client(s, Trust());
        EXPECT_EQ(client.ConnectSftp(), 0) << client.GetLastErrorText();
        // A key that matches must leave the file alone, neither adding a second entry nor
        // rewriting the first.
        EXPECT_EQ(ReadFile(knownHosts_), recorded);
    }

    // Another key recorded for the server: the server's own key is refused.
    std::ofstream(knownHosts_, std::ios::trunc)
        << HostKeyLine(Env("BRISKLYN_SFTP_OTHER_HOSTKEY").c_str());
    const std::string impostor = ReadFile(knownHosts_);
    CFtpClient refused(s, Trust());
    EXPECT_EQ(refused.ConnectSftp(), -1);
    EXPECT_NE(refused.GetLastErrorText().find("has changed"), std::string::npos)
        << refused.GetLastErrorText();
    EXPECT_EQ(ReadFile(knownHosts_), impostor) << "a refused key is not recorded";
}

TEST_F(FtpClientSftp, KeyOfAnotherTypeThanTheRecordedOneIsRefused) {
    // No login has run yet in this test, so the parent folders do not exist and the stream below
    // could not create the file without them.
    fs::create_directories(fs::path(knownHosts_).parent_path());
    std::ofstream(knownHosts_) << HostKeyLine(Env("BRISKLYN_SFTP_OTHER_TYPE_HOSTKEY").c_str());
    const std::string before = ReadFile(knownHosts_);
    CFtpClient client(Settings(kFtpTypeSftpPassword, "sftp-pw"), Trust());
    EXPECT_EQ(client.ConnectSftp(), -1);
    // The host is already known by a key of another type, so this must not pass for a first
    // contact, where the key would be accepted and recorded.
    EXPECT_EQ(ReadFile(knownHosts_), before);
}

TEST_F(FtpClientSftp, UnreadableKnownHostsFileRefusesTheLogin) {
    // A missing file is normal and means no key is known yet; one that exists but cannot be read
    // must stop the login, since a changed key could go unnoticed.
    fs::create_directories(knownHosts_);  // a folder where the file should be
    CFtpClient client(Settings(kFtpTypeSftpPassword, "sftp-pw"), Trust());
    EXPECT_EQ(client.ConnectSftp(), -1);
    EXPECT_NE(client.GetLastErrorText().find("cannot be read"), std::string::npos)
        << client.GetLastErrorText();
    EXPECT_TRUE(fs::is_directory(knownHosts_));
}

TEST_F(FtpClientSftp, ThroughProxies) {
    for (int proxyType : {kProxyTypeHttp, kProxyTypeSocks4, kProxyTypeSocks5}) {
        SCOPED_TRACE(proxyType);
        // The account that wants both password and key makes the whole login pass through each
        // proxy.
        CFtpConnectBlock s = Settings(kFtpTypeSftpPasswordAndKey, "sftp-both");
        UseTestProxy(s, proxyType);
        // The proxy type in the name gives each pass its own folder, so each has to create one
        // through its proxy.
        s.RemoteFloder = UniqueName(std::to_string(proxyType));
        CFtpClient client(s, Trust());
        EXPECT_EQ(client.ConnectSftp(), 0) << client.GetLastErrorText();
    }
    CFtpConnectBlock s = Settings(kFtpTypeSftpPassword, "sftp-pw");
    UseTestProxy(s, kProxyTypeSocks5);
    s.ProxyServer.Password = "Wr0ngPr0xy!";
    CFtpClient client(s, Trust());
    EXPECT_EQ(client.ConnectSftp(), -1);
    EXPECT_EQ(client.GetLastErrorText().find("Wr0ngPr0xy!"), std::string::npos);
}

TEST_F(FtpClientSftp, NoReasonGivesTheSftpFallbackText) {
    CFtpClient client(Settings(kFtpTypeSftpPassword, "sftp-pw"), Trust());
    EXPECT_EQ(client.ConnectSftp(), 0) << client.GetLastErrorText();
    // No step has failed by now, so there is no reason to report and the fixed SFTP text must come
    // back, not an empty string or the FTP wording.
    client.Disconnect();
    EXPECT_EQ(client.GetLastErrorText(), "SFTP connect failed!");
}

}  // namespace
