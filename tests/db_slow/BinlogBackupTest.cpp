// Incremental backups from the binary log of the group's private server: a baseline, changes,
// the fragment of the range, and the fragment replayed on the baseline must give the source's
// data again. The tests change global state (log flushes, the server's time zone), hence this
// group.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "engine/binlog/BinlogFileConverter.h"
#include "engine/binlog/BinlogSourceConnection.h"
#include "engine/session/MySQLSession.h"
#include "model/TimeHelpers.h"
#include "support/BinlogColumnTypes.h"
#include "support/BinlogReplay.h"
#include "support/DumpRoundTrip.h"
#include "support/RecordingSink.h"
#include "support/SlowServer.h"
#include "support/TestServer.h"

namespace {

using binlogtest::kTypesTable;
using binlogtest::Snapshot;
using binlogtest::SnapshotDifference;
using testserver::kSlowPrefix;

const std::vector<std::string> kBaseline = {
    "SET SESSION time_zone = '+00:00'",  // the smallest TIMESTAMP is UTC's
    kTypesTable,
    "CREATE TABLE t (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v VARCHAR(50), n INT, "
    "at DATETIME(6) NULL, ts TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP) ENGINE=InnoDB",
    "CREATE TABLE m (k INT PRIMARY KEY, v VARCHAR(20)) ENGINE=MyISAM",
    "INSERT INTO t (v, n, at, ts) VALUES ('base1', 1, '2001-01-01 00:00:00', "
    "'2001-01-01 00:00:00'), ('base2', 2, NULL, NULL), ('base3', 3, '2003-03-03 03:03:03.5', "
    "'2003-03-03 03:03:03')",
    "INSERT INTO m VALUES (1, 'one'), (2, 'two')",
};

// Changes of every kind; "FLUSH LOGS" halfway moves the log to a new file.
std::vector<std::string> Workload() {
    std::vector<std::string> w = binlogtest::TypeInserts();
    w.push_back("INSERT INTO types (id) VALUES (4)");
    w.insert(w.end(),
             {
                 "BEGIN",
                 "INSERT INTO t (v, n, at) VALUES ('tx1', 10, NOW(6)), ('tx2', NULL, NULL)",
                 "UPDATE t SET n = n + 100 WHERE v LIKE 'base%'",
                 "DELETE FROM t WHERE v = 'base2'",
                 "INSERT INTO m VALUES (3, 'three')",
                 "COMMIT",
                 "BEGIN",
                 "INSERT INTO t (v) VALUES ('rolled back')",
                 "ROLLBACK",
                 "UPDATE types SET ti = ti + 1, f = -f, dbl = dbl / 3, vb = REVERSE(vb), "
                 "tm6 = '01:02:03.000004', ts6 = '2001-02-03 04:05:06.7' WHERE id = 3",
                 "UPDATE types SET bu = bu - 1, bl = NULL, j = '{\"a\": 1}', st = '' WHERE id = 2",
                 "FLUSH LOGS",
                 "UPDATE types SET ti = 5, cl = 'now', g = POINT(3, 4) WHERE id = 4",
                 "UPDATE types SET id = id + 10 WHERE id IN (1, 3)",
                 "DELETE FROM types WHERE id = 11",
                 "ALTER TABLE t ADD COLUMN extra VARCHAR(10) NOT NULL DEFAULT 'x'",
                 "INSERT INTO t (v, n, extra, at) VALUES ('after', RAND() * 0, 'y', NOW())",
                 "INSERT INTO t (v, n) VALUES (UUID(), 7)",
                 "UPDATE t SET extra = CONCAT(extra, id) WHERE n IS NOT NULL",
                 "CREATE TABLE u (a INT PRIMARY KEY, b BLOB) ENGINE=InnoDB",
                 "INSERT INTO u VALUES (1, " + roundtrip::AllBytesHex() + "), (2, NULL)",
                 "RENAME TABLE u TO u2",
                 "UPDATE m SET v = 'TWO' WHERE k = 2",
                 "SET @a = 'user variable', @n = 18446744073709551615",
                 "INSERT INTO m VALUES (4, @a), (5, @n)",
                 "DELETE FROM m WHERE k = 1",
             });
    return w;
}

class BinlogBackup : public testserver::SlowServerTest {
  protected:
    void SetUp() override {
        // Taken first: TearDown puts it back even when the server is missing.
        savedTz_ = std::getenv("TZ") != nullptr ? std::getenv("TZ") : "";
        hadTz_ = std::getenv("TZ") != nullptr;
        ASSERT_NO_FATAL_FAILURE(SlowServerTest::SetUp());
        db = testserver::UniqueDatabaseName();
        Exec("DROP DATABASE IF EXISTS `" + db + "`");
        Exec("CREATE DATABASE `" + db + "`");
        ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
    }

    void TearDown() override {
        CMySQLSession cleanup;
        CConnectionBlock settings = testserver::Connection(kSlowPrefix);
        settings.ResolveCharsetChoice();
        if (cleanup.Open(settings) == kSessionOk) {
            cleanup.Execute("SET GLOBAL time_zone = 'SYSTEM'");
            cleanup.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        }
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Waits until the server's clock is in a later second than every event written so far.
    static void NextSecond() { std::this_thread::sleep_for(std::chrono::milliseconds(1100)); }

    // The server's time as the task reads it (GetServerNow at this computer's whole hours).
    int64_t TaskNow(int32_t hours) {
        int64_t now = 0;
        EXPECT_EQ(s.GetServerNow(hours, now), 0);
        return now;
    }

    struct Fragment {
        int rc = -99;
        RecordingSink sink;
        CBinlogRange range;
    };

    // A backup on a session of its own, as a task runs it.
    void Backup(Fragment& f, int64_t start, int64_t end, int32_t hours, bool utc = false) {
        CMySQLSession b;
        ASSERT_OPEN_SESSION(b, kSlowPrefix);
        CBackupObjectsBlock options;
        options.AdvancedSettings.ContinueEvenIfError = 0;
        f.rc = utc ? b.BackupFromBinlogUtc(start, end, &f.sink, 1, options, &f.range)
                   : b.BackupFromBinlog(start, end, hours, &f.sink, 1, options, &f.range);
    }

    // The database back to the baseline, then the fragments replayed in order; nothing of it
    // reaches the binary log.
    void Replay(const std::vector<std::string>& baseline, const std::vector<const Fragment*>& fs) {
        CMySQLSession r;
        r.Connector.FoundRows = 1;
        ASSERT_OPEN_SESSION(r, kSlowPrefix);
        ASSERT_EQ(r.Execute("SET SESSION sql_log_bin = 0"), kSessionOk);
        ASSERT_EQ(r.Execute("DROP DATABASE IF EXISTS `" + db + "`"), kSessionOk);
        ASSERT_EQ(r.Execute("CREATE DATABASE `" + db + "`"), kSessionOk);
        ASSERT_EQ(r.SelectDatabase(db), kDatabaseSelected);
        for (const std::string& sql : baseline)
            ASSERT_EQ(r.Execute(sql), kSessionOk) << sql;
        for (const Fragment* f : fs) {
            std::vector<std::string> statements;
            for (std::string line : f->sink.lines) {
                ASSERT_TRUE(line.size() >= 3 && line.compare(line.size() - 3, 3, ";\r\n") == 0)
                    << line;
                line.resize(line.size() - 3);
                statements.push_back(line);
            }
            ASSERT_NO_FATAL_FAILURE(binlogtest::Replay(r, statements));
        }
    }

    static int64_t ProgressSum(const RecordingSink& sink, int kind) {
        int64_t sum = 0;
        for (const auto& [k, amount] : sink.progress)
            sum += k == kind ? amount : 0;
        return sum;
    }

    static std::string Text(const Fragment& f) {
        return std::accumulate(f.sink.lines.begin(), f.sink.lines.end(), std::string());
    }

    void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

    std::string db;
    std::string savedTz_;
    bool hadTz_ = false;
};

class BinlogBackupFormats : public BinlogBackup,
                            public ::testing::WithParamInterface<const char*> {};

// The whole road: baseline, changes of every kind with a log flush in between, a fragment of
// [T0, T1) in the task's time model, replayed on the baseline.
TEST_P(BinlogBackupFormats, FragmentReplaysOntoTheBaseline) {
    Exec(std::string("SET SESSION binlog_format = '") + GetParam() + "'");
    int32_t hours = 0;
    ASSERT_EQ(GetTimeZoneHours(hours), 0);
    ASSERT_NO_FATAL_FAILURE(Run(kBaseline));
    NextSecond();
    const int64_t t0 = TaskNow(hours);
    ASSERT_NO_FATAL_FAILURE(Run(Workload()));
    NextSecond();
    const int64_t t1 = TaskNow(hours);
    const std::vector<std::string> source = Snapshot(s, db);

    Fragment f;
    ASSERT_NO_FATAL_FAILURE(Backup(f, t0, t1, hours));
    ASSERT_EQ(f.rc, 0) << ::testing::PrintToString(f.sink.Failures());
    EXPECT_EQ(f.sink.Failures(), (std::vector<std::pair<int, std::string>>{}));
    EXPECT_THAT(f.sink.lines.front(),
                ::testing::StartsWith("/*!40019 SET @OLD_COMPLETION_TYPE=@@COMPLETION_TYPE"));
    EXPECT_EQ(f.sink.lines.back(), "/*!40019 SET COMPLETION_TYPE = @OLD_COMPLETION_TYPE */;\r\n");
    EXPECT_FALSE(f.range.End.Empty());
    EXPECT_EQ(ProgressSum(f.sink, 0), t1 - t0);
    EXPECT_EQ(ProgressSum(f.sink, 1), t1 - t0);

    ASSERT_NO_FATAL_FAILURE(Replay(kBaseline, {&f}));
    EXPECT_EQ(SnapshotDifference(source, Snapshot(s, db)), "");
}

// The server's own log files converted from disk (CBinlogFileConverter, what brisklyn-bench
// binlog-file runs) give exactly the statements of the backup that reads the same range over
// the replication protocol. One change is written under a collation the built-in table lacks:
// the stream's decoder converts it only when the backup has read the server's collations
// before the stream starts.
TEST_P(BinlogBackupFormats, FilesFromDiskGiveTheStatementsOfTheStream) {
    Exec(std::string("SET SESSION binlog_format = '") + GetParam() + "'");
    Exec("FLUSH LOGS");
    std::string first;
    ASSERT_EQ(s.Dumper.GetMasterLogFile(first), 0);
    ASSERT_NO_FATAL_FAILURE(Run(kBaseline));
    ASSERT_NO_FATAL_FAILURE(Run(Workload()));  // moves to a new file halfway
    ASSERT_NO_FATAL_FAILURE(Run({"SET SESSION collation_connection = 'latin1_swedish_nopad_ci'",
                                 "INSERT INTO m VALUES (9, 'nopad')"}));
    Exec("FLUSH LOGS");

    Fragment network;
    network.range.Resume = {first, 4};
    const int64_t now = std::time(nullptr);
    ASSERT_NO_FATAL_FAILURE(Backup(network, 0, now + 86400, 0, true));
    ASSERT_EQ(network.rc, 0) << ::testing::PrintToString(network.sink.Failures());
    EXPECT_THAT(Text(network),
                ::testing::HasSubstr("SET @@session.collation_connection=latin1_swedish_nopad_ci"));

    std::string base;
    ASSERT_EQ(s.QuerySingleValue("SELECT @@log_bin_basename", base), 0);
    const std::string folder = base.substr(0, base.rfind('/') + 1);
    std::vector<std::string> files;
    ASSERT_EQ(s.Execute("SHOW BINARY LOGS", ExecuteResults::Keep), kSessionOk);
    if (MYSQL_RES* list = mysql_use_result(s.Handle())) {
        while (MYSQL_ROW row = mysql_fetch_row(list)) {
            if (CompareBinlogPositions({row[0], 0}, {first, 0}) >= 0)
                files.push_back(folder + row[0]);
        }
        mysql_free_result(list);
    }
    ASSERT_EQ(files.size(), 3u);  // the workload's and the closing flush

    CMySQLDumper dumper;
    RecordingSink fromFiles;
    CBackupObjectsBlock options;
    options.AdvancedSettings.ContinueEvenIfError = 0;
    dumper.Options = options.AdvancedSettings;
    dumper.Sink = &fromFiles;
    dumper.AppendDelimiter = 1;
    dumper.LineEnd = "\r\n";
    CBinlogFileConverter converter(dumper);
    CServerCollations collations;
    ASSERT_EQ(collations.Load(s.Handle()), 0);
    converter.Decoder.SetServerCollations(std::move(collations));
    // The source as the stream's backup asks it (the tables' keys, system versioning).
    CBinlogSourceConnection source(s.Handle());
    converter.Decoder.SetSource(&source);
    // Where the log changed the tables, as the stream's backup read it.
    CBinlogTableChanges changes;
    binlogtest::ScanLogFiles(s, binlogtest::LogFilesFrom(s, first), changes);
    converter.Decoder.SetTableChanges(&changes);
    ASSERT_EQ(converter.EmitOpening(), 0);
    for (const std::string& file : files)
        ASSERT_EQ(converter.ConvertFile(file, s.Handle()), 0) << converter.LastProblem.Reason;
    ASSERT_EQ(converter.EmitClosing(), 0);

    EXPECT_EQ(fromFiles.lines, network.sink.lines);
}

INSTANTIATE_TEST_SUITE_P(Formats, BinlogBackupFormats, ::testing::Values("ROW", "MIXED"));

// The server keeps its clock at +08:00 while this computer is elsewhere (a whole-hour zone
// and a half-hour zone): the task's times are read in this computer's offset, the log's times
// are UTC, and nothing may be lost or repeated between them.
TEST_F(BinlogBackup, ServerAndClientInDifferentZones) {
    Exec("SET GLOBAL time_zone = '+08:00'");
    for (const char* zone : {"<-05>5", "<+0930>-9:30"}) {
        SCOPED_TRACE(zone);
        UseZone(zone);
        int32_t hours = 0;
        ASSERT_EQ(GetTimeZoneHours(hours), 0);
        CMySQLSession writer;  // a new session takes the server's new zone
        ASSERT_OPEN_SESSION(writer, kSlowPrefix);
        ASSERT_EQ(writer.SelectDatabase(db), kDatabaseSelected);
        ASSERT_EQ(writer.Execute("SET SESSION binlog_format = 'MIXED'"), kSessionOk);
        ASSERT_EQ(writer.Execute("DROP TABLE IF EXISTS z"), kSessionOk);
        const std::vector<std::string> baseline = {
            "CREATE TABLE z (id INT PRIMARY KEY, at DATETIME, ts TIMESTAMP NULL DEFAULT "
            "CURRENT_TIMESTAMP, zone VARCHAR(10))",
            "INSERT INTO z (id, at, ts, zone) VALUES (1, '2020-02-02 02:02:02', "
            "'2020-02-02 02:02:02', 'base')"};
        for (const std::string& sql : baseline)
            ASSERT_EQ(writer.Execute(sql), kSessionOk) << sql;
        NextSecond();
        const int64_t t0 = TaskNow(hours);
        for (const char* sql :
             {"INSERT INTO z (id, at, zone) VALUES (2, NOW(), @@time_zone)",
              "UPDATE z SET at = at - INTERVAL 1 DAY, ts = ts + INTERVAL 1 HOUR WHERE id = 1",
              "INSERT INTO z (id, at) SELECT 3, FROM_UNIXTIME(UNIX_TIMESTAMP())"}) {
            ASSERT_EQ(writer.Execute(sql), kSessionOk) << sql;
        }
        NextSecond();
        const int64_t t1 = TaskNow(hours);
        const std::vector<std::string> source = Snapshot(s, db);

        Fragment f;
        ASSERT_NO_FATAL_FAILURE(Backup(f, t0, t1, hours));
        ASSERT_EQ(f.rc, 0) << ::testing::PrintToString(f.sink.Failures());
        ASSERT_NO_FATAL_FAILURE(Replay(baseline, {&f}));
        EXPECT_EQ(SnapshotDifference(source, Snapshot(s, db)), "");
        // The same range moved by an hour misses the changes or takes the baseline again.
        Fragment late;
        ASSERT_NO_FATAL_FAILURE(Backup(late, t0 + 3600, t1 + 3600, hours));
        EXPECT_EQ(late.rc, 0);
        EXPECT_THAT(Text(late), ::testing::Not(::testing::HasSubstr("INSERT INTO z")));
    }
}

// Events with chosen times (SET TIMESTAMP, days ahead so that nothing else in the log comes
// near them) show the window rule: a range starts at the first transaction at or after its
// start and stops before the first one at or after its end; between the two everything is
// taken in log order, also a transaction whose time lies before the start.
TEST_F(BinlogBackup, RangesStartAndStopAtTransactions) {
    Exec("FLUSH LOGS");  // the made-up times stay in a file of their own
    // Later ranges must not start in the file that holds them, whatever happens here.
    struct FlushAtExit {
        CMySQLSession& session;
        ~FlushAtExit() { session.Execute("FLUSH LOGS"); }
    } flushAtExit{s};
    Exec("SET SESSION binlog_format = 'STATEMENT'");
    Exec("CREATE TABLE w (id INT PRIMARY KEY)");
    const int64_t base = static_cast<int64_t>(std::time(nullptr)) + 10 * 86400;
    const std::pair<int64_t, int> writes[] = {{0, 101}, {10, 102}, {20, 103}, {5, 104}, {30, 105}};
    for (const auto& [offset, id] : writes) {
        Exec("SET TIMESTAMP = " + std::to_string(base + offset));
        Exec("BEGIN");
        Exec("INSERT INTO w VALUES (" + std::to_string(id) + ")");
        Exec("INSERT INTO w VALUES (" + std::to_string(id + 1000) + ")");
        Exec("COMMIT");
    }
    Exec("SET TIMESTAMP = DEFAULT");

    auto ids = [](const Fragment& f) {
        std::vector<int> out;
        for (int id : {101, 102, 103, 104, 105}) {
            if (Text(f).find("INSERT INTO w VALUES (" + std::to_string(id) + ")") !=
                std::string::npos)
                out.push_back(id);
        }
        return out;
    };
    struct Case {
        int64_t from, to;
        std::vector<int> expected;
    } cases[] = {
        {0, 10, {101}},
        {10, 30, {102, 103, 104}},
        {0, 30, {101, 102, 103, 104}},
        {30, 31, {105}},
        {1, 11, {102}},        // 103 (at +20) ends it before 104 (at +5)
        {11, 30, {103, 104}},  // 104 lies before the start but after 103 in the log
        {10, 10, {}},
        {100, 200, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
        Fragment f;
        ASSERT_NO_FATAL_FAILURE(Backup(f, base + c.from, base + c.to, 0, true));
        ASSERT_EQ(f.rc, 0) << ::testing::PrintToString(f.sink.Failures());
        EXPECT_EQ(ids(f), c.expected);
        // The two statements of a transaction always travel together.
        for (int id : ids(f))
            EXPECT_THAT(Text(f), ::testing::HasSubstr("VALUES (" + std::to_string(id + 1000)));
        EXPECT_EQ(ProgressSum(f.sink, 1), c.to - c.from);
        const int days = static_cast<int>(
            std::count_if(f.sink.events.begin(), f.sink.events.end(),
                          [](const auto& e) { return e.first == kEventBinlogDay; }));
        EXPECT_EQ(days, c.expected.empty() ? 0 : 1);
    }

    // [0,10) ends where [10,30) begins: resuming there gives the same transactions.
    Fragment first, resumed, byTime;
    ASSERT_NO_FATAL_FAILURE(Backup(first, base, base + 10, 0, true));
    ASSERT_EQ(first.rc, 0);
    resumed.range.Resume = first.range.End;
    ASSERT_NO_FATAL_FAILURE(Backup(resumed, base, base + 30, 0, true));
    ASSERT_EQ(resumed.rc, 0);
    EXPECT_EQ(ids(resumed), (std::vector<int>{102, 103, 104}));
    ASSERT_NO_FATAL_FAILURE(Backup(byTime, base + 10, base + 30, 0, true));
    EXPECT_EQ(Text(resumed), Text(byTime));
    EXPECT_EQ(resumed.range.End, byTime.range.End);
}

// Two fragments chained by the position where the first ended equal one fragment of the
// whole range, although a statement that began before the first fragment's end committed only
// after the first fragment was taken.
TEST_F(BinlogBackup, ChainedFragmentsEqualOne) {
    Exec("SET SESSION binlog_format = 'ROW'");
    int32_t hours = 0;
    ASSERT_EQ(GetTimeZoneHours(hours), 0);
    const std::vector<std::string> baseline = {
        "CREATE TABLE c (id INT PRIMARY KEY, v VARCHAR(20), n INT) ENGINE=InnoDB",
        "INSERT INTO c VALUES (1, 'one', 1), (2, 'two', 2)"};
    ASSERT_NO_FATAL_FAILURE(Run(baseline));
    NextSecond();
    const int64_t t0 = TaskNow(hours);
    ASSERT_NO_FATAL_FAILURE(Run({"INSERT INTO c VALUES (3, 'three', 3)", "BEGIN",
                                 "UPDATE c SET n = n * 10", "DELETE FROM c WHERE id = 1", "COMMIT",
                                 "FLUSH LOGS", "INSERT INTO c VALUES (4, 'four', 4)"}));
    // A slow statement starts now and commits after the first fragment has been taken.
    std::thread slow([this] {
        CMySQLSession other;
        ASSERT_OPEN_SESSION(other, kSlowPrefix);
        ASSERT_EQ(other.SelectDatabase(db), kDatabaseSelected);
        ASSERT_EQ(other.Execute("SET SESSION binlog_format = 'ROW'"), kSessionOk);
        ASSERT_EQ(other.Execute("INSERT INTO c SELECT 100, 'late', SLEEP(3)"), kSessionOk);
    });
    NextSecond();
    const int64_t t1 = TaskNow(hours);
    Fragment first;
    ASSERT_NO_FATAL_FAILURE(Backup(first, t0, t1, hours));
    slow.join();
    ASSERT_NO_FATAL_FAILURE(Run(
        {"UPDATE c SET v = CONCAT(v, '!') WHERE id > 2", "INSERT INTO c VALUES (5, 'five', 5)"}));
    NextSecond();
    const int64_t t2 = TaskNow(hours);
    const std::vector<std::string> source = Snapshot(s, db);
    ASSERT_EQ(first.rc, 0) << ::testing::PrintToString(first.sink.Failures());

    Fragment second;
    second.range.Resume = first.range.End;
    ASSERT_NO_FATAL_FAILURE(Backup(second, t1, t2, hours));
    ASSERT_EQ(second.rc, 0) << ::testing::PrintToString(second.sink.Failures());
    EXPECT_THAT(Text(first), ::testing::Not(::testing::HasSubstr("6C617465")));  // 'late'
    EXPECT_THAT(Text(second), ::testing::HasSubstr("6C617465"));
    ASSERT_NO_FATAL_FAILURE(Replay(baseline, {&first, &second}));
    EXPECT_EQ(SnapshotDifference(source, Snapshot(s, db)), "");

    Fragment whole;
    ASSERT_NO_FATAL_FAILURE(Backup(whole, t0, t2, hours));
    ASSERT_EQ(whole.rc, 0);
    EXPECT_EQ(whole.range.End, second.range.End);
    ASSERT_NO_FATAL_FAILURE(Replay(baseline, {&whole}));
    EXPECT_EQ(SnapshotDifference(source, Snapshot(s, db)), "");

    // Chained by times only, [t0,t1) + [t1,t2) read from the finished log meet at the same
    // transaction as well.
    Fragment a, b;
    ASSERT_NO_FATAL_FAILURE(Backup(a, t0, t1, hours));
    ASSERT_NO_FATAL_FAILURE(Backup(b, t1, t2, hours));
    ASSERT_EQ(a.rc, 0);
    ASSERT_EQ(b.rc, 0);
    ASSERT_NO_FATAL_FAILURE(Replay(baseline, {&a, &b}));
    EXPECT_EQ(SnapshotDifference(source, Snapshot(s, db)), "");
}

// A log that cannot be read fails the backup: never an empty fragment reported as done.
TEST_F(BinlogBackup, UnreadableLogFails) {
    using Events = std::vector<std::pair<int, std::string>>;
    {
        Fragment f;  // a file that is not there (purged)
        f.range.Resume = {"mysql-bin.999999", 4};
        ASSERT_NO_FATAL_FAILURE(Backup(f, 0, std::time(nullptr), 0, true));
        EXPECT_EQ(f.rc, 1);
        ASSERT_EQ(f.sink.Failures().size(), 1u);
        EXPECT_EQ(f.sink.Failures()[0].first, kEventFailBinlogFile);
        EXPECT_THAT(f.sink.Failures()[0].second, ::testing::StartsWith("mysql-bin.999999: "));
        EXPECT_TRUE(f.range.End.Empty());
    }
    {
        Fragment f;  // a position inside an event
        std::string file;
        ASSERT_EQ(s.Dumper.GetMasterLogFile(file), 0);
        f.range.Resume = {file, 5};
        ASSERT_NO_FATAL_FAILURE(Backup(f, 0, std::time(nullptr), 0, true));
        EXPECT_EQ(f.rc, 1);
        EXPECT_EQ(f.sink.Failures().size(), 1u);
    }
    {
        // Older files purged: the log no longer reaches back to the start of the range.
        Exec("FLUSH LOGS");
        std::string newest, oldest;
        ASSERT_EQ(s.Dumper.GetMasterLogFile(newest), 0);
        for (int attempt = 0; attempt < 50 && oldest != newest; ++attempt) {
            // MariaDB keeps a log until its checkpoint, written just after the flush.
            ASSERT_EQ(s.Dumper.PurgeMasterLogs(newest), 0);
            ASSERT_EQ(s.QuerySingleValue("SHOW BINARY LOGS", oldest), 0);
            if (oldest != newest)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_EQ(oldest, newest);
        Fragment f;
        const int64_t now = std::time(nullptr);
        ASSERT_NO_FATAL_FAILURE(Backup(f, now - 86400, now, 0, true));
        EXPECT_EQ(f.rc, 1);
        ASSERT_EQ(f.sink.Failures().size(), 1u);
        EXPECT_THAT(f.sink.Failures()[0].second, ::testing::HasSubstr("purged"));
    }
    {
        // A user who may not read the log.
        Exec("DROP USER IF EXISTS 'binlog_reader'@'%'");
        Exec("CREATE USER 'binlog_reader'@'%' IDENTIFIED BY 'Reader-1'");
        Exec("GRANT SELECT ON `" + db + "`.* TO 'binlog_reader'@'%'");
        CConnectionBlock settings = testserver::Connection(kSlowPrefix);
        settings.Username = "binlog_reader";
        settings.Password = "Reader-1";
        settings.ResolveCharsetChoice();
        CMySQLSession limited;
        ASSERT_EQ(limited.Open(settings), kSessionOk);
        RecordingSink sink;
        CBackupObjectsBlock options;
        options.AdvancedSettings.ContinueEvenIfError = 1;  // not even then
        options.AdvancedSettings.SetTimeZoneAsUTC = 0;
        const int rc = limited.BackupFromBinlog(0, std::time(nullptr), 0, &sink, 1, options);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(sink.Failures(), (Events{{kEventFailGetBinlog, "get binlog"}}));
        EXPECT_EQ(sink.lines, std::vector<std::string>{});
        Exec("DROP USER 'binlog_reader'@'%'");
    }
}

// A server without a binary log: the backup fails instead of giving an empty fragment.
TEST(BinlogBackupWithoutLog, BinaryLoggingOffFails) {
    const testserver::ServerWithoutBinaryLog server("_nolog", 5, "BRISKLYN_NOLOG");
    ASSERT_TRUE(server.Started());
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session, "BRISKLYN_NOLOG");
    std::string logBin;
    ASSERT_EQ(session.QuerySingleValue("SELECT @@log_bin", logBin), 0);
    ASSERT_EQ(logBin, "0");
    for (const int continueOnError : {0, 1}) {
        RecordingSink sink;
        CBackupObjectsBlock options;
        options.AdvancedSettings.ContinueEvenIfError = continueOnError;
        const int64_t now = std::time(nullptr);
        EXPECT_EQ(session.BackupFromBinlogUtc(now - 3600, now, &sink, 1, options), 1);
        EXPECT_EQ(sink.Failures(),
                  (std::vector<std::pair<int, std::string>>{{kEventFailGetBinlog, "get binlog"}}));
        EXPECT_EQ(sink.lines, std::vector<std::string>{});
    }
}

// A sink that says stop ends the run with 2, wherever it says it, and the session gets its
// variables back. The range holds a known change, and its start lies after the creation of
// the oldest file still kept, so the run reaches each place a sink can stop it.
TEST_F(BinlogBackup, SinkStopsTheRun) {
    auto serverNow = [this]() {
        std::string now;
        EXPECT_EQ(s.QuerySingleValue("SELECT UNIX_TIMESTAMP()", now), 0);
        return std::stoll(now);
    };
    Exec("FLUSH LOGS");
    NextSecond();
    const int64_t start = serverNow();
    Exec("SET SESSION binlog_format = 'STATEMENT'");
    Exec("CREATE TABLE k (id INT PRIMARY KEY)");
    Exec("INSERT INTO k VALUES (42)");
    NextSecond();
    const int64_t end = serverNow();
    auto run = [&](RecordingSink& sink, CMySQLSession& b) {
        CBackupObjectsBlock options;
        options.AdvancedSettings.ContinueEvenIfError = 0;
        return b.BackupFromBinlogUtc(start, end, &sink, 1, options);
    };

    // The whole run, to know how many statements and progress calls it makes.
    RecordingSink whole;
    {
        CMySQLSession b;
        ASSERT_OPEN_SESSION(b, kSlowPrefix);
        ASSERT_EQ(run(whole, b), 0) << ::testing::PrintToString(whole.Failures());
    }
    const auto insert =
        std::find(whole.lines.begin(), whole.lines.end(), "INSERT INTO k VALUES (42);\r\n");
    ASSERT_NE(insert, whole.lines.end()) << ::testing::PrintToString(whole.lines);
    const auto before = static_cast<size_t>(insert - whole.lines.begin());
    const int statements = whole.sqlCalls;
    const int polls = whole.progressCalls;

    struct Case {
        const char* where;
        int sql, progress;
        size_t lines;  // statements the sink took before it stopped the run
    } cases[] = {
        {"total progress", 0, 1, 0},
        {"first-file search", 0, 2, 0},
        {"opening statement", 1, 0, 0},
        {"converted statement", static_cast<int>(before) + 1, 0, before},
        {"last progress step", 0, polls, static_cast<size_t>(statements)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        CMySQLSession b;
        ASSERT_OPEN_SESSION(b, kSlowPrefix);
        RecordingSink sink;
        sink.stopAtSql = c.sql;
        sink.stopAtProgress = c.progress;
        EXPECT_EQ(run(sink, b), 2) << ::testing::PrintToString(sink.Failures());
        EXPECT_EQ(sink.lines.size(), c.lines);
        EXPECT_EQ(sink.Failures(), (std::vector<std::pair<int, std::string>>{}));
        std::string notes, unique;
        ASSERT_EQ(b.QuerySingleValue("SELECT @@SQL_NOTES", notes), 0);
        ASSERT_EQ(b.QuerySingleValue("SELECT @@UNIQUE_CHECKS", unique), 0);
        EXPECT_EQ(notes, "1");
        EXPECT_EQ(unique, "1");
    }
}

}  // namespace
