#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/host/TaskRunClaim.h"

namespace {

using namespace taskhosttest;

// Runs through the host into the data files: each run has its own run log holding exactly
// its records, and error records also become error reports.
class TaskHostDataFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        DrainLogQueues();
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_ErrorReports.Assign({});
        g_SystemOptions.Assign(CSystemOptions());
        // An error-report file exists (a missing one is made from the in-memory reports of
        // the user interface, which this test has not).
        const std::string logs = temp_.Path() + "Logs/";
        ASSERT_EQ(AppendErrors(logs, logs + kErrorReportsFileName, {}), 0);
    }
    void TearDown() override {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_ErrorReports.Assign({});
        g_DataFolder.Set("");
    }

    std::vector<std::string> RunLogTexts(const std::string& tail) {
        std::vector<CLogRecord> records;
        EXPECT_EQ(LoadRunLog(records, tail), 0);
        std::vector<std::string> texts;
        for (const CLogRecord& r : records)
            texts.push_back(r.LogInformation);
        return texts;
    }

    testsupport::TempFolder temp_;
};

TEST_F(TaskHostDataFiles, EachRunWritesItsOwnRunLogAndErrorReports) {
    CDataFileLogStore store;
    int runs = 0;
    {
        CTaskHost host;  // on g_TaskItemList, which the data files read
        host.SetLogStore(&store);
        host.SetTaskDriver(kTaskExecuteScript, [&](CTaskListItem& item, CTaskHost&,
                                                   CTaskWorkerParam&, std::string& errorText) {
            ++runs;
            CLogRecord r;
            r.LogID = item.LogKey.load();
            r.CurrentTaskID = item.TaskId();
            errorText += AddTaskLog(r, kLogError, "run " + std::to_string(runs) + " failed");
            return static_cast<int>(kTaskRunFailed);
        });
        ASSERT_EQ(host.StartTaskHost(), 1);
        CTaskRecord task = ManualTask("script", kTaskExecuteScript);
        auto item = host.AddTask(task);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(ResetTaskLogFolder(task.ID), 0);

        for (int round = 1; round <= 2; ++round) {
            ASSERT_EQ(host.RunTaskNow(item), 1);
            ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
        }
        host.StopTaskHost();

        ASSERT_EQ(CountLogFileItems(task.ID), 2);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            CLogFileItem file;
            ASSERT_EQ(ReadLogFileItem(task.ID, file, round - 1), 0);
            EXPECT_EQ(
                RunLogTexts(file.Tail_Path),
                (std::vector<std::string>{"Running...", "run " + std::to_string(round) + " failed",
                                          "Finished.", kRunFailedText}));
        }
    }
    std::vector<CLogRecord> errors;
    ASSERT_EQ(LoadErrors(errors, temp_.Path() + "Logs/errors.rpt"), 0);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].LogInformation, "run 1 failed");
    EXPECT_EQ(errors[1].LogInformation, kRunFailedText);
    EXPECT_EQ(errors[2].LogInformation, "run 2 failed");
    EXPECT_EQ(errors[3].LogInformation, kRunFailedText);
}

// One run of a task at a time per data folder: while another process holds the task's claim
// (a second claim of this process stands in for it: claims are per open file), a run does not
// start. It writes no run log, says who runs the task, and ends as a failed run; once the
// claim is free the task runs.
TEST_F(TaskHostDataFiles, ATaskAnotherProcessRunsDoesNotRunAndSaysWho) {
    CDataFileLogStore store;
    RecordingObserver observer;
    int runs = 0;
    CTaskHost host;
    host.SetLogStore(&store);
    host.SetObserver(&observer);
    host.SetTaskDriver(kTaskExecuteScript,
                       [&](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
                           ++runs;
                           return static_cast<int>(kTaskRunSucceeded);
                       });
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = ManualTask("script", kTaskExecuteScript);
    auto item = host.AddTask(task);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(ResetTaskLogFolder(task.ID), 0);

    CTaskRunClaim other;
    std::string holder;
    ASSERT_EQ(other.Take(task.ID, holder), kClaimTaken);
    const std::string who = "process " + std::to_string(::getpid()) + ", user ";
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return !observer.Told().empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
    EXPECT_EQ(runs, 0);
    EXPECT_THAT(observer.Told().front(), ::testing::HasSubstr(" refused: "));
    EXPECT_THAT(observer.Told().front(), ::testing::HasSubstr(who));
    ASSERT_TRUE(WaitUntil([&] { return observer.ShownTexts(task.ID).size() == 1; }));
    EXPECT_THAT(observer.ShownTexts(task.ID).front(),
                ::testing::StartsWith("The task is already running in another process: "));
    EXPECT_EQ(CountLogFileItems(task.ID), 0);

    other.Release();
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return runs == 1 && item->RunState.load() == kTaskStopped; }));
    EXPECT_EQ(CountLogFileItems(task.ID), 1);
    host.StopAllTasks();
    host.StopTaskHost();
}

}  // namespace
