// Notices from the web service: the reply rule, one turn against a scripted server of the
// test's own (plain and with TLS), and the saving of the page in the data folder's Temp/.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <signal.h>

#include <climits>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "support/LoopbackHttpServer.h"
#include "support/TempFolder.h"
#include "tasks/transfer/web/NoticeFetch.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::LoopbackHttpServer;
using testsupport::ReadBytes;
using testsupport::TempFolder;
using testsupport::WriteBytes;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The stamp takes 19 characters, so in a reply made of "1", this stamp and kPage the page begins
// after 20 bytes. The same text is sent as the time of the last notice in RequestTo.
const std::string kStamp = "2024-05-06 07:08:09";
const std::string kPage = "<!DOCTYPE html><html><body><p>New release</p></body></html>";

// One reply and what must be read from it. The time, size and page are compared when `came` is
// true; in the other rows they are fillers.
struct ParseCase {
    const char* name;
    int status;
    std::string body;
    bool came;
    std::string time;
    int width;
    int height;
    std::string page;
};

// The rows fix the rule from both sides. The "1" may follow at most nine other characters, counted
// as characters: nine "é" are 18 bytes and still pass, ten letters do not. A "0" met first means
// no notice. The next 19 characters are the time, then comes an optional size block. Each number
// is held to its own smallest value, 320 or 240, so [1024*10] gives 1024 x 240, and 99999999999
// ends at INT_MAX. Without a block the page must follow the time directly; after a block, text
// before the page is dropped.
TEST(NoticeReply, ReadByTheReplyRule) {
    const ParseCase cases[] = {
        {"no notice", 200, "0", false, "", 0, 0, ""},
        {"empty body", 200, "", false, "", 0, 0, ""},
        {"notice with a page", 200, "1" + kStamp + kPage, true, kStamp, 320, 240, kPage},
        {"size block", 200, "1" + kStamp + "[800*600]" + kPage, true, kStamp, 800, 600, kPage},
        {"size block below the smallest", 200, "1" + kStamp + "[100*100]" + kPage, true, kStamp,
         320, 240, kPage},
        {"each number raised on its own", 200, "1" + kStamp + "[1024*10]" + kPage, true, kStamp,
         1024, 240, kPage},
        {"size too large for an int", 200, "1" + kStamp + "[99999999999*-5]" + kPage, true, kStamp,
         INT_MAX, 240, kPage},
        {"block without '*' keeps the size", 200, "1" + kStamp + "[800x600]" + kPage, true, kStamp,
         320, 240, kPage},
        {"']' right after '*' keeps the size", 200, "1" + kStamp + "[800*]" + kPage, true, kStamp,
         320, 240, kPage},
        {"text between the block and the page is dropped", 200,
         "1" + kStamp + "[640*480]\r\n" + kPage, true, kStamp, 640, 480, kPage},
        {"byte-order mark first", 200,
         "\xEF\xBB\xBF"
         "1" +
             kStamp + kPage,
         true, kStamp, 320, 240, kPage},
        {"line breaks first", 200, "\r\n1" + kStamp + kPage, true, kStamp, 320, 240, kPage},
        {"nine other characters first", 200, "abcdefghi1" + kStamp + kPage, true, kStamp, 320, 240,
         kPage},
        {"ten other characters first", 200, "abcdefghij1" + kStamp + kPage, false, "", 0, 0, ""},
        {"nine multi-byte characters first", 200, "ééééééééé1" + kStamp + kPage, true, kStamp, 320,
         240, kPage},
        {"'0' after other characters", 200, "\r\n01" + kStamp + kPage, false, "", 0, 0, ""},
        {"a page that is not one", 200, "1" + kStamp + "hello", true, kStamp, 320, 240, ""},
        {"a page after a line break without a block", 200, "1" + kStamp + "\r\n" + kPage, true,
         kStamp, 320, 240, ""},
        {"stamp counted in characters", 200,
         "1"
         "2024-05-06 ü7:08:09" +
             kPage,
         true, "2024-05-06 ü7:08:09", 320, 240, kPage},
        {"short stamp", 200, "12024", true, "2024", 320, 240, ""},
        {"a NUL in the stamp", 200,
         "1"
         "2024-05-06\0"s +
             "07:08:09" + kPage,
         false, "", 0, 0, ""},
        {"a line break in the stamp", 200,
         "1"
         "2024-05-06\n07:08:09" +
             kPage,
         false, "", 0, 0, ""},
        {"page bytes as received", 200, "1" + kStamp + "<!x>\xE9\r\n\0y"s, true, kStamp, 320, 240,
         "<!x>\xE9\r\n\0y"s},
        {"a server error is no reply", 500, "1" + kStamp + kPage, false, "", 0, 0, ""},
        {"a redirect is no reply", 302, "1" + kStamp + kPage, false, "", 0, 0, ""},
    };
    for (const ParseCase& c : cases) {
        CNoticeReply reply;
        const int result = ParseNoticeReply(c.status, c.body, reply);
        EXPECT_EQ(result, c.came ? kNoticeCame : kNoNotice) << c.name;
        // The EXPECT above does not stop the loop, so a row that gave the wrong result is left
        // here, before its unfilled reply adds more failures.
        if (!c.came || result != kNoticeCame)
            continue;
        EXPECT_EQ(reply.Time, c.time) << c.name;
        EXPECT_EQ(reply.Width, c.width) << c.name;
        EXPECT_EQ(reply.Height, c.height) << c.name;
        EXPECT_EQ(reply.Page, c.page) << c.name;
    }
}

// The one place a page is expected in. The tests also use it to show that no file was left behind.
std::string NoticeFile(const TempFolder& data) {
    return data / "Temp/Notify.html";
}

// Fills the request by position: web host, data folder, time of the last notice, CA file. The
// HTTPS test builds its own request because it has to name a CA file.
CNoticeRequest RequestTo(const std::string& webHost, const TempFolder& data) {
    return CNoticeRequest{webHost, data.Path(), kStamp, ""};
}

// One turn per scripted answer, each with a data folder of its own.
TEST(FetchNotice, ScriptedReplies) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        bool came;
        int width;
        int height;
        std::optional<std::string> saved;  // the page file's bytes; none: no file
    };
    // A valid notice padded with spaces to one byte above the bound, so nothing but its length can
    // make it fail. Cutting off that one byte gives the longest reply still taken, whose page is
    // all of it but the first 20 bytes, padding included.
    std::string tooLong = "1" + kStamp + kPage;
    tooLong.resize(kNoticeMaxReplyBytes + 1, ' ');
    std::string longest = tooLong.substr(0, kNoticeMaxReplyBytes);
    const Case cases[] = {
        {"no notice", {200, "0"}, false, 0, 0, std::nullopt},
        {"a notice", {200, "1" + kStamp + kPage}, true, 320, 240, kPage},
        {"a notice of 800 x 600", {200, "1" + kStamp + "[800*600]" + kPage}, true, 800, 600, kPage},
        {"a notice of 100 x 100", {200, "1" + kStamp + "[100*100]" + kPage}, true, 320, 240, kPage},
        {"a byte-order mark first",
         {200,
          "\xEF\xBB\xBF"
          "1" +
              kStamp + kPage},
         true,
         320,
         240,
         kPage},
        {"a line break first", {200, "\r\n1" + kStamp + kPage}, true, 320, 240, kPage},
        {"ten other characters first",
         {200, "..........1" + kStamp + kPage},
         false,
         0,
         0,
         std::nullopt},
        {"no page", {200, "1" + kStamp + "hello"}, true, 320, 240, std::nullopt},
        {"a server error", {500, "1" + kStamp + kPage}, false, 0, 0, std::nullopt},
        {"the largest reply", {200, longest}, true, 320, 240, longest.substr(1 + kStamp.size())},
        {"a reply above the bound", {200, tooLong}, false, 0, 0, std::nullopt},
        {"a reply above the bound, unannounced",
         {200, tooLong, 0, false, true},
         false,
         0,
         0,
         std::nullopt},
        {"no answer", {200, "", 0, true}, false, 0, 0, std::nullopt},
    };
    // The server, the data folder and the reply are new for each row; a page saved by an earlier
    // row would otherwise satisfy or break the check for the file.
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        server.Script(c.answer);
        TempFolder data;
        CNoticeReply reply;
        const int result = FetchNotice(RequestTo(server.Url(), data), reply);
        EXPECT_EQ(result, c.came ? kNoticeCame : kNoNotice) << c.name;
        // Checked before the loop skips the rows without a notice, so those rows also prove that
        // nothing was saved.
        EXPECT_EQ(std::filesystem::exists(NoticeFile(data)), c.saved.has_value()) << c.name;
        if (result != kNoticeCame)
            continue;
        EXPECT_EQ(reply.Time, kStamp) << c.name;
        EXPECT_EQ(reply.Width, c.width) << c.name;
        EXPECT_EQ(reply.Height, c.height) << c.name;
        // ParseNoticeReply hands the page over in Page, but after FetchNotice the page is in the
        // file and Page is empty. FilePath names that file, and stays empty for a notice that came
        // without a page.
        EXPECT_TRUE(reply.Page.empty()) << c.name;
        EXPECT_EQ(reply.FilePath, c.saved ? NoticeFile(data) : "") << c.name;
        if (c.saved) {
            // Compared inside EXPECT_TRUE, so a mismatch prints the row's name and not two texts
            // that may be as long as the largest reply.
            EXPECT_TRUE(ReadBytes(NoticeFile(data)) == *c.saved) << c.name;
        }
    }
}

// No answer is scripted, as the request is what counts here. The body is compared as a whole,
// which fixes the order of the fields, the empty ones being sent too, and the encoding of the
// time: the space becomes %20 and each colon %3A, while the hyphens stay.
TEST(FetchNotice, AsksWithTheFiveFieldsInOrder) {
    LoopbackHttpServer server;
    TempFolder data;
    CNoticeReply reply;
    EXPECT_EQ(FetchNotice(RequestTo(server.Url(), data), reply), kNoNotice);
    const auto requests = server.Requests();
    // An ASSERT, because the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Target, "/mysql/backup/srcs/on-notices.php");
    EXPECT_EQ(requests[0].Body,
              "PRODUCT=QZ-FREE&LAST_TIME=2024-05-06%2007%3A08%3A09&KEY=&USERNAME=&EMAIL=");
}

TEST(FetchNotice, WebHostSettingGivesSchemeHostPortAndPath) {
    LoopbackHttpServer server;
    const std::string at = "127.0.0.1:" + std::to_string(server.Port());
    // Each setting reaches the same server. A closing slash is not doubled, the scheme may be in
    // capitals, a path is kept in front of the script's own, and a setting without a scheme is
    // asked over plain HTTP.
    const std::pair<std::string, const char*> usable[] = {
        {"http://" + at, "/mysql/backup/srcs/on-notices.php"},
        {"http://" + at + "/", "/mysql/backup/srcs/on-notices.php"},
        {"HTTP://" + at + "/site/", "/site/mysql/backup/srcs/on-notices.php"},
        {at, "/mysql/backup/srcs/on-notices.php"},
    };
    TempFolder data;
    size_t asked = 0;
    for (const auto& [webHost, target] : usable) {
        CNoticeReply reply;
        FetchNotice(RequestTo(webHost, data), reply);
        // The server keeps the requests of all rounds, so the count has to grow by one each time.
        // Without this check a setting that sent nothing would be judged by the request before it,
        // which has the same target in several rows.
        ASSERT_EQ(server.Requests().size(), ++asked) << webHost;
        EXPECT_EQ(server.Requests().back().Target, target) << webHost;
    }
    // None of these may lead to a request. The ftp one names the port of the running server, so
    // treating it as HTTP would show in the count below.
    for (const std::string& webHost :
         {std::string(), "ftp://" + at, std::string("file:///etc/hosts"), std::string("http://")}) {
        CNoticeReply reply;
        EXPECT_EQ(FetchNotice(RequestTo(webHost, data), reply), kNoNotice) << webHost;
    }
    EXPECT_EQ(server.Requests().size(), asked);
}

TEST(FetchNotice, NoServerListeningIsNoNotice) {
    LoopbackHttpServer closed(false);
    TempFolder data;
    CNoticeReply reply;
    EXPECT_EQ(FetchNotice(RequestTo(closed.Url(), data), reply), kNoNotice);
    // A turn that gets no reply does not even make Temp/ in the data folder.
    EXPECT_FALSE(std::filesystem::exists(data / "Temp"));
}

TEST(NoticePage, SavedAnewInTemp) {
    TempFolder data;
    std::string path;
    // Temp/ is made when it is missing.
    ASSERT_EQ(SaveNoticePage(data.Path(), "<!a long first page>", path), 0);
    EXPECT_EQ(path, NoticeFile(data));
    // The second page has 8 bytes and the first 20, so writing over the old file without cutting
    // it would leave the end of the first page behind.
    ASSERT_EQ(SaveNoticePage(data.Path(), "<!short>", path), 0);
    EXPECT_EQ(ReadBytes(path), "<!short>");

    // A link under the name is replaced, not written through.
    const std::string elsewhere = data / "elsewhere.txt";
    WriteBytes(elsewhere, "keep me");
    std::filesystem::remove(NoticeFile(data));
    std::filesystem::create_symlink(elsewhere, NoticeFile(data));
    ASSERT_EQ(SaveNoticePage(data.Path(), "<!third>", path), 0);
    // Writing through the link would have put the third page here.
    EXPECT_EQ(ReadBytes(elsewhere), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(NoticeFile(data)));
    EXPECT_EQ(ReadBytes(NoticeFile(data)), "<!third>");
}

TEST(NoticePage, UnsavablePageIsNoNotice) {
    LoopbackHttpServer server;
    server.SetStandingAnswer({200, "1" + kStamp + kPage});
    TempFolder data;
    // A plain file takes the name Temp, so the folder cannot be made. The server's answer is a
    // good notice, which leaves the failed saving as the reason for kNoNotice.
    WriteBytes(data / "Temp", "a file where the folder should be");
    CNoticeReply reply;
    EXPECT_EQ(FetchNotice(RequestTo(server.Url(), data), reply), kNoNotice);
    std::string path = "unchanged";
    EXPECT_EQ(SaveNoticePage("", kPage, path), -1);
    // A failed saving leaves the caller's path as it was.
    EXPECT_EQ(path, "unchanged");
}

// --- HTTPS: a server with a certificate of the test's own. ---

struct SslDeleter {
    // One overload for each OpenSSL type, so that a single deleter serves every unique_ptr below.
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(X509* p) const { X509_free(p); }
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};

// A self-signed certificate for 127.0.0.1, written as PEM to `pemPath`.
struct TestCertificate {
    std::unique_ptr<EVP_PKEY, SslDeleter> key{EVP_EC_gen("P-256")};
    std::unique_ptr<X509, SslDeleter> cert{X509_new()};

    TestCertificate(const char* commonName, const std::string& pemPath) {
        X509* x = cert.get();
        // X.509 versions count from zero: 2 stands for version 3, the one that may carry the
        // extensions added below.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Valid from an hour ago until a day from now, in seconds, so a run does not depend on the
        // exact second of the clock.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, key.get());
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
        // Issuer and subject are the same name, as a self-signed certificate needs. The two
        // certificates of the test differ in this name and in their keys.
        X509_set_issuer_name(x, name);
        X509V3_CTX context;
        X509V3_set_ctx_nodb(&context);
        X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
        // The client connects to an address and not to a host name, so the address has to stand in
        // the alternative names as an IP entry. CA:TRUE lets the certificate act as the authority
        // in a CA file.
        for (const auto& [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"},
                                         std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
            X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
            X509_add_ext(x, extension, -1);
            // X509_add_ext stores a copy, so the extension made here still has to be freed.
            X509_EXTENSION_free(extension);
        }
        // Signing comes last because the signature covers everything set above; a later change
        // would make it invalid.
        X509_sign(x, key.get(), EVP_sha256());
        FILE* out = std::fopen(pemPath.c_str(), "w");
        PEM_write_X509(out, x);
        std::fclose(out);
    }
};

// Puts TLS under the scripted server. The handshake runs in the constructor, and when it fails,
// Read and Write report failure, so no request is read from that client.
class TlsChannel : public testsupport::HttpChannel {
  public:
    TlsChannel(int fd, SSL_CTX* context) : HttpChannel(fd), ssl_(SSL_new(context)) {
        SSL_set_fd(ssl_, fd);
        accepted_ = SSL_accept(ssl_) == 1;
    }
    ~TlsChannel() override {
        // SSL_shutdown must not be called after a failed handshake. It needs the socket, and this
        // body runs before the base class is destroyed.
        if (accepted_)
            SSL_shutdown(ssl_);
        // SSL_set_fd does not hand the descriptor over, so freeing the session leaves it open.
        SSL_free(ssl_);
    }
    long Read(char* buffer, size_t size) override {
        return accepted_ ? SSL_read(ssl_, buffer, static_cast<int>(size)) : -1;
    }
    bool Write(std::string_view bytes) override {
        return accepted_ && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) ==
                                static_cast<int>(bytes.size());
    }

  private:
    SSL* ssl_;
    bool accepted_ = false;
};

TEST(FetchNotice, HttpsVerifiesTheServersCertificate) {
    ::signal(SIGPIPE, SIG_IGN);  // a client that rejects the certificate hangs up on the server
    TempFolder folder;
    const TestCertificate own("Brisklyn test server", folder / "own.pem");
    const TestCertificate other("Brisklyn other server", folder / "other.pem");
    // Declared before the server, whose channels use it through the lambda's reference: locals are
    // destroyed in reverse order, so the context outlives the server.
    std::unique_ptr<SSL_CTX, SslDeleter> context(SSL_CTX_new(TLS_server_method()));
    ASSERT_EQ(SSL_CTX_use_certificate(context.get(), own.cert.get()), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(context.get(), own.key.get()), 1);
    LoopbackHttpServer server(
        true, [&](int fd) { return std::make_unique<TlsChannel>(fd, context.get()); });
    server.SetStandingAnswer({200, "1" + kStamp + kPage});
    const std::string webHost = "https://127.0.0.1:" + std::to_string(server.Port());

    struct Case {
        const char* name;
        std::string caFile;
        bool came;
    };
    // The server shows the same certificate in both rows; what changes is the CA file the client
    // checks it against.
    const Case cases[] = {
        {"a trusted certificate", folder / "own.pem", true},
        {"a certificate nobody vouches for", folder / "other.pem", false},
    };
    for (const Case& c : cases) {
        TempFolder data;
        CNoticeReply reply;
        const CNoticeRequest request{webHost, data.Path(), kStamp, c.caFile};
        EXPECT_EQ(FetchNotice(request, reply), c.came ? kNoticeCame : kNoNotice) << c.name;
        EXPECT_EQ(std::filesystem::exists(NoticeFile(data)), c.came) << c.name;
    }
    // Two turns but one request: the client that rejected the certificate broke off before sending
    // its fields.
    EXPECT_EQ(server.Requests().size(), 1u);
}

}  // namespace
