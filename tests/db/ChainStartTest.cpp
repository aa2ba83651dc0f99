// The full backup that starts a chain, on a server being written to: the writes made while it
// runs (after its snapshot, before its tables are read) must be in the first fragment and not
// in the full backup, so that the chain restored into the second server equals the source;
// a counter incremented in statement format and a table without a key show any change applied
// twice. File tasks (type 0) and copies (type 1), on MariaDB's statements and on those the
// engine sends to MySQL servers; tables without transactions are named in the run log.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "engine/EngineEventCode.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskRuns.h"

namespace {

namespace fs = std::filesystem;
using roundtrip::Quoted;
using roundtrip::RawRows;

// Hands everything on to the driver's sink, and runs `hook` once when the dump reaches the
// table `trigger` (its snapshot and locks are in place, no table has been read yet).
class CHookSink : public CMySQLCallBackBase {
  public:
    CHookSink(CMySQLCallBackBase* inner, std::string trigger, std::function<void()> hook)
        : inner_(inner), trigger_(std::move(trigger)), hook_(std::move(hook)) {}
    int OnSqlText(std::string text) override { return inner_->OnSqlText(std::move(text)); }
    int OnMessage(int code, std::string text) override {
        if (code == kEventTableBegin && text == trigger_ && hook_) {
            hook_();
            hook_ = nullptr;
        }
        return inner_->OnMessage(code, std::move(text));
    }
    int OnProgress(int kind, int count) override { return inner_->OnProgress(kind, count); }

  private:
    CMySQLCallBackBase* inner_;
    std::string trigger_;
    std::function<void()> hook_;
};

class ChainStart : public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        // One of these tests holds the server's global read lock through a whole backup, which
        // would make another one's writes give up after their short lock wait: they take turns
        // (a named lock of the shared server, held by this session until the test ends).
        ASSERT_OPEN_SESSION(turn);
        ASSERT_EQ(roundtrip::Value(turn, "SELECT GET_LOCK('brisklyn-chain-start-tests', 300)"),
                  "1");
        ASSERT_OPEN_SESSION(writer);
        for (const char* sql : {
                 "CREATE TABLE big (id INT PRIMARY KEY, pad VARCHAR(100)) ENGINE=InnoDB",
                 "INSERT INTO big SELECT seq, REPEAT('x', 100) FROM seq_1_to_2000",
                 "CREATE TABLE keyless (v INT, note VARCHAR(20)) ENGINE=InnoDB",
                 "INSERT INTO keyless VALUES (1, 'base'), (2, 'base')",
                 "CREATE TABLE my (id INT PRIMARY KEY, v INT) ENGINE=MyISAM",
                 "INSERT INTO my VALUES (1, 1)",
                 "CREATE TABLE zz (id INT PRIMARY KEY, n INT) ENGINE=InnoDB",
                 "INSERT INTO zz VALUES (1, 0)",
             })
            roundtrip::Exec(source, sql);
        ASSERT_EQ(writer.SelectDatabase(db), kDatabaseSelected);
        // A write that waits for a lock gives up soon instead of hanging the test.
        roundtrip::Exec(writer, "SET SESSION lock_wait_timeout = 1");
    }

    // The writes made while the full backup runs: none of them is idempotent.
    void WriteDuringBackup() {
        for (int i = 0; i < 5; ++i)
            writeResults.push_back(writer.Execute("UPDATE zz SET n = n + 1"));
        writeResults.push_back(writer.Execute("UPDATE keyless SET v = v + 10"));
        writeResults.push_back(writer.Execute("INSERT INTO keyless VALUES (3, 'during')"));
    }

    // An incremental task of `type` over the whole database.
    void MakeChainTask(int32_t type) {
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
    }

    // One run of the task through its driver and the program's engine; the full backup is
    // hooked, and with `asMySql` runs the statements the engine sends to a MySQL server.
    int Run(bool asMySql) {
        auto prepare = [this, asMySql](CMySQLSession& session, CMySQLCallBackBase* sink) {
            if (asMySql) {
                session.Dumper.ServerVersionText = "8.0.36";
                session.Dumper.ServerVersion = 80036;
            }
            return std::make_unique<CHookSink>(sink, "big", during);
        };
        CBackupFilesEngine files = DefaultBackupFilesEngine();
        files.BackupFull = [prepare, full = files.BackupFull](
                               CMySQLSession& session, int64_t* timeCode, bool perDatabase,
                               CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                               CBinlogPosition* position) {
            const auto hooked = prepare(session, sink);
            return full(session, timeCode, perDatabase, hooked.get(), options, position);
        };
        CCopyEngine copies = DefaultCopyEngine();
        copies.BackupFull = [prepare, full = copies.BackupFull](
                                CMySQLSession& session, int64_t* serverTime,
                                CMySQLCallBackBase* sink, const std::string& newDatabase,
                                const CBackupObjectsBlock& options, CBinlogPosition* position) {
            const auto hooked = prepare(session, sink);
            return full(session, serverTime, hooked.get(), newDatabase, options, position);
        };
        const int rc = taskruns::RunTask(task, errors, files, copies);
        texts = testsupport::TakeLogTexts();
        return rc;
    }

    CBackupHistoryRecord LastHistory() {
        CBackupHistoryRecord record;
        EXPECT_EQ(ReadLastHistory(data.Path() + "History/" + task.HistoryFilePath, record), 0);
        return record;
    }

    std::vector<roundtrip::Row> Tables(CMySQLSession& s) {
        const std::string q = Quoted(db);
        auto rows = RawRows(s, "SELECT n FROM " + q + ".zz");
        for (auto& row : RawRows(s, "SELECT v, note FROM " + q + ".keyless ORDER BY v, note"))
            rows.push_back(row);
        return rows;
    }

    std::string OutsideNotice() const {
        return "Tables without transactions are read outside the snapshot, so changes made to "
               "them during this backup may be applied again by the chain's next backup: " +
               db + ".my.";
    }

    CMySQLSession turn;    // holds the tests' turn
    CMySQLSession writer;  // the other client, writing while the backup runs
    std::string errors;
    std::vector<std::string> texts;
    std::vector<int> writeResults;
    std::function<void()> during = [this] { WriteDuringBackup(); };
};

TEST_F(ChainStart, ChangesDuringTheFullBackupAreInTheFirstFragmentOnly) {
    struct Case {
        const char* name;
        int32_t type;
        const char* format;    // the writer's binary-log format
        bool asMySql;          // the statements sent to MySQL servers
        bool locksAndFlushes;  // LockTables and FlushLog asked: neither may end the snapshot
    };
    const Case cases[] = {
        {"file, statement format", kTaskBackupToFiles, "STATEMENT", false, false},
        {"file, row format", kTaskBackupToFiles, "ROW", false, false},
        {"file, statement format, locks and flushes asked", kTaskBackupToFiles, "STATEMENT", false,
         true},
        {"file, row format, MySQL statements", kTaskBackupToFiles, "ROW", true, false},
        {"copy, statement format", kTaskBackupToServer, "STATEMENT", false, false},
        {"copy, row format, MySQL statements", kTaskBackupToServer, "ROW", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string q = Quoted(db);
        roundtrip::Exec(source, "UPDATE " + q + ".zz SET n = 0");
        roundtrip::Exec(source, "DELETE FROM " + q + ".keyless");
        roundtrip::Exec(source, "INSERT INTO " + q + ".keyless VALUES (1, 'base'), (2, 'base')");
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        fs::remove_all(OutputFolder());
        fs::remove_all(data.Path() + "History");
        fs::create_directories(data.Path() + "History");
        ASSERT_NO_FATAL_FAILURE(MakeChainTask(c.type));
        task.BackupOptions.AdvancedSettings.LockTables = c.locksAndFlushes ? 1 : 0;
        task.BackupOptions.AdvancedSettings.FlushLog = c.locksAndFlushes ? 1 : 0;
        roundtrip::Exec(writer, std::string("SET SESSION binlog_format = '") + c.format + "'");
        writeResults.clear();

        ASSERT_EQ(Run(c.asMySql), kTaskRunSucceeded) << errors;
        EXPECT_EQ(writeResults, std::vector<int>(7, 0));  // no write waited for a lock
        EXPECT_EQ(std::count(texts.begin(), texts.end(), OutsideNotice()), 1);
        const CBackupHistoryRecord full = LastHistory();
        EXPECT_FALSE(full.ServerDateLogFile.empty());
        taskruns::NextSecond();
        ASSERT_EQ(Run(c.asMySql), kTaskRunSucceeded) << errors;

        if (c.type == kTaskBackupToFiles) {
            const CBackupHistoryRecord chain = LastHistory();
            ASSERT_EQ(chain.FileList.size(), 2u);
            // The full backup holds the data of its snapshot, the fragment what came after it.
            RestoreFiles({chain.FileList[0]});
            EXPECT_EQ(Tables(target),
                      (std::vector<roundtrip::Row>{{"0"}, {"1", "base"}, {"2", "base"}}));
            RestoreFiles({chain.FileList[1]});
        }
        EXPECT_EQ(Tables(target), Tables(source));
        EXPECT_EQ(RawRows(source, "SELECT n FROM " + q + ".zz")[0][0], "5");
    }
}

// With FlushTables the chain's full backup holds the global read lock to its end: the tables
// without transactions are still too, so none is named, and a write waits until the end.
TEST_F(ChainStart, FlushTablesHoldsTheReadLockToTheEnd) {
    ASSERT_NO_FATAL_FAILURE(MakeChainTask(kTaskBackupToFiles));
    task.BackupOptions.AdvancedSettings.FlushTables = 1;
    during = [this] { writeResults.push_back(writer.Execute("UPDATE zz SET n = n + 1")); };
    ASSERT_EQ(Run(false), kTaskRunSucceeded) << errors;
    ASSERT_EQ(writeResults.size(), 1u);
    EXPECT_NE(writeResults[0], 0);  // refused after its lock wait
    EXPECT_EQ(std::count(texts.begin(), texts.end(), OutsideNotice()), 0);
    EXPECT_FALSE(LastHistory().ServerDateLogFile.empty());
    // Released at the end.
    roundtrip::Exec(writer, "UPDATE zz SET n = n + 1");
}

}  // namespace
