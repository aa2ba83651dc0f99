// What the session that replays a fragment holds between its statements: the character sets a
// logged statement's client sent it in, and the temporary tables its logged statements opened.
// The fragment's own row statements run under neither, and each logged statement under its
// own: restored by the restore task and by the mariadb client, and copied by an incremental
// "Back up to the other server" run, the destination equals the source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/session/MySQLSession.h"
#include "support/DumpRoundTrip.h"
#include "support/LogQueues.h"
#include "support/TaskRuns.h"
#include "support/TestServer.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;

class FragmentSession : public taskruns::TwoServerTaskTest {
  protected:
    // A session of another application on the source, in `db`, logging as `format` says.
    void OpenSession(CMySQLSession& session, const std::string& format) {
        ASSERT_OPEN_SESSION(session);
        Exec(session, "SET SESSION binlog_format = " + format);
        Exec(session, "USE " + Quoted(db));
    }

    // Runs `sql` as bytes, as a client of the session's character set sends it.
    static void Bytes(CMySQLSession& session, const std::string& sql) {
        ASSERT_EQ(session.Execute(sql), kSessionOk) << sql;
    }

    // For an incremental task of `type` (files or copy) on the tables `setup` makes: the full
    // run, `changes`, the incremental run; then the destination's rows of `tables` must equal
    // the source's: the copy's as it stands, the file chain's restored by the restore task and
    // by the mariadb client.
    void RoundTrip(int32_t type, const std::vector<std::string>& setup,
                   const std::function<void()>& changes, const std::vector<std::string>& tables) {
        SCOPED_TRACE(type == kTaskBackupToFiles ? "files" : "copy");
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        for (const std::string& sql : setup)
            Exec(source, sql);
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::remove_all(OutputFolder());
        std::filesystem::create_directories(data.Path() + "History");
        std::string errors;
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        taskruns::NextSecond();
        ASSERT_NO_FATAL_FAILURE(changes());
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        EXPECT_EQ(errors, "");
        testsupport::DrainLogQueues();
        auto same = [&](const char* how) {
            SCOPED_TRACE(how);
            for (const std::string& table : tables) {
                const std::string query =
                    "SELECT * FROM " + Quoted(db) + "." + Quoted(table) + " ORDER BY 1";
                EXPECT_EQ(roundtrip::RawRows(target, query), roundtrip::RawRows(source, query))
                    << table;
            }
        };
        if (type == kTaskBackupToServer) {
            same("copy");
            return;
        }
        const std::vector<std::string> files = History().FileList;
        ASSERT_EQ(files.size(), 2u);
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        CTaskRecord restore = taskruns::RestoreTask(files, taskruns::kSecond);
        EXPECT_EQ(taskruns::RunRestoreTask(restore, errors), kTaskRunSucceeded) << errors;
        testsupport::DrainLogQueues();
        same("restore task");
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        RestoreFiles(files);
        same("mariadb client");
    }
};

// A statement logged from a latin1 client sets the replaying session's character set to
// latin1; the rows of a table with a non-ASCII name that another session (UTF-8) changes next
// must still find their table, and the latin1 client's next statement must again be read as
// latin1, although its character set did not change since its last one.
TEST_F(FragmentSession, RowsOfANonAsciiTableAfterALatin1Statement) {
    const std::string plain = "plain";
    const std::string named = "t\xC3\xABst_\xC3\xA9t\xC3\xA9";  // tëst_été
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        ASSERT_NO_FATAL_FAILURE(RoundTrip(
            type,
            {"CREATE TABLE " + Quoted(db) + "." + plain +
                 " (id INT PRIMARY KEY, v VARCHAR(20)) CHARACTER SET latin1",
             "CREATE TABLE " + Quoted(db) + "." + Quoted(named) +
                 " (id INT PRIMARY KEY, v VARCHAR(20)) CHARACTER SET utf8mb4"},
            [&] {
                CMySQLSession latin1, utf8;
                ASSERT_NO_FATAL_FAILURE(OpenSession(latin1, "STATEMENT"));
                ASSERT_NO_FATAL_FAILURE(OpenSession(utf8, "ROW"));
                Bytes(latin1, "SET NAMES latin1");
                Bytes(latin1, "INSERT INTO plain VALUES (1, 'caf\xE9')");
                Exec(utf8, "INSERT INTO " + Quoted(named) +
                               " VALUES (1, '\xC3\xA9t\xC3\xA9'), (2, 'f\xC3\xBC\xC3\x9F'), "
                               "(3, 'x')");
                Exec(utf8, "UPDATE " + Quoted(named) + " SET v = '\xE2\x82\xAC' WHERE id = 2");
                Exec(utf8, "DELETE FROM " + Quoted(named) + " WHERE id = 3");
                Bytes(latin1, "INSERT INTO plain VALUES (2, 'na\xEFve')");
                Exec(utf8, "INSERT INTO " + Quoted(named) + " VALUES (4, '\xC3\xB8')");
            },
            {plain, named}));
    }
}

// A MIXED session keeps a temporary table named like a real table open while another session's
// rows of the real table are logged: in the replaying session, which holds the temporary table
// too, the rows still reach the real table.
TEST_F(FragmentSession, RowsOfATableATemporaryTableOfItsNameHides) {
    for (const int32_t type : {kTaskBackupToFiles, kTaskBackupToServer}) {
        ASSERT_NO_FATAL_FAILURE(
            RoundTrip(type,
                      {"CREATE TABLE " + Quoted(db) + ".orders (id INT PRIMARY KEY, v INT)",
                       "CREATE TABLE " + Quoted(db) + ".totals (n INT)",
                       "INSERT INTO " + Quoted(db) + ".orders VALUES (1, 1), (2, 2)"},
                      [&] {
                          CMySQLSession mixed, rows;
                          ASSERT_NO_FATAL_FAILURE(OpenSession(mixed, "MIXED"));
                          ASSERT_NO_FATAL_FAILURE(OpenSession(rows, "ROW"));
                          Exec(mixed, "CREATE TEMPORARY TABLE orders (id INT, v INT)");
                          Exec(mixed, "INSERT INTO orders VALUES (100, 7)");
                          Exec(rows, "INSERT INTO orders VALUES (3, 30), (4, 40)");
                          Exec(rows, "UPDATE orders SET v = v + 10 WHERE id IN (1, 3)");
                          Exec(rows, "DELETE FROM orders WHERE id = 2");
                          // The temporary table's own statement still finds it.
                          Exec(mixed, "INSERT INTO totals SELECT COUNT(*) FROM orders");
                          Exec(mixed, "DROP TEMPORARY TABLE orders");
                          Exec(rows, "INSERT INTO orders VALUES (5, 50)");
                      },
                      {"orders", "totals"}));
    }
}

}  // namespace
