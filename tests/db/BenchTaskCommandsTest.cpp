// brisklyn-bench make-task and run-task as processes, as a user runs them: a task made in a
// data folder, run once through the task host, its run log printed and its exit code telling
// how the run ended; and beside the real brisklyn-service and beside each other.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "platform/RuntimeFolder.h"
#include "support/DumpRoundTrip.h"
#include "support/ServiceProcess.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "support/TestServer.h"

namespace {

using servicetest::ChildProcess;
using servicetest::RoleHeldElsewhere;
using servicetest::ServiceProcess;
using taskhosttest::WaitUntil;
using ::testing::HasSubstr;

struct Result {
    int code = -1;
    std::string out;
};

// Runs brisklyn-bench with `arguments`; the passwords travel in the environment only.
Result Bench(const std::string& arguments) {
    Result r;
    r.code = roundtrip::RunCommand(std::string(BRISKLYN_BENCH) + " " + arguments + " 2>&1", r.out);
    return r;
}

class BenchTaskCommands : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(testserver::Available()) << "no test server";
        std::string password;
        ASSERT_EQ(GetDataFilePassword(password), 0);
        setenv(kDataPasswordVariable, password.c_str(), 1);
        const CConnectionBlock c = testserver::Connection();
        setenv("BRISKLYN_PASSWORD", c.Password.c_str(), 1);
        server =
            " --host " + c.Host + " --port " + std::to_string(c.Port) + " --user " + c.Username;
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        ASSERT_EQ(session.Execute("DROP DATABASE IF EXISTS `" + db + "`", 1, 0), 0);
        ASSERT_EQ(session.Execute("CREATE DATABASE `" + db + "`", 1, 0), 0);
        ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)", 1, 0), 0);
        data = folder / "data";
    }
    void TearDown() override {
        session.Execute("DROP DATABASE IF EXISTS `" + db + "`", 1, 0);
        unsetenv("BRISKLYN_PASSWORD");
    }

    std::string MakeTask(const std::string& output, const std::string& extra = "") {
        const Result made = Bench("make-task --data-folder " + data + " --type 0" + server +
                                  " --database " + db + " --output-folder " + output + extra);
        EXPECT_EQ(made.code, 0) << made.out;
        return made.out.substr(0, made.out.find('\n'));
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
    EXPECT_THAT(run.out, ::testing::HasSubstr("error  Failed to create file: "));
    EXPECT_THAT(run.out, ::testing::HasSubstr("info  Finished."));
    EXPECT_EQ(Bench("run-task --data-folder " + data + " --id 999").code, 64);
}

// The whole road headless, as the program runs it: a task made from the command line writes
// its full backup and then an incremental fragment in the same chain folder, each run's log
// printed; a restore task of the two files, given in the wrong order, brings the rows of both
// into the second server.
TEST_F(BenchTaskCommands, MadeTasksBackUpAChainAndRestoreIt) {
    ASSERT_TRUE(testserver::Available("BRISKLYN_TEST2")) << "no second test server";
    ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.t VALUES (1), (2), (3)", 1, 0), 0);
    const std::string id = MakeTask(folder / "out", " --backup-type incremental --name nightly");
    const Result full = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(full.code, 0) << full.out;
    EXPECT_THAT(full.out, ::testing::HasSubstr("info  Backing up the table: " + db + ".t..."));
    EXPECT_THAT(full.out, ::testing::HasSubstr("info  Finished."));
    ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.t VALUES (4)", 1, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a time code of its own
    const Result fragment = Bench("run-task --data-folder " + data + " --id " + id);
    EXPECT_EQ(fragment.code, 0) << fragment.out;
    EXPECT_THAT(fragment.out, ::testing::HasSubstr("info  Backing up the incremental data"));

    // One chain folder with both files.
    std::vector<std::string> files, paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "out")) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(entry.path().parent_path().parent_path(),
                      std::filesystem::path(folder / "out"));
            files.push_back(entry.path().filename().string());
            paths.push_back(entry.path().string());
        }
    }
    ASSERT_THAT(files, ::testing::UnorderedElementsAre(::testing::StartsWith("nightly_"),
                                                       ::testing::EndsWith("_inc001.sql")));
    std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
        return a.ends_with("_inc001.sql") && !b.ends_with("_inc001.sql");
    });

    const CConnectionBlock d = testserver::Connection("BRISKLYN_TEST2");
    setenv("BRISKLYN_DEST_PASSWORD", d.Password.c_str(), 1);
    const std::string destination = " --dest-host " + d.Host + " --dest-port " +
                                    std::to_string(d.Port) + " --dest-user " + d.Username;
    EXPECT_EQ(Bench("make-task --data-folder " + data + " --type 3" + destination).code, 64);
    const Result made = Bench("make-task --data-folder " + data + " --type 3" + destination +
                              " --source-file " + paths[0] + " --source-file " + paths[1]);
    ASSERT_EQ(made.code, 0) << made.out;
    const Result restore = Bench("run-task --data-folder " + data + " --id " +
                                 made.out.substr(0, made.out.find('\n')));
    unsetenv("BRISKLYN_DEST_PASSWORD");
    EXPECT_EQ(restore.code, 0) << restore.out;

    CMySQLSession other;
    ASSERT_OPEN_SESSION(other, "BRISKLYN_TEST2");
    std::string rows;
    EXPECT_EQ(other.Dumper.QuerySingleValue(
                  "SELECT GROUP_CONCAT(id ORDER BY id) FROM `" + db + "`.t", rows),
              0);
    EXPECT_EQ(rows, "1,2,3,4");
    other.Execute("DROP DATABASE IF EXISTS `" + db + "`", 1, 0);
}

// ---- Beside brisklyn-service and beside each other: one process runs the tasks of a runtime
// folder at a time, and the commands keep to it.

constexpr std::chrono::seconds kProcessBound{60};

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
        ASSERT_EQ(session.Execute("INSERT INTO `" + db + "`.t VALUES (1), (2)", 1, 0), 0);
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
// of that id.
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
}

// Two runs of one task started together with no service: the first to take the role runs
// (its dump held up by a table lock until the other has given up), the other refuses.
TEST_F(BenchTaskRole, OfTwoRunsOfOneTaskOneRunsAndTheOtherRefuses) {
    const std::string id = MakeTask(folder / "out");
    ASSERT_FALSE(id.empty());

    CMySQLSession locker;
    ASSERT_OPEN_SESSION(locker);
    ASSERT_EQ(locker.Execute("LOCK TABLES `" + db + "`.t WRITE", 1, 0), 0);
    ChildProcess runs[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(runs[i].Start(BRISKLYN_BENCH, {"run-task", "--data-folder", data, "--id", id},
                                  folder / ("run" + std::to_string(i) + ".log"), true));
    }
    int refused = -1;
    int code = -1;
    ASSERT_TRUE(WaitUntil(
        [&] {
            for (int i = 0; i < 2 && refused < 0; ++i) {
                if (runs[i].Ended(code))
                    refused = i;
            }
            return refused >= 0;
        },
        kProcessBound));
    const std::string refusal =
        testsupport::ReadBytes(folder / ("run" + std::to_string(refused) + ".log"));
    EXPECT_EQ(code, 1) << refusal;
    EXPECT_THAT(refusal, HasSubstr("run-task: another process runs the tasks"));
    EXPECT_THAT(refusal, ::testing::Not(HasSubstr("Running...")));

    ASSERT_EQ(locker.Execute("UNLOCK TABLES", 1, 0), 0);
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
// command: the service starts the schedules when it takes the role.
TEST_F(BenchTaskRole, TheServiceRunsAScheduledTaskWhenItIsDue) {
    const std::time_t due = std::time(nullptr) + 5;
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

}  // namespace
