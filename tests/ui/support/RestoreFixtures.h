#pragma once
// Backup files for the restore pages' tests, made as a user's are: the program's own "Back up to
// SQL files" driver on the first test server writes a full backup and two incremental fragments
// of a small database (a table dropped by the second fragment), and a full backup split per
// database. Also small helpers to read what a server holds.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "engine/session/MySQLSession.h"
#include "support/LogQueues.h"
#include "tasks/drivers/BackupToFilesDriver.h"
#include "tasks/host/TaskHost.h"

namespace restorefixtures {

inline std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Both test servers are named by the test command's environment.
inline bool HaveServers() {
    return !Env("BRISKLYN_TEST_PORT").empty() && !Env("BRISKLYN_TEST2_PORT").empty();
}

// The connection of the first ("BRISKLYN_TEST") or second ("BRISKLYN_TEST2") server.
inline CConnectionBlock Server(const std::string& prefix) {
    CConnectionBlock c;
    c.Host = Env((prefix + "_HOST").c_str());
    c.Port = std::atoi(Env((prefix + "_PORT").c_str()).c_str());
    c.Username = Env((prefix + "_USER").c_str());
    c.Password = Env((prefix + "_PASSWORD").c_str());
    return c;
}

inline bool Open(CMySQLSession& session, const std::string& prefix, std::string& error) {
    CConnectionBlock settings = Server(prefix);
    settings.ResolveCharsetChoice();
    if (session.Open(settings) == kSessionOk)
        return true;
    session.GetErrorText(error);
    return false;
}

// Runs the statements in order; false with `error` naming the first that failed.
inline bool Run(CMySQLSession& session, const std::vector<std::string>& statements,
                std::string& error) {
    for (const std::string& sql : statements) {
        if (session.Execute(sql, ExecuteResults::FetchAndFree, ExecuteText::Utf8) != kSessionOk) {
            session.GetErrorText(error);
            error = sql + ": " + error;
            return false;
        }
    }
    return true;
}

// The first value of the query's first row; "" when there is none.
inline std::string Value(CMySQLSession& session, const std::string& query) {
    std::string value;
    session.QuerySingleValue(query, value);
    return value;
}

// CHECKSUM TABLE of db.table: the checksum, "NULL" for a table that does not exist.
inline std::string Checksum(CMySQLSession& session, const std::string& db,
                            const std::string& table) {
    MYSQL* m = session.Handle();
    const std::string sql = "CHECKSUM TABLE `" + db + "`.`" + table + "`";
    if (mysql_query(m, sql.c_str()) != 0)
        return "error";
    MYSQL_RES* result = mysql_store_result(m);
    std::string value = "none";
    if (result != nullptr) {
        if (MYSQL_ROW row = mysql_fetch_row(result))
            value = row[1] ? row[1] : "NULL";
        mysql_free_result(result);
    }
    return value;
}

// The files of a chain made by the driver, in chain order.
struct CBackupChain {
    std::string Db;                       // the source database on the first server
    std::vector<std::string> Files;       // the full backup, _inc001, _inc002
    std::vector<std::string> SplitFiles;  // a full backup of Db and SplitDb, a file each
    std::string SplitDb;
};

// One run of the driver on `task` with the program's engine; the task keeps its history.
inline bool RunBackup(CTaskRecord& task, std::string& error) {
    // Each run in a later second than the one before: the files' time codes differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    CTaskItemList list;
    CTaskHost host(list);
    CTaskListItem item(task);
    CTaskWorkerParam run(&host, std::make_shared<CTaskListItem>(task), 1);
    const int rc = BackupToFilesTask(error, host, item, run, DefaultBackupFilesEngine());
    task = item.WithTask([](const CTaskRecord& t) { return t; });
    testsupport::DrainLogQueues();
    return rc == kTaskRunSucceeded;
}

inline std::vector<std::string> LastFiles(const CTaskRecord& task) {
    CBackupHistoryRecord record;
    ReadLastHistory(g_DataFolder.Get() + "History/" + task.HistoryFilePath, record);
    return record.FileList;
}

// The task selects `names` whole, tables made later included.
inline bool SelectWhole(CMySQLSession& session, const std::vector<std::string>& names,
                        CTaskRecord& task, std::string& error) {
    task.BackupOptions.arrDatabase.clear();
    for (const std::string& name : names) {
        CDatabaseItem item;
        if (session.ListObjects(item, name) != kSessionOk) {
            session.GetErrorText(error);
            return false;
        }
        item.Name = name;
        item.BackupNewContents = 1;
        task.BackupOptions.arrDatabase.push_back(item);
    }
    return true;
}

// Makes `db` (and `db`_b) on the first server and the backups below `folder`:
//   full:    t1 (3 rows), t2 (2 rows), view v1 on t1, procedure p1
//   _inc001: 2 rows more in t1, a new table t3 with 2 rows
//   _inc002: t1 changed, t2 dropped, a row more in t3
// and a per-database full backup of `db` and `db`_b (table s1). g_DataFolder is set to a
// folder below `folder` while the driver runs and put back after.
inline bool MakeBackupChain(const std::string& folder, const std::string& db, CBackupChain& chain,
                            std::string& error) {
    CMySQLSession s;
    if (!Open(s, "BRISKLYN_TEST", error))
        return false;
    chain.Db = db;
    chain.SplitDb = db + "_b";
    const std::string q = "`" + db + "`.";
    if (!Run(s,
             {"DROP DATABASE IF EXISTS `" + db + "`",
              "DROP DATABASE IF EXISTS `" + chain.SplitDb + "`", "CREATE DATABASE `" + db + "`",
              "CREATE DATABASE `" + chain.SplitDb + "`",
              "CREATE TABLE " + q + "t1 (id INT PRIMARY KEY, v VARCHAR(20)) ENGINE=InnoDB",
              "CREATE TABLE " + q + "t2 (id INT PRIMARY KEY) ENGINE=InnoDB",
              "INSERT INTO " + q + "t1 VALUES (1, 'one'), (2, 'two'), (3, 'three')",
              "INSERT INTO " + q + "t2 VALUES (10), (20)",
              "CREATE VIEW " + q + "v1 AS SELECT id FROM " + q + "t1",
              "CREATE PROCEDURE " + q + "p1() SELECT 1",
              "CREATE TABLE `" + chain.SplitDb + "`.s1 (k INT PRIMARY KEY)",
              "INSERT INTO `" + chain.SplitDb + "`.s1 VALUES (7)"},
             error))
        return false;

    const std::string saved = g_DataFolder.Get();
    const std::string data = folder + "fixture-data/";
    std::filesystem::create_directories(data + "History");
    g_DataFolder.Set(data);
    struct Restore {
        std::string folder;
        ~Restore() { g_DataFolder.Set(folder); }
    } restore{saved};

    CTaskRecord task;
    task.ID = 90;
    task.Name = "chain";
    task.Type = kTaskBackupToFiles;
    task.SourceServer = Server("BRISKLYN_TEST");
    task.BackupFilesOptions.DataToNewPath = folder + "chain";
    task.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
    task.BackupOptions.BackupType = kBackupIncremental;
    task.BackupOptions.AdvancedSettings.SingleTransaction = 1;
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
    if (!SelectWhole(s, {db}, task, error) || !RunBackup(task, error))
        return false;
    if (!Run(s,
             {"INSERT INTO " + q + "t1 VALUES (4, 'four'), (5, 'five')",
              "CREATE TABLE " + q + "t3 (id INT PRIMARY KEY, w VARCHAR(10)) ENGINE=InnoDB",
              "INSERT INTO " + q + "t3 VALUES (1, 'x'), (2, 'y')"},
             error) ||
        !RunBackup(task, error))
        return false;
    if (!Run(s,
             {"UPDATE " + q + "t1 SET v = CONCAT(v, '!') WHERE id > 2", "DROP TABLE " + q + "t2",
              "INSERT INTO " + q + "t3 VALUES (3, 'z')"},
             error) ||
        !RunBackup(task, error))
        return false;
    chain.Files = LastFiles(task);
    if (chain.Files.size() != 3) {
        error = "the chain has " + std::to_string(chain.Files.size()) + " files";
        return false;
    }

    CTaskRecord split;
    split.ID = 91;
    split.Name = "split";
    split.Type = kTaskBackupToFiles;
    split.SourceServer = task.SourceServer;
    split.BackupFilesOptions.DataToNewPath = folder + "split";
    split.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
    split.BackupFilesOptions.SplitFileWith = 1;
    split.BackupFilesOptions.SplitFileWithDatabaseNameFormat = "%DATABASE%";
    if (!SelectWhole(s, {db, chain.SplitDb}, split, error) || !RunBackup(split, error))
        return false;
    chain.SplitFiles = LastFiles(split);
    if (chain.SplitFiles.size() != 2) {
        error = "the split backup has " + std::to_string(chain.SplitFiles.size()) + " files";
        return false;
    }
    return true;
}

inline void DropChainDatabases(const CBackupChain& chain) {
    for (const char* prefix : {"BRISKLYN_TEST", "BRISKLYN_TEST2"}) {
        CMySQLSession s;
        std::string error;
        if (!Open(s, prefix, error))
            continue;
        Run(s,
            {"DROP DATABASE IF EXISTS `" + chain.Db + "`",
             "DROP DATABASE IF EXISTS `" + chain.SplitDb + "`"},
            error);
    }
}

}  // namespace restorefixtures
