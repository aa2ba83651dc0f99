/*
 * Runs SQL scripts against a live MySQL test server, both as a script task and as the text run
 * before or after a task, and compares the exact log lines and what is left in the database. The
 * task path opens its own connection from the record's SourceServer, while the before and after
 * scripts run on the fixture's session. Log texts pile up in shared queues that TakeLogTexts
 * empties, so each comparison covers just what was logged since the previous take. The fixture has
 * to open the session and empty those queues before a test body starts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "support/LogQueues.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"

namespace {

using namespace taskhosttest;
using testsupport::TakeLogTexts;

class ScriptTask : public ::testing::Test {
  protected:
    // A failed connection ends SetUp here, and the test body is then skipped. The texts taken at
    // the end are thrown away on purpose: the tests compare whole lists, so one line left from
    // earlier would break them.
    void SetUp() override {
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        session.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        TakeLogTexts();
    }
    // IF EXISTS is needed because not every test creates the database, while others leave it
    // behind to prove that their final DROP was not reached.
    void TearDown() override { session.Execute("DROP DATABASE IF EXISTS `" + db + "`"); }

    // Each element of the list is one entry in the "Executing ... N statements" line, even when
    // its text holds several statements.
    CTaskRecord Task(std::vector<std::string> statements) {
        CTaskRecord t = ManualTask("script", kTaskExecuteScript);
        t.SourceServer = testserver::Connection();
        t.SQLStatements = std::move(statements);
        return t;
    }
    // Built from the same connection block that Task() puts in the record, so the expected line
    // follows whatever host and port the test server has.
    std::string Connecting() const {
        const CConnectionBlock c = testserver::Connection();
        return "Connecting to the source MySQL server (" + c.Host + ":" + std::to_string(c.Port) +
               ")... ";
    }
    // The version is asked of the server at run time, which keeps the expected line free of a
    // fixed version.
    std::string Version() {
        std::string v;
        session.GetServerVersion(v);
        return "Successfully connected to the MySQL server. MySQL version: " + v + ".";
    }

    CMySQLSession session;
    std::string db;
};

TEST_F(ScriptTask, RunsThroughTheHostWithItsRunLog) {
    // The list, store and observer are declared before the host because locals are destroyed in
    // reverse order: the host, which is given all three, goes first.
    CTaskItemList list;
    RecordingStore store;
    RecordingObserver observer;
    CTaskHost host(list);
    host.SetLogStore(&store);
    host.SetObserver(&observer);
    ASSERT_EQ(host.StartTaskHost(), 1);
    // The inserted text is five UTF-8 bytes, C3 A9 74 C3 A9. The letter t is no hex digit, so it
    // ends the escape before it.
    CTaskRecord task = Task({"CREATE DATABASE `" + db + "`",
                             "CREATE TABLE `" + db + "`.t (v VARCHAR(10)) CHARSET utf8mb4",
                             "INSERT INTO `" + db + "`.t VALUES ('\xc3\xa9t\xc3\xa9')"});
    auto item = host.AddTask(task);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->RunState.load(), kTaskStopped);
    ASSERT_EQ(host.RunTaskNow(item), 1);
    EXPECT_EQ(item->RunState.load(), kTaskRunning);
    // The run continues after RunTaskNow has returned, so the log and the table can be checked
    // only once the state is back to stopped.
    ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
    host.StopTaskHost();

    const std::vector<std::string> lines = store.TextsOf(item->TaskId());
    // "Running..." and "Finished." appear only here, where the host runs the task; tests that call
    // RunScriptTask directly expect the lines between them.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Running...", Connecting(), Version(),
                                        "Executing the MySQL script: 3 statements...",
                                        "Successfully executed: 3 statement(s).", "Finished."}));
    std::string v;
    // HEX shows the stored bytes themselves, so the check does not depend on the character set of
    // this session.
    ASSERT_EQ(session.QuerySingleValue("SELECT HEX(v) FROM `" + db + "`.t", v), 0);
    EXPECT_EQ(v, "C3A974C3A9");  // UTF-8 text arrives as typed
}

TEST_F(ScriptTask, FailedStatementEndsTheScriptAndTheRunFails) {
    std::vector<std::string> statements = {"CREATE DATABASE `" + db + "`"};
    // Nineteen harmless statements after the CREATE make 20 successes, so the failing one is
    // number 21 and the DROP number 22 of 22.
    for (int i = 2; i <= 20; ++i)
        statements.push_back("SELECT " + std::to_string(i));
    statements.push_back("SELECT * FROM `" + db + "`.nothere");
    statements.push_back("DROP DATABASE `" + db + "`");
    CTaskListItem item(Task(statements));
    // A leftover value shows that the driver replaces the error text instead of adding to it.
    std::string errors = "old";
    EXPECT_EQ(RunScriptTask(item, errors), kTaskRunFailed);
    const std::string failure =
        "Failed to execute the SQL statement (21th): \"SELECT * FROM `" + db + "`.nothere\".";
    const std::string reason = "Error NO. 1146 \"Table '" + db + ".nothere' doesn't exist\".";
    EXPECT_EQ(TakeLogTexts(),
              (std::vector<std::string>{Connecting(), Version(),
                                        "Executing the MySQL script: 22 statements...", failure,
                                        reason, "Successfully executed: 20 statement(s)."}));
    EXPECT_NE(errors.find(failure), std::string::npos);
    EXPECT_EQ(errors.find("old"), std::string::npos);
    std::string v;
    ASSERT_EQ(session.QuerySingleValue("SELECT COUNT(*) FROM information_schema.SCHEMATA "
                                       "WHERE SCHEMA_NAME = '" +
                                           db + "'",
                                       v),
              0);
    EXPECT_EQ(v, "1");  // the statement after the failure did not run
}

TEST_F(ScriptTask, EmptyScriptAndRefusedConnection) {
    // An empty list still connects and reports zero statements, and it counts as a success.
    CTaskListItem empty(Task({}));
    std::string errors;
    EXPECT_EQ(RunScriptTask(empty, errors), kTaskRunSucceeded);
    EXPECT_EQ(TakeLogTexts(),
              (std::vector<std::string>{Connecting(), Version(),
                                        "Executing the MySQL script: 0 statements...",
                                        "Successfully executed: 0 statement(s)."}));

    // Only the login is changed, so the server is reached and answers with 1045, access denied.
    CTaskRecord t = Task({"SELECT 1"});
    t.SourceServer.Password = "not-the-password";
    t.SourceServer.Username = "nobody_here";
    CTaskListItem refused(t);
    EXPECT_EQ(RunScriptTask(refused, errors), kTaskRunFailed);
    const std::vector<std::string> texts = TakeLogTexts();
    ASSERT_EQ(texts.size(), 2u);
    // rfind with position 0 is a starts-with test. The rest is the server's own wording, which
    // names the client's host and so varies between machines.
    EXPECT_EQ(texts[1].rfind("Failed to connect to the MySQL server! Error NO. 1045 \"", 0), 0u)
        << texts[1];
    EXPECT_FALSE(errors.empty());
}

TEST_F(ScriptTask, BeforeScriptGoesOnAfterAFailureAndCountsSuccesses) {
    CLogRecord record;
    std::string errors;
    // Two statements on the first line.
    const std::string script = "CREATE DATABASE `" + db + "`; SELECT * FROM `" + db +
                               "`.nothere;\n-- a comment line\nCREATE TABLE `" + db +
                               "`.t (id INT);\nDROP DATABASE `" + db + "`";  // no delimiter
    // Three statements are counted: the CREATE DATABASE, the SELECT and the CREATE TABLE. The
    // comment line adds none, nor does the unterminated DROP. Unlike RunScriptTask, a failure
    // leaves the result at kScriptDone and shows up only in the log and in errors.
    EXPECT_EQ(RunBeforeScript(script, errors, session, record), kScriptDone);
    const std::string failure =
        "Failed to execute the SQL statement (2nd): \"SELECT * FROM `" + db + "`.nothere\".";
    EXPECT_EQ(TakeLogTexts(),
              (std::vector<std::string>{
                  "Executing the MySQL script before running: 3 statements...", failure,
                  "Error NO. 1146 \"Table '" + db + ".nothere' doesn't exist\".",
                  "Successfully executed: 2 statement(s)."}));
    EXPECT_NE(errors.find(failure), std::string::npos);
    std::string v;
    // The query succeeding is the real proof: it needs the table made after the failure and a
    // database that was not dropped. The 0 only says that the table is empty.
    ASSERT_EQ(session.QuerySingleValue("SELECT COUNT(*) FROM `" + db + "`.t", v), 0);
    EXPECT_EQ(v, "0");  // the last statement, without its delimiter, did not run

    EXPECT_EQ(RunAfterScript("", errors, session, record), kScriptDone);
    EXPECT_EQ(TakeLogTexts(),
              (std::vector<std::string>{"Executing the MySQL script after running: 0 statements...",
                                        "Successfully executed: 0 statement(s)."}));
    // The stop is requested before the call, so the cancelled result does not depend on timing.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_EQ(RunAfterScript("SELECT 1;", errors, session, record, stop.get_token()),
              kScriptCancelled);
}

// Statements as the script page stores a script of the mariadb client: a DELIMITER block of
// two statements runs both, a kept source runs the file's statements when the task runs, and a
// system line is refused by name as the script's failure.
TEST_F(ScriptTask, RunsTheClientsCommandsOfItsStatements) {
    testsupport::TempFolder dir;
    // The CR LF stands both between the statements and inside a string value, and the last
    // statement has no delimiter, yet row 2 must arrive.
    testsupport::WriteBytes(dir / "part.sql",
                            "INSERT INTO t VALUES (1, 'a');\r\nINSERT INTO t VALUES (2, 'b\r\nc')");
    const std::string marker = dir / "ran";
    // USE carries over to the later entries, which name t without its database. Five entries run
    // before the refused one but six successes are expected, so the closing count is not a count
    // of entries.
    CTaskListItem item(Task({"CREATE DATABASE `" + db + "`", "USE `" + db + "`",
                             "CREATE TABLE t (id INT PRIMARY KEY, v TEXT)",
                             "DROP TRIGGER IF EXISTS tr; CREATE TRIGGER tr BEFORE INSERT ON t FOR "
                             "EACH ROW SET NEW.v = CONCAT(NEW.v, '!');",
                             "source " + (dir / "part.sql"), "system touch " + marker,
                             "INSERT INTO t VALUES (9, 'z')"}));
    std::string errors;
    EXPECT_EQ(RunScriptTask(item, errors), kTaskRunFailed);
    const std::string refusal =
        "The client command \"system\" is not run: \"system touch " + marker + "\".";
    EXPECT_EQ(TakeLogTexts(),
              (std::vector<std::string>{Connecting(), Version(),
                                        "Executing the MySQL script: 7 statements...", refusal,
                                        "Successfully executed: 6 statement(s)."}));
    EXPECT_NE(errors.find(refusal), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(marker));
    std::string v;
    // The "!" on each value shows that the trigger from the two-statement entry fired. A "z!" at
    // the end would mean that the insert after the refused command had run.
    ASSERT_EQ(
        session.QuerySingleValue("SELECT HEX(GROUP_CONCAT(v ORDER BY id)) FROM `" + db + "`.t", v),
        0);
    EXPECT_EQ(v, "61212C620A6321");  // a!,b LF c!: the CR of the file's CR LF dropped
}

// The SQL a task runs before its work, a script of the client: use without a delimiter, a
// DELIMITER block, source by an absolute name, a refused system line (the script goes on), and
// a command on its last line without a line end.
TEST_F(ScriptTask, BeforeScriptRunsTheClientsCommands) {
    testsupport::TempFolder dir;
    testsupport::WriteBytes(dir / "part.sql", "CREATE TABLE t2 (id INT);\n");
    testsupport::WriteBytes(dir / "last.sql", "INSERT INTO t VALUES (3)");
    const std::string script = "CREATE DATABASE `" + db + "`;\nuse `" + db +
                               "`\n\\d //\nCREATE TABLE t (id INT); INSERT INTO t VALUES (1); //\n"
                               "\\d ;\nsource " +
                               (dir / "part.sql") + "\nsystem ls\nINSERT INTO t VALUES (2);\n\\. " +
                               (dir / "last.sql");
    CLogRecord record;
    std::string errors;
    // The seven are the CREATE DATABASE, use, the block up to //, source, system, the INSERT of 2
    // and the final \. line; the two \d lines only switch the delimiter and are not counted. With
    // system refused, six succeed.
    EXPECT_EQ(RunBeforeScript(script, errors, session, record), kScriptDone);
    const std::string refusal = "The client command \"system\" is not run: \"system ls\".";
    EXPECT_EQ(TakeLogTexts(), (std::vector<std::string>{
                                  "Executing the MySQL script before running: 7 statements...",
                                  refusal, "Successfully executed: 6 statement(s)."}));
    EXPECT_NE(errors.find(refusal), std::string::npos);
    std::string v;
    // Row 1 comes from the block, row 2 from the insert after the refusal, and row 3 from
    // last.sql, whose statement has no delimiter.
    ASSERT_EQ(
        session.QuerySingleValue("SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + db + "`.t", v), 0);
    EXPECT_EQ(v, "1,2,3");
    // Counting an empty table still proves that part.sql ran, since the query would fail if t2 did
    // not exist.
    ASSERT_EQ(session.QuerySingleValue("SELECT COUNT(*) FROM `" + db + "`.t2", v), 0);
    EXPECT_EQ(v, "0");
}

}  // namespace
