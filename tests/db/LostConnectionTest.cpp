// Whatever kind of run loses its connection, the run log says so in the same words, once:
// "Lost the connection to the MySQL server! Error NO. ..." with the client's error, right after
// the step it cut, and the run fails there: nothing more is sent (also when the task continues
// on errors) and no later step is reported, only the run's own last words. Each run below
// meets a statement that waits on the server (a sleep, or a table another session holds
// locked), and the server kills the connection under it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "engine/sql/BackupFileSet.h"
#include "support/TaskHostFakes.h"
#include "support/TaskRuns.h"
#include "tasks/drivers/TaskScripts.h"

namespace {

using roundtrip::Exec;
using roundtrip::Quoted;
using roundtrip::Value;
using taskruns::kSecond;

constexpr const char* kFirst = "BRISKLYN_TEST";
constexpr const char* kLost = "Lost the connection to the MySQL server! Error NO. ";

class LostConnection : public taskruns::TwoServerTaskTest {
  protected:
    // Runs `task` while a watcher on the server of `prefix` kills the connection whose
    // statement meets `condition` (on information_schema.PROCESSLIST) once it shows. Fills
    // `texts` with the run's records; false when no such statement showed.
    bool RunKilled(const char* prefix, const std::string& condition, int& rc) {
        bool killed = false;
        std::thread watcher([&] {
            CMySQLSession admin;
            CConnectionBlock settings = testserver::Connection(prefix);
            settings.ResolveCharsetChoice();
            if (admin.Open(settings) != kSessionOk)
                return;
            const std::string find =
                "SELECT ID FROM information_schema.PROCESSLIST WHERE ID <> CONNECTION_ID() AND " +
                condition;
            std::string id;
            killed = taskhosttest::WaitUntil([&] { return !(id = Value(admin, find)).empty(); }) &&
                     admin.Execute("KILL CONNECTION " + id) == kSessionOk;
            if (locker.IsConnected())
                locker.Execute("UNLOCK TABLES");  // never leave a run waiting
        });
        rc = taskruns::RunAsWorker(
            task, errors, [&](CTaskHost& host, CTaskListItem& item, CTaskWorkerParam& run) {
                if (task.Type == kTaskExecuteScript)
                    return RunScriptTask(item, errors);
                return task.Type == kTaskRestoreFromFiles
                           ? RestoreFromFilesTask(errors, host, item, run)
                       : task.Type == kTaskBackupToFiles
                           ? BackupToFilesTask(errors, host, item, run, DefaultBackupFilesEngine())
                           : CopyTask(task.Type, errors, item, run, DefaultCopyEngine());
            });
        watcher.join();
        texts = testsupport::TakeLogTexts();
        return killed;
    }

    // `table` of `db` on the server of `prefix`, held locked by `locker` until the kill.
    void LockTable(const char* prefix, const std::string& table) {
        ASSERT_OPEN_SESSION(locker, prefix);
        Exec(locker, "CREATE DATABASE IF NOT EXISTS " + Quoted(db));
        Exec(locker, "CREATE TABLE " + Quoted(db) + "." + Quoted(table) + " (id INT)");
        Exec(locker, "LOCK TABLES " + Quoted(db) + "." + Quoted(table) + " WRITE");
    }

    CMySQLSession locker;
    std::string errors;
    std::vector<std::string> texts;
};

TEST_F(LostConnection, EveryKindOfRunSaysSoInTheSameWords) {
    const std::string sleep = "SELECT SLEEP(30) AS " + Quoted(db);
    const std::string after = "CREATE TABLE " + Quoted(db) + ".after (id INT)";
    const std::string sleeping = "INFO = '" + sleep + "'";
    const std::string waiting =
        "STATE LIKE 'Waiting for%lock' AND (DB = '" + db + "' OR INFO LIKE '%" + db + "%')";
    const std::string statement = "Failed to execute the SQL statement";
    struct Case {
        const char* what;
        int32_t type;
        const char* server;
        std::function<void()> prepare;
        const std::string& condition;
        std::string cut;                 // how the record before the loss begins
        std::vector<std::string> after;  // every record after it
    };
    const Case cases[] = {
        {"restore from files",
         kTaskRestoreFromFiles,
         kFirst,
         [&] {
             const std::string file = data.Path() + "restore.sql";
             testsupport::WriteBytes(file, sleep + ";\n" + after + ";\n");
             CSourceFileItem item;
             DetectBackupFileKind(file, item);
             task.SoureBackupList = {item};
             task.DestinationServer = testserver::Connection();
         },
         sleeping,
         statement,
         {"Failed to Restore."}},
        {"SQL script task",
         kTaskExecuteScript,
         kFirst,
         [&] {
             task.SQLStatements = {sleep, after};
         },
         sleeping,
         statement,
         {"Successfully executed: 0 statement(s)."}},
        {"SQL before a backup",
         kTaskBackupToFiles,
         kFirst,
         [&] {
             task.UseSQLCmd = 1;
             task.SQLCmdBegin = sleep + ";\n" + after + ";\n";
         },
         sleeping,
         statement,
         {"Failed to back up!"}},
        {"full backup's dump",
         kTaskBackupToFiles,
         kFirst,
         [&] {
             LockTable(kFirst, "locked");
             MakeTask(kTaskBackupToFiles);  // the new table selected
         },
         waiting,
         "Backing up the table: " + db + ".locked...",
         {"Failed to back up!"}},
        {"copy's destination",
         kTaskBackupToServer,
         kSecond,
         [&] {
             Exec(source, "CREATE TABLE " + Quoted(db) + ".locked (id INT)");
             MakeTask(kTaskBackupToServer);
             LockTable(kSecond, "locked");
         },
         waiting,
         statement,
         {"Failed to Back up."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        ASSERT_NO_FATAL_FAILURE(MakeTask(c.type));
        c.prepare();
        task.BackupOptions.AdvancedSettings.ContinueEvenIfError = 1;
        int rc = 0;
        ASSERT_TRUE(RunKilled(c.server, c.condition, rc)) << ::testing::PrintToString(texts);
        locker.Close();
        EXPECT_EQ(rc, kTaskRunFailed) << errors;
        const auto lost = std::find_if(texts.begin(), texts.end(),
                                       [](const std::string& t) { return t.rfind(kLost, 0) == 0; });
        ASSERT_NE(lost, texts.end()) << ::testing::PrintToString(texts);
        // It names the server that went: a copy holds two.
        const CConnectionBlock server = testserver::Connection(c.server);
        EXPECT_THAT(*lost, ::testing::EndsWith(" Server: " + server.Host + ":" +
                                               std::to_string(server.Port) + "."));
        EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                                [](const std::string& t) { return t.rfind(kLost, 0) == 0; }),
                  1)
            << ::testing::PrintToString(texts);
        ASSERT_NE(lost, texts.begin()) << ::testing::PrintToString(texts);
        EXPECT_EQ((lost - 1)->rfind(c.cut, 0), 0u) << ::testing::PrintToString(texts);
        EXPECT_EQ(std::vector<std::string>(lost + 1, texts.end()), c.after)
            << ::testing::PrintToString(texts);
        EXPECT_EQ(Value(source,
                        "SELECT COUNT(*) FROM information_schema.TABLES WHERE "
                        "TABLE_SCHEMA = '" +
                            db + "' AND TABLE_NAME = 'after'"),
                  "0");
    }
}

// Hands everything on to the run's own sink, and cuts the connection of the binary-log stream
// (as a server restart or a network fault would) when the first converted row statement comes.
class CuttingSink : public CMySQLCallBackBase {
  public:
    CuttingSink(CMySQLCallBackBase& sink, CBinlogStreamCutter& cutter)
        : sink_(sink), cutter_(cutter) {}
    int OnSqlText(std::string text) override {
        if (text.find("INSERT") != std::string::npos)
            cutter_.Cut();
        return sink_.OnSqlText(std::move(text));
    }
    int OnMessage(int code, std::string text) override {
        return sink_.OnMessage(code, std::move(text));
    }
    int OnProgress(int kind, int count) override { return sink_.OnProgress(kind, count); }
    bool KeepsChangesTo(const std::string& database, const std::string& table) override {
        return sink_.KeepsChangesTo(database, table);
    }

  private:
    CMySQLCallBackBase& sink_;
    CBinlogStreamCutter& cutter_;
};

TEST_F(LostConnection, AStreamCutWhileTheLogIsReadIsALostConnectionFirstAndOnly) {
    // A file task's fragment, and a copy's incremental run (which reads its range through once
    // before it sends anything: the cut comes in the reading that sends).
    const std::vector<std::pair<int32_t, const char*>> runs = {
        {kTaskBackupToFiles, "Failed to back up!"}, {kTaskBackupToServer, "Failed to Back up."}};
    for (const auto& [type, lastWords] : runs) {
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(roundtrip::ResetDatabase(source, db));
        target.Execute("DROP DATABASE IF EXISTS " + Quoted(db));
        Exec(source, "CREATE TABLE " + Quoted(db) + ".t (id INT PRIMARY KEY, v LONGTEXT)");
        ASSERT_NO_FATAL_FAILURE(MakeTask(type));
        task.BackupOptions.BackupType = kBackupIncremental;
        std::filesystem::remove_all(data.Path() + "History");
        std::filesystem::create_directories(data.Path() + "History");
        ASSERT_EQ(taskruns::RunTask(task, errors), kTaskRunSucceeded) << errors;
        // More of the log than the client reads ahead: the cut stream has more to read.
        for (int i = 1; i <= 20; ++i)
            Exec(source, "INSERT INTO " + Quoted(db) + ".t VALUES (" + std::to_string(i) + ", '" +
                             std::string(20000, 'x') + "')");
        testsupport::DrainLogQueues();

        const auto cutting = [](CMySQLSession& session, int64_t start, int64_t end,
                                int32_t timeZone, CMySQLCallBackBase* sink,
                                const CBackupObjectsBlock& options, CBinlogRange& range,
                                int32_t appendDelimiter) {
            CuttingSink cut(*sink, session.Dumper.StreamCutter);
            return session.BackupFromBinlog(start, end, timeZone, &cut, appendDelimiter, options,
                                            &range);
        };
        CBackupFilesEngine files = DefaultBackupFilesEngine();
        files.BackupFromBinlog = [&](CMySQLSession& session, int64_t start, int64_t end,
                                     int32_t timeZone, CMySQLCallBackBase* sink,
                                     const CBackupObjectsBlock& options, CBinlogRange& range) {
            return cutting(session, start, end, timeZone, sink, options, range, 1);
        };
        CCopyEngine copies = DefaultCopyEngine();
        copies.BackupFromBinlog = [&](CMySQLSession& session, int64_t start, int64_t end,
                                      int32_t timeZone, CMySQLCallBackBase* sink,
                                      const CBackupObjectsBlock& options, CBinlogRange* range) {
            return cutting(session, start, end, timeZone, sink, options, *range, 0);
        };
        EXPECT_EQ(taskruns::RunTask(task, errors, files, copies), kTaskRunFailed);
        // The run's error records: the lost connection, and then only the run's own last words.
        std::vector<std::string> failures;
        for (const CLogRecord& record : testsupport::TakeLogRecords()) {
            if (record.LogType == kLogError)
                failures.push_back(record.LogInformation);
        }
        ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(failures);
        EXPECT_EQ(failures[0].rfind(kLost, 0), 0u) << failures[0];
        EXPECT_EQ(failures[1], lastWords);
    }
}

}  // namespace
