// The role passing between the desktop program and the real brisklyn-service program.
#include <gtest/gtest.h>

#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "support/ServiceDesktop.h"
#include "support/ServiceProcess.h"

namespace {

using servicetest::BusyDriver;
using servicetest::kServiceBound;
using servicetest::RoleHeldElsewhere;
using servicetest::ServiceDesktopTest;
using servicetest::ServiceProcess;
using taskhosttest::WaitUntil;

class ServiceDaemonTest : public ServiceDesktopTest {
  protected:
    // A member: the host's TearDown stops the runs that still use it.
    BusyDriver driver;
};

TEST_F(ServiceDaemonTest, TheRolePassesToAStartingServiceAndComesBackWhenItIsKilled) {
    host.SetTaskDriver(kTaskBackupToServer, std::ref(driver));
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = taskhosttest::ManualTask("local", kTaskBackupToServer);
    auto item = host.AddTask(task);
    ASSERT_EQ(SaveTaskList(data + kTaskListFileName, data), 0);  // the service's list too
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return driver.runs.load() == 1; }));

    ServiceProcess service;
    ASSERT_TRUE(service.Start(runtime, data, Log()));
    // The service takes connections, the local run stops and the role passes.
    ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 0; }, kServiceBound)) << LogText();
    EXPECT_EQ(driver.cancels.load(), 1);
    EXPECT_EQ(item->RunState.load(), kTaskStopped);
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kServiceBound)) << LogText();
    // Its first status table arrives.
    const int before = observer.statusCalls.load();
    ASSERT_TRUE(WaitUntil([&] { return observer.statusCalls.load() > before; }, kServiceBound));
    EXPECT_TRUE(link.IsLinkUp());

    // Killed without a word: the token is free and the stream ended, so this process takes
    // the role back and runs tasks again.
    service.Kill();
    ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 1; }, kServiceBound));
    ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }, kServiceBound));
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return driver.runs.load() >= 2; }, kServiceBound));
}

TEST_F(ServiceDaemonTest, AKilledHolderLeavesTheRoleToTheNextStartAndItsSocketsToTheNextService) {
    ServiceProcess first;
    ASSERT_TRUE(first.Start(runtime, data, Log()));
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kServiceBound)) << LogText();
    // A second service on the same folder refuses to start.
    ServiceProcess twin;
    ASSERT_TRUE(twin.Start(runtime, data, Log()));
    EXPECT_EQ(twin.WaitExit(), 1);
    EXPECT_NE(LogText().find("another service already runs"), std::string::npos) << LogText();
    first.Kill();

    EXPECT_EQ(host.StartTaskHost(), 1);
    EXPECT_EQ(host.IsHost(), 1);

    // A new service replaces the dead one's sockets; when it stops, the role comes back.
    ServiceProcess second;
    ASSERT_TRUE(second.Start(runtime, data, Log()));
    ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 0; }, kServiceBound)) << LogText();
    ASSERT_TRUE(WaitUntil([&] { return RoleHeldElsewhere(runtime); }, kServiceBound)) << LogText();
    EXPECT_EQ(second.Stop(), 0) << LogText();
    ASSERT_TRUE(WaitUntil([&] { return host.IsHost() == 1; }, kServiceBound));
    EXPECT_FALSE(link.IsLinkUp());
}

}  // namespace
