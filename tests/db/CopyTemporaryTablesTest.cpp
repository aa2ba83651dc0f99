// A "Back up to the other server" copy whose source session keeps a temporary table from one
// run to the next (STATEMENT format). Each run replays its range in a destination session of
// its own, so the table is gone when a later run needs it: the run at whose end it is open
// says so, naming it, and ends "finished with errors". A temporary table made and dropped within
// one range, or dropped by the end of its session, leaves no word.
#include <gtest/gtest.h>

#include <string>

#include "engine/session/MySQLSession.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskRuns.h"
#include "support/TestServer.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;

class CopyTemporaryTables : public taskruns::TwoServerTaskTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TwoServerTaskTest::SetUp());
        Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY, v INT)");
        ASSERT_NO_FATAL_FAILURE(MakeTask(kTaskBackupToServer));
        task.BackupOptions.BackupType = kBackupIncremental;
        ASSERT_NO_FATAL_FAILURE(Copy());
        EXPECT_EQ(errors, "");
    }

    // One run of the copy; its error lines in `errors`.
    void Copy(int expected = kTaskRunSucceeded) {
        taskruns::NextSecond();
        ASSERT_EQ(taskruns::RunTask(task, errors), expected) << errors;
        testsupport::DrainLogQueues();
    }

    // A session of another application on the source, logging its statements as text.
    void OpenSession(CMySQLSession& session) {
        ASSERT_OPEN_SESSION(session);
        Exec(session, "SET SESSION binlog_format = STATEMENT");
        Exec(session, "USE " + Quoted(db));
    }

    std::string errors;
};

TEST_F(CopyTemporaryTables, ARunEndingWithATemporaryTableOpenNamesIt) {
    CMySQLSession holder, passing;
    ASSERT_NO_FATAL_FAILURE(OpenSession(holder));
    ASSERT_NO_FATAL_FAILURE(OpenSession(passing));
    const std::string id = roundtrip::Value(holder, "SELECT CONNECTION_ID()");
    Exec(holder, "CREATE TEMPORARY TABLE kept (id INT, v INT)");
    Exec(holder, "INSERT INTO kept VALUES (1, 10), (2, 20)");
    // Made, used and dropped within the range; and one the session's end drops.
    Exec(holder, "CREATE TEMPORARY TABLE gone (id INT)");
    Exec(holder, "INSERT INTO gone VALUES (5)");
    Exec(holder, "INSERT INTO t SELECT id, 50 FROM gone");
    Exec(holder, "DROP TEMPORARY TABLE gone");
    Exec(passing, "CREATE TEMPORARY TABLE ended (id INT)");
    Exec(passing, "INSERT INTO t VALUES (6, 60)");
    passing.Close();
    ASSERT_NO_FATAL_FAILURE(Copy());
    const std::string kept = Quoted(db) + ".`kept` (session " + id + ")";
    EXPECT_NE(errors.find("The temporary table " + kept +
                          " is still open on the source at the "
                          "end of this run."),
              std::string::npos)
        << errors;
    EXPECT_EQ(errors.find("`gone`"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("`ended`"), std::string::npos) << errors;
    EXPECT_EQ(roundtrip::RawRows(target, "SELECT id, v FROM " + Quoted(db) + ".t ORDER BY id"),
              roundtrip::RawRows(source, "SELECT id, v FROM " + Quoted(db) + ".t ORDER BY id"));

    // The next run replays what uses it: the destination's session has no such table.
    Exec(holder, "INSERT INTO t SELECT id, v FROM kept");
    holder.Close();
    ASSERT_NO_FATAL_FAILURE(Copy(kTaskRunFailed));
    EXPECT_NE(errors.find("1146"), std::string::npos) << errors;
}

}  // namespace
