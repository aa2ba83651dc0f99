// SQL files as people and other programs write them, restored by the restore task and, for
// comparison, by the mariadb client into the second server: both must leave the same data.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/TextHelpers.h"
#include "support/DumpRoundTrip.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"

namespace {

using roundtrip::Quoted;
using roundtrip::RawRows;

// Files beside a script (name and bytes), which it sources.
using Files = std::vector<std::pair<std::string, std::string>>;

class ClientScriptRestore : public taskruns::TwoServerTaskTest {
  protected:
    // What a database holds on the second server (the test's when `name` is empty): every
    // routine's, trigger's and view's text and, with `rows`, every table's rows (bytes as
    // stored).
    std::vector<roundtrip::Row> Contents(std::string name = "", bool rows = true) {
        if (name.empty())
            name = db;
        const std::string schema = "'" + name + "'";
        std::vector<roundtrip::Row> all;
        // (the object's name, its text, the view and its schema column)
        const char* const texts[][3] = {
            {"ROUTINE_NAME, HEX(ROUTINE_DEFINITION)", "ROUTINES", "ROUTINE_SCHEMA"},
            {"TRIGGER_NAME, HEX(ACTION_STATEMENT)", "TRIGGERS", "TRIGGER_SCHEMA"},
            {"TABLE_NAME, HEX(VIEW_DEFINITION)", "VIEWS", "TABLE_SCHEMA"}};
        for (const auto& [columns, view, schemaColumn] : texts) {
            for (roundtrip::Row& object : RawRows(
                     target, std::string("SELECT ") + columns + " FROM information_schema." + view +
                                 " WHERE " + schemaColumn + " = " + schema + " ORDER BY 1"))
                all.push_back(std::move(object));
        }
        if (!rows)
            return all;
        for (const roundtrip::Row& table :
             RawRows(target,
                     "SELECT TABLE_NAME FROM information_schema.TABLES WHERE "
                     "TABLE_SCHEMA = " +
                         schema + " ORDER BY 1")) {
            all.push_back(table);
            for (roundtrip::Row& row : RawRows(target, "SELECT * FROM " + Quoted(name) + "." +
                                                           Quoted(*table[0]) + " ORDER BY 1"))
                all.push_back(std::move(row));
        }
        return all;
    }

    // `script` as script.sql in a folder of its own, with `files` beside it or in folders
    // below it ("@db" in each replaced by the test's database, "@folder" by the script's
    // folder); the script's path.
    std::string WriteScript(const std::string& script, const Files& files = {}) {
        const std::string folder = data.Path() + "scripts";
        std::filesystem::remove_all(folder);
        const auto fill = [&](const std::string& bytes) {
            return ReplaceAll(ReplaceAll(bytes, "@db", db), "@folder", folder);
        };
        for (const auto& [name, bytes] : files) {
            const std::filesystem::path path = folder + "/" + name;
            std::filesystem::create_directories(path.parent_path());
            testsupport::WriteBytes(path.string(), fill(bytes));
        }
        std::filesystem::create_directories(folder);
        testsupport::WriteBytes(folder + "/script.sql", fill(script));
        return folder + "/script.sql";
    }

    // The restore task's run of the script at `path`, the database `name` (the test's when
    // empty) dropped first.
    int RestoreByTask(const std::string& path, std::string& errors, int32_t continueOnError = 0,
                      const std::string& name = "") {
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(name.empty() ? db : name));
        CTaskRecord restore = taskruns::RestoreTask({path}, taskruns::kSecond, continueOnError);
        return taskruns::RunRestoreTask(restore, errors);
    }

    // The mariadb client's run of the script at `path`, in its default mode.
    int RestoreByClient(const std::string& path, std::string& output,
                        const std::string& options = "", const std::string& name = "") {
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(name.empty() ? db : name));
        return roundtrip::RunClientOnFile(taskruns::kSecond, "", path, output, options);
    }
};

TEST_F(ClientScriptRestore, TaskAndClientLeaveTheSameData) {
    const std::string head = "CREATE DATABASE `@db`; USE `@db`;\n";
    const std::string table = "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));\n";
    struct Case {
        const char* name;
        std::string script;
        Files files = {};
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
        // The client drops the CR of each CR LF, inside strings and stored code too.
        {"CR LF line ends, in literals and in stored code over several lines",
         "CREATE DATABASE `@db`;\r\nUSE `@db`;\r\n"
         "CREATE TABLE t (id INT PRIMARY KEY, -- the key\r\n  v VARCHAR(40));\r\n"
         "INSERT INTO t VALUES (1, 'a;\r\nb'); INSERT INTO t VALUES (2, 'lone\rcr');\r\n"
         "INSERT INTO t VALUES (3, 'escaped\\\r\nline end');\r\n"
         "DELIMITER $$\r\n"
         "CREATE PROCEDURE p()\r\nBEGIN\r\n  INSERT INTO t VALUES (4, 'in\r\nbody');\r\nEND$$\r\n"
         "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW\r\nBEGIN\r\n"
         "  SET NEW.v = CONCAT(NEW.v, '\r\n!');\r\nEND$$\r\n"
         "DELIMITER ;\r\n"
         "CALL p();\r\n"},
        // The client reads such a file as one line, whose first comment would run to the end:
        // it gets the same script with LF line ends.
        {"CR-only line ends",
         "CREATE DATABASE `@db`;\rUSE `@db`;\r"
         "CREATE TABLE t (id INT PRIMARY KEY, -- the key\r  v VARCHAR(40));\r"
         "INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'c');\r",
         {},
         "CREATE DATABASE `@db`;\nUSE `@db`;\n"
         "CREATE TABLE t (id INT PRIMARY KEY, -- the key\n  v VARCHAR(40));\n"
         "INSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'c');\n"},
        // The client sends the block as one query and the server runs both statements.
        {"a DELIMITER block of two statements",
         head + table +
             "CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW SET NEW.v = 'old';\n"
             "delimiter //\n"
             "DROP TRIGGER IF EXISTS tr; CREATE TRIGGER tr BEFORE INSERT ON t FOR EACH ROW "
             "BEGIN\n  SET NEW.v = CONCAT(NEW.v, '!');\nEND; //\n"
             "delimiter ;\n"
             "INSERT INTO t VALUES (1, 'a'), (2, 'b');\n"},
        {"source of files by relative names, each followed by a statement",
         head + table +
             "source part.sql\nINSERT INTO t VALUES (3, 'c');\n\\. part2.sql\n"
             "source part3.sql;\nINSERT INTO t VALUES (6, 'f');\n",
         {{"part.sql", "INSERT INTO t VALUES (1, 'a');\nINSERT INTO t VALUES (2, 'b')"},
          {"part2.sql", "INSERT INTO t VALUES (4, 'd');\r\n"},
          {"part3.sql", "delimiter //\nINSERT INTO t VALUES (5, 'e')//\ndelimiter ;\n"}}},
        {"\\d, use and \\u without a delimiter, and commands that change nothing",
         "CREATE DATABASE `@db`;\nuse `@db`\n" + table +
             "\\d //\nINSERT INTO t VALUES (1, 'a'); INSERT INTO t VALUES (2, 'b')//\n\\d ;\n"
             "USE mysql;\n\\u @db\nINSERT INTO t VALUES (3, 'c')\n\\g\nstatus\nwarnings\n"
             "INSERT INTO t VALUES (9, 'cleared')\n\\c\n"
             "charset latin1\nINSERT INTO t VALUES (4, '\xE9');\n"},
        // The client drops a backslash that ends a line outside quotes, in stored code too.
        {"a backslash at a line end, inside a statement, after one and in a procedure",
         head + table +
             "INSERT INTO t VALUES (1, \\\n'a');\\\nINSERT INTO t VALUES (2, 'b'); \\\n"
             "DELIMITER $$\nCREATE PROCEDURE p(IN n INT) \\\nBEGIN\n"
             "  INSERT INTO t VALUES (n, \\\n 'p');\nEND$$\nDELIMITER ;\nCALL p(3);\n"},
        {"\\g, \\G and \\c after statement text on its line",
         head + table +
             "INSERT INTO t VALUES (1, 'a')\\g\nSELECT * FROM t\\G\n"
             "INSERT INTO t VALUES (99, 'cleared')\\c\n"
             "INSERT INTO t VALUES (2, 'b')\\g INSERT INTO t VALUES (3, 'c');\n"},
        // A sourced file need not hold a statement: its delimiter holds after it (the client's
        // own test script sources such a file with CR LF line ends).
        {"source of files of a delimiter command only, of comments only and of nothing",
         head + table +
             "source delimiter.sql\nINSERT INTO t VALUES (1, 'a')//\ndelimiter ;\n"
             "source comments.sql\nsource empty.sql\nINSERT INTO t VALUES (2, 'b');\n",
         {{"delimiter.sql", "delimiter //\r\n"},
          {"comments.sql", "-- nothing\n/* to run; */\n# here\n"},
          {"empty.sql", ""}}},
        {"source and \\. of files in a folder whose name holds a space",
         head + table +
             "source sub dir/one.sql\n\\. sub dir/two.sql  \n"
             "INSERT INTO t VALUES (3, 'c'); \\. @folder/sub dir/four.sql\n",
         {{"sub dir/one.sql", "INSERT INTO t VALUES (1, 'one');\n"},
          {"sub dir/two.sql", "INSERT INTO t VALUES (2, 'two');\n"},
          {"sub dir/four.sql", "INSERT INTO t VALUES (4, 'four');\n"}}},
        // The client follows the mode the server reports after each statement.
        {"a string ending in a backslash under NO_BACKSLASH_ESCAPES",
         head + table +
             "SET sql_mode='NO_BACKSLASH_ESCAPES';\nINSERT INTO t VALUES (1, 'p\\');\n"
             "INSERT INTO t VALUES (2, \"q\\\"); SET sql_mode=DEFAULT;\n"
             "INSERT INTO t VALUES (3, 'it\\'s');\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string errors;
        EXPECT_EQ(RestoreByTask(WriteScript(c.script, c.files), errors), kTaskRunSucceeded)
            << errors;
        EXPECT_EQ(errors, "");
        const std::vector<roundtrip::Row> byTask = Contents();

        std::string output;
        const std::string forClient = c.forClient.empty() ? c.script : c.forClient;
        EXPECT_EQ(RestoreByClient(WriteScript(forClient, c.files), output), 0) << output;
        const std::vector<roundtrip::Row> byClient = Contents();
        EXPECT_GE(byClient.size(), 3u) << "a table and at least two rows";
        EXPECT_EQ(byTask, byClient);
    }
}

// The sys schema as the server's package ships it, saved with CR LF line ends: DELIMITER
// blocks, procedures, functions, views and triggers over many lines with comments and
// literals. The task leaves the definitions the client leaves (the client last, so the second
// server keeps the schema as shipped).
TEST_F(ClientScriptRestore, ThePackagedSysSchemaWithCrLfLineEnds) {
    const std::string shipped = "/usr/share/mysql/mysql_sys_schema.sql";
    if (!std::filesystem::exists(shipped))
        GTEST_SKIP() << shipped << " is not installed";
    const std::string path = WriteScript(ReplaceAll(testsupport::ReadBytes(shipped), "\n", "\r\n"));
    std::string errors;
    EXPECT_EQ(RestoreByTask(path, errors, 0, "sys"), kTaskRunSucceeded) << errors;
    const std::vector<roundtrip::Row> byTask = Contents("sys", false);
    std::string output;
    // The task keeps comments in stored code as written; so does the client with --comments.
    EXPECT_EQ(RestoreByClient(path, output, "--comments", "sys"), 0) << output;
    const std::vector<roundtrip::Row> byClient = Contents("sys", false);
    EXPECT_GT(byClient.size(), 100u) << "the schema's routines, views and triggers";
    // The objects whose texts differ, by name (their texts are long).
    ASSERT_EQ(byTask.size(), byClient.size());
    for (size_t i = 0; i < byTask.size(); ++i) {
        if (byTask[i] != byClient[i])
            ADD_FAILURE() << "differs: " << byTask[i][0].value_or("") << " / "
                          << byClient[i][0].value_or("");
    }
}

// A DELIMITER block whose second statement fails: as for the client's query, the server runs
// the first and nothing after the failure; the failure is reported as any failed statement is,
// and ContinueEvenIfError goes on after the block.
TEST_F(ClientScriptRestore, ABlockStopsAtItsFailingStatement) {
    const std::string path = WriteScript(
        "CREATE DATABASE `@db`; USE `@db`;\nCREATE TABLE t (id INT PRIMARY KEY, v TEXT);\n"
        "delimiter //\n"
        "INSERT INTO t VALUES (1, 'a'); INSERT INTO nosuch VALUES (1); INSERT INTO t VALUES "
        "(3, 'c'); //\n"
        "delimiter ;\nINSERT INTO t VALUES (4, 'd');\n");
    std::string errors;
    EXPECT_EQ(RestoreByTask(path, errors), kTaskRunFailed);
    EXPECT_NE(errors.find("Failed to execute the SQL statement : \"INSERT INTO t VALUES (1, 'a'); "
                          "INSERT INTO nosuch"),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Error NO. 1146"), std::string::npos) << errors;
    EXPECT_EQ(RawRows(target, "SELECT id FROM " + Quoted(db) + ".t ORDER BY 1"),
              (std::vector<roundtrip::Row>{{"1"}}));

    EXPECT_EQ(RestoreByTask(path, errors, 1), kTaskRunSucceeded) << errors;
    const std::vector<roundtrip::Row> byTask = Contents();
    std::string output;
    EXPECT_EQ(RestoreByClient(path, output, "--force"), 0) << output;
    EXPECT_EQ(Contents(), byTask);
    EXPECT_EQ(RawRows(target, "SELECT id FROM " + Quoted(db) + ".t ORDER BY 1"),
              (std::vector<roundtrip::Row>{{"1"}, {"4"}}));
}

// system and \! are never run: each line is refused by name as an error of the run, and the
// statements after it still split right (with ContinueEvenIfError they run, as the client runs
// them around the lines it would have run).
TEST_F(ClientScriptRestore, ASystemLineIsRefusedAndRunsNothing) {
    const std::string marker = data.Path() + "ran";
    const std::string before =
        "CREATE DATABASE `@db`; USE `@db`;\nCREATE TABLE t (id INT PRIMARY KEY, v TEXT);\n"
        "INSERT INTO t VALUES (1, 'a');\n";
    const std::string after = "INSERT INTO t VALUES (2, 'b');\n";
    const std::string last = "INSERT INTO t VALUES (3, 'c');\n";
    const std::string path = WriteScript(before + "system touch " + marker + "\n" + after +
                                         "\\! touch " + marker + "\n" + last);
    const std::string refusal =
        "The client command \"system\" is not run: \"system touch " + marker + "\".";
    std::string errors;
    EXPECT_EQ(RestoreByTask(path, errors), kTaskRunFailed);
    EXPECT_NE(errors.find(refusal), std::string::npos) << errors;
    EXPECT_EQ(RawRows(target, "SELECT id FROM " + Quoted(db) + ".t ORDER BY 1"),
              (std::vector<roundtrip::Row>{{"1"}}));

    EXPECT_EQ(RestoreByTask(path, errors, 1), kTaskRunSucceeded) << errors;
    EXPECT_NE(errors.find(refusal), std::string::npos) << errors;
    EXPECT_NE(errors.find("The client command \"system\" is not run: \"\\! touch " + marker),
              std::string::npos)
        << errors;
    EXPECT_FALSE(std::filesystem::exists(marker));
    const std::vector<roundtrip::Row> byTask = Contents();
    std::string output;
    EXPECT_EQ(RestoreByClient(WriteScript(before + after + last), output), 0) << output;
    EXPECT_EQ(Contents(), byTask);
}

}  // namespace
