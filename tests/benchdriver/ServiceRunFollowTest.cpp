// run-task's side of a run in the service (bench/driver/ServiceRun.h) against a service played by
// the test: the command ends with the status table that shows its run ended.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "CommandRole.h"
#include "ServiceRun.h"
#include "datafiles/DataFolder.h"
#include "model/TaskCodes.h"
#include "platform/AtomicFile.h"
#include "support/FakeService.h"
#include "support/TempFolder.h"

namespace {

using servicetest::Bytes;
using servicetest::FakeService;

std::string TableOf(int32_t taskId, int32_t state, int32_t runsEnded, int32_t lastResult) {
    CServiceMessage table;
    table.Code = kServiceStatusTable;
    CTaskStatusRecord record{taskId, 0, 0, state, 0, 100};
    record.RunsEnded = runsEnded;
    record.LastRunResult = lastResult;
    table.Status = {record};
    return EncodeServiceMessage(table);
}

std::string RecordsOf(int32_t taskId, std::vector<std::pair<int32_t, std::string>> records) {
    CServiceMessage logs;
    logs.Code = kServiceLogRecords;
    for (auto& [type, text] : records) {
        CLogRecord record;
        record.CurrentTaskID = taskId;
        record.Date = 1700000000;
        record.LogType = type;
        record.LogInformation = text;
        logs.Texts.push_back(MakeLogXml(record));
    }
    return EncodeServiceMessage(logs);
}

// The service sends a run's records before the table that shows the run ended, and keeps the
// link open after it. The command takes the records, ends with that table (it says goodbye at
// once) and takes nothing after it: an error record that follows is no part of the run.
TEST(ServiceRunFollow, EndsWithTheTableThatShowsTheRunEnded) {
    struct Case {
        const char* name;
        int32_t result;  // how the run ended (TaskLastRunCode)
    } const cases[] = {
        {"finished", kLastRunSucceeded},
        {"stopped", kLastRunStopped},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempFolder temp;
        const std::string data = temp.Path() + "data/";
        ASSERT_EQ(CreateDataFolder(data), 0);
        const std::string runtime = GetServiceRuntimeFolder();
        FakeService service(runtime);
        ASSERT_TRUE(service.Start());
        ASSERT_EQ(WriteFileAtomically(ServiceDataFolderPath(runtime), data + "\n"), 0);

        constexpr int32_t kTask = 7;
        volatile std::sig_atomic_t stopSignal = 0;
        CRunOutcome outcome;
        int mode = CCommandRole::kRefused;
        int rc = 1;
        std::string error;
        std::thread command([&] {
            CCommandRole role;
            mode = role.Settle(data);
            if (mode == CCommandRole::kService)
                rc = FollowServiceRun(role, kTask, stopSignal, outcome, error);
        });
        ASSERT_TRUE(service.Accept());
        ASSERT_TRUE(service.Write(TableOf(kTask, kTaskStopped, 2, kLastRunFailed)));
        const std::string runNow = Bytes(kServiceRunTaskNow, kTask);
        EXPECT_EQ(service.Read(runNow.size()), runNow);
        ASSERT_TRUE(service.Write(
            TableOf(kTask, kTaskRunning, 2, kLastRunFailed) +
            RecordsOf(kTask, {{kLogGeneral, "Running..."}, {kLogGeneral, "Finished."}}) +
            TableOf(kTask, kTaskStopped, 3, c.result) +
            RecordsOf(kTask, {{kLogError, "no part of the run"}})));
        // The command's goodbye: it has returned.
        const std::string goodbye = Bytes(kServiceDisconnect);
        EXPECT_EQ(service.Read(goodbye.size()), goodbye);
        command.join();
        service.Stop();

        EXPECT_EQ(mode, CCommandRole::kService);
        EXPECT_EQ(rc, 0) << error;
        EXPECT_EQ(outcome.Result, c.result);
        EXPECT_EQ(outcome.ErrorRecords, 0);
    }
}

}  // namespace
