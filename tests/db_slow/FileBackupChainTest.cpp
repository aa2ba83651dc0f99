// "Back up to SQL files" chains on the group's private server (binary log on), through the
// program's engine: a full backup, changes, fragments from the binary log; the files, ordered
// from their headers as a restore orders them, are run through the mariadb client into a
// dropped database and must give the source's tables back (CHECKSUM TABLE). Changes to a
// database the task does not select are made between the runs too: the fragments must hold
// none of them. The restore task replays chains of tables that are hard to replay (generated
// columns, triggers, rows without a key) into the second test server, row for row equal.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/BackupFileSet.h"
#include "support/BinlogReplay.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/SlowServer.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/BackupToFilesDriver.h"
#include "tasks/sinks/BackupToFileSink.h"

namespace {

using testserver::kSlowPrefix;
using testsupport::DrainLogQueues;

class FileBackupChain : public testserver::SlowServerTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SlowServerTest::SetUp());
        db = testserver::UniqueDatabaseName().substr(0, 50);
        other = db + "_other";
        for (const std::string& name : {db, other}) {
            Exec("DROP DATABASE IF EXISTS `" + name + "`");
            Exec("CREATE DATABASE `" + name + "`");
        }
        ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
        DrainLogQueues();
        g_DataFolder.Set(folder.Path() + "data");
        std::filesystem::create_directories(folder.Path() + "data/History");

        engine = DefaultBackupFilesEngine();
        task.ID = 3;
        task.Name = "chain";
        task.Type = kTaskBackupToFiles;
        task.SourceServer = testserver::Connection(kSlowPrefix);
        task.BackupFilesOptions.DataToNewPath = folder.Path() + "out";
        task.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
    }

    void TearDown() override {
        for (const std::string& name : {db, other})
            s.Execute("DROP DATABASE IF EXISTS `" + name + "`");
        if (second.IsConnected() != 0)
            second.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        DrainLogQueues();
    }

    // The task selects `db` whole, new tables included.
    void SelectWholeDatabase(int32_t backupType) {
        CDatabaseItem item;
        ASSERT_EQ(s.ListObjects(item, db), kSessionOk);
        item.Name = db;
        item.BackupNewContents = 1;
        CDatabaseItem skipped;
        skipped.Name = other;
        skipped.SelectState = kSelectNone;
        task.BackupOptions.arrDatabase = {item, skipped};
        task.BackupOptions.BackupType = backupType;
    }

    // One run of the driver; the run starts in a later second than the one before, so each
    // file of the chain has a time code of its own.
    int RunTask() {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        CTaskItemList list;
        CTaskHost host(list);
        CTaskListItem item(task);
        CTaskWorkerParam run(&host, std::make_shared<CTaskListItem>(task), 1);
        errors.clear();
        const int rc = BackupToFilesTask(errors, host, item, run, engine);
        task = item.WithTask([](const CTaskRecord& t) { return t; });
        return rc;
    }

    CBackupHistoryRecord LastHistory() {
        CBackupHistoryRecord record;
        EXPECT_EQ(ReadLastHistory(g_DataFolder.Get() + "History/" + task.HistoryFilePath, record),
                  0);
        return record;
    }

    std::vector<roundtrip::Row> Checksums() {
        return roundtrip::RawRows(
            s, "CHECKSUM TABLE `" + db + "`.t1, `" + db + "`.t2, `" + db + "`.t3");
    }

    // Drops the database and runs the chain that ends in `last`, in the order the restore
    // finds from the files' headers, through the mariadb client. The files of the chain.
    std::vector<std::string> RestoreChain(const std::string& last) {
        CBackupFileSet set;
        EXPECT_GE(set.AddFile(last, 0, nullptr, ""), 0);
        std::vector<std::string> paths;
        set.GetFilePaths(paths);
        Exec("DROP DATABASE `" + db + "`");
        for (const std::string& path : paths) {
            std::string output;
            EXPECT_EQ(roundtrip::RunClientOn(kSlowPrefix, "", testsupport::ReadBytes(path), output,
                                             "--init-command='SET sql_log_bin = 0'"),
                      0)
                << path << "\n"
                << output;
        }
        return paths;
    }

    static std::string Name(const std::string& path) {
        return std::filesystem::path(path).filename().string();
    }

    // The restore task on `files` into the second test server.
    int RestoreToSecondServer(const std::vector<std::string>& files, int32_t continueOnError) {
        CTaskRecord restore = taskruns::RestoreTask(files, kSecond, continueOnError);
        const int rc = taskruns::RunRestoreTask(restore, errors);
        DrainLogQueues();
        return rc;
    }

    static constexpr const char* kSecond = taskruns::kSecond;

    std::string db, other;
    CMySQLSession second;  // on the second test server, where the restore tests restore to
    testsupport::TempFolder folder;
    CBackupFilesEngine engine;
    CTaskRecord task;
    std::string errors;
};

const std::vector<std::string> kBaseline = {
    "CREATE TABLE t1 (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40), n INT, b BLOB, "
    "d DATETIME(6)) ENGINE=InnoDB",
    "CREATE TABLE t2 (k INT PRIMARY KEY, s TEXT CHARACTER SET utf8mb4) ENGINE=InnoDB",
    "INSERT INTO t1 (v, n, b, d) VALUES ('base', 1, 0x00FF27225C, '2001-02-03 04:05:06.7'), "
    "('it''s', NULL, NULL, NULL), ('semi;colon\\nline', 3, '', '1999-12-31 23:59:59')",
    "INSERT INTO t2 VALUES (1, _utf8mb4 0xC3A9F09F9880), (2, 'two')",
};

// Changes between the runs: of the selected database (a new table among them) and of the other
// one, whose statements would fail or land in the wrong place if a fragment kept them.
std::vector<std::string> ChangesA(const std::string& other) {
    return {
        "INSERT INTO t1 (v, n, b) VALUES ('a1', 10, 0x0102), ('a2', 11, NULL)",
        "UPDATE t1 SET n = n + 100 WHERE v = 'base'",
        "DELETE FROM t1 WHERE v = 'it''s'",
        "CREATE TABLE t3 (id INT PRIMARY KEY, w VARCHAR(10))",
        "INSERT INTO t3 VALUES (1, 'x'), (2, 'y')",
        "CREATE TABLE `" + other + "`.t3 (id INT PRIMARY KEY)",
        "INSERT INTO `" + other + "`.t3 VALUES (9)",
    };
}

std::vector<std::string> ChangesB(const std::string& db, const std::string& other) {
    return {
        "BEGIN",
        "UPDATE t2 SET s = CONCAT(s, ' more') WHERE k = 2",
        "INSERT INTO t2 VALUES (3, 'b marker')",
        "COMMIT",
        "ALTER TABLE t1 ADD COLUMN extra VARCHAR(10) NOT NULL DEFAULT 'e'",
        "UPDATE t1 SET extra = 'x' WHERE n > 100",
        "TRUNCATE t3",
        "INSERT INTO t3 VALUES (3, 'z')",
        // Replayed in the selected database, this would empty its t3.
        "USE `" + other + "`",
        "TRUNCATE t3",
        "USE `" + db + "`",
    };
}

TEST_F(FileBackupChain, IncrementalChainRestoresToTheSource) {
    ASSERT_NO_FATAL_FAILURE(Run(kBaseline));
    ASSERT_NO_FATAL_FAILURE(SelectWholeDatabase(kBackupIncremental));
    // The full backup in one snapshot: its log position is the snapshot's.
    task.BackupOptions.AdvancedSettings.SingleTransaction = 1;
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord full = LastHistory();
    EXPECT_EQ(full.BackupTimes, 1);
    EXPECT_THAT(full.ServerDateLogFile, ::testing::StartsWith("mysql-bin."));
    EXPECT_GT(full.ServerDateLogPosition, 0u);
    ASSERT_NO_FATAL_FAILURE(Run(ChangesA(other)));

    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord first = LastHistory();
    ASSERT_NO_FATAL_FAILURE(Run(ChangesB(db, other)));
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord second = LastHistory();

    // History: one chain of three runs, each fragment resuming where the last one stopped.
    EXPECT_EQ(second.BackupTimes, 3);
    EXPECT_EQ(second.IsFinish, 0);
    ASSERT_EQ(second.FileList.size(), 3u);
    EXPECT_EQ(second.FileList[0], full.FileList[0]);
    EXPECT_EQ(Name(second.FileList[1]), "chain_inc001.sql");
    EXPECT_EQ(Name(second.FileList[2]), "chain_inc002.sql");
    EXPECT_EQ(second.LastBackupName, "chain_inc002.sql");
    EXPECT_EQ(second.ServerDateLogFile, full.ServerDateLogFile);
    EXPECT_FALSE(first.ServerLastDateLogFile.empty());
    EXPECT_NE(first.ServerLastDateLogPosition, full.ServerDateLogPosition);
    EXPECT_NE(second.ServerLastDateLogPosition, first.ServerLastDateLogPosition);

    // Headers: each fragment follows the run before it.
    CBackupFileSet set;
    ASSERT_EQ(set.AddFile(second.FileList[2], 0, nullptr, ""), 2);
    ASSERT_EQ(set.Entries.size(), 3u);
    EXPECT_EQ(set.Entries[1].Kind, kBackupFileIncremental);
    EXPECT_EQ(set.Entries[1].BehindFile, Name(second.FileList[0]));
    EXPECT_EQ(set.Entries[1].BehindTimeCode, set.Entries[0].TimeCode);
    EXPECT_EQ(set.Entries[2].BehindFile, "chain_inc001.sql");
    EXPECT_EQ(set.Entries[2].BehindTimeCode, set.Entries[1].TimeCode);
    const std::string inc002 = testsupport::ReadBytes(second.FileList[2]);
    EXPECT_EQ(inc002.find(other), std::string::npos);  // nothing of the other database

    const std::vector<roundtrip::Row> source = Checksums();
    const std::vector<std::string> order = RestoreChain(second.FileList[2]);
    EXPECT_EQ(order, second.FileList);
    EXPECT_EQ(Checksums(), source);
    EXPECT_EQ(roundtrip::Value(s, "SELECT COUNT(*) FROM `" + db + "`.t1"), "4");
}

TEST_F(FileBackupChain, LatestDifferentialHoldsEveryChangeSinceTheFullBackup) {
    ASSERT_NO_FATAL_FAILURE(Run(kBaseline));
    ASSERT_NO_FATAL_FAILURE(SelectWholeDatabase(kBackupDifferential));
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    ASSERT_NO_FATAL_FAILURE(Run(ChangesA(other)));
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    ASSERT_NO_FATAL_FAILURE(Run(ChangesB(db, other)));
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord h = LastHistory();
    ASSERT_EQ(h.FileList.size(), 3u);
    EXPECT_EQ(Name(h.FileList[2]), "chain_diff002.sql");
    EXPECT_EQ(h.LastBackupName, Name(h.FileList[0]));  // a differential follows the full one

    // The second differential holds both sets of changes: the chain is the full backup and it.
    const std::vector<roundtrip::Row> source = Checksums();
    const std::vector<std::string> order = RestoreChain(h.FileList[2]);
    EXPECT_EQ(order, (std::vector<std::string>{h.FileList[0], h.FileList[2]}));
    EXPECT_EQ(Checksums(), source);
}

// A chain whose fragment changes tables the replay must not get wrong: generated columns
// (FULL and MINIMAL images), a table whose triggers change NEW values and write an
// AUTO_INCREMENT audit table, a multi-table UPDATE, two rows the collation holds equal. The
// restore task puts it into the second server: every row as on the source. The full backup
// leaves the generated columns out of its INSERTs too.
TEST_F(FileBackupChain, ReplayedChainEqualsTheSourceRowForRow) {
    ASSERT_OPEN_SESSION(second, kSecond);
    ASSERT_NO_FATAL_FAILURE(Run(binlogtest::TableWithTriggers()));
    ASSERT_NO_FATAL_FAILURE(Run({
        "CREATE TABLE g (id INT PRIMARY KEY, a INT, b VARCHAR(10), v INT AS (a * 2) VIRTUAL, "
        "s VARCHAR(20) AS (CONCAT(b, '!')) STORED)",
        "INSERT INTO g (id, a, b) VALUES (1, 1, 'x'), (2, 2, 'y')",
        "INSERT INTO t (v, s) VALUES (1, 'base')",
        "CREATE TABLE a (k INT PRIMARY KEY, x INT)",
        "CREATE TABLE b (k INT PRIMARY KEY, y INT)",
        "INSERT INTO a VALUES (1, 1), (2, 2)",
        "INSERT INTO b VALUES (1, 10), (2, 20)",
        "CREATE TABLE nk (v VARCHAR(5) COLLATE utf8mb4_general_ci, n INT)",
        "INSERT INTO nk VALUES ('a', 1), ('A ', 1)",
    }));
    ASSERT_NO_FATAL_FAILURE(SelectWholeDatabase(kBackupIncremental));
    task.BackupOptions.AdvancedSettings.SingleTransaction = 1;
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    ASSERT_NO_FATAL_FAILURE(Run({
        "SET SESSION binlog_format = ROW",
        "SET SESSION binlog_row_image = FULL",
        "INSERT INTO g (id, a, b) VALUES (3, 3, 'z')",
        "UPDATE g SET a = a + 10 WHERE id = 1",
        "DELETE FROM g WHERE id = 2",
        "SET SESSION binlog_row_image = MINIMAL",
        "INSERT INTO g (id, a) VALUES (4, 4)",
        "UPDATE g SET b = 'm' WHERE id = 3",
        "DELETE FROM g WHERE id = 1",
        "SET SESSION binlog_row_image = FULL",
        "INSERT INTO t (v, s) VALUES (2, 'one'), (3, 'two')",
        "UPDATE t SET s = 'changed' WHERE id = 1",
        "DELETE FROM t WHERE id = 2",
        "UPDATE a, b SET a.x = a.x + 1, b.y = b.y + 1 WHERE a.k = b.k",
        "UPDATE nk SET n = 2 WHERE BINARY v = 'A '",
        "SET SESSION binlog_format = MIXED",
        "INSERT INTO t (v, s) VALUES (4, 'mixed')",
    }));
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord h = LastHistory();
    ASSERT_EQ(h.FileList.size(), 2u);

    // The full backup writes no value into a generated column: a MySQL server refuses any but
    // DEFAULT, whatever the sql_mode.
    EXPECT_THAT(testsupport::ReadBytes(h.FileList[0]),
                ::testing::HasSubstr("INSERT INTO `g` VALUES (1,1,\"x\",DEFAULT,DEFAULT),"));
    ASSERT_EQ(RestoreToSecondServer(h.FileList, 0), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    const auto source = binlogtest::RowsOnly(binlogtest::Snapshot(s, db));
    EXPECT_EQ(binlogtest::RowsOnly(binlogtest::Snapshot(second, db)), source)
        << binlogtest::SnapshotDifference(source,
                                          binlogtest::RowsOnly(binlogtest::Snapshot(second, db)));
    EXPECT_EQ(roundtrip::Value(s, "SELECT COUNT(*) FROM `" + db + "`.audit"), "6");
}

// A chain whose fragment does not fit its full backup: the source changed rows outside its
// binary log in between (the same happens to a copy whose destination was changed). The
// replayed change of a row the destination does not hold as the source had it matches
// nothing: the run says so, naming the table; a statement over many rows says how many of
// them it found. With ContinueEvenIfError the other rows are applied; without it the run
// fails and the transaction is not committed. An UPDATE whose row already holds the new
// values finds its row all the same.
TEST_F(FileBackupChain, ReplayedRowChangeThatFindsNoRowIsReported) {
    ASSERT_OPEN_SESSION(second, kSecond);
    ASSERT_NO_FATAL_FAILURE(
        Run({"CREATE TABLE r (id INT PRIMARY KEY, v INT)",
             "INSERT INTO r VALUES (1, 1), (2, 2), (3, 3), (4, 4)",
             "CREATE TABLE d (id INT PRIMARY KEY, v INT)",
             "INSERT INTO d VALUES (1, 1), (2, 2), (3, 3), (4, 4)", "SET SESSION sql_log_bin = 0",
             "UPDATE r SET v = 40 WHERE id = 4", "SET SESSION sql_log_bin = 1"}));
    ASSERT_NO_FATAL_FAILURE(SelectWholeDatabase(kBackupIncremental));
    task.BackupOptions.AdvancedSettings.SingleTransaction = 1;
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    ASSERT_NO_FATAL_FAILURE(
        Run({"SET SESSION sql_log_bin = 0", "UPDATE r SET v = 5 WHERE id = 2",
             "UPDATE r SET v = 4 WHERE id = 4", "UPDATE d SET v = 5 WHERE id = 2",
             "SET SESSION sql_log_bin = 1", "SET SESSION binlog_format = ROW", "BEGIN",
             "UPDATE r SET v = v + 10 WHERE id <= 3", "DELETE FROM r WHERE id = 3", "COMMIT",
             "SET SESSION binlog_row_image = MINIMAL", "UPDATE r SET v = 40 WHERE id = 4",
             "SET SESSION binlog_row_image = FULL", "DELETE FROM d WHERE id <= 3"}));
    ASSERT_EQ(RunTask(), kTaskRunSucceeded) << errors;
    const CBackupHistoryRecord h = LastHistory();
    ASSERT_EQ(h.FileList.size(), 2u);

    for (const int32_t continueOnError : {1, 0}) {
        SCOPED_TRACE(continueOnError);
        second.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        const int rc = RestoreToSecondServer(h.FileList, continueOnError);
        EXPECT_THAT(errors, ::testing::HasSubstr("The replayed UPDATE of the table `" + db +
                                                 "`.`r` matched 2 of its 3 rows"));
        auto rows = [&](const char* table) {
            return roundtrip::Value(
                second, "SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM `" + db + "`." + table);
        };
        if (continueOnError != 0) {
            EXPECT_THAT(errors, ::testing::HasSubstr("The replayed DELETE of the table `" + db +
                                                     "`.`d` matched 2 of its 3 rows"));
            EXPECT_EQ(errors.find("matched no row"), std::string::npos) << errors;
            EXPECT_EQ(rows("r"), "1:11,2:2,4:40");
            EXPECT_EQ(rows("d"), "2:2,4:4");
        } else {
            EXPECT_EQ(rc, kTaskRunFailed);
            EXPECT_EQ(errors.find("`.`d` matched"), std::string::npos) << errors;
            EXPECT_EQ(rows("r"), "1:1,2:2,3:3,4:40");
            EXPECT_EQ(rows("d"), "1:1,2:2,3:3,4:4");
        }
    }
}

}  // namespace
