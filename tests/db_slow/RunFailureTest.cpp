// How runs end when the server lets them down, on servers whose global state the tests change:
// a connection the destination closes under a restore, and a source without a binary log under
// an incremental backup. Neither may end "Finished." as a success, and nothing may be sent on
// after the connection is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datafiles/DataFolder.h"
#include "engine/sql/BackupFileSet.h"
#include "model/TextHelpers.h"
#include "support/LogQueues.h"
#include "support/SlowServer.h"
#include "support/TaskRuns.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"
#include "tasks/drivers/BackupToFilesDriver.h"
#include "tasks/drivers/RestoreFromFilesDriver.h"

namespace {

using testserver::kSlowPrefix;
using testsupport::TakeLogTexts;

size_t CountStartingWith(const std::vector<std::string>& texts, const std::string& prefix) {
    return static_cast<size_t>(std::count_if(
        texts.begin(), texts.end(), [&](const auto& t) { return t.rfind(prefix, 0) == 0; }));
}

class RunFailure : public testserver::SlowServerTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SlowServerTest::SetUp());
        db = testserver::UniqueDatabaseName();
        Exec("DROP DATABASE IF EXISTS `" + db + "`");
        g_DataFolder.Set(root / "data/");
        std::filesystem::create_directories(root / "data/Temp");
        TakeLogTexts();
    }
    void TearDown() override {
        s.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        TakeLogTexts();
    }

    int RunRestore(CTaskRecord task) {
        const int rc = taskruns::RunTask(task, errors);
        texts = TakeLogTexts();
        return rc;
    }

    testsupport::TempFolder root;
    std::string db;
    std::string errors;
    std::vector<std::string> texts;
};

// The server closes the connection on a statement larger than its max_allowed_packet. The
// restore ends there as failed, even though the task continues on errors: the statements after
// it are never sent, so no table, view or row of theirs exists and only one statement is
// reported as failed.
TEST_F(RunFailure, RestoreEndsWhereTheDestinationClosesTheConnection) {
    std::string packet;
    ASSERT_EQ(s.QuerySingleValue("SELECT @@GLOBAL.max_allowed_packet", packet), 0);
    struct RestorePacket {
        std::string value;
        ~RestorePacket() {
            CMySQLSession admin;
            testserver::OpenSlowSession(admin);
            admin.Execute("SET GLOBAL max_allowed_packet = " + value);
        }
    } restore{packet};
    Exec("SET GLOBAL max_allowed_packet = 16384");

    const std::string file = root / "big.sql";
    testsupport::WriteBytes(file,
                            ReplaceAll("CREATE DATABASE `@db`;\n"
                                       "CREATE TABLE `@db`.t (id INT PRIMARY KEY, v LONGTEXT);\n"
                                       "INSERT INTO `@db`.t VALUES (1, 'small');\n"
                                       "INSERT INTO `@db`.t VALUES (2, '" +
                                           std::string(100000, 'x') +
                                           "');\n"
                                           "INSERT INTO `@db`.t VALUES (3, 'after');\n"
                                           "CREATE TABLE `@db`.u (id INT);\n"
                                           "CREATE VIEW `@db`.w AS SELECT id FROM `@db`.t;\n"
                                           "INSERT INTO `@db`.t VALUES (4, 'last');\n",
                                       "@db", db));
    CSourceFileItem item;
    DetectBackupFileKind(file, item);
    CTaskRecord task;
    task.ID = 9;
    task.Type = kTaskRestoreFromFiles;
    task.DestinationServer = testserver::Connection(kSlowPrefix);
    task.SoureBackupList = {item};
    task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;

    EXPECT_EQ(RunRestore(task), kTaskRunFailed) << errors;
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Failed to Restore.") << ::testing::PrintToString(texts);
    EXPECT_EQ(CountStartingWith(texts, "Failed to execute the SQL statement"), 1u)
        << ::testing::PrintToString(texts);
    const auto failed = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.rfind("Failed to execute the SQL statement", 0) == 0;
    });
    ASSERT_NE(failed, texts.end());
    EXPECT_NE(failed->find("VALUES (2, 'xxx"), std::string::npos) << *failed;
    // The reason: the lost connection with the client's error, after the server's own reason
    // where the server answered the statement before it closed the connection (1153).
    const std::vector<std::string> after(failed + 1, texts.end());
    ASSERT_GE(after.size(), 2u);
    const size_t lost = after[0].rfind("Error NO. 1153 ", 0) == 0 ? 1 : 0;
    ASSERT_EQ(after.size(), lost + 2) << ::testing::PrintToString(after);
    EXPECT_EQ(after[lost].rfind("Lost the connection to the MySQL server! Error NO. 20", 0), 0u)
        << ::testing::PrintToString(after);

    std::string rows, objects;
    ASSERT_EQ(s.QuerySingleValue("SELECT GROUP_CONCAT(id) FROM `" + db + "`.t", rows), 0);
    EXPECT_EQ(rows, "1");
    ASSERT_EQ(
        s.QuerySingleValue(
            "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = '" + db + "'",
            objects),
        0);
    EXPECT_EQ(objects, "1");  // neither u nor w
}

// An incremental backup of a server without a binary log says so, then fails; its full
// backup before worked.
TEST(RunFailureWithoutBinaryLog, IncrementalBackupTellsThatTheLogIsOff) {
    const testserver::ServerWithoutBinaryLog server("_runs_nolog", 6, "BRISKLYN_RUNS_NOLOG");
    ASSERT_TRUE(server.Started());
    CMySQLSession session;
    ASSERT_OPEN_SESSION(session, "BRISKLYN_RUNS_NOLOG");
    ASSERT_EQ(session.Execute("CREATE DATABASE shop"), kSessionOk);
    ASSERT_EQ(session.Execute("CREATE TABLE shop.t (id INT)"), kSessionOk);

    testsupport::TempFolder root;
    std::filesystem::create_directories(root / "data/History");
    g_DataFolder.Set(root / "data/");
    CTaskRecord task;
    task.ID = 4;
    task.Name = "nolog";
    task.Type = kTaskBackupToFiles;
    task.SourceServer = testserver::Connection("BRISKLYN_RUNS_NOLOG");
    task.BackupFilesOptions.DataToNewPath = root / "out";
    task.BackupOptions.BackupType = kBackupIncremental;
    CDatabaseItem shop;
    shop.Name = "shop";
    shop.SelectState = kSelectAll;
    CDatabaseObjectItem table;
    table.Name = "t";
    shop.arrTableList.push_back(table);
    task.BackupOptions.arrDatabase = {shop};

    std::string errors;
    for (const int expected : {kTaskRunSucceeded, kTaskRunFailed}) {
        TakeLogTexts();
        EXPECT_EQ(taskruns::RunTask(task, errors), expected) << errors;
    }
    const std::vector<std::string> texts = TakeLogTexts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(texts.end() - 2, texts.end()),
              (std::vector<std::string>{"The binary log of the source MySQL server is off!",
                                        "Failed to back up!"}));
    EXPECT_EQ(CountStartingWith(texts, "Failed to set MySQL server!"), 0u);
}

}  // namespace
