// A restore that runs only the selected objects of a dump: a mariadb-dump file of two databases
// with tables, views, a trigger and routines, restored through the restore sink with a
// selection, leaves exactly the selected objects, with their data.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/SqlScriptParser.h"
#include "model/TaskItemList.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/sinks/DatabaseSinks.h"

namespace {

using testsupport::DrainLogQueues;

// Builds one entry of a selection list; kind, name and state are set, the other fields keep their
// defaults.
CDatabaseObjectItem Obj(int32_t kind, const std::string& name, int32_t state) {
    CDatabaseObjectItem o;
    o.Type = kind;
    o.Name = name;
    o.SelectState = state;
    return o;
}

class SelectiveRestore : public ::testing::Test {
  protected:
    // The two names are set before DropBoth runs, since it builds its statements from them. The
    // drop clears anything an earlier run left under these names, so the CREATE statements of a
    // test start from nothing.
    void SetUp() override {
        ASSERT_OPEN_SESSION(session);
        a = testserver::UniqueDatabaseName("_a");
        b = testserver::UniqueDatabaseName("_b");
        DropBoth();
        DrainLogQueues();
    }
    void TearDown() override {
        DropBoth();
        DrainLogQueues();
    }
    // Also covers the database with a dot in its name, which only the second test creates. IF
    // EXISTS lets one helper serve both tests, before and after they run, whichever of the three
    // databases exist; the results are not checked.
    void DropBoth() {
        for (const std::string& db : {a, b, a + ".dot"})
            session.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }
    // A failed ASSERT in here returns from this helper only, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test as well.
    void Exec(const std::string& sql) { ASSERT_EQ(session.Execute(sql), kSessionOk) << sql; }
    std::string Value(const std::string& sql) { return roundtrip::Value(session, sql); }
    // The table's checksum (CHECKSUM TABLE's second column; NULL when the table is missing).
    std::string Checksum(const std::string& table) {
        const std::vector<roundtrip::Row> rows =
            roundtrip::RawRows(session, "CHECKSUM TABLE " + table);
        // The checks run left to right, so the second column is read only when a row with two
        // columns came back. A missing table thus gives the text NULL, which callers can compare
        // like a real checksum.
        return rows.empty() || rows[0].size() < 2 || !rows[0][1] ? "NULL" : *rows[0][1];
    }
    // mariadb-dump of both databases into `path` (its messages apart); its exit status.
    int Dump(const std::string& path) {
        const CConnectionBlock c = testserver::Connection();
        std::string errors;
        // The order of the redirections matters: 2>&1 first sends the messages to where standard
        // output points at that moment, then standard output alone moves to the file. Reversed,
        // warnings would land inside the dump and be parsed as SQL. With --databases the dump has
        // the CREATE DATABASE and USE statements that the restore needs after the drop, and
        // routines are dumped only when asked for.
        return roundtrip::RunCommand(
            "MYSQL_PWD='" + c.Password + "' /usr/bin/mariadb-dump --no-defaults -h " + c.Host +
                " -P " + std::to_string(c.Port) + " -u " + c.Username +
                " --routines --triggers --databases " + a + " " + b + " 2>&1 > " + path,
            errors);
    }

    CMySQLSession session;
    std::string a, b;
};

TEST_F(SelectiveRestore, OnlyTheSelectedObjectsAreRestored) {
    // The order counts: tables come before the views and the trigger that use them, and the rows
    // go in before the trigger exists, so they stay in lower case. The value 'two;\n' puts a
    // semicolon and a line end inside a string, which must not be taken for the end of a
    // statement.
    for (const std::string& sql : {
             "CREATE DATABASE `" + a + "`",
             "CREATE DATABASE `" + b + "`",
             "CREATE TABLE `" + a + "`.keep (id INT PRIMARY KEY, v VARCHAR(20))",
             "CREATE TABLE `" + a + "`.skip (id INT PRIMARY KEY)",
             "INSERT INTO `" + a + "`.keep VALUES (1, 'one'), (2, 'two;\\n'), (3, NULL)",
             "INSERT INTO `" + a + "`.skip VALUES (1), (2)",
             "CREATE VIEW `" + a + "`.v_keep AS SELECT id, v FROM `" + a + "`.keep",
             "CREATE VIEW `" + a + "`.v_skip AS SELECT id FROM `" + a + "`.skip",
             "CREATE TRIGGER `" + a + "`.trg_keep BEFORE INSERT ON `" + a +
                 "`.keep FOR EACH ROW SET NEW.v = UPPER(NEW.v)",
             "CREATE PROCEDURE `" + a + "`.p_skip() SELECT 1",
             "CREATE FUNCTION `" + a + "`.f_keep() RETURNS INT DETERMINISTIC RETURN 7",
             "CREATE TABLE `" + b + "`.t (id INT PRIMARY KEY)",
             "INSERT INTO `" + b + "`.t VALUES (5)",
         })
        ASSERT_NO_FATAL_FAILURE(Exec(sql));
    const std::string checksum = Checksum("`" + a + "`.keep");
    testsupport::TempFolder folder;
    const std::string dump = folder / "dump.sql";
    ASSERT_EQ(Dump(dump), 0);
    // With both databases gone, whatever the checks find later was made by the restore.
    DropBoth();

    CTaskRecord task;
    task.NotUseAllSoureFile = 1;
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
    CDatabaseItem first;
    first.Name = a;
    // The database itself is wanted, but the state of each listed object decides whether that
    // object is restored.
    first.SelectState = kSelectPartly;
    first.BackupNewContents = 1;  // a restore never takes what the selection lacks
    first.arrTableList = {Obj(kObjectTable, "keep", kSelectAll),
                          Obj(kObjectTable, "skip", kSelectNone)};
    first.arrViewList = {Obj(kObjectView, "v_keep", kSelectAll),
                         Obj(kObjectView, "v_skip", kSelectNone)};
    first.arrTriggerList = {Obj(kObjectTrigger, "trg_keep", kSelectAll)};
    first.arrStoredProcedures = {Obj(kObjectProcedure, "p_skip", kSelectNone)};
    first.arrFunctions = {Obj(kObjectFunction, "f_keep", kSelectAll)};
    // Nothing of this database is selected, so the database itself must not be created either.
    CDatabaseItem second;
    second.Name = b;
    second.SelectState = kSelectNone;
    second.arrTableList = {Obj(kObjectTable, "t", kSelectNone)};
    task.BackupOptions.arrDatabase = {first, second};
    CTaskListItem item(task);

    CLogRecord record;
    std::string errors;
    CSqlScriptParser parser;
    CRestoreFormFileCallBack sink;
    // The sink is given addresses of locals declared before it, so they are destroyed after it;
    // keep that order.
    sink.Init(&record, &item, &errors, &parser, &session);
    sink.FileCount = 1;
    sink.BatchSize = 5;
    ASSERT_GE(parser.SplitFile(dump, &sink, 4096), 0) << errors;
    // Comes after the split and works with the same parser, session and record.
    ASSERT_EQ(ExecuteScriptStatements(errors, item, parser, session, record), kScriptDone)
        << errors;
    EXPECT_EQ(errors, "");

    // Equal only if the rows went in without the trigger firing: with trg_keep active, 'one' would
    // have become 'ONE'.
    EXPECT_EQ(Checksum("`" + a + "`.keep"), checksum);
    struct Check {
        const char* view;  // of information_schema
        const char* schemaColumn;
        const char* nameColumn;
        const char* name;
        const char* count;
    };
    // The expected counts are text because Value returns text. information_schema.tables lists
    // views too, so the v_skip row there catches both a view and a table of that name.
    const Check checks[] = {
        {"tables", "table_schema", "table_name", "skip", "0"},
        {"views", "table_schema", "table_name", "v_keep", "1"},
        {"views", "table_schema", "table_name", "v_skip", "0"},
        {"tables", "table_schema", "table_name", "v_skip", "0"},  // nor its stand-in
        {"triggers", "trigger_schema", "trigger_name", "trg_keep", "1"},
        {"routines", "routine_schema", "routine_name", "p_skip", "0"},
        {"routines", "routine_schema", "routine_name", "f_keep", "1"},
    };
    for (const Check& c : checks) {
        // The first row asks for the count in information_schema.tables where table_schema is the
        // first database and table_name is 'skip', and expects 0.
        EXPECT_EQ(
            Value(std::string("SELECT COUNT(*) FROM information_schema.") + c.view + " WHERE " +
                  c.schemaColumn + " = '" + a + "' AND " + c.nameColumn + " = '" + c.name + "'"),
            c.count)
            << c.name;
    }
    EXPECT_EQ(
        Value("SELECT COUNT(*) FROM information_schema.schemata WHERE schema_name = '" + b + "'"),
        "0");
    // GROUP_CONCAT leaves out NULL, so row 3 adds nothing and rows 1 and 2 give "one,two;" and a
    // line end. Reading through the view also shows that it works on the restored table.
    EXPECT_EQ(Value("SELECT GROUP_CONCAT(v ORDER BY id) FROM `" + a + "`.v_keep"), "one,two;\n");
}

// A restore task whose selection an earlier build stored with cleaned names (only ASCII
// letters, digits, "-" and "_" kept: the database `<a>.dot` as <a>dot, its table `t.1` as t1)
// restores what those names stood for; a selected entry that matches nothing in the files is
// named in an error record, and the run goes on.
TEST_F(SelectiveRestore, StoredCleanedNamesStillMatch) {
    const std::string dotted = a + ".dot";
    // Without the backquotes the dot would separate a database from a table.
    const std::string q = "`" + dotted + "`";
    for (const std::string& sql :
         {"CREATE DATABASE " + q, "CREATE TABLE " + q + ".`t.1` (id INT PRIMARY KEY, v VARCHAR(9))",
          "INSERT INTO " + q + ".`t.1` VALUES (1, 'one'), (2, 'two')",
          "CREATE TABLE " + q + ".skip (id INT)", "INSERT INTO " + q + ".skip VALUES (1)"})
        ASSERT_NO_FATAL_FAILURE(Exec(sql));
    const std::string checksum = Checksum(q + ".`t.1`");
    // If the table were missing here, a failed restore would give the same NULL later and the
    // comparison would pass.
    ASSERT_NE(checksum, "NULL");
    testsupport::TempFolder folder;
    const std::string dump = folder / "dump.sql";
    const CConnectionBlock c = testserver::Connection();
    std::string output;
    // Dump is not used because it names the databases a and b, which this test never creates.
    ASSERT_EQ(roundtrip::RunCommand("MYSQL_PWD='" + c.Password +
                                        "' /usr/bin/mariadb-dump --no-defaults -h " + c.Host +
                                        " -P " + std::to_string(c.Port) + " -u " + c.Username +
                                        " --databases '" + dotted + "' 2>&1 > " + dump,
                                    output),
              0)
        << output;
    ASSERT_NO_FATAL_FAILURE(Exec("DROP DATABASE " + q));

    CTaskRecord task = taskruns::RestoreTask({dump}, "BRISKLYN_TEST");
    task.NotUseAllSoureFile = 1;
    CDatabaseItem stored;
    stored.Name = a + "dot";  // `a` holds only letters, digits and "_"
    stored.SelectState = kSelectPartly;
    // "t1" has to find `t.1`, "skip" is in the dump but not wanted, and "gone" was never created,
    // so it must be reported.
    stored.arrTableList = {Obj(kObjectTable, "t1", kSelectAll),
                           Obj(kObjectTable, "skip", kSelectNone),
                           Obj(kObjectTable, "gone", kSelectAll)};
    CDatabaseItem missing;
    // This database was never created, so the dump has nothing for it.
    missing.Name = b;
    missing.SelectState = kSelectAll;
    task.BackupOptions.arrDatabase = {stored, missing};
    std::string errors;
    // The run must succeed although two selected entries match nothing; their messages arrive in
    // errors all the same.
    EXPECT_EQ(taskruns::RunRestoreTask(task, errors), kTaskRunSucceeded) << errors;
    DrainLogQueues();
    EXPECT_EQ(Checksum(q + ".`t.1`"), checksum);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = '" +
                    dotted + "' AND table_name = 'skip'"),
              "0");
    // The message gives the name as the selection stores it, without the dot.
    EXPECT_NE(errors.find("Nothing in the backup files matches the selected table `" + stored.Name +
                          "`.`gone`."),
              std::string::npos)
        << errors;
    EXPECT_NE(errors.find("Nothing in the backup files matches the selected database `" + b + "`."),
              std::string::npos)
        << errors;
}

}  // namespace
