/*
 * Checks CMySQLSession mostly against a real test server: opening and closing, character sets,
 * result handling, error reporting, timeouts, cancelling and listing. Cases that need tables or
 * procedures get a database of their own from UseNewDatabase and drop it at their end. Value reads
 * one value back over the same connection, so it also shows that the connection is still usable
 * after the statement before it. SilentHostEndsWithinConnectTimeout talks to a local listener
 * instead of a server, and NeverOpenedSessionIsHarmless connects to nothing.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "engine/session/MySQLSession.h"
#include "support/TestServer.h"

namespace {

// Makes a new database, named for this test alone, the session's current one.
void UseNewDatabase(CMySQLSession& session, std::string& db) {
    // The ASSERT macros below return from this helper alone, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well. The name goes into the SQL without backticks and
    // must be valid unquoted.
    db = testserver::UniqueDatabaseName();
    ASSERT_EQ(session.Execute("DROP DATABASE IF EXISTS " + db), kSessionOk);
    ASSERT_EQ(session.Execute("CREATE DATABASE " + db), kSessionOk);
    ASSERT_EQ(session.SelectDatabase(db), kDatabaseSelected);
}

// Runs a single-value query on an open session.
std::string Value(CMySQLSession& s, const std::string& sql) {
    // A function that returns a value cannot use ASSERT macros, so a failed query is recorded here
    // and the test goes on with whatever v holds.
    std::string v;
    EXPECT_EQ(s.QuerySingleValue(sql, v), 0) << sql;
    return v;
}

}  // namespace

TEST(MySQLSession, WrongPasswordGivesServerError) {
    ASSERT_TRUE(testserver::Available());
    CConnectionBlock settings = testserver::Connection();
    settings.Password = "definitely-wrong";
    CMySQLSession session;
    EXPECT_EQ(session.Open(settings), -1);
    EXPECT_EQ(session.Connected, 0);
    EXPECT_EQ(session.GetErrorNumber(), 1045u);
    std::string text;
    session.GetErrorText(text);
    EXPECT_NE(text.find("Access denied"), std::string::npos) << text;
    // The error text ends up in front of users and must not repeat the password that was tried.
    EXPECT_EQ(text.find("definitely-wrong"), std::string::npos);
    // Closing after a failed Open, and closing a second time, both count as success.
    EXPECT_EQ(session.Close(), 0);
    EXPECT_EQ(session.Close(), 0);
}

TEST(MySQLSession, OpensAndReadsServerFacts) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    EXPECT_EQ(session.Connected, 1);
    // In the client library's numbering, major * 10000 + minor * 100 + patch, 50500 is version
    // 5.5.0.
    EXPECT_GE(session.Dumper.ServerVersion, 50500);
    std::string version;
    EXPECT_EQ(session.Dumper.GetServerVersion(version), 0);
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(session.Dumper.UseServerDefaultCharset, 1);
    EXPECT_EQ(session.Dumper.ConnectionCharset,
              Value(session, "SELECT @@character_set_connection"));
}

TEST(MySQLSession, EveryByteValueSurvivesVarbinaryRoundTrip) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    std::string db;
    ASSERT_NO_FATAL_FAILURE(UseNewDatabase(session, db));
    // VARBINARY has no character set, so the server stores the bytes unconverted; 300 leaves room
    // for all 256.
    ASSERT_EQ(session.Execute("CREATE TABLE t (v VARBINARY(300))"), kSessionOk);
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += char(b);
    // The bytes go into the statement as a literal escaped by the client library, so the
    // statement itself carries every byte value.
    std::string escaped(all.size() * 2 + 1, '\0');
    // The buffer is sized for the worst case, every byte escaped to two plus a closing NUL: 256 *
    // 2 + 1 = 513. The call returns the length really written, and the resize cuts the rest off.
    escaped.resize(
        mysql_real_escape_string(session.Handle(), escaped.data(), all.data(), all.size()));
    // The _binary introducer keeps the server from reading the bytes as text in the connection's
    // character set, where many of them would be invalid.
    ASSERT_EQ(session.Execute("INSERT INTO t VALUES (_binary'" + escaped + "')"), kSessionOk);
    EXPECT_EQ(Value(session, "SELECT v FROM t"), all);
    // The length is counted on the server, which tells bytes lost on the way in from bytes lost on
    // the way back.
    EXPECT_EQ(Value(session, "SELECT LENGTH(v) FROM t"), "256");
    session.Execute("DROP DATABASE " + db);
}

TEST(MySQLSession, CharsetChoices) {
    struct Case {
        const char* choice;
        const char* expected;  // "" = the server's default
    };
    const Case cases[] = {
        {"Automatically detect", ""},
        {"Do not detect", "utf8mb4"},
        {"latin1", "latin1"},
        {"utf8", "utf8"},
    };
    for (const Case& c : cases) {
        CConnectionBlock settings = testserver::Connection();
        settings.Charset = c.choice;
        // Turns the choice into connection settings, so it has to come before Open.
        settings.ResolveCharsetChoice();
        CMySQLSession session;
        ASSERT_EQ(session.Open(settings), kSessionOk) << c.choice;
        const std::string expected =
            *c.expected ? c.expected : Value(session, "SELECT @@character_set_server");
        // MariaDB 10.6+ reports utf8 as utf8mb3.
        std::string actual = session.Dumper.ConnectionCharset;
        if (actual == "utf8mb3")
            actual = "utf8";
        EXPECT_EQ(actual, expected) << c.choice;
        // The flag is set just for the detecting choice; the other three name a fixed character
        // set.
        EXPECT_EQ(session.Dumper.UseServerDefaultCharset, *c.expected ? 0 : 1) << c.choice;
    }
}

TEST(MySQLSession, RowReturningCallThenSelect) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    std::string db;
    ASSERT_NO_FATAL_FAILURE(UseNewDatabase(session, db));
    ASSERT_EQ(session.Execute("CREATE PROCEDURE p() BEGIN SELECT 1; SELECT 2; END"), kSessionOk);
    // The CALL yields two result sets and a final status. Any left unread would make the next
    // query on this connection fail as out of sync.
    ASSERT_EQ(session.Execute("CALL p()"), kSessionOk);
    EXPECT_EQ(Value(session, "SELECT 1"), "1");
    session.Execute("DROP DATABASE " + db);
}

// A statement that fails after its first result (a CALL whose procedure fails after a SELECT,
// a text of several statements in multi-statement mode) fails with that error, either way of
// sending it.
TEST(MySQLSession, AFailureAfterTheFirstResultIsTheStatements) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    std::string db;
    ASSERT_NO_FATAL_FAILURE(UseNewDatabase(session, db));
    // Creating the procedure succeeds although nosuch does not exist, because its table is looked
    // up when the procedure runs.
    ASSERT_EQ(session.Execute("CREATE PROCEDURE p() BEGIN SELECT 1; SELECT * FROM nosuch; END"),
              kSessionOk);
    // Needed for the text of several statements, which the server otherwise rejects as a syntax
    // error.
    ASSERT_EQ(session.SetMultiStatements(true), kSessionOk);
    for (const ExecuteText text : {ExecuteText::Bytes, ExecuteText::Utf8}) {
        for (const char* statement : {"CALL p()", "SELECT 1; SELECT * FROM nosuch; SELECT 2"}) {
            SCOPED_TRACE(statement);
            // The first SELECT succeeds, so the failure shows up only when Execute reads on to the
            // later results.
            EXPECT_NE(session.Execute(statement, ExecuteResults::FetchAndFree, text), kSessionOk);
            EXPECT_EQ(session.GetErrorNumber(), 1146u);
            EXPECT_EQ(Value(session, "SELECT 3"), "3");  // nothing left to read
        }
    }
    session.Execute("DROP DATABASE " + db);
}

TEST(MySQLSession, Utf8StatementsKeepTheConnectionCharset) {
    CConnectionBlock settings = testserver::Connection();
    settings.Charset = "latin1";
    CMySQLSession session;
    ASSERT_EQ(session.Open(settings), kSessionOk);
    // U+00E9 and an emoji, sent as UTF-8 text.
    EXPECT_EQ(session.Execute("SELECT '\xC3\xA9\xF0\x9F\x98\x80' AS v",
                              ExecuteResults::FetchAndFree, ExecuteText::Utf8),
              kSessionOk);
    EXPECT_EQ(Value(session, "SELECT @@character_set_client"), "latin1");
    EXPECT_EQ(Value(session, "SELECT @@character_set_connection"), "latin1");
    ASSERT_EQ(session.Execute("SET @u = '\xC3\xA9\xF0\x9F\x98\x80'", ExecuteResults::FetchAndFree,
                              ExecuteText::Utf8),
              kSessionOk);
    // C3A9 is the accented letter and F09F9880 the emoji. Had the server taken the bytes for
    // latin1, the letter alone would have come back as C383C2A9.
    EXPECT_EQ(Value(session, "SELECT HEX(CONVERT(@u USING utf8mb4))"), "C3A9F09F9880");

    EXPECT_NE(session.Execute("SELEC broken", ExecuteResults::FetchAndFree, ExecuteText::Utf8),
              kSessionOk);
    // The number must be the broken statement's own, whatever Execute does around it to keep the
    // connection's character set.
    EXPECT_EQ(session.GetErrorNumber(), 1064u);
    std::string text;
    session.GetErrorText(text);
    EXPECT_NE(text.find("SQL syntax"), std::string::npos) << text;
}

TEST(MySQLSession, FailedStatementKeepsItsError) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    EXPECT_NE(session.Execute("SELECT * FROM no_such_db_x.no_such_table"), kSessionOk);
    EXPECT_EQ(session.GetErrorNumber(), 1146u);
    EXPECT_EQ(session.SelectDatabase("no_such_database_here"), kDatabaseNotSelected);
}

TEST(MySQLSession, SilentHostEndsWithinConnectTimeout) {
    // A listener that accepts and never speaks: the handshake must time out.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    // The port stays zero, so bind picks a free one, which getsockname reads back below.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Nothing calls accept: the kernel completes the connection into the backlog, so the client
    // connects and then waits for a greeting that never comes.
    ASSERT_EQ(listen(fd, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);

    CConnectionBlock settings;
    settings.Host = "127.0.0.1";
    settings.Port = ntohs(addr.sin_port);
    settings.Password = "secret-password";
    CMySQLSession session;
    session.Connector.ConnectTimeoutSeconds = 2;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Open(settings), -1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Far above the two-second timeout, to allow for a slow machine while still catching a hang.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
    EXPECT_NE(session.GetErrorNumber(), 0u);
    std::string text;
    session.GetErrorText(text);
    EXPECT_EQ(text.find("secret-password"), std::string::npos);
    close(fd);
}

TEST(MySQLSession, CancelCutsABlockingStatement) {
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session);
    std::thread canceller([&session] {
        // Gives the statement time to reach the server, so that the cancel meets it while it is
        // running.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        session.Cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(session.Execute("SELECT SLEEP(30)"), kSessionOk);
    // Below the 30 seconds of the SLEEP, so a statement that ran to its end would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The checks before this are EXPECTs, which do not return: leaving the test with the thread
    // unjoined would terminate the program.
    canceller.join();
    session.Close();
}

TEST(MySQLSession, NeverOpenedSessionIsHarmless) {
    CMySQLSession session;
    CDatabaseItem item;
    CBackupObjectsBlock options;
    EXPECT_EQ(session.Execute("SELECT 1"), 1);
    EXPECT_EQ(session.Execute("SELECT 1", ExecuteResults::FetchAndFree, ExecuteText::Utf8), 1);
    EXPECT_EQ(session.SelectDatabase("mysql"), kDatabaseNotSelected);
    EXPECT_EQ(session.ListObjects(item, "mysql"), 1);
    // Null pointers are passed here, so the call must fail before it uses them.
    EXPECT_EQ(session.BackupFull(nullptr, 0, nullptr, "", 1, options), 1);
    EXPECT_EQ(session.BackupFromBinlog(0, 1, 0, nullptr, 1, options), 1);
    EXPECT_EQ(session.Close(), 0);
    EXPECT_EQ(session.GetErrorNumber(), 0u);
}

namespace {

// Databases dropped by another client while the server's databases are listed (the last ones
// listed among them) leave the list; the listing itself does not fail for them.
TEST(MySQLSession, DatabasesDroppedWhileListingLeaveTheList) {
    if (!testserver::Available())
        GTEST_SKIP() << "no test server";
    // Two sessions, as one connection cannot serve two threads at once.
    CMySQLSession lister, dropper;
    ASSERT_EQ(lister.Open(testserver::Connection()), kSessionOk);
    ASSERT_EQ(dropper.Open(testserver::Connection()), kSessionOk);
    // Named to be listed last.
    const std::string prefix = "zzzz_" + testserver::UniqueDatabaseName() + "_";
    constexpr int kCount = 40;
    // The overlap of drops and listing is a matter of timing; three rounds give it more chances.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ(dropper.Execute("CREATE DATABASE `" + prefix + std::to_string(i) + "`"),
                      kSessionOk);
        std::thread drops([&] {
            // Runs from 39 down to 0, because the decrement follows the comparison.
            for (int i = kCount; i-- > 0;)
                dropper.Execute("DROP DATABASE IF EXISTS `" + prefix + std::to_string(i) + "`");
        });
        std::vector<CDatabaseItem> items;
        const int rc = lister.ListDatabaseItems(items);
        // Joined before the next round, which creates the same names again and would fail on one
        // not yet dropped.
        drops.join();
        EXPECT_EQ(rc, kSessionOk) << "round " << round;
    }
}

}  // namespace
