// Full backups with the options that change the state of the whole server: the global read
// lock with the consistent snapshot, table locks and flushes, log flushing and purging, and a
// replica whose SQL thread is stopped while it is dumped. On the group's private server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/session/ServerResult.h"
#include "support/DumpRoundTrip.h"
#include "support/SlowServer.h"
#include "support/TestServer.h"

namespace {

using Events = std::vector<std::pair<int, std::string>>;
void Sql(CMySQLSession& s, const std::string& sql) {
    roundtrip::Exec(s, sql);
}
const char* const kSlow = testserver::kSlowPrefix;

// Collects the dump text and the failure events, and runs a hook once when the first
// statement that `when` picks comes (the dump session is busy then: the hook uses its own).
class HookSink : public CMySQLCallBackBase {
  public:
    int OnSqlText(std::string text) override {
        if (hook && !hooked && when(text)) {
            hooked = true;
            hook();
        }
        dump += text;
        return 1;
    }
    int OnMessage(int code, std::string text) override {
        if (code < 0)
            failures.emplace_back(code, std::move(text));
        return 1;
    }
    int OnProgress(int, int) override { return 1; }

    std::string dump;
    Events failures;
    std::function<bool(const std::string&)> when;
    std::function<void()> hook;
    bool hooked = false;
};

class FullBackupServerState : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(s_));
        ASSERT_OPEN_SESSION(other_, kSlow);
        db_ = testserver::UniqueDatabaseName();
        copy_ = testserver::UniqueDatabaseName("_copy");
        Sql(s_, "SET time_zone = '+00:00'");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(s_, db_));
        ASSERT_NO_FATAL_FAILURE(roundtrip::AddObjects(s_));
        Sql(s_, "INSERT INTO t SELECT seq, CONCAT('t', seq) FROM seq_1_to_100");
        Sql(s_, "CREATE TABLE z (id INT PRIMARY KEY)");
        Sql(s_, "INSERT INTO z SELECT seq FROM seq_1_to_100");
        s_.Execute("DROP DATABASE IF EXISTS `" + copy_ + "`");
    }
    void TearDown() override {
        s_.Execute("DROP DATABASE IF EXISTS `" + db_ + "`");
        s_.Execute("DROP DATABASE IF EXISTS `" + copy_ + "`");
    }

    CBackupObjectsBlock Everything() {
        CDatabaseItem item;
        item.Name = db_;
        EXPECT_EQ(s_.ListObjects(item, db_), kSessionOk);
        CBackupObjectsBlock block;
        block.arrDatabase.push_back(item);
        return block;
    }

    std::string Value(CMySQLSession& s, const std::string& sql) {
        std::string v;
        EXPECT_EQ(s.QuerySingleValue(sql, v), 0) << sql;
        return v;
    }

    std::string ReplicaStatus(CMySQLSession& s, const char* column) {
        EXPECT_EQ(s.Dumper.ExecuteSql("SHOW SLAVE STATUS"), 0);
        CServerResult r(s.Handle());
        if (!r.Next())
            return "(no row)";
        return r.Text(r.ColumnIndex(column));
    }
    void WaitForSqlThread(const char* state) {
        for (int i = 0; i < 300 && ReplicaStatus(other_, "Slave_SQL_Running") != state; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(ReplicaStatus(other_, "Slave_SQL_Running"), state);
    }
    // A replica of the first test server whose I/O thread never runs, so nothing reaches it.
    void MakeReplica(bool sqlThreadRunning) {
        other_.Execute("STOP SLAVE");
        Sql(other_, "RESET SLAVE ALL");
        const CConnectionBlock primary = testserver::Connection();
        Sql(other_, "CHANGE MASTER TO MASTER_HOST='127.0.0.1', MASTER_PORT=" +
                        std::to_string(primary.Port) + ", MASTER_USER='" + primary.Username +
                        "', MASTER_PASSWORD='" + primary.Password +
                        "', MASTER_LOG_FILE='mysql-bin.000001', MASTER_LOG_POS=4");
        if (sqlThreadRunning) {
            Sql(other_, "START SLAVE SQL_THREAD");
            WaitForSqlThread("Yes");
        }
    }
    void DropReplica() {
        other_.Execute("STOP SLAVE");
        other_.Execute("RESET SLAVE ALL");
    }

    // Restores `dump` on the group's server and compares the copy with the original.
    void ExpectRestoresAs(const std::string& dump, const std::string& name) {
        std::string output;
        EXPECT_EQ(roundtrip::RunClientOn(kSlow, "", dump, output), 0) << output;
        EXPECT_EQ(output, "");
        EXPECT_EQ(roundtrip::Checksums(s_, name), roundtrip::Checksums(s_, db_));
        EXPECT_EQ(roundtrip::Definitions(s_, name), roundtrip::Definitions(s_, db_));
    }

    CMySQLSession s_;
    CMySQLSession other_;  // a second session on the same server
    std::string db_, copy_;
};

// The read lock is held only until the snapshot starts: a write during the dump goes through,
// and the dump shows the data as it was when the backup started.
TEST_F(FullBackupServerState, SnapshotHoldsTheDataStill) {
    Sql(other_, "SET SESSION lock_wait_timeout = 5");
    for (const int32_t snapshot : {1, 0}) {
        SCOPED_TRACE(snapshot);
        Sql(s_, "DELETE FROM `" + db_ + "`.z WHERE id > 100");
        std::string fileBefore;
        ASSERT_EQ(s_.Dumper.GetMasterLogFile(fileBefore), 0);
        CBackupObjectsBlock block = Everything();
        block.AdvancedSettings.SingleTransaction = snapshot;
        block.AdvancedSettings.FlushLog = 1;
        // Table locks and flushes would end the snapshot transaction: they are left out in it.
        block.AdvancedSettings.LockTables = snapshot;
        HookSink sink;
        sink.when = [](const std::string& text) { return text.rfind("INSERT INTO `t`", 0) == 0; };
        sink.hook = [&] {
            EXPECT_EQ(other_.Execute("INSERT INTO `" + db_ + "`.z VALUES (1000)"), kSessionOk)
                << "no lock is left on the tables";
        };
        ASSERT_EQ(s_.BackupFull(nullptr, 0, &sink, "", 1, block), 0);
        ASSERT_TRUE(sink.hooked);
        EXPECT_EQ(sink.failures, Events{});
        EXPECT_EQ(sink.dump.find("(1000)") == std::string::npos, snapshot != 0);
        // The logs were flushed: the backup starts a new binary-log file.
        std::string fileAfter;
        ASSERT_EQ(s_.Dumper.GetMasterLogFile(fileAfter), 0);
        EXPECT_GT(fileAfter, fileBefore);
        EXPECT_EQ(Value(s_, "SELECT @@in_transaction"), "0");
    }
}

// Table locks, table flushes and a log flush before each table: the dump is still whole and
// restores; the locks end with the backup.
TEST_F(FullBackupServerState, LockedTablesRestore) {
    CBackupObjectsBlock block = Everything();
    block.AdvancedSettings.LockTables = 1;
    block.AdvancedSettings.FlushLog = 1;
    HookSink sink;
    ASSERT_EQ(s_.BackupFull(nullptr, 0, &sink, copy_, 1, block), 0);
    EXPECT_EQ(sink.failures, Events{});
    EXPECT_EQ(other_.Execute("INSERT INTO `" + db_ + "`.z VALUES (2000)"), kSessionOk);
    Sql(other_, "DELETE FROM `" + db_ + "`.z WHERE id = 2000");
    ExpectRestoresAs(sink.dump, copy_);

    // With the global read lock for a copy of the master: the head names this server's log
    // position, and the lock is held until the end.
    block.AdvancedSettings.LockTables = 0;
    block.AdvancedSettings.FlushLog = 0;  // the position stays where the head found it
    block.AdvancedSettings.MakeSSFromMS = 1;
    HookSink locked;
    locked.when = [](const std::string& text) { return text.rfind("INSERT INTO `z`", 0) == 0; };
    locked.hook = [&] {
        Sql(other_, "SET SESSION lock_wait_timeout = 1");
        EXPECT_NE(other_.Execute("INSERT INTO `" + db_ + "`.z VALUES (3000)"), kSessionOk)
            << "the read lock holds during the dump";
    };
    ASSERT_EQ(s_.BackupFull(nullptr, 0, &locked, "", 1, block), 0);
    ASSERT_TRUE(locked.hooked);
    EXPECT_EQ(locked.failures, Events{});
    std::string file;
    ASSERT_EQ(s_.Dumper.GetMasterLogFile(file), 0);
    EXPECT_NE(locked.dump.find("CHANGE MASTER TO MASTER_LOG_FILE='" + file + "', MASTER_LOG_POS="),
              std::string::npos);
    EXPECT_EQ(other_.Execute("INSERT INTO `" + db_ + "`.z VALUES (3000)"), kSessionOk);
}

// The replica's SQL thread stops for the dump and runs again after it; one stopped by hand is
// left stopped. The purge of the older logs follows in both cases.
TEST_F(FullBackupServerState, ReplicaDumpedAndLogsPurged) {
    for (const bool running : {true, false}) {
        SCOPED_TRACE(running);
        ASSERT_NO_FATAL_FAILURE(MakeReplica(running));
        for (int i = 0; i < 3; ++i)
            Sql(s_, "FLUSH BINARY LOGS");
        CBackupObjectsBlock block = Everything();
        block.AdvancedSettings.MakeNewSSFromOriginalSS = 1;
        block.AdvancedSettings.IncludeMasterHostAndPort = 1;
        block.AdvancedSettings.DelMasterLogs = 1;
        HookSink sink;
        std::string duringDump;
        sink.when = [](const std::string& text) { return text.rfind("INSERT INTO `t`", 0) == 0; };
        sink.hook = [&] { duringDump = ReplicaStatus(other_, "Slave_SQL_Running"); };
        ASSERT_EQ(s_.BackupFull(nullptr, 0, &sink, "", 1, block), 0);
        EXPECT_EQ(sink.failures, Events{});
        EXPECT_EQ(duringDump, "No");
        EXPECT_EQ(ReplicaStatus(other_, "Slave_SQL_Running"), running ? "Yes" : "No");
        EXPECT_EQ(ReplicaStatus(other_, "Slave_IO_Running"), "No");
        EXPECT_NE(sink.dump.find("CHANGE MASTER TO MASTER_HOST='127.0.0.1', MASTER_PORT=" +
                                 std::to_string(testserver::Connection().Port) +
                                 ", MASTER_LOG_FILE='mysql-bin.000001', MASTER_LOG_POS=4;"),
                  std::string::npos);
        // Purged up to the log the backup started: what is left begins at most one file
        // before it (MariaDB keeps the previous file until its checkpoint is written).
        std::string current;
        ASSERT_EQ(s_.Dumper.GetMasterLogFile(current), 0);
        const std::string oldest = Value(s_, "SHOW BINARY LOGS");
        EXPECT_GE(std::atoi(oldest.c_str() + 10), std::atoi(current.c_str() + 10) - 1)
            << oldest << " .. " << current;
        DropReplica();
    }
}

}  // namespace
