// brisklyn-bench make-task and run-task as processes, as a user runs them: a task made in a
// data folder, run once through the task host, its run log printed and its exit code telling
// how the run ended; and beside the real brisklyn-service and beside each other.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "engine/sql/BackupFileSet.h"
#include "platform/RuntimeFolder.h"
#include "platform/TestHold.h"
#include "support/BenchCommand.h"
#include "support/DumpRoundTrip.h"
#include "support/OtherUsers.h"
#include "support/ServiceProcess.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "support/TestArchives.h"
#include "support/TestServer.h"
#include "tasks/servicelink/ServiceLink.h"

namespace {

using testsupport::kNobody;

using benchtest::Bench;
using benchtest::Result;
using servicetest::ChildProcess;
using servicetest::RoleHeldElsewhere;
using servicetest::ServiceProcess;
using taskhosttest::WaitUntil;
using ::testing::HasSubstr;

class BenchTaskCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testserver::Available()) << "no test server";
        ASSERT_TRUE(benchtest::ExportServerEnvironment(server));
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        ASSERT_EQ(session.Execute("DROP DATABASE IF EXISTS `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE DATABASE `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)"), kSessionOk);
        data = folder / "data";
    }
    void TearDown() override {
        session.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        unsetenv("BRISKLYN_PASSWORD");
    }

    std::string MakeTask(const std::string& output, const std::string& extra = "") {
        const Result made = Bench("make-task --data-folder " + data + " --type 0" + server +
                                  " --database " + db + " --output-folder " + output + extra);
        EXPECT_EQ(made.code, 0) << made.out;
        return made.out.substr(0, made.out.find('\n'));
    }

    // make-task of a restore into the test server, with `options` (the files among them).
    Result MakeRestoreTask(const std::string& options) {
        const CConnectionBlock c = testserver::Connection();
        setenv("BRISKLYN_DEST_PASSWORD", c.Password.c_str(), 1);
        const Result made = Bench("make-task --data-folder " + data + " --type 3 --dest-host " +
                                  c.Host + " --dest-port " + std::to_string(c.Port) +
                                  " --dest-user " + c.Username + " " + options);
        unsetenv("BRISKLYN_DEST_PASSWORD");
        return made;
    }

    // Changes the stored task `id` of the data folder as the edit sheet would.
    void EditTask(const std::string& id, const std::function<void(CTaskRecord&)>& change) {
        std::vector<CTaskRecord> tasks;
        const std::string path = data + "/" + kTaskListFileName;
        ASSERT_EQ(LoadTaskList(path, tasks), 0);
        for (CTaskRecord& t : tasks) {
            if (std::to_string(t.ID) == id) {
                change(t);
                ASSERT_EQ(UpdateTaskInFile(path, t), 0);
                return;
            }
        }
        FAIL() << "no task " << id;
    }
    // Runs task `id` with a delay per statement and kills its process (SIGKILL) once its file
    // under `out` holds some of the backup; `left` gets the names of the files left there (the
    // one partial file).
    void KillMidBackup(const std::string& id, const std::string& out,
                       std::vector<std::string>& left) {
        ASSERT_NO_FATAL_FAILURE(SetStatementDelay(150));
        std::string shell;
        const int code = roundtrip::RunCommand(
            std::string(BRISKLYN_BENCH) + " run-task --data-folder " + data + " --id " + id +
                " >/dev/null 2>&1 & run=$!; "
                "for i in $(seq 1 400); do "
                "  f=$(find " +
                out +
                " -name '*.partial' -size +2k 2>/dev/null | head -n 1); "
                "  [ -n \"$f\" ] && break; sleep 0.05; done; "
                "kill -9 $run; wait $run; echo \"killed $?\"; find " +
                out + " -type f",
            shell);
        ASSERT_EQ(code, 0) << shell;
        ASSERT_THAT(shell, ::testing::HasSubstr("killed 137")) << shell;
        left = FilesUnder(out);
        ASSERT_EQ(left.size(), 1u) << shell;
        EXPECT_THAT(left[0], ::testing::StartsWith("."));
        EXPECT_THAT(left[0], ::testing::EndsWith(".partial"));
        ASSERT_NO_FATAL_FAILURE(SetStatementDelay(0));
    }
    // The files under `root` (recursively), by name.
    static std::vector<std::string> FilesUnder(const std::string& root) {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file())
                names.push_back(it->path().filename().string());
        }
        return names;
    }
    // Stores the option Delay (milliseconds slept per statement) in the data folder's
    // options, so that a run takes long enough to be caught in the middle.
    void SetStatementDelay(int32_t milliseconds) {
        const CSystemOptions saved = g_SystemOptions.Snapshot();
        const std::string path = data + "/" + kOptionsFileName;
        ASSERT_EQ(LoadOptions(path), 0);
        CSystemOptions options = g_SystemOptions.Snapshot();
        options.Delay = milliseconds;
        options.UseBufferMode = 0;  // each statement reaches the file at once
        g_SystemOptions.Assign(saved);
        const std::string folder = g_DataFolder.Get();
        g_DataFolder.Set(data);
        ASSERT_EQ(SaveOptions(path, options), 0);
        g_DataFolder.Set(folder);
    }
    // Every history record the data folder's histories hold.
    size_t HistoryRecords() const {
        size_t n = 0;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(data + "/History", ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == kHistoryIndexFileName) {
                std::vector<CBackupHistoryRecord> records;
                LoadHistory(it->path().string(), records);
                n += records.size();
            }
        }
        return n;
    }

    // The newest entry of the only task's history.
    CBackupHistoryRecord LastHistory() const {
        CBackupHistoryRecord last;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(data + "/History", ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->path().filename() == kHistoryIndexFileName) {
                EXPECT_EQ(ReadLastHistory(it->path().string(), last), 0);
            }
        }
        return last;
    }

    CMySQLSession session;
    testsupport::TempFolder folder;
    std::string data, server, db;
};

TEST_F(BenchTaskCommands, MakeTaskRefusesWrongArguments) {
    const std::string base = "make-task --data-folder " + (folder / "data") + server;
    const std::string noPort = "make-task --data-folder " + (folder / "data");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {base + " --type 9 --database x --output-folder o", "cannot be made here"},
        {base + " --type 0 --database x", "--output-folder is needed"},
        {base + " --type 0 --output-folder o", "--database is needed"},
        {base + " --type 0 --database x --output-folder o --dest-host h", "does not apply"},
        {base + " --type 0 --database x --output-folder o --backup-type weekly", "full, incr"},
        {noPort + " --type 0 --database x --output-folder o --port 0", "not a port"},
        {base + " --type 0 --database x --output-folder o --output-folder p", "more than once"},
        {base + " --type 0 --database x --output-folder o --no-such x", "unknown option"},
        {base + " --type 0 --database x --output-folder o --daily 24:00", "--daily takes"},
    };
    for (const auto& [arguments, message] : cases) {
        const Result r = Bench(arguments);
        EXPECT_EQ(r.code, 64) << arguments;
        EXPECT_THAT(r.out, ::testing::HasSubstr(message)) << arguments;
    }
}

// Two tasks in one data folder get their own ids; a run that cannot write its files ends
// with 1 and its run log tells why; an id the list lacks is a wrong argument.
TEST_F(BenchTaskCommands, RunTaskReportsAFailedRun) {
    testsupport::WriteBytes(folder / "blocker", "a file where a folder should be");
    const std::string first = MakeTask(folder / "out");
    const std::string second = MakeTask(folder / "blocker/out", " --backup-type incremental");
    ASSERT_FALSE(first.empty());
    EXPECT_NE(first, second);
    const Result run = Bench("run-task --data-folder " + data + " --id " + second);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_THAT(run.out, ::testing::HasSubstr("info  Running..."));
    // The chain's own folder could not be made: named as a folder.
    EXPECT_THAT(run.out, ::testing::HasSubstr("error  Failed to create folder: \"" +
                                              (folder / "blocker/out/")));
    EXPECT_THAT(run.out, ::testing::HasSubstr("info  Finished."));
    EXPECT_EQ(Bench("run-task --data-folder " + data + " --id 999").code, 64);
}

// A failing statement of a restore: with ContinueEvenIfError it is skipped and the run
// finishes with errors logged (exit 3), without it the run fails (exit 1). Either way the
// statement's record is followed by the server's reason.
TEST_F(BenchTaskCommands, RunTaskExitCodesTellAFailedStatementFromAFailedRun) {
    const CConnectionBlock c = testserver::Connection();
    setenv("BRISKLYN_DEST_PASSWORD", c.Password.c_str(), 1);
    const std::string file = folder / "keys.sql";
    testsupport::WriteBytes(file, "CREATE TABLE `" + db +
                                      "`.k (id INT PRIMARY KEY);\n"
                                      "INSERT INTO `" +
                                      db +
                                      "`.k VALUES (1);\n"
                                      "INSERT INTO `" +
                                      db +
                                      "`.k VALUES (1);\n"
                                      "INSERT INTO `" +
                                      db + "`.k VALUES (2);\n");
    const Result made = Bench("make-task --data-folder " + data + " --type 3 --dest-host " +
                              c.Host + " --dest-port " + std::to_string(c.Port) + " --dest-user " +
                              c.Username + " --source-file " + file);
    unsetenv("BRISKLYN_DEST_PASSWORD");
    ASSERT_EQ(made.code, 0) << made.out;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    const std::string pair =
        "error  Failed to execute the SQL statement : \"INSERT INTO `" + db + "`.k VALUES (1)\".\n";
    for (const int32_t continueOnError : {1, 0}) {
        SCOPED_TRACE(continueOnError);
        ASSERT_EQ(session.Execute("DROP TABLE IF EXISTS `" + db + "`.k"), kSessionOk);
        EditTask(id, [&](CTaskRecord& t) {
            t.BackupOptions.AdvancedSettings.ContinueEvenIfError = continueOnError;
        });
        const Result run = Bench("run-task --data-folder " + data + " --id " + id);
        EXPECT_EQ(run.code, continueOnError != 0 ? 3 : 1) << run.out;
        const size_t at = run.out.find(pair);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_NE(run.out.find("error  Error NO. 1062 \"Duplicate entry '1' for key 'PRIMARY'\".",
                               at + pair.size()),
                  std::string::npos)
            << run.out;
        std::string rows;
        session.QuerySingleValue("SELECT GROUP_CONCAT(id) FROM `" + db + "`.k", rows);
        EXPECT_EQ(rows, continueOnError != 0 ? "1,2" : "1");
    }
}

// A full backup that reads none of its databases fails and leaves neither a file nor a history
// entry behind (a dropped database; a user who lost its privileges). One database of two
// dropped: the other is backed up, and the run finishes with errors logged.
TEST_F(BenchTaskCommands, BackupOfDatabasesThatCannotBeRead) {
    const std::string other = db + "_b";
    ASSERT_EQ(session.Execute("CREATE DATABASE `" + other + "`"), kSessionOk);
    const std::string both = MakeTask(folder / "both", " --database " + other);
    ASSERT_EQ(session.Execute("DROP DATABASE `" + other + "`"), kSessionOk);
    const Result half = Bench("run-task --data-folder " + data + " --id " + both);
    EXPECT_EQ(half.code, 3) << half.out;
    EXPECT_THAT(half.out,
                ::testing::HasSubstr("error  Failed to use database: \"" + other + "\"!"));
    EXPECT_EQ(FilesUnder(folder / "both").size(), 1u);
    EXPECT_EQ(HistoryRecords(), 1u);

    const std::string dropped = MakeTask(folder / "dropped");
    const std::string user = "norights_" + std::to_string(::getpid());
    // The account stays out of the binary log: other tests back up and restore log fragments
    // of this shared server, and would replay its creation and removal.
    ASSERT_EQ(session.Execute("SET SESSION sql_log_bin = 0"), kSessionOk);
    ASSERT_EQ(session.Execute("CREATE USER '" + user + "'@'%' IDENTIFIED BY 'Pw-1'"), kSessionOk);
    const std::string noRights = MakeTask(folder / "norights");
    EditTask(noRights, [&](CTaskRecord& t) {
        t.SourceServer.Username = user;
        t.SourceServer.Password = "Pw-1";
    });
    const Result refused = Bench("run-task --data-folder " + data + " --id " + noRights);
    session.Execute("DROP USER '" + user + "'@'%'");
    ASSERT_EQ(session.Execute("SET SESSION sql_log_bin = 1"), kSessionOk);
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_THAT(refused.out, ::testing::HasSubstr("error  Failed to back up!"));
    EXPECT_EQ(FilesUnder(folder / "norights"), std::vector<std::string>{});

    ASSERT_EQ(session.Execute("DROP DATABASE `" + db + "`"), kSessionOk);
    const Result gone = Bench("run-task --data-folder " + data + " --id " + dropped);
    EXPECT_EQ(gone.code, 1) << gone.out;
    EXPECT_THAT(gone.out, ::testing::HasSubstr("error  Failed to use database: \"" + db + "\"!"));
    EXPECT_THAT(gone.out, ::testing::HasSubstr("error  Failed to back up!"));
    EXPECT_EQ(FilesUnder(folder / "dropped"), std::vector<std::string>{});
    EXPECT_EQ(HistoryRecords(), 1u);  // still only the first task's
}

// A backup into a folder on a disk that fills up: the run fails naming the file and the
// system's reason, and leaves nothing on that disk. The disk is a small tmpfs in a mount
// namespace of the run's own.
TEST_F(BenchTaskCommands, FullDiskNamesTheFileAndLeavesNothingBehind) {
    ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.big (id INT PRIMARY KEY, v TEXT)"),
              kSessionOk);
    ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.big VALUES (1, REPEAT('x', 200))"),
              kSessionOk);
    for (int rows = 1; rows < 2048; rows *= 2) {  // 2048 rows, about 430 KB of SQL
        ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.big SELECT id + " +
                                  std::to_string(rows) + ", v FROM `" + db + "`.big"),
                  kSessionOk);
    }
    const std::string disk = folder / "disk";
    std::filesystem::create_directories(disk);
    const std::string id = MakeTask(disk);
    std::string out;
    const int code = roundtrip::RunCommand(
        "unshare -rm sh -c 'mount -t tmpfs -o size=128k,mode=0700 tmpfs " + disk +
            " || exit 97; echo mounted; " + BRISKLYN_BENCH + " run-task --data-folder " + data +
            " --id " + id + "; rc=$?; echo left: $(ls -A " + disk + "); exit $rc' 2>&1",
        out);
    if (out.find("mounted") == std::string::npos)
        GTEST_SKIP() << "no tmpfs could be mounted here (" << out << ")";
    EXPECT_EQ(code, 1) << out;
    EXPECT_THAT(out, ::testing::HasSubstr("error  Failed to write file: \"" + disk + "/"));
    EXPECT_THAT(out, ::testing::HasSubstr("No space left on device."));
    EXPECT_THAT(out, ::testing::HasSubstr("error  Failed to back up!"));
    EXPECT_THAT(out, ::testing::HasSubstr("left:\n"));
}

// A backup killed with SIGKILL in the middle of its file leaves no file under a final name;
// the next run of the task, as its host starts, removes the leftover (the killed run's log
// names it) and writes a complete file, and a restore of the folder's backup files finds that
// one alone. The killed run's records are not the new run's: they go apart, and the exit code
// is the new run's.
TEST_F(BenchTaskCommands, KilledBackupLeavesNoFileUnderAFinalName) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out);
    std::vector<std::string> left;
    ASSERT_NO_FATAL_FAILURE(KillMidBackup(id, out, left));

    const std::string errors = folder / "again.err";
    Result again;
    again.code = roundtrip::RunCommand(std::string(BRISKLYN_BENCH) + " run-task --data-folder " +
                                           data + " --id " + id + " 2>" + errors,
                                       again.out);
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_EQ(again.out.find("  info  Running..."), 19u) << again.out;  // after its time
    EXPECT_THAT(again.out, ::testing::Not(HasSubstr("error"))) << again.out;
    const std::string earlier = testsupport::ReadBytes(errors);
    EXPECT_THAT(earlier, HasSubstr("run-task: records of an earlier run of the task, not of this "
                                   "run:\n"));
    EXPECT_THAT(earlier, HasSubstr("  error  The run was cut off: its process (brisklyn-bench"));
    EXPECT_THAT(earlier, HasSubstr("  info  The unfinished backup file of the run was removed: \"" +
                                   out + "/"));
    EXPECT_THAT(earlier, HasSubstr("/" + left[0] + "\".\n"));
    EXPECT_THAT(earlier, HasSubstr("  error  The task failed.\n"));
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.is_regular_file())
            found.push_back(entry.path().string());
    }
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_THAT(found[0], ::testing::EndsWith(".sql"));
    EXPECT_EQ(CheckBackupFileComplete(found[0]), kBackupFileComplete);

    // The next run ended the killed run's log: cut off, by whom, and failed.
    g_DataFolder.Set(data + "/");
    std::vector<std::vector<std::string>> logs;
    const std::filesystem::path folder = data + "/" + kLogsFolderName;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::vector<CLogRecord> records;
        if (entry.path().extension() != ".log" ||
            LoadRunLog(records, std::filesystem::relative(entry.path(), folder).string()) != 0)
            continue;
        logs.emplace_back();
        for (const CLogRecord& r : records)
            logs.back().push_back(r.LogInformation);
    }
    g_DataFolder.Set("");
    const std::string removed = "The unfinished backup file of the run was removed: \"";
    const auto cutOff = [&](const std::vector<std::string>& texts) {
        return texts.size() > 3 &&
               texts[texts.size() - 3].rfind(
                   "The run was cut off: its process (brisklyn-bench, process ", 0) == 0 &&
               texts[texts.size() - 2].rfind(removed + out + "/", 0) == 0 &&
               texts[texts.size() - 2].ends_with("/" + left[0] + "\".") &&
               texts.back() == "The task failed.";
    };
    ASSERT_EQ(logs.size(), 2u);
    EXPECT_EQ(std::count_if(logs.begin(), logs.end(), cutOff), 1) << ::testing::PrintToString(logs);
}

// What a killed run was writing goes when a task host next starts on the data folder, before
// the task runs again: here run-task of another task.
TEST_F(BenchTaskCommands, AHostStartRemovesWhatAKilledRunWasWriting) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out);
    const std::string other = MakeTask(folder / "other");
    std::vector<std::string> left;
    ASSERT_NO_FATAL_FAILURE(KillMidBackup(id, out, left));
    const Result run = Bench("run-task --data-folder " + data + " --id " + other);
    EXPECT_EQ(run.code, 0) << run.out;
    // The other task's run shows nothing of the killed one.
    EXPECT_THAT(run.out, ::testing::Not(HasSubstr("cut off"))) << run.out;
    EXPECT_THAT(FilesUnder(out), ::testing::IsEmpty());
}

// A process that has ended, reaped: its id answers nothing.
pid_t EndedProcess() {
    ChildProcess child;
    EXPECT_TRUE(child.Start("/bin/true", {}, "/dev/null"));
    const pid_t pid = child.Pid();
    EXPECT_EQ(child.WaitExit(), 0);
    return pid;
}

// A child process killed and not waited for: a zombie, whose id still answers kill(pid, 0).
// Reaped at the end of the test.
struct Zombie {
    Zombie() {
        EXPECT_TRUE(child.Start("/bin/sleep", {"600"}, "/dev/null"));
        pid = child.Pid();
        EXPECT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_TRUE(WaitUntil(
            [&] {
                const std::string stat =
                    testsupport::ReadBytes("/proc/" + std::to_string(pid) + "/stat");
                const size_t close = stat.rfind(')');
                return close != std::string::npos && stat.size() > close + 2 &&
                       stat[close + 2] == 'Z';
            },
            kZombieBound));
        EXPECT_EQ(::kill(pid, 0), 0);
    }
    static constexpr std::chrono::seconds kZombieBound{30};
    ChildProcess child;  // reaps it when it goes
    pid_t pid = -1;
};

// A host start removes the temporary files of the task's killed run, and beside them only
// those whose writer has ended: not one whose writer's process runs (a writer between closing
// its file and renaming it holds no lock on it), nor one that a writer holds locked, whatever
// its name's process id answers (a writer in another process-id namespace); a zombie's file
// goes (its process holds no file any more), as does one of a process that is gone.
TEST_F(BenchTaskCommands, AHostStartRemovesOnlyFilesNoLiveWriterHas) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out);
    const std::string other = MakeTask(folder / "other");
    std::vector<std::string> left;
    ASSERT_NO_FATAL_FAILURE(KillMidBackup(id, out, left));

    Zombie zombie;
    const pid_t ended = EndedProcess();
    struct Planted {
        const char* name;
        pid_t writer;
        bool locked;
        bool stays;
    };
    const Planted planted[] = {
        {"running.sql", ::getpid(), false, true},  // this test process runs
        {"held.sql", ended, true, true},           // gone by its id, but its lock is held
        {"zombie.sql", zombie.pid, false, false},
        {"ended.sql", ended, false, false},
    };
    std::vector<int> locks;
    std::set<std::string> staying;  // not the killed run's file
    for (const Planted& p : planted) {
        const std::string name =
            std::string(".") + p.name + "." + id + "-" + std::to_string(p.writer) + ".partial";
        testsupport::WriteBytes(out + "/" + name, "-- part of a backup\n");
        if (p.locked) {
            const int fd = ::open((out + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
            locks.push_back(fd);
        }
        if (p.stays)
            staying.insert(name);
    }

    const Result run = Bench("run-task --data-folder " + data + " --id " + other);
    EXPECT_EQ(run.code, 0) << run.out;
    for (const int fd : locks)
        ::close(fd);
    const std::vector<std::string> found = FilesUnder(out);
    EXPECT_EQ(std::set<std::string>(found.begin(), found.end()), staying)
        << "the killed run left " << left[0];
}

// A file of the killed run that something still holds (a child the run started may hold its
// lock a while) cannot be removed when the cut is found: the cut run's log names it, and a
// later look removes it once it is free, adding that to the same log.
TEST_F(BenchTaskCommands, AFileOfAKilledRunStillHeldIsNamedAndRemovedLater) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out);
    const std::string other = MakeTask(folder / "other");
    std::vector<std::string> left;
    ASSERT_NO_FATAL_FAILURE(KillMidBackup(id, out, left));
    std::string path;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.is_regular_file())
            path = entry.path().string();
    }
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // The texts of the cut run's log: the run log that says the run was cut off.
    const auto cutRunLog = [&] {
        g_DataFolder.Set(data + "/");
        std::vector<std::string> cut;
        const std::filesystem::path logs = data + "/" + kLogsFolderName;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
            std::vector<CLogRecord> records;
            if (entry.path().extension() != ".log" ||
                LoadRunLog(records, std::filesystem::relative(entry.path(), logs).string()) != 0)
                continue;
            std::vector<std::string> texts;
            for (const CLogRecord& r : records)
                texts.push_back(r.LogInformation);
            if (std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
                    return t.starts_with("The run was cut off: ");
                }))
                cut = texts;
        }
        g_DataFolder.Set("");
        return cut;
    };

    Result run = Bench("run-task --data-folder " + data + " --id " + other);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(FilesUnder(out), left);
    std::vector<std::string> texts = cutRunLog();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_THAT(texts[texts.size() - 3], ::testing::StartsWith("The run was cut off: "));
    EXPECT_EQ(texts[texts.size() - 2],
              "The unfinished backup file of the run cannot be removed yet, it is removed when it "
              "can be: \"" +
                  path + "\". Device or resource busy.");
    EXPECT_EQ(texts.back(), "The task failed.");

    // Still held: the next look leaves it, and says nothing more.
    run = Bench("run-task --data-folder " + data + " --id " + other);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_EQ(FilesUnder(out), left);
    EXPECT_EQ(cutRunLog().size(), texts.size());

    ::close(fd);
    run = Bench("run-task --data-folder " + data + " --id " + other);
    EXPECT_EQ(run.code, 0) << run.out;
    EXPECT_THAT(FilesUnder(out), ::testing::IsEmpty());
    texts = cutRunLog();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "The unfinished backup file of the run was removed: \"" + path + "\".");
    // Once: the list of kept files is gone with the file.
    run = Bench("run-task --data-folder " + data + " --id " + other);
    EXPECT_EQ(cutRunLog().size(), texts.size());
}

// A full-backup task whose file name holds no date or time, in no folder of its own: every
// run writes the one file again. A run killed in the middle leaves the earlier file as it was;
// the next run removes what the killed one left, and the file holds the last run's rows.
TEST_F(BenchTaskCommands, AFixedFileNameIsWrittenAgainByEveryRun) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out);
    ASSERT_NO_FATAL_FAILURE(EditTask(id, [](CTaskRecord& t) {
        t.BackupFilesOptions.SplitFileWithNoNameFormat = "%TASKNAME%";
        t.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
    }));
    const std::string name = "task-" + id + ".sql";
    const std::string run = "run-task --data-folder " + data + " --id " + id;
    for (int row = 1; row <= 3; ++row) {
        ASSERT_EQ(
            session.Execute("INSERT INTO `" + db + "`.t VALUES (" + std::to_string(row) + ")"),
            kSessionOk);
        if (row == 2) {
            const std::string before = testsupport::ReadBytes(out + "/" + name);
            ASSERT_NO_FATAL_FAILURE(SetStatementDelay(150));
            std::string shell;
            ASSERT_EQ(roundtrip::RunCommand(std::string(BRISKLYN_BENCH) + " " + run +
                                                " >/dev/null 2>&1 & run=$!; "
                                                "for i in $(seq 1 400); do "
                                                "  f=$(find " +
                                                out +
                                                " -name '*.partial' -size +2k | head -n 1); "
                                                "  [ -n \"$f\" ] && break; sleep 0.05; done; "
                                                "kill -9 $run; wait $run; echo \"killed $?\"",
                                            shell),
                      0);
            ASSERT_THAT(shell, HasSubstr("killed 137"));
            EXPECT_EQ(testsupport::ReadBytes(out + "/" + name), before);
            ASSERT_NO_FATAL_FAILURE(SetStatementDelay(0));
        }
        const Result ran = Bench(run);
        ASSERT_EQ(ran.code, 0) << "run " << row << ": " << ran.out;
        EXPECT_EQ(FilesUnder(out), std::vector<std::string>{name});
    }
    const std::string last = testsupport::ReadBytes(out + "/" + name);
    EXPECT_EQ(CheckBackupFileComplete(out + "/" + name), kBackupFileComplete);
    EXPECT_THAT(last, HasSubstr("VALUES (1),(2),(3);"));
    EXPECT_EQ(HistoryRecords(), 3u);
}

// Two runs of one task started together write two distinct complete files, or one of them
// is refused; never does one file take both runs' output.
TEST_F(BenchTaskCommands, TwoRunsOfOneTaskNeverShareAFile) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out);
    ASSERT_NO_FATAL_FAILURE(SetStatementDelay(40));
    const std::string run =
        std::string(BRISKLYN_BENCH) + " run-task --data-folder " + data + " --id " + id;
    std::string shell;
    ASSERT_EQ(roundtrip::RunCommand(run + " >" + (folder / "a.txt") + " 2>&1 & a=$!; " + run +
                                        " >" + (folder / "b.txt") + " 2>&1 & b=$!; " +
                                        "wait $a; echo \"a $?\"; wait $b; echo \"b $?\"",
                                    shell),
              0);
    const int succeeded = static_cast<int>(shell.find("a 0") != std::string::npos) +
                          static_cast<int>(shell.find("b 0") != std::string::npos);
    const std::string logs =
        testsupport::ReadBytes(folder / "a.txt") + testsupport::ReadBytes(folder / "b.txt");
    std::vector<std::string> sql;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(out)) {
        if (entry.is_regular_file()) {
            EXPECT_THAT(entry.path().filename().string(), ::testing::EndsWith(".sql"));
            EXPECT_EQ(CheckBackupFileComplete(entry.path().string()), kBackupFileComplete)
                << entry.path();
            sql.push_back(entry.path().string());
        }
    }
    // One refusal (the task role held by the other run, or the file name taken) or two files.
    EXPECT_GE(succeeded, 1) << shell << logs;
    EXPECT_EQ(static_cast<int>(sql.size()), succeeded) << shell << logs;
}

// A failed statement's record is one line that no reader can take for anything else: control
// bytes (NUL, ESC) and line ends of its strings are written "\xNN" in run-task's output, the
// run log and the error reports, so a string that looks like a record stays inside its own,
// and every line of the output is a record of the run.
TEST_F(BenchTaskCommands, AFailedStatementsRecordIsOneReadableLine) {
    const std::string file = folder / "bytes.sql";
    testsupport::WriteBytes(file, "INSERT INTO nothere VALUES ('a" + std::string("\0b\x01", 3) +
                                      "c\x1B" +
                                      "d');\n"
                                      "INSERT INTO nothere VALUES ('x\n2026-01-01 00:00:00  info  "
                                      "Completed.\n\r');\nSELECT 1;\n");
    const Result made = MakeRestoreTask("--source-file " + file);
    ASSERT_EQ(made.code, 0) << made.out;
    const Result run = Bench("run-task --data-folder " + data + " --id " +
                             made.out.substr(0, made.out.find('\n')));
    EXPECT_EQ(run.code, 3) << run.out;
    const std::vector<std::string> shown = {
        "Failed to execute the SQL statement : \"INSERT INTO nothere "
        "VALUES ('a\\x00b\\x01c\\x1Bd')\".",
        "Failed to execute the SQL statement : \"INSERT INTO nothere VALUES ('x\\x0A2026-01-01 "
        "00:00:00  info  Completed.\\x0A\\x0D')\"."};
    for (const std::string& text : shown)
        EXPECT_THAT(run.out, HasSubstr("  error  " + text + "\n")) << run.out;
    EXPECT_THAT(run.out, HasSubstr("info  Finished."));
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("run-task: "))
            continue;
        EXPECT_THAT(line, ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9:]{8}  "
                                                  "(info|error)  .*"));
        EXPECT_FALSE(line.starts_with("2026-01-01 00:00:00")) << line;
    }
    std::vector<CLogRecord> reports;
    ASSERT_EQ(LoadErrors(reports, data + "/Logs/" + kErrorReportsFileName), 0);
    ASSERT_EQ(reports.size(), 4u);  // each statement and the server's reason
    EXPECT_EQ(reports[0].LogInformation, shown[0]);
    EXPECT_EQ(reports[2].LogInformation, shown[1]);
    g_DataFolder.Set(data + "/");
    const std::filesystem::path logs = data + "/" + kLogsFolderName;
    std::vector<std::string> logged;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(logs)) {
        std::vector<CLogRecord> records;
        if (entry.path().extension() != ".log" ||
            LoadRunLog(records, std::filesystem::relative(entry.path(), logs).string()) != 0)
            continue;
        for (const CLogRecord& r : records) {
            if (r.LogType == kLogError && r.LogInformation.starts_with("Failed to execute"))
                logged.push_back(r.LogInformation);
        }
    }
    g_DataFolder.Set("");
    EXPECT_EQ(logged, shown);
}

// Paths are the bytes the user gave: an output folder whose name is no UTF-8 and holds a
// control byte gets the backup under that very name (its history says so), and a file of such
// a name restores. A path the task list cannot keep (a blank at its end) is refused, saying why.
TEST_F(BenchTaskCommands, PathsOfAnyBytesAreKeptAndUsedAsGiven) {
    ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.t VALUES (7)"), kSessionOk);
    const std::string out = folder / "bk\xE9out\x01x";
    const std::string id = MakeTask("'" + out + "'");
    ASSERT_FALSE(id.empty());
    const Result run = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(run.code, 0) << run.out;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
        if (entry.is_regular_file() && entry.path().extension() == ".sql")
            written.push_back(entry.path().string());
    }
    ASSERT_EQ(written.size(), 1u) << run.out;
    EXPECT_EQ(std::filesystem::path(written[0]).parent_path().parent_path().string(), out);
    const CBackupHistoryRecord last = LastHistory();
    ASSERT_EQ(last.FileList.size(), 1u);
    EXPECT_EQ(std::filesystem::path(last.FileList[0]).filename(),
              std::filesystem::path(written[0]).filename());

    const std::string cafe = folder / "caf\xE9.sql";
    std::filesystem::rename(written[0], cafe);
    ASSERT_EQ(session.Execute("DROP DATABASE `" + db + "`"), kSessionOk);
    const Result made = MakeRestoreTask("--source-file '" + cafe + "'");
    ASSERT_EQ(made.code, 0) << made.out;
    const Result restored = Bench("run-task --data-folder " + data + " --id " +
                                  made.out.substr(0, made.out.find('\n')));
    EXPECT_EQ(restored.code, 0) << restored.out;
    std::string v;
    ASSERT_EQ(session.QuerySingleValue("SELECT id FROM `" + db + "`.t", v), 0);
    EXPECT_EQ(v, "7");

    for (const std::string& option :
         {"--output-folder '" + (folder / "bk ") + "'", "--source-file '" + cafe + "\t'"}) {
        const bool backup = option.starts_with("--output");
        const Result refused = backup ? Bench("make-task --data-folder " + data + " --type 0" +
                                              server + " --database " + db + " " + option)
                                      : MakeRestoreTask(option);
        EXPECT_EQ(refused.code, 64) << refused.out;
        EXPECT_THAT(refused.out, HasSubstr("a path that begins or ends with a blank, a tab or a "
                                           "line end cannot be kept in the task list"));
    }
}

// A run holds the servers' passwords (and the data-file password): its process writes no core
// dump and is closed to the other processes of its user, which root's ownership of its /proc
// files (its environment among them) shows while it runs as another user. The test runs it as
// nobody when it is root.
TEST_F(BenchTaskCommands, ARunsProcessIsNotDumpable) {
    const bool root = ::geteuid() == 0;
    const uid_t user = root ? kNobody : ::geteuid();
    // The run's folders are its user's, below a folder that user may pass through.
    ASSERT_EQ(::chmod(folder.Path().c_str(), 0711), 0);
    const std::string own = folder / "own";
    for (const std::string& path : {own, own + "/runtime", own + "/out"}) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        ASSERT_EQ(::chown(path.c_str(), user, user), 0) << path;
    }
    const std::string as =
        std::string(root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "") +
        "env BRISKLYN_RUNTIME_DIR=" + own + "/runtime ";
    const std::string ownData = own + "/data";
    std::string made;
    ASSERT_EQ(roundtrip::RunCommand(as + BRISKLYN_BENCH + " make-task --data-folder " + ownData +
                                        " --type 0" + server + " --database " + db +
                                        " --output-folder " + own + "/out 2>&1",
                                    made),
              0)
        << made;
    const std::string id = made.substr(0, made.find('\n'));
    const std::string held = own + "/out/held";
    std::string shell;
    ASSERT_EQ(roundtrip::RunCommand(
                  std::string(kTestHoldVariable) + "=backup-history-written:" + held + " " + as +
                      BRISKLYN_BENCH + " run-task --data-folder " + ownData + " --id " + id +
                      " >/dev/null 2>&1 & r=$!; for i in $(seq 1 1200); do [ -e " + held +
                      " ] && break; sleep 0.05; done; "
                      "echo \"owner $(stat -c %u /proc/$r/environ)\"; "
                      "echo \"user $(awk '/^Uid:/ {print $2}' /proc/$r/status)\"; "
                      "grep '^Max core file size' /proc/$r/limits; kill -9 $r; wait $r",
                  shell),
              137)
        << shell;
    ASSERT_TRUE(std::filesystem::exists(held)) << shell;
    EXPECT_THAT(shell, HasSubstr("user " + std::to_string(user) + "\n"));
    EXPECT_THAT(shell, HasSubstr("owner 0\n"));
    EXPECT_THAT(shell, ::testing::ContainsRegex("Max core file size +0 +0 "));
}

// ---- Beside brisklyn-service and beside each other: one process runs the tasks of a runtime
// folder at a time, and the commands keep to it.

constexpr std::chrono::seconds kProcessBound{60};

// Waits until one of two runs ends: its index, its exit code in `code`; -1 when neither ends.
int FirstToEnd(ChildProcess (&runs)[2], int& code) {
    int ended = -1;
    WaitUntil(
        [&] {
            for (int i = 0; i < 2 && ended < 0; ++i) {
                if (runs[i].Ended(code))
                    ended = i;
            }
            return ended >= 0;
        },
        kProcessBound);
    return ended;
}

std::vector<std::string> SqlFilesBelow(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        if (entry.is_regular_file() && entry.path().extension() == ".sql")
            files.push_back(entry.path().string());
    }
    return files;
}

class BenchTaskRole : public BenchTaskCommands {
  protected:
    void SetUp() override {
        BenchTaskCommands::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_FALSE(runtime.empty());
        // The commands find the data-file password beside them, as on a fresh machine.
        unsetenv(kDataPasswordVariable);
        ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.t VALUES (1), (2)"), kSessionOk);
        data += "/";
    }
    std::string ServiceLog() const { return testsupport::ReadBytes(folder / "service.log"); }

    // The runtime folder of this test process (tests/support/PrivateRuntimeFolder.cpp), which
    // the commands inherit.
    const std::string runtime = GetServiceRuntimeFolder();
};

// With the service on the data folder, make-task hands it the task and run-task has it run
// the task, printing the run's records; the service's own list, saved when it stops, holds
// the task. A command for another data folder is refused: the service would run its own task
// of that id. The service started on a folder that did not exist: once it stopped, run-task
// runs the task there itself.
TEST_F(BenchTaskRole, WhileTheServiceRunsTheTasksTheCommandsGoToIt) {
    ServiceProcess service;
    ASSERT_TRUE(service.Start(runtime, data, folder / "service.log"));
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kProcessBound))
        << ServiceLog();

    const std::string id = MakeTask(folder / "out");
    ASSERT_FALSE(id.empty()) << ServiceLog();
    const Result run = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(run.code, 0) << run.out << ServiceLog();
    EXPECT_THAT(run.out, HasSubstr("info  Running..."));
    EXPECT_THAT(run.out, HasSubstr("info  Backing up the table: " + db + ".t..."));
    EXPECT_THAT(run.out, HasSubstr("info  Finished."));
    EXPECT_EQ(SqlFilesBelow(folder / "out").size(), 1u);
    EXPECT_EQ(Bench("run-task --data-folder " + data + " --id 999").code, 64);

    // While the service serves one run-task, a second is refused naming the first.
    {
        CMySQLSession locker;
        ASSERT_OPEN_SESSION(locker);
        ASSERT_EQ(locker.Execute("LOCK TABLES `" + db + "`.t WRITE"), kSessionOk);
        ChildProcess first;
        ASSERT_TRUE(first.Start(BRISKLYN_BENCH, {"run-task", "--data-folder", data, "--id", id},
                                folder / "first.log", true));
        std::string client;
        ASSERT_TRUE(WaitUntil(
            [&] {
                return ReadServiceClient(runtime, client) == 0 &&
                       client.find(std::to_string(first.Pid())) != std::string::npos;
            },
            kProcessBound))
            << ServiceLog();
        const Result second = Bench("run-task --data-folder " + data + " --id " + id);
        EXPECT_EQ(second.code, 1) << second.out;
        EXPECT_THAT(second.out, HasSubstr("brisklyn-service runs the tasks and serves another "
                                          "client (brisklyn-bench, process " +
                                          std::to_string(first.Pid()) + ")"));
        ASSERT_EQ(locker.Execute("UNLOCK TABLES"), kSessionOk);
        EXPECT_EQ(first.WaitExit(kProcessBound), 0) << testsupport::ReadBytes(folder / "first.log");
    }

    std::filesystem::create_directories(folder / "other");
    for (const Result& refused :
         {Bench("make-task --data-folder " + (folder / "other") + " --type 0" + server +
                " --database " + db + " --output-folder " + (folder / "out2")),
          Bench("run-task --data-folder " + (folder / "other") + " --id " + id)}) {
        EXPECT_EQ(refused.code, 1) << refused.out;
        EXPECT_THAT(refused.out, HasSubstr("brisklyn-service runs the tasks of the data folder " +
                                           data + ", not of " + (folder / "other")));
    }

    EXPECT_EQ(service.Stop(), 0) << ServiceLog();
    std::vector<CTaskRecord> tasks;
    ASSERT_EQ(LoadTaskList(data + kTaskListFileName, tasks), 0);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(std::to_string(tasks[0].ID), id);
    EXPECT_EQ(tasks[0].Name, "task-" + id);

    // The folder the service made is one the commands open: it holds every default data file.
    const Result alone = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(alone.code, 0) << alone.out;
    EXPECT_THAT(alone.out, HasSubstr("info  Finished."));
}

// The service names its data folder whole in the runtime folder, line feeds and all: a command
// on the folder that the path's first line names is refused, never handed the service's task
// of the same id; a command on the folder itself goes to the service.
TEST_F(BenchTaskRole, ADataFolderPathWithALineFeedIsToldWhole) {
    const std::string lined = folder / "x\nwith a line feed/";
    const std::string firstLine = folder / "x";
    std::filesystem::create_directories(firstLine);  // a folder of its own
    const Result made = Bench("make-task --data-folder '" + lined + "' --type 0" + server +
                              " --database " + db + " --output-folder " + (folder / "out"));
    ASSERT_EQ(made.code, 0) << made.out;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    ServiceProcess service;
    ASSERT_TRUE(service.Start(runtime, lined, folder / "service.log"));
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kProcessBound))
        << ServiceLog();
    std::string named;
    ASSERT_TRUE(
        WaitUntil([&] { return ReadServiceDataFolder(runtime, named) == 0; }, kProcessBound));
    EXPECT_EQ(named, lined);

    const Result refused = Bench("run-task --data-folder " + firstLine + " --id " + id);
    EXPECT_EQ(refused.code, 1) << refused.out;
    EXPECT_THAT(refused.out, HasSubstr("brisklyn-service runs the tasks of the data folder " +
                                       lined + ", not of " + firstLine));
    EXPECT_THAT(refused.out, ::testing::Not(HasSubstr("Finished.")));
    const Result run = Bench("run-task --data-folder '" + lined + "' --id " + id);
    EXPECT_EQ(run.code, 0) << run.out << ServiceLog();
    EXPECT_THAT(run.out, HasSubstr("info  Finished."));
    EXPECT_EQ(service.Stop(), 0) << ServiceLog();
}

// Two runs of one task started together with no service: the first to take the role runs
// (its dump held up by a table lock until the other has given up), the other refuses.
TEST_F(BenchTaskRole, OfTwoRunsOfOneTaskOneRunsAndTheOtherRefuses) {
    const std::string id = MakeTask(folder / "out");
    ASSERT_FALSE(id.empty());

    CMySQLSession locker;
    ASSERT_OPEN_SESSION(locker);
    ASSERT_EQ(locker.Execute("LOCK TABLES `" + db + "`.t WRITE"), kSessionOk);
    ChildProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runs[i].Start(BRISKLYN_BENCH, {"run-task", "--data-folder", data, "--id", id},
                                  folder / ("run" + std::to_string(i) + ".log"), true));
    }
    int code = -1;
    const int refused = FirstToEnd(runs, code);
    ASSERT_GE(refused, 0);
    const std::string refusal =
        testsupport::ReadBytes(folder / ("run" + std::to_string(refused) + ".log"));
    EXPECT_EQ(code, 1) << refusal;
    EXPECT_THAT(refusal, HasSubstr("run-task: another process runs the tasks"));
    EXPECT_THAT(refusal, ::testing::Not(HasSubstr("Running...")));

    ASSERT_EQ(locker.Execute("UNLOCK TABLES"), kSessionOk);
    const int ran = 1 - refused;
    EXPECT_EQ(runs[ran].WaitExit(kProcessBound), 0);
    EXPECT_THAT(testsupport::ReadBytes(folder / ("run" + std::to_string(ran) + ".log")),
                HasSubstr("info  Finished."));
    EXPECT_EQ(SqlFilesBelow(folder / "out").size(), 1u);
}

// A task list the service cannot read is never written over: a task made meanwhile is
// reported as not saved, and the file keeps its bytes after the service stopped.
TEST_F(BenchTaskRole, TheServiceKeepsATaskListItCannotRead) {
    const std::string damaged = "<TaskLists> this is no encrypted task list";
    std::filesystem::create_directories(data);
    testsupport::WriteBytes(data + kTaskListFileName, damaged);

    ServiceProcess service;
    ASSERT_TRUE(service.Start(runtime, data, folder / "service.log"));
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kProcessBound))
        << ServiceLog();
    EXPECT_THAT(ServiceLog(), HasSubstr("cannot decrypt " + data + kTaskListFileName +
                                        ": wrong data-file password or damaged file"));
    const Result made = Bench("make-task --data-folder " + data + " --type 0" + server +
                              " --database " + db + " --output-folder " + (folder / "out"));
    EXPECT_EQ(made.code, 1) << made.out;
    EXPECT_THAT(made.out, HasSubstr("the task lasts only until the service stops"));

    EXPECT_EQ(service.Stop(), 0) << ServiceLog();
    EXPECT_EQ(testsupport::ReadBytes(data + kTaskListFileName), damaged);
}

// A data folder written under another data-file password says so, naming the file.
TEST_F(BenchTaskRole, AWrongDataFilePasswordIsNamed) {
    const std::string id = MakeTask(folder / "out");
    ASSERT_FALSE(id.empty());
    setenv(kDataPasswordVariable, "not-the-password", 1);
    const Result run = Bench("run-task --data-folder " + data + " --id " + id);
    unsetenv(kDataPasswordVariable);
    EXPECT_EQ(run.code, 1) << run.out;
    EXPECT_THAT(run.out, HasSubstr("cannot decrypt " + data +
                                   "options.dat: wrong data-file "
                                   "password or damaged file"));
}

// The README's headless example, its lines as they stand but for the server's address, user,
// password and database, run through scripts/run.sh in a fresh home folder with no data-file
// password in the environment.
TEST_F(BenchTaskRole, TheReadmeExampleRuns) {
    const std::string source = std::string(BRISKLYN_FIXTURES) + "/../../";
    std::ifstream readme(source + "README.md");
    ASSERT_TRUE(readme.good());
    std::string script;
    bool inExample = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.find("export BRISKLYN_PASSWORD=") != std::string::npos)
            inExample = true;
        if (!inExample)
            continue;
        script += line + "\n";
        if (line.find("run-task") != std::string::npos)
            break;
    }
    ASSERT_THAT(script, HasSubstr("bash scripts/run.sh run-task"));
    const CConnectionBlock c = testserver::Connection();
    const std::vector<std::pair<std::string, std::string>> values = {
        {"BRISKLYN_PASSWORD=...", "BRISKLYN_PASSWORD='" + c.Password + "'"},
        {"--host 127.0.0.1", "--host " + c.Host},
        {"--port 3306", "--port " + std::to_string(c.Port)},
        {"--user root", "--user " + c.Username},
        {"--database shop", "--database " + db},
    };
    for (const auto& [from, to] : values) {
        const size_t at = script.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        script.replace(at, from.size(), to);
    }
    testsupport::WriteBytes(folder / "example.sh", "set -e\n" + script);

    const std::string build =
        std::filesystem::path(BRISKLYN_BENCH).parent_path().parent_path().string();
    unsetenv("BRISKLYN_PASSWORD");
    Result r;
    r.code = roundtrip::RunCommand("cd " + source + " && env HOME=" + folder.Path() +
                                       " BRISKLYN_RUN_BUILD=" + build + " bash " +
                                       (folder / "example.sh") + " 2>&1",
                                   r.out);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_THAT(r.out, HasSubstr("info  Finished."));
    EXPECT_EQ(SqlFilesBelow(folder / "backups").size(), 1u);
}

// A scheduled task in the data folder runs when it is due while the service runs, without any
// command: the service starts the schedules when it takes the role. The due time leaves room for
// make-task and the service's start on a loaded machine: a daily time already past when the
// service starts waits for the next day.
TEST_F(BenchTaskRole, TheServiceRunsAScheduledTaskWhenItIsDue) {
    const std::time_t due = std::time(nullptr) + 15;
    std::tm local{};
    localtime_r(&due, &local);
    char at[16];
    std::strftime(at, sizeof at, "%H:%M:%S", &local);
    const std::string id = MakeTask(folder / "out", std::string(" --daily ") + at);
    ASSERT_FALSE(id.empty());

    ServiceProcess service;
    ASSERT_TRUE(service.Start(runtime, data, folder / "service.log"));
    g_DataFolder.Set(data);
    // The task's one run log, once the service has written it.
    const auto lastRunLog = [&] {
        std::vector<CLogRecord> records;
        std::error_code ec;
        const std::filesystem::path logs = data + kLogsFolderName;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(logs, ec)) {
            if (entry.path().extension() == ".log")
                LoadRunLog(records, std::filesystem::relative(entry.path(), logs).string());
        }
        return records;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::vector<CLogRecord> records = lastRunLog();
            return !records.empty() && records.back().LogInformation == "Finished.";
        },
        kProcessBound))
        << ServiceLog();
    EXPECT_EQ(SqlFilesBelow(folder / "out").size(), 1u);
    EXPECT_GE(lastRunLog().front().Date, static_cast<int64_t>(due));
    g_DataFolder.Set("");

    EXPECT_EQ(service.Stop(), 0) << ServiceLog();
    std::vector<CTaskRecord> tasks;
    ASSERT_EQ(LoadTaskList(data + kTaskListFileName, tasks), 0);
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_GE(tasks[0].LastRunTime, static_cast<int64_t>(due));
}

// A data folder, or a data file in it, that users other than its owner may write, or that
// another user owns, is refused as such a runtime folder is, by the commands and the service:
// a task another user made there would run as this user (as root, reading any file). Nothing
// runs and nothing is written.
TEST_F(BenchTaskCommands, ADataFolderOthersCouldChangeIsNeverUsed) {
    const std::string id = MakeTask(folder / "out");
    ASSERT_FALSE(id.empty());
    const std::string tasks = data + "/" + kTaskListFileName;
    const std::string before = testsupport::ReadBytes(tasks);
    const auto refused = [&](const std::string& problem) {
        SCOPED_TRACE(problem);
        for (const Result& r :
             {Bench("run-task --data-folder " + data + " --id " + id),
              Bench("make-task --data-folder " + data + " --type 0" + server + " --database " + db +
                    " --output-folder " + (folder / "out"))}) {
            EXPECT_EQ(r.code, 1) << r.out;
            EXPECT_THAT(r.out, HasSubstr(problem)) << r.out;
            EXPECT_THAT(r.out, ::testing::Not(HasSubstr("Running...")));
        }
        ServiceProcess service;
        ASSERT_TRUE(service.Start(GetServiceRuntimeFolder(), data, folder / "refused.log"));
        EXPECT_EQ(service.WaitExit(kProcessBound), 1);
        EXPECT_THAT(testsupport::ReadBytes(folder / "refused.log"), HasSubstr(problem));
        EXPECT_EQ(testsupport::ReadBytes(tasks), before);
        EXPECT_FALSE(std::filesystem::exists(folder / "out"));
    };
    // A group others share: a group of its owner alone would count as its owner.
    ASSERT_EQ(::chown(data.c_str(), ::geteuid(), testsupport::SharedGroupOfTest()), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0770), 0);
    refused("the data folder " + data +
            "/ may be written by other users (the members of the group " +
            std::to_string(testsupport::SharedGroupOfTest()) +
            "); only its owner may write in it (chmod 700)");
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
    ASSERT_EQ(::chown(data.c_str(), ::geteuid(), ::getegid()), 0);
    ASSERT_EQ(::chmod(tasks.c_str(), 0666), 0);
    refused("the data file " + tasks + " may be written by other users");
    ASSERT_EQ(::chmod(tasks.c_str(), 0600), 0);
    if (::geteuid() != 0)
        return;  // only root can give a folder to another user
    ASSERT_EQ(::chown(data.c_str(), kNobody, kNobody), 0);
    refused("the data folder " + data + "/ belongs to another user");
    ASSERT_EQ(::chown(data.c_str(), 0, 0), 0);
    ASSERT_EQ(::chown(tasks.c_str(), kNobody, kNobody), 0);
    refused("the data file " + tasks + " belongs to another user");
}

// The files of the tasks' folders (run logs, run-log indexes, backup histories) are held to
// that rule when a run reads them, not at every start of a command (a folder that has lived
// long holds tens of thousands): a command starts on a folder with such a file, and the run
// that reads it says which file and why; nothing of it is used or changed. Its owner's alone
// again, the task runs.
TEST_F(BenchTaskCommands, ARunLogIndexOrHistoryOthersCouldChangeIsRefusedWhenRead) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out, " --backup-type incremental");
    const std::string run = "run-task --data-folder " + data + " --id " + id;
    ASSERT_EQ(Bench(run).code, 0);
    const auto below = [&](const std::string& name) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
            if (entry.path().filename() == name)
                return entry.path().string();
        }
        return std::string();
    };
    const std::string history = below(kHistoryIndexFileName);
    const std::string index = below(kLogIndexFileName);
    ASSERT_FALSE(history.empty());
    ASSERT_FALSE(index.empty());
    struct Case {
        const char* what;
        std::string path;
        mode_t mode;
        uid_t owner;
        std::string problem;
        bool runFails;  // the history: no chain is followed or started over it
    };
    const uid_t self = ::geteuid();
    int row = 10;
    std::vector<Case> cases = {
        {"the history open to others", history, 0666, self,
         "the data file " + history +
             " may be written by other users (every user); only its owner may write in it "
             "(chmod 600)",
         true},
        {"the run-log index open to its group", index, 0620, self,
         "Failed to write the run log in \"" + index.substr(0, index.rfind('/') + 1) +
             "\"! the data file " + index + " may be written by other users",
         false},
    };
    if (self == 0) {
        cases.push_back({"another user's history", history, 0600, kNobody,
                         "the data file " + history + " belongs to another user", true});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
        // A group others share: a group of its owner alone would count as its owner.
        ASSERT_EQ(::chown(c.path.c_str(), c.owner,
                          c.owner == self ? testsupport::SharedGroupOfTest() : c.owner),
                  0);
        const std::string before = testsupport::ReadBytes(c.path);
        const size_t backups = SqlFilesBelow(out).size();
        ASSERT_EQ(
            session.Execute("INSERT INTO `" + db + "`.t VALUES (" + std::to_string(++row) + ")"),
            kSessionOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        const Result r = Bench(run);
        EXPECT_THAT(r.out, HasSubstr("Running..."));
        EXPECT_THAT(r.out, HasSubstr(c.problem));
        EXPECT_EQ(testsupport::ReadBytes(c.path), before);
        if (c.runFails) {
            EXPECT_EQ(r.code, 1);
            EXPECT_EQ(SqlFilesBelow(out).size(), backups);
        }
        ASSERT_EQ(::chmod(c.path.c_str(), 0600), 0);
        ASSERT_EQ(::chown(c.path.c_str(), self, ::getegid()), 0);
    }
    EXPECT_EQ(Bench(run).code, 0);
}

// A backup run under the usual umask (022) writes its files for their owner alone (0600), and
// so the folders it makes for them (0700): each holds the whole data it backs up.
TEST_F(BenchTaskCommands, BackupFilesAndTheirFoldersAreTheOwnersAloneUnderTheUsualUmask) {
    const mode_t saved = ::umask(022);
    const std::string out = folder / "backups/daily";
    const std::string id = MakeTask(out);
    const Result run = Bench("run-task --data-folder " + data + " --id " + id);
    ::umask(saved);
    EXPECT_EQ(run.code, 0) << run.out;
    const std::vector<std::string> files = SqlFilesBelow(out);
    ASSERT_EQ(files.size(), 1u);
    const auto modeOf = [](const std::string& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(modeOf(files[0]), 0600u);
    for (std::filesystem::path at = std::filesystem::path(files[0]).parent_path();
         at.string().size() > (folder / "").size(); at = at.parent_path())
        EXPECT_EQ(modeOf(at.string()), 0700u) << at;
}

// ---- One truth per data folder: processes with runtime folders of their own (two users'
// sessions, a root and a user service) share the data folder's ids, runs and histories.

// Runs `commands` (shell command lines) at once, each with a runtime folder of its own below
// `runtimes`; command i's output goes to `runtimes`/out<i> and its exit code to rc<i>.
void RunApart(const std::string& runtimes, const std::vector<std::string>& commands) {
    std::string script;
    for (size_t i = 0; i < commands.size(); ++i) {
        const std::string n = std::to_string(i);
        script += "( BRISKLYN_RUNTIME_DIR=" + runtimes + "/" + n + " " + commands[i] + " >" +
                  runtimes + "/out" + n + " 2>&1; echo $? >" + runtimes + "/rc" + n + " ) & ";
    }
    std::string out;
    ASSERT_EQ(roundtrip::RunCommand(script + "wait", out), 0) << out;
}

// Six make-task at once, each in a runtime folder of its own: six ids, and a task list that
// reads back with the six tasks under them.
TEST_F(BenchTaskCommands, SixMakeTasksOfSixRuntimeFoldersGiveSixIds) {
    const std::string runtimes = folder / "runtimes";
    std::filesystem::create_directories(runtimes);
    const std::string make = std::string(BRISKLYN_BENCH) + " make-task --data-folder " + data +
                             " --type 0" + server + " --database " + db + " --output-folder " +
                             (folder / "out");
    ASSERT_NO_FATAL_FAILURE(RunApart(runtimes, std::vector<std::string>(6, make)));
    std::set<int32_t> printed;
    for (int i = 0; i < 6; ++i) {
        const std::string n = std::to_string(i);
        const std::string out = testsupport::ReadBytes(runtimes + "/out" + n);
        EXPECT_EQ(testsupport::ReadBytes(runtimes + "/rc" + n), "0\n") << out;
        printed.insert(std::atoi(out.c_str()));
    }
    EXPECT_EQ(printed.size(), 6u);
    std::vector<CTaskRecord> tasks;
    ASSERT_EQ(LoadTaskList(data + "/" + kTaskListFileName, tasks), 0);
    std::set<int32_t> stored;
    for (const CTaskRecord& t : tasks)
        stored.insert(t.ID);
    EXPECT_EQ(tasks.size(), 6u);
    EXPECT_EQ(stored, printed);
}

// Two run-task of one task, each in a runtime folder of its own: the first to claim the task
// runs it (its dump held up by a table lock until the other has given up), the other refuses,
// saying which process runs it, and logs nothing.
TEST_F(BenchTaskCommands, ATaskRunsOnceWhateverRuntimeFolderItsRunsUse) {
    const std::string id = MakeTask(folder / "out");
    CMySQLSession locker;
    ASSERT_OPEN_SESSION(locker);
    ASSERT_EQ(locker.Execute("LOCK TABLES `" + db + "`.t WRITE"), kSessionOk);
    const std::string ownRuntime = GetServiceRuntimeFolder();
    ChildProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        setenv(kRuntimeFolderVariable, (folder / ("runtime" + std::to_string(i))).c_str(), 1);
        ASSERT_TRUE(runs[i].Start(BRISKLYN_BENCH, {"run-task", "--data-folder", data, "--id", id},
                                  folder / ("run" + std::to_string(i) + ".log"), true));
    }
    setenv(kRuntimeFolderVariable, ownRuntime.c_str(), 1);
    int code = -1;
    const int refused = FirstToEnd(runs, code);
    ASSERT_GE(refused, 0);
    const int ran = 1 - refused;
    const std::string refusal =
        testsupport::ReadBytes(folder / ("run" + std::to_string(refused) + ".log"));
    EXPECT_EQ(code, 1) << refusal;
    EXPECT_THAT(refusal, HasSubstr("run-task: the task is already running in another process: "
                                   "brisklyn-bench, process " +
                                   std::to_string(runs[ran].Pid()) + ", user "));
    EXPECT_THAT(refusal, ::testing::Not(HasSubstr("Running...")));

    ASSERT_EQ(locker.Execute("UNLOCK TABLES"), kSessionOk);
    EXPECT_EQ(runs[ran].WaitExit(kProcessBound), 0);
    EXPECT_THAT(testsupport::ReadBytes(folder / ("run" + std::to_string(ran) + ".log")),
                HasSubstr("info  Finished."));
    EXPECT_EQ(SqlFilesBelow(folder / "out").size(), 1u);
    size_t runLogs = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data + "/Logs"))
        runLogs += entry.path().extension() == ".log" ? 1 : 0;
    EXPECT_EQ(runLogs, 1u);
}

// Restores every backup file below `out` (the restore puts them in chain order) into the
// test's server with a restore task of the data folder. run-task's result.
Result RestoreEveryFile(const std::string& data, const std::string& out) {
    const CConnectionBlock c = testserver::Connection();
    std::string files;
    for (const std::string& file : SqlFilesBelow(out))
        files += " --source-file " + file;
    setenv("BRISKLYN_DEST_PASSWORD", c.Password.c_str(), 1);
    const Result made =
        Bench("make-task --data-folder " + data + " --type 3 --dest-host " + c.Host +
              " --dest-port " + std::to_string(c.Port) + " --dest-user " + c.Username + files);
    unsetenv("BRISKLYN_DEST_PASSWORD");
    if (made.code != 0)
        return made;
    return Bench("run-task --data-folder " + data + " --id " +
                 made.out.substr(0, made.out.find('\n')));
}

// The data folder on a full disk, the backups going elsewhere: the fragment's history entry
// cannot be written, so the fragment goes again and the run fails, saying on stderr that its
// run log could not be written; what it prints is this run's own. With room again, the next
// run writes the one fragment of those changes.
TEST_F(BenchTaskCommands, AFragmentTheHistoryCannotHoldGoesAndTheRunFails) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out, " --backup-type incremental");
    const std::string run =
        std::string(BRISKLYN_BENCH) + " run-task --data-folder " + data + " --id " + id;
    ASSERT_EQ(Bench("run-task --data-folder " + data + " --id " + id).code, 0);
    ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.t VALUES (3)"), kSessionOk);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a fragment ends before now
    const std::string seed = folder / "seed";
    std::filesystem::copy(data, seed, std::filesystem::copy_options::recursive);
    std::string shell;
    roundtrip::RunCommand("unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs " + data +
                              " || exit 97; echo mounted; cp -a " + seed + "/. " + data +
                              "/ && dd if=/dev/zero of=" + data + "/fill bs=4k >/dev/null 2>&1; " +
                              run +
                              "; echo \"first $?\"; echo fragments: "
                              "$(find " +
                              out + " -name \"*_inc*\" | wc -l); rm " + data + "/fill; " + run +
                              "; echo \"next $?\"' 2>&1",
                          shell);
    if (shell.find("mounted") == std::string::npos)
        GTEST_SKIP() << "no tmpfs could be mounted here (" << shell << ")";
    EXPECT_THAT(shell, HasSubstr("first 1\nfragments: 0\n"));
    EXPECT_THAT(shell, HasSubstr("next 0\n"));
    EXPECT_THAT(shell, HasSubstr("run-task: Failed to write the run log in \"" + data + "/Logs/"));
    EXPECT_THAT(shell, HasSubstr("No space left on device."));
    EXPECT_THAT(shell, HasSubstr("error  Failed to write the backup history: "));
    EXPECT_THAT(shell, HasSubstr("info  Backing up the incremental data between "));
    // The full backup's records are in no run's output here: only fragments ran.
    EXPECT_THAT(shell, ::testing::Not(HasSubstr("Backing up the table: ")));
    std::vector<std::string> fragments;
    for (const std::string& file : SqlFilesBelow(out)) {
        if (file.find("_inc") != std::string::npos)
            fragments.push_back(file);
    }
    ASSERT_EQ(fragments.size(), 1u) << shell;
    EXPECT_THAT(fragments[0], HasSubstr("_inc001"));
}

// A run killed at each point of putting its fragment in place (held there by the test build,
// then killed): after its history entry was written, and right after the file took its final
// name. The next run finishes the killed one and writes only the changes since; restoring every
// file of the folder gives each row once (the table has no key: a row backed up twice would
// come back twice).
TEST_F(BenchTaskCommands, ARunKilledWhilePuttingItsFragmentInPlaceIsFinishedByTheNext) {
    ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.keyless (v INT)"), kSessionOk);
    for (const std::string point : {"backup-history-written", "backup-files-in-place"}) {
        SCOPED_TRACE(point);
        data = folder / ("data-" + point);
        const std::string out = folder / ("out-" + point);
        ASSERT_EQ(session.Execute("DELETE FROM `" + db + "`.keyless"), kSessionOk);
        const std::string id = MakeTask(out, " --backup-type incremental");
        const std::string run = "run-task --data-folder " + data + " --id " + id;
        ASSERT_EQ(Bench(run).code, 0);
        for (int row = 1; row <= 2; ++row) {
            ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.keyless VALUES (" +
                                      std::to_string(row) + ")"),
                      kSessionOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            if (row == 2)
                break;
            const std::string held = folder / ("held-" + point);
            std::string shell;
            ASSERT_EQ(roundtrip::RunCommand(
                          std::string(kTestHoldVariable) + "=" + point + ":" + held + " " +
                              BRISKLYN_BENCH + " " + run + " >/dev/null 2>&1 & r=$!; " +
                              "for i in $(seq 1 1200); do [ -e " + held +
                              " ] && break; sleep 0.05; done; kill -9 $r; wait $r; "
                              "echo \"killed $?\"",
                          shell),
                      0);
            ASSERT_THAT(shell, HasSubstr("killed 137"));
            ASSERT_TRUE(std::filesystem::exists(held)) << "the run never reached " << point;
        }
        const Result next = Bench(run);
        EXPECT_EQ(next.code, 0) << next.out;
        EXPECT_EQ(SqlFilesBelow(out).size(), 3u);  // the full backup, _inc001 and _inc002
        for (const std::string& name : FilesUnder(out))
            EXPECT_THAT(name, ::testing::EndsWith(".sql"));
        const Result restored = RestoreEveryFile(data, out);
        EXPECT_EQ(restored.code, 0) << restored.out;
        std::string rows;
        ASSERT_EQ(session.QuerySingleValue(
                      "SELECT GROUP_CONCAT(v ORDER BY v) FROM `" + db + "`.keyless", rows),
                  0);
        EXPECT_EQ(rows, "1,2");
    }
}

// A run that got through leaves its journal in its history entry, every file it names in place:
// the next run finds it settled and drops it with its own entry (a history grows with every
// chain, and is rewritten once a run). Should the newest fragment be gone meanwhile (moved or
// removed by hand after its run), the chain goes on all the same: nothing of it was lost
// before it was in place.
TEST_F(BenchTaskCommands, TheNextRunSettlesTheJournalTheLastRunLeft) {
    const std::string out = folder / "out";
    const std::string id = MakeTask(out, " --backup-type incremental");
    const std::string run = "run-task --data-folder " + data + " --id " + id;
    const auto runAfterAChange = [&](int value) {
        EXPECT_EQ(
            session.Execute("INSERT INTO `" + db + "`.t VALUES (" + std::to_string(value) + ")"),
            kSessionOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        return Bench(run);
    };
    ASSERT_EQ(Bench(run).code, 0);
    for (const char* fragment : {"_inc001", "_inc002"}) {
        SCOPED_TRACE(fragment);
        const Result ran = runAfterAChange(fragment[6] - '0' + 10);
        ASSERT_EQ(ran.code, 0) << ran.out;
        const CBackupHistoryRecord last = LastHistory();
        ASSERT_EQ(last.PendingFiles.size(), 1u);
        EXPECT_THAT(last.PendingFiles[0].FinalPath, HasSubstr(fragment));
        EXPECT_TRUE(std::filesystem::exists(last.PendingFiles[0].FinalPath));
        EXPECT_FALSE(std::filesystem::exists(last.PendingFiles[0].TemporaryPath));
        EXPECT_EQ(last.FileList.size(), fragment[6] - '0' + 1u);
        EXPECT_THAT(ran.out, ::testing::Not(HasSubstr("backup chain is missing")));
    }
    EXPECT_EQ(HistoryRecords(), 1u);

    const std::string newest = LastHistory().PendingFiles[0].FinalPath;
    std::filesystem::remove(newest);
    const Result next = runAfterAChange(20);
    EXPECT_EQ(next.code, 0) << next.out;
    EXPECT_THAT(next.out, ::testing::Not(HasSubstr("backup chain is missing")));
    EXPECT_THAT(next.out, HasSubstr("Backing up the incremental data between "));
    EXPECT_EQ(HistoryRecords(), 1u);
    const CBackupHistoryRecord last = LastHistory();
    ASSERT_EQ(last.FileList.size(), 4u);
    EXPECT_THAT(last.FileList.back(), HasSubstr("_inc003"));
    EXPECT_FALSE(std::filesystem::exists(newest));  // nothing is put back under its name
}

// An off-site job takes the backup files away after every run of an incremental task (as
// `find out -name '*.sql' -exec mv {} offsite/ \;` would): every later run writes the next
// fragment of the chain, and the files moved away restore as one chain to the data as it was.
TEST_F(BenchTaskCommands, FilesMovedAwayAfterEveryRunStayOneChain) {
    const std::string out = folder / "out";
    const std::string offsite = folder / "offsite";
    std::filesystem::create_directories(offsite);
    const std::string table = "`" + db + "`.m";
    ASSERT_EQ(session.Execute("CREATE TABLE " + table + " (id INT PRIMARY KEY, v VARCHAR(20))"),
              kSessionOk);
    ASSERT_EQ(session.Execute("INSERT INTO " + table + " VALUES (1, 'one'), (2, 'two')"),
              kSessionOk);
    const std::string id = MakeTask(out, " --backup-type incremental");
    const std::string run = "run-task --data-folder " + data + " --id " + id;
    const std::string changes[] = {
        "",  // the full backup
        "INSERT INTO " + table + " VALUES (3, 'three'), (4, 'four')",
        "UPDATE " + table + " SET v = 'two again' WHERE id = 2",
        "DELETE FROM " + table + " WHERE id = 1",
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        if (i > 0) {
            ASSERT_EQ(session.Execute(changes[i]), kSessionOk);
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        }
        const Result ran = Bench(run);
        ASSERT_EQ(ran.code, 0) << ran.out;
        EXPECT_THAT(ran.out, ::testing::Not(HasSubstr("backup chain is missing")));
        EXPECT_THAT(ran.out, ::testing::Not(HasSubstr("error  ")));
        const std::vector<std::string> written = SqlFilesBelow(out);
        ASSERT_EQ(written.size(), 1u) << ran.out;
        if (i > 0) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, "_inc%03zu.sql", i);
            EXPECT_THAT(written[0], ::testing::EndsWith(suffix));
            EXPECT_THAT(ran.out, HasSubstr("Backing up the incremental data between "));
        }
        std::string shell;
        ASSERT_EQ(
            roundtrip::RunCommand(
                "find " + out + " -name '*.sql' -exec mv {} " + offsite + "/ \\; 2>&1", shell),
            0)
            << shell;
        EXPECT_EQ(FilesUnder(out), std::vector<std::string>()) << "the run left or put back a file";
    }
    EXPECT_EQ(HistoryRecords(), 1u);
    EXPECT_EQ(LastHistory().FileList.size(), 4u);
    EXPECT_EQ(SqlFilesBelow(offsite).size(), 4u);

    const std::string rows = "SELECT GROUP_CONCAT(id, ':', v ORDER BY id) FROM " + table;
    std::string before;
    ASSERT_EQ(session.QuerySingleValue(rows, before), 0);
    ASSERT_EQ(before, "2:two again,3:three,4:four");
    ASSERT_EQ(session.Execute("DROP DATABASE `" + db + "`"), kSessionOk);
    const Result restored = RestoreEveryFile(data, offsite);
    EXPECT_EQ(restored.code, 0) << restored.out;
    std::string after;
    ASSERT_EQ(session.QuerySingleValue(rows, after), 0);
    EXPECT_EQ(after, before);
}

// A runtime folder that others may write in (or that another user owns) is never used: the
// commands and the service refuse it, naming it, and leave nothing in it.
TEST_F(BenchTaskCommands, ARuntimeFolderOthersMayWriteInIsNeverUsed) {
    const std::string id = MakeTask(folder / "out");
    const std::string open = folder / "open-runtime";
    std::filesystem::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string own = GetServiceRuntimeFolder();
    setenv(kRuntimeFolderVariable, open.c_str(), 1);
    const Result made = Bench("make-task --data-folder " + data + " --type 0" + server +
                              " --database " + db + " --output-folder " + (folder / "out"));
    const Result run = Bench("run-task --data-folder " + data + " --id " + id);
    Result taken;
    if (::geteuid() == 0) {
        ASSERT_EQ(::chmod(open.c_str(), 0700), 0);
        ASSERT_EQ(::chown(open.c_str(), kNobody, kNobody), 0);
        taken = Bench("run-task --data-folder " + data + " --id " + id);
        ASSERT_EQ(::chown(open.c_str(), 0, 0), 0);
        ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    }
    setenv(kRuntimeFolderVariable, own.c_str(), 1);
    for (const Result& refused : {made, run}) {
        EXPECT_EQ(refused.code, 1) << refused.out;
        EXPECT_THAT(refused.out,
                    HasSubstr("the runtime folder " + open + "/ may be written by other users"));
    }
    if (::geteuid() == 0) {
        EXPECT_EQ(taken.code, 1) << taken.out;
        EXPECT_THAT(taken.out,
                    HasSubstr("the runtime folder " + open + "/ belongs to another user"));
    }
    ServiceProcess service;
    ASSERT_TRUE(service.Start(open, data, folder / "service.log"));
    EXPECT_EQ(service.WaitExit(std::chrono::seconds(60)), 1);
    const std::string said = testsupport::ReadBytes(folder / "service.log");
    EXPECT_THAT(said, HasSubstr("the runtime folder " + open + "/ may be written by other users"));
    EXPECT_THAT(said, ::testing::Not(HasSubstr("listening")));
    EXPECT_TRUE(std::filesystem::is_empty(open));
}

// A FIFO put in place of a restore's file after the task was made (as .gz, .zip or .tar.gz, as
// the .sql file, or as a file its script sources) is refused at once, naming the file: no open
// or read waits for a writer that never comes, and nothing of the script runs. (`timeout` only
// keeps a hang from holding the test for good.)
TEST_F(BenchTaskCommands, AFifoInPlaceOfARestoreFileIsRefusedAtOnce) {
    const std::string script = "CREATE TABLE `" + db + "`.fifo (id INT);\n";
    const std::string sources = script + "source part.sql\n";
    const struct Case {
        const char* file;  // the task's file
        std::string bytes;
        const char* fifo;  // the file that becomes a FIFO
        std::string record;
    } cases[] = {
        {"dump.sql.gz", testsupport::GzipBytes(script), "dump.sql.gz",
         "Failed to uncompress the file \"dump.sql.gz\"!"},
        {"dump.zip", "", "dump.zip", "Failed to uncompress the file \"dump.zip\"!"},
        {"dump.tar.gz", "", "dump.tar.gz", "Failed to uncompress the file \"dump.tar.gz\"!"},
        {"dump.sql", script, "dump.sql", "Faild to collect information from the file: dump.sql"},
        {"main.sql", sources, "part.sql",
         "Faild to collect information from the file: main.sql, in the file it sources: "
         "part.sql"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string files = folder / "files";
        std::filesystem::remove_all(files);
        std::filesystem::create_directories(files);
        const std::string path = files + "/" + c.file;
        if (std::string(c.file) == "dump.zip")
            ASSERT_TRUE(testsupport::WriteZip(path, {testsupport::FileItem("dump.sql", script)}));
        else if (std::string(c.file) == "dump.tar.gz")
            ASSERT_TRUE(testsupport::WriteTarGz(path, {testsupport::FileItem("dump.sql", script)}));
        else
            testsupport::WriteBytes(path, c.bytes);
        testsupport::WriteBytes(files + "/part.sql", "SELECT 1;\n");
        const Result made = MakeRestoreTask("--source-file " + path);
        ASSERT_EQ(made.code, 0) << made.out;
        const std::string fifo = files + "/" + c.fifo;
        ASSERT_EQ(::unlink(fifo.c_str()), 0);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

        Result run;
        run.code = roundtrip::RunCommand("timeout -k 5 120 " + std::string(BRISKLYN_BENCH) +
                                             " run-task --data-folder " + data + " --id " +
                                             made.out.substr(0, made.out.find('\n')) + " 2>&1",
                                         run.out);
        EXPECT_EQ(run.code, 1) << run.out;
        EXPECT_THAT(run.out, HasSubstr("  error  " + c.record + "\n")) << run.out;
        EXPECT_THAT(run.out, HasSubstr("  error  The task failed.\n")) << run.out;
        std::string there;
        EXPECT_EQ(session.QuerySingleValue("SELECT COUNT(*) FROM information_schema.TABLES "
                                           "WHERE TABLE_SCHEMA = '" +
                                               db + "' AND TABLE_NAME = 'fifo'",
                                           there),
                  kSessionOk);
        EXPECT_EQ(there, "0") << "nothing of the script ran";
    }
}

// SIGTERM ends a run-task whose run waits where no stop reaches it (held for good at a test
// hold point, as a read the kernel never cuts short would hold it): the process ends, saying
// so, and frees the task's claim; the next run of the task marks the held run as cut off and
// runs.
TEST_F(BenchTaskCommands, AStopSignalEndsARunWhateverItWaitsOn) {
    const std::string file = folder / "dump.sql";
    testsupport::WriteBytes(file, "SELECT 1;\n");
    const Result made = MakeRestoreTask("--source-file " + file);
    ASSERT_EQ(made.code, 0) << made.out;
    const std::string id = made.out.substr(0, made.out.find('\n'));
    const std::string held = folder / "held";
    const std::string log = folder / "run.log";
    setenv(kTestHoldVariable, ("restore-reading-files:" + held).c_str(), 1);
    ChildProcess run;
    const bool started = run.Start(BRISKLYN_BENCH, {"run-task", "--data-folder", data, "--id", id},
                                   log, /*withOutput=*/true);
    unsetenv(kTestHoldVariable);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held); }, kProcessBound))
        << testsupport::ReadBytes(log);

    EXPECT_EQ(run.Stop(kProcessBound), 2) << testsupport::ReadBytes(log);
    EXPECT_THAT(testsupport::ReadBytes(log),
                HasSubstr("run-task: the run did not end within 10 s of the stop; it ends with "
                          "this process\n"));

    const Result again = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(again.code, 0) << again.out;
    EXPECT_THAT(again.out, HasSubstr("  error  The run was cut off: its process (brisklyn-bench"));
    EXPECT_THAT(again.out, HasSubstr("  info  Finished.\n"));
}

// SIGTERM ends the service while a run waits where no stop reaches it: the service says that
// the run did not end, never that it stopped, and its process ends, freeing the role.
TEST_F(BenchTaskRole, AStopSignalEndsTheServiceWhateverARunWaitsOn) {
    const std::string file = folder / "dump.sql";
    testsupport::WriteBytes(file, "SELECT 1;\n");
    const std::string held = folder / "held";
    setenv(kTestHoldVariable, ("restore-reading-files:" + held).c_str(), 1);
    ServiceProcess service;
    const bool started = service.Start(runtime, data, folder / "service.log");
    unsetenv(kTestHoldVariable);
    ASSERT_TRUE(started);
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kProcessBound))
        << ServiceLog();
    const Result made = MakeRestoreTask("--source-file " + file);
    ASSERT_EQ(made.code, 0) << made.out;
    ChildProcess run;
    ASSERT_TRUE(run.Start(
        BRISKLYN_BENCH,
        {"run-task", "--data-folder", data, "--id", made.out.substr(0, made.out.find('\n'))},
        folder / "run.log", /*withOutput=*/true));
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(held); }, kProcessBound))
        << ServiceLog();

    EXPECT_EQ(service.Stop(kProcessBound), 3) << ServiceLog();
    EXPECT_THAT(ServiceLog(),
                HasSubstr("brisklyn-service: a run did not end within 10 s of the stop; the "
                          "service ends without it"));
    EXPECT_THAT(ServiceLog(), ::testing::Not(HasSubstr("brisklyn-service: stopped")));
    EXPECT_FALSE(RoleHeldElsewhere(runtime));
    EXPECT_EQ(run.WaitExit(kProcessBound), 1) << testsupport::ReadBytes(folder / "run.log");
}

}  // namespace
