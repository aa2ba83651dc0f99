#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TaskItemList.h"
#include "support/LogQueues.h"
#include "support/TestServer.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/DatabaseSinks.h"

namespace {

using testsupport::TakeLogTexts;

std::string Value(CMySQLSession& session, const std::string& sql) {
    std::string v;
    EXPECT_EQ(session.QuerySingleValue(sql, v), 0) << sql;
    return v;
}

class SinkDatabase : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        ASSERT_EQ(session.Execute("DROP DATABASE IF EXISTS `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE DATABASE `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)"), kSessionOk);
        TakeLogTexts();
    }
    void TearDown() override { session.Execute("DROP DATABASE IF EXISTS `" + db + "`"); }

    std::string Insert(int id) {
        return "INSERT INTO `" + db + "`.t VALUES (" + std::to_string(id) + ");\r\n";
    }
    std::string Count() { return Value(session, "SELECT COUNT(*) FROM `" + db + "`.t"); }
    void SetContinue(int32_t on) {
        item.WithTask(
            [on](CTaskRecord& t) { t.BackupOptions.AdvancedSettings.ContinueEvenIfError = on; });
    }

    CMySQLSession session;
    std::string db;
    CTaskListItem item;
    CLogRecord record;
    std::string errors;
};

TEST_F(SinkDatabase, BatchOfThreeRunsAsTheFourthArrivesAndTheRestOnExecutePending) {
    CRestoreToDatabaseCallBack sink(&item, &record, &errors);
    sink.Destination = &session;
    sink.BatchSize = 3;
    for (int id = 1; id <= 3; ++id)
        ASSERT_EQ(sink.OnSqlText(Insert(id)), 1);
    EXPECT_EQ(Count(), "0");
    ASSERT_EQ(sink.OnSqlText(Insert(4)), 1);
    EXPECT_EQ(Count(), "3");
    ASSERT_EQ(sink.OnSqlText(Insert(5)), 1);
    EXPECT_EQ(Count(), "3");
    EXPECT_EQ(sink.ExecutePending(), kQueueRan);
    EXPECT_EQ(Count(), "5");
    EXPECT_TRUE(sink.Queue.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(SinkDatabase, FailingStatementStopsUnlessTheTaskContinuesOnErrors) {
    const std::string bad = "INSERT INTO `" + db + "`.missing VALUES (1);\r\n";
    for (int32_t keepGoing : {0, 1}) {
        SCOPED_TRACE(keepGoing);
        session.Execute("DELETE FROM `" + db + "`.t");
        SetContinue(keepGoing);
        errors.clear();
        TakeLogTexts();
        CBackupToDatabaseCallBack sink(&item, &record, &errors);
        sink.Destination = &session;
        EXPECT_EQ(sink.OnSqlText(Insert(1)), 1);
        EXPECT_EQ(sink.OnSqlText(bad), keepGoing);
        if (keepGoing) {
            EXPECT_EQ(sink.OnSqlText(Insert(2)), 1);
        }
        EXPECT_EQ(Count(), keepGoing ? "2" : "1");
        const std::string expected = "Failed to execute the SQL statement : \"INSERT INTO `" + db +
                                     "`.missing VALUES (1);\".";
        EXPECT_EQ(TakeLogTexts(),
                  (std::vector<std::string>{
                      expected, "Error NO. 1146 \"Table '" + db + ".missing' doesn't exist\"."}));
        EXPECT_NE(errors.find(expected), std::string::npos);

        // The same in a batch: ExecutePending reports the stop.
        sink.BatchSize = 5;
        sink.OnSqlText(bad);
        sink.OnSqlText(Insert(3));
        EXPECT_EQ(sink.ExecutePending(), keepGoing ? kQueueRan : kQueueFailed);
        EXPECT_EQ(Count(), keepGoing ? "3" : "1");
        EXPECT_TRUE(sink.Queue.empty());
    }
}

// The restore-from-files sink runs the statements the splitter completes; the splitter's own
// state (delimiter, statement under way) must survive, whatever the batch size.
TEST_F(SinkDatabase, RestoreFromFilesRunsConsecutiveRoutinesAtEveryBatchSize) {
    for (int32_t batch : {0, 1, 3, 1000}) {
        SCOPED_TRACE(batch);
        ASSERT_EQ(session.Execute("DROP DATABASE `" + db + "`"), kSessionOk);
        const std::string script =
            "CREATE DATABASE `" + db + "`;\r\nUSE `" + db +
            "`;\r\nCREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20));\r\n"
            "DELIMITER $$\r\n"
            "CREATE PROCEDURE p1()\r\nBEGIN\r\n  INSERT INTO t VALUES (1, 'a;b');\r\nEND$$\r\n"
            "CREATE PROCEDURE p2()\r\nBEGIN\r\n  INSERT INTO t VALUES (2, 'c');\r\n"
            "  INSERT INTO t VALUES (3, 'd');\r\nEND$$\r\n"
            "CREATE FUNCTION f1() RETURNS INT DETERMINISTIC\r\nBEGIN\r\n  RETURN 42;\r\nEND$$\r\n"
            "DELIMITER ;\r\n"
            "CALL p1();\r\nCALL p2();\r\nINSERT INTO t VALUES (4, 'e');\r\n";
        CSqlScriptParser parser;
        CRestoreFormFileCallBack sink;
        sink.Init(&record, &item, &errors, &parser, &session);
        sink.FileCount = 1;
        sink.BatchSize = batch;
        // In uneven pieces, so statements are cut between calls.
        for (size_t at = 0; at < script.size(); at += 37)
            ASSERT_GE(parser.SplitStatements(&sink, script.substr(at, 37)), 0);
        ASSERT_EQ(ExecuteScriptStatements(errors, item, parser, session, record), kScriptDone);
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Value(session, "SELECT GROUP_CONCAT(v ORDER BY id) FROM `" + db + "`.t"),
                  "a;b,c,d,e");
        EXPECT_EQ(Value(session, "SELECT `" + db + "`.f1()"), "42");
        EXPECT_EQ(sink.Cancelled, 0);
    }
}

TEST_F(SinkDatabase, RestoreFromFilesStopsOnAFailedStatementOfABatch) {
    SetContinue(0);
    CSqlScriptParser parser;
    CRestoreFormFileCallBack sink;
    sink.Init(&record, &item, &errors, &parser, &session);
    sink.FileCount = 1;
    sink.BatchSize = 2;
    const std::string script =
        Insert(1) + "INSERT INTO `" + db + "`.nothere VALUES (1);\r\n" + Insert(2) + Insert(3);
    EXPECT_EQ(parser.SplitStatements(&sink, script), kSplitCancelled);
    EXPECT_EQ(Count(), "1");
    EXPECT_NE(errors.find("Failed to execute the SQL statement : \"INSERT INTO"),
              std::string::npos);
}

}  // namespace

// A connection the server killed: on the destination the failed statement is followed by the
// lost connection with the client's error and the sink stops, even for a task that continues on
// errors; on the source the sink stops the engine at its next step and the engine's last failures
// say nothing.
TEST_F(SinkDatabase, KilledConnectionStopsTheSinkWhateverTheTaskSays) {
    SetContinue(1);
    for (const bool destinationKilled : {true, false}) {
        SCOPED_TRACE(destinationKilled);
        CMySQLSession victim;
        ASSERT_OPEN_SESSION(victim);
        ASSERT_EQ(session.Execute("KILL CONNECTION " + Value(victim, "SELECT CONNECTION_ID()")),
                  kSessionOk);
        TakeLogTexts();
        CBackupToDatabaseCallBack sink(&item, &record, &errors);
        sink.Destination = destinationKilled ? &victim : &session;
        CMySQLSession* source = destinationKilled ? &session : &victim;
        sink.Source = source;
        if (destinationKilled) {
            EXPECT_EQ(sink.OnSqlText(Insert(1)), 0);
            const std::vector<std::string> texts = TakeLogTexts();
            ASSERT_EQ(texts.size(), 2u);
            EXPECT_EQ(texts[1].rfind("Lost the connection to the MySQL server! Error NO. 20", 0),
                      0u)
                << texts[1];
        } else {
            victim.Execute("SELECT 1");  // the engine's statement that met the end
            EXPECT_EQ(sink.OnProgress(1, 1), 0);
            sink.OnMessage(-27, "select table");
            sink.OnMessage(-16, "unlock tables");
            EXPECT_EQ(TakeLogTexts(), std::vector<std::string>{});
        }
        EXPECT_EQ(sink.ConnectionLost, 1);
        EXPECT_TRUE((destinationKilled ? victim : *source).ConnectionLost());
        EXPECT_FALSE(session.ConnectionLost());
    }
    EXPECT_EQ(Count(), "0");
}
