// Triggers across a selection's edge: a table left out takes its triggers with it, so that its
// full backup restores (by the restore task and by the mariadb client) and its full copy ends
// without an error, while a selected table's trigger stays whatever it writes; and a statement
// logged as text whose triggers write across the edge is never passed over in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/TaskRuns.h"
#include "support/TempFolder.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;

class SelectionTriggers : public taskruns::TwoServerTaskTest {
  protected:
    // The test's database: `t` and `lg` selected, `lo` left out; `t`'s trigger writes `lo`,
    // whose trigger writes `lg`.
    void MakeTables() {
        const std::string d = Quoted(db) + ".";
        Exec(source, "CREATE TABLE " + d + "t (id INT PRIMARY KEY)");
        Exec(source, "CREATE TABLE " + d + "lo (id INT PRIMARY KEY)");
        Exec(source, "CREATE TABLE " + d + "lg (id INT PRIMARY KEY)");
        Exec(source,
             "CREATE TRIGGER " + d +
                 "lo_ai AFTER INSERT ON lo FOR EACH ROW INSERT INTO lg VALUES (NEW.id + 100)");
        Exec(source,
             "CREATE TRIGGER " + d +
                 "t_ai AFTER INSERT ON t FOR EACH ROW INSERT IGNORE INTO lo VALUES (NEW.id)");
        Exec(source, "INSERT INTO " + d + "t VALUES (1), (2)");
        Exec(source, "INSERT INTO " + d + "lo VALUES (3)");
    }

    // MakeTask with `lo` left out.
    void MakeTaskLeavingOut(int32_t type) {
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        CDatabaseItem& selected = task.BackupOptions.arrDatabase[0];
        selected.SelectState = kSelectPartly;
        for (CDatabaseObjectItem& table : selected.arrTableList) {
            if (table.Name == "lo")
                table.SelectState = kSelectNone;
        }
    }

    // What the second server's copy holds: its tables, its triggers and the rows of `t` and
    // `lg`.
    std::string Copy() {
        const std::string schema = "'" + db + "'";
        return Value(target,
                     "SELECT GROUP_CONCAT(TABLE_NAME ORDER BY TABLE_NAME) FROM "
                     "information_schema.TABLES WHERE TABLE_SCHEMA = " +
                         schema) +
               " / " +
               Value(target,
                     "SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY TRIGGER_NAME) FROM "
                     "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = " +
                         schema) +
               " / " +
               Value(target, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + Quoted(db) + ".t") +
               " / " +
               Value(target, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + Quoted(db) + ".lg");
    }

    // Runs the task (full, then a fragment) around `change`; the fragment's error records, and
    // its driver's result in `result`.
    std::string FragmentErrors(const std::function<void()>& change, int* result = nullptr) {
        taskruns::NextSecond();
        EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        change();
        taskruns::NextSecond();
        const int rc = taskruns::RunTask(task, errors);
        if (result != nullptr)
            *result = rc;
        return errors;
    }

    // A new chain of `type` for the test's database, `leftOut` (tables of it) left out; the
    // second server without the database.
    void NewChain(int32_t type, const std::vector<std::string>& leftOut) {
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::create_directories(data.Path() + "History");
        std::filesystem::remove_all(OutputFolder());
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
        CDatabaseItem& selected = task.BackupOptions.arrDatabase[0];
        for (CDatabaseObjectItem& table : selected.arrTableList) {
            if (std::find(leftOut.begin(), leftOut.end(), table.Name) != leftOut.end()) {
                table.SelectState = kSelectNone;
                selected.SelectState = kSelectPartly;
            }
        }
    }

    // Makes the trigger `trigger` (its database's name before it) after INSERT on `table`,
    // running `body`.
    void AfterInsert(const std::string& trigger, const std::string& table,
                     const std::string& body) {
        Exec(source,
             "CREATE TRIGGER " + trigger + " AFTER INSERT ON " + table + " FOR EACH ROW " + body);
    }

    // `sql` logged as the server's default format logs it (MIXED): as text, with the triggers
    // it runs.
    void Mixed(const std::string& sql) {
        Exec(source, "SET SESSION binlog_format = 'MIXED'");
        Exec(source, sql);
        Exec(source, "SET SESSION binlog_format = DEFAULT");
    }

    // The rows of `tables` of the test's database on `s`, one line.
    std::string Rows(CMySQLSession& s, const std::vector<std::string>& tables) {
        std::string rows;
        for (const std::string& table : tables) {
            rows += table + ": " +
                    Value(s, "SELECT GROUP_CONCAT(CONCAT_WS('/', " +
                                 std::string(table == "customer" ? "id, name" : "id") +
                                 ") ORDER BY id) FROM " + Quoted(db) + "." + Quoted(table)) +
                    "; ";
        }
        return rows;
    }

    // The line of `text` that holds `start`; empty when none does.
    static std::string RecordLine(const std::string& text, const std::string& start) {
        const size_t at = text.find(start);
        if (at == std::string::npos)
            return std::string();
        return text.substr(at, text.find('\n', at) - at);
    }
    static size_t Count(const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // A database besides the test's own, named after it with `suffix`, made anew on the source;
    // dropped on both servers when the test ends.
    std::string OtherDatabase(const std::string& suffix) {
        const std::string name = db.substr(0, 56) + suffix;
        if (std::find(others_.begin(), others_.end(), name) == others_.end())
            others_.push_back(name);
        Exec(source, "DROP DATABASE IF EXISTS " + Quoted(name));
        Exec(source, "CREATE DATABASE " + Quoted(name));
        return name;
    }
    void TearDown() override {
        for (const std::string& name : others_) {
            source.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(name));
        }
        TwoServerTaskTest::TearDown();
    }

    std::string errors;

  private:
    std::vector<std::string> others_;
};

TEST_F(SelectionTriggers, ALeftOutTableTakesItsTriggersWithIt) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    const std::string expected = "lg,t / t_ai / 1,2 / 101,102,103";

    // The run log names the selected trigger that goes with its table.
    const std::string leftOut =
        "The selection leaves out the tables of these selected triggers, "
        "so they are left out with them: " +
        Quoted(db) + ".`lo_ai` (on the table `lo`).";
    auto told = [&] {
        const std::vector<std::string> texts = testsupport::TakeLogTexts();
        return std::count(texts.begin(), texts.end(), leftOut);
    };

    ASSERT_NO_FATAL_FAILURE(MakeTaskLeavingOut(kTaskBackupToFiles));
    testsupport::DrainLogQueues();
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(told(), 1) << "backed up";
    const std::vector<std::string> files = History().FileList;

    CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Copy(), expected) << "restored by the task";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    RestoreFiles(files);
    EXPECT_EQ(Copy(), expected) << "restored by the client";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    ASSERT_NO_FATAL_FAILURE(MakeTaskLeavingOut(kTaskBackupToServer));
    testsupport::DrainLogQueues();
    EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(told(), 1) << "copied";
    EXPECT_EQ(Copy(), expected) << "copied";
}

// A column named like a selected table, a left-out table's trigger that reads a selected one,
// a selected table's trigger that reads the server's own schemas and a CTE named like a left-out
// table, and a selected table's trigger that goes round a cycle of procedures inside the
// selection:
// nothing crosses it, so a fragment or a copy of statements logged as text (MIXED) raises
// nothing, and the selected tables come back as the source has them.
TEST_F(SelectionTriggers, TriggersThatStayInsideTheSelectionRaiseNothing) {
    const std::string d = Quoted(db) + ".";
    Exec(source, "CREATE TABLE " + d + "customer (id INT PRIMARY KEY, name VARCHAR(20))");
    Exec(source, "CREATE TABLE " + d + "customer_log (id INT)");
    Exec(source, "CREATE TABLE " + d + "orders (id INT PRIMARY KEY, cust INT)");
    Exec(source, "CREATE TABLE " + d + "orders_log (order_id INT, customer INT)");
    AfterInsert(d + "orders_ai", "orders",
                "BEGIN INSERT INTO orders_log (order_id, customer) VALUES (NEW.id, NEW.cust); "
                "SELECT COUNT(*) INTO @n FROM customer; END");
    Exec(source, "CREATE PROCEDURE " + d +
                     "pa(x INT) BEGIN INSERT INTO customer_log VALUES (x); "
                     "IF x < 0 THEN CALL pb(x + 1); END IF; END");
    Exec(source,
         "CREATE PROCEDURE " + d + "pb(x INT) BEGIN IF x < 0 THEN CALL pa(x + 1); END IF; END");
    AfterInsert(d + "customer_ai", "customer", "CALL pa(NEW.id)");
    // The next-AUTO_INCREMENT idiom, a time zone's name and a CTE named like a left-out table:
    // the server's own schemas are on every server, and a CTE is no table.
    Exec(source, "CREATE TRIGGER " + d +
                     "customer_bi BEFORE INSERT ON customer FOR EACH ROW BEGIN "
                     "SELECT AUTO_INCREMENT INTO @next FROM information_schema.TABLES WHERE "
                     "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'customer'; "
                     "SELECT COUNT(*) INTO @zones FROM mysql.time_zone_name; "
                     "SET @recent = (WITH orders AS (SELECT 1 AS id) SELECT COUNT(*) FROM orders); "
                     "END");
    Exec(source, "INSERT INTO " + d + "customer VALUES (1, 'a')");
    const std::vector<std::string> kept = {"customer", "customer_log"};
    int id = 10;
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {"orders", "orders_log"}));
        int result = -1;
        id += 2;
        const std::string told = FragmentErrors(
            [&] {
                Mixed("INSERT INTO " + d + "orders VALUES (" + std::to_string(id) + ", 1)");
                Mixed("INSERT INTO " + d + "customer VALUES (" + std::to_string(id + 1) + ", 'b')");
            },
            &result);
        EXPECT_EQ(result, kTaskRunSucceeded);
        EXPECT_EQ(told, "");
        const std::string rows = Rows(source, kept);
        if (type == kTaskBackupToServer) {
            EXPECT_EQ(Rows(target, kept), rows) << "copied";
            continue;
        }
        const std::vector<std::string> files = History().FileList;
        ASSERT_EQ(files.size(), 2u);
        CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(Rows(target, kept), rows) << "restored by the task";
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        RestoreFiles(files);
        EXPECT_EQ(Rows(target, kept), rows) << "restored by the client";
    }
}

// Statements logged as text (MIXED) whose triggers reach across the selection through a
// procedure, a stored function, a second trigger and a cycle of procedures, both ways, and a
// trigger of a selected table that reads a left-out one: each is told with its way, and the run
// ends with errors, in a fragment and in a copy.
TEST_F(SelectionTriggers, ReachAcrossTheSelectionIsToldWithItsWay) {
    const std::string other = OtherDatabase("_other");
    const std::string d = Quoted(db) + ".";
    const std::string o = Quoted(other) + ".";
    for (const char* table : {"c", "c2", "c3", "c4", "s1", "s2", "s3", "s4"})
        Exec(source, "CREATE TABLE " + d + table + " (id INT)");
    for (const char* table : {"p1", "f1", "b1", "b2", "cy", "o1", "o2", "o3"})
        Exec(source, "CREATE TABLE " + o + table + " (id INT)");
    // Selected code that left-out tables' triggers run.
    Exec(source, "CREATE PROCEDURE " + d + "wc(i INT, v INT) INSERT INTO c VALUES (i + v)");
    Exec(source, "CREATE FUNCTION " + d +
                     "fc(x INT) RETURNS INT BEGIN INSERT INTO c2 VALUES (x); RETURN x; END");
    Exec(source, "CREATE PROCEDURE " + d +
                     "pa(x INT) BEGIN INSERT INTO c4 VALUES (x); IF x < 0 THEN CALL pb(x + 1); "
                     "END IF; END");
    Exec(source,
         "CREATE PROCEDURE " + d + "pb(x INT) BEGIN IF x < 0 THEN CALL pa(x + 1); END IF; END");
    AfterInsert(o + "p1_ai", "p1", "CALL " + d + "wc(NEW.id, NEW.id * 3)");
    AfterInsert(o + "f1_ai", "f1", "SET @x = " + d + "fc(NEW.id)");
    AfterInsert(o + "b1_ai", "b1", "INSERT INTO b2 VALUES (NEW.id)");
    AfterInsert(o + "b2_ai", "b2", "INSERT INTO " + d + "c3 VALUES (NEW.id)");
    AfterInsert(o + "cy_ai", "cy", "CALL " + d + "pa(NEW.id)");
    // Selected tables whose triggers reach left-out tables.
    Exec(source, "CREATE PROCEDURE " + o + "wo(x INT) INSERT INTO o2 VALUES (x)");
    AfterInsert(d + "s1_ai", "s1", "INSERT INTO s2 VALUES (NEW.id)");
    AfterInsert(d + "s2_ai", "s2", "INSERT INTO " + o + "o1 VALUES (NEW.id)");
    AfterInsert(d + "s3_ai", "s3", "CALL " + o + "wo(NEW.id)");
    AfterInsert(d + "s4_ai", "s4", "SET @n = (SELECT COUNT(*) FROM " + o + "o3)");
    const std::string in = ", which the selection leaves out, runs triggers that write the table ";
    const std::string keeps = ", which the selection keeps (";
    const std::vector<std::string> expected = {
        "A statement on the table " + o + "`p1`" + in + d + "`c`" + keeps + o + "`p1` -> trigger " +
            o + "`p1_ai` -> procedure " + d + "`wc` -> " + d + "`c`)",
        "A statement on the table " + o + "`f1`" + in + d + "`c2`" + keeps + o +
            "`f1` -> trigger " + o + "`f1_ai` -> function " + d + "`fc` -> " + d + "`c2`)",
        "A statement on the table " + o + "`b1`" + in + d + "`c3`" + keeps + o +
            "`b1` -> trigger " + o + "`b1_ai` -> " + o + "`b2` -> trigger " + o + "`b2_ai` -> " +
            d + "`c3`)",
        "A statement on the table " + o + "`cy`" + in + d + "`c4`" + keeps + o +
            "`cy` -> trigger " + o + "`cy_ai` -> procedure " + d + "`pa` -> " + d + "`c4`)",
        "A statement on the table " + d + "`s1` runs triggers that write the table " + o +
            "`o1`, which the selection leaves out (" + d + "`s1` -> trigger " + d + "`s1_ai` -> " +
            d + "`s2` -> trigger " + d + "`s2_ai` -> " + o + "`o1`)",
        "A statement on the table " + d + "`s3` runs triggers that write the table " + o +
            "`o2`, which the selection leaves out (" + d + "`s3` -> trigger " + d +
            "`s3_ai` -> procedure " + o + "`wo` -> " + o + "`o2`)",
        "A statement on the table " + d + "`s4` runs triggers that read the table " + o +
            "`o3`, which the selection leaves out (" + d + "`s4` -> trigger " + d + "`s4_ai` -> " +
            o + "`o3`)",
    };
    int id = 10;
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        // Only the test's database; the copy goes on past the statements the destination
        // cannot run, so that every one is read.
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {}));
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
        ++id;
        const std::string told = FragmentErrors([&] {
            for (const char* table : {"p1", "f1", "b1", "cy"})
                Mixed("INSERT INTO " + o + table + " VALUES (" + std::to_string(id) + ")");
            for (const char* table : {"s1", "s3", "s4"})
                Mixed("INSERT INTO " + d + table + " VALUES (" + std::to_string(id) + ")");
        });
        for (const std::string& line : expected)
            EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
    }
}

TEST_F(SelectionTriggers, AStatementWhoseTriggersWriteAcrossTheSelectionIsNamed) {
    const std::string other = OtherDatabase("_other");
    const std::string d = Quoted(db) + ".";
    Exec(source, "CREATE TABLE " + d + "lg1 (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + Quoted(other) + ".o (id INT PRIMARY KEY)");
    Exec(source, "CREATE TRIGGER " + Quoted(other) + ".o_ai AFTER INSERT ON o FOR EACH ROW " +
                     "INSERT INTO " + d + "lg1 VALUES (NEW.id)");
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    int id = 10;
    for (const char* format : {"STATEMENT", "MIXED"}) {
        for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(type));
            std::filesystem::remove_all(data.Path() + "History");
            std::filesystem::create_directories(data.Path() + "History");
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
            // Only the test's database: the other one's table writes into it.
            ASSERT_NO_FATAL_FAILURE(MakeTask(type));
            task.BackupOptions.BackupType = kBackupIncremental;
            ++id;
            std::string told = FragmentErrors([&] {
                Exec(source, std::string("SET SESSION binlog_format = '") + format + "'");
                Exec(source,
                     "INSERT INTO " + Quoted(other) + ".o VALUES (" + std::to_string(id) + ")");
                Exec(source, "SET SESSION binlog_format = DEFAULT");
            });
            EXPECT_NE(told.find("A statement on the table " + Quoted(other) +
                                ".`o`, which the selection leaves out, runs triggers that "
                                "write the table " +
                                d + "`lg1`"),
                      std::string::npos)
                << told;

            // The other way round: a kept table's trigger writes a table left out.
            std::filesystem::remove_all(data.Path() + "History");
            std::filesystem::create_directories(data.Path() + "History");
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
            ASSERT_NO_FATAL_FAILURE(MakeTaskLeavingOut(type));
            task.BackupOptions.BackupType = kBackupIncremental;
            ++id;
            told = FragmentErrors([&] {
                Exec(source, std::string("SET SESSION binlog_format = '") + format + "'");
                Exec(source, "INSERT INTO " + d + "t VALUES (" + std::to_string(id) + ")");
                Exec(source, "SET SESSION binlog_format = DEFAULT");
            });
            EXPECT_NE(told.find("A statement on the table " + d +
                                "`t` runs triggers that write the table " + d +
                                "`lo`, which the selection leaves out"),
                      std::string::npos)
                << told;
        }
    }
}

// A login that cannot see what the statements run. One granted on the selected database only:
// the trigger of a table of a left-out database that writes the selected one is hidden from
// it. One without TRIGGER: the selected table's trigger that writes a left-out table is
// hidden, and so are the triggers its full backup leaves out. Each is told once a run, naming
// the database and the grant that lets the login see, and the run ends with errors; the
// output is still written whole.
TEST_F(SelectionTriggers, WhatTheLoginCannotSeeIsToldWithTheGrant) {
    const std::string crm = OtherDatabase("_crm");
    const std::string d = Quoted(db) + ".";
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    Exec(source, "CREATE TABLE " + Quoted(crm) + ".x (id INT PRIMARY KEY)");
    AfterInsert(Quoted(crm) + ".x_ai", Quoted(crm) + ".x",
                "INSERT INTO " + d + "lg VALUES (NEW.id)");
    const std::string password = "Pw-reach-sight";
    const auto makeLogin = [&](const std::string& user, const std::string& rights) {
        source.Execute("DROP USER IF EXISTS '" + user + "'@'%'");
        Exec(source, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password + "'");
        Exec(source, "GRANT " + rights + " ON " + d + "* TO '" + user + "'@'%'");
        Exec(source,
             "GRANT REPLICATION SLAVE, REPLICATION CLIENT, RELOAD ON *.* TO '" + user + "'@'%'");
    };
    const std::string onApp = "reach_app_only";
    const std::string noTrigger = "reach_no_trigger";
    makeLogin(onApp, "ALL PRIVILEGES");
    makeLogin(noTrigger,
              "SELECT, INSERT, UPDATE, DELETE, CREATE, DROP, ALTER, INDEX, LOCK TABLES, SHOW VIEW, "
              "CREATE VIEW, EXECUTE, CREATE ROUTINE, ALTER ROUTINE, EVENT");
    const std::string record =
        "The task's login cannot see all the triggers and routines that the statements logged "
        "as text run (the triggers of the tables of ";
    int id = 10;
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        // Granted on the selected database only; the other database is left out.
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {}));
        task.SourceServer.Username = onApp;
        task.SourceServer.Password = password;
        int result = -1;
        ++id;
        std::string told = FragmentErrors(
            [&] { Mixed("INSERT INTO " + Quoted(crm) + ".x VALUES (" + std::to_string(id) + ")"); },
            &result);
        EXPECT_EQ(result, kTaskRunSucceeded);
        // One record for the run (the statements of other databases in the range may add theirs
        // to it), naming the database and the grant.
        const std::string line = RecordLine(told, record);
        EXPECT_NE(line.find(Quoted(crm)), std::string::npos) << told;
        EXPECT_NE(line.find("GRANT TRIGGER ON " + Quoted(crm) + ".* TO `" + onApp + "`@`%`"),
                  std::string::npos)
            << told;
        EXPECT_EQ(Count(told, record), 1) << told;

        // Without TRIGGER; `lo` left out.
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {"lo"}));
        // The task names no trigger, nor takes in new ones: this login may not back them up
        // (SHOW CREATE TRIGGER needs TRIGGER), which fails a full backup loudly.
        task.BackupOptions.arrDatabase[0].arrTriggerList.clear();
        task.BackupOptions.arrDatabase[0].BackupNewContents = 0;
        task.SourceServer.Username = noTrigger;
        task.SourceServer.Password = password;
        taskruns::NextSecond();
        EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        EXPECT_NE(errors.find("The task's login cannot see the triggers of the database " +
                              Quoted(db) + " (the grant that lets it see them: GRANT TRIGGER ON " +
                              d + "* TO `" + noTrigger + "`@`%`)"),
                  std::string::npos)
            << errors;
        ++id;
        Mixed("INSERT INTO " + d + "t VALUES (" + std::to_string(id) + ")");
        taskruns::NextSecond();
        EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        EXPECT_NE(RecordLine(errors, record).find(Quoted(db)), std::string::npos) << errors;
        EXPECT_NE(RecordLine(errors, record)
                      .find("GRANT TRIGGER ON " + d + "* TO `" + noTrigger + "`@`%`"),
                  std::string::npos)
            << errors;
        EXPECT_EQ(Count(errors, record), 1) << errors;
        if (type == kTaskBackupToFiles) {
            // The fragment holds the statement all the same.
            const std::vector<std::string> files = History().FileList;
            ASSERT_EQ(files.size(), 2u);
            EXPECT_NE(testsupport::ReadBytes(files[1]).find("INSERT INTO " + d + "t VALUES (" +
                                                            std::to_string(id) + ")"),
                      std::string::npos);
        }
    }
    source.Execute("DROP USER IF EXISTS '" + onApp + "'@'%'");
    source.Execute("DROP USER IF EXISTS '" + noTrigger + "'@'%'");
}

// CREATE TRIGGER, CREATE OR REPLACE TRIGGER and DROP TRIGGER of a table the selection leaves
// out go with that table, as a full backup leaves its triggers out: the fragment and the copy
// hold none of them, and the chain restores without an error; the trigger of a kept table
// stays.
TEST_F(SelectionTriggers, TriggerStatementsOfALeftOutTableGoWithIt) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    const std::string d = Quoted(db) + ".";
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {"lo"}));
        int result = -1;
        const std::string told = FragmentErrors(
            [&] {
                Exec(source, "CREATE TRIGGER " + d +
                                 "lo_bi BEFORE INSERT ON lo FOR EACH ROW SET NEW.id = NEW.id");
                Exec(source, "CREATE OR REPLACE TRIGGER " + d +
                                 "lo_ai AFTER INSERT ON lo FOR EACH ROW INSERT INTO lg VALUES "
                                 "(NEW.id + 100)");
                Exec(source, "DROP TRIGGER " + d + "lo_bi");
                Exec(source, "USE " + Quoted(db));
                Exec(source,
                     "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.id = "
                     "NEW.id");
            },
            &result);
        EXPECT_EQ(result, kTaskRunSucceeded);
        EXPECT_EQ(told, "");
        const std::string triggers =
            "SELECT GROUP_CONCAT(TRIGGER_NAME ORDER BY TRIGGER_NAME) FROM "
            "information_schema.TRIGGERS WHERE TRIGGER_SCHEMA = '" +
            db + "'";
        if (type == kTaskBackupToServer) {
            EXPECT_EQ(Value(target, triggers), "t_ai,t_bi") << "copied";
        } else {
            const std::vector<std::string> files = History().FileList;
            ASSERT_EQ(files.size(), 2u);
            const std::string fragment = testsupport::ReadBytes(files[1]);
            EXPECT_EQ(fragment.find("lo_"), std::string::npos) << fragment;
            EXPECT_NE(fragment.find("t_bi"), std::string::npos) << fragment;
            CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
            EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
            EXPECT_EQ(errors, "");
            EXPECT_EQ(Value(target, triggers), "t_ai,t_bi") << "restored";
        }
        Exec(source, "DROP TRIGGER " + d + "t_bi");
    }
}

// A statement runs the triggers that stood when it ran, which the source may no longer have:
// a trigger added after it raises nothing; one made in the range on a table dropped since is
// the log's own, and what it writes across the selection is told; a table dropped after it whose
// triggers predate the range, and a trigger dropped and made again after it, are told as not
// known. Each run that tells ends with errors.
TEST_F(SelectionTriggers, TriggersAreAsTheyStoodWhenTheStatementRan) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    const std::string d = Quoted(db) + ".";
    Exec(source, "CREATE TABLE " + d + "staging (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + d + "orders (id INT PRIMARY KEY)");
    AfterInsert(d + "staging_ai", d + "staging", "INSERT INTO orders VALUES (NEW.id)");
    const std::string unknown =
        ", which changed after the statement in a way the binary log does not tell (";
    int id = 0;
    const auto next = [&] { return std::to_string(++id); };
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {"lo", "staging"}));
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
        // A trigger added after the statement: nothing to tell.
        EXPECT_EQ(FragmentErrors([&] {
                      Mixed("INSERT INTO " + d + "lg VALUES (" + next() + ")");
                      AfterInsert(d + "lg_ai", d + "lg", "INSERT INTO lo VALUES (NEW.id)");
                  }),
                  "");
        Exec(source, "DROP TRIGGER " + d + "lg_ai");
        // A new table (kept) given a trigger, written and dropped in the range; a table dropped
        // after the statement, whose trigger the range did not make.
        std::string told = FragmentErrors([&] {
            Exec(source, "CREATE TABLE " + d + "feed (id INT PRIMARY KEY)");
            AfterInsert(d + "feed_ai", d + "feed", "INSERT INTO lo VALUES (NEW.id + 500)");
            Mixed("INSERT INTO " + d + "feed VALUES (" + next() + ")");
            Mixed("INSERT INTO " + d + "staging VALUES (" + next() + ")");
            Exec(source, "DROP TABLE " + d + "feed");
            Exec(source, "DROP TABLE " + d + "staging");
        });
        EXPECT_NE(told.find("A statement on the table " + d +
                            "`feed` runs triggers that write the table " + d +
                            "`lo`, which the selection leaves out (" + d + "`feed` -> trigger " +
                            d + "`feed_ai` -> " + d +
                            "`lo`): the statement was kept, and may fail or change only part of "
                            "what it changed on the source."),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("A statement on the table " + d +
                            "`staging` runs the triggers of the table " + d + "`staging` (" + d +
                            "`staging`)" + unknown +
                            "the table was dropped): whether the statement reaches across the "
                            "selection is not known."),
                  std::string::npos)
            << told;
        // A trigger of a kept table that wrote a left-out one, dropped and made again to write
        // a kept one after the statement.
        told = FragmentErrors([&] {
            Mixed("INSERT INTO " + d + "t VALUES (" + next() + ")");
            Exec(source, "DROP TRIGGER " + d + "t_ai");
            AfterInsert(d + "t_ai", d + "t", "INSERT INTO lg VALUES (NEW.id)");
        });
        EXPECT_NE(
            told.find("A statement on the table " + d + "`t` runs the triggers of the table " + d +
                      "`t` (" + d + "`t`)" + unknown +
                      "the trigger `t_ai` of the same "
                      "database was dropped)"),
            std::string::npos)
            << told;
        // As it was for the next chain.
        Exec(source, "DROP TRIGGER " + d + "t_ai");
        AfterInsert(d + "t_ai", d + "t", "INSERT IGNORE INTO lo VALUES (NEW.id)");
        Exec(source, "CREATE TABLE " + d + "staging (id INT PRIMARY KEY)");
        AfterInsert(d + "staging_ai", d + "staging", "INSERT INTO orders VALUES (NEW.id)");
    }
}

// A trigger of a kept table that calls a function of a database the selection leaves out, and
// one that reads a view over a left-out table: the statement that runs them is kept, and fails
// where they are missing; each is told at the run, with its way.
TEST_F(SelectionTriggers, CodeAndViewsOfALeftOutDatabaseAreTold) {
    const std::string util = OtherDatabase("_util");
    const std::string d = Quoted(db) + ".";
    const std::string u = Quoted(util) + ".";
    Exec(source, "CREATE TABLE " + u + "rates (id INT)");
    Exec(source, "CREATE VIEW " + u + "rates_v AS SELECT id FROM " + u + "rates");
    Exec(source, "CREATE FUNCTION " + u + "money(x INT) RETURNS INT DETERMINISTIC RETURN x * 2");
    Exec(source, "CREATE TABLE " + d + "orders (id INT PRIMARY KEY, v INT)");
    Exec(source, "CREATE TABLE " + d + "quotes (id INT PRIMARY KEY, n INT)");
    AfterInsert(d + "orders_ai", d + "orders", "SET @v = " + u + "money(NEW.v)");
    AfterInsert(d + "quotes_ai", d + "quotes", "SET @n = (SELECT COUNT(*) FROM " + u + "rates_v)");
    int id = 10;
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {}));
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
        ++id;
        const std::string told = FragmentErrors([&] {
            Mixed("INSERT INTO " + d + "orders VALUES (" + std::to_string(id) + ", 1)");
            Mixed("INSERT INTO " + d + "quotes VALUES (" + std::to_string(id) + ", 1)");
        });
        EXPECT_NE(told.find("A statement on the table " + d +
                            "`orders` runs triggers that call the function " + u +
                            "`money`, which the selection leaves out (" + d +
                            "`orders` -> trigger " + d + "`orders_ai` -> function " + u +
                            "`money`): the statement was kept, and fails where that routine is "
                            "missing."),
                  std::string::npos)
            << told;
        EXPECT_NE(told.find("A statement on the table " + d +
                            "`quotes` runs triggers that read the table " + u +
                            "`rates_v`, which the selection leaves out"),
                  std::string::npos)
            << told;
        EXPECT_NE(
            told.find("runs triggers that read the table " + u +
                      "`rates`, which the selection leaves out (" + d + "`quotes` -> trigger " + d +
                      "`quotes_ai` -> view " + u + "`rates_v` -> " + u + "`rates`)"),
            std::string::npos)
            << told;
    }
}

// A change of a left-out parent table whose rows a kept table's foreign key follows (ON DELETE
// CASCADE, ON UPDATE SET NULL): the server changes the child's rows without logging them,
// under every format; each is told at the run. A change of the parent that no foreign key
// follows (an INSERT) is not.
TEST_F(SelectionTriggers, CascadesFromALeftOutParentAreTold) {
    const std::string d = Quoted(db) + ".";
    Exec(source, "CREATE TABLE " + d + "parent (id INT PRIMARY KEY, k INT UNIQUE)");
    Exec(source, "CREATE TABLE " + d +
                     "child (id INT PRIMARY KEY, p INT, k INT, FOREIGN KEY (p) REFERENCES "
                     "parent (id) ON DELETE CASCADE, FOREIGN KEY (k) REFERENCES parent (k) ON "
                     "UPDATE SET NULL)");
    Exec(source, "INSERT INTO " + d + "parent VALUES (1, 1), (2, 2), (3, 3), (4, 4)");
    Exec(source, "INSERT INTO " + d + "child VALUES (1, 1, 1), (2, 2, 2), (3, 3, 3), (4, 4, 4)");
    const std::string cascade = ": a foreign key of the table " + d +
                                "`child`, which the selection keeps, follows the changes of the "
                                "table " +
                                d + "`parent`, which the selection leaves out";
    int id = 0;
    for (const char* format : {"ROW", "STATEMENT", "MIXED"}) {
        for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
            SCOPED_TRACE(std::string(format) + " " + std::to_string(type));
            ASSERT_NO_FATAL_FAILURE(NewChain(type, {"parent"}));
            ++id;
            const std::string told = FragmentErrors([&] {
                Exec(source, std::string("SET SESSION binlog_format = '") + format + "'");
                Exec(source, "INSERT INTO " + d + "parent VALUES (" + std::to_string(100 + id) +
                                 ", " + std::to_string(100 + id) + ")");
                Exec(source, "DELETE FROM " + d + "parent WHERE id = " + std::to_string(100 + id));
                Exec(source, "SET SESSION binlog_format = DEFAULT");
            });
            const std::string rows = std::string(format) == "ROW"
                                         ? "A change of the table " + d + "`parent` logged as rows"
                                         : "A statement on the table " + d + "`parent`";
            EXPECT_NE(told.find(rows + cascade), std::string::npos) << told;
            EXPECT_EQ(Count(told, cascade), 1) << told;
        }
    }
}

// A REPLACE, a LOAD DATA (STATEMENT format) and a stored function called by a SELECT or a DO
// of a left-out database, whose triggers or body write a kept table: each goes through the
// check and is told.
TEST_F(SelectionTriggers, ReplaceLoadDataAndFunctionCallsAreChecked) {
    const std::string other = OtherDatabase("_other");
    const std::string d = Quoted(db) + ".";
    const std::string o = Quoted(other) + ".";
    for (const char* table : {"c1", "c2", "c3", "c4"})
        Exec(source, "CREATE TABLE " + d + table + " (id INT)");
    Exec(source, "CREATE TABLE " + o + "rp (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + o + "ld (id INT)");
    AfterInsert(o + "rp_ai", o + "rp", "INSERT INTO " + d + "c1 VALUES (NEW.id)");
    AfterInsert(o + "ld_ai", o + "ld", "INSERT INTO " + d + "c2 VALUES (NEW.id)");
    Exec(source, "CREATE FUNCTION " + o + "fs(x INT) RETURNS INT BEGIN INSERT INTO " + d +
                     "c3 VALUES (x); RETURN x; END");
    Exec(source, "CREATE FUNCTION " + o + "fd(x INT) RETURNS INT BEGIN INSERT INTO " + d +
                     "c4 VALUES (x); RETURN x; END");
    testsupport::TempFolder files;
    {
        std::ofstream out(files / "ld.txt", std::ios::binary);
        out << "1\n2\n";
    }
    const std::string left =
        ", which the selection leaves out, runs triggers that write the table ";
    const std::vector<std::string> expected = {
        "A statement on the table " + o + "`rp`" + left + d + "`c1`",
        "A statement on the table " + o + "`ld`" + left + d + "`c2`",
        // The call is the statement's own (kept or not, by the session's database): it is told
        // either as the left-out function it calls or as the kept table it writes.
        "function " + o + "`fs`",
        "function " + o + "`fd`",
    };
    int id = 10;
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {}));
        // The copy goes on past the calls the destination cannot run.
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
        ++id;
        const std::string told = FragmentErrors([&] {
            Exec(source, "SET SESSION binlog_format = 'STATEMENT'");
            Exec(source, "REPLACE INTO " + o + "rp VALUES (" + std::to_string(id) + ")");
            Exec(source, "LOAD DATA INFILE '" + files / "ld.txt" + "' INTO TABLE " + o + "ld");
            Exec(source, "SELECT " + o + "fs(" + std::to_string(id) + ")");
            Exec(source, "DO " + o + "fd(" + std::to_string(id) + ")");
            Exec(source, "SET SESSION binlog_format = DEFAULT");
        });
        for (const std::string& line : expected)
            EXPECT_NE(told.find(line), std::string::npos) << line << "\n" << told;
    }
}

// A statement logged as text that writes several tables counts for the tables it writes (those
// its SET assigns to, those it deletes from, by alias or name), whatever it reads: an UPDATE or
// DELETE of a join that writes only selected tables is kept, one that writes only left-out
// tables is left out, one that writes both is left out and named; in a fragment restored by the
// task and by the client, and in a copy. The table read in another database is on both servers.
TEST_F(SelectionTriggers, AStatementOnSeveralTablesCountsForTheTablesItWrites) {
    const std::string other = OtherDatabase("_other");
    const std::string d = Quoted(db) + ".";
    const std::string o = Quoted(other) + ".";
    Exec(source, "CREATE TABLE " + d + "products (id INT PRIMARY KEY, price INT)");
    Exec(source, "CREATE TABLE " + d + "users (id INT PRIMARY KEY, gone INT)");
    Exec(source, "CREATE TABLE " + d + "sessions (id INT PRIMARY KEY, user_id INT)");
    Exec(source, "CREATE TABLE " + d + "docs (id INT PRIMARY KEY)");
    Exec(source, "CREATE TABLE " + d + "purge_list (id INT PRIMARY KEY)");
    const std::vector<std::string> kept = {"products", "users", "docs"};
    const std::string prices = "1/11,2/22";
    auto makePrices = [&](CMySQLSession& s) {
        Exec(s, "DROP DATABASE IF EXISTS " + Quoted(other));
        Exec(s, "CREATE DATABASE " + Quoted(other));
        Exec(s, "CREATE TABLE " + o + "prices_in (id INT PRIMARY KEY, price INT)");
        Exec(s, "INSERT INTO " + o + "prices_in VALUES (1, 11), (2, 22)");
    };
    auto pricesOn = [&](CMySQLSession& s) {
        return Value(s, "SELECT GROUP_CONCAT(CONCAT_WS('/', id, price) ORDER BY id) FROM " + o +
                            "prices_in");
    };
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        makePrices(source);
        Exec(source, "DELETE FROM " + d + "products");
        Exec(source, "INSERT INTO " + d + "products VALUES (1, 10), (2, 20), (3, 30)");
        Exec(source, "DELETE FROM " + d + "users");
        Exec(source, "INSERT INTO " + d + "users VALUES (1, 0), (2, 1)");
        Exec(source, "DELETE FROM " + d + "sessions");
        Exec(source, "INSERT INTO " + d + "sessions VALUES (1, 1), (2, 2)");
        Exec(source, "DELETE FROM " + d + "docs");
        Exec(source, "INSERT INTO " + d + "docs VALUES (1), (2), (3), (4)");
        Exec(source, "DELETE FROM " + d + "purge_list");
        Exec(source, "INSERT INTO " + d + "purge_list VALUES (3)");
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {"sessions", "purge_list"}));
        makePrices(target);
        const std::string told = FragmentErrors([&] {
            Exec(source, "USE " + Quoted(db));
            Exec(source, "SET SESSION binlog_format = 'STATEMENT'");
            // Writes the selected table, reads the left-out one: kept.
            Exec(source, "UPDATE " + o +
                             "prices_in p JOIN products x ON x.id = p.id SET x.price = p.price");
            // Writes only the left-out table: left out.
            Exec(source, "UPDATE products x JOIN " + o +
                             "prices_in AS p ON p.id = x.id SET p.price = x.price + 1000");
            Exec(source,
                 "DELETE s FROM sessions AS s JOIN users u ON u.id = s.user_id "
                 "WHERE u.gone = 1");
            // Deletes from the selected table by its alias: kept.
            Exec(source, "DELETE dd FROM " + o +
                             "prices_in AS p JOIN docs AS dd ON dd.id = p.id - 1 "
                             "WHERE p.id = 2");
            // Both sides: left out and named.
            Exec(source,
                 "DELETE purge_list, docs FROM purge_list JOIN docs "
                 "ON docs.id = purge_list.id");
            Exec(source, "SET SESSION binlog_format = DEFAULT");
        });
        // That one error alone.
        EXPECT_NE(told.find("\t\tThe statement writes the tables " + d +
                            "`docs`, which the selection keeps, and " + d +
                            "`purge_list`, which it leaves out: it is left out, and the "
                            "selection cannot hold what it changed.\r\n"),
                  std::string::npos)
            << told;
        EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
        // The selected tables as the source has them, but for the row of `docs` that the
        // statement left out deleted.
        const std::string expected = "products: 1/11,2/22,3/30; users: 1/0,2/1; docs: 2,3,4; ";
        auto rows = [&](CMySQLSession& s) {
            std::string text;
            for (const std::string& table : kept) {
                text += table + ": " +
                        Value(s, "SELECT GROUP_CONCAT(CONCAT_WS('/', " +
                                     std::string(table == "products" ? "id, price"
                                                 : table == "users"  ? "id, gone"
                                                                     : "id") +
                                     ") ORDER BY id) FROM " + d + Quoted(table)) +
                        "; ";
            }
            return text;
        };
        EXPECT_EQ(rows(source), "products: 1/11,2/22,3/30; users: 1/0,2/1; docs: 2,4; ");
        auto check = [&](const std::string& how) {
            EXPECT_EQ(rows(target), expected) << how;
            EXPECT_EQ(pricesOn(target), prices) << how;
        };
        if (type == kTaskBackupToServer) {
            check("copied");
            continue;
        }
        const std::vector<std::string> files = History().FileList;
        ASSERT_EQ(files.size(), 2u);
        CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
        check("restored by the task");
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        makePrices(target);
        RestoreFiles(files);
        check("restored by the client");
    }
}

// A statement logged after comments or under SET STATEMENT ... FOR is followed through its
// triggers as the bare statement is.
TEST_F(SelectionTriggers, AStatementAfterCommentsOrSetStatementIsFollowed) {
    const std::string other = OtherDatabase("_other");
    const std::string d = Quoted(db) + ".";
    const std::string o = Quoted(other) + ".";
    Exec(source, "CREATE TABLE " + d + "lg (id INT)");
    for (const char* table : {"o1", "o2"}) {
        Exec(source, "CREATE TABLE " + o + table + " (id INT)");
        AfterInsert(o + table + "_ai", table, "INSERT INTO " + d + "lg VALUES (NEW.id)");
    }
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(NewChain(type, {}));
        const std::string told = FragmentErrors([&] {
            Mixed("SET STATEMENT max_statement_time=100 FOR INSERT INTO " + o + "o1 VALUES (1)");
            Mixed("-- sync job\n/* app */ INSERT INTO " + o + "o2 VALUES (2)");
        });
        for (const char* table : {"`o1`", "`o2`"}) {
            EXPECT_NE(told.find("A statement on the table " + o + table +
                                ", which the selection leaves out, runs triggers that write "
                                "the table " +
                                d + "`lg`"),
                      std::string::npos)
                << table << "\n"
                << told;
        }
    }
}

// A login that may hold only as many connections at once as the run holds itself (its session,
// the log's stream, a copy's destination): nothing is asked ahead on connections of its own,
// which would take the place of the run's next stream; with more, some are. Either way the run
// tells what the statements reach, as with every right.
TEST_F(SelectionTriggers, ALoginOfFewConnectionsHasTheReachToldAlike) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    const std::string d = Quoted(db) + ".";
    const std::string user = "reach_few_connections";
    const std::string password = "Pw-reach-few";
    int id = 10;
    for (const int limit : {2, 3, 5}) {
        SCOPED_TRACE(limit);
        source.Execute("DROP USER IF EXISTS '" + user + "'@'%'");
        Exec(source, "CREATE USER '" + user + "'@'%' IDENTIFIED BY '" + password +
                         "' WITH MAX_USER_CONNECTIONS " + std::to_string(limit));
        Exec(source, "GRANT ALL PRIVILEGES ON " + d + "* TO '" + user + "'@'%'");
        Exec(source,
             "GRANT REPLICATION SLAVE, REPLICATION CLIENT, RELOAD ON *.* TO '" + user + "'@'%'");
        ASSERT_NO_FATAL_FAILURE(NewChain(kTaskBackupToFiles, {"lo"}));
        task.SourceServer.Username = user;
        task.SourceServer.Password = password;
        ++id;
        int result = -1;
        const std::string told = FragmentErrors(
            [&] { Mixed("INSERT INTO " + d + "t VALUES (" + std::to_string(id) + ")"); }, &result);
        EXPECT_NE(result, kTaskRunFailed) << told;
        EXPECT_NE(
            told.find("A statement on the table " + d + "`t` runs triggers that write the table " +
                      d + "`lo`, which the selection leaves out"),
            std::string::npos)
            << told;
    }
    source.Execute("DROP USER IF EXISTS '" + user + "'@'%'");
}

}  // namespace
