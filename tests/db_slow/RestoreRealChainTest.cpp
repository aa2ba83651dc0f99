// A restore of a real chain on the group's private server: a full backup written by
// mariadb-dump and two incremental fragments written by the binary-log backup, each in a file
// with the file writer's header. Restored from shuffled files and from every archive form, it
// must give the source's tables back. The fragments read the server's whole binary log, hence
// this group, whose tests take turns on their server.
#include <gtest/gtest.h>
#include <mysql.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "datafiles/DataFolder.h"
#include "datafiles/RecordQueue.h"
#include "engine/binlog/BinlogBackup.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/BackupFileSet.h"
#include "model/TimeHelpers.h"
#include "support/BackupFiles.h"
#include "support/BinlogReplay.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/SlowServer.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/TestServer.h"
#include "tasks/drivers/RestoreFromFilesDriver.h"

namespace {

namespace fs = std::filesystem;
using testserver::kSlowPrefix;
using testsupport::DrainLogQueues;
using testsupport::FileItem;
using testsupport::ReadBytes;
using testsupport::ZipLock;

// Header times one hour apart, so 1700000000, 1700003600 and 1700007200. They go only into the
// file specs, where each increment also repeats the name and time of the file before it. The
// binary-log range is not taken from them but from the server's clock and the log positions.
constexpr int64_t kFullTime = 1700000000;
constexpr int64_t kInc1Time = kFullTime + 3600;
constexpr int64_t kInc2Time = kFullTime + 7200;

// One database serves as source and then as destination: the tests fill it through the session,
// record its state, drop it and restore it on the same server. The expected state must therefore
// be taken before the first drop.
class RestoreRealChain : public testserver::SlowServerTest {
  protected:
    // The base set-up comes first because the statements below need its session. Selecting the
    // database lets the test's statements name their tables without a qualifier. The data folder
    // is global, so it is pointed at this test's temporary folder before a task runs, and log
    // lines left from earlier are drained.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SlowServerTest::SetUp());
        db = testserver::UniqueDatabaseName();
        Exec("DROP DATABASE IF EXISTS `" + db + "`");
        Exec("CREATE DATABASE `" + db + "`");
        ASSERT_EQ(s.SelectDatabase(db), kDatabaseSelected);
        fs::create_directories(root / "data/Temp");
        g_DataFolder.Set(root / "data/");
        DrainLogQueues();
    }
    void TearDown() override {
        s.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        DrainLogQueues();
    }

    // What the test database holds: each table's checksum and the objects that are no tables.
    std::vector<std::string> State() {
        // Table u exists only after the second increment. CHECKSUM TABLE gives NULL for a missing
        // table rather than an error, so the same list also describes the state at the full
        // backup.
        std::vector<std::string> state;
        for (const char* table : {"t", "m", "u"})
            state.push_back(std::string(table) + " " +
                            binlogtest::QueryValue(
                                s, "CHECKSUM TABLE `" + db + "`.`" + table + "` EXTENDED", 1));
        // Only the names are compared here, not the definitions. GROUP_CONCAT without GROUP BY
        // gives one row even when nothing matches, so each query has a value to read.
        for (const char* query :
             {"SELECT GROUP_CONCAT(TRIGGER_NAME) FROM information_schema.TRIGGERS WHERE "
              "TRIGGER_SCHEMA = '@db'",
              "SELECT GROUP_CONCAT(TABLE_NAME) FROM information_schema.VIEWS WHERE "
              "TABLE_SCHEMA = '@db'",
              "SELECT GROUP_CONCAT(ROUTINE_NAME) FROM information_schema.ROUTINES WHERE "
              "ROUTINE_SCHEMA = '@db'"}) {
            std::string sql = query;
            // Replaces the first placeholder only, which is enough because each query holds
            // exactly one.
            sql.replace(sql.find("@db"), 3, db);
            state.push_back(binlogtest::QueryValue(s, sql));
        }
        return state;
    }

    // The test database as mariadb-dump writes it, CREATE DATABASE and USE included.
    std::string Dump() {
        // The password travels in the environment instead of the arguments. Without --no-defaults
        // the machine's option files could change the dump, and without --routines the procedure
        // would be left out of it.
        const CConnectionBlock c = testserver::Connection(kSlowPrefix);
        const std::string command = "MYSQL_PWD='" + c.Password +
                                    "' /usr/bin/mariadb-dump --no-defaults --single-transaction "
                                    "--routines --skip-dump-date -h " +
                                    c.Host + " -P " + std::to_string(c.Port) + " -u " + c.Username +
                                    " --databases " + db;
        std::string out;
        // Only standard output is captured. If the pipe can't be opened the result is empty, which
        // the test rejects before it writes the file.
        FILE* pipe = ::popen(command.c_str(), "r");
        if (pipe == nullptr)
            return out;
        char buffer[4096];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        // pclose gives a wait status, not an exit code, so both a normal exit and code 0 are
        // checked. A dump cut short by an error would otherwise pass as a full backup.
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        return out;
    }

    // An incremental fragment of everything the log holds after `resume`, written by the
    // binary-log backup through the file writer, as a backup run writes it.
    void Fragment(const testsupport::BackupFileSpec& spec, const CBinlogPosition& resume,
                  CBinlogPosition& end) {
        CMySQLSession b;
        ASSERT_OPEN_SESSION(b, kSlowPrefix);
        int32_t hours = 0;
        ASSERT_EQ(GetTimeZoneHours(hours), 0);
        int64_t now = 0;
        ASSERT_EQ(b.GetServerNow(hours, now), 0);
        testsupport::BackupFileWriter writer(spec);
        ASSERT_TRUE(writer.Open(chain));
        CBackupObjectsBlock options;
        options.AdvancedSettings.ContinueEvenIfError = 0;
        // The resume position decides where the fragment starts. The time window, one hour either
        // side of the server's present time, is just wide enough not to cut off the test's own
        // changes.
        CBinlogRange range;
        range.Resume = resume;
        ASSERT_EQ(
            b.BackupFromBinlog(now - 3600, now + 3600, hours, &writer.Sink(), 1, options, &range),
            0);
        ASSERT_TRUE(writer.Close());
        EXPECT_EQ(writer.Errors(), "");
        // The end position is where the next fragment resumes, so an empty one would break the
        // chain. It goes back through a parameter because the ASSERT macros need a function
        // returning void.
        ASSERT_FALSE(range.End.Empty());
        end = range.End;
    }

    CBinlogPosition Position() {
        const binlogtest::LogPosition p = binlogtest::CurrentPosition(s);
        return {p.file, p.position};
    }

    int Restore(std::vector<CSourceFileItem> files) {
        CTaskRecord task;
        task.ID = 9;
        task.Name = "restore";
        task.Type = kTaskRestoreFromFiles;
        task.DestinationServer = testserver::Connection(kSlowPrefix);
        // With errors not passed over, a run that succeeds also shows that no statement of the
        // chain was refused.
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
        task.SoureBackupList = std::move(files);
        CTaskItemList list;
        CTaskHost host(list);
        auto item = std::make_shared<CTaskListItem>(task);
        CTaskWorkerParam run(&host, item, 1);
        // The item holds a plain pointer to this local object, so it is cleared after the run,
        // before the object goes out of scope.
        item->WorkerParam = &run;
        const int rc = RestoreFromFilesTask(errors, host, *item, run);
        item->WorkerParam = nullptr;
        DrainLogQueues();
        return rc;
    }

    static CSourceFileItem Item(const std::string& path, const std::string& password = "") {
        CSourceFileItem item;
        DetectBackupFileKind(path, item);
        item.Password = password;
        return item;
    }

    testsupport::TempFolder root;
    // Initialised from root, so it must stay declared after it.
    std::string chain = root / "chain/";
    std::string db;
    std::string errors;
};

TEST_F(RestoreRealChain, RestoresEqualToTheSourceFromFilesAndArchives) {
    // The values cover what a text round trip can spoil: every byte in a BLOB, NULL beside an
    // empty string, microseconds, and both utf8mb4 and latin1 text, across InnoDB and MyISAM.
    ASSERT_NO_FATAL_FAILURE(Run({
        "CREATE TABLE t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(50) CHARACTER SET utf8mb4, "
        "b BLOB, d DECIMAL(20,6), at DATETIME(6) NULL) ENGINE=InnoDB",
        "CREATE TABLE m (k INT PRIMARY KEY, v VARCHAR(20) CHARACTER SET latin1) ENGINE=MyISAM",
        "INSERT INTO t (v, b, d, at) VALUES ('one', " + roundtrip::AllBytesHex() +
            ", 1.5, '2001-01-01 00:00:00.5'), ('two', NULL, -2, NULL), "
            "(_utf8mb4 0x7472C3AA73, '', 0, '2020-02-29 23:59:59.999999')",
        "INSERT INTO m VALUES (1, 'a'), (2, _latin1 0xE9)",
        // Idempotent, so a replayed change that fires it again changes nothing more.
        "CREATE TRIGGER t_lower BEFORE INSERT ON t FOR EACH ROW SET NEW.v = LOWER(NEW.v)",
        "CREATE VIEW vt AS SELECT id, v FROM t",
        "CREATE PROCEDURE p() SELECT COUNT(*) FROM t",
    }));
    const std::string dump = Dump();
    ASSERT_FALSE(dump.empty());
    // Taken with no write since the dump, so the first fragment starts exactly where the full
    // backup ends: nothing is lost or applied twice.
    const CBinlogPosition afterFull = Position();
    const std::vector<std::string> atFull = State();
    ASSERT_TRUE(testsupport::WriteBackupFile(chain, {"full.sql", 0, kFullTime, "", 0}, dump));

    // Row events: 'one' becomes 'one+1', the NULL blob of row 2 stays NULL, and m is left with
    // keys 2 and 3.
    ASSERT_NO_FATAL_FAILURE(Run({
        "SET SESSION binlog_format = 'ROW'",
        "INSERT INTO t (v, b, d) VALUES ('AFTER FULL', 0x0102, 3.25)",
        "UPDATE t SET v = CONCAT(v, '+1'), b = REVERSE(b) WHERE id <= 2",
        "DELETE FROM m WHERE k = 1",
        "INSERT INTO m VALUES (3, 'c')",
    }));
    CBinlogPosition afterInc1;
    ASSERT_NO_FATAL_FAILURE(
        Fragment({"inc1.sql", 1, kInc1Time, "full.sql", kFullTime}, afterFull, afterInc1));

    // Statement events, where NOW(6) must give the original time again on replay. In m the new
    // column starts at 7; the update then sets it to 30 for key 3, while key 2 keeps 7.
    ASSERT_NO_FATAL_FAILURE(Run({
        "SET SESSION binlog_format = 'STATEMENT'",
        "BEGIN",
        "UPDATE t SET d = d * 2",
        "INSERT INTO t (v, at) VALUES ('Second', NOW(6))",
        "COMMIT",
        "ALTER TABLE m ADD COLUMN w INT NOT NULL DEFAULT 7",
        "UPDATE m SET w = k * 10 WHERE k > 2",
        "CREATE TABLE u (a INT PRIMARY KEY, s VARCHAR(10))",
        "INSERT INTO u VALUES (1, 'x'), (2, NULL)",
    }));
    CBinlogPosition afterInc2;
    ASSERT_NO_FATAL_FAILURE(
        Fragment({"inc2.sql", 1, kInc2Time, "inc1.sql", kInc1Time}, afterInc1, afterInc2));
    const std::vector<std::string> source = State();
    // If the increments had changed nothing, a restore of the full backup alone would pass every
    // case.
    ASSERT_NE(source, atFull);

    // Newest first, so the archives too hold the chain out of order.
    std::vector<testsupport::ArchiveItem> entries;
    for (const char* name : {"inc2.sql", "inc1.sql", "full.sql"})
        entries.push_back(FileItem(name, ReadBytes(chain + name)));
    const std::string packed = root / "packed/";
    fs::create_directories(packed);
    ASSERT_TRUE(
        testsupport::WriteZip(packed + "trad.zip", entries, ZipLock::kTraditional, "pa ss"));
    ASSERT_TRUE(testsupport::WriteZip(packed + "aes.zip", entries, ZipLock::kAes256, "pa ss"));
    ASSERT_TRUE(testsupport::WriteTarGz(packed + "chain.tar.gz", entries));
    testsupport::WriteBytes(packed + "full.sql.gz",
                            testsupport::GzipBytes(ReadBytes(chain + "full.sql")));
    // The gzip case holds the full backup alone and so expects the earlier state. The expected
    // states are references to locals that outlive the array.
    struct Case {
        const char* what;
        std::vector<CSourceFileItem> files;
        const std::vector<std::string>& expected;
    } cases[] = {
        {"files in shuffled order",
         {Item(chain + "inc1.sql"), Item(chain + "inc2.sql"), Item(chain + "full.sql")},
         source},
        {"ZIP, traditional password", {Item(packed + "trad.zip", "pa ss")}, source},
        {"ZIP, AES password", {Item(packed + "aes.zip", "pa ss")}, source},
        {"TAR.GZ", {Item(packed + "chain.tar.gz")}, source},
        {"the full backup gzip-compressed", {Item(packed + "full.sql.gz")}, atFull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Dropping the database makes each case rebuild everything, with nothing left over from
        // the case before. State() qualifies its table names, so it works although the session's
        // selected database is gone.
        ASSERT_NO_FATAL_FAILURE(Exec("DROP DATABASE `" + db + "`"));
        EXPECT_EQ(Restore(c.files), kTaskRunSucceeded) << errors;
        EXPECT_EQ(State(), c.expected);
        // Whatever a run unpacked must be gone from the temporary folder when it ends.
        EXPECT_EQ(testsupport::ListTree(root / "data/Temp"), std::vector<std::string>{});
    }
}

}  // namespace
