// SQL files as people and other programs write them, restored by the restore task and, for
// comparison, by the mariadb client into the second server: both must leave the same data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/TextHelpers.h"
#include "support/DumpRoundTrip.h"
#include "support/TaskRuns.h"

namespace {

using roundtrip::Quoted;
using roundtrip::RawRows;

class ClientScriptRestore : public taskruns::TwoServerTaskTest {
  protected:
    // What the database holds on the second server: every table's rows and every routine's
    // text.
    std::vector<roundtrip::Row> Contents() {
        const std::string schema = "'" + db + "'";
        std::vector<roundtrip::Row> all = RawRows(
            target,
            "SELECT ROUTINE_NAME, HEX(ROUTINE_DEFINITION) FROM information_schema.ROUTINES WHERE "
            "ROUTINE_SCHEMA = " +
                schema + " ORDER BY 1");
        for (const roundtrip::Row& table :
             RawRows(target,
                     "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                     "TABLE_SCHEMA = " +
                         schema + " ORDER BY 1")) {
            all.push_back(table);
            for (roundtrip::Row& row : RawRows(target, "SELECT * FROM " + Quoted(db) + "." +
                                                           Quoted(*table[0]) + " ORDER BY 1"))
                all.push_back(std::move(row));
        }
        return all;
    }

    // The restore task's run of `script` as the file's only content.
    void RestoreByTask(const std::string& script) {
        const std::string file = data.Path() + "script.sql";
        testsupport::WriteBytes(file, script);
        CTaskRecord restore = taskruns::RestoreTask({file}, taskruns::kSecond);
        std::string errors;
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
    }
};

TEST_F(ClientScriptRestore, TaskAndClientLeaveTheSameData) {
    const std::string head = "CREATE DATABASE `@db`; USE `@db`;\n";
    const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));\n";
    struct Case {
        const char* name;
        std::string script;
        // What the client is given, when it reads `script` otherwise than a user means it.
        std::string forClient = "";
    };
    const Case cases[] = {
        {"two and three statements on a line",
         head + table +
             "INSERT INTO t VALUES (1,'a'); INSERT INTO t VALUES (2,'b');\n"
             "INSERT INTO t VALUES (3,'c');INSERT INTO t VALUES (4,'d'); INSERT INTO t VALUES "
             "(5,'e');\n"},
        {"delimiters in a string and in comments on such a line",
         head + table +
             "INSERT INTO t VALUES (1,'x;y'); INSERT INTO t VALUES (2,'z') /* ; */; -- ;\n"
             "INSERT INTO t VALUES (3,\"it's; \\\"q\\\"\"); INSERT INTO t VALUES (4,'#') # ;\n"
             ";\n"},
        {"DELIMITER $$ with a procedure, then two statements on one line",
         head + table +
             "DELIMITER $$\n"
             "CREATE PROCEDURE p(IN n INT)\nBEGIN\n  INSERT INTO t VALUES (n, 'p;');\nEND$$\n"
             "DELIMITER ;\n"
             "CALL p(1); INSERT INTO t VALUES (2, 'q');\n"},
        {"a statement over several lines with comments at line ends",
         "CREATE DATABASE `@db`;\nUSE `@db`;\n"
         "CREATE TABLE t ( -- the table; with a comment\n"
         "  id INT PRIMARY KEY, # the key;\n"
         "  v VARCHAR(40) /* a text; */\n"
         ");\n"
         "INSERT INTO t VALUES\n  (1, 'a'), -- one;\n  (2, 'b');\n"},
        {"a byte-order mark",
         "\xEF\xBB\xBF" + head + table + "INSERT INTO t VALUES (1, 'bom'), (2, 'x');\n"},
        {"CR LF line ends",
         "CREATE DATABASE `@db`;\r\nUSE `@db`;\r\n"
         "CREATE TABLE t (id INT PRIMARY KEY, -- the key\r\n  v VARCHAR(40));\r\n"
         "INSERT INTO t VALUES (1, 'a;\r\nb'); INSERT INTO t VALUES (2, 'c');\r\n"},
        // The client reads such a file as one line, whose first comment would run to the end:
        // it gets the same script with LF line ends.
        {"CR-only line ends",
         "CREATE DATABASE `@db`;\rUSE `@db`;\r"
         "CREATE TABLE t (id INT PRIMARY KEY, -- the key\r  v VARCHAR(40));\r"
         "INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'c');\r",
         "CREATE DATABASE `@db`;\nUSE `@db`;\n"
         "CREATE TABLE t (id INT PRIMARY KEY, -- the key\n  v VARCHAR(40));\n"
         "INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'c');\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        RestoreByTask(ReplaceAll(c.script, "@db", db));
        const std::vector<roundtrip::Row> byTask = Contents();

        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        std::string output;
        const std::string forClient = c.forClient.empty() ? c.script : c.forClient;
        // In binary mode the client keeps a CR before a line feed inside a string, as the
        // restore task keeps every byte of a statement.
        EXPECT_EQ(roundtrip::RunClientOn(taskruns::kSecond, "", ReplaceAll(forClient, "@db", db),
                                         output, "--binary-mode"),
                  0)
            << output;
        const std::vector<roundtrip::Row> byClient = Contents();
        EXPECT_GE(byClient.size(), 3u) << "a table and at least two rows";
        EXPECT_EQ(byTask, byClient);
    }
}

}  // namespace
