// "Restore from the backup files" against the test server, on small chains of backup files
// that carry the file writer's real header around hand-written SQL: the order of a chain, the
// archives and their passwords, hostile and broken archives, batches, failures and stops, and
// that no unpack folder outlives its run.
#include "tasks/drivers/RestoreFromFilesDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/DataFolder.h"
#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/BackupFileSet.h"
#include "model/FileHelpers.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "support/BackupFiles.h"
#include "support/LogQueues.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/TestServer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ArchiveItem;
using testsupport::FileItem;
using testsupport::ListTree;
using testsupport::ReadBytes;
using testsupport::TakeLogTexts;
using testsupport::WriteBytes;
using testsupport::ZipLock;

constexpr int64_t kFullTime = 1700000000;
constexpr int64_t kInc1Time = kFullTime + 3600;
constexpr int64_t kInc2Time = kFullTime + 7200;
constexpr const char* kNoTable = "<no table>";

class RestoreFromFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        Drop();
        data = root / "data/";
        fs::create_directories(data + "Temp");
        g_DataFolder.Set(data);
        saved = g_SystemOptions.Snapshot();
        TakeLogTexts();
    }
    void TearDown() override {
        Drop();
        g_SystemOptions.Assign(saved);
        TakeLogTexts();
    }
    void Drop() { session.Execute("DROP DATABASE IF EXISTS `" + db + "`"); }

    // The test's database in a hand-written body.
    std::string Sql(const std::string& body, const std::string& next = "") const {
        return ReplaceAll(ReplaceAll(body, "@next", next), "@db", db);
    }

    // A full backup and two incremental fragments, each following the one before. In chain
    // order they leave "2:b12,3:c2"; in any other order something else or nothing.
    std::string FullBody() const {
        return Sql(
            "DROP DATABASE IF EXISTS `@db`;\r\nCREATE DATABASE `@db`;\r\nUSE `@db`;\r\n"
            "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40)) ENGINE=InnoDB;\r\n"
            "DELIMITER ;;\r\n"
            "CREATE TRIGGER t_lower BEFORE INSERT ON t FOR EACH ROW BEGIN\r\n"
            "  SET NEW.v = LOWER(NEW.v);\r\nEND ;;\r\n"
            "DELIMITER ;\r\n"
            "INSERT INTO t VALUES (1, 'A'), (2, 'B');\r\n");
    }
    std::string Inc1Body() const {
        return Sql(
            "USE `@db`;\r\nUPDATE t SET v = CONCAT(v, '1');\r\n"
            "INSERT INTO t VALUES (3, 'C');\r\n");
    }
    std::string Inc2Body() const {
        return Sql(
            "USE `@db`;\r\nUPDATE t SET v = CONCAT(v, '2');\r\n"
            "DELETE FROM t WHERE id = 1;\r\n");
    }
    static testsupport::BackupFileSpec FullSpec() { return {"full.sql", 0, kFullTime, "", 0}; }
    static testsupport::BackupFileSpec Inc1Spec() {
        return {"inc1.sql", 1, kInc1Time, "full.sql", kFullTime};
    }
    static testsupport::BackupFileSpec Inc2Spec() {
        return {"inc2.sql", 1, kInc2Time, "inc1.sql", kInc1Time};
    }
    // Writes the chain into `folder`; `withFull` false leaves the full backup out.
    void WriteChain(const std::string& folder, bool withFull = true) {
        if (withFull) {
            ASSERT_TRUE(testsupport::WriteBackupFile(folder, FullSpec(), FullBody()));
        }
        ASSERT_TRUE(testsupport::WriteBackupFile(folder, Inc1Spec(), Inc1Body()));
        ASSERT_TRUE(testsupport::WriteBackupFile(folder, Inc2Spec(), Inc2Body()));
    }
    // The chain's files as archive entries, stored out of order.
    std::vector<ArchiveItem> ChainEntries() {
        const std::string folder = root / "entries/";
        WriteChain(folder);
        return {FileItem("inc2.sql", ReadBytes(folder + "inc2.sql")),
                FileItem("full.sql", ReadBytes(folder + "full.sql")),
                FileItem("inc1.sql", ReadBytes(folder + "inc1.sql"))};
    }

    static CSourceFileItem Item(const std::string& path, const std::string& password = "") {
        CSourceFileItem item;
        DetectBackupFileKind(path, item);
        item.Password = password;
        return item;
    }
    CTaskRecord Task(std::vector<CSourceFileItem> files) const {
        CTaskRecord t;
        t.ID = 5;
        t.Name = "restore";
        t.Type = kTaskRestoreFromFiles;
        t.DestinationServer = testserver::Connection();
        t.SoureBackupList = std::move(files);
        return t;
    }

    // One run of the driver; `during` (when given) runs beside it on a thread of its own.
    int Run(const CTaskRecord& task, bool stopFirst = false,
            const std::function<void(CTaskWorkerParam&)>& during = {}) {
        CTaskItemList list;
        CTaskHost host(list);
        auto item = std::make_shared<CTaskListItem>(task);
        CTaskWorkerParam run(&host, item, 1);
        item->WorkerParam = &run;
        if (stopFirst)
            run.RequestStop();
        errors = "old";
        int rc = 0;
        {
            std::jthread beside;
            if (during)
                beside = std::jthread([&] { during(run); });
            rc = RestoreFromFilesTask(errors, host, *item, run);
        }
        item->WorkerParam = nullptr;
        texts = TakeLogTexts();
        return rc;
    }

    // The rows of the test's table as "id:v,..."; kNoTable when it is not there.
    std::string Rows(const std::string& table = "t") {
        std::string v;
        if (session.QuerySingleValue(
                "SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM `" + db + "`.`" + table + "`",
                v) != 0)
            return kNoTable;
        return v;
    }
    bool DatabaseExists() {
        std::string v;
        session.QuerySingleValue(
            "SELECT COUNT(*) FROM information_schema.SCHEMATA WHERE SCHEMA_NAME = '" + db + "'", v);
        return v == "1";
    }
    std::vector<std::string> TempLeft() { return ListTree(data + "Temp"); }

    std::string Connecting() const {
        const CConnectionBlock c = testserver::Connection();
        return "Connecting to the destination MySQL server (" + c.Host + ":" +
               std::to_string(c.Port) + ")... ";
    }
    std::string Connected() {
        std::string v;
        session.GetServerVersion(v);
        return "Successfully connected to the MySQL server. MySQL version: " + v + ".";
    }

    testsupport::TempFolder root;
    CMySQLSession session;
    std::string db;
    std::string data;
    CSystemOptions saved;
    std::string errors;
    std::vector<std::string> texts;
};

TEST_F(RestoreFromFiles, ChainRestoresInChainOrderFromShuffledInput) {
    const std::string chain = root / "chain/";
    WriteChain(chain);
    CTaskRecord task =
        Task({Item(chain + "inc2.sql"), Item(chain + "full.sql"), Item(chain + "inc1.sql")});
    task.UseSQLCmd = 1;
    task.SQLCmdBegin = "SET @restore_began = 1;";
    task.SQLCmdEnd = Sql("CREATE TABLE `@db`.after_run (id INT, v INT);");

    struct Options {
        const char* what;
        int32_t bufferMode;
        int32_t batch;
    } options[] = {{"each statement at once", 0, 1000}, {"batches of two", 1, 2}};
    for (const Options& o : options) {
        SCOPED_TRACE(o.what);
        Drop();
        g_SystemOptions.Update([&](CSystemOptions& s) {
            s.UseBufferMode = o.bufferMode;
            s.HowmanyRecordsInBuffer = o.batch;
        });
        ASSERT_EQ(Run(task), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(texts,
                  (std::vector<std::string>{
                      Connecting(), Connected(), "Collecting information from the files.",
                      "Executing the MySQL script before running: 1 statements...",
                      "Successfully executed: 1 statement(s).",
                      "Restoring MySQL databases from SQL/ZIP/GZIP files: 3 files",
                      "Restoring... full.sql", "Restoring... inc1.sql", "Restoring... inc2.sql",
                      "Executing the MySQL script after running: 1 statements...",
                      "Successfully executed: 1 statement(s)."}));
        EXPECT_EQ(Rows(), "2:b12,3:c2");
        EXPECT_EQ(Rows("after_run"), "");  // the script after ran, once the chain was in
    }
}

TEST_F(RestoreFromFiles, RunsAsTaskTypeThreeThroughTheHost) {
    const std::string chain = root / "chain/";
    WriteChain(chain);
    CTaskItemList list;
    taskhosttest::RecordingStore store;
    CTaskHost host(list);
    host.SetLogStore(&store);
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = Task({Item(chain + "inc2.sql")});  // brings its chain along
    auto item = host.AddTask(task);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(taskhosttest::WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
    host.StopTaskHost();
    const std::string id = std::to_string(item->TaskId()) + ": ";
    EXPECT_TRUE(store.Has(id + "Restoring... inc1.sql"));
    EXPECT_TRUE(store.Has(id + "Finished."));
    for (const std::string& line : store.Lines())
        EXPECT_EQ(line.rfind("error: ", 0), std::string::npos) << line;
    EXPECT_EQ(Rows(), "2:b12,3:c2");
}

TEST_F(RestoreFromFiles, FilesThatCannotBeChainedFailTheRunBeforeAnythingRuns) {
    const std::string whole = root / "whole/";
    const std::string fragments = root / "fragments/";
    WriteChain(whole);
    WriteChain(fragments, false);
    struct Case {
        const char* what;
        std::vector<CSourceFileItem> files;
        std::string error;
    } cases[] = {
        {"a fragment whose full backup is missing",
         {Item(whole + "full.sql"), Item(fragments + "inc2.sql")},
         "The incremental/differential backup is uncomplete: inc2.sql. The chain lacks the "
         "file: " +
             ShortenPath(fragments + "full.sql") + "."},
        {"a file that is not there",
         {Item(whole + "full.sql"), Item(root / "gone.sql")},
         "Faild to collect information from the file: gone.sql"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(Task(c.files)), kTaskRunFailed);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), c.error);
        EXPECT_NE(errors.find(c.error), std::string::npos);
        EXPECT_EQ(errors.find("old"), std::string::npos);
        EXPECT_FALSE(DatabaseExists());  // not even the full backup before it ran
    }
}

TEST_F(RestoreFromFiles, ArchivesRestoreWithTheirPasswordsAndOnlyWithThem) {
    const std::vector<ArchiveItem> entries = ChainEntries();
    const std::string fullOnly = ReadBytes(root / "entries/full.sql");
    const std::string zip = root / "chain.zip";
    const std::string failed = "Failed to uncompress the file \"chain.zip\"!";
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string path;
        std::string password;
        std::string rows;  // kNoTable: the run fails with `failed`
    } cases[] = {
        {"ZIP without a password", [&] { testsupport::WriteZip(zip, entries); }, zip, "",
         "2:b12,3:c2"},
        {"ZIP, traditional password",
         [&] { testsupport::WriteZip(zip, entries, ZipLock::kTraditional, "s3cret"); }, zip,
         "s3cret", "2:b12,3:c2"},
        {"ZIP, AES password",
         [&] { testsupport::WriteZip(zip, entries, ZipLock::kAes256, "s3cret"); }, zip, "s3cret",
         "2:b12,3:c2"},
        {"ZIP, AES, wrong password",
         [&] { testsupport::WriteZip(zip, entries, ZipLock::kAes256, "s3cret"); }, zip, "S3cret",
         kNoTable},
        {"ZIP, traditional, wrong password",
         [&] { testsupport::WriteZip(zip, entries, ZipLock::kTraditional, "s3cret", true); }, zip,
         "nope", kNoTable},
        {"ZIP, traditional, no password",
         [&] { testsupport::WriteZip(zip, entries, ZipLock::kTraditional, "s3cret"); }, zip, "",
         kNoTable},
        {"not a ZIP", [&] { WriteBytes(zip, FullBody()); }, zip, "", kNoTable},
        {"TAR.GZ", [&] { testsupport::WriteTarGz(root / "chain.tar.gz", entries); },
         root / "chain.tar.gz", "", "2:b12,3:c2"},
        {"one gzip-compressed SQL file",
         [&] { WriteBytes(root / "full.sql.gz", testsupport::GzipBytes(fullOnly)); },
         root / "full.sql.gz", "", "1:a,2:b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Drop();
        fs::remove(zip);
        c.make();
        CSourceFileItem item = Item(c.path, c.password);
        if (c.path == zip)
            item.Type = c.password.empty() ? kSourceZipOpens : kSourceZipLocked;
        const int rc = Run(Task({item}));
        if (c.rows == kNoTable) {
            EXPECT_EQ(rc, kTaskRunFailed);
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back(), failed);
            EXPECT_FALSE(DatabaseExists());
        } else {
            EXPECT_EQ(rc, kTaskRunSucceeded) << errors;
            EXPECT_EQ(errors, "");
            EXPECT_EQ(Rows(), c.rows);
        }
        EXPECT_EQ(TempLeft(), std::vector<std::string>{});
        for (const std::string& text : texts)
            EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    }
}

TEST_F(RestoreFromFiles, ArchiveEntriesThatLeadOutWriteNothingAndRunNothing) {
    const std::vector<ArchiveItem> entries = {
        FileItem("a.sql", Sql("CREATE DATABASE `@db`;\n")),
        FileItem("../evil.sql", Sql("CREATE DATABASE `@db`;\n"))};
    ASSERT_TRUE(testsupport::WriteZip(root / "evil.zip", entries));
    ASSERT_TRUE(testsupport::WriteTarGz(root / "evil.tar.gz", entries));
    for (const char* name : {"evil.zip", "evil.tar.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(Task({Item(root / name)})), kTaskRunFailed);
        EXPECT_EQ(texts.back(), std::string("Failed to uncompress the file \"") + name + "\"!");
        EXPECT_FALSE(DatabaseExists());
        EXPECT_EQ(TempLeft(), std::vector<std::string>{});
        for (const std::string& path : ListTree(root.Path()))
            EXPECT_NE(fs::path(path).filename(), "evil.sql") << path;
    }
}

TEST_F(RestoreFromFiles, ArchivesThatEndEarlyRestoreNothingOfThem) {
    // b.sql is large and hard to compress, so a cut in the second half of the archive falls
    // inside it, after a.sql was unpacked whole.
    std::mt19937 random(7);
    std::string filler = "-- ";
    for (int i = 0; i < 200000; ++i)
        filler += "0123456789abcdef"[random() % 16];
    const std::string a = Sql("CREATE DATABASE `@db`;\nCREATE TABLE `@db`.t (id INT, v TEXT);\n");
    const std::string b = filler + Sql("\nINSERT INTO `@db`.t VALUES (1, 'b');\n");
    ASSERT_TRUE(testsupport::WriteTarGz(root / "whole.tar.gz",
                                        {FileItem("a.sql", a), FileItem("b.sql", b)}));
    const std::string tar = ReadBytes(root / "whole.tar.gz");
    WriteBytes(root / "cut.tar.gz", tar.substr(0, tar.size() * 3 / 4));
    const std::string gz = testsupport::GzipBytes(a + b);
    WriteBytes(root / "cut.sql.gz", gz.substr(0, gz.size() * 3 / 4));
    for (const char* name : {"cut.tar.gz", "cut.sql.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(Task({Item(root / name)})), kTaskRunFailed);
        EXPECT_EQ(texts.back(), std::string("Failed to uncompress the file \"") + name + "\"!");
        EXPECT_FALSE(DatabaseExists());
        EXPECT_EQ(TempLeft(), std::vector<std::string>{});
    }
}

TEST_F(RestoreFromFiles, FilesOfAnArchiveRunByNameWhateverTheirCaseAndNoneIsLost) {
    // Stored out of order; with batches larger than any file, each file's statements wait in
    // the parser when the next file begins.
    ASSERT_TRUE(testsupport::WriteZip(
        root / "parts.zip",
        {FileItem("03_c.Sql", Sql("UPDATE `@db`.t SET v = CONCAT(v, '!');\n"
                                  "INSERT INTO `@db`.t VALUES (3, 'z');\n")),
         FileItem("sub/00.sql", Sql("INSERT INTO `@db`.t VALUES (9, 'sub');\n")),
         FileItem("01_a.SQL", Sql("CREATE DATABASE `@db`;\n"
                                  "CREATE TABLE `@db`.t (id INT PRIMARY KEY, v TEXT);\n")),
         FileItem("notes.txt", Sql("DROP DATABASE `@db`;\n")),
         FileItem("02_b.sql", Sql("INSERT INTO `@db`.t VALUES (1, 'x'), (2, 'y');\n"))}));
    CTaskRecord task = Task({Item(root / "parts.zip")});
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
    g_SystemOptions.Update([](CSystemOptions& s) {
        s.UseBufferMode = 1;
        s.HowmanyRecordsInBuffer = 1000;
    });
    ASSERT_EQ(Run(task), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(), "1:x!,2:y!,3:z");
    EXPECT_EQ(TempLeft(), std::vector<std::string>{});
}

// Archives from which the restore would run nothing: the .sql file only in a folder of the
// archive (only its top level is restored), no .sql file at all (also a gzip-compressed file
// that unpacks to "db"), no entry at all. The run fails naming the archive, before anything
// of the task's files runs.
TEST_F(RestoreFromFiles, ArchivesWithNothingToRestoreAreRefusedNamingThem) {
    const std::string script = Sql("CREATE DATABASE `@db`;\n");
    ASSERT_TRUE(testsupport::WriteZip(root / "nested.zip", {FileItem("dump/db.sql", script)}));
    ASSERT_TRUE(testsupport::WriteTarGz(root / "notes.tar.gz", {FileItem("notes.txt", script)}));
    ASSERT_TRUE(testsupport::WriteZip(root / "empty.zip", {}));
    WriteBytes(root / "db.gz", testsupport::GzipBytes(script));
    const std::string marker = root / "marker.sql";
    WriteBytes(marker, script);
    for (const char* name : {"nested.zip", "notes.tar.gz", "empty.zip", "db.gz"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run(Task({Item(root / name), Item(marker)})), kTaskRunFailed);
        EXPECT_EQ(
            texts.back(),
            std::string("No .sql file was found at the top level of the compressed file: ") + name);
        EXPECT_FALSE(DatabaseExists());
        EXPECT_EQ(TempLeft(), std::vector<std::string>{});
    }
}

TEST_F(RestoreFromFiles, FailedStatementEndsTheRestoreUnlessTheTaskGoesOn) {
    const std::string file = root / "script.sql";
    WriteBytes(file, Sql("CREATE DATABASE `@db`;\nCREATE TABLE `@db`.t (id INT, v TEXT);\n"
                         "INSERT INTO `@db`.t VALUES (1, 'a');\n"
                         "INSERT INTO `@db`.nothere VALUES (1);\n"
                         "INSERT INTO `@db`.t VALUES (2, 'b');\n"));
    const std::string failure =
        Sql("Failed to execute the SQL statement : \"INSERT INTO `@db`.nothere VALUES (1)\".");
    // Every failed statement is followed by the server's reason.
    const std::string reason = Sql("Error NO. 1146 \"Table '@db.nothere' doesn't exist\".");
    struct Case {
        int32_t continueOnError;
        int result;
        std::string rows;
        std::vector<std::string> last;
    } cases[] = {
        {0, kTaskRunFailed, "1:a", {failure, reason, "Failed to Restore."}},
        {1, kTaskRunSucceeded, "1:a,2:b", {"Restoring... script.sql", failure, reason}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.continueOnError);
        Drop();
        CTaskRecord task = Task({Item(file)});
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = c.continueOnError;
        EXPECT_EQ(Run(task), c.result);
        ASSERT_GE(texts.size(), 3u);
        EXPECT_EQ(std::vector<std::string>(texts.end() - 3, texts.end()), c.last);
        EXPECT_NE(errors.find(failure), std::string::npos);
        EXPECT_NE(errors.find(reason), std::string::npos);
        EXPECT_EQ(Rows(), c.rows);
    }
}

// A USE that fails (its database was never made) leaves the session in the database before it:
// the statements written for the missing one must not run there. The run ends at the USE, or,
// going on after errors, leaves out every statement up to the next USE but those that name no
// table of the current database (session settings, CREATE DATABASE), logging each one left out.
TEST_F(RestoreFromFiles, StatementsAfterAFailedUseNeverRunInTheDatabaseBefore) {
    const std::string file = root / "script.sql";
    const std::string next = db.substr(0, 50) + "_next";  // a name fits in 64 characters
    session.Execute("DROP DATABASE IF EXISTS `" + next + "`");
    WriteBytes(file, Sql("CREATE DATABASE `@db`;\nUSE `@db`;\n"
                         "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));\n"
                         "INSERT INTO t VALUES (1, 'own');\n"
                         "USE `@next_gone`;\n"
                         "DROP TABLE IF EXISTS t;\n"
                         "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));\n"
                         "INSERT INTO t VALUES (9, 'other');\n"
                         "/*!40101 SET NAMES utf8mb4 */;\n"
                         "CREATE DATABASE IF NOT EXISTS `@next`;\n"
                         "USE `@next`;\n"
                         "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40));\n"
                         "INSERT INTO t VALUES (2, 'next');\n",
                         next));
    const std::string failure =
        Sql("Failed to execute the SQL statement : \"USE `@next_gone`\".", next);
    std::vector<std::string> skipped;
    for (const char* statement :
         {"DROP TABLE IF EXISTS t", "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40))",
          "INSERT INTO t VALUES (9, 'other')"}) {
        skipped.push_back(
            Sql("Skipped the SQL statement, as the database of its USE statement could not be "
                "used: \"") +
            statement + "\".");
    }
    for (const int32_t continueOnError : {0, 1}) {
        SCOPED_TRACE(continueOnError);
        Drop();
        session.Execute("DROP DATABASE IF EXISTS `" + next + "`");
        CTaskRecord task = Task({Item(file)});
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = continueOnError;
        EXPECT_EQ(Run(task), continueOnError != 0 ? kTaskRunSucceeded : kTaskRunFailed);
        EXPECT_EQ(Rows(), "1:own");
        EXPECT_NE(errors.find(failure), std::string::npos) << errors;
        std::string nextRows;
        session.QuerySingleValue("SELECT GROUP_CONCAT(id, ':', v) FROM `" + next + "`.t", nextRows);
        if (continueOnError != 0) {
            EXPECT_EQ(nextRows, "2:next");
            const auto at = std::find(texts.begin(), texts.end(), failure);
            ASSERT_NE(at, texts.end());
            // The failure, the server's reason, then each statement left out.
            ASSERT_GE(texts.end() - at, 5);
            EXPECT_EQ(std::vector<std::string>(at + 2, at + 5), skipped);
            for (const std::string& line : skipped)
                EXPECT_NE(errors.find(line), std::string::npos) << line;
        } else {
            EXPECT_EQ(nextRows, "");
        }
    }
    session.Execute("DROP DATABASE IF EXISTS `" + next + "`");
}

// Transaction control after a failed USE still runs, as BEGIN and COMMIT do: a savepoint or an
// XA transaction opened there and undone after the next USE undoes its rows. Left out, the
// undo would fail and the rows it undoes would be committed.
TEST_F(RestoreFromFiles, TransactionControlAfterAFailedUseStillRuns) {
    const std::string file = root / "script.sql";
    const std::string gone = db.substr(0, 50) + "_gone";
    struct Case {
        const char* name;
        const char* open;  // after the failed USE
        const char* undo;  // after the next USE and the row
    } cases[] = {
        {"savepoint", "BEGIN;\nSAVEPOINT before_rows;\n",
         "ROLLBACK TO SAVEPOINT before_rows;\nRELEASE SAVEPOINT before_rows;\nCOMMIT;\n"},
        {"xa", "XA START 'brisklyn_xa';\n",
         "XA END 'brisklyn_xa';\nXA PREPARE 'brisklyn_xa';\nXA ROLLBACK 'brisklyn_xa';\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(file,
                   Sql(std::string("CREATE DATABASE `@db`;\nUSE `@db`;\n"
                                   "CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40)) "
                                   "ENGINE=InnoDB;\n"
                                   "INSERT INTO t VALUES (1, 'own');\n"
                                   "USE `@next`;\n") +
                           c.open + "USE `@db`;\nINSERT INTO t VALUES (2, 'undone');\n" + c.undo,
                       gone));
        Drop();
        CTaskRecord task = Task({Item(file)});
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
        EXPECT_EQ(Run(task), kTaskRunSucceeded);
        EXPECT_EQ(Rows(), "1:own") << errors;
        EXPECT_EQ(errors.find("Skipped the SQL statement"), std::string::npos) << errors;
    }
}

// A script's LOAD DATA LOCAL INFILE gets no file of this computer, only the bytes a fragment
// carries: a file that exists is refused as one that does not, and nothing is loaded.
TEST_F(RestoreFromFiles, LocalInfileOfAScriptReadsNoLocalFile) {
    const std::string secret = root / "secret.txt";
    WriteBytes(secret, "1\tsecret\n");
    const std::string file = root / "script.sql";
    WriteBytes(file, Sql("CREATE DATABASE `@db`;\nCREATE TABLE `@db`.t (id INT, v TEXT);\n"
                         "LOAD DATA LOCAL INFILE '" +
                         secret +
                         "' INTO TABLE `@db`.t;\n"
                         "SET @BRISKLYN_LOAD_DATA_1 = 0x320961;\n"
                         "LOAD DATA LOCAL INFILE 'BRISKLYN_LOAD_DATA_1' INTO TABLE `@db`.t;\n"));
    Drop();
    CTaskRecord task = Task({Item(file)});
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
    EXPECT_EQ(Run(task), kTaskRunSucceeded);
    EXPECT_NE(errors.find("only the files of a binary-log fragment are sent"), std::string::npos)
        << errors;
    EXPECT_EQ(Rows(), "2:a");
}

// Files that cannot be split as scripts: binary files and UTF-16 text (a NUL byte outside
// quotes, also far into the file or in a file it sources), text without a statement, a text
// that ends inside a quoted string. Each is refused naming it before anything runs, read whole
// or in views: neither its own statements before the fault nor those of a file before or after
// it. A NUL inside a quoted string is data.
TEST_F(RestoreFromFiles, FileThatCannotBeSplitIsRefusedBeforeAnythingRuns) {
    std::mt19937 random(7);
    std::string bytes(65536, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random() & 0xFF);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string base64;
    for (int line = 0; line < 200; ++line) {
        for (int i = 0; i < 76; ++i)
            base64 += alphabet[random() % 64];
        base64 += "\r\n";
    }
    std::string utf16;
    for (const char c : Sql("CREATE DATABASE `@db`;\r\n"))
        utf16 += std::string{c, '\0'};
    const std::string head =
        Sql("CREATE DATABASE `@db`;\nCREATE TABLE `@db`.t (id INT, v TEXT);\n"
            "INSERT INTO `@db`.t VALUES (1, 'a');\nINSERT INTO `@db`.t VALUES (2, 'b');\n");
    // Far enough that the first views of the file are split, and their statements would run,
    // before the view with the NUL is read.
    const std::string filler = "-- " + std::string(200000, 'f') + "\n";
    const std::string nul = "SELECT 1;\n" + std::string(1, '\0') +
                            "\x01\x02"
                            "binary\n";
    WriteBytes(root / "sourced.sql", "SELECT 2;\n" + nul);
    const std::string marker = root / "marker.sql";
    WriteBytes(marker, Sql("CREATE DATABASE `@db`;\n"));
    const struct Case {
        const char* name;
        std::string content;
        const char* record;
    } cases[] = {
        {"random.sql", bytes, "The file is not an SQL script: random.sql"},
        {"base64.sql", base64, "No SQL statement was found in the file: base64.sql"},
        {"utf16.sql", utf16, "The file is not an SQL script: utf16.sql"},
        {"comments.sql", "-- only a comment\n# and another\n",
         "No SQL statement was found in the file: comments.sql"},
        {"nul.sql", head + nul, "The file is not an SQL script: nul.sql"},
        {"late.sql", head + filler + nul, "The file is not an SQL script: late.sql"},
        {"sources.sql", head + "source " + (root / "sourced.sql") + "\n",
         "The file is not an SQL script: sources.sql, in the file it sources: sourced.sql"},
        {"cut.sql", head + Sql("INSERT INTO `@db`.t VALUES (3, 'c;\nand more"),
         "The backup file is incomplete: cut.sql"},
    };
    for (const int64_t view : {int64_t(0), int64_t(65536)}) {
        g_SystemOptions.Update([&](CSystemOptions& o) { o.FileBuffSize = view; });
        for (const Case& c : cases) {
            WriteBytes(root / c.name, c.content);
            for (const bool markerFirst : {false, true}) {
                SCOPED_TRACE(std::string(c.name) + (view != 0 ? " in views" : " whole") +
                             (markerFirst ? ", after another file" : ", before another file"));
                Drop();
                std::vector<CSourceFileItem> items = {Item(root / c.name), Item(marker)};
                if (markerFirst)
                    std::swap(items[0], items[1]);
                EXPECT_EQ(Run(Task(items)), kTaskRunFailed);
                ASSERT_GE(texts.size(), 2u);
                EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
                          (std::vector<std::string>{c.record, "Failed to Restore."}));
                EXPECT_FALSE(DatabaseExists());
            }
        }
    }
    Drop();
    WriteBytes(root / "quoted.sql",
               head + Sql("INSERT INTO `@db`.t VALUES (3, '") + std::string("x\0y", 3) + "');\n");
    EXPECT_EQ(Run(Task({Item(root / "quoted.sql")})), kTaskRunSucceeded) << errors;
    std::string hex;
    ASSERT_EQ(session.QuerySingleValue(
                  "SELECT GROUP_CONCAT(HEX(v) ORDER BY id) FROM `" + db + "`.t", hex),
              0);
    EXPECT_EQ(hex, "61,62,780079");
}

// Our full backup cut short, at a statement's end or inside one, alone or as the first file of
// a chain, plain or in a ZIP: refused before anything of the chain runs (its first statement
// would drop the database, and the marker table is still there).
TEST_F(RestoreFromFiles, BackupFileCutShortIsRefusedBeforeAnythingRuns) {
    const std::string chain = root / "chain/";
    WriteChain(chain);
    const std::string whole = ReadBytes(chain + "full.sql");
    const std::string end = "-- End of the backup file\r\n";
    ASSERT_TRUE(whole.ends_with(end));
    const std::string atBoundary = whole.substr(0, whole.size() - end.size());
    const std::string insideStatement = whole.substr(0, whole.find("ENGINE=InnoDB"));
    for (const auto& [cut, bytes] : {std::pair{"at a statement's end", atBoundary},
                                     std::pair{"inside a statement", insideStatement}}) {
        for (const bool withFragments : {false, true}) {
            for (const bool zipped : {false, true}) {
                SCOPED_TRACE(std::string(cut) + (withFragments ? ", chain" : ", alone") +
                             (zipped ? ", zip" : ", plain"));
                Drop();
                ASSERT_EQ(session.Execute(Sql("CREATE DATABASE `@db`")), kSessionOk);
                ASSERT_EQ(session.Execute(Sql("CREATE TABLE `@db`.marker (id INT, v TEXT)")),
                          kSessionOk);
                WriteBytes(chain + "full.sql", bytes);
                std::vector<CSourceFileItem> items;
                std::string named = "full.sql";
                if (zipped) {
                    std::vector<ArchiveItem> entries = {FileItem("full.sql", bytes)};
                    if (withFragments) {
                        entries.push_back(FileItem("inc1.sql", ReadBytes(chain + "inc1.sql")));
                        entries.push_back(FileItem("inc2.sql", ReadBytes(chain + "inc2.sql")));
                    }
                    ASSERT_TRUE(testsupport::WriteZip(root / "chain.zip", entries));
                    items = {Item(root / "chain.zip")};
                    named = "chain.zip/full.sql";
                } else if (withFragments) {
                    items = {Item(chain + "inc2.sql"), Item(chain + "full.sql"),
                             Item(chain + "inc1.sql")};
                } else {
                    items = {Item(chain + "full.sql")};
                }
                EXPECT_EQ(Run(Task(items)), kTaskRunFailed);
                ASSERT_GE(texts.size(), 2u);
                EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
                          (std::vector<std::string>{"The backup file is incomplete: " + named,
                                                    "Failed to Restore."}));
                EXPECT_EQ(Rows("marker"), "");  // still there, empty
                EXPECT_EQ(TempLeft(), std::vector<std::string>{});
            }
        }
    }
}

// Files of other writers are read to their end before anything of them runs: one that ends
// inside a string fails the run naming it, and a last statement that only lacks its delimiter
// runs.
TEST_F(RestoreFromFiles, ForeignFileEndsAreToldApart) {
    const std::string dump =
        Sql("-- MariaDB dump 10.19\n\nCREATE DATABASE `@db`;\n"
            "CREATE TABLE `@db`.t (id INT PRIMARY KEY, v TEXT);\n"
            "INSERT INTO `@db`.t VALUES (1,'one'),(2,'two;\nand more");
    WriteBytes(root / "dump.sql", dump);
    EXPECT_EQ(Run(Task({Item(root / "dump.sql")})), kTaskRunFailed);
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"The backup file is incomplete: dump.sql",
                                        "Failed to Restore."}));
    EXPECT_FALSE(DatabaseExists());  // told before anything of it was sent

    Drop();
    WriteBytes(root / "last.sql", Sql("CREATE DATABASE `@db`;\n"
                                      "CREATE TABLE `@db`.t (id INT, v TEXT);\n"
                                      "INSERT INTO `@db`.t VALUES (1, 'x')"));
    EXPECT_EQ(Run(Task({Item(root / "last.sql")})), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(), "1:x");
}

// A file that a script sources, at any depth, plain, in a ZIP or named by a gzip file's
// script, is checked for what makes it unsafe: one cut inside a string or a comment, with a NUL
// byte or not there refuses the restore before any statement runs, naming both files (one of
// no statement is read as the client reads it). The same script with whole files runs all of
// it.
TEST_F(RestoreFromFiles, AFaultySourcedFileRefusesTheRestoreBeforeAnythingRuns) {
    const std::string script =
        Sql("CREATE DATABASE `@db`;\nCREATE TABLE `@db`.t (id INT, v TEXT);\n"
            "INSERT INTO `@db`.t VALUES (1, 'a');\nsource @next\n"
            "INSERT INTO `@db`.t VALUES (3, 'c');\n",
            "parts/part.sql");
    const std::string two = Sql("INSERT INTO `@db`.t VALUES (2, 'b');\n");
    const struct Case {
        const char* what;
        std::string part;
        const char* record;
        std::string faulty;
    } cases[] = {
        {"a quote left open", two + "SELECT 'x;\n", "The backup file is incomplete: %s",
         "parts/part.sql"},
        {"a comment left open", two + "/* and more;\n", "The backup file is incomplete: %s",
         "parts/part.sql"},
        {"a NUL byte", two + std::string("\0\x01", 2) + "\n", "The file is not an SQL script: %s",
         "parts/part.sql"},
        {"a quote left open a level deeper", two + "source deeper.sql\n",
         "The backup file is incomplete: %s", "parts/deeper.sql"},
        {"a file it sources missing", two + "source gone.sql\n",
         "Faild to collect information from the file: %s", "parts/gone.sql"},
    };
    fs::create_directories(root / "parts");
    WriteBytes(root / "parts/deeper.sql", Sql("INSERT INTO `@db`.t VALUES (4, 'd');\n'x"));
    for (const Case& c : cases) {
        WriteBytes(root / "parts/part.sql", c.part);
        const std::string& faulty = c.faulty;
        // The script beside its parts; in a ZIP with them; as a gzip file, which unpacks
        // alone: it names its part by the part's full path.
        WriteBytes(root / "main.sql", script);
        ASSERT_TRUE(testsupport::WriteZip(
            root / "main.zip",
            {FileItem("main.sql", script), FileItem("parts/part.sql", c.part),
             FileItem("parts/deeper.sql", ReadBytes(root / "parts/deeper.sql"))}));
        const std::string absolute = ReplaceAll(script, "parts/part.sql", root / "parts/part.sql");
        WriteBytes(root / "main.sql.gz", testsupport::GzipBytes(absolute));
        const struct Form {
            const char* file;
            std::string named;
        } forms[] = {
            {"main.sql", "main.sql, in the file it sources: " + faulty},
            {"main.zip", "main.zip/main.sql, in the file it sources: main.zip/" + faulty},
            {"main.sql.gz", "main.sql.gz/main.sql, in the file it sources: " + (root / faulty)}};
        for (const Form& form : forms) {
            SCOPED_TRACE(std::string(c.what) + ", " + form.file);
            Drop();
            EXPECT_EQ(Run(Task({Item(root / form.file)})), kTaskRunFailed);
            ASSERT_GE(texts.size(), 2u);
            EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
                      (std::vector<std::string>{ReplaceAll(c.record, "%s", form.named),
                                                "Failed to Restore."}));
            EXPECT_FALSE(DatabaseExists());  // nothing of the script ran
            EXPECT_EQ(TempLeft(), std::vector<std::string>{});
        }
    }
    // Whole parts: the script runs, each part where it is sourced; a part sourced twice (the
    // second time by a file of nothing else) runs twice.
    Drop();
    WriteBytes(root / "parts/part.sql", two + "source again.sql\n");
    WriteBytes(root / "parts/again.sql", "source part2.sql\n");
    WriteBytes(root / "parts/part2.sql", Sql("INSERT INTO `@db`.t VALUES (4, 'd');\n"));
    WriteBytes(root / "main.sql", script + "source parts/part2.sql\n");
    EXPECT_EQ(Run(Task({Item(root / "main.sql")})), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(), "1:a,2:b,3:c,4:d,4:d");
}

TEST_F(RestoreFromFiles, StopEndsTheRunAsCancelledAndRemovesTheUnpackFolder) {
    EXPECT_EQ(Run(Task({Item(root / "any.sql")}), true), kTaskRunCancelled);
    EXPECT_EQ(texts, (std::vector<std::string>{Connecting(), "User cancel."}));

    // A stop while a statement of an unpacked file blocks on the server cuts it.
    const std::string marker = "SELECT SLEEP(30) AS `stop_" + db + "`";
    ASSERT_TRUE(testsupport::WriteZip(
        root / "slow.zip", {FileItem("a.sql", marker + ";\n" + Sql("CREATE DATABASE `@db`;\n"))}));
    bool seen = false;
    const int rc = Run(Task({Item(root / "slow.zip")}), false, [&](CTaskWorkerParam& run) {
        CMySQLSession watcher;
        CConnectionBlock settings = testserver::Connection();
        settings.ResolveCharsetChoice();
        if (watcher.Open(settings) != kSessionOk)
            return;
        seen = taskhosttest::WaitUntil([&] {
            std::string n;
            watcher.QuerySingleValue(
                "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO = '" + marker + "'",
                n);
            return n == "1";
        });
        EXPECT_FALSE(TempLeft().empty());  // the archive is unpacked while its file runs
        run.RequestStop();
    });
    EXPECT_TRUE(seen);
    EXPECT_EQ(rc, kTaskRunCancelled);
    EXPECT_EQ(texts.back(), "User cancel.");
    EXPECT_FALSE(DatabaseExists());
    EXPECT_EQ(TempLeft(), std::vector<std::string>{});
}

TEST_F(RestoreFromFiles, SelectedObjectsAreRestoredAndNothingElse) {
    const std::string file = root / "two.sql";
    ASSERT_TRUE(
        testsupport::WriteBackupFile(root.Path(), {"two.sql", 0, kFullTime, "", 0},
                                     Sql("CREATE DATABASE `@db`;\nUSE `@db`;\n"
                                         "CREATE TABLE keep_me (id INT PRIMARY KEY, v TEXT);\n"
                                         "INSERT INTO keep_me VALUES (1, 'kept');\n"
                                         "CREATE TABLE leave_me (id INT PRIMARY KEY, v TEXT);\n"
                                         "INSERT INTO leave_me VALUES (1, 'left');\n"
                                         "CREATE TABLE not_listed (id INT PRIMARY KEY, v TEXT);\n"
                                         "INSERT INTO not_listed VALUES (1, 'new');\n")));
    CTaskRecord task = Task({Item(file)});
    task.NotUseAllSoureFile = 1;
    CDatabaseItem database;
    database.Name = db;
    database.SelectState = 2;
    CDatabaseObjectItem keep;
    keep.Type = 0;
    keep.Name = "keep_me";
    keep.SelectState = 3;
    CDatabaseObjectItem leave = keep;
    leave.Name = "leave_me";
    leave.SelectState = 1;
    database.arrTableList = {keep, leave};
    // A restore takes nothing the selection does not list, whatever the database item says
    // of new objects.
    database.BackupNewContents = 1;
    task.BackupOptions.arrDatabase = {database};
    ASSERT_EQ(Run(task), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows("keep_me"), "1:kept");
    EXPECT_EQ(Rows("leave_me"), kNoTable);
    EXPECT_EQ(Rows("not_listed"), kNoTable);
}

}  // namespace
