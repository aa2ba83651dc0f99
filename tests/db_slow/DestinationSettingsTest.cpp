// A destination whose global settings would refuse or cut what a restore runs (safe updates,
// a select limit, a join size): a chain restored by the task, the same files run by the mariadb
// client, and a copy with its fragment all leave the source's rows, because the files and the
// program's own sessions set what their statements need and give it back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/SlowServer.h"
#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;

// The global settings a user may give a server to guard it against hasty statements.
constexpr const char* kGuardedGlobals =
    "SET GLOBAL sql_safe_updates = 1, sql_select_limit = 1, max_join_size = 1";

// A private second server, so that its global settings change nothing of the other tests.
class GuardedDestination {
  protected:
    testserver::PrivateServer destination{"-guarded", 6, taskruns::kSecond, ""};
};

class DestinationSettings : public GuardedDestination, public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(destination.Started());
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Fill());
    }

    void Fill() {
        const std::string d = Quoted(db) + ".";
        Exec(source, "CREATE TABLE " + d + "t (id INT PRIMARY KEY, v INT)");
        Exec(source, "CREATE TABLE " + d + "k (v INT)");
        Exec(source, "INSERT INTO " + d + "t SELECT seq, seq FROM seq_1_to_60");
        Exec(source, "INSERT INTO " + d + "k SELECT seq FROM seq_1_to_10");
    }

    // Changes of both kinds: statements (MIXED) and rows (ROW, grouped by key).
    void Change() {
        const std::string d = Quoted(db) + ".";
        Exec(source, "UPDATE " + d + "t SET v = v + 1");
        Exec(source, "DELETE FROM " + d + "k WHERE v > 8");
        Exec(source, "SET SESSION binlog_format = 'ROW'");
        Exec(source, "UPDATE " + d + "t SET v = v * 2 WHERE id > 2");
        Exec(source, "DELETE FROM " + d + "t WHERE id > 50");
        Exec(source, "UPDATE " + d + "k SET v = v + 100");
        Exec(source, "SET SESSION binlog_format = DEFAULT");
    }

    std::string Rows(CMySQLSession& server) {
        const std::string d = Quoted(db) + ".";
        return Value(server, "SELECT CONCAT((SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " +
                                 d + "t), ' / ', (SELECT GROUP_CONCAT(v ORDER BY v) FROM " + d +
                                 "k))");
    }

    std::string errors;
};

TEST_F(DestinationSettings, ChainsAndCopiesKeepTheirRowsOnAGuardedDestination) {
    Exec(target, kGuardedGlobals);

    ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToFiles));
    task.BackupOptions.BackupType = kBackupIncremental;
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    Change();
    taskruns::NextSecond();
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    const std::vector<std::string> files = History().FileList;
    ASSERT_EQ(files.size(), 2u);

    CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(target), Rows(source)) << "restored by the task";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    RestoreFiles(files);
    EXPECT_EQ(Rows(target), Rows(source)) << "restored by the client";

    // The session settings of the client's own safe mode, given by its option.
    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    for (const std::string& file : files) {
        std::string output;
        EXPECT_EQ(roundtrip::RunClientOnFile(taskruns::kSecond, "", file, output, "--safe-updates"),
                  0)
            << file << "\n"
            << output;
    }
    EXPECT_EQ(Rows(target), Rows(source)) << "restored by the client in its safe mode";

    target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
    ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
    ASSERT_NO_FATAL_FAILURE(Fill());
    std::filesystem::remove_all(data.Path() + "History");
    std::filesystem::create_directories(data.Path() + "History");
    ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToServer));
    task.BackupOptions.BackupType = kBackupIncremental;
    ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    Change();
    taskruns::NextSecond();
    EXPECT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
    EXPECT_EQ(Rows(target), Rows(source)) << "copied";
}

}  // namespace
