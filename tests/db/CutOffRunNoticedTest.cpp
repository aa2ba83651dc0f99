// A run of the real brisklyn-service cut off by the service's death while the desktop program
// of the same data folder is open: the window takes the tasks over and ends the cut run, what
// it was writing removed and named, whether the dead service is reaped yet or not.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "support/BenchCommand.h"
#include "support/ServiceDesktop.h"
#include "support/ServiceProcess.h"
#include "support/TestServer.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

using servicetest::kServiceBound;
using servicetest::RoleHeldElsewhere;
using servicetest::ServiceProcess;
using taskhosttest::WaitUntil;

class CutOffRunNoticed : public servicetest::ServiceDesktopTest {
  protected:
    void SetUp() override {
        ServiceDesktopTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(testserver::Available()) << "no test server";
        ASSERT_TRUE(benchtest::ExportServerEnvironment(server));
        ASSERT_OPEN_SESSION(session);
        db = testserver::UniqueDatabaseName();
        ASSERT_EQ(session.Execute("DROP DATABASE IF EXISTS `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE DATABASE `" + db + "`"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.t (id INT PRIMARY KEY)"), kSessionOk);
        ASSERT_EQ(session.Execute("CREATE TABLE `" + db + "`.u (id INT PRIMARY KEY)"), kSessionOk);
    }
    void TearDown() override {
        ServiceDesktopTest::TearDown();
        session.Execute("DROP DATABASE IF EXISTS `" + db + "`");
        unsetenv("BRISKLYN_PASSWORD");
    }

    // The temporary files of backups under `root`.
    static std::vector<std::string> PartialFilesUnder(const std::string& root) {
        std::vector<std::string> paths;
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
             it != std::filesystem::recursive_directory_iterator(); ++it) {
            if (it->is_regular_file() && it->path().extension() == ".partial")
                paths.push_back(it->path().string());
        }
        return paths;
    }

    // Each statement the service's runs write waits `milliseconds`, so that a run is caught in
    // the middle of its file.
    void SetStatementDelay(int32_t milliseconds) {
        const CSystemOptions saved = g_SystemOptions.Snapshot();
        const std::string path = data + kOptionsFileName;
        ASSERT_EQ(LoadOptions(path), 0);
        CSystemOptions options = g_SystemOptions.Snapshot();
        options.Delay = milliseconds;
        options.UseBufferMode = 0;
        g_SystemOptions.Assign(saved);
        ASSERT_EQ(SaveOptions(path, options), 0);
    }

    CMySQLSession session;
    std::string server, db;
};

// The service runs a backup to files that the window shows; the service is killed (SIGKILL).
// The window runs the tasks from then on and ends the cut run itself: the unfinished file is
// gone and named in the run's log and on the screen before "The task failed.". The same while
// the dead service is a zombie its parent has not reaped: its process id still answers then,
// but it holds no file any more.
TEST_F(CutOffRunNoticed, TheWindowRemovesWhatTheKilledServiceWasWriting) {
    const std::string out = temp.Path() + "out";
    const benchtest::Result made =
        benchtest::Bench("make-task --data-folder " + data + " --type 0" + server + " --database " +
                         db + " --output-folder " + out);
    ASSERT_EQ(made.code, 0) << made.out;
    const int32_t id = std::stoi(made.out.substr(0, made.out.find('\n')));
    ASSERT_NO_FATAL_FAILURE(SetStatementDelay(300));

    std::vector<CTaskRecord> loaded;
    ASSERT_EQ(LoadTaskList(data + kTaskListFileName, loaded), 0);
    host.AddLoadedTasks(std::move(loaded));
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(id);
    ASSERT_NE(item, nullptr);
    AddStartupLogIndexEntry(id);
    ASSERT_EQ(host.StartTaskHost(), 1);  // no service yet: the window runs the tasks

    for (const bool reaped : {false, true}) {
        SCOPED_TRACE(reaped ? "the dead service reaped" : "the dead service not reaped");
        {
            std::lock_guard lock(observer.mutex);
            observer.shown.clear();
        }
        ASSERT_THAT(PartialFilesUnder(out), ::testing::IsEmpty());
        ServiceProcess service;
        ASSERT_TRUE(service.Start(runtime, data, Log()));
        ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 0 && link.IsLinkUp(); }, kServiceBound))
            << LogText();
        ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kServiceBound));

        EXPECT_EQ(host.RunTaskNow(item), 0);  // the service runs it
        std::vector<std::string> partial;
        ASSERT_TRUE(WaitUntil(
            [&] {
                partial = PartialFilesUnder(out);
                return partial.size() == 1 && std::filesystem::file_size(partial[0]) > 0;
            },
            kServiceBound))
            << LogText();
        ASSERT_TRUE(WaitUntil([&] { return HasShown(std::to_string(id) + ": Running..."); },
                              kServiceBound));

        const pid_t pid = service.Pid();
        if (reaped)
            service.Kill();
        else
            ASSERT_EQ(::kill(pid, SIGKILL), 0);
        const std::string failed = std::to_string(id) + ": " + kRunFailedText;
        ASSERT_TRUE(
            WaitUntil([&] { return host.IsHost() == 1 && HasShown(failed); }, kServiceBound))
            << LogText();
        if (!reaped) {
            // The window did its work while the service was a zombie.
            int status = 0;
            EXPECT_EQ(::waitpid(pid, &status, WNOHANG), pid) << "the service was reaped";
        }

        EXPECT_THAT(PartialFilesUnder(out), ::testing::IsEmpty());
        const std::vector<std::string> shown = Shown();
        std::vector<std::string> ofRun;
        for (const std::string& line : shown) {
            if (line.rfind(std::to_string(id) + ": ", 0) == 0)
                ofRun.push_back(line);
        }
        const std::string removed = std::to_string(id) +
                                    ": The unfinished backup file of the "
                                    "run was removed: \"" +
                                    partial[0] + "\".";
        ASSERT_GE(ofRun.size(), 3u);
        EXPECT_THAT(ofRun[ofRun.size() - 3],
                    ::testing::StartsWith(std::to_string(id) +
                                          ": The run was cut off: its process (brisklyn-service"));
        EXPECT_EQ(ofRun[ofRun.size() - 2], removed) << ::testing::PrintToString(ofRun);
        EXPECT_EQ(ofRun.back(), failed);

        // The run's log ends the same way.
        CLogIndexEntry entry;
        ASSERT_TRUE(g_LogIndexTable.GetByKey(item->LogKey.load(), entry));
        std::vector<CLogRecord> written;
        ASSERT_EQ(LoadRunLog(written, entry.RunLogName), 0);
        ASSERT_GE(written.size(), 2u);
        EXPECT_EQ(written[written.size() - 2].LogInformation,
                  removed.substr(std::to_string(id).size() + 2));
        EXPECT_EQ(written.back().LogInformation, kRunFailedText);
        service.Kill();
    }
}

}  // namespace
