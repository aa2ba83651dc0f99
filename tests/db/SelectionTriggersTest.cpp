// Triggers across a selection's edge: a table left out takes its triggers with it, so that its
// full backup restores (by the restore task and by the mariadb client) and its full copy ends
// without an error, while a selected table's trigger stays whatever it writes; and a statement
// logged as text whose triggers write across the edge is never passed over in silence.
#include <gtest/gtest.h>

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

    // Runs the task (full, then a fragment) around `change`; the fragment's error records.
    std::string FragmentErrors(int32_t type, const std::function<void()>& change) {
        taskruns::NextSecond();
        EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        change();
        taskruns::NextSecond();
        taskruns::RunTask(task, errors);
        (void)type;
        return errors;
    }

    std::string errors;
};

TEST_F(SelectionTriggers, ALeftOutTableTakesItsTriggersWithIt) {
    ASSERT_NO_FATAL_FAILURE(MakeTables());
    const std::string expected = "lg,t / t_ai / 1,2 / 101,102,103";

    ASSERT_NO_FATAL_FAILURE(MakeTaskLeavingOut(kTaskBackupToFiles));
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    const std::vector<std::string> files = History().FileList;

    CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Copy(), expected) << "restored by the task";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    RestoreFiles(files);
    EXPECT_EQ(Copy(), expected) << "restored by the client";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    ASSERT_NO_FATAL_FAILURE(MakeTaskLeavingOut(kTaskBackupToServer));
    EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Copy(), expected) << "copied";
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
            std::string told = FragmentErrors(type, [&] {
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
            told = FragmentErrors(type, [&] {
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

}  // namespace
