// Steps that change the state of the whole server (binary logs, global variables, the global
// read lock, replication), run on the group's private server. That server runs with the
// POSIX zone IST-5:30 and is made a replica of the first test server; its I/O thread is never
// started, so nothing the other tests do on the first server reaches it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "engine/session/ServerResult.h"
#include "support/RecordingSink.h"
#include "support/SlowServer.h"
#include "support/TestServer.h"

namespace {

using Events = std::vector<std::pair<int, std::string>>;
const char* const kSlow = testserver::kSlowPrefix;

class ServerState : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(testserver::OpenSlowSession(s));
        s.Dumper.Sink = &sink;
        s.Dumper.LineEnd = "\r\n";
    }

    std::string Value(const std::string& sql) {
        std::string v;
        EXPECT_EQ(s.QuerySingleValue(sql, v), 0) << sql;
        return v;
    }
    void Exec(const std::string& sql) { ASSERT_EQ(s.Execute(sql), kSessionOk) << sql; }

    // One column of SHOW SLAVE STATUS, by name.
    std::string ReplicaStatus(const char* column) {
        EXPECT_EQ(s.Dumper.ExecuteSql("SHOW SLAVE STATUS"), 0);
        CServerResult r(s.Handle());
        if (!r.Next())
            return "(no row)";
        return r.Text(r.ColumnIndex(column));
    }

    // A replica of the first test server, SQL thread running, I/O thread stopped.
    void MakeReplica() {
        s.Execute("STOP SLAVE");
        Exec("RESET SLAVE ALL");
        const CConnectionBlock primary = testserver::Connection();
        Exec("CHANGE MASTER TO MASTER_HOST='127.0.0.1', MASTER_PORT=" +
             std::to_string(primary.Port) + ", MASTER_USER='" + primary.Username +
             "', MASTER_PASSWORD='" + primary.Password +
             "', MASTER_LOG_FILE='mysql-bin.000001', MASTER_LOG_POS=4");
        Exec("START SLAVE SQL_THREAD");
        WaitForSqlThread("Yes");
    }

    void WaitForSqlThread(const char* state) {
        for (int i = 0; i < 300 && ReplicaStatus("Slave_SQL_Running") != state; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(ReplicaStatus("Slave_SQL_Running"), state);
    }

    void DropReplica() {
        s.Execute("STOP SLAVE");
        s.Execute("RESET SLAVE ALL");
    }

    CMySQLSession s;
    RecordingSink sink;
};

TEST_F(ServerState, SystemTimeZoneOffset) {
    ASSERT_EQ(Value("SELECT @@time_zone"), "SYSTEM");
    ASSERT_EQ(Value("SELECT @@system_time_zone"), "IST");
    int32_t seconds = 0;
    int32_t hours = 0;
    EXPECT_EQ(s.Dumper.GetServerTimeZoneSeconds(seconds), 0);
    EXPECT_EQ(s.Dumper.GetServerTimeZone(hours), 0);
    EXPECT_EQ(seconds, 19800);
    EXPECT_EQ(hours, 5);
}

TEST_F(ServerState, FlushAndPurgeBinaryLogs) {
    std::string before;
    ASSERT_EQ(s.Dumper.GetMasterLogFile(before), 0);
    ASSERT_EQ(s.Dumper.FlushLogs(), 0);
    std::string after;
    ASSERT_EQ(s.Dumper.GetMasterLogFile(after), 0);
    ASSERT_THAT(before, ::testing::StartsWith("mysql-bin."));
    EXPECT_EQ(std::atoi(after.c_str() + 10), std::atoi(before.c_str() + 10) + 1);

    // MariaDB keeps a log until its binlog checkpoint is written, which happens in the
    // background just after a flush: the purge succeeds but may leave the older file for a moment.
    std::string oldest;
    for (int attempt = 0; attempt < 50; ++attempt) {
        ASSERT_EQ(s.Dumper.PurgeMasterLogs(after), 0);
        oldest = Value("SHOW BINARY LOGS");
        if (oldest == after)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(oldest, after) << "the older logs are gone";
    EXPECT_EQ(sink.events, Events{});

    EXPECT_NE(s.Dumper.PurgeMasterLogs("mysql-bin.999999"), 0);
    EXPECT_EQ(sink.events, (Events{{-21, "delete binlog"}}));
}

TEST_F(ServerState, ReadLockTableLocksAndLogFlushTogether) {
    const std::string db = "slow_locks";
    Exec("DROP DATABASE IF EXISTS " + db);
    Exec("CREATE DATABASE " + db);
    ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    Exec("CREATE TABLE a (x INT)");
    Exec("CREATE TABLE b (y INT)");
    Exec("CREATE VIEW v AS SELECT x FROM a");
    CDatabaseItem item;
    item.Name = db;
    for (const char* name : {"a", "b"}) {
        CDatabaseObjectItem t;
        t.Name = name;
        item.arrTableList.push_back(t);
    }
    CDatabaseObjectItem view;
    view.Type = kObjectView;
    view.Name = "v";
    item.arrViewList.push_back(view);

    CMySQLSession writer;
    ASSERT_OPEN_SESSION(writer, kSlow);
    ASSERT_EQ(writer.Execute("SET SESSION lock_wait_timeout=1"), kSessionOk);

    for (int fromMaster : {0, 1}) {
        SCOPED_TRACE(fromMaster);
        CMySQLDumper& d = s.Dumper;
        d.Options.MakeSSFromMS = fromMaster;
        d.Options.LockTables = 1;
        d.Options.FlushLog = 1;
        ASSERT_EQ(d.FlushTablesWithReadLock(), 0);
        std::vector<int32_t> positions;
        ASSERT_EQ(d.LockTables(positions, {item}), 0);
        // What a dump with log flushing does under these locks: a log flush before each
        // table, and reading views.
        EXPECT_EQ(d.FlushLogs(), 0);
        for (const char* sql : {"SHOW CREATE VIEW v", "SELECT * FROM v", "SELECT * FROM b"}) {
            EXPECT_EQ(s.Execute(sql), kSessionOk) << sql;
        }
        EXPECT_NE(writer.Execute("INSERT INTO " + db + ".b VALUES (1)"), kSessionOk)
            << "the read lock holds";
        d.RestoreSessionVariables();
        EXPECT_EQ(writer.Execute("INSERT INTO " + db + ".b VALUES (1)"), kSessionOk)
            << "the end of the backup releases every lock";
    }
    EXPECT_EQ(sink.events, Events{});
    Exec("DROP DATABASE " + db);
}

TEST_F(ServerState, GlobalBufferSizes) {
    const std::string net = Value("SELECT @@GLOBAL.net_buffer_length");
    const std::string packet = Value("SELECT @@GLOBAL.max_allowed_packet");
    EXPECT_EQ(s.Dumper.SetGlobalNetBufferLength(32768), 0);
    EXPECT_EQ(s.Dumper.SetGlobalMaxAllowedPacket(33554432), 0);
    EXPECT_EQ(Value("SELECT @@GLOBAL.net_buffer_length"), "32768");
    EXPECT_EQ(Value("SELECT @@GLOBAL.max_allowed_packet"), "33554432");
    EXPECT_EQ(sink.events, Events{});
    Exec("SET GLOBAL net_buffer_length=" + net + ", GLOBAL max_allowed_packet=" + packet);
}

TEST_F(ServerState, ReplicaSqlThreadIsStoppedAndRestarted) {
    MakeReplica();
    CMySQLDumper& d = s.Dumper;
    ASSERT_EQ(d.ControlSlaveSqlThread(0), 0);
    EXPECT_EQ(d.SlaveSqlThreadStopped, 1);
    WaitForSqlThread("No");

    // The dump of a replica names the replica's own master and position.
    const std::string port = std::to_string(testserver::Connection().Port);
    for (int hostAndPort : {1, 0}) {
        sink.Clear();
        d.Options.IncludeMasterHostAndPort = hostAndPort;
        ASSERT_EQ(d.EmitChangeMasterFromSlave(), 0);
        EXPECT_THAT(sink.lines,
                    ::testing::ElementsAre(
                        std::string("CHANGE MASTER TO ") +
                        (hostAndPort ? "MASTER_HOST='127.0.0.1', MASTER_PORT=" + port + ", " : "") +
                        "MASTER_LOG_FILE='mysql-bin.000001', MASTER_LOG_POS=4;\r\n"));
    }

    // The end of the backup starts the SQL thread it stopped, and only that thread.
    d.RestoreSessionVariables();
    WaitForSqlThread("Yes");
    EXPECT_EQ(ReplicaStatus("Slave_IO_Running"), "No");
    // Running already: nothing to do.
    EXPECT_EQ(d.ControlSlaveSqlThread(1), kEngineNothingToDo);
    EXPECT_EQ(sink.events, Events{});
    DropReplica();
}

TEST_F(ServerState, ReplicaStoppedByHandStaysStopped) {
    MakeReplica();
    Exec("STOP SLAVE SQL_THREAD");
    WaitForSqlThread("No");
    CMySQLDumper& d = s.Dumper;
    EXPECT_EQ(d.ControlSlaveSqlThread(0), 0) << "already stopped is no failure";
    EXPECT_EQ(d.SlaveSqlThreadStopped, 0);
    d.RestoreSessionVariables();
    EXPECT_EQ(ReplicaStatus("Slave_SQL_Running"), "No");
    EXPECT_EQ(sink.events, Events{});
    DropReplica();
}

}  // namespace
