// The sinks that execute the engine's SQL on a destination, fed by the engine's full backup: a
// database copied into the second test server, and into another database of the same server,
// must hold the same tables (CHECKSUM TABLE), views and routines as the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "model/TaskItemList.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TestServer.h"
#include "tasks/sinks/DatabaseSinks.h"

namespace {

using testsupport::DrainLogQueues;

// Builds a small source database, streams the engine's full backup of it straight into another
// session through a sink, and compares a fingerprint of both sides. SetUp opens the three
// sessions, creates the objects and lists them into the selection that Copy hands to the backup.
// The destination session works on the second server, while the third session writes to the
// source's own server under another database name. Error text from every copy of a test gathers in
// one shared string, and the same drops run before and after each test.
class SinkCopy : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_OPEN_SESSION(source);
        ASSERT_OPEN_SESSION(destination, "BRISKLYN_TEST2");
        ASSERT_OPEN_SESSION(sameServer);
        // Cut to 56 characters so that the name with "_copy" added is at most 61, within MySQL's
        // limit of 64 for a database name.
        db = testserver::UniqueDatabaseName().substr(0, 56);
        copy = db + "_copy";
        Drop();
        // The rows hold what a split or badly escaped statement would damage: a semicolon and a
        // quote inside strings, a zero byte in a blob, milliseconds, a four-byte character, and
        // NULL beside empty values.
        for (const std::string& sql : {
                 "CREATE DATABASE `" + db + "`",
                 "CREATE TABLE `" + db +
                     "`.t (id INT AUTO_INCREMENT PRIMARY KEY, v VARCHAR(30), b BLOB, "
                     "d DATETIME(3), u TEXT CHARACTER SET utf8mb4)",
                 "INSERT INTO `" + db +
                     "`.t (v, b, d, u) VALUES ('a;b', 0x00FF275C, '2001-02-03 04:05:06.789', "
                     "_utf8mb4 0xF09F9880), ('it''s', NULL, NULL, ''), (NULL, '', "
                     "'1999-12-31 23:59:59', 'x')",
                 "CREATE TABLE `" + db + "`.m (k INT PRIMARY KEY) ENGINE=MyISAM",
                 "INSERT INTO `" + db + "`.m VALUES (1), (2), (3)",
                 "CREATE VIEW `" + db + "`.v AS SELECT id, v FROM `" + db + "`.t",
                 "CREATE PROCEDURE `" + db + "`.p() SELECT COUNT(*) FROM `" + db + "`.t",
             }) {
            ASSERT_EQ(source.Execute(sql), kSessionOk) << sql;
        }
        ASSERT_EQ(source.ListObjects(selection, db), kSessionOk);
        selection.Name = db;
        DrainLogQueues();
    }
    void TearDown() override {
        Drop();
        DrainLogQueues();
    }
    void Drop() {
        source.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        source.Execute("DROP DATABASE IF EXISTS `" + copy + "`");
        destination.Execute("DROP DATABASE IF EXISTS `" + db + "`");
    }

    // The engine's full backup of the selection executed through a backup sink on `to`, the
    // database written under `newName` when it is not empty. The engine's result.
    int Copy(CMySQLSession& to, const std::string& newName, int32_t batch) {
        CTaskRecord task;
        task.BackupOptions.arrDatabase = {selection};
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 0;
        CTaskListItem item(task);
        CBackupToDatabaseCallBack sink(&item, &record, &errors);
        sink.Destination = &to;
        sink.BatchSize = batch;
        const int rc = source.BackupFull(nullptr, 0, &sink, newName, 0, task.BackupOptions);
        // The backup can end with statements still waiting in the sink, so a copy counts as done
        // only once these have run too; after a failed backup they are not run.
        if (rc == 0 && sink.ExecutePending() != kQueueRan)
            return -1;
        return rc;
    }

    static std::string Checksums(CMySQLSession& s, const std::string& database) {
        const std::vector<roundtrip::Row> sum =
            roundtrip::RawRows(s, "CHECKSUM TABLE `" + database + "`.t");
        // For the source this gives the checksum of t, then "/1,2,3/3/1": the keys of m, the rows
        // seen through the view, and the one procedure. A missing row or a NULL checksum becomes
        // "none".
        return (sum.empty() || sum[0].size() < 2 || !sum[0][1] ? "none" : *sum[0][1]) + "/" +
               roundtrip::Value(s, "SELECT GROUP_CONCAT(k) FROM `" + database + "`.m") + "/" +
               roundtrip::Value(s, "SELECT COUNT(*) FROM `" + database + "`.v") + "/" +
               roundtrip::Value(s,
                                "SELECT COUNT(*) FROM information_schema.routines WHERE "
                                "routine_schema = '" +
                                    database + "'");
    }

    CMySQLSession source, destination, sameServer;
    std::string db, copy;
    CDatabaseItem selection;
    CLogRecord record;
    std::string errors;
};

TEST_F(SinkCopy, FullBackupIntoTheOtherServerAndIntoAnotherDatabase) {
    const std::string expected = Checksums(source, db);
    // Without this check, a source and a copy that both lack t could agree on "none".
    ASSERT_EQ(expected.find("none"), std::string::npos) << expected;
    for (int32_t batch : {0, 3}) {
        SCOPED_TRACE(batch);
        // Dropped before each round, so the second batch size cannot pass on tables the first one
        // left.
        destination.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        ASSERT_EQ(Copy(destination, "", batch), 0) << errors;
        EXPECT_EQ(Checksums(destination, db), expected);
    }
    ASSERT_EQ(Copy(sameServer, copy, 0), 0) << errors;
    EXPECT_EQ(Checksums(source, copy), expected);
    EXPECT_EQ(errors, "");
}

}  // namespace
