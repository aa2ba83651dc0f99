// The restore leaves out a USE, a CREATE DATABASE IF NOT EXISTS or a character-set SET only
// where the session already holds what it sets: whatever the runner leaves out, the session
// ends as it would have with every statement run alone (its database, its character sets,
// what the statements made), and only the statements that change nothing were left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TextHelpers.h"
#include "support/TestServer.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/StatementRunner.h"

namespace {

// What a session holds after a script, and what the script made.
struct Outcome {
    std::string session;  // database|client|results|connection|collation
    std::string made;     // rows of t|tables of the second database
    bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
    *out << o.session << " / " << o.made;
}

class LeftOutStatements : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testserver::Available())
            GTEST_SKIP() << "no test server";
        db_ = testserver::UniqueDatabaseName();
        db2_ = testserver::UniqueDatabaseName("_2");
        ASSERT_OPEN_SESSION(check_);
        for (const std::string& sql :
             {"CREATE DATABASE `" + db_ + "`", "CREATE TABLE `" + db_ + "`.t (v INT)",
              "CREATE TABLE `" + db_ + "`.tr_t (i INT)",
              // A trigger that sets a user variable and the results' character set, which
              // the server does not give back after the INSERT.
              "CREATE TRIGGER `" + db_ +
                  "`.tr BEFORE INSERT ON tr_t FOR EACH ROW BEGIN SET @old = 'utf8mb4'; "
                  "SET character_set_results = 'utf8mb4'; END",
              "CREATE PROCEDURE `" + db_ + "`.p() SET NAMES latin1"}) {
            ASSERT_EQ(check_.Execute(sql), kSessionOk) << sql;
        }
    }
    void TearDown() override {
        if (!db_.empty()) {
            check_.Execute("DROP DATABASE IF EXISTS `" + db_ + "`");
            check_.Execute("DROP DATABASE IF EXISTS `" + db2_ + "`");
        }
    }

    std::vector<std::string> Statements(const std::string& script) const {
        const std::string text = ReplaceAll(ReplaceAll(script, "@db2", db2_), "@db", db_) + "\n";
        CSqlScriptParser parser;
        std::vector<std::string> out;
        parser.SplitStatements(nullptr, text);
        parser.GetStatements(out);
        return out;
    }

    void Reset() {
        ASSERT_EQ(check_.Execute("DROP DATABASE IF EXISTS `" + db2_ + "`"), kSessionOk);
        std::string error;
        ASSERT_EQ(check_.Execute("TRUNCATE `" + db_ + "`.t"), kSessionOk)
            << (check_.GetErrorText(error), error);
    }

    Outcome Read(CMySQLSession& session) {
        Outcome o;
        EXPECT_EQ(session.QuerySingleValue(
                      "SELECT CONCAT_WS('|', IFNULL(DATABASE(), '-'), @@character_set_client, "
                      "IFNULL(@@character_set_results, '-'), @@character_set_connection, "
                      "@@collation_connection)",
                      o.session),
                  kSessionOk);
        EXPECT_EQ(
            check_.QuerySingleValue(
                "SELECT CONCAT_WS('|', IFNULL((SELECT GROUP_CONCAT(v ORDER BY v) FROM `" + db_ +
                    "`.t), '-'), IFNULL((SELECT GROUP_CONCAT(TABLE_NAME) FROM "
                    "information_schema.TABLES WHERE TABLE_SCHEMA = '" +
                    db2_ + "'), '-'))",
                o.made),
            kSessionOk);
        return o;
    }

    // Each statement run alone, failures passed over.
    Outcome RunAlone(const std::vector<std::string>& statements) {
        CMySQLSession session;
        EXPECT_EQ(session.Open(testserver::Connection()), kSessionOk);
        for (const std::string& s : statements)
            session.Execute(s);
        return Read(session);
    }

    // The statements through a runner that goes on after failures; `sent` gets how many USE,
    // CREATE DATABASE and SET statements the server ran for the session.
    Outcome RunThroughRunner(const std::vector<std::string>& statements, size_t packetLimit,
                             std::string& sent) {
        CMySQLSession session;
        EXPECT_EQ(session.Open(testserver::Connection()), kSessionOk);
        CLogRecord record;
        std::string errors;
        {
            CStatementRunner runner(session, &record, &errors, true, 0, [] { return false; });
            runner.PacketLimit = packetLimit;
            for (const std::string& s : statements)
                EXPECT_EQ(runner.Add(s), kScriptDone);
            EXPECT_EQ(runner.Finish(), kScriptDone);
        }
        EXPECT_EQ(session.QuerySingleValue(
                      "SELECT GROUP_CONCAT(VARIABLE_VALUE ORDER BY VARIABLE_NAME) FROM "
                      "information_schema.SESSION_STATUS WHERE VARIABLE_NAME IN "
                      "('COM_CHANGE_DB', 'COM_CREATE_DB', 'COM_SET_OPTION')",
                      sent),
                  kSessionOk);
        return Read(session);
    }

    CMySQLSession check_;
    std::string db_, db2_;
};

TEST_F(LeftOutStatements, OnlyWhatChangesNothing) {
    struct Case {
        const char* name;
        const char* script;
        // USE, CREATE DATABASE and SET statements the server ran in packets of 1 MB
        // ("uses,creates,sets"; the SETs count the session's own one when it opens, the
        // runner's own two of multi-statement mode and those of the trigger), "" where not counted.
        // In packets of 60 bytes the longer statements go alone, and nothing going alone is left
        // out.
        const char* sent;
    } cases[] = {
        {"USE of the database in use, made sure of again before it",
         "CREATE DATABASE IF NOT EXISTS `@db`;\nUSE `@db`;\nINSERT INTO t (v) VALUES (1);\n"
         "CREATE DATABASE IF NOT EXISTS `@db`;\nUSE `@db`;\nINSERT INTO t (v) VALUES (2);\n"
         "CREATE DATABASE IF NOT EXISTS `@db`;\nUSE `@db`;\n",
         "1,1,3"},
        {"USE of another database",
         "CREATE DATABASE IF NOT EXISTS `@db2`;\nUSE `@db`;\nUSE `@db2`;\nUSE `@db`;\n"
         "INSERT INTO t (v) VALUES (1);\n",
         "3,1,3"},
        {"USE after a failed one",
         "USE `@db`;\nUSE `@db_missing`;\nUSE `@db`;\nINSERT INTO t (v) VALUES (1);\n", "3,0,3"},
        {"the database in use dropped and made again",
         "CREATE DATABASE IF NOT EXISTS `@db2`;\nUSE `@db2`;\nDROP DATABASE `@db2`;\n"
         "CREATE DATABASE IF NOT EXISTS `@db2`;\nUSE `@db2`;\nCREATE TABLE x (i INT);\n",
         "2,2,3"},
        {"another database dropped and made again",
         "USE `@db`;\nCREATE DATABASE IF NOT EXISTS `@db2`;\nDROP DATABASE `@db2`;\n"
         "CREATE DATABASE IF NOT EXISTS `@db2`;\nUSE `@db`;\nCREATE TABLE `@db2`.y (i INT);\n",
         ""},
        {"SETs of the character sets the session holds",
         "SET NAMES 'utf8mb4';\nSET CHARACTER_SET_CLIENT='utf8mb4';\n"
         "SET CHARACTER_SET_RESULTS='utf8mb4';\nSET CHARACTER_SET_CONNECTION='utf8mb4';\n"
         "/*!40101 SET NAMES 'utf8mb4' */;\nSET SESSION character_set_client = utf8mb4;\n",
         "0,0,4"},
        {"SETs of other values",
         "SET NAMES 'utf8mb4';\nSET CHARACTER_SET_RESULTS='latin1';\nSET NAMES 'utf8mb4';\n"
         "SET CHARACTER_SET_CLIENT='latin1';\nSET NAMES utf8mb4;\n",
         "0,0,8"},
        {"a collation set between",
         "SET NAMES 'utf8mb4';\nSET COLLATION_CONNECTION='utf8mb4_bin';\nSET NAMES 'utf8mb4';\n"
         "SET CHARACTER_SET_CONNECTION='utf8mb4';\nSET NAMES 'utf8mb4' COLLATE 'utf8mb4_bin';\n",
         "0,0,7"},
        {"a character set given back from a variable",
         "SET NAMES 'latin1';\nSET @old = @@character_set_client;\n"
         "SET character_set_client = 'utf8mb4';\nSET character_set_client = @old;\n"
         "SET character_set_client = 'latin1';\n",
         "0,0,7"},
        {"the variable set again before it gives the character set back",
         "SET NAMES 'latin1';\nSET @old = @@character_set_client;\nSET @old = 'utf8mb4';\n"
         "SET character_set_client = @old;\nSET character_set_client = 'latin1';\n",
         "0,0,8"},
        {"a trigger sets the variable",
         "SET NAMES 'latin1';\nSET @old = @@character_set_client;\n"
         "INSERT INTO `@db`.tr_t VALUES (1);\nSET character_set_client = @old;\n"
         "SET character_set_client = 'latin1';\n",
         "0,0,9"},
        {"a trigger sets the results' character set",
         "SET NAMES 'latin1';\nINSERT INTO `@db`.tr_t VALUES (1);\n"
         "SET CHARACTER_SET_RESULTS = 'latin1';\nSET NAMES 'latin1';\n",
         "0,0,7"},
        {"a procedure sets them", "SET NAMES 'utf8mb4';\nCALL `@db`.p();\nSET NAMES 'utf8mb4';\n",
         ""},
        {"a SET that failed",
         "SET NAMES 'utf8mb4';\nSET CHARACTER_SET_CLIENT = 'no_such_set';\nSET NAMES 'utf8mb4';\n",
         ""},
        {"a USE between settings", "SET NAMES 'latin1';\nUSE `@db`;\nSET NAMES 'latin1';\n",
         "1,0,4"},
    };
    for (const Case& c : cases) {
        for (const size_t limit : {size_t{1} << 20, size_t{60}}) {
            SCOPED_TRACE(std::string(c.name) + ", packets of " + std::to_string(limit));
            const std::vector<std::string> statements = Statements(c.script);
            ASSERT_NO_FATAL_FAILURE(Reset());
            const Outcome alone = RunAlone(statements);
            ASSERT_NO_FATAL_FAILURE(Reset());
            std::string sent;
            EXPECT_EQ(RunThroughRunner(statements, limit, sent), alone);
            if (*c.sent != '\0' && limit > 60) {
                EXPECT_EQ(sent, c.sent);
            }
        }
    }
}

}  // namespace
