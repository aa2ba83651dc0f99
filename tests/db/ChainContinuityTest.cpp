// A restore runs a chain only when each of its files continues the one before it: a fragment of
// another chain with the same names and time codes (two tasks of one name that backed up a
// database of one name from two servers in the same second) put in the chain's folder is
// refused, both files named, before anything runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;
using taskruns::kSecond;

class ChainContinuity : public taskruns::TwoServerTaskTest {
  protected:
    // The incremental file task `id` of the database on the server of `prefix`, into `folder`.
    CTaskRecord FileTask(int32_t id, const char* prefix, const std::string& folder) {
        MakeTask(kTaskBackupToFiles);
        task.ID = id;
        task.SourceServer = testserver::Connection(prefix);
        task.BackupOptions.BackupType = kBackupIncremental;
        task.BackupFilesOptions.DataToNewPath = folder;
        task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
        return task;
    }

    static std::string TimeCodeOf(const std::string& file) {
        const std::string text = testsupport::ReadBytes(file);
        const size_t at = text.find("-- Time Code: ");
        return at == std::string::npos ? "" : text.substr(at + 14, 14);
    }

    std::string Rows(CMySQLSession& session) {
        return Value(session, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + Quoted(db) + ".t");
    }

    std::string errors;
};

TEST_F(ChainContinuity, AFragmentOfAnotherChainOfTheSameNamesIsRefusedBeforeAnythingRuns) {
    for (CMySQLSession* server : {&source, &target}) {
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(*server, db));
        Exec(*server, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY)");
    }
    Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (1)");
    Exec(target, "INSERT INTO " + Quoted(db) + ".t VALUES (50)");
    const std::string mine = data.Path() + "mine/";
    const std::string theirs = data.Path() + "theirs/";
    CTaskRecord first, second;
    // Both full backups in one second: the same file names and the same time codes.
    bool sameSecond = false;
    for (int attempt = 0; attempt < 5 && !sameSecond; ++attempt) {
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::create_directories(data.Path() + "History");
        std::filesystem::remove_all(mine);
        std::filesystem::remove_all(theirs);
        first = FileTask(11, "BRISKLYN_TEST", mine);
        second = FileTask(12, kSecond, theirs);
        taskruns::NextSecond();
        ASSERT_EQ(taskruns::RunTask(first, errors), kTaskRunSucceeded) << errors;
        ASSERT_EQ(taskruns::RunTask(second, errors), kTaskRunSucceeded) << errors;
        sameSecond = TimeCodeOf(mine + "task.sql") == TimeCodeOf(theirs + "task.sql");
    }
    ASSERT_TRUE(sameSecond) << "the two full backups never ran in one second";
    Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (2)");
    Exec(target, "INSERT INTO " + Quoted(db) + ".t VALUES (51)");
    ASSERT_EQ(taskruns::RunTask(first, errors), kTaskRunSucceeded) << errors;
    ASSERT_EQ(taskruns::RunTask(second, errors), kTaskRunSucceeded) << errors;
    std::filesystem::copy_file(theirs + "task_inc001.sql", mine + "task_inc001.sql",
                               std::filesystem::copy_options::overwrite_existing);
    testsupport::DrainLogQueues();

    // Into the second server, which holds the other chain's database: nothing of it changes,
    // not even by the task's own script before the files.
    CTaskRecord restore = taskruns::RestoreTask({mine + "task_inc001.sql"}, kSecond);
    restore.UseSQLCmd = 1;
    restore.UseSQLCmdEnd = 0;
    restore.SQLCmdBegin = "DELETE FROM " + Quoted(db) + ".t;";
    EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunFailed);
    EXPECT_THAT(errors, ::testing::HasSubstr("The backup file task_inc001.sql does not continue "
                                             "the backup file task.sql: it belongs to another "
                                             "backup chain."));
    EXPECT_EQ(Rows(target), "50,51");
}

}  // namespace
