#include "tasks/servicelink/ServiceLink.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "platform/AtomicFile.h"
#include "platform/LocalSocket.h"
#include "platform/RoleLock.h"
#include "platform/RuntimeFolder.h"
#include "support/FakeEnvironment.h"
#include "support/FakeService.h"
#include "support/OtherUsers.h"
#include "support/ServiceDesktop.h"
#include "tasks/servicelink/ServiceStream.h"

namespace {

using namespace std::chrono_literals;
using servicetest::Bytes;
using servicetest::FakeService;
using servicetest::ServiceDesktopTest;
using taskhosttest::WaitUntil;
using testsupport::FakeEnvironment;
using testsupport::kNobody;

TEST(ServiceRuntimeFolder, TheSettingTheSystemFolderAndTheUsersFolder) {
    struct Case {
        std::map<std::string, std::string> variables;
        uid_t euid;
        std::string folder;
    };
    const std::vector<Case> cases = {
        {{{"BRISKLYN_RUNTIME_DIR", "/srv/link"}, {"XDG_RUNTIME_DIR", "/run/user/5"}},
         5,
         "/srv/link/"},
        {{{"BRISKLYN_RUNTIME_DIR", "relative"}, {"XDG_RUNTIME_DIR", "/run/user/5"}},
         5,
         "/run/user/5/brisklyn/"},
        {{{"XDG_RUNTIME_DIR", "/run/user/0"}}, 0, "/run/brisklyn/"},
        {{{"XDG_RUNTIME_DIR", "/run/user/1000/"}}, 1000, "/run/user/1000/brisklyn/"},
        {{}, 1000, ""},
    };
    for (const Case& c : cases) {
        FakeEnvironment env;
        env.variables = c.variables;
        EXPECT_EQ(GetServiceRuntimeFolder(env, c.euid), c.folder);
    }
    EXPECT_EQ(ServiceObjectName("PIPEIN"), "__Velkamo__velkamo_PIPEIN_2006_PRO__");
}

TEST(ServiceRuntimeFolder, IsMadeForTheOwnerAloneAndNeverThroughALink) {
    testsupport::TempFolder temp;
    const std::string folder = temp.Path() + "run/";
    ASSERT_EQ(PrepareRuntimeFolder(folder), 0);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PrepareRuntimeFolder(folder), 0);  // there already
    ASSERT_EQ(::symlink(folder.c_str(), (temp.Path() + "link").c_str()), 0);
    EXPECT_EQ(PrepareRuntimeFolder(temp.Path() + "link/"), ENOTDIR);
}

// A folder that is there is used only when it is this user's and only this user may use it
// (as ssh takes key folders): a group member who may enter it could hold its lock files. A
// refused one is left as it was.
TEST(ServiceRuntimeFolder, AFolderOthersMayUseOrOwnIsRefused) {
    testsupport::TempFolder temp;
    const struct {
        mode_t mode;
        int result;
    } cases[] = {{0700, 0},
                 {0750, kRuntimeFolderVisible},
                 {0755, kRuntimeFolderVisible},
                 {0701, kRuntimeFolderVisible},
                 {0740, kRuntimeFolderVisible},
                 {0770, kRuntimeFolderOpen},
                 {0777, kRuntimeFolderOpen},
                 {0702, kRuntimeFolderOpen},
                 {01777, kRuntimeFolderOpen}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string folder = temp.Path() + "run" + std::to_string(c.mode) + "/";
        ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.mode), 0);
        // A group others share: a group of its owner alone would count as its owner.
        ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), testsupport::SharedGroupOfTest()), 0);
        EXPECT_EQ(PrepareRuntimeFolder(folder), c.result);
        struct stat st;
        ASSERT_EQ(::stat(folder.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
    }
    EXPECT_EQ(RuntimeFolderProblem("/r/", kRuntimeFolderOpen),
              "the runtime folder /r/ may be written by other users; only its owner may write in "
              "it (chmod 700)");
    EXPECT_EQ(RuntimeFolderProblem("/r/", kRuntimeFolderVisible),
              "the runtime folder /r/ may be read or entered by other users; only its owner may "
              "use it (chmod 700)");
    if (::geteuid() != 0)
        return;  // only root can give a folder to another user
    const std::string other = temp.Path() + "other/";
    ASSERT_EQ(::mkdir(other.c_str(), 0700), 0);
    ASSERT_EQ(::chown(other.c_str(), kNobody, kNobody), 0);
    EXPECT_EQ(PrepareRuntimeFolder(other), kRuntimeFolderNotOwned);
    EXPECT_EQ(RuntimeFolderProblem(other, kRuntimeFolderNotOwned),
              "the runtime folder " + other + " belongs to another user");
}

// The note of the service's data folder holds the whole path: a line feed in it is part of
// the path, never the end of the note.
TEST(ServiceDataFolderNote, HoldsTheWholePath) {
    testsupport::TempFolder temp;
    std::string folder;
    EXPECT_EQ(ReadServiceDataFolder(temp.Path(), folder), -1);  // no service
    for (const std::string& path :
         {std::string("/srv/data/"), std::string("/srv/x\n/data/"), std::string("/srv/x\n")}) {
        ASSERT_EQ(WriteServiceDataFolder(temp.Path(), path), 0);
        ASSERT_EQ(ReadServiceDataFolder(temp.Path(), folder), 0);
        EXPECT_EQ(folder, path);
    }
    testsupport::WriteBytes(ServiceDataFolderPath(temp.Path()), "/srv/cut-short/");
    EXPECT_EQ(ReadServiceDataFolder(temp.Path(), folder), -1);  // no line end: not whole
}

TEST(ServiceRoleToken, OneHolderAtATime) {
    testsupport::TempFolder temp;
    const std::string path = temp.Path() + ServiceObjectName("taskmanager");
    CRoleLock first;
    CRoleLock second;
    EXPECT_EQ(first.TryTake(path), kRoleTaken);
    EXPECT_EQ(first.TryTake(path), kRoleTaken);
    EXPECT_EQ(second.TryTake(path), kRoleHeld);
    EXPECT_FALSE(second.Held());
    first.Release();
    EXPECT_EQ(second.TryTake(path), kRoleTaken);
    CRoleLock nowhere;
    EXPECT_EQ(nowhere.TryTake(temp.Path() + "missing/lock"), kRoleNoLockFile);
}

// ---- The peer check

TEST(ServicePeerCheck, RootOrTheSameUserOnly) {
    struct Case {
        uid_t peer;
        uid_t own;
        bool allowed;
    };
    for (const Case& c : std::vector<Case>{{0, 1000, true},
                                           {1000, 1000, true},
                                           {1001, 1000, false},
                                           {0, 0, true},
                                           {1000, 0, false}}) {
        EXPECT_EQ(PeerAllowed(c.peer, c.own), c.allowed) << c.peer << " " << c.own;
    }
}

// Runs `child` in a forked process that switched to uid/gid nobody; it ends with _exit.
pid_t ForkAsNobody(const std::function<int()>& child) {
    return testsupport::ForkAsUser(kNobody, testsupport::kNoOtherGroup, child);
}

using testsupport::WaitChild;

// A lock file is the owner's alone, whatever the umask and whatever an earlier build made of
// it: a member of its group who could open it could hold it and so stop every run of the owner
// ("another process runs the tasks").
TEST(ServiceRoleToken, OnlyItsOwnerCanHoldALockFile) {
    testsupport::TempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0711), 0);
    const std::string made = temp.Path() + "made.lock";
    const std::string earlier = temp.Path() + "earlier.lock";
    const mode_t umask = ::umask(0);
    const int fd = ::open(earlier.c_str(), O_RDWR | O_CREAT | O_EXCL, 0660);
    ::umask(umask);
    ASSERT_GE(fd, 0);
    ::close(fd);
    for (const std::string& path : {made, earlier}) {
        SCOPED_TRACE(path);
        CRoleLock lock;
        ASSERT_EQ(lock.TryTake(path), kRoleTaken);
        lock.Release();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
        if (::geteuid() != 0)
            continue;  // only root can make a process of the file's group
        ASSERT_EQ(::chown(path.c_str(), 0, kNobody), 0);
        const pid_t child = ForkAsNobody([&] {
            CRoleLock member;
            return member.TryTake(path) == kRoleNoLockFile ? 0 : 1;
        });
        ASSERT_GT(child, 0);
        EXPECT_EQ(WaitChild(child), 0) << "a member of the file's group took the lock";
        EXPECT_EQ(lock.TryTake(path), kRoleTaken);
    }
}

TEST(ServicePeerCheck, APeerOfAnotherUserIsClosedUnread) {
    if (::geteuid() != 0) {
        // Without root no process of another uid can be made; the same check on a peer whose
        // uid is not ours.
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        CFileHandle ours(pair[0]);
        CFileHandle theirs(pair[1]);
        EXPECT_TRUE(CheckPeerOrClose(ours, ::geteuid()));
        EXPECT_FALSE(CheckPeerOrClose(ours, ::geteuid() + 1));
        EXPECT_FALSE(ours.IsOpen());
        return;
    }
    testsupport::TempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0711), 0);
    const std::string path = temp.Path() + "sock";
    CFileHandle listener;
    ASSERT_EQ(ListenLocalSocket(path, 4, listener), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);  // so that only the peer check stands in the way

    const pid_t child = ForkAsNobody([&] {
        CFileHandle socket;
        if (ConnectLocalSocket(path, socket) != 0)
            return 1;
        const std::string command = Bytes(kServiceRunTaskNow, 1);
        WriteAllUntil(socket.Get(), command.data(), command.size(), IoClock::now() + 10s, -1);
        char byte = 0;
        // The other side closes without reading: end of stream or a reset.
        const int rc = ReadExactUntil(socket.Get(), &byte, 1, IoClock::now() + 30s, -1);
        return rc == kIoClosed ? 0 : 2;
    });
    ASSERT_GT(child, 0);
    ASSERT_EQ(WaitReadable(listener.Get(), -1, 30s), kIoOk);
    CFileHandle accepted;
    ASSERT_EQ(AcceptLocalSocket(listener.Get(), accepted), 0);
    uid_t uid = 0;
    pid_t pid = 0;
    ASSERT_EQ(GetPeerCredentials(accepted.Get(), uid, pid), 0);
    EXPECT_EQ(uid, kNobody);
    EXPECT_FALSE(CheckPeerOrClose(accepted, 0));
    EXPECT_FALSE(accepted.IsOpen());
    EXPECT_EQ(WaitChild(child), 0);
}

TEST(ServicePeerCheck, TheDesktopRefusesAServiceOfAnotherUser) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a service as another user";
    testsupport::TempFolder temp;
    ASSERT_EQ(::chmod(temp.Path().c_str(), 0711), 0);
    const std::string runtime = temp.Path() + "run/";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0755), 0);
    ASSERT_EQ(::chown(runtime.c_str(), kNobody, kNobody), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ForkAsNobody([&] {
        CFileHandle out;
        CFileHandle in;
        if (ListenLocalSocket(runtime + ServiceObjectName("PIPEOUT"), 4, out) != 0 ||
            ListenLocalSocket(runtime + ServiceObjectName("PIPEIN"), 4, in) != 0 ||
            ::chmod((runtime + ServiceObjectName("PIPEOUT")).c_str(), 0666) != 0 ||
            ::chmod((runtime + ServiceObjectName("PIPEIN")).c_str(), 0666) != 0) {
            return 1;
        }
        [[maybe_unused]] const ssize_t n = ::write(ready[1], "r", 1);
        ::pause();  // until killed
        return 0;
    });
    ASSERT_GT(child, 0);
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);

    CServiceLink link(runtime, 0);
    EXPECT_EQ(link.ConnectService(), 0);
    EXPECT_FALSE(link.IsLinkUp());
    ::kill(child, SIGKILL);
    WaitChild(child);
}

// ---- What the listener does with the service's messages

class ServiceMessagesTest : public ServiceDesktopTest {
  protected:
    void SetUp() override {
        ServiceDesktopTest::SetUp();
        for (const char* name : {"zero", "one", "two"}) {
            CTaskRecord task = taskhosttest::ManualTask(name, kTaskExecuteScript);
            auto item = host.AddTask(task);
            ASSERT_NE(item, nullptr);
            CLogIndexEntry entry;
            entry.LogKey = g_LogIndexTable.NextLogKey();
            item->LogKey = entry.LogKey;
            g_LogIndexTable.Append(entry);
        }
    }
    CTaskItemList::ItemPtr Item(int32_t id) { return g_TaskItemList.FindTaskItem(id); }
    std::vector<CLogRecord> EntryRecords(int32_t id) {
        CLogIndexEntry entry;
        g_LogIndexTable.GetByKey(Item(id)->LogKey.load(), entry);
        return entry.Records;
    }
};

TEST_F(ServiceMessagesTest, AStatusTableUpdatesTheTasksItNamesWhateverItsOrderAndLength) {
    CServiceMessage table;
    table.Code = kServiceStatusTable;
    CTaskStatusRecord two{2, 1800000000, 1700000000, kTaskRunning, 40, 100};
    two.RunsEnded = 1;  // the service ended a run of it, which failed
    two.LastRunResult = kLastRunFailed;
    CTaskStatusRecord unknown{9, 1, 1, kTaskRunning, 1, 1};
    CTaskStatusRecord zero{0, 0, 1600000000, kTaskWaiting, 0, 7};
    Item(0)->WithTask([](CTaskRecord& t) { t.LastRunResult = kLastRunWithErrors; });
    table.Status = {two, unknown, zero};
    ApplyServiceMessage(host, table);

    EXPECT_EQ(Item(2)->RunState.load(), kTaskRunning);
    EXPECT_EQ(Item(2)->Progress.load(), 40);
    EXPECT_EQ(Item(2)->NextRun.load(), 1800000000);
    EXPECT_EQ(Item(2)->GetTask().LastRunTime, 1700000000);
    EXPECT_EQ(Item(2)->GetTask().LastRunResult, kLastRunFailed);
    EXPECT_EQ(Item(0)->RunState.load(), kTaskWaiting);
    // No run of it ended in the service: the result stored with it stays.
    EXPECT_EQ(Item(0)->GetTask().LastRunResult, kLastRunWithErrors);
    EXPECT_EQ(Item(0)->ProgressRange.load(), 7);
    EXPECT_EQ(Item(1)->RunState.load(), kTaskStopped);  // not in the table: unchanged
    EXPECT_EQ(Item(1)->GetTask().LastRunTime, 0);
    EXPECT_EQ(observer.statusCalls.load(), 1);
}

TEST_F(ServiceMessagesTest, LogRecordsOfKnownTasksJoinTheirRunAndTheView) {
    CLogRecord record;
    record.CurrentTaskID = 1;
    record.Date = 1700000000;
    record.LogInformation = "Running...";
    CLogRecord ghost = record;
    ghost.CurrentTaskID = 9;
    CServiceMessage logs;
    logs.Code = kServiceLogRecords;
    logs.Texts = {MakeLogXml(record), "<broken", MakeLogXml(ghost)};
    ApplyServiceMessage(host, logs);

    const std::vector<CLogRecord> records = EntryRecords(1);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].LogInformation, "Running...");
    EXPECT_EQ(records[0].LogID, Item(1)->LogKey.load());
    EXPECT_EQ(Shown(), std::vector<std::string>{"1: Running..."});
    EXPECT_EQ(observer.logsCalls.load(), 1);

    // An empty list still tells the observer.
    CServiceMessage none;
    none.Code = kServiceLogRecords;
    ApplyServiceMessage(host, none);
    EXPECT_EQ(observer.logsCalls.load(), 2);
}

TEST_F(ServiceMessagesTest, AHistoryPathIsTakenOnlyInsideTheHistoryFolder) {
    struct Case {
        std::string path;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"MkRyYXZpay1UYXNrMQ==/history.index", true},
        {"a/b/history.index", true},
        {"", true},
        {"../history.index", false},
        {"a/../../Logs/errors.rpt", false},
        {"a/../history.index", false},
        {"/etc/history.index", false},
        {"a//history.index", false},
        {"./history.index", false},
        {"a\\..\\..\\x", false},
        {"..", false},
    };
    for (const Case& c : cases) {
        Item(1)->WithTask([](CTaskRecord& t) { t.HistoryFilePath = "before"; });
        CServiceMessage message;
        message.Code = kServiceHistoryPath;
        message.TaskId = 1;
        message.Text = c.path;
        ApplyServiceMessage(host, message);
        EXPECT_EQ(Item(1)->GetTask().HistoryFilePath, c.taken ? c.path : "before") << c.path;
    }
}

// ---- The listener against a service played by the test: the commands' bytes on the socket,
// messages mirrored, a message cut short, and the role taken back when the service goes.

TEST_F(ServiceDesktopTest, AsTheServicesClientCommandsGoOutWholeAndMessagesComeBack) {
    FakeService service(runtime);
    ASSERT_TRUE(service.Start());
    CTaskRecord first = taskhosttest::ManualTask("first", kTaskExecuteScript);
    CTaskRecord second = taskhosttest::ManualTask("second", kTaskExecuteScript);
    auto a = host.AddTask(first);
    auto b = host.AddTask(second);
    link.SetIoTimeout(500ms);
    // The service's data folder is this one, whose task list holds the two tasks.
    const std::string serviceList = data + kTaskListFileName;
    ASSERT_EQ(WriteFileAtomically(ServiceDataFolderPath(runtime), data + "\n"), 0);
    ASSERT_EQ(SaveTaskList(serviceList, data), 0);

    EXPECT_EQ(host.StartTaskHost(), 0);
    EXPECT_EQ(host.IsHost(), 0);
    ASSERT_TRUE(service.Accept());
    ASSERT_TRUE(link.IsLinkUp());
    const auto tableOf = [](std::vector<int32_t> ids) {
        CServiceMessage table;
        table.Code = kServiceStatusTable;
        for (const int32_t id : ids)
            table.Status.push_back(CTaskStatusRecord{id, 0, 0, kTaskStopped, 0, 100});
        return EncodeServiceMessage(table);
    };
    ASSERT_TRUE(service.Write(tableOf({0, 1})));
    std::vector<int32_t> listed;
    ASSERT_TRUE(WaitUntil([&] { return link.LastServiceTable(listed) > 0; }));

    // Every command the desktop sends, as the service reads it.
    CTaskRecord added = taskhosttest::ManualTask("added", kTaskExecuteScript);
    const CTaskRecord addedAsSent = added;
    std::string addedXml;
    ASSERT_EQ(MakeTaskXml(addedAsSent, addedXml), 0);
    host.StartTask(b, 1);
    host.RunTaskNow(a);
    host.StopTask(a);
    // A new task takes the id the service gives it: the one its next table lists and its task
    // list holds the task under.
    CTaskItemList::ItemPtr c;
    std::thread adding([&] { c = host.AddTask(added); });
    const std::string sentFirst = Bytes(kServiceStartTask, 1, 1) + Bytes(kServiceRunTaskNow, 0) +
                                  Bytes(kServiceStopTask, 0) +
                                  Bytes(kServiceAddTask, 0, 0, addedXml);
    EXPECT_EQ(service.Read(sentFirst.size()), sentFirst);
    CTaskRecord theirs = addedAsSent;
    theirs.ID = 2;
    ASSERT_EQ(AppendTask(theirs, data, serviceList), 0);
    ASSERT_TRUE(service.Write(tableOf({0, 1, 2})));
    adding.join();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->TaskId(), 2);
    CTaskRecord changed = b->GetTask();
    changed.SQLStatements = {"SELECT 2"};
    host.UpdateTask(b, changed);
    std::string changedXml;
    ASSERT_EQ(MakeTaskXml(b->GetTask(), changedXml), 0);
    host.RemoveTask(1);
    host.RestoreTask(1);
    host.PurgeTask(2);
    EXPECT_EQ(link.SendWorkForUser(1), 1);
    EXPECT_EQ(link.SendTaskLogReset(1), 0);
    const std::string expected = Bytes(kServiceUpdateTask, 1, 0, changedXml) +
                                 Bytes(kServiceRemoveTask, 1) + Bytes(kServiceRestoreTask, 1) +
                                 Bytes(kServicePurgeTask, 2) + Bytes(kServiceWorkForUser, 0, 1) +
                                 Bytes(kServiceTaskLogReset, 1);
    EXPECT_EQ(service.Read(expected.size()), expected);

    // A status table and log records come back into the items and the view.
    CServiceMessage table;
    table.Code = kServiceStatusTable;
    table.Status = {CTaskStatusRecord{1, 0, 1700000000, kTaskRunning, 40, 100}};
    CLogRecord record;
    record.CurrentTaskID = 0;
    record.Date = 1700000000;
    record.LogInformation = "hello";
    CServiceMessage logs;
    logs.Code = kServiceLogRecords;
    logs.Texts = {MakeLogXml(record)};
    ASSERT_TRUE(service.Write(EncodeServiceMessage(table) + EncodeServiceMessage(logs)));
    ASSERT_TRUE(WaitUntil([&] { return HasShown("0: hello"); }));
    EXPECT_EQ(b->RunState.load(), kTaskRunning);
    EXPECT_EQ(b->Progress.load(), 40);

    // A record cut short: the listener neither waits for the rest forever nor reads on from
    // the middle of it; it leaves the connection (saying goodbye) and makes a new one.
    std::string cut = EncodeServiceMessage(table);
    cut.resize(4 + 20);
    ASSERT_TRUE(service.Write(cut));
    EXPECT_EQ(service.Read(4), Bytes(kServiceDisconnect));
    EXPECT_TRUE(service.ClientClosed());
    ASSERT_TRUE(service.Accept());
    table.Status = {CTaskStatusRecord{0, 0, 0, kTaskWaiting, 5, 100}};
    ASSERT_TRUE(service.Write(EncodeServiceMessage(table)));
    ASSERT_TRUE(WaitUntil([&] { return a->RunState.load() == kTaskWaiting; }));
    EXPECT_EQ(host.IsHost(), 0);

    // The service goes: this process runs the tasks again; the mirrored runs are over.
    service.Stop();
    ASSERT_TRUE(WaitUntil([&] {
        return host.IsHost() == 1 && a->RunState.load() == kTaskStopped &&
               b->RunState.load() == kTaskStopped;
    }));
    EXPECT_FALSE(link.IsLinkUp());
    EXPECT_EQ(b->Progress.load(), 0);
}

TEST_F(ServiceDesktopTest, WithoutAServiceThisProcessIsTheHostAndOpensNoConnection) {
    EXPECT_EQ(host.StartTaskHost(), 1);
    EXPECT_EQ(host.IsHost(), 1);
    EXPECT_FALSE(link.IsLinkUp());
    EXPECT_TRUE(servicetest::RoleHeldElsewhere(runtime));  // for any other process
    // Leaving while no service is there writes nothing and waits for nothing.
    EXPECT_EQ(link.DisconnectService(), 1);
    host.StopTaskHost();
    EXPECT_FALSE(servicetest::RoleHeldElsewhere(runtime));
}

}  // namespace
