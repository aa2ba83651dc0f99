// Where an incremental run ends: a file task's fragment and a copy task's incremental run hold
// every change committed before the run started, however close to its start and whatever time
// the change's events carry, and the next run goes on from the very point this one reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "support/TaskRuns.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;

class FragmentEnd : public taskruns::TwoServerTaskTest {
  protected:
    int Run() {
        const int rc = taskruns::RunTask(task, errors);
        texts = testsupport::TakeLogTexts();
        return rc;
    }

    // The rows of k on the second server after the task's run: the copy's destination as it
    // stands, or the file chain restored there by the mariadb client.
    std::string Destination() {
        if (task.Type == kTaskBackupToFiles) {
            target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
            RestoreFiles(History().FileList);
        }
        return Value(target, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + Quoted(db) + ".k");
    }

    std::string Source() {
        return Value(source, "SELECT GROUP_CONCAT(id ORDER BY id) FROM " + Quoted(db) + ".k");
    }

    std::string errors;
    std::vector<std::string> texts;
};

TEST_F(FragmentEnd, ChangesCommittedBeforeTheRunAreInItsFragmentOnce) {
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        Exec(source, "CREATE TABLE " + Quoted(db) + ".k (id INT PRIMARY KEY)");
        Exec(source, "INSERT INTO " + Quoted(db) + ".k VALUES (1)");
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::create_directories(data.Path() + "History");
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;

        // Committed in the second the run starts in, right at its beginning.
        taskruns::NextSecond();
        Exec(source, "INSERT INTO " + Quoted(db) + ".k VALUES (100)");
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Destination(), Source());

        // Committed before the run, its events stamped later than the run's start (a session
        // with a TIMESTAMP of its own, a clock set back).
        Exec(source, "SET TIMESTAMP = UNIX_TIMESTAMP() + 3600");
        Exec(source, "INSERT INTO " + Quoted(db) + ".k VALUES (200)");
        Exec(source, "SET TIMESTAMP = DEFAULT");
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Destination(), Source());

        // The next run goes on where this one ended: nothing twice (a row copied twice would
        // fail on its key), nothing lost.
        const CBackupHistoryRecord before = History();
        Exec(source, "INSERT INTO " + Quoted(db) + ".k VALUES (300)");
        ASSERT_EQ(Run(), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        EXPECT_EQ(Destination(), "1,100,200,300");
        const CBackupHistoryRecord after = History();
        EXPECT_EQ(after.BackupTimes, 4);
        EXPECT_GT(CompareBinlogPositions(
                      {after.ServerLastDateLogFile, after.ServerLastDateLogPosition},
                      {before.ServerLastDateLogFile, before.ServerLastDateLogPosition}),
                  0);
        // The run log says where in the log the run ended.
        const std::string reached = "Read the binary log up to " + after.ServerLastDateLogFile +
                                    " at " + std::to_string(after.ServerLastDateLogPosition) + ".";
        EXPECT_NE(std::find(texts.begin(), texts.end(), reached), texts.end())
            << ::testing::PrintToString(texts);
    }
}

}  // namespace
