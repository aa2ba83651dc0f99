// Incremental chains whose fragments must hold every change in the source's own terms, or fail:
// a "Back up to SQL files" chain restored by the restore task, and a "Back up to the other
// server" chain, both into the second test server and compared with the source table by table.
// The source is the group's private server (ROW binary log), so the tests may change its global
// binary-log settings and reset its log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "engine/session/MySQLSession.h"
#include "engine/session/SqlQuoting.h"
#include "engine/sql/BackupFileSet.h"
#include "model/TextHelpers.h"
#include "platform/AsciiCase.h"
#include "support/BinlogReplay.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/SlowServer.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/BackupToFilesDriver.h"
#include "tasks/drivers/CopyDrivers.h"

namespace {

using testserver::kSlowPrefix;
using testsupport::DrainLogQueues;

constexpr const char* kSecond = taskruns::kSecond;
constexpr int32_t kFileTaskId = 21;
constexpr int32_t kCopyTaskId = 22;
constexpr int32_t kRenamingCopyTaskId = 23;

// Every row of every table of `database` (every column, invisible ones included, read by name;
// system-versioned tables with their history and period columns), each column as hexadecimal
// bytes, sorted, after a line of each table's columns (name, type, default, extra) with the
// database's own name in a default reading `DB`: two databases hold the same data when these
// match, whatever their names.
std::vector<std::string> Tables(CMySQLSession& session, const std::string& database) {
    std::vector<std::string> out;
    // Timestamps as stored, whatever time zone each server has.
    EXPECT_EQ(session.Execute("SET time_zone = '+00:00'"), kSessionOk);
    const std::string schema = QuoteString(session.Handle(), database);
    const std::vector<roundtrip::Row> tables = roundtrip::RawRows(
        session,
        "SELECT table_name, IF(table_type <> 'SYSTEM VERSIONED', 0, "
        "IF((SELECT COUNT(*) FROM information_schema.columns c WHERE c.table_schema = "
        "t.table_schema AND c.table_name = t.table_name AND generation_expression = 'ROW START'), "
        "2, 1)) FROM information_schema.tables t WHERE table_schema = " +
            schema + " ORDER BY table_name");
    for (const roundtrip::Row& entry : tables) {
        const std::string table = *entry[0];
        const std::string where =
            " FROM information_schema.columns WHERE table_schema = " + schema +
            " AND table_name = " + QuoteString(session.Handle(), table);
        const std::string columns = ReplaceAll(
            binlogtest::QueryValue(session,
                                   "SELECT GROUP_CONCAT(column_name, ' ', column_type, ' ', "
                                   "IFNULL(column_default, '-'), ' ', extra ORDER BY "
                                   "ordinal_position SEPARATOR ', ')" +
                                       where),
            QuoteIdentifier(database) + ".", "`DB`.");
        const std::string list = binlogtest::QueryValue(
            session,
            "SELECT GROUP_CONCAT('`', REPLACE(column_name, '`', '``'), '`' ORDER BY "
            "ordinal_position)" +
                where);
        // 1: system-versioned with invisible period columns, 2: with columns of its own.
        const char versioning = entry[1]->back();
        const std::string name = QuoteIdentifier(database) + "." + QuoteIdentifier(table);
        const std::string sql =
            versioning == '0' ? "SELECT " + list + " FROM " + name
            : versioning == '1'
                ? "SELECT *, row_start, row_end FROM " + name + " FOR SYSTEM_TIME ALL"
                : "SELECT * FROM " + name + " FOR SYSTEM_TIME ALL";
        const std::vector<std::string> rows = binlogtest::RowLines(session, sql, table);
        out.push_back(table + ": " + std::to_string(rows.size()) + " rows; " + columns);
        out.insert(out.end(), rows.begin(), rows.end());
    }
    return out;
}

// A database of the destination's own, beside those the tasks write: no copy or restore may
// change it, even when the restore's session starts in it.
constexpr const char* kNeighbour = "f_neighbour";
const std::vector<std::string> kNeighbourSetup = {
    "DROP DATABASE IF EXISTS f_neighbour", "CREATE DATABASE f_neighbour",
    "CREATE TABLE f_neighbour.t (id INT PRIMARY KEY, v VARCHAR(20))",
    "INSERT INTO f_neighbour.t VALUES (1, 'own'), (2, 'rows')"};

// The columns, indexes and triggers of `database`, one list each, and its rows (Tables): two
// servers hold the same database when these match.
std::vector<std::string> Shape(CMySQLSession& session, const std::string& database) {
    EXPECT_EQ(session.Execute("SET SESSION group_concat_max_len = 1048576"), kSessionOk);
    const std::string schema = QuoteString(session.Handle(), database);
    std::vector<std::string> out = Tables(session, database);
    for (const std::string& sql :
         {"SELECT GROUP_CONCAT(CONCAT(table_name, '.', column_name, ' ', column_type) ORDER BY "
          "table_name, ordinal_position SEPARATOR '\\n') FROM information_schema.columns WHERE "
          "table_schema = " +
              schema,
          "SELECT GROUP_CONCAT(CONCAT(table_name, ' index ', index_name, '.', column_name) ORDER "
          "BY table_name, index_name, seq_in_index SEPARATOR '\\n') FROM "
          "information_schema.statistics WHERE table_schema = " +
              schema,
          "SELECT GROUP_CONCAT(CONCAT(event_object_table, ' trigger ', trigger_name) ORDER BY "
          "trigger_name SEPARATOR '\\n') FROM information_schema.triggers WHERE trigger_schema = " +
              schema})
        out.push_back(binlogtest::QueryValue(session, sql));
    return out;
}

struct EqualCase;

class FragmentFidelity : public testserver::SlowServerTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SlowServerTest::SetUp());
        ASSERT_OPEN_SESSION(second, kSecond);
        g_DataFolder.Set(folder.Path() + "data/");
        std::filesystem::create_directories(folder.Path() + "data/History");
        DrainLogQueues();
    }
    void TearDown() override {
        for (const std::string& name : dropAtEnd) {
            s.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(name));
            second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(name));
        }
        second.Execute(std::string("DROP DATABASE IF EXISTS ") + kNeighbour);
        s.Execute("SET GLOBAL log_bin_compress = OFF");
        s.Execute("SET GLOBAL binlog_row_metadata = DEFAULT");
        s.Execute("SET GLOBAL max_binlog_stmt_cache_size = DEFAULT");
        DrainLogQueues();
    }

    // A fresh `database` on the source (none on the second server), made by `setup`.
    void MakeDatabase(const std::string& database, const std::vector<std::string>& setup) {
        dropAtEnd.push_back(database);
        for (CMySQLSession* session : {&s, &second})
            session->Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(database));
        ASSERT_NO_FATAL_FAILURE(Exec("SET SESSION sql_mode = DEFAULT"));
        ASSERT_NO_FATAL_FAILURE(Exec("SET SESSION binlog_format = 'ROW'"));
        ASSERT_NO_FATAL_FAILURE(Exec("CREATE DATABASE " + QuoteIdentifier(database)));
        ASSERT_EQ(s.SelectDatabase(database), kDatabaseSelected);
        ASSERT_NO_FATAL_FAILURE(Run(setup));
        // The changes that follow come in a later second than the tables' definitions, as an
        // application's rows do: within the second of a definition the log cannot tell rows
        // before it from rows after it, and the fragment writes them in its slower forms.
        taskruns::NextSecond();
    }

    // The file task (type 0) and the copy task (type 1) of an incremental chain that selects
    // `database` whole, new tables included, and nothing else.
    void MakeTasks(const std::string& database) {
        CDatabaseItem item;
        ASSERT_EQ(s.ListObjects(item, database), kSessionOk);
        item.Name = database;
        item.BackupNewContents = 1;
        for (CTaskRecord* task : {&files, &copy}) {
            *task = CTaskRecord();
            task->SourceServer = testserver::Connection(kSlowPrefix);
            task->DestinationServer = testserver::Connection(kSecond);
            task->BackupOptions.arrDatabase = {item};
            task->BackupOptions.BackupType = kBackupIncremental;
            task->BackupOptions.AdvancedSettings.SingleTransaction = 1;
        }
        files.ID = kFileTaskId;
        files.Name = "chain";
        files.Type = kTaskBackupToFiles;
        out = folder.Path() + "out" + std::to_string(++chains) + "/";
        files.BackupFilesOptions.DataToNewPath = out;
        files.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
        copy.ID = kCopyTaskId;
        copy.Name = "copy";
        copy.Type = kTaskBackupToServer;
        renamed = copy;
        renamed.ID = kRenamingCopyTaskId;
        renamed.Name = "renamed";
        renamed.Type = kTaskBackupToDatabase;
        renamed.BackupOptions.BackupType = kBackupFull;
        renamed.ToDestinationNewDB = 1;
        renamed.DestNewDBName = "%DATABASE%_2";
        dropAtEnd.push_back(database + "_2");
        for (const char* name : {"History/", "Logs/"})
            std::filesystem::remove_all(folder.Path() + "data/" + name);
        std::filesystem::create_directories(folder.Path() + "data/History");
    }

    int RunTask(CTaskRecord& task) {
        const int rc = taskruns::RunTask(task, errors);
        DrainLogQueues();
        return rc;
    }

    CBackupHistoryRecord LastHistory(const CTaskRecord& task) {
        CBackupHistoryRecord record;
        EXPECT_EQ(ReadLastHistory(g_DataFolder.Get() + "History/" + task.HistoryFilePath, record),
                  0);
        return record;
    }

    // The restore task on the file chain that ends with the file task's last run, into the
    // server of `prefix`; `before` runs first on its session.
    int Restore(const std::string& before, const std::string& prefix = kSecond) {
        CTaskRecord restore = taskruns::RestoreTask(LastHistory(files).FileList, prefix);
        if (!before.empty()) {
            restore.UseSQLCmd = 1;
            restore.UseSQLCmdEnd = 0;
            restore.SQLCmdBegin = before;
        }
        const int rc = taskruns::RunRestoreTask(restore, errors);
        DrainLogQueues();
        return rc;
    }

    std::vector<std::string> OutputFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void CheckChain(const EqualCase& c);

    CMySQLSession second;
    testsupport::TempFolder folder;
    std::vector<std::string> dropAtEnd;
    CTaskRecord files, copy, renamed;
    std::string out;
    int chains = 0;
    std::string errors;
};

// A chain of one database: its table(s) made by `setup`, the changes after the full backup.
// The restore session runs `restoreSession` before the files (a destination with an sql_mode
// of its own); the copy runs unless `copied` is false. `other` names a database that the
// task does not select, changed with the same statements: no destination may get it.
struct EqualCase {
    const char* what;
    std::string database;
    std::vector<std::string> setup;
    std::vector<std::string> changes;
    std::string restoreSession = "";
    bool copied = true;
    std::string other = "";
    // A full copy under another name gives the source back too (not so for system-versioned
    // tables: a full backup holds no history).
    bool renamedCopy = true;
    // Tables (as the fragment names them) and how many row statements (assembled INSERTs,
    // UPDATEs and DELETEs) the fragment holds for each: rows that go out together.
    std::vector<std::pair<std::string, size_t>> rowStatements = {};
    // The chain's files run by the mariadb client give the source back too.
    bool viaClient = false;
    // Options of that client (a session setting of the destination's).
    std::string clientOptions = "";
    // Texts the fragment holds (the forms its statements take).
    std::vector<std::string> fragmentHolds = {};
    // The copy's incremental run reads the changes before the file task's does.
    bool copyFirst = false;
};

// The row statements that `fragment` assembles for `table`.
size_t RowStatementsOn(const std::string& fragment, const std::string& table) {
    size_t count = 0;
    for (size_t at = 0; at < fragment.size();) {
        size_t end = fragment.find('\n', at);
        if (end == std::string::npos)
            end = fragment.size();
        const std::string_view line(fragment.data() + at, end - at);
        if (line.rfind("SET @sql = CONCAT(", 0) == 0 && line.find(table) != line.npos)
            ++count;
        at = end + 1;
    }
    return count;
}

// Statements on tables with triggers: what the statement and its triggers read in the source's
// session (OLD and NEW, a procedure's variables, LAST_INSERT_ID(), UUID(), RAND(), the session's
// time zone, character set, sql_mode, auto-increment step, user variables, the time to the
// microsecond) is not in the log, but the rows it wrote are; the destination must get those
// rows, and what its own triggers would write must not come twice.
std::vector<EqualCase> TriggerCases() {
    const std::vector<std::string> logged = {
        "CREATE TABLE t (id INT PRIMARY KEY, v INT)",
        "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(40))",
        "INSERT INTO t VALUES (1, 1), (2, 2), (3, 3)"};
    std::vector<std::string> before = logged;
    for (const char* sql :
         {"CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW INSERT INTO log (what) VALUES "
          "('bi')",
          "CREATE TRIGGER t_bu BEFORE UPDATE ON t FOR EACH ROW INSERT INTO log (what) VALUES "
          "('bu')",
          "CREATE TRIGGER t_bd BEFORE DELETE ON t FOR EACH ROW INSERT INTO log (what) VALUES "
          "('bd')"}) {
        before.push_back(sql);
    }
    std::vector<std::string> oldAndNew = logged;
    oldAndNew.push_back(
        "CREATE TRIGGER t_bu BEFORE UPDATE ON t FOR EACH ROW INSERT INTO log (what) VALUES "
        "(CONCAT(OLD.v, '>', NEW.v))");
    oldAndNew.push_back(
        "CREATE TRIGGER t_ad AFTER DELETE ON t FOR EACH ROW INSERT INTO log (what) VALUES "
        "(CONCAT('gone ', OLD.id))");
    const std::vector<std::string> orders = {
        "CREATE TABLE parent (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(10))",
        "CREATE TABLE child (pid INT, qty INT, FOREIGN KEY (pid) REFERENCES parent (id))",
        "CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(40))",
        "CREATE TABLE u (id INT AUTO_INCREMENT PRIMARY KEY, u CHAR(36))",
        "CREATE TRIGGER child_ai AFTER INSERT ON child FOR EACH ROW INSERT INTO audit (what) "
        "VALUES (CONCAT('child ', NEW.pid, ' ', NEW.qty))",
        "CREATE TRIGGER u_ai AFTER INSERT ON u FOR EACH ROW INSERT INTO audit (what) VALUES "
        "(CONCAT('u ', NEW.id))",
        "CREATE PROCEDURE ord(q INT) BEGIN DECLARE extra INT DEFAULT 1; START TRANSACTION; "
        "INSERT INTO parent (name) VALUES ('order'); "
        "INSERT INTO child VALUES (LAST_INSERT_ID(), q + extra); "
        "INSERT INTO u (u) VALUES (UUID()); COMMIT; END",
        "INSERT INTO parent (name) VALUES ('first'), ('second'), ('third')"};
    std::vector<std::string> earlier = binlogtest::TableWithTriggers();
    earlier.push_back("INSERT INTO t (v, s) VALUES (5, 'x'), (6, 'y')");
    // An event recorder whose triggers keep summary rows: one statement's triggers change a
    // summary row twice or more, insert a day row and update it, update a summary row and
    // delete it; the rows of a multi-row statement meet on one summary row.
    const std::vector<std::string> summaries = {
        "CREATE TABLE ev (id INT AUTO_INCREMENT PRIMARY KEY, m INT NOT NULL, closed INT NOT NULL "
        "DEFAULT 0, size INT NOT NULL DEFAULT 0)",
        "CREATE TABLE summ (m INT PRIMARY KEY, n INT NOT NULL DEFAULT 0, closed INT NOT NULL "
        "DEFAULT 0, size INT NOT NULL DEFAULT 0)",
        "CREATE TABLE days (d INT PRIMARY KEY, n INT NOT NULL)",
        "INSERT INTO summ (m) VALUES (1), (2), (3)",
        "CREATE TRIGGER ev_ai AFTER INSERT ON ev FOR EACH ROW BEGIN "
        "UPDATE summ SET n = n + 1 WHERE m = NEW.m; "
        "INSERT IGNORE INTO days VALUES (NEW.m, 0); UPDATE days SET n = n + 1 WHERE d = NEW.m; END",
        "CREATE TRIGGER ev_au AFTER UPDATE ON ev FOR EACH ROW BEGIN "
        "UPDATE summ SET closed = closed + NEW.closed - OLD.closed WHERE m = NEW.m; "
        "UPDATE summ SET size = size + NEW.size - OLD.size WHERE m = NEW.m; END",
        "CREATE TRIGGER ev_ad AFTER DELETE ON ev FOR EACH ROW BEGIN "
        "UPDATE summ SET n = n - 1 WHERE m = OLD.m; DELETE FROM summ WHERE m = OLD.m AND n = 0; "
        "DELETE FROM days WHERE d = OLD.m; END",
        "INSERT INTO ev (m) VALUES (3)"};
    const std::vector<std::string> summaryChanges = {
        "INSERT INTO ev (m) VALUES (1)",
        "INSERT INTO ev (m) VALUES (1), (2), (1), (2), (1)",
        "UPDATE ev SET closed = 1, size = 10 WHERE id = 2",
        "UPDATE ev SET closed = 1, size = size + 5 WHERE m = 1",
        "SET @size = 7",
        "UPDATE ev SET size = @size WHERE m = 2",
        "DELETE FROM ev WHERE m = 3",
        "DELETE FROM ev WHERE m = 2 AND id > 3",
        "START TRANSACTION",
        "INSERT INTO ev (m) VALUES (2), (2)",
        "UPDATE ev SET closed = 2 WHERE m = 2",
        "DELETE FROM ev WHERE m = 2",
        "COMMIT"};
    return {
        {"BEFORE triggers that write another table",
         "f_trg_before",
         before,
         {"INSERT INTO t VALUES (4, 4), (5, 5)", "UPDATE t SET v = v + 10 WHERE id <= 2",
          "DELETE FROM t WHERE id >= 3", "SET @n = 7", "INSERT INTO t VALUES (@n, @n)"},
         "",
         true,
         ""},
        {"a trigger that reads OLD and NEW",
         "f_trg_old_new",
         oldAndNew,
         {"UPDATE t SET v = v * 3", "DELETE FROM t WHERE id = 2"},
         "",
         true,
         ""},
        {"LAST_INSERT_ID(), a procedure's variables and UUID() in one transaction",
         "f_trg_orders",
         orders,
         {"CALL ord(6)", "CALL ord(7)", "INSERT INTO parent (name) VALUES ('direct')",
          "INSERT INTO child VALUES (LAST_INSERT_ID(), 9)", "INSERT INTO u (u) VALUES (UUID())"},
         "",
         true,
         ""},
        {"triggers that change NEW and write an AUTO_INCREMENT table",
         "f_trg_earlier",
         earlier,
         {"INSERT INTO t (v, s) VALUES (1, 'a'), (2, 'b')",
          "UPDATE t SET s = CONCAT(s, '+') WHERE id <= 2", "DELETE FROM t WHERE id = 1"},
         "",
         true,
         ""},
        {"triggers that change one summary row more than once in a statement", "f_trg_summaries",
         summaries, summaryChanges, "", true, ""},
        // Statements of many rows on a table whose BEFORE UPDATE trigger changes NEW and whose
        // AFTER DELETE trigger writes an AUTO_INCREMENT table: the order of the log's rows is
        // the order the rows were deleted in. UUID() and RAND() make the logged rows replay in
        // place of the text; a deletion in descending key order keeps its order too.
        {"statements of many rows on a table with triggers",
         "f_trg_many",
         {"CREATE TABLE m (id INT PRIMARY KEY, a INT NOT NULL, s VARCHAR(40), n DECIMAL(6,2))",
          "CREATE TABLE log (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(60))",
          "CREATE TRIGGER m_bu BEFORE UPDATE ON m FOR EACH ROW SET NEW.n = IFNULL(OLD.n, 0) + 1",
          "CREATE TRIGGER m_ad AFTER DELETE ON m FOR EACH ROW INSERT INTO log (what) VALUES "
          "(CONCAT('gone ', OLD.id, ' ', IFNULL(OLD.s, '-')))",
          "INSERT INTO m SELECT seq, seq % 7, CONCAT('r', seq), IF(seq % 3 = 0, NULL, seq / 4) "
          "FROM seq_1_to_300"},
         {"UPDATE m SET a = a + 1, s = CONCAT(s, 'x') WHERE id BETWEEN 1 AND 150",
          "UPDATE m SET s = LEFT(UUID(), 8) WHERE id > 100 ORDER BY id DESC",
          "DELETE FROM m WHERE id > 250 AND RAND() < 0.5",
          "DELETE FROM m WHERE id > 200 AND RAND() < 0.5 ORDER BY id DESC", "START TRANSACTION",
          "UPDATE m SET s = NULL WHERE id % 2 = 0", "DELETE FROM m WHERE a = 3 AND RAND() < 0.7",
          "COMMIT"},
         "",
         true,
         ""},
        // A batch job on tables whose triggers write other tables: each row of `acc` and `ord`
        // is followed in the log by the rows its triggers wrote (an AUTO_INCREMENT log with the
        // statement's time, a summary row counted up). RAND() and UUID() and INSERT ... SELECT
        // make the logged rows replay, a second after the last statement whose text replayed
        // (the triggers' NOW() must read the statement's own time); the row statements of `acc` and
        // `ord` still go out a few per statement: one UPDATE or DELETE each (the UPDATE in
        // descending key order too), the INSERTs joined ten rows at a time, the deletion in
        // descending key order one statement a row (10).
        {"statements of many rows on tables whose triggers write other tables",
         "f_trg_writes",
         {"CREATE TABLE acc (id INT PRIMARY KEY, grp INT NOT NULL, bal DECIMAL(10,2) NOT NULL, "
          "st VARCHAR(20))",
          "CREATE TABLE ord (id INT PRIMARY KEY, acc INT NOT NULL, amt DECIMAL(8,2) NOT NULL)",
          "CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(60), at DATETIME)",
          "CREATE TABLE summ (grp INT PRIMARY KEY, total DECIMAL(12,2) NOT NULL, n INT NOT NULL)",
          "CREATE TRIGGER acc_au AFTER UPDATE ON acc FOR EACH ROW BEGIN "
          "INSERT INTO audit (what, at) VALUES (CONCAT('acc ', NEW.id, ' ', OLD.bal, '>', "
          "NEW.bal, ' ', IFNULL(NEW.st, '-')), NOW()); "
          "UPDATE summ SET total = total + NEW.bal - OLD.bal, n = n + 1 WHERE grp = NEW.grp; END",
          "CREATE TRIGGER ord_ai AFTER INSERT ON ord FOR EACH ROW INSERT INTO audit (what, at) "
          "VALUES (CONCAT('ord+ ', NEW.id), NOW())",
          "CREATE TRIGGER ord_ad AFTER DELETE ON ord FOR EACH ROW INSERT INTO audit (what, at) "
          "VALUES (CONCAT('ord- ', OLD.id, ' ', OLD.amt), NOW())",
          "INSERT INTO summ SELECT seq, 0, 0 FROM seq_0_to_3",
          "INSERT INTO acc SELECT seq, seq % 4, seq / 3, NULL FROM seq_1_to_60",
          "INSERT INTO ord SELECT seq, seq % 60 + 1, seq / 10 FROM seq_1_to_60"},
         {"UPDATE acc SET bal = bal + 1.5, st = 'batch' WHERE id BETWEEN 1 AND 40",
          "UPDATE acc SET st = LEFT(UUID(), 8) WHERE id > 20 ORDER BY id DESC", "DO SLEEP(1)",
          "INSERT INTO ord SELECT seq, seq % 60 + 1, seq / 10 FROM seq_61_to_100",
          "DELETE FROM ord WHERE id BETWEEN 1 AND 30",
          "DELETE FROM ord WHERE id BETWEEN 41 AND 70 AND RAND() < 2", "START TRANSACTION",
          "UPDATE acc SET bal = bal * 2 WHERE grp = 1 AND RAND() < 2",
          "DELETE FROM ord WHERE id > 90 AND RAND() < 2 ORDER BY id DESC", "COMMIT"},
         "",
         true,
         ""},
        // The application's own session: a local time zone (NOW() in a WHERE and in a
        // trigger), a client writing latin1, PIPES_AS_CONCAT, an auto-increment step of two (a
        // multi-primary cluster); restored into a session with sql_mode ORACLE and a time zone
        // of its own.
        {"statements on tables with triggers under the application's session settings",
         "f_trg_session",
         {"CREATE TABLE sessions (id INT PRIMARY KEY, expires DATETIME NOT NULL)",
          "CREATE TABLE gone (id INT AUTO_INCREMENT PRIMARY KEY, sid INT, at DATETIME)",
          "CREATE TRIGGER sessions_ad AFTER DELETE ON sessions FOR EACH ROW "
          "INSERT INTO gone (sid, at) VALUES (OLD.id, NOW())",
          "CREATE TABLE tasks (id INT PRIMARY KEY, deadline DATETIME, late INT NOT NULL DEFAULT 0)",
          "CREATE TRIGGER tasks_bu BEFORE UPDATE ON tasks FOR EACH ROW "
          "SET NEW.late = OLD.late + NEW.late",
          "CREATE TABLE notes (id INT PRIMARY KEY, note VARCHAR(20) CHARACTER SET utf8mb4)",
          "CREATE TRIGGER notes_au AFTER UPDATE ON notes FOR EACH ROW "
          "INSERT INTO gone (sid, at) VALUES (-NEW.id, NOW())",
          "INSERT INTO sessions SELECT seq, UTC_TIMESTAMP() - INTERVAL 8 HOUR + INTERVAL seq * 10 "
          "MINUTE FROM seq_1_to_60",
          "INSERT INTO tasks SELECT seq, UTC_TIMESTAMP() - INTERVAL 8 HOUR + INTERVAL seq * 10 "
          "MINUTE, 0 FROM seq_1_to_60",
          "INSERT INTO notes VALUES (1, 'caf\xc3\xa9'), (2, 'cafe'), (3, 'tea')"},
         {"SET SESSION time_zone = '-05:00'", "DELETE FROM sessions WHERE expires < NOW()",
          "UPDATE tasks SET late = 1 WHERE deadline < NOW()", "SET NAMES latin1",
          "UPDATE notes SET note = 'x' WHERE note <> 'caf\xe9'", "SET NAMES utf8mb4",
          "SET SESSION sql_mode = CONCAT(@@sql_mode, ',PIPES_AS_CONCAT')",
          "UPDATE notes SET note = 'a' || 'b' WHERE id = 3", "SET SESSION sql_mode = DEFAULT",
          "SET SESSION auto_increment_increment = 2", "DELETE FROM sessions WHERE id > 55",
          "SET SESSION auto_increment_increment = 1", "SET SESSION time_zone = DEFAULT"},
         "SET SESSION sql_mode = 'ORACLE';\nSET SESSION time_zone = '-05:00';",
         true,
         "",
         true,
         {},
         true},
        // The row applier refuses compressed events: they go expanded, with their checksums
        // made anew; an XA transaction's rows go at its commit.
        {"statements on tables with triggers in compressed events and an XA transaction",
         "f_trg_compressed",
         {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(100))",
          "CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, tid INT, "
          "at DATETIME(6) DEFAULT CURRENT_TIMESTAMP(6), note VARCHAR(200))",
          "CREATE TRIGGER t_au AFTER UPDATE ON t FOR EACH ROW INSERT INTO audit (tid, note) "
          "VALUES (NEW.id, CONCAT(OLD.v, '>', NEW.v))",
          "INSERT INTO t SELECT seq, REPEAT('x', 50) FROM seq_1_to_200"},
         {"SET GLOBAL log_bin_compress_min_len = 10", "SET GLOBAL log_bin_compress = ON",
          "UPDATE t SET v = CONCAT(v, 'y') WHERE id <= 150", "XA START 'f1'",
          "UPDATE t SET v = 'xa' WHERE id = 7", "XA END 'f1'", "XA PREPARE 'f1'", "XA COMMIT 'f1'",
          "DELETE FROM t WHERE id > 190", "SET GLOBAL log_bin_compress = OFF"},
         "",
         true,
         ""},
        // What triggers read that the log does not hold: a flag that switches one off, a
        // procedure's variable written into a NOT NULL column, RAND(), the statement's time to
        // the microsecond (a DEFAULT CURRENT_TIMESTAMP(6) column, a NOW(6) comparison), and a
        // BEFORE trigger that changes NEW under a statement that reads UUID().
        {"triggers that read variables, RAND() and the time to the microsecond",
         "f_trg_reads",
         {"CREATE TABLE acct (id INT PRIMARY KEY, bal INT NOT NULL)",
          "CREATE TABLE audit (id INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(40), "
          "revision_id INT NOT NULL DEFAULT 0, at DATETIME(6) DEFAULT CURRENT_TIMESTAMP(6))",
          "CREATE TRIGGER acct_au AFTER UPDATE ON acct FOR EACH ROW BEGIN "
          "IF @skip_audit IS NULL THEN INSERT INTO audit (what) VALUES (CONCAT('acct ', NEW.id)); "
          "END IF; END",
          "CREATE TABLE hosts (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20), r DOUBLE)",
          "CREATE TRIGGER hosts_bi BEFORE INSERT ON hosts FOR EACH ROW SET NEW.r = RAND()",
          "CREATE TRIGGER hosts_ai AFTER INSERT ON hosts FOR EACH ROW INSERT INTO audit "
          "(what, revision_id) VALUES (CONCAT('host ', NEW.name), @audit_revision_id)",
          "CREATE PROCEDURE add_host(n VARCHAR(20)) BEGIN SET @audit_revision_id = 42; "
          "INSERT INTO hosts (name) VALUES (n); SET @audit_revision_id = NULL; END",
          "CREATE TABLE due (id INT PRIMARY KEY, at DATETIME(6) NOT NULL, hit INT NOT NULL)",
          "CREATE TRIGGER due_bu BEFORE UPDATE ON due FOR EACH ROW SET NEW.hit = OLD.hit + 1",
          "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT, u CHAR(36))",
          "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = NEW.v * 2",
          "INSERT INTO acct VALUES (1, 10), (2, 20)", "INSERT INTO t (v, u) VALUES (1, 'base')",
          "INSERT INTO due SELECT seq, NOW(6) + INTERVAL seq * 25000 MICROSECOND, 0 "
          "FROM seq_1_to_40"},
         {"SET @skip_audit = 1", "UPDATE acct SET bal = bal + 1", "SET @skip_audit = NULL",
          "UPDATE acct SET bal = bal + 1 WHERE id = 1", "CALL add_host('a')", "CALL add_host('b')",
          "DO SLEEP(0.5)", "UPDATE due SET hit = 5 WHERE at < NOW(6)",
          "INSERT INTO t (v, u) VALUES (5, UUID())"},
         "",
         true,
         "",
         true,
         {},
         true},
    };
}

// Row changes of many rows, which a fragment writes as few statements over many rows, on tables
// where such a statement could give other rows than the source's: values longer than a column of
// rows of literals holds (65,535 bytes), MariaDB's long unique keys (a hidden hash column in the
// logged rows), foreign keys between the rows of a statement, and rows that break a CHECK
// constraint (written with the checks off).
std::vector<EqualCase> GroupedRowCases() {
    return {
        {"values of 65,535, 65,536 and 70,000 bytes in statements of one and many rows",
         "f_long_values",
         {"CREATE TABLE t (id INT PRIMARY KEY, b LONGTEXT, c LONGBLOB)",
          "INSERT INTO t SELECT seq, CONCAT('r', seq), NULL FROM seq_1_to_6"},
         {"UPDATE t SET b = REPEAT('w', 70000) WHERE id IN (1, 2)",
          "UPDATE t SET b = REPEAT('\xc3\xa9', 45000) WHERE id IN (3, 4)",
          "UPDATE t SET c = REPEAT(X'00ff', 32768) WHERE id IN (3, 4, 5)",
          "UPDATE t SET b = REPEAT('v', 65535) WHERE id = 5",
          "UPDATE t SET c = NULL WHERE id IN (3, 4)", "UPDATE t SET b = 'short' WHERE id <= 2",
          "UPDATE t SET b = REPEAT('x', 70000) WHERE id IN (1, 2)",
          "DELETE FROM t WHERE id IN (1, 2, 5)"},
         "",
         true,
         ""},
        {"long unique keys of InnoDB and MyISAM tables",
         "f_long_unique",
         {"CREATE TABLE u (id INT PRIMARY KEY, b TEXT, n INT, UNIQUE KEY (b)) ENGINE=InnoDB",
          "CREATE TABLE m (id INT PRIMARY KEY, b BLOB, n INT, UNIQUE KEY (b)) ENGINE=MyISAM",
          "INSERT INTO u SELECT seq, CONCAT('u', seq), seq FROM seq_1_to_10",
          "INSERT INTO m SELECT seq, CONCAT('m', seq), seq FROM seq_1_to_10"},
         {"INSERT INTO u VALUES (11, 'new', 11), (12, NULL, 12)", "UPDATE u SET n = n + 1",
          "UPDATE u SET b = CONCAT(b, '+') WHERE id <= 5", "DELETE FROM u WHERE id > 8",
          "INSERT INTO m VALUES (11, 'new', 11)", "UPDATE m SET n = n * 2 WHERE id > 3",
          "DELETE FROM m WHERE id IN (1, 2)"},
         "",
         true,
         ""},
        {"foreign keys between the rows of a statement: SET NULL in a tree, RESTRICT, CASCADE",
         "f_foreign_rows",
         {"CREATE TABLE category (id INT PRIMARY KEY, parent INT NULL, FOREIGN KEY (parent) "
          "REFERENCES category (id) ON DELETE SET NULL) ENGINE=InnoDB",
          "INSERT INTO category VALUES (1, NULL), (2, 1), (3, 2), (4, 1), (5, 4)",
          "CREATE TABLE node (id INT PRIMARY KEY, parent INT NULL, FOREIGN KEY (parent) "
          "REFERENCES node (id)) ENGINE=InnoDB",
          "INSERT INTO node SELECT seq, IF(seq = 1, NULL, seq - 1) FROM seq_1_to_30",
          "CREATE TABLE deep (id INT PRIMARY KEY, parent INT NULL, FOREIGN KEY (parent) "
          "REFERENCES deep (id) ON DELETE CASCADE) ENGINE=InnoDB",
          "INSERT INTO deep SELECT seq, IF(seq = 1, NULL, seq - 1) FROM seq_1_to_200",
          "CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB",
          "CREATE TABLE child (id INT PRIMARY KEY, pid INT, v INT, FOREIGN KEY (pid) "
          "REFERENCES parent (id) ON DELETE CASCADE ON UPDATE CASCADE) ENGINE=InnoDB",
          "INSERT INTO parent SELECT seq FROM seq_1_to_10",
          "INSERT INTO child SELECT seq, seq % 10 + 1, seq FROM seq_1_to_40"},
         {"DELETE FROM category WHERE id IN (2, 3)", "UPDATE category SET parent = 1 WHERE id > 3",
          "DELETE FROM node WHERE id > 20 ORDER BY id DESC", "DELETE FROM deep ORDER BY id DESC",
          "UPDATE parent SET id = id + 100 WHERE id <= 5", "DELETE FROM parent WHERE id > 8",
          "UPDATE child SET v = v + 1"},
         "",
         true,
         ""},
        // A full backup restores such rows only as the server lets it (their INSERT under the
        // checks): the fragment's rows alone are asked to come back.
        {"rows the source holds against its CHECK constraints",
         "f_checks",
         {"CREATE TABLE k (id INT PRIMARY KEY, v INT, CONSTRAINT positive CHECK (v > 0))",
          "INSERT INTO k VALUES (1, 1), (2, 2)"},
         {"SET SESSION check_constraint_checks = 0", "INSERT INTO k VALUES (3, -3), (4, -4)",
          "UPDATE k SET v = -v", "UPDATE k SET v = v - 1 WHERE id = 1",
          "SET SESSION check_constraint_checks = 1"},
         "",
         true,
         "",
         false},
    };
}

// String values of every kind: bytes that go as _binary'...' literals (printable ASCII,
// apostrophes among them) and those that stay hexadecimal (a backslash, a double quote, control
// bytes, NUL, bytes beyond ASCII, the fragment's own name prefix), in character sets whose
// second bytes may be a backslash (sjis, gbk, big5) and in UTF-16, whose characters may be
// printable ASCII bytes; inserted (INSERTs without a column list), updated and deleted (rows
// found by them), into sessions with ANSI_QUOTES and NO_BACKSLASH_ESCAPES.
EqualCase StringValuesCase() {
    const std::vector<std::string> texts = {"a plain text of printable ASCII",
                                            "it's 'quoted' twice",
                                            "''''''''''",
                                            "say \"hi\" to the double quotes",
                                            "a back\\slash in the middle",
                                            "semi; colons; inside",
                                            ") AS WEXLARROWS STRAIGHT_JOIN `x`.`y`",
                                            "-- no comment /* nor this */ # nor that",
                                            "tab\there and a line\nfeed",
                                            "short",
                                            "",
                                            "trailing blanks   "};
    std::vector<std::string> changes;
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string hex = texts[i].empty() ? "''" : HexLiteral(texts[i]);
        changes.push_back("INSERT INTO v VALUES (" + std::to_string(i + 10) + ", " + hex + ", " +
                          hex + ", " + hex + ", " + hex + ", " + hex + ", CONCAT(" + hex +
                          ", 'x'), " + hex + ", NULL, NULL, NULL, NULL, NULL, NULL)");
    }
    // Second bytes 0x5C and 0x27 (sjis, gbk, big5), UTF-16 characters whose bytes are
    // printable ("N-" is U+4E2D), UTF-32, and binary bytes with a NUL.
    changes.push_back(
        "INSERT INTO v VALUES (30, 'x', 'y', 'z', 'w', 'v', 'u', 'bytes', "
        "CONVERT(UNHEX('955C8EA6955C41424344') USING sjis), "
        "CONVERT(UNHEX('815C8160815C41424344') USING gbk), "
        "CONVERT(UNHEX('B35CA45CB35C41424344') USING big5), "
        "CONVERT(UNHEX('4E2D4E2D4E2D4E2D4E2D') USING utf16), "
        "CONVERT(UNHEX('0000004E0000002D') USING utf32), UNHEX('414243440045464748'))");
    changes.push_back(
        "INSERT INTO v VALUES (31, 'x', 'y', 'z', 'w', 'v', 'u', 'bytes', "
        "CONVERT(UNHEX('41424344454647484950') USING sjis), "
        "CONVERT(UNHEX('41424344454647484950') USING gbk), "
        "CONVERT(UNHEX('A4A4A4E5') USING big5), "
        "CONVERT(UNHEX('2728292A2B2C2D2E') USING utf16), NULL, "
        "UNHEX('7E7E7E7E7E7E7E7E7E7E'))");
    // Rows found by their values, one at a time and many to a statement.
    changes.push_back(
        "UPDATE v SET u8 = CONCAT(u8, ' and more'), bn = UNHEX('2727') WHERE id < 20");
    changes.push_back("UPDATE v SET sj = CONCAT(sj, sj), u16 = CONCAT(u16, u16) WHERE id >= 30");
    changes.push_back("UPDATE v SET l1 = 'one row' WHERE id = 12");
    changes.push_back("DELETE FROM v WHERE id IN (11, 14, 30)");
    changes.push_back("DELETE FROM v WHERE id = 15");
    return {
        "string values as literals and as hexadecimal, into sessions with ANSI_QUOTES and "
        "NO_BACKSLASH_ESCAPES",
        "f_literals",
        {"CREATE TABLE v (id INT PRIMARY KEY, u8 VARCHAR(60) CHARACTER SET utf8mb4, "
         "l1 VARCHAR(60) CHARACTER SET latin1, tx TEXT, vb VARBINARY(60), bl BLOB, "
         "ch CHAR(60), bn BINARY(40), sj VARCHAR(40) CHARACTER SET sjis, "
         "gb VARCHAR(40) CHARACTER SET gbk, b5 VARCHAR(40) CHARACTER SET big5, "
         "u16 VARCHAR(40) CHARACTER SET utf16, u32 VARCHAR(10) CHARACTER SET utf32, "
         "eb VARBINARY(20)) ENGINE=InnoDB",
         "INSERT INTO v (id, u8) VALUES (1, 'a first row of the full backup')"},
        changes,
        "SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES';",
        true,
        "",
        true,
        {},
        true,
        "\"--init-command=SET SESSION sql_mode = 'ANSI_QUOTES,NO_BACKSLASH_ESCAPES'\"",
        {"_binary'a plain text of printable ASCII'", "_binary'it''s ''quoted'' twice'",
         "INSERT INTO `f_literals`.`v` \", @PLAIN"}};
}

// The source's tables changed after their rows were logged (a migration while the application
// writes): each row must come back with every value where the log put it, whatever the table
// looks like when the run reads the log. The changes made later use the tables' new shapes.
std::vector<EqualCase> SchemaChangeCases() {
    std::vector<EqualCase> cases = {
        {"a column dropped after its rows",
         "f_dropped",
         {"CREATE TABLE base (id INT PRIMARY KEY)"},
         {"CREATE TABLE t (id INT PRIMARY KEY, a VARCHAR(10), b INT)",
          "INSERT INTO t VALUES (1, 'x', 100), (2, 'y', 200), (3, 'z', 300)",
          "UPDATE t SET b = b + 1 WHERE id = 1", "UPDATE t SET b = b + 5 WHERE id >= 2",
          "DELETE FROM t WHERE id = 3", "ALTER TABLE t DROP COLUMN a",
          "INSERT INTO t VALUES (4, 400)"},
         "",
         true,
         ""},
        {"columns added in the middle, moved and retyped after their rows",
         "f_reshaped",
         {"CREATE TABLE m (id INT PRIMARY KEY, a INT, b VARCHAR(10), c BIGINT, d DATE)",
          "INSERT INTO m SELECT seq, seq, CONCAT('b', seq), seq * 10, '2001-01-01' "
          "FROM seq_1_to_20"},
         {"INSERT INTO m VALUES (21, 21, 'b21', 210, '2002-02-02')",
          "UPDATE m SET a = a + 100, c = c + 1 WHERE id <= 10", "DELETE FROM m WHERE id > 15",
          "ALTER TABLE m ADD COLUMN x INT DEFAULT 7 AFTER a",
          "ALTER TABLE m MODIFY b VARCHAR(10) AFTER d", "ALTER TABLE m MODIFY a VARCHAR(20)",
          "UPDATE m SET a = CONCAT(a, '!'), x = 8 WHERE id = 2",
          "INSERT INTO m VALUES (30, '30', 3, 300, '2003-03-03', 'b30')"},
         "",
         true,
         ""},
        {"a table renamed away and made again narrower, and another made again wider",
         "f_remade",
         {"CREATE TABLE t1 (id INT PRIMARY KEY, a INT, b VARCHAR(10))",
          "CREATE TABLE t2 (id INT PRIMARY KEY)", "INSERT INTO t1 VALUES (1, 1, 'one')"},
         {"INSERT INTO t1 VALUES (2, 2, 'two'), (3, 3, 'three')",
          "UPDATE t1 SET b = 'ONE' WHERE id = 1", "INSERT INTO t2 VALUES (1), (2)",
          "DELETE FROM t2 WHERE id = 1", "RENAME TABLE t1 TO t1_old",
          "CREATE TABLE t1 (a VARCHAR(10))", "INSERT INTO t1 VALUES ('new')",
          "RENAME TABLE t2 TO t2_old",
          "CREATE TABLE t2 (id INT PRIMARY KEY, x INT, y VARCHAR(5), z INT)",
          "INSERT INTO t2 VALUES (9, 9, 'nine', 9)"},
         "",
         true,
         ""},
        // A BIGINT after the others may be the hash of a long unique key, which MariaDB logs
        // after the table's own columns and keeps hidden: the destination tells.
        {"columns dropped after the rows of a table with a long unique key and of one ending in "
         "a BIGINT",
         "f_dropped_hashed",
         {"CREATE TABLE lu (id INT PRIMARY KEY, a INT, b TEXT, UNIQUE KEY (b))",
          "CREATE TABLE bi (id INT PRIMARY KEY, a INT, n BIGINT)",
          "INSERT INTO lu VALUES (1, 1, 'one')", "INSERT INTO bi VALUES (1, 1, 10)"},
         {"INSERT INTO lu VALUES (2, 2, 'two'), (3, 3, 'three')",
          "UPDATE lu SET b = 'ONE', a = 10 WHERE id = 1", "DELETE FROM lu WHERE id = 3",
          "INSERT INTO bi VALUES (2, 2, 20), (3, 3, NULL)", "UPDATE bi SET n = n + 1",
          "DELETE FROM bi WHERE id = 2", "DO SLEEP(1)", "ALTER TABLE lu DROP COLUMN a",
          "ALTER TABLE bi DROP COLUMN a", "INSERT INTO lu VALUES (4, 'four')",
          "INSERT INTO bi VALUES (4, 40)"},
         "",
         true,
         ""},
        {"a keyless table given a primary key after the rows",
         "f_keyed_later",
         {"CREATE TABLE k (a INT NOT NULL, b INT)",
          "INSERT INTO k SELECT seq, seq FROM seq_1_to_30"},
         {"UPDATE k SET b = b * 2 WHERE a <= 20", "DELETE FROM k WHERE a > 25",
          "ALTER TABLE k ADD PRIMARY KEY (a)", "UPDATE k SET b = 0 WHERE a = 1"},
         "",
         true,
         ""},
        // Schema changes as migration tools and other clients send them: a comment line before
        // the verb, names without a blank before them or with blanks around the dot, a latin1
        // client naming a table of non-ASCII letters, a string that ends in a backslash under
        // NO_BACKSLASH_ESCAPES, "--" that is two minus signs. Each drops a column after rows
        // were logged with it.
        {.what = "columns dropped after their rows by statements with comments and odd spellings",
         .database = "f_migrations",
         .setup = {"CREATE TABLE posts (id INT PRIMARY KEY, legacy INT, hits INT, body TEXT)",
                   "INSERT INTO posts VALUES (1, 1, 10, 'one'), (2, 2, 20, 'two')",
                   "CREATE TABLE t2 (id INT PRIMARY KEY, a INT, b INT)",
                   "CREATE TABLE t3 (id INT PRIMARY KEY, a INT, b INT)",
                   "CREATE TABLE t4 (id INT PRIMARY KEY, a INT, b INT)",
                   "CREATE TABLE t5 (id INT PRIMARY KEY, a INT, b INT)",
                   "CREATE TABLE t6 (id INT PRIMARY KEY, a INT, b INT)",
                   "CREATE TABLE `caf\xc3\xa9` (id INT PRIMARY KEY, a INT, b INT)"},
         .changes = {"UPDATE posts SET hits = 15 WHERE id = 1",
                     "UPDATE posts SET hits = 25 WHERE id = 2",
                     "INSERT INTO posts VALUES (3, 3, 30, 'three'), (4, 4, 41, 'four')",
                     "INSERT INTO t2 VALUES (1, 1, 10), (2, 2, 20)",
                     "INSERT INTO t3 VALUES (1, 1, 10), (2, 2, 20)",
                     "INSERT INTO t4 VALUES (1, 1, 10), (2, 2, 20)",
                     "INSERT INTO t5 VALUES (1, 1, 10), (2, 2, 20)",
                     "INSERT INTO t6 VALUES (1, 1, 10), (2, 2, 20)",
                     "INSERT INTO `caf\xc3\xa9` VALUES (1, 1, 10), (2, 2, 20)",
                     "UPDATE t2 SET b = b + 1",
                     "DELETE FROM t3 WHERE id = 1",
                     "-- 0042 drop legacy counter\nALTER TABLE posts DROP COLUMN legacy",
                     "-- 0043\nALTER TABLE posts ADD UNIQUE (body)",
                     "# 0044\nALTER TABLE`t2`DROP COLUMN a",
                     "ALTER TABLE `f_migrations` . `t3` DROP COLUMN a",
                     "SET SESSION sql_mode = 'NO_BACKSLASH_ESCAPES'",
                     "ALTER TABLE t4 COMMENT 'C:\\', DROP COLUMN a",
                     "SET SESSION sql_mode = DEFAULT",
                     "ALTER TABLE t5 ADD COLUMN c INT DEFAULT (5--2)\n, DROP COLUMN a",
                     "RENAME TABLE`t6`TO`t6_old`",
                     "CREATE TABLE t6 (id INT PRIMARY KEY, b INT)",
                     "SET NAMES latin1",
                     "ALTER TABLE `caf\xe9` DROP COLUMN a",
                     "SET NAMES utf8mb4"},
         .viaClient = true},
        {"a self-referencing foreign key dropped after the rows",
         "f_tree_unkeyed",
         {"CREATE TABLE n (id INT PRIMARY KEY, p INT NULL, CONSTRAINT n_p FOREIGN KEY (p) "
          "REFERENCES n (id)) ENGINE=InnoDB",
          "INSERT INTO n VALUES (1, NULL), (2, 1), (3, 2), (4, 3), (5, 1)"},
         {"DELETE FROM n WHERE id IN (4, 3, 2) ORDER BY id DESC",
          "ALTER TABLE n DROP FOREIGN KEY n_p"},
         "",
         true,
         ""},
        {"an invisible column made visible and a generated column made plain after the rows",
         "f_unhidden",
         {"CREATE TABLE iv (id INT PRIMARY KEY, c INT INVISIBLE, v INT)",
          "CREATE TABLE gc (id INT PRIMARY KEY, v INT, g INT AS (v * 2) STORED)",
          "INSERT INTO iv (id, c, v) VALUES (1, 10, 1)", "INSERT INTO gc (id, v) VALUES (1, 1)"},
         {"INSERT INTO iv (id, c, v) VALUES (2, 20, 2), (3, 30, 3)",
          "INSERT INTO gc (id, v) VALUES (2, 2), (3, 3)", "UPDATE gc SET v = 5 WHERE id = 1",
          "ALTER TABLE iv MODIFY c INT", "ALTER TABLE gc MODIFY g INT"},
         "",
         true,
         ""},
        {"a table filled, dropped and made again with one column",
         "f_dropped_table",
         {"CREATE TABLE base (id INT PRIMARY KEY)"},
         {"CREATE TABLE d (id INT PRIMARY KEY, v INT)", "INSERT INTO d VALUES (1, 1), (2, 2)",
          "UPDATE d SET v = 10 WHERE id = 1", "DROP TABLE d", "CREATE TABLE d (id INT)",
          "INSERT INTO d VALUES (5)"},
         "",
         true,
         ""},
        // What the log keeps of the session of each statement: a row against its CHECK
        // constraint with the checks off, a DROP that sql_if_exists lets pass, a TIMESTAMP column
        // made under explicit_defaults_for_timestamp=0.
        {"statements under the session flags the log carries",
         "f_flags",
         {"CREATE TABLE chk (id INT PRIMARY KEY, v INT, CONSTRAINT small CHECK (v < 100))",
          "INSERT INTO chk VALUES (1, 1)"},
         {"SET SESSION binlog_format = 'MIXED'", "SET SESSION check_constraint_checks = 0",
          "INSERT INTO chk VALUES (7, 700)", "SET SESSION check_constraint_checks = 1",
          "SET SESSION sql_if_exists = 1", "DROP TABLE nothere", "SET SESSION sql_if_exists = 0",
          "SET SESSION explicit_defaults_for_timestamp = 0",
          "CREATE TABLE ts (id INT PRIMARY KEY, t TIMESTAMP)",
          "SET SESSION explicit_defaults_for_timestamp = DEFAULT",
          "INSERT INTO ts (id, t) VALUES (1, '2001-02-03 04:05:06')",
          "SET SESSION binlog_format = 'ROW'"},
         "",
         true,
         "",
         // A full backup restores a row against its CHECK only as the server lets it.
         false},
    };
    // A table swapped in for another by RENAME: the rows before the swap are of the table that
    // was swapped out, whatever the engines keep of the tables' times and whatever times the
    // rows carry. The staging table has a long unique key, whose hidden hash column is a
    // BIGINT where the old table had one.
    const std::vector<std::string> swap = {
        "INSERT INTO t VALUES (2, 'b', 200)", "UPDATE t SET n = n + 1 WHERE id <= 2",
        "RENAME TABLE t TO t_old, t2 TO t", "INSERT INTO t VALUES (3, 'c')"};
    struct Swap {
        const char* what;
        const char* database;
        const char* engine;
        const char* stamp;  // the rows' SET TIMESTAMP; empty: the clock's
    };
    const Swap swaps[] = {
        {"a MyISAM staging table swapped in", "f_swap_myisam", "MyISAM", ""},
        {"an InnoDB table swapped in after rows stamped ahead of the clock", "f_swap_ahead",
         "InnoDB", "SET TIMESTAMP = UNIX_TIMESTAMP() + 5"},
        {"an InnoDB table swapped in after rows stamped behind the clock", "f_swap_behind",
         "InnoDB", "SET TIMESTAMP = UNIX_TIMESTAMP() - 5"},
    };
    for (const Swap& w : swaps) {
        const std::string engine = std::string(" ENGINE=") + w.engine;
        std::vector<std::string> changes = swap;
        if (*w.stamp != '\0') {
            changes.insert(changes.begin(), w.stamp);
            changes.insert(changes.begin() + 3, "SET TIMESTAMP = DEFAULT");
        }
        cases.push_back(
            {w.what,
             w.database,
             {"CREATE TABLE t2 (id INT PRIMARY KEY, note TEXT, UNIQUE KEY (note))" + engine,
              "CREATE TABLE t (id INT PRIMARY KEY, note TEXT, n BIGINT)" + engine,
              "INSERT INTO t VALUES (1, 'a', 100)"},
             changes});
    }
    // A staging table that keeps a history, whose two hidden TIMESTAMP(6) columns stand where
    // the old table had two of its own (Aria keeps no long unique key).
    for (const char* engine : {"MyISAM", "Aria"}) {
        const std::string e = std::string(" ENGINE=") + engine;
        EqualCase versioned{
            std::string(engine) == "Aria"
                ? "an Aria staging table that keeps a history swapped in"
                : "a MyISAM staging table that keeps a history swapped in",
            std::string("f_swap_versioned_") + AsciiToLower(engine),
            {"CREATE TABLE t2 (id INT PRIMARY KEY, note TEXT)" + e + " WITH SYSTEM VERSIONING",
             "CREATE TABLE t (id INT PRIMARY KEY, note TEXT, a TIMESTAMP(6) NULL, "
             "b TIMESTAMP(6) NULL)" +
                 e,
             "INSERT INTO t VALUES (1, 'a', NULL, NULL)"},
            {"INSERT INTO t VALUES (2, 'b', '2001-01-01 00:00:00', "
             "'2002-02-02 00:00:00')",
             "UPDATE t SET b = '2003-03-03 00:00:00' WHERE id <= 2",
             "RENAME TABLE t TO t_old, t2 TO t", "INSERT INTO t VALUES (3, 'c')"}};
        versioned.renamedCopy = false;
        cases.push_back(std::move(versioned));
    }
    {
        EqualCase second{"a table made, filled and swapped out within one second",
                         "f_swap_second",
                         {"CREATE TABLE base (id INT PRIMARY KEY)"},
                         {"CREATE TABLE t (id INT PRIMARY KEY, note TEXT, n BIGINT)",
                          "INSERT INTO t VALUES (2, 'b', 200)", "UPDATE t SET n = n + 1",
                          "CREATE TABLE t2 (id INT PRIMARY KEY, note TEXT, UNIQUE KEY (note))",
                          "RENAME TABLE t TO t_old, t2 TO t"}};
        second.copyFirst = true;
        cases.push_back(std::move(second));
    }
    // A change long after a batch UPDATE: the rows go in the forms that find their columns on
    // the replaying server, and the chain goes on. A change of what rows do not depend on (a
    // table's comment, an index that is not unique) leaves the rows before it their grouped
    // statement.
    cases.push_back({"an Aria column renamed two seconds after a batch UPDATE",
                     "f_renamed_later",
                     {"CREATE TABLE a (id INT PRIMARY KEY, x INT, y INT) ENGINE=Aria",
                      "INSERT INTO a SELECT seq, seq, seq FROM seq_1_to_50"},
                     {"UPDATE a SET x = x + 1 WHERE id <= 40", "DO SLEEP(2)",
                      "ALTER TABLE a RENAME COLUMN y TO z", "UPDATE a SET z = 0 WHERE id = 1"}});
    {
        EqualCase comment{
            "a comment and an index added after a batch UPDATE",
            "f_comment_later",
            {"CREATE TABLE a (id INT PRIMARY KEY, x INT)",
             "INSERT INTO a SELECT seq, seq FROM seq_1_to_50"},
            {"UPDATE a SET x = x + 1 WHERE id <= 40", "ALTER TABLE a COMMENT = 'kept, a year'",
             "ALTER TABLE a ADD INDEX (x), ALGORITHM=INPLACE"}};
        comment.rowStatements = {{"`a`", 1}};
        cases.push_back(std::move(comment));
    }
    // Rows before columns moved and retyped, logged with their columns' names and the primary
    // key (binlog_row_metadata=FULL): the source's keys, found by name among the logged columns,
    // group them; a shift of a unique key's values still goes in the log's order.
    {
        EqualCase moved{"rows logged with their names before their columns moved",
                        "f_moved_full",
                        {"CREATE TABLE a (id INT PRIMARY KEY, x INT, s VARCHAR(20))",
                         "INSERT INTO a SELECT seq, seq, CONCAT('s', seq) FROM seq_1_to_50"},
                        {"SET GLOBAL binlog_row_metadata = FULL",
                         "UPDATE a SET x = x + 1, s = CONCAT(s, '!') WHERE id <= 40",
                         "DELETE FROM a WHERE id > 45",
                         "ALTER TABLE a MODIFY x BIGINT AFTER s, MODIFY id INT NOT NULL FIRST",
                         "SET GLOBAL binlog_row_metadata = DEFAULT"}};
        moved.rowStatements = {{"`a`", 2}};
        cases.push_back(std::move(moved));
    }
    cases.push_back(
        {"a unique key's values shifted before the columns moved, logged with names",
         "f_shifted_full",
         {"CREATE TABLE b (id INT PRIMARY KEY, u INT NOT NULL, x INT, UNIQUE KEY (u))",
          "INSERT INTO b SELECT seq, seq, seq FROM seq_1_to_30"},
         {"SET GLOBAL binlog_row_metadata = FULL", "UPDATE b SET u = u + 1 ORDER BY u DESC",
          "UPDATE b SET x = x * 2", "ALTER TABLE b MODIFY x BIGINT FIRST",
          "SET GLOBAL binlog_row_metadata = DEFAULT"}});
    for (EqualCase& c : cases)
        c.viaClient = true;
    return cases;
}

std::vector<EqualCase> EqualCases() {
    const std::vector<std::string> plain = {
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(20), d DATE NULL)",
        "INSERT INTO t (v, d) VALUES ('one', '2001-02-03'), ('two', NULL)"};
    const std::vector<std::string> plainChanges = {
        "INSERT INTO t (v, d) VALUES ('three', '2020-02-29')",
        "UPDATE t SET v = 'TWO', d = '1999-12-31' WHERE id = 2", "DELETE FROM t WHERE id = 1"};
    const std::string special = "`t.a b/l*e(1```";
    const std::string unicode =
        "`t\xc3\xa4"
        "ble`";
    const std::vector<EqualCase> plainCases = {
        {"names with . space / * ( ` in the database and the table",
         "f.d s/p*a(c`e",
         {"CREATE TABLE " + special + " (id INT PRIMARY KEY, v VARCHAR(20))",
          "INSERT INTO " + special + " VALUES (1, 'base')"},
         {"INSERT INTO " + special + " VALUES (2, 'new')",
          "UPDATE " + special + " SET v = 'changed' WHERE id = 1",
          "CREATE TABLE `n.e w` (k INT PRIMARY KEY)", "INSERT INTO `n.e w` VALUES (7)"},
         "",
         true,
         // Its name without the special characters is the selected one's.
         "fdspace"},
        {"unicode names",
         "f\xc3\xbcr_\xe6\x97\xa5\xe6\x9c\xac",
         {"CREATE TABLE " + unicode + " (id INT PRIMARY KEY, v VARCHAR(20))",
          "INSERT INTO " + unicode + " VALUES (1, 'base')"},
         {"INSERT INTO " + unicode + " VALUES (2, 'new')",
          "DELETE FROM " + unicode + " WHERE id = 1"},
         "",
         true,
         "fr_"},  // its name without the characters beyond ASCII
        {"id 0 stored under NO_AUTO_VALUE_ON_ZERO",
         "f_zero_id",
         plain,
         {"SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_AUTO_VALUE_ON_ZERO')",
          "INSERT INTO t (id, v) VALUES (0, 'zero')", "INSERT INTO t (v) VALUES ('x')",
          "UPDATE t SET v = 'zero!' WHERE id = 0"},
         "",
         true,
         ""},
        // The log gives the statement the source's session id.
        {"CONNECTION_ID() in STATEMENT and MIXED logs",
         "f_connection_id",
         {"CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, c BIGINT)"},
         {"SET SESSION binlog_format = 'STATEMENT'", "INSERT INTO t (c) VALUES (CONNECTION_ID())",
          "SET SESSION binlog_format = 'MIXED'", "INSERT INTO t (c) SELECT CONNECTION_ID() + 1",
          "SET SESSION binlog_format = 'ROW'"},
         "",
         true,
         ""},
        {"a destination session with ANSI_QUOTES", "f_ansi_quotes", plain, plainChanges,
         "SET SESSION sql_mode = 'ANSI_QUOTES';", false, ""},
        {"a destination session with NO_ZERO_DATE",
         "f_no_zero_date",
         plain,
         {"SET SESSION sql_mode = ''", "INSERT INTO t (v, d) VALUES ('zero date', '0000-00-00')",
          "UPDATE t SET d = '0000-00-00' WHERE id = 1"},
         "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ZERO_DATE,NO_ZERO_IN_DATE';",
         false,
         ""},
        {"UUID, INET6 and INET4 columns",
         "f_uuid_inet",
         {"CREATE TABLE a (id INT PRIMARY KEY, u UUID, i6 INET6, i4 INET4, n UUID NULL)",
          "INSERT INTO a VALUES (1, '6ccd780c-baba-1026-9564-5b8c656024db', '::1', "
          "'10.0.0.1', NULL)"},
         {"INSERT INTO a VALUES (2, '00000000-0000-1000-8000-000000000000', "
          "'2001:db8::ff00:42:8300', '0.0.0.0', UUID())",
          "INSERT INTO a VALUES (3, 'ffffffff-ffff-ffff-ffff-ffffffffffff', '::', "
          "'255.255.255.0', NULL)",
          "UPDATE a SET u = '11111111-2222-3333-4444-555555555555', i6 = 'fe80::1' WHERE id = 1",
          "DELETE FROM a WHERE id = 3"},
         "",
         true,
         ""},
        // Statements of many rows whose rows meet on a key on their way (a key moved to where
        // another row's was, a unique key of NULLs), and identical rows of a keyless table.
        {"statements of many rows on keys that move, nullable unique keys and keyless tables",
         "f_many_rows",
         {"CREATE TABLE k (id INT PRIMARY KEY, u INT NULL UNIQUE, v VARBINARY(10))",
          "CREATE TABLE d (a INT, b VARCHAR(5))",
          "INSERT INTO k SELECT seq, IF(seq % 4 = 0, NULL, seq), UNHEX(HEX(seq)) "
          "FROM seq_1_to_40",
          "INSERT INTO d VALUES (1, 'x'), (1, 'x'), (1, 'x'), (2, NULL), (2, NULL)"},
         {"UPDATE k SET id = id + 1 ORDER BY id DESC", "UPDATE k SET u = u - 1 ORDER BY u",
          "UPDATE k SET u = NULL, v = 0x00ff WHERE id < 10",
          "UPDATE k SET id = 100 - id WHERE id BETWEEN 20 AND 30", "DELETE FROM k WHERE id > 30",
          "UPDATE d SET b = 'y' WHERE a = 1 LIMIT 2", "DELETE FROM d WHERE a = 2 LIMIT 1",
          "DELETE FROM d WHERE a = 1"},
         "",
         true,
         ""},
        {"invisible columns: a string, a FLOAT, a generated one, one added later",
         "f_invisible",
         {"CREATE TABLE t (id INT PRIMARY KEY, secret VARCHAR(20) INVISIBLE, v INT, "
          "f FLOAT INVISIBLE, g INT AS (v * 2) VIRTUAL INVISIBLE)",
          "INSERT INTO t (id, secret, v, f) VALUES (1, 'one', 1, 0.1), (2, 'two', 2, NULL)"},
         {"UPDATE t SET secret = 'changed', f = 1.1 WHERE id = 1",
          "INSERT INTO t (id, secret, v, f) VALUES (3, 'three', 3, 3.3)",
          "ALTER TABLE t ADD later INT INVISIBLE DEFAULT 5",
          "INSERT INTO t (id, v, later) VALUES (4, 4, 44)", "UPDATE t SET later = 7 WHERE id = 1",
          "DELETE FROM t WHERE id = 2"},
         "",
         true,
         ""},
        {"line feeds in the names of the database, a table, a column and a view, and in a "
         "default",
         "f_lf\nx",
         {"CREATE TABLE `t\nu` (id INT PRIMARY KEY, `c\nd` VARCHAR(20) DEFAULT 'l\nf' "
          "COMMENT 'the\ncomment')",
          "INSERT INTO `t\nu` (id) VALUES (1)", "INSERT INTO `t\nu` VALUES (2, 'two\nlines')",
          "CREATE VIEW `v\nw` AS SELECT id, `c\nd` FROM `t\nu`"},
         {"INSERT INTO `t\nu` VALUES (3, 'three')", "UPDATE `t\nu` SET `c\nd` = 'x' WHERE id = 1",
          "CREATE TABLE `n\new` (`k\ney` INT PRIMARY KEY)", "INSERT INTO `n\new` VALUES (7)"},
         "",
         true,
         ""},
        {"defaults that call NEXTVAL, of a table listed before its sequence and after it",
         "f_nextval",
         {"CREATE SEQUENCE sq",
          "CREATE TABLE a_first (id INT PRIMARY KEY, n BIGINT DEFAULT "
          "NEXTVAL(sq))",
          "CREATE TABLE uses_seq (id INT PRIMARY KEY, n BIGINT DEFAULT NEXT VALUE FOR sq)",
          "INSERT INTO uses_seq (id) VALUES (1), (2)", "INSERT INTO a_first (id) VALUES (1)"},
         {"INSERT INTO uses_seq (id) VALUES (3)", "INSERT INTO a_first (id) VALUES (2)"},
         "",
         true,
         ""},
        // Made after the full backup, which writes no history: the fragment holds it all.
        {"system-versioned tables",
         "f_versioned",
         {"CREATE TABLE t (id INT PRIMARY KEY)"},
         {"CREATE TABLE v (id INT PRIMARY KEY, a INT) WITH SYSTEM VERSIONING",
          "CREATE TABLE e (id INT PRIMARY KEY, a INT, "
          "s TIMESTAMP(6) GENERATED ALWAYS AS ROW START, "
          "x TIMESTAMP(6) GENERATED ALWAYS AS ROW END, "
          "PERIOD FOR SYSTEM_TIME(s, x)) WITH SYSTEM VERSIONING",
          "INSERT INTO v VALUES (1, 1), (2, 2), (3, 3)",
          "INSERT INTO e (id, a) VALUES (1, 1), (2, 2), (3, 3)", "UPDATE v SET a = 10 WHERE id = 1",
          "DELETE FROM v WHERE id = 2", "UPDATE e SET a = 10 WHERE id = 1",
          "DELETE FROM e WHERE id = 2", "UPDATE v SET a = a + 1"},
         "",
         true,
         "",
         false},
    };
    std::vector<EqualCase> cases = plainCases;
    cases.push_back(StringValuesCase());
    for (EqualCase& c : GroupedRowCases()) {
        c.viaClient = true;
        cases.push_back(std::move(c));
    }
    for (EqualCase& c : TriggerCases()) {
        c.viaClient = true;
        cases.push_back(std::move(c));
    }
    return cases;
}

// The chain of case `c`: a full backup and a full copy, the changes, an incremental run of each;
// the restore, the copy and the mariadb client must give the source back table by table.
void FragmentFidelity::CheckChain(const EqualCase& c) {
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(c.database, c.setup));
    if (!c.other.empty()) {
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(c.other, c.setup));
    }
    for (const std::string& sql : kNeighbourSetup)
        ASSERT_EQ(second.Execute(sql), kSessionOk) << sql;
    const std::vector<std::string> neighbour = Tables(second, kNeighbour);
    ASSERT_EQ(s.SelectDatabase(c.database), kDatabaseSelected);
    ASSERT_NO_FATAL_FAILURE(MakeTasks(c.database));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    if (c.copied) {
        ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    }

    ASSERT_NO_FATAL_FAILURE(Run(c.changes));
    if (!c.other.empty()) {
        ASSERT_EQ(s.SelectDatabase(c.other), kDatabaseSelected);
        ASSERT_NO_FATAL_FAILURE(Run(c.changes));
    }
    taskruns::NextSecond();
    auto copyAndCompare = [&]() {
        ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_NE(LastHistory(copy).ServerLastDateLogCreated, 0u);
        const std::vector<std::string> source = Tables(s, c.database);
        const std::vector<std::string> copied = Tables(second, c.database);
        EXPECT_EQ(copied, source) << "copy\n" << binlogtest::SnapshotDifference(source, copied);
    };
    if (c.copied && c.copyFirst) {
        ASSERT_NO_FATAL_FAILURE(copyAndCompare());
    }
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    if (!c.rowStatements.empty() || !c.fragmentHolds.empty()) {
        std::string fragment;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
            if (entry.path().filename().string().find("_inc") != std::string::npos)
                fragment = testsupport::ReadBytes(entry.path().string());
        }
        for (const auto& [table, statements] : c.rowStatements)
            EXPECT_EQ(RowStatementsOn(fragment, table), statements) << table;
        for (const std::string& text : c.fragmentHolds)
            EXPECT_NE(fragment.find(text), std::string::npos) << text;
    }
    // Both positions of the chain name the log file they lie in.
    EXPECT_NE(LastHistory(files).ServerDateLogCreated, 0u);
    EXPECT_NE(LastHistory(files).ServerLastDateLogCreated, 0u);
    const std::vector<std::string> source = Tables(s, c.database);
    if (c.copied && !c.copyFirst) {
        ASSERT_NO_FATAL_FAILURE(copyAndCompare());
    }
    if (c.renamedCopy) {
        // A full copy of what the database holds now into a database of another name.
        CDatabaseItem now;
        ASSERT_EQ(s.ListObjects(now, c.database), kSessionOk);
        now.Name = c.database;
        renamed.BackupOptions.arrDatabase = {now};
        ASSERT_EQ(RunTask(renamed), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        const std::vector<std::string> renamedCopy = Tables(second, c.database + "_2");
        EXPECT_EQ(renamedCopy, source) << "copy under another name\n"
                                       << binlogtest::SnapshotDifference(source, renamedCopy);
    }

    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(c.database));
    if (!c.other.empty())
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(c.other));
    // The restore's session starts in the neighbour.
    EXPECT_EQ(Restore(std::string("USE ") + kNeighbour + ";\n" + c.restoreSession),
              kTaskRunSucceeded)
        << errors;
    const std::vector<std::string> restored = Tables(second, c.database);
    EXPECT_EQ(restored, source) << "restore\n" << binlogtest::SnapshotDifference(source, restored);
    if (c.viaClient) {
        // The chain's files through the mariadb client, as a user would restore them.
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(c.database));
        for (const std::string& file : LastHistory(files).FileList) {
            std::string output;
            EXPECT_EQ(roundtrip::RunClientOnFile(kSecond, "", file, output, c.clientOptions), 0)
                << file << "\n"
                << output;
        }
        const std::vector<std::string> viaClient = Tables(second, c.database);
        EXPECT_EQ(viaClient, source) << "mariadb client\n"
                                     << binlogtest::SnapshotDifference(source, viaClient);
    }
    if (!c.other.empty()) {
        EXPECT_EQ(binlogtest::QueryValue(second,
                                         "SELECT COUNT(*) FROM information_schema.schemata "
                                         "WHERE schema_name = " +
                                             QuoteString(second.Handle(), c.other)),
                  "0");
    }
    EXPECT_EQ(Tables(second, kNeighbour), neighbour);
}

TEST_F(FragmentFidelity, ChainsGiveTheSourceBackTableByTable) {
    for (const EqualCase& c : EqualCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(CheckChain(c));
    }
}

TEST_F(FragmentFidelity, RowsLoggedBeforeASchemaChangeKeepEveryValue) {
    for (const EqualCase& c : SchemaChangeCases()) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(CheckChain(c));
    }
}

// A destination table of its own shape: one more column at its end (a reporting copy) takes the
// rows as the server's row applier does, the extra column at its default; one without a logged
// column fails, naming the table and the column. By the type-1 copy and by the mariadb client
// on the fragment after the full backup and the destination's change. (The restore task
// replays the full backup before the fragment, which gives the table the source's shape.)
TEST_F(FragmentFidelity, ADestinationOfAnotherShapeTakesTheRowsOrSaysWhatItLacks) {
    const std::string db = "f_own_shape";
    const std::string t = QuoteIdentifier(db) + ".t";
    ASSERT_NO_FATAL_FAILURE(
        MakeDatabase(db, {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(10))",
                          "INSERT INTO t VALUES (1, 'a'), (5, 'e'), (6, 'f')"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    // Rows of one statement and of many, inserted, updated and deleted.
    ASSERT_NO_FATAL_FAILURE(
        Run({"INSERT INTO t VALUES (2, 'b'), (3, 'c')", "UPDATE t SET v = 'B' WHERE id = 2",
             "UPDATE t SET v = UPPER(v) WHERE id >= 5", "DELETE FROM t WHERE id = 1",
             "INSERT INTO t VALUES (4, 'd')"}));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    const std::vector<std::string> chain = LastHistory(files).FileList;
    ASSERT_EQ(chain.size(), 2u);
    // What the source holds, with the destination's extra column at its default.
    const std::vector<std::string> expected =
        binlogtest::RowLines(s, "SELECT id, v, 7 FROM " + t + " ORDER BY id", "t");
    const std::string extra = "ALTER TABLE " + t + " ADD COLUMN extra INT DEFAULT 7";
    const auto destination = [&] {
        return binlogtest::RowLines(second, "SELECT id, v, extra FROM " + t + " ORDER BY id", "t");
    };
    ASSERT_EQ(second.Execute(extra), kSessionOk);
    EXPECT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(destination(), expected) << "copy";

    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    std::string output;
    ASSERT_EQ(roundtrip::RunClientOnFile(kSecond, "", chain[0], output), 0) << output;
    ASSERT_EQ(second.Execute(extra), kSessionOk);
    EXPECT_EQ(roundtrip::RunClientOnFile(kSecond, "", chain[1], output), 0) << output;
    EXPECT_EQ(destination(), expected) << "mariadb client";

    // Without a logged column: the client stops, and the copy fails, on the first statement
    // that needs it, saying which.
    const std::string lacks = "the table `f_own_shape`.`t` has no column 2 of the logged rows";
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    ASSERT_EQ(roundtrip::RunClientOnFile(kSecond, "", chain[0], output), 0) << output;
    ASSERT_EQ(second.Execute("ALTER TABLE " + t + " DROP COLUMN v"), kSessionOk);
    EXPECT_NE(roundtrip::RunClientOnFile(kSecond, "", chain[1], output), 0);
    EXPECT_THAT(output, ::testing::HasSubstr(lacks));
    ASSERT_NO_FATAL_FAILURE(Run({"INSERT INTO t VALUES (7, 'g')"}));
    taskruns::NextSecond();
    RunTask(copy);
    EXPECT_THAT(errors, ::testing::HasSubstr(lacks));
}

// A range holding an event the backup cannot turn into SQL must not stop the chain for good:
// the run says which event, starts a new chain with a full backup (a full copy) that holds
// what the event did, and the runs after it go on as usual. `global` changes the source's
// binary log for the changes and `restore` puts it back; `unlogged` is a statement the server
// fails to log (it leaves an incident event in the log in its place). `refused` names what the
// run's error record says of the event, where the event can never be held.
struct UnheldCase {
    const char* what;
    std::vector<std::string> global;
    std::vector<std::string> changes;
    std::string unlogged;
    std::vector<std::string> restore;
    const char* refused;
};

TEST_F(FragmentFidelity, AnEventAFragmentCannotHoldStartsANewChainThatGoesOn) {
    const std::vector<UnheldCase> cases = {
        {"an incident event (a change the server could not log)",
         {"SET GLOBAL max_binlog_stmt_cache_size = 4096"},
         {"INSERT INTO t (v) VALUES ('before the incident')"},
         "INSERT INTO m VALUES (1, REPEAT('x', 100000))",
         {"SET GLOBAL max_binlog_stmt_cache_size = DEFAULT"},
         "the server recorded an incident"},
        {"compressed events (log_bin_compress)",
         {"SET GLOBAL log_bin_compress_min_len = 10", "SET GLOBAL log_bin_compress = ON"},
         {"INSERT INTO t (v, d) VALUES (REPEAT('c', 20), '2001-01-01')",
          "UPDATE t SET v = REPEAT('u', 20) WHERE id = 1"},
         "",
         {"SET GLOBAL log_bin_compress = OFF", "SET GLOBAL log_bin_compress_min_len = 256"},
         nullptr},
        {"an XA transaction",
         {},
         {"XA START 'f1'", "INSERT INTO t (v) VALUES ('xa')", "XA END 'f1'", "XA PREPARE 'f1'",
          "XA COMMIT 'f1'"},
         "",
         {},
         nullptr},
        {"history removed from a system-versioned table",
         {},
         {"INSERT INTO v VALUES (1)", "DELETE FROM v", "DELETE HISTORY FROM v"},
         "",
         {},
         "rows removed from the history"},
        // The log holds a versioned DELETE as the update of the row's end of period, which only
        // the table's history tells from an update; the source no longer has it to tell.
        {"system versioning dropped after the rows, of a keyed and a keyless table",
         {},
         {"INSERT INTO v VALUES (1), (2), (3)", "DELETE FROM v WHERE id IN (1, 2)",
          "CREATE TABLE kv (a INT) WITH SYSTEM VERSIONING", "INSERT INTO kv VALUES (1), (2)",
          "DELETE FROM kv WHERE a = 1", "ALTER TABLE v DROP SYSTEM VERSIONING",
          "ALTER TABLE kv DROP SYSTEM VERSIONING", "INSERT INTO v VALUES (5)"},
         "",
         {},
         "may have kept a history when these rows were logged"},
        // Rows stamped ahead of the clock, then the table's columns reordered: no clock tells
        // the rows from the definition after them, the log's order does.
        {"a system-versioned table with periods of its own reordered after rows stamped ahead",
         {},
         {"CREATE TABLE vp (id INT PRIMARY KEY, a TIMESTAMP(6) NULL, s TIMESTAMP(6) AS ROW START, "
          "e TIMESTAMP(6) AS ROW END, PERIOD FOR SYSTEM_TIME(s, e)) WITH SYSTEM VERSIONING",
          "SET TIMESTAMP = UNIX_TIMESTAMP() + 5",
          "INSERT INTO vp (id, a) VALUES (1, NULL), (2, '2001-01-01 00:00:00')",
          "UPDATE vp SET a = '2002-02-02 00:00:00' WHERE id = 1", "SET TIMESTAMP = DEFAULT",
          "SET SESSION system_versioning_alter_history = KEEP",
          "ALTER TABLE vp MODIFY a TIMESTAMP(6) NULL AFTER e",
          "SET SESSION system_versioning_alter_history = DEFAULT"},
         "",
         {},
         "may have kept a history when these rows were logged"},
    };
    for (const UnheldCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string db = "f_unheld";
        ASSERT_NO_FATAL_FAILURE(
            MakeDatabase(db, {"CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(40), "
                              "d DATE NULL)",
                              "CREATE TABLE m (id INT PRIMARY KEY, v LONGTEXT) ENGINE=MyISAM",
                              "CREATE TABLE v (id INT PRIMARY KEY) WITH SYSTEM VERSIONING",
                              "INSERT INTO t (v) VALUES ('one'), ('two')"}));
        ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
        ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
        ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;

        ASSERT_NO_FATAL_FAILURE(Run(c.global));
        ASSERT_NO_FATAL_FAILURE(Run(c.changes));
        if (!c.unlogged.empty()) {
            // A session takes the cache sizes the server has when it connects.
            CMySQLSession late;
            ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(late));
            ASSERT_EQ(late.SelectDatabase(db), kDatabaseSelected);
            ASSERT_EQ(late.Execute("SET SESSION binlog_format = 'ROW'"), kSessionOk);
            EXPECT_NE(late.Execute(c.unlogged), kSessionOk);
        }
        ASSERT_NO_FATAL_FAILURE(Run(c.restore));
        for (CTaskRecord* task : {&files, &copy}) {
            SCOPED_TRACE(task->Name);
            ASSERT_EQ(RunTask(*task), kTaskRunSucceeded) << errors;
            if (c.refused != nullptr) {
                EXPECT_THAT(errors, ::testing::HasSubstr(c.refused));
                EXPECT_THAT(errors, ::testing::HasSubstr("the run starts a new chain"));
                EXPECT_EQ(LastHistory(*task).BackupTimes, 1);
                EXPECT_EQ(LastHistory(*task).IsFinish, 0);
            } else {
                EXPECT_EQ(errors, "");
                EXPECT_EQ(LastHistory(*task).BackupTimes, 2);
            }
        }
        // The chain goes on.
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_NO_FATAL_FAILURE(
                Run({"INSERT INTO t (v) VALUES ('round " + std::to_string(round) + "')",
                     "UPDATE t SET d = '2002-02-02' WHERE id = 1"}));
            for (CTaskRecord* task : {&files, &copy}) {
                ASSERT_EQ(RunTask(*task), kTaskRunSucceeded) << errors;
                EXPECT_EQ(errors, "");
            }
        }
        const std::vector<std::string> source = Tables(s, db);
        const std::vector<std::string> copied = Tables(second, db);
        EXPECT_EQ(copied, source) << "copy\n" << binlogtest::SnapshotDifference(source, copied);
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
        const std::vector<std::string> restored = Tables(second, db);
        EXPECT_EQ(restored, source) << "restore\n"
                                    << binlogtest::SnapshotDifference(source, restored);
    }
}

// The rows of a statement on a table with triggers go to the destination's row applier, which
// needs a privilege of its account (BINLOG REPLAY on MariaDB): an account without it fails the
// copy and the restore before they change anything, naming the privilege and the table.
TEST_F(FragmentFidelity, ADestinationWithoutTheRowAppliersPrivilegeFailsBeforeAnything) {
    const std::string db = "f_trg_privilege";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(
        db, {"CREATE TABLE plain (id INT PRIMARY KEY)",
             "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v INT)",
             "CREATE TRIGGER t_bi BEFORE INSERT ON t FOR EACH ROW SET NEW.v = NEW.v * 2",
             "INSERT INTO t (v) VALUES (1)"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    const std::vector<std::string> full = Tables(second, db);
    // A change of a table without triggers before the one that needs the applier.
    ASSERT_NO_FATAL_FAILURE(Run({"INSERT INTO plain VALUES (1)", "INSERT INTO t (v) VALUES (5)"}));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;

    const std::string user = "f_no_replay";
    second.Execute("DROP USER IF EXISTS '" + user + "'@'%'");
    ASSERT_EQ(second.Execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'pw'"), kSessionOk);
    ASSERT_EQ(second.Execute("GRANT ALL PRIVILEGES ON *.* TO '" + user + "'@'%'"), kSessionOk);
    ASSERT_EQ(second.Execute("REVOKE SUPER, BINLOG REPLAY ON *.* FROM '" + user + "'@'%'"),
              kSessionOk);
    struct Drop {
        CMySQLSession& session;
        std::string user;
        ~Drop() { session.Execute("DROP USER IF EXISTS '" + user + "'@'%'"); }
    } drop{second, user};
    auto asUser = [&](CConnectionBlock& server) {
        server.Username = user;
        server.Password = "pw";
    };

    const std::string said = "needs the BINLOG REPLAY privilege";
    const std::string table = "`" + db + "`.`t`";
    asUser(copy.DestinationServer);
    EXPECT_EQ(RunTask(copy), kTaskRunFailed);
    EXPECT_THAT(errors, ::testing::HasSubstr(said));
    EXPECT_THAT(errors, ::testing::HasSubstr(table));
    EXPECT_EQ(Tables(second, db), full);

    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    CTaskRecord restore = taskruns::RestoreTask(LastHistory(files).FileList, kSecond);
    asUser(restore.DestinationServer);
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunFailed);
    DrainLogQueues();
    EXPECT_THAT(errors, ::testing::HasSubstr(said));
    EXPECT_THAT(errors, ::testing::HasSubstr(table));
    EXPECT_EQ(binlogtest::QueryValue(second,
                                     "SELECT COUNT(*) FROM information_schema.schemata WHERE "
                                     "schema_name = " +
                                         QuoteString(second.Handle(), db)),
              "0");
}

// A fragment run by the mariadb client stops where a replayed UPDATE or DELETE finds fewer rows
// than the source changed, as the peers' replay stops there; the restore task says so in its
// own words (and is not stopped twice by the same check).
TEST_F(FragmentFidelity, AFragmentStopsTheClientWhereARowIsMissing) {
    const std::string db = "f_missing_row";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(db, {"CREATE TABLE t (id INT PRIMARY KEY, v INT)",
                                              "INSERT INTO t SELECT seq, seq FROM seq_1_to_10"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    ASSERT_NO_FATAL_FAILURE(
        Run({"UPDATE t SET v = v + 1 WHERE id <= 5", "DELETE FROM t WHERE id = 9"}));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    const std::vector<std::string> chain = LastHistory(files).FileList;
    ASSERT_EQ(chain.size(), 2u);

    // The copy tells it once, in its own words.
    ASSERT_EQ(second.Execute("DELETE FROM " + QuoteIdentifier(db) + ".t WHERE id = 3"), kSessionOk);
    copy.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
    EXPECT_EQ(RunTask(copy), kTaskRunFailed);
    EXPECT_THAT(errors, ::testing::HasSubstr("matched 4 of its 5 rows"));
    EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr("1172")));

    for (const char* missing : {"3", "9"}) {
        SCOPED_TRACE(missing);
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        std::string output;
        ASSERT_EQ(roundtrip::RunClientOnFile(kSecond, "", chain[0], output), 0) << output;
        ASSERT_EQ(second.Execute("DELETE FROM " + QuoteIdentifier(db) + ".t WHERE id = " + missing),
                  kSessionOk);
        EXPECT_NE(roundtrip::RunClientOnFile(kSecond, "", chain[1], output), 0);
        EXPECT_THAT(output, ::testing::HasSubstr("The replayed "));
        EXPECT_THAT(output, ::testing::HasSubstr("`" + db + "`.`t`"));
    }
}

// RESET MASTER between two runs, the chain's position a place where the new log has an event
// too: the log is not the one the chain read, so the run starts a new chain with a full
// backup (a full copy), which gives the source back with the changes made before the reset.
TEST_F(FragmentFidelity, AChainWhoseLogWasResetStartsANewChain) {
    const std::string db = "f_reset";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(db, {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))",
                                              "INSERT INTO t VALUES (1, 'a')"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    // The chain starts where a fresh log's first event goes: the same place after a reset.
    ASSERT_NO_FATAL_FAILURE(Exec("RESET MASTER"));
    const binlogtest::LogPosition fresh = binlogtest::CurrentPosition(s);
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    ASSERT_EQ(LastHistory(files).ServerDateLogPosition, fresh.position);
    ASSERT_EQ(LastHistory(copy).ServerLastDateLogPosition, fresh.position);

    ASSERT_NO_FATAL_FAILURE(Run({"INSERT INTO t VALUES (2, 'before the reset')"}));
    taskruns::NextSecond();  // the new log's files are made in a later second
    ASSERT_NO_FATAL_FAILURE(Exec("RESET MASTER"));
    ASSERT_NO_FATAL_FAILURE(Run({"INSERT INTO t VALUES (3, 'after the reset')"}));
    taskruns::NextSecond();
    const std::vector<std::string> source = Tables(s, db);

    for (CTaskRecord* task : {&files, &copy}) {
        SCOPED_TRACE(task->Name);
        ASSERT_EQ(RunTask(*task), kTaskRunSucceeded) << errors;
        EXPECT_THAT(errors, ::testing::HasSubstr("is no longer the one the backup chain read"));
        const CBackupHistoryRecord chain = LastHistory(*task);
        EXPECT_EQ(chain.BackupTimes, 1);
        EXPECT_EQ(chain.IsFinish, 0);
    }
    EXPECT_EQ(Tables(second, db), source);
    std::vector<CBackupHistoryRecord> chains;
    ASSERT_EQ(LoadHistory(g_DataFolder.Get() + "History/" + files.HistoryFilePath, chains), 0);
    ASSERT_EQ(chains.size(), 2u);
    EXPECT_EQ(chains[0].IsFinish, 1);
    ASSERT_EQ(chains[1].FileList.size(), 1u);
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Tables(second, db), source);
}

// Changes made on `s`, or on `other` where a statement starts with "other:" (another
// session's transaction that commits while one of `s` is open).
void RunOn(CMySQLSession& s, CMySQLSession& other, const std::vector<std::string>& changes,
           const std::string& folder) {
    for (std::string sql : changes) {
        const bool onOther = sql.rfind("other:", 0) == 0;
        if (onOther)
            sql.erase(0, 6);
        CMySQLSession& session = onOther ? other : s;
        for (size_t at = sql.find("@DIR@"); at != std::string::npos; at = sql.find("@DIR@"))
            sql.replace(at, 5, folder);
        std::string error;
        const int rc = session.Execute(sql);
        session.GetErrorText(error);
        ASSERT_EQ(rc, kSessionOk) << sql << "\n" << error;
    }
}

// Events that once stopped a chain for good: each is held by its fragment, the chain goes on
// over three runs, and the restore of the chain and the copy give the source back.
struct KindCase {
    const char* what;
    std::vector<std::string> global;             // the source's log, for the runs
    std::vector<std::vector<std::string>> runs;  // the changes before each run
    std::vector<std::string> restore;            // the source's log as it was
    std::vector<std::string> logged;             // event kinds the runs read
};

// The kinds of event (SHOW BINLOG EVENTS' Event_type) in the source's current log file.
std::vector<std::string> LoggedKinds(CMySQLSession& session) {
    const std::string file = binlogtest::QueryValue(session, "SHOW MASTER STATUS");
    std::vector<std::string> kinds;
    EXPECT_EQ(session.Execute("SHOW BINLOG EVENTS IN " + QuoteString(session.Handle(), file),
                              ExecuteResults::Keep),
              kSessionOk);
    if (MYSQL_RES* result = mysql_use_result(session.Handle())) {
        while (MYSQL_ROW row = mysql_fetch_row(result))
            kinds.emplace_back(row[2] != nullptr ? row[2] : "");
        mysql_free_result(result);
    }
    return kinds;
}

TEST_F(FragmentFidelity, EventsOfEveryKindKeepTheChainGoing) {
    // Files the source server loads (it runs on this computer): tabs, escapes, \N, binary
    // bytes and UTF-8; a CSV of latin1 text with a header line and CR LF ends; and a file large
    // enough to reach the log in several blocks and the restore's disk in several writes.
    {
        std::ofstream(folder.Path() + "tabs.txt", std::ios::binary)
            << "1\tAnna\t12.50\t\\N\n2\tB\\tb\t-3.00\t\\0\xff\\\\\n3\t\xce\xa9mega\t0.01\tabc\n";
        std::ofstream(folder.Path() + "semicolons.csv", std::ios::binary)
            << "id;name;amount\r\n2;\"caf\xe9; bar\";7.25\r\n4;\"d\"\"q\";1\r\n";
        std::ofstream big(folder.Path() + "big.txt", std::ios::binary);
        for (int i = 0; i < 80000; ++i)
            big << "line " << i << " " << std::string(20, static_cast<char>('a' + i % 26)) << "\n";
    }
    const std::vector<std::string> setup = {
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(400), b BLOB, d DATE NULL)",
        "CREATE TABLE l (id INT PRIMARY KEY, name VARCHAR(40) CHARACTER SET utf8mb4, "
        "amount DECIMAL(10,2), raw VARBINARY(20) NULL)",
        "INSERT INTO t (v) VALUES ('one'), ('two'), ('three')",
        "INSERT INTO l VALUES (9, 'nine', 9, NULL)"};
    const std::vector<KindCase> cases = {
        {"compressed events (log_bin_compress)",
         {"SET GLOBAL log_bin_compress_min_len = 10", "SET GLOBAL log_bin_compress = ON"},
         {{"INSERT INTO t (v, b) VALUES (REPEAT('c', 300), REPEAT(x'00FF', 100))",
           "UPDATE t SET v = CONCAT(v, REPEAT('u', 50)) WHERE id = 1",
           "SET SESSION binlog_format = 'STATEMENT'",
           "INSERT INTO t (v, d) VALUES (REPEAT('s', 200), '2020-02-29')",
           "SET SESSION binlog_format = 'ROW'"},
          {"DELETE FROM t WHERE id = 2", "UPDATE t SET b = NULL WHERE b IS NOT NULL"},
          {"INSERT INTO t (v) VALUES ('short')"}},
         {"SET GLOBAL log_bin_compress = OFF", "SET GLOBAL log_bin_compress_min_len = 256"},
         {"Query_compressed", "Write_rows_compressed_v1", "Update_rows_compressed_v1",
          "Delete_rows_compressed_v1"}},
        {"XA transactions, another session committing while one is prepared",
         {},
         {{"XA START 'a1'", "INSERT INTO t (v) VALUES ('xa one')",
           "UPDATE t SET v = 'xa changed' WHERE id = 1", "XA END 'a1'", "XA PREPARE 'a1'",
           "other:INSERT INTO t (v) VALUES ('meanwhile')",
           "other:UPDATE t SET d = '2001-01-01' WHERE id = 2", "XA COMMIT 'a1'",
           "XA START 'r1','b',7", "DELETE FROM t WHERE id = 2", "XA END 'r1','b',7",
           "XA PREPARE 'r1','b',7", "XA ROLLBACK 'r1','b',7"},
          {"SET SESSION binlog_format = 'STATEMENT'", "XA START 'a2'", "DELETE FROM t WHERE id = 1",
           "XA END 'a2'", "XA PREPARE 'a2'", "XA COMMIT 'a2'", "XA START 'o1'",
           "INSERT INTO t (v) VALUES ('one phase')", "XA END 'o1'", "XA COMMIT 'o1' ONE PHASE",
           "SET SESSION binlog_format = 'ROW'"},
          {"INSERT INTO t (v) VALUES ('after')"}},
         {},
         {"XA_prepare"}},
        {"LOAD DATA logged as a statement",
         {},
         {{"SET SESSION binlog_format = 'STATEMENT'",
           "LOAD DATA INFILE '@DIR@tabs.txt' INTO TABLE l",
           "LOAD DATA INFILE '@DIR@semicolons.csv' REPLACE INTO TABLE l CHARACTER SET latin1 "
           "FIELDS TERMINATED BY ';' OPTIONALLY ENCLOSED BY '\"' LINES TERMINATED BY '\\r\\n' "
           "IGNORE 1 LINES (id, @n, amount) SET name = UPPER(@n)",
           "SET SESSION binlog_format = 'ROW'"},
          {"SET SESSION binlog_format = 'STATEMENT'", "BEGIN",
           "LOAD DATA INFILE '@DIR@big.txt' INTO TABLE t (v)", "COMMIT",
           "LOAD DATA INFILE '@DIR@tabs.txt' IGNORE INTO TABLE l",
           "SET SESSION binlog_format = 'ROW'"},
          {"DELETE FROM l WHERE id = 1"}},
         {},
         {"Begin_load_query", "Append_block", "Execute_load_query"}},
    };
    CMySQLSession other;
    ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(other));
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string db = "f_kinds";
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(db, setup));
        ASSERT_EQ(other.SelectDatabase(db), kDatabaseSelected);
        ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
        ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
        ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
        ASSERT_NO_FATAL_FAILURE(Run(c.global));
        for (size_t run = 0; run < c.runs.size(); ++run) {
            SCOPED_TRACE("run " + std::to_string(run + 1));
            ASSERT_NO_FATAL_FAILURE(RunOn(s, other, c.runs[run], folder.Path()));
            taskruns::NextSecond();
            ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
            EXPECT_EQ(errors, "");
            ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
            EXPECT_EQ(errors, "");
            const std::vector<std::string> source = Tables(s, db), copied = Tables(second, db);
            EXPECT_EQ(copied, source) << "copy\n" << binlogtest::SnapshotDifference(source, copied);
        }
        const std::vector<std::string> logged = LoggedKinds(s);
        for (const std::string& kind : c.logged)
            EXPECT_THAT(logged, ::testing::Contains(kind));
        ASSERT_NO_FATAL_FAILURE(Run(c.restore));
        EXPECT_EQ(LastHistory(files).FileList.size(), c.runs.size() + 1);
        const std::vector<std::string> source = Tables(s, db);
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
        const std::vector<std::string> restored = Tables(second, db);
        EXPECT_EQ(restored, source) << "restore\n"
                                    << binlogtest::SnapshotDifference(source, restored);
    }
}

// XA transactions left prepared across runs (their coordinator gone quiet) hold back only
// themselves: each run between backs up every other change and ends with an error naming each
// one still prepared; the chain restored after any run, and the copy, equal the source as other
// sessions see it (without the prepared changes). The transaction committed comes in at its
// commit, megabytes of rows among them; the one rolled back leaves nothing. Another XA
// transaction prepared and committed between two runs, and a fresh one prepared at a run's end
// that reuses the id of one that committed, keep to the same rule.
TEST_F(FragmentFidelity, APreparedXaTransactionHoldsBackOnlyItself) {
    const std::string db = "f_xa_open";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(db, {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(400))",
                                              "INSERT INTO t VALUES (1, 'a')"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    CMySQLSession w, z, y;
    for (CMySQLSession* session : {&w, &z, &y}) {
        ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(*session));
        ASSERT_EQ(session->SelectDatabase(db), kDatabaseSelected);
    }
    const std::string heldW = "The XA transaction X'77',X'',1 is prepared and has not ended";
    const std::string heldZ = "The XA transaction X'7A',X'',1 is prepared and has not ended";
    const std::string heldY = "The XA transaction X'79',X'',1 is prepared and has not ended";
    struct Step {
        const char* what;
        std::vector<std::pair<CMySQLSession*, std::string>> changes;
        std::vector<std::string> held, notHeld;
    };
    const std::vector<Step> steps = {
        {"two prepared, other traffic around them",
         {{&s, "INSERT INTO t VALUES (3, 'before')"},
          {&w, "XA START 'w'"},
          {&w, "INSERT INTO t VALUES (2, 'xa w')"},
          // Megabytes of statements: held on the disk and given back in parts.
          {&w,
           "INSERT INTO t SELECT 1000 + seq, REPEAT(CHAR(65 + seq % 26), 300) "
           "FROM seq_1_to_20000"},
          {&s, "UPDATE t SET v = 'during' WHERE id = 1"},
          {&w, "UPDATE t SET v = 'w too' WHERE id = 3"},
          {&w, "XA END 'w'"},
          {&w, "XA PREPARE 'w'"},
          {&z, "XA START 'z'"},
          {&z, "INSERT INTO t VALUES (20, 'xa z')"},
          {&z, "XA END 'z'"},
          {&z, "XA PREPARE 'z'"},
          {&s, "INSERT INTO t VALUES (4, 'after')"}},
         {heldW, heldZ},
         {heldY}},
        {"another prepared and committed between two runs",
         {{&y, "XA START 'y'"},
          {&y, "INSERT INTO t VALUES (30, 'xa y')"},
          {&y, "XA END 'y'"},
          {&y, "XA PREPARE 'y'"},
          {&s, "INSERT INTO t VALUES (5, 'second run')"},
          {&y, "XA COMMIT 'y'"},
          {&s, "DELETE FROM t WHERE id = 4"}},
         {heldW, heldZ},
         {heldY}},
        {"one rolled back, the id of a committed one prepared again",
         {{&z, "XA ROLLBACK 'z'"},
          {&s, "INSERT INTO t VALUES (6, 'third run')"},
          {&y, "XA START 'y'"},
          {&y, "INSERT INTO t VALUES (31, 'xa y again')"},
          {&y, "XA END 'y'"},
          {&y, "XA PREPARE 'y'"}},
         {heldW, heldY},
         {heldZ}},
        {"both committed",
         {{&w, "XA COMMIT 'w'"},
          {&s, "INSERT INTO t VALUES (7, 'fourth run')"},
          {&y, "XA COMMIT 'y'"}},
         {},
         {heldW, heldY, heldZ}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (const auto& [session, sql] : step.changes) {
            std::string error;
            const int rc = session->Execute(sql);
            session->GetErrorText(error);
            ASSERT_EQ(rc, kSessionOk) << sql << "\n" << error;
        }
        taskruns::NextSecond();
        const std::vector<std::string> source = Tables(s, db);
        for (CTaskRecord* task : {&files, &copy}) {
            SCOPED_TRACE(task->Name);
            // Finished, with errors: the run's result is "finished with errors" (exit 3).
            ASSERT_EQ(RunTask(*task), kTaskRunSucceeded) << errors;
            for (const std::string& held : step.held)
                EXPECT_THAT(errors, ::testing::HasSubstr(held));
            for (const std::string& gone : step.notHeld)
                EXPECT_THAT(errors, ::testing::Not(::testing::HasSubstr(gone)));
            if (step.held.empty()) {
                EXPECT_EQ(errors, "");
            }
        }
        const std::vector<std::string> copied = Tables(second, db);
        EXPECT_EQ(copied, source) << "copy\n" << binlogtest::SnapshotDifference(source, copied);
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        const std::vector<std::string> restored = Tables(second, db);
        EXPECT_EQ(restored, source) << "restore\n"
                                    << binlogtest::SnapshotDifference(source, restored);
    }
    EXPECT_EQ(LastHistory(files).FileList.size(), steps.size() + 1);
    EXPECT_EQ(LastHistory(files).ServerLastDateHeldLogFile, "");
    EXPECT_EQ(
        binlogtest::QueryValue(s, "SELECT COUNT(*) FROM f_xa_open.t WHERE id = 2 OR id > 1000"),
        "20001");
}

// The log file where a held XA transaction begins purged before its commit: its changes are in
// no file of the chain and no longer in the log, so the run says so and starts a new chain;
// the commit, prepared before that chain's full backup, starts another. The chain gives the
// source back at each point.
TEST_F(FragmentFidelity, APreparedXaTransactionWhoseLogWasPurgedStartsANewChain) {
    const std::string db = "f_xa_purged";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(db, {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))",
                                              "INSERT INTO t VALUES (1, 'a')"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    CMySQLSession w;
    ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(w));
    ASSERT_EQ(w.SelectDatabase(db), kDatabaseSelected);
    ASSERT_NO_FATAL_FAILURE(RunOn(s, w,
                                  {"other:XA START 'w'", "other:INSERT INTO t VALUES (2, 'xa')",
                                   "other:XA END 'w'", "other:XA PREPARE 'w'"},
                                  ""));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_THAT(errors, ::testing::HasSubstr("X'77',X'',1 is prepared"));
    const std::string heldIn = LastHistory(files).ServerLastDateHeldLogFile;
    EXPECT_NE(heldIn, "");
    ASSERT_NO_FATAL_FAILURE(Run({"FLUSH BINARY LOGS", "INSERT INTO t VALUES (3, 'plain')"}));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_EQ(LastHistory(files).ServerLastDateHeldLogFile, heldIn);
    const std::string current = binlogtest::QueryValue(s, "SHOW MASTER STATUS");
    ASSERT_NE(current, heldIn);
    ASSERT_NO_FATAL_FAILURE(Exec("PURGE BINARY LOGS TO " + QuoteString(s.Handle(), current)));

    ASSERT_NO_FATAL_FAILURE(Run({"INSERT INTO t VALUES (4, 'after the purge')"}));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_THAT(errors, ::testing::HasSubstr(
                            "no longer holds the prepared XA transaction that the backup chain "
                            "held back (" +
                            heldIn + " is no longer in the log)"));
    EXPECT_EQ(LastHistory(files).FileList.size(), 1u);
    std::vector<std::string> source = Tables(s, db);
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Tables(second, db), source);

    ASSERT_NO_FATAL_FAILURE(RunOn(s, w, {"other:XA COMMIT 'w'"}, ""));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_THAT(errors, ::testing::HasSubstr("the run starts a new chain with a full backup"));
    source = Tables(s, db);
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Tables(second, db), source);
}

// A differential chain reads from the full backup every time: the transaction left prepared
// is missing from each fragment until its commit, and the last fragment alone gives the source.
TEST_F(FragmentFidelity, ADifferentialChainTakesAPreparedXaTransactionAtItsCommit) {
    const std::string db = "f_xa_diff";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(db, {"CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(20))",
                                              "INSERT INTO t VALUES (1, 'a')"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    files.BackupOptions.BackupType = kBackupDifferential;
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    CMySQLSession w;
    ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(w));
    ASSERT_EQ(w.SelectDatabase(db), kDatabaseSelected);
    const std::string held = "The XA transaction X'77',X'',1 is prepared and has not ended";
    ASSERT_NO_FATAL_FAILURE(
        RunOn(s, w,
              {"other:XA START 'w'", "other:INSERT INTO t VALUES (2, 'xa')", "other:XA END 'w'",
               "other:XA PREPARE 'w'", "INSERT INTO t VALUES (3, 'plain')"},
              ""));
    for (int run = 0; run < 2; ++run) {
        taskruns::NextSecond();
        ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
        EXPECT_THAT(errors, ::testing::HasSubstr(held));
        const std::vector<std::string> source = Tables(s, db);
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
        EXPECT_EQ(Tables(second, db), source);
        ASSERT_NO_FATAL_FAILURE(
            Run({"INSERT INTO t VALUES (" + std::to_string(10 + run) + ", 'between')"}));
    }
    ASSERT_NO_FATAL_FAILURE(RunOn(s, w, {"other:XA COMMIT 'w'"}, ""));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    const std::vector<std::string> source = Tables(s, db);
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Tables(second, db), source);
}

// System-versioned tables that the full backup holds (without their history, their rows
// getting new periods where they are restored or copied): the fragment's UPDATE and DELETE find
// each current row by its own columns. The current rows then equal the source's, those the
// fragment changed with the source's periods; the history holds the versions the fragment's
// changes ended, as the source has them, and on the copy (whose rows arrived before the
// changes) also a version from the full copy to each change.
// A versioned table with history before the full backup, changed in two fragments: every
// version a fragment's change ended is in the restored history (by the restore task and by the
// mariadb client) and in the copy's, with the source's periods, as are the current rows. Only
// the versions that ended before the full backup are the source's alone.
TEST_F(FragmentFidelity, VersionedTablesKeepTheVersionsTheFragmentsEnded) {
    const std::string db = "f_versioned_full";
    ASSERT_NO_FATAL_FAILURE(
        MakeDatabase(db, {"CREATE TABLE v (id INT PRIMARY KEY, a INT) WITH SYSTEM VERSIONING",
                          "CREATE TABLE e (id INT PRIMARY KEY, a INT, "
                          "s TIMESTAMP(6) GENERATED ALWAYS AS ROW START, "
                          "x TIMESTAMP(6) GENERATED ALWAYS AS ROW END, "
                          "PERIOD FOR SYSTEM_TIME(s, x)) WITH SYSTEM VERSIONING",
                          "CREATE TABLE n (a INT, b VARCHAR(10)) WITH SYSTEM VERSIONING",
                          "INSERT INTO v VALUES (1, 1), (2, 2), (3, 3), (5, 5)",
                          "INSERT INTO e (id, a) VALUES (1, 1), (2, 2), (3, 3)",
                          "INSERT INTO n VALUES (1, 'one'), (2, 'two'), (2, 'two')"}));
    taskruns::NextSecond();
    ASSERT_NO_FATAL_FAILURE(
        Run({"UPDATE v SET a = 10 WHERE id = 1", "DELETE FROM v WHERE id = 5",
             "UPDATE e SET a = 10 WHERE id = 3", "UPDATE n SET b = 'ein' WHERE a = 1"}));
    taskruns::NextSecond();
    ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    ASSERT_NO_FATAL_FAILURE(Exec("SET time_zone = '+00:00'"));
    const std::string fullBackup = binlogtest::QueryValue(s, "SELECT NOW(6)");
    const std::vector<std::vector<std::string>> fragments = {
        {"UPDATE v SET a = 11 WHERE id = 1", "DELETE FROM v WHERE id = 2",
         "UPDATE v SET a = 12 WHERE id = 1", "INSERT INTO v VALUES (4, 4)",
         "UPDATE e SET a = 11 WHERE id = 1", "DELETE FROM e WHERE id = 2",
         "UPDATE n SET b = 'uno' WHERE a = 1", "DELETE FROM n WHERE a = 2 LIMIT 1"},
        {"UPDATE v SET a = 13 WHERE id IN (1, 3)", "DELETE FROM v WHERE id = 4",
         "UPDATE e SET a = 12 WHERE id = 3", "UPDATE n SET b = 'dos' WHERE a = 2"}};
    for (const std::vector<std::string>& changes : fragments) {
        taskruns::NextSecond();
        ASSERT_NO_FATAL_FAILURE(Run(changes));
        taskruns::NextSecond();
        ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
    }

    // Per table: every version with its periods, current or ended after the full backup; and
    // the number of versions that ended before it.
    struct Table {
        const char* name;
        const char* columns;
        const char* end;
    };
    const Table tables[] = {{"v", "id, a, row_start, row_end", "row_end"},
                            {"e", "id, a, s, x", "x"},
                            {"n", "a, b, row_start, row_end", "row_end"}};
    auto versions = [&](CMySQLSession& session, const Table& t, const char* when) {
        EXPECT_EQ(session.Execute("SET time_zone = '+00:00'"), kSessionOk);
        return binlogtest::RowLines(
            session,
            std::string("SELECT ") + t.columns + " FROM " + QuoteIdentifier(db) + "." + t.name +
                " FOR SYSTEM_TIME ALL WHERE " + t.end + " " + when + " '" + fullBackup + "'",
            t.name);
    };
    std::map<std::string, std::vector<std::string>> source;
    for (const Table& t : tables) {
        source[t.name] = versions(s, t, ">");
        ASSERT_FALSE(versions(s, t, "<").empty()) << t.name;
    }
    auto expectEqual = [&](const char* destination) {
        SCOPED_TRACE(destination);
        for (const Table& t : tables) {
            SCOPED_TRACE(t.name);
            EXPECT_EQ(versions(second, t, ">"), source[t.name])
                << binlogtest::SnapshotDifference(source[t.name], versions(second, t, ">"));
            EXPECT_THAT(versions(second, t, "<"), ::testing::IsEmpty());
        }
    };
    expectEqual("copy");
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    expectEqual("restore");
    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
    const std::vector<std::string> chain = LastHistory(files).FileList;
    ASSERT_EQ(chain.size(), 3u);
    for (const std::string& file : chain) {
        std::string output;
        EXPECT_EQ(roundtrip::RunClientOnFile(kSecond, "", file, output), 0) << file << "\n"
                                                                            << output;
    }
    expectEqual("mariadb client");
}

// Statements run while the selected database is current that name another database's tables
// (indexes, a column, a trigger, renames, TRUNCATE, a list of tables of both, a statement under
// SET STATEMENT): the chain of the selected database leaves them out, keeps its own part of the
// list, and the copy and the restore give the selected database back table by table, whether
// or not the destination holds the other database, which stays as it was.
TEST_F(FragmentFidelity, StatementsNamingAnotherDatabaseCountForIt) {
    const std::string own = "f_own";
    const std::string other = "f_own_other";
    const std::string o = QuoteIdentifier(other);
    const std::vector<std::string> otherSetup = {"CREATE TABLE o (id INT PRIMARY KEY, v INT)",
                                                 "INSERT INTO o VALUES (1, 1), (2, 2)",
                                                 "CREATE TABLE x (id INT PRIMARY KEY)",
                                                 "INSERT INTO x VALUES (1)",
                                                 "CREATE TABLE d2 (id INT)",
                                                 "CREATE TABLE tr (id INT)"};
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(other, otherSetup));
    ASSERT_NO_FATAL_FAILURE(
        MakeDatabase(own, {"CREATE TABLE t (id INT PRIMARY KEY, v INT)",
                           "INSERT INTO t VALUES (1, 1)", "CREATE TABLE r1 (id INT PRIMARY KEY)",
                           "INSERT INTO r1 VALUES (5)", "CREATE TABLE d1 (id INT)"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(own));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    // The other database on a destination, as the source had it before the changes.
    auto makeOther = [&] {
        second.Execute("DROP DATABASE IF EXISTS " + o);
        ASSERT_EQ(second.Execute("CREATE DATABASE " + o), kSessionOk);
        ASSERT_EQ(second.SelectDatabase(other), kDatabaseSelected);
        for (const std::string& sql : otherSetup)
            ASSERT_EQ(second.Execute(sql), kSessionOk) << sql;
    };
    ASSERT_NO_FATAL_FAILURE(makeOther());
    const std::vector<std::string> otherBefore = Shape(second, other);

    ASSERT_EQ(s.SelectDatabase(own), kDatabaseSelected);
    ASSERT_NO_FATAL_FAILURE(Run({
        "CREATE INDEX io ON " + o + ".o (v)",
        "ALTER TABLE " + o + ".o ADD COLUMN w INT",
        "DROP INDEX io ON " + o + ".o",
        "TRUNCATE " + o + ".x",
        "CREATE TRIGGER " + o + ".tg BEFORE INSERT ON " + o +
            ".tr FOR EACH ROW SET NEW.id = NEW.id + 1",
        "RENAME TABLE " + o + ".d2 TO " + o + ".d3",
        "DROP TABLE d1, " + o + ".d3",
        "CREATE INDEX iv ON t (v)",
        "RENAME TABLE r1 TO r2",
        "ALTER TABLE r2 ADD COLUMN c INT",
        "INSERT INTO r2 VALUES (6, 6)",
        "SET SESSION binlog_format = 'STATEMENT'",
        "SET STATEMENT max_statement_time = 60 FOR UPDATE " + o + ".o SET v = 9",
        "INSERT INTO t VALUES (2, 2)",
        "SET SESSION binlog_format = 'ROW'",
        "INSERT INTO " + o + ".o (id, v) VALUES (3, 3)",
    }));
    taskruns::NextSecond();
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    const std::vector<std::string> source = Shape(s, own);
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Shape(second, own), source) << "copy";
    EXPECT_EQ(Shape(second, other), otherBefore) << "copy";

    for (const bool otherThere : {false, true}) {
        SCOPED_TRACE(otherThere ? "the other database on the destination" : "no other database");
        second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(own));
        second.Execute("DROP DATABASE IF EXISTS " + o);
        if (otherThere) {
            ASSERT_NO_FATAL_FAILURE(makeOther());
        }
        EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Shape(second, own), source);
        if (otherThere) {
            EXPECT_EQ(Shape(second, other), otherBefore);
        } else {
            EXPECT_EQ(binlogtest::QueryValue(second,
                                             "SELECT COUNT(*) FROM information_schema.schemata "
                                             "WHERE schema_name = " +
                                                 QuoteString(second.Handle(), other)),
                      "0");
        }
    }
}

// Renames between the selected database and another: the chain cannot hold what moved in or
// out, so both are left out and named in error records, by the backup and by the copy; the
// copy and the restore give the rest of the database back (what moved out stays as the full
// backup had it) and never touch the destination's other database.
TEST_F(FragmentFidelity, ARenameAcrossTheSelectionIsLeftOutAndNamed) {
    const std::string own = "f_moves";
    const std::string other = "f_moves_other";
    const std::string o = QuoteIdentifier(other);
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(
        other, {"CREATE TABLE in1 (id INT PRIMARY KEY)", "INSERT INTO in1 VALUES (1)"}));
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(
        own, {"CREATE TABLE keep (id INT PRIMARY KEY)", "INSERT INTO keep VALUES (1)",
              "CREATE TABLE out1 (id INT PRIMARY KEY)", "INSERT INTO out1 VALUES (1)"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(own));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    const std::vector<std::string> full = Tables(s, own);
    ASSERT_EQ(second.Execute("CREATE DATABASE " + o), kSessionOk);
    ASSERT_EQ(second.Execute("CREATE TABLE " + o + ".in1 (id INT PRIMARY KEY)"), kSessionOk);
    const std::vector<std::string> otherBefore = Tables(second, other);

    ASSERT_EQ(s.SelectDatabase(own), kDatabaseSelected);
    ASSERT_NO_FATAL_FAILURE(
        Run({"RENAME TABLE " + o + ".in1 TO in1", "ALTER TABLE out1 RENAME TO " + o + ".out1",
             "INSERT INTO keep VALUES (2)"}));
    taskruns::NextSecond();
    // What a destination must hold: the own table with its new row, what moved out as the full
    // backup had it, nothing of what moved in.
    std::vector<std::string> expected = Tables(s, own);  // in1 (1 row), keep (2 rows)
    ASSERT_EQ(expected.size(), 5u);
    ASSERT_EQ(full.size(), 4u);  // keep (1 row), out1 (1 row)
    expected.erase(expected.begin(), expected.begin() + 2);
    expected.insert(expected.end(), full.begin() + 2, full.end());
    for (CTaskRecord* task : {&files, &copy}) {
        SCOPED_TRACE(task->Name);
        ASSERT_EQ(RunTask(*task), kTaskRunSucceeded) << errors;
        EXPECT_THAT(errors, ::testing::HasSubstr("renames the table " + o + ".`in1` to `" + own +
                                                 "`.`in1`"));
        EXPECT_THAT(errors, ::testing::HasSubstr("renames the table `" + own + "`.`out1` to " + o +
                                                 ".`out1`"));
    }
    EXPECT_EQ(Tables(second, own), expected) << "copy";
    EXPECT_EQ(Tables(second, other), otherBefore) << "copy";

    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(own));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Tables(second, own), expected) << "restore";
    EXPECT_EQ(Tables(second, other), otherBefore) << "restore";
}

// An exchange of a partition's rows with a table the selection leaves out moves rows across it:
// the run names both tables in an error record and leaves the statement out, so that neither the
// copy nor the restore meets a table the destination does not have.
TEST_F(FragmentFidelity, AnExchangeOfRowsAcrossTheSelectionIsLeftOutAndNamed) {
    const std::string own = "f_exchange";
    const std::string other = "f_exchange_other";
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(
        other, {"CREATE TABLE q (id INT PRIMARY KEY, v INT)", "INSERT INTO q VALUES (5, 50)"}));
    ASSERT_NO_FATAL_FAILURE(MakeDatabase(
        own, {"CREATE TABLE keep (id INT PRIMARY KEY)",
              "CREATE TABLE p (id INT PRIMARY KEY, v INT) PARTITION BY RANGE (id) (PARTITION p0 "
              "VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE)",
              "INSERT INTO p VALUES (1, 10), (20, 200)"}));
    ASSERT_NO_FATAL_FAILURE(MakeTasks(own));
    ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
    ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
    const std::vector<std::string> full = Tables(s, own);  // keep (no rows), p (2 rows)
    ASSERT_EQ(full.size(), 4u);

    ASSERT_EQ(s.SelectDatabase(own), kDatabaseSelected);
    ASSERT_NO_FATAL_FAILURE(
        Run({"ALTER TABLE p EXCHANGE PARTITION p0 WITH TABLE " + QuoteIdentifier(other) + ".q",
             "INSERT INTO keep VALUES (1)"}));
    taskruns::NextSecond();
    // What a destination must hold: keep with its new row, p as the full backup had it.
    std::vector<std::string> expected = Tables(s, own);
    ASSERT_EQ(expected.size(), 5u);
    expected.resize(2);
    expected.insert(expected.end(), full.begin() + 1, full.end());
    for (CTaskRecord* task : {&files, &copy}) {
        SCOPED_TRACE(task->Name);
        ASSERT_EQ(RunTask(*task), kTaskRunSucceeded) << errors;
        EXPECT_THAT(errors,
                    ::testing::HasSubstr("exchanges the rows of a partition of the table `" + own +
                                         "`.`p` with the table `" + other + "`.`q`"));
    }
    EXPECT_EQ(Tables(second, own), expected) << "copy";

    second.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(own));
    EXPECT_EQ(Restore(""), kTaskRunSucceeded) << errors;
    EXPECT_EQ(errors, "");
    EXPECT_EQ(Tables(second, own), expected) << "restore";
}

// The destination's sql_mode changes how statements read (under ORACLE, BEGIN opens a block;
// under ANSI, double quotes are names; NO_BACKSLASH_ESCAPES; none at all): nothing of a
// fragment runs before the settings it needs, so the copy and the restore give the source back
// under each.
TEST_F(FragmentFidelity, FragmentsReplayUnderTheDestinationsSqlMode) {
    const testserver::ServerWithoutBinaryLog server("_modes", 7, "BRISKLYN_MODES");
    ASSERT_TRUE(server.Started());
    CMySQLSession destination;
    ASSERT_OPEN_SESSION(destination, "BRISKLYN_MODES");
    const std::string db = "f_modes";
    for (const char* mode : {"ORACLE", "ANSI", "TRADITIONAL,NO_BACKSLASH_ESCAPES", ""}) {
        SCOPED_TRACE(mode);
        ASSERT_NO_FATAL_FAILURE(MakeDatabase(
            db, {"CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(20), d DATE NULL)",
                 "INSERT INTO t (v, d) VALUES ('one', '2001-02-03'), ('two', NULL)"}));
        ASSERT_NO_FATAL_FAILURE(MakeTasks(db));
        copy.DestinationServer = testserver::Connection("BRISKLYN_MODES");
        destination.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        ASSERT_EQ(destination.Execute("SET GLOBAL sql_mode = '" + std::string(mode) + "'"),
                  kSessionOk);
        ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
        ASSERT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;

        ASSERT_NO_FATAL_FAILURE(Run(
            {"INSERT INTO t (v, d) VALUES ('three', '2020-02-29')",
             "UPDATE t SET v = 'TWO' WHERE id = 2", "SET SESSION binlog_format = 'STATEMENT'",
             "INSERT INTO t (v) VALUES ('back\\slash \"q\"')",
             "UPDATE t SET v = CONCAT(v, '!') WHERE id = 1", "SET SESSION binlog_format = 'ROW'",
             "ALTER TABLE t ADD COLUMN n INT DEFAULT 5", "DELETE FROM t WHERE id = 3"}));
        taskruns::NextSecond();
        ASSERT_EQ(RunTask(files), kTaskRunSucceeded) << errors;
        const std::vector<std::string> source = Shape(s, db);
        EXPECT_EQ(RunTask(copy), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Shape(destination, db), source) << "copy";

        destination.Execute("DROP DATABASE IF EXISTS " + QuoteIdentifier(db));
        EXPECT_EQ(Restore("", "BRISKLYN_MODES"), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Shape(destination, db), source) << "restore";
    }
}

}  // namespace
