#pragma once
// The desktop program's side of the service link in a test: a temporary runtime folder and
// data folder (g_DataFolder), the task host on g_TaskItemList with a service link, and an
// observer that records what reaches it. The globals are emptied again at the end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "datafiles/DataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RecordQueue.h"
#include "support/ServiceProcess.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "tasks/host/TaskHost.h"
#include "tasks/servicelink/ServiceLink.h"

namespace servicetest {

// How long a test waits for the real service program (a process of its own) to act.
inline constexpr std::chrono::seconds kServiceBound{60};

// A local run that works until it is asked to stop.
struct BusyDriver {
    int operator()(CTaskListItem& item, CTaskHost&, CTaskWorkerParam& run, std::string&) {
        ++runs;
        taskhosttest::LogFor(item, "local work");
        while (!run.StopRequested())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++cancels;
        return kTaskRunCancelled;
    }
    std::atomic<int> runs{0};
    std::atomic<int> cancels{0};
};

class ServiceDesktopTest : public ::testing::Test {
  protected:
    ServiceDesktopTest()
        : runtime(temp.Path() + "run/"), data(temp.Path() + "data/"), link(runtime) {}

    void SetUp() override {
        ASSERT_FALSE(temp.Path().empty());
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        taskhosttest::DrainLogQueues();
        g_DataFolder.Set(data);
        for (const char* sub : {"", kLogsFolderName, kHistoryFolderName, kTempFolderName})
            ASSERT_EQ(CreateDataFolder(data + sub), 0);
        host.SetServiceLink(&link);
        host.SetObserver(&observer);
    }

    void TearDown() override {
        host.StopAllTasks();
        host.StopTaskHost();
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_DataFolder.Set("");
        taskhosttest::DrainLogQueues();
    }

    // The records the observer took, as "<task>: <text>".
    std::vector<std::string> Shown() {
        std::lock_guard lock(observer.mutex);
        std::vector<std::string> lines;
        for (const CLogRecord& r : observer.shown)
            lines.push_back(std::to_string(r.CurrentTaskID) + ": " + r.LogInformation);
        return lines;
    }
    bool HasShown(const std::string& line) {
        for (const std::string& l : Shown()) {
            if (l == line)
                return true;
        }
        return false;
    }

    // Where a service program the test starts writes its standard error, and what it wrote.
    std::string Log() const { return temp.Path() + "service.log"; }
    std::string LogText() const { return testsupport::ReadBytes(Log()); }

    // Declared in this order: the host stops before the link goes.
    testsupport::TempFolder temp;
    const std::string runtime;
    const std::string data;
    taskhosttest::RecordingObserver observer;
    CServiceLink link;
    CTaskHost host{g_TaskItemList};
};

}  // namespace servicetest
