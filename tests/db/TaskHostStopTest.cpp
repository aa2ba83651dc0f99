/*
 * Stops a task while its statement is blocked on the server, twice on the same item, to show that
 * a stop cuts the statement and leaves the item fit to run again. The driver opens its own session
 * and lends it to the run, so that a stop can reach it; its counter tells the test when a round
 * has got that far. The log lines, read after the host has stopped, must show both rounds started
 * and cancelled.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

#include "engine/session/MySQLSession.h"
#include "support/TaskHostFakes.h"
#include "support/TestServer.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"

namespace {

using namespace taskhosttest;
using namespace std::chrono_literals;

// A driver whose statement blocks on the server for a minute, written the way the real drivers
// are: the session is registered with the run, and a failed statement after a stop request is
// a cancel.
class SleepingDriver {
  public:
    int operator()(CTaskListItem& item, CTaskHost&, CTaskWorkerParam& run, std::string&) {
        CMySQLSession session;
        CConnectionBlock settings = testserver::Connection();
        settings.ResolveCharsetChoice();
        if (session.Open(settings) != kSessionOk) {
            LogFor(item, "no connection");
            return kTaskRunFailed;
        }
        // Registered before StopRequested is checked: a stop that came too early to find the
        // session is seen by that check, and the sleep is never sent.
        run.SetActiveSession(&session);
        ++statements;
        const int rc = run.StopRequested() ? -1 : session.Execute("SELECT SLEEP(60)");
        // The run holds a pointer to a local object, so it is cleared before the session closes
        // and goes out of scope.
        run.SetActiveSession(nullptr);
        session.Close();
        if (run.StopRequested()) {
            LogFor(item, "User cancel.");
            return kTaskRunCancelled;
        }
        return rc == 0 ? kTaskRunSucceeded : kTaskRunFailed;
    }
    std::atomic<int> statements{0};
};

TEST(TaskHostStop, ABlockingStatementIsCutAndTheTaskRunsAgain) {
    ASSERT_TRUE(testserver::Available())
        << "no test server: run the db tests through scripts/test.sh";
    DrainLogQueues();
    CTaskItemList list;
    RecordingStore store;
    RecordingObserver observer;
    SleepingDriver driver;
    CTaskHost host(list);
    host.SetLogStore(&store);
    host.SetObserver(&observer);
    // Passed by reference so that the host raises the counter the test reads.
    host.SetTaskDriver(kTaskBackupToServer, std::ref(driver));
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = ManualTask("sleeper", kTaskBackupToServer);
    auto item = host.AddTask(task);
    ASSERT_NE(item, nullptr);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(host.RunTaskNow(item), 1);
        EXPECT_EQ(item->RunState.load(), kTaskRunning);
        ASSERT_TRUE(WaitUntil([&] { return driver.statements == round; }));
        // The counter rises before Execute, so reaching the round number doesn't yet prove that
        // the statement is on the server.
        std::this_thread::sleep_for(300ms);  // well inside SLEEP(60)
        EXPECT_EQ(item->RunState.load(), kTaskRunning);

        // Uncut, the statement would hold the worker for about 60 s; 3 s leaves room for a slow
        // machine only.
        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(host.StopTask(item), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
        EXPECT_EQ(item->RunState.load(), kTaskStopped);
        EXPECT_EQ(item->WorkerParam.load(), nullptr);
        EXPECT_EQ(item->ThreadId.load(), 0u);
    }

    host.StopAllTasks();
    host.StopTaskHost();  // writes what is still queued
    int running = 0;
    int cancels = 0;
    for (const std::string& line : store.Lines()) {
        EXPECT_NE(line, "0: Finished.");
        running += line == "0: Running..." ? 1 : 0;
        cancels += line == "0: User cancel." ? 1 : 0;
    }
    EXPECT_EQ(running, 2);
    EXPECT_EQ(cancels, 2);
}

}  // namespace
