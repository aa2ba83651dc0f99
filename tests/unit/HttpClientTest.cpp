// The HTTP client against a server of the test's own on loopback: the form body, the media
// type, the bound on the answer, a stop request during a slow answer and a host where nothing
// listens.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "support/LoopbackHttpServer.h"
#include "tasks/transfer/web/HttpClient.h"

namespace {

using testsupport::HttpAnswer;
using testsupport::LoopbackHttpServer;
using namespace std::chrono_literals;

// The port is the one the server reports, so the server has to be constructed first and must still
// exist when the request is sent.
CHttpClientSettings LoopbackSettings(const LoopbackHttpServer& server) {
    CHttpClientSettings s;
    s.Host = "127.0.0.1";
    s.Port = server.Port();
    return s;
}

// Takes the first place where the name and ": " stand, matching case, and returns the text up to
// the line's end. For "Content-Type: text/html" at position 0 the value starts at 12 + 2 = 14. A
// header that is absent gives an empty string.
std::string HeaderValue(const std::string& headers, const std::string& name) {
    const size_t at = headers.find(name + ": ");
    if (at == std::string::npos)
        return {};
    const size_t start = at + name.size() + 2;
    return headers.substr(start, headers.find("\r\n", start) - start);
}

TEST(HttpClient, PostsTheFieldsInOrderUrlEncoded) {
    LoopbackHttpServer server;
    server.Script({200, "answer"});
    int status = 0;
    std::string reply;
    // Names are encoded like values, so the & in "A&B" becomes %26 and cannot split the field. A
    // space becomes %20, not a plus sign, "ü" becomes its two UTF-8 bytes %C3%BC, and an empty
    // value still sends "EMPTY=".
    const std::vector<CFormField> fields{{"PRODUCT", "QZ-FREE"},
                                         {"LAST_TIME", "2024-05-06 07:08:09"},
                                         {"A&B", "x=y+z/ü%"},
                                         {"EMPTY", ""}};
    ASSERT_EQ(CHttpClient(LoopbackSettings(server)).PostForm("/a/b.php", fields, status, reply),
              kHttpDone);
    EXPECT_EQ(status, 200);
    EXPECT_EQ(reply, "answer");
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Method, "POST");
    EXPECT_EQ(requests[0].Target, "/a/b.php");
    EXPECT_EQ(requests[0].Body,
              "PRODUCT=QZ-FREE&LAST_TIME=2024-05-06%2007%3A08%3A09&A%26B=x%3Dy%2Bz%2F%C3%BC%25"
              "&EMPTY=");
    EXPECT_EQ(HeaderValue(requests[0].Headers, "Content-Type"),
              "application/x-www-form-urlencoded");
}

// Codes outside the known ones, here -1 and 7, fall back to the form type instead of failing the
// request.
TEST(HttpClient, ContentTypeSettingNamesTheBodysMediaType) {
    const std::pair<int, const char*> cases[] = {
        {-1, "application/x-www-form-urlencoded"},
        {kHttpContentForm, "application/x-www-form-urlencoded"},
        {kHttpContentHtml, "text/html"},
        {kHttpContentText, "text/plain"},
        {kHttpContentXml, "text/xml"},
        {7, "application/x-www-form-urlencoded"},
    };
    for (const auto& [code, type] : cases) {
        // A new server for each code, so that the request at index 0 is the one this code
        // produced.
        LoopbackHttpServer server;
        CHttpClientSettings s = LoopbackSettings(server);
        s.ContentType = code;
        int status = 0;
        std::string reply;
        ASSERT_EQ(CHttpClient(s).PostForm("/", {{"a", "b"}}, status, reply), kHttpDone);
        EXPECT_EQ(HeaderValue(server.Requests().at(0).Headers, "Content-Type"), type)
            << "code " << code;
    }
}

// Any status is an answer; what it means is the caller's to decide. An answer that is cut
// off, too long or missing is none.
TEST(HttpClient, AnswersAndNonAnswers) {
    // In the answers below, the third value is a delay in milliseconds, the fourth closes the
    // connection without an answer and the fifth sends the body without announcing its length.
    struct Case {
        const char* name;
        HttpAnswer answer;
        int result;
        int status;
        std::string reply;
    };
    // Also sets the client's bound: 1000 bytes pass and 1001 do not. Without an announced length
    // the client can only notice the excess while reading, so both ways are tried.
    const std::string limit(1000, 'x');
    const Case cases[] = {
        {"a server error is an answer", {500, "1 error page"}, kHttpDone, 500, "1 error page"},
        {"an empty body", {204, ""}, kHttpDone, 204, ""},
        {"a body of the largest size", {200, limit}, kHttpDone, 200, limit},
        {"one byte more, announced", {200, limit + "y"}, kHttpNoResponse, 0, ""},
        {"one byte more, unannounced", {200, limit + "y", 0, false, true}, kHttpNoResponse, 0, ""},
        {"a body up to the close",
         {200, "until close", 0, false, true},
         kHttpDone,
         200,
         "until close"},
        {"the connection closed without an answer", {200, "", 0, true}, kHttpNoResponse, 0, ""},
    };
    for (const Case& c : cases) {
        LoopbackHttpServer server;
        server.Script(c.answer);
        CHttpClientSettings s = LoopbackSettings(server);
        s.MaxReplyBytes = limit.size();
        // Values no case expects: they show that the client resets both outputs to 0 and empty
        // even when there is no answer.
        int status = -5;
        std::string reply = "stale";
        EXPECT_EQ(CHttpClient(s).PostForm("/", {}, status, reply), c.result) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(reply, c.reply) << c.name;
    }
}

TEST(HttpClient, NoServerListeningIsNoResponse) {
    LoopbackHttpServer closed(false);  // bound, not listening: connections are refused
    int status = 0;
    std::string reply;
    EXPECT_EQ(CHttpClient(LoopbackSettings(closed)).PostForm("/", {}, status, reply),
              kHttpNoResponse);
}

TEST(HttpClient, StopRequestEndsAWaitForASlowServer) {
    LoopbackHttpServer server;
    server.Script({200, "late", 30000});
    std::stop_source stop;
    // Needs a thread of its own: a deferred call would not start before get(), and the wait for
    // the request below would run out. The server and the stop source are declared earlier, so
    // they outlive the future, whose destructor waits for the call.
    auto post = std::async(std::launch::async, [&] {
        int status = 0;
        std::string reply;
        return CHttpClient(LoopbackSettings(server))
            .PostForm("/", {}, status, reply, stop.get_token());
    });
    // Once the request has arrived, the stop meets a client that is waiting for its answer, not
    // one that has yet to send.
    ASSERT_TRUE(server.WaitForRequests(1, 10s));
    const auto asked = std::chrono::steady_clock::now();
    stop.request_stop();
    // The server holds its answer for 30 s; the stop must not wait for it.
    ASSERT_EQ(post.wait_for(10s), std::future_status::ready);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    // A stop is reported with the same code as a refused connection, so a caller that must tell
    // them apart has to look at its own token.
    EXPECT_EQ(post.get(), kHttpNoResponse);
}

TEST(HttpClient, AStoppedTokenSendsNothing) {
    LoopbackHttpServer server;
    std::stop_source stop;
    stop.request_stop();
    int status = 0;
    std::string reply;
    EXPECT_EQ(
        CHttpClient(LoopbackSettings(server)).PostForm("/", {}, status, reply, stop.get_token()),
        kHttpNoResponse);
    // Nothing signals that a request will not come, so the test gives it 200 ms to appear.
    EXPECT_FALSE(server.WaitForRequests(1, 200ms));
}

}  // namespace
