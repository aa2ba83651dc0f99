// Triggers across a selection's edge: a table left out takes its triggers with it, so that its
// full backup restores (by the restore task and by the mariadb client) and its full copy ends
// without an error, while a selected table's trigger stays whatever it writes; and a statement
// logged as text whose triggers write across the edge is never passed over in silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/TaskRuns.h"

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

    std::string errors;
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
    const std::string other = db.substr(0, 56) + "_other";
    const std::string d = Quoted(db) + ".";
    const std::string o = Quoted(other) + ".";
    Exec(source, "DROP DATABASE IF EXISTS " + Quoted(other));
    Exec(source, "CREATE DATABASE " + Quoted(other));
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
    source.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
}

TEST_F(SelectionTriggers, AStatementWhoseTriggersWriteAcrossTheSelectionIsNamed) {
    const std::string other = db.substr(0, 56) + "_other";
    const std::string d = Quoted(db) + ".";
    Exec(source, "DROP DATABASE IF EXISTS " + Quoted(other));
    Exec(source, "CREATE DATABASE " + Quoted(other));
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
    source.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
}

// A statement logged as text that writes several tables counts for the tables it writes (those
// its SET assigns to, those it deletes from, by alias or name), whatever it reads: an UPDATE or
// DELETE of a join that writes only selected tables is kept, one that writes only left-out
// tables is left out, one that writes both is left out and named; in a fragment restored by the
// task and by the client, and in a copy. The table read in another database is on both servers.
TEST_F(SelectionTriggers, AStatementOnSeveralTablesCountsForTheTablesItWrites) {
    const std::string other = db.substr(0, 56) + "_other";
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
    source.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
    target.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
}

// A statement logged after comments or under SET STATEMENT ... FOR is followed through its
// triggers as the bare statement is.
TEST_F(SelectionTriggers, AStatementAfterCommentsOrSetStatementIsFollowed) {
    const std::string other = db.substr(0, 56) + "_other";
    const std::string d = Quoted(db) + ".";
    const std::string o = Quoted(other) + ".";
    Exec(source, "DROP DATABASE IF EXISTS " + Quoted(other));
    Exec(source, "CREATE DATABASE " + Quoted(other));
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
    source.Execute("DROP DATABASE IF EXISTS " + Quoted(other));
}

}  // namespace
