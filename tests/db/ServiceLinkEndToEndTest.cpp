// The desktop program and the real brisklyn-service program on a temporary runtime folder and
// a shared data folder, with "Execute SQL script" tasks run by the service on the test server.
#include <gtest/gtest.h>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "support/ServiceDesktop.h"
#include "support/ServiceProcess.h"
#include "support/TestServer.h"

namespace {

using servicetest::BusyDriver;
using servicetest::kServiceBound;
using servicetest::RoleHeldElsewhere;
using servicetest::ServiceDesktopTest;
using servicetest::ServiceProcess;
using taskhosttest::WaitUntil;

CTaskRecord ScriptTask(const std::string& name, std::vector<std::string> statements) {
    CTaskRecord task = taskhosttest::ManualTask(name, kTaskExecuteScript);
    task.SourceServer = testserver::Connection();
    task.SQLStatements = std::move(statements);
    return task;
}

class ServiceLinkEndToEnd : public ServiceDesktopTest {
  protected:
    // A member: the host's TearDown stops the runs that still use it.
    BusyDriver local;

    CLogIndexEntry Entry(const CTaskItemList::ItemPtr& item) {
        CLogIndexEntry entry;
        g_LogIndexTable.GetByKey(item->LogKey.load(), entry);
        return entry;
    }
    bool EntryHas(const CTaskItemList::ItemPtr& item, const std::string& text) {
        for (const CLogRecord& r : Entry(item).Records) {
            if (r.LogInformation == text)
                return true;
        }
        return false;
    }
};

TEST_F(ServiceLinkEndToEnd, TheServiceRunsTheTasksWhileItHoldsTheRole) {
    ASSERT_TRUE(testserver::Available())
        << "no test server: run the db tests through scripts/test.sh";
    host.SetTaskDriver(kTaskBackupToServer, std::ref(local));

    // This process runs a task when the service starts.
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord localTask = taskhosttest::ManualTask("local", kTaskBackupToServer);
    auto localItem = host.AddTask(localTask);
    ASSERT_EQ(ResetTaskLogFolder(localItem->TaskId()), 0);
    ASSERT_EQ(SaveTaskList(data + kTaskListFileName, data), 0);
    ASSERT_EQ(host.RunTaskNow(localItem), 1);
    ASSERT_TRUE(WaitUntil([&] { return local.runs.load() == 1; }));

    ServiceProcess service;
    ASSERT_TRUE(service.Start(runtime, data, Log()));
    ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 0; }, kServiceBound)) << LogText();
    EXPECT_EQ(localItem->RunState.load(), kTaskStopped);
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kServiceBound)) << LogText();

    // Add: the service numbers the task the same way.
    CTaskRecord sleeper = ScriptTask("sleeper", {"SELECT SLEEP(30)"});
    auto item = host.AddTask(sleeper);
    ASSERT_NE(item, nullptr);
    const int32_t id = item->TaskId();
    ASSERT_EQ(ResetTaskLogFolder(id), 0);
    link.SendTaskLogReset(id);

    // Run now: the status and the records of the service's run arrive here.
    EXPECT_EQ(host.RunTaskNow(item), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return HasShown(std::to_string(id) + ": Executing the MySQL script: 1 statements...");
        },
        kServiceBound))
        << LogText();
    // The service tells the run state and then the run's start, each in a status of its own.
    ASSERT_TRUE(WaitUntil(
        [&] { return item->RunState.load() == kTaskRunning && item->GetTask().LastRunTime > 0; },
        kServiceBound));
    EXPECT_TRUE(HasShown(std::to_string(id) + ": Running..."));
    // The run's new run log, made by the service in the shared data folder, is the current
    // one here too, with the records that came.
    EXPECT_FALSE(Entry(item).RunLogName.empty());
    EXPECT_TRUE(EntryHas(item, "Running..."));

    // Stop: the statement is cut.
    EXPECT_EQ(host.StopTask(item), 0);
    ASSERT_TRUE(
        WaitUntil([&] { return HasShown(std::to_string(id) + ": User cancel."); }, kServiceBound))
        << LogText();
    ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }, kServiceBound));

    // Update, then run again: the service runs the changed script to its end.
    CTaskRecord quick = item->GetTask();
    quick.SQLStatements = {"SELECT 1", "SELECT 2"};
    host.UpdateTask(item, quick);
    const int before = observer.statusCalls.load();
    EXPECT_EQ(host.RunTaskNow(item), 0);
    ASSERT_TRUE(WaitUntil(
        [&] { return HasShown(std::to_string(id) + ": Successfully executed: 2 statement(s)."); },
        kServiceBound))
        << LogText();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return observer.statusCalls.load() > before && item->RunState.load() == kTaskStopped &&
                   HasShown(std::to_string(id) + ": Finished.");
        },
        kServiceBound));
    // The service wrote the run log; it ends with the run.
    std::vector<CLogRecord> written;
    ASSERT_EQ(LoadRunLog(written, Entry(item).RunLogName), 0);
    ASSERT_FALSE(written.empty());
    EXPECT_EQ(written.back().LogInformation, "Finished.");
    // And it keeps its own task list.
    std::vector<CTaskRecord> stored;
    ASSERT_EQ(LoadTaskList(data + kTaskListFileName, stored), 0);
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].ID, id);
    EXPECT_EQ(stored[1].SQLStatements, quick.SQLStatements);

    // The service stops: this process runs the tasks again.
    EXPECT_EQ(service.Stop(), 0) << LogText();
    ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 1; }, kServiceBound));
    EXPECT_FALSE(link.IsLinkUp());
    ASSERT_EQ(host.RunTaskNow(localItem), 1);
    ASSERT_TRUE(WaitUntil([&] { return local.runs.load() == 2; }, kServiceBound));
}

// After a task was deleted for good, a window that starts anew numbers the tasks it makes as
// the service does, in both orders (the service first; the window first, the service then
// taking the role over): the task the window shows is the one the service runs, once, and its
// row shows that run. Each new task takes the id the data folder's one allocator gave.
TEST_F(ServiceLinkEndToEnd, AfterADeleteForGoodTheWindowAndTheServiceNameNewTasksAlike) {
    ASSERT_TRUE(testserver::Available())
        << "no test server: run the db tests through scripts/test.sh";
    for (const bool serviceFirst : {true, false}) {
        SCOPED_TRACE(serviceFirst ? "the service first" : "the window first");
        {
            std::lock_guard lock(observer.mutex);
            observer.shown.clear();
        }
        // A data folder of its own for each order.
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        const std::string folder = data + (serviceFirst ? "first/" : "second/");
        g_DataFolder.Set(folder);
        for (const char* sub : {"", kLogsFolderName, kHistoryFolderName, kTempFolderName})
            ASSERT_EQ(CreateDataFolder(folder + sub), 0);
        const std::string list = folder + kTaskListFileName;

        ServiceProcess service;
        if (serviceFirst) {
            ASSERT_TRUE(service.Start(runtime, folder, Log()));
            ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kServiceBound));
        }
        // The window's first session: two tasks, the second deleted for good.
        {
            CServiceLink windowLink(runtime);
            CTaskHost window(g_TaskItemList);
            window.SetServiceLink(&windowLink);
            window.SetObserver(&observer);
            window.StartTaskHost();
            if (!serviceFirst) {
                ASSERT_EQ(window.IsHost(), 1);
                ASSERT_TRUE(service.Start(runtime, folder, Log()));
                ASSERT_TRUE(WaitUntil([&] { return window.IsHost() == 0; }, kServiceBound))
                    << LogText();
            }
            CTaskRecord a = ScriptTask("bench A", {"SELECT 1"});
            CTaskRecord b = ScriptTask("bench B", {"SELECT 2"});
            const auto itemA = window.AddTask(a);
            const auto itemB = window.AddTask(b);
            ASSERT_TRUE(itemA && itemB) << LogText();
            ASSERT_EQ(AppendTask(itemA->GetTask(), folder, list), 0);
            ASSERT_EQ(AppendTask(itemB->GetTask(), folder, list), 0);
            const int32_t idB = itemB->TaskId();
            window.RemoveTask(idB);
            ASSERT_EQ(MarkTasksDeleted("1", list, {idB}), 0);
            window.PurgeTask(idB);
            ASSERT_EQ(RemoveTasks(list, {idB}), 0);
            window.StopTaskHost();
        }
        // The window starts again: its list is what the file holds.
        g_TaskItemList.FreeTaskItemList();
        std::vector<CTaskRecord> loaded;
        ASSERT_EQ(LoadTaskList(list, loaded), 0);
        CServiceLink windowLink(runtime);
        CTaskHost window(g_TaskItemList);
        window.SetServiceLink(&windowLink);
        window.SetObserver(&observer);
        window.AddLoadedTasks(std::move(loaded));
        for (const auto& item : g_TaskItemList.Items())
            AddStartupLogIndexEntry(item->TaskId());
        window.StartTaskHost();
        ASSERT_TRUE(WaitUntil([&] { return window.IsHost() == 0 && windowLink.IsLinkUp(); },
                              kServiceBound));

        CTaskRecord fresh = ScriptTask("new script", {"SELECT 3", "SELECT 4", "SELECT 5"});
        const auto item = window.AddTask(fresh);
        ASSERT_NE(item, nullptr) << LogText();
        const int32_t id = item->TaskId();
        ASSERT_EQ(ResetTaskLogFolder(id), 0);
        windowLink.SendTaskLogReset(id);
        ASSERT_EQ(AppendTask(item->GetTask(), folder, list), 0);
        // The file holds the task under the id the window shows.
        CTaskRecord stored;
        ASSERT_EQ(ReadStoredTask(list, id, stored), 0);
        EXPECT_EQ(stored.Name, "new script");

        window.RunTaskNow(item);
        const std::string done = std::to_string(id) + ": Successfully executed: 3 statement(s).";
        ASSERT_TRUE(WaitUntil([&] { return HasShown(done); }, kServiceBound))
            << "the service did not run the window's task " << id << "\n"
            << LogText();
        ASSERT_TRUE(WaitUntil(
            [&] {
                return item->RunState.load() == kTaskStopped && item->GetTask().LastRunTime > 0;
            },
            kServiceBound));
        int runs = 0;
        {
            std::lock_guard lock(observer.mutex);
            for (const CLogRecord& r : observer.shown)
                runs += r.CurrentTaskID == id && r.LogInformation == "Running..." ? 1 : 0;
        }
        EXPECT_EQ(runs, 1);
        window.StopTaskHost();
        EXPECT_EQ(service.Stop(), 0) << LogText();
    }
}

}  // namespace
