#include "service/ServiceDaemon.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/RecordQueue.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskCodes.h"
#include "model/WorkForFile.h"
#include "platform/AtomicFile.h"
#include "platform/FreeMemory.h"
#include "platform/LocalSocket.h"
#include "platform/ProgramFolder.h"
#include "platform/RuntimeFolder.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"
#include "tasks/host/TaskRunEnds.h"
#include "tasks/servicelink/ServiceLink.h"
#include "tasks/servicelink/ServiceStream.h"

namespace {

// While another process holds the role, how often the daemon tries the token.
constexpr int kRolePollMs = 100;
constexpr int kIdlePollMs = 1000;
// Commands handled before the daemon looks at its other work again.
constexpr int kCommandsPerTurn = 16;
constexpr int kListenBacklog = 4;

void Say(const std::string& text) {
    std::fprintf(stderr, "brisklyn-service: %s\n", text.c_str());
}

bool Readable(const pollfd& fd) {
    return (fd.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// True when the data file at `path` is there (readable or not).
bool FileExists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0 || errno != ENOENT;
}

}  // namespace

// ---- CServiceEvents

void CServiceEvents::OnTaskStatusChanged() {
    {
        std::lock_guard lock(mutex_);
        statusChanged_ = true;
    }
    wake_.Signal();
}

void CServiceEvents::OnTaskLogsChanged() {
    if (TakeViewQueue(false))
        wake_.Signal();
}

bool CServiceEvents::TakeViewQueue(bool all) {
    // Under the lock from the queue to the list: a record that has left the queue is in the
    // list for whoever takes the events next, and the two callers take turns on the queue.
    std::lock_guard lock(mutex_);
    bool taken = false;
    CLogRecord record;
    for (;;) {
        const int rc = LogViewQueue.PopOldest(record);
        if (rc == kQueueEmpty)
            break;
        Event event;
        event.Record = std::move(record);
        events_.push_back(std::move(event));
        taken = true;
        if (rc == kQueueBatchEnd && !all)
            break;
    }
    return taken;
}

void CServiceEvents::OnTaskRunStarted(int32_t taskId, int32_t) {
    {
        std::lock_guard lock(mutex_);
        Event event;
        event.IsReload = true;
        event.ReloadTaskId = taskId;
        events_.push_back(std::move(event));
    }
    wake_.Signal();
}

void CServiceEvents::OnTaskRunRefused(int32_t taskId, const std::string&) {
    reports_.Ended(taskId, kTaskRunFailed);
    OnTaskStatusChanged();
}

std::vector<CServiceEvents::Event> CServiceEvents::TakeEvents() {
    std::lock_guard lock(mutex_);
    std::vector<Event> taken;
    taken.swap(events_);
    return taken;
}

bool CServiceEvents::TakeStatusChanged() {
    std::lock_guard lock(mutex_);
    const bool changed = statusChanged_;
    statusChanged_ = false;
    return changed;
}

// ---- CServiceRunReports

void CServiceRunReports::Ended(int32_t taskId, int32_t result) {
    std::lock_guard lock(mutex_);
    Report& report = reports_[taskId];
    ++report.Runs;
    report.LastResult = result;
}

void CServiceRunReports::Forget(int32_t taskId) {
    std::lock_guard lock(mutex_);
    reports_.erase(taskId);
}

void CServiceRunReports::Fill(CTaskStatusRecord& record) const {
    std::lock_guard lock(mutex_);
    const auto it = reports_.find(record.TaskId);
    if (it == reports_.end())
        return;
    record.RunsEnded = it->second.Runs;
    record.LastRunResult = it->second.LastResult;
}

// ---- CServiceDaemon

CServiceDaemon::CServiceDaemon(CServiceSettings settings)
    : settings_(std::move(settings)),
      lockPath_(settings_.RuntimeFolder + ServiceObjectName("taskmanager")),
      inPath_(settings_.RuntimeFolder + ServiceObjectName("PIPEIN")),
      outPath_(settings_.RuntimeFolder + ServiceObjectName("PIPEOUT")),
      dataFolderPath_(ServiceDataFolderPath(settings_.RuntimeFolder)),
      clientPath_(ServiceClientPath(settings_.RuntimeFolder)),
      ownUid_(::geteuid()),
      host_(g_TaskItemList) {}

CServiceDaemon::~CServiceDaemon() = default;

int CServiceDaemon::Prepare() {
    std::string password;
    if (GetDataFilePassword(password) != 0) {
        Say(std::string("no data-file password: set ") + kDataPasswordVariable + " or install " +
            kConfigFileName + " beside the program");
        return -1;
    }
    // A runtime folder another user could write in is never used: its role token and sockets
    // could be anyone's. Refused before the data folder is touched.
    if (std::string problem; PrepareRuntimeFolder(settings_.RuntimeFolder, problem) != 0) {
        Say(problem);
        return -1;
    }
    const std::string& data = settings_.DataFolder;
    // Nor a data folder another user could have written in: its tasks would run as this user.
    const std::string shared = SharedDataFolder(SystemEnvironment());
    if (std::string problem; CheckDataFolder(data, shared, problem) != 0 ||
                             CheckSharedFolderForStart(data, shared, problem) != 0) {
        Say(problem);
        return -1;
    }
    g_DataFolder.Set(data);
    for (const std::string& text : g_DataFolder.TakeMendedFiles())
        Say(text);
    for (const char* sub : {"", kLogsFolderName, kHistoryFolderName, kTempFolderName}) {
        const int rc = CreateDataFolder(data + sub);
        if (rc != 0) {
            Say("cannot create the data folder " + data + sub + ": " + std::strerror(rc));
            return -1;
        }
    }
    // A new folder gets the default data files, as the desktop program and the commands make
    // them. Files that are there but cannot be read are kept for whoever can read them, never
    // replaced by what this daemon holds.
    std::string failed;
    if (CopyDefaultDataFiles(data, ProgramFolderPath(), failed) != 0)
        Say("cannot write the default data file " + failed + "; runs with the defaults");
    const std::string optionsPath = data + kOptionsFileName;
    if (LoadOptions(optionsPath) != 0 && FileExists(optionsPath)) {
        keepOptions_ = true;
        Say(DataFileLoadProblem(optionsPath) +
            "; runs with the default options and never writes that file");
    }
    const std::string taskListPath = data + kTaskListFileName;
    std::vector<CTaskRecord> tasks;
    if (LoadTaskList(taskListPath, tasks) != 0 && FileExists(taskListPath)) {
        keepTaskList_ = true;
        Say(DataFileLoadProblem(taskListPath) +
            "; runs with an empty task list and never writes that file");
    }
    host_.AddLoadedTasks(std::move(tasks));
    // Runs of an earlier service (or any process) that was killed in the middle end as cut off,
    // before the tasks' run logs are read.
    MarkCutOffRuns(host_.List());
    for (const CTaskItemList::ItemPtr& item : host_.List().Items())
        AddStartupLogIndexEntry(item->TaskId());
    host_.SetLogStore(&store_);
    host_.SetObserver(&events_);
    ReportRunEnds();
    // The task list's parsed document is gone; its pages would stay with the daemon for good.
    ReturnFreeMemory();

    if (ListenLocalSocket(outPath_, kListenBacklog, listenOut_) != 0 ||
        ListenLocalSocket(inPath_, kListenBacklog, listenIn_) != 0) {
        const int error = errno;
        if (listenOut_.IsOpen()) {
            ::unlink(outPath_.c_str());
            listenOut_.Reset();
        }
        Say(error == EADDRINUSE
                ? "another service already runs in " + settings_.RuntimeFolder
                : "cannot listen in " + settings_.RuntimeFolder + ": " + std::strerror(error));
        return -1;
    }
    listening_ = true;
    if (WriteServiceDataFolder(settings_.RuntimeFolder, data) != 0)
        Say("cannot write " + dataFolderPath_ + ": command-line clients will not use this service");
    Say("listening in " + settings_.RuntimeFolder + "; data folder " + data);
    return 0;
}

void CServiceDaemon::TryTakeRole() {
    if (isHost_ || role_.TryTake(lockPath_) != kRoleTaken)
        return;
    if (host_.StartTaskHost() != 1) {
        role_.Release();
        return;
    }
    isHost_ = true;
    Say("runs the tasks");
    // What runs that were cut off left unpacking archives goes: those of an earlier host
    // (this service before, the desktop program or a command), killed. A process that runs the
    // tasks no longer, but still unpacks, holds its folder.
    RemoveCutOffUnpackFolders(settings_.DataFolder + kTempFolderName);
    // Scheduled backups run while the desktop program is closed.
    host_.StartScheduledTasks();
}

void CServiceDaemon::AcceptClients() {
    for (;;) {
        CFileHandle socket;
        if (AcceptLocalSocket(listenOut_.Get(), socket) != 0)
            break;
        uid_t uid = 0;
        pid_t pid = 0;
        // Refused, or a client is served already: closed unread.
        if (!CheckPeerOrClose(socket, ownUid_) || clientOut_.IsOpen() ||
            GetPeerCredentials(socket.Get(), uid, pid) != 0) {
            continue;
        }
        pendingOut_ = std::move(socket);
        pendingPid_ = pid;
    }
    for (;;) {
        CFileHandle socket;
        if (AcceptLocalSocket(listenIn_.Get(), socket) != 0)
            break;
        uid_t uid = 0;
        pid_t pid = 0;
        if (!CheckPeerOrClose(socket, ownUid_) || clientOut_.IsOpen() || !pendingOut_.IsOpen() ||
            GetPeerCredentials(socket.Get(), uid, pid) != 0 || pid != pendingPid_) {
            continue;  // not the process whose "PIPEOUT" connection waits
        }
        clientOut_ = std::move(pendingOut_);
        clientIn_ = std::move(socket);
        clientNew_ = true;
        // A process turned away meanwhile says who holds the tasks (a best effort: without
        // the file it says less).
        WriteFileAtomically(clientPath_, DescribeProcess(pid) + "\n");
    }
}

void CServiceDaemon::DropClient() {
    if (clientOut_.IsOpen())
        ::unlink(clientPath_.c_str());
    clientIn_.Reset();
    clientOut_.Reset();
    clientNew_ = false;
}

void CServiceDaemon::ReportRunEnds() {
    for (int32_t type = kTaskBackupToFiles; type <= kTaskExecuteScript; ++type) {
        TaskDriver driver = host_.GetTaskDriver(type);
        if (!driver)
            continue;
        host_.SetTaskDriver(type, [this, driver](CTaskListItem& item, CTaskHost& host,
                                                 CTaskWorkerParam& run, std::string& errors) {
            int result = kTaskRunFailed;
            try {
                result = driver(item, host, run, errors);
            } catch (...) {
                runReports_.Ended(item.TaskId(), kTaskRunFailed);
                throw;
            }
            runReports_.Ended(item.TaskId(), LastRunResultOf(result, !errors.empty()));
            return result;
        });
    }
}

void CServiceDaemon::SaveTasks() {
    if (keepTaskList_)
        return;
    SaveTaskList(settings_.DataFolder + kTaskListFileName, settings_.DataFolder);
}

void CServiceDaemon::ReadCommands() {
    for (int n = 0; n < kCommandsPerTurn && clientIn_.IsOpen(); ++n) {
        pollfd fd = {clientIn_.Get(), POLLIN, 0};
        if (::poll(&fd, 1, 0) <= 0 || !Readable(fd))
            return;
        CSocketWireSource in(clientIn_.Get(), IoClock::now() + kServiceIoTimeout, -1);
        CServiceCommand command;
        if (ReadServiceCommand(in, command) != kWireRead) {
            DropClient();  // gone, or no longer at a command's start
            return;
        }
        HandleCommand(command);
    }
}

void CServiceDaemon::ResetRunLogEntry(int32_t taskId) {
    const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(taskId);
    if (!item)
        return;
    g_LogIndexTable.EraseByKey(item->LogKey.load());
    item->WithTask([&](CTaskRecord& t) {
        t.LogPath = MakeTaskFolderName(taskId) + "/";
        t.LogFileName.clear();
        t.HistoryFilePath.clear();
    });
    sentHistory_[taskId].clear();
    AddStartupLogIndexEntry(taskId);
}

void CServiceDaemon::HandleCommand(const CServiceCommand& command) {
    const CTaskItemList::ItemPtr item = host_.List().FindTaskItem(command.TaskId);
    bool listChanged = false;
    switch (command.Code) {
        case kServiceStartTask:
            host_.StartTask(item, command.Value);
            break;
        case kServiceRunTaskNow:
            host_.RunTaskNow(item);
            break;
        case kServiceStopTask:
            host_.StopTask(item);
            break;
        case kServiceRemoveTask:
            listChanged = item != nullptr && host_.RemoveTask(command.TaskId) == 1;
            break;
        case kServiceRestoreTask:
            listChanged = item != nullptr && host_.RestoreTask(command.TaskId) == 1;
            break;
        case kServicePurgeTask:
            if (item) {
                const int32_t key = item->LogKey.load();
                host_.PurgeTask(command.TaskId);
                runReports_.Forget(command.TaskId);
                g_LogIndexTable.EraseByKey(key);
                sentHistory_.erase(command.TaskId);
                listChanged = true;
            }
            break;
        case kServiceRemoveAllTasks:
            host_.RemoveAllTasks();
            g_LogIndexTable.Reset();
            sentHistory_.clear();
            listChanged = true;
            break;
        case kServiceAddTask: {
            CTaskRecord task;
            if (ParseTaskXml(command.Text, task) != 0)
                break;
            // The one allocator of the data folder gives the id; a list that cannot be read
            // (never written here) leaves it to this host's own count.
            int32_t lowest = 0;
            for (const CTaskItemList::ItemPtr& known : host_.List().Items())
                lowest = std::max(lowest, known->TaskId() + 1);
            int32_t id = -1;
            if (!keepTaskList_ &&
                ReserveTaskId(settings_.DataFolder + kTaskListFileName, lowest, id) != 0) {
                Say("cannot give the new task \"" + task.Name +
                    "\" an id: " + DataFileLoadProblem(settings_.DataFolder + kTaskListFileName));
                break;
            }
            task.ID = id;
            const CTaskItemList::ItemPtr added = host_.AddTask(task);
            if (!added)
                break;
            runReports_.Forget(added->TaskId());
            added->WithTask([&](CTaskRecord& t) {
                if (t.LogPath.empty())
                    t.LogPath = MakeTaskFolderName(t.ID) + "/";
                sentHistory_[t.ID] = t.HistoryFilePath;
            });
            AddStartupLogIndexEntry(added->TaskId());
            listChanged = true;
            break;
        }
        case kServiceUpdateTask: {
            if (!item)
                break;
            CTaskRecord task = item->GetTask();
            const int32_t type = task.Type;
            if (ParseTaskXml(command.Text, task) != 0)
                break;
            if (task.Type != type) {
                Say("refused the change of task " + std::to_string(command.TaskId) + " \"" +
                    item->GetTask().Name + "\" (" + TaskTypeText(type) + ") into \"" + task.Name +
                    "\" (" + TaskTypeText(task.Type) + "): the client means another task");
                break;
            }
            task.ID = command.TaskId;
            host_.UpdateTask(item, task);
            sentHistory_[task.ID] = task.HistoryFilePath;
            listChanged = true;
            break;
        }
        case kServiceWorkForUser:
            g_SystemOptions.Update([&](CSystemOptions& o) { o.WorkForUser = command.Value; });
            if (!keepOptions_)
                SaveOptions(settings_.DataFolder + kOptionsFileName, g_SystemOptions.Snapshot());
            break;
        case kServiceTaskLogReset:
            ResetRunLogEntry(command.TaskId);
            listChanged = item != nullptr;
            break;
        case kServiceDisconnect:
            DropClient();
            break;
        default:
            break;
    }
    if (listChanged) {
        SaveTasks();
        events_.OnTaskStatusChanged();
    }
}

CServiceMessage CServiceDaemon::StatusTable() const {
    CServiceMessage message;
    message.Code = kServiceStatusTable;
    for (const CTaskItemList::ItemPtr& item : g_TaskItemList.Items()) {
        CTaskStatusRecord record;
        record.TaskId = item->TaskId();
        record.NextRun = item->NextRun.load();
        record.LastRunTime = item->WithTask([](const CTaskRecord& t) { return t.LastRunTime; });
        record.RunState = item->RunState.load();
        record.Progress = item->Progress.load();
        record.ProgressRange = item->ProgressRange.load();
        runReports_.Fill(record);
        message.Status.push_back(record);
    }
    return message;
}

void CServiceDaemon::RememberHistoryPaths() {
    sentHistory_.clear();
    for (const CTaskItemList::ItemPtr& item : g_TaskItemList.Items()) {
        item->WithTask([&](const CTaskRecord& t) { sentHistory_[t.ID] = t.HistoryFilePath; });
    }
}

bool CServiceDaemon::SendMessage(const CServiceMessage& message) {
    if (!clientOut_.IsOpen())
        return false;
    if (WriteServiceBytes(clientOut_.Get(), EncodeServiceMessage(message)))
        return true;
    DropClient();  // gone, or too slow to read: a message cut short cannot be taken back
    return false;
}

void CServiceDaemon::Flush(bool withStatus) {
    // The status table is read before the records are taken, so that every record of a run
    // that the table shows ended goes out before it: a run leaves the running state only once
    // its records have been queued (a stop, once its worker has ended). A client that asked
    // for the run may then end as soon as the table comes.
    const bool statusChanged = events_.TakeStatusChanged();
    if (clientNew_ && isHost_ && clientOut_.IsOpen()) {
        clientNew_ = false;
        withStatus = true;
        RememberHistoryPaths();
    }
    std::optional<CServiceMessage> table;
    if (withStatus || statusChanged)
        table = StatusTable();
    // Records still in the queue are taken here too, the notifier's share or not.
    events_.TakeViewQueue(true);
    std::vector<CServiceEvents::Event> events = events_.TakeEvents();
    if (!isHost_ || !clientOut_.IsOpen())
        return;
    CServiceMessage records;
    records.Code = kServiceLogRecords;
    auto sendRecords = [&] {
        if (records.Texts.empty())
            return true;
        const bool sent = SendMessage(records);
        records.Texts.clear();
        return sent;
    };
    for (const CServiceEvents::Event& event : events) {
        if (!event.IsReload) {
            records.Texts.push_back(MakeLogXml(event.Record));
            if (records.Texts.size() < kMaxLogTexts)
                continue;
        }
        if (!sendRecords())
            return;
        if (event.IsReload) {
            CServiceMessage reload;
            reload.Code = kServiceReloadRunLog;
            reload.TaskId = event.ReloadTaskId;
            if (!SendMessage(reload))
                return;
        }
    }
    if (!sendRecords())
        return;
    if (table && !SendMessage(*table))
        return;
    for (const CTaskItemList::ItemPtr& item : g_TaskItemList.Items()) {
        CServiceMessage path;
        path.Code = kServiceHistoryPath;
        path.TaskId = item->TaskId();
        path.Text = item->WithTask([](const CTaskRecord& t) { return t.HistoryFilePath; });
        std::string& sent = sentHistory_[path.TaskId];
        if (sent == path.Text)
            continue;
        sent = path.Text;
        if (!SendMessage(path))
            return;
    }
}

bool CServiceDaemon::Shutdown() {
    bool ended = true;
    if (isHost_) {
        host_.StopAllTasks();
        ended = host_.WaitRunsEnded(kServiceStopBound);
        if (!ended)
            Say("a run did not end within " + std::to_string(kServiceStopBound.count()) +
                " s of the stop; the service ends without it (the next start marks it as cut "
                "off)");
        host_.StopTaskHost();
        // With the last records of the runs, which the stopped notifier did not hand over.
        Flush(true);
        SaveTasks();
    }
    // The role first, then the end of the stream: a client that sees the end finds it free.
    role_.Release();
    isHost_ = false;
    if (listening_) {
        ::unlink(dataFolderPath_.c_str());
        ::unlink(clientPath_.c_str());
        ::unlink(outPath_.c_str());
        ::unlink(inPath_.c_str());
        listening_ = false;
    }
    listenOut_.Reset();
    listenIn_.Reset();
    pendingOut_.Reset();
    DropClient();
    if (ended)
        Say("stopped");
    return ended;
}

int CServiceDaemon::Run(int signalFd) {
    if (Prepare() != 0)
        return kServiceNotStarted;
    for (;;) {
        TryTakeRole();
        pollfd fds[6] = {{signalFd, POLLIN, 0},
                         {wake_.Fd(), POLLIN, 0},
                         {listenOut_.Get(), POLLIN, 0},
                         {listenIn_.Get(), POLLIN, 0},
                         {-1, POLLIN, 0},
                         {clientOut_.Get(), POLLRDHUP, 0}};
        // Commands wait in the socket until this process runs the tasks.
        if (isHost_ && clientIn_.IsOpen())
            fds[4].fd = clientIn_.Get();
        const int rc = ::poll(fds, 6, isHost_ ? kIdlePollMs : kRolePollMs);
        if (rc < 0 && errno != EINTR) {
            Say(std::string("poll failed: ") + std::strerror(errno));
            break;
        }
        if (rc > 0 && Readable(fds[0])) {
            signalfd_siginfo info;
            [[maybe_unused]] const ssize_t n = ::read(signalFd, &info, sizeof info);
            break;
        }
        if (rc > 0 && fds[4].fd >= 0 && Readable(fds[4]))
            ReadCommands();
        // The client writes nothing on "PIPEOUT": anything there is its end.
        if (rc > 0 && fds[5].fd >= 0 && fds[5].revents != 0 && clientOut_.Get() == fds[5].fd)
            DropClient();
        // After the served client's last commands and its end: a client that follows at once
        // (one command-line command after another) finds the place free.
        if (rc > 0 && (Readable(fds[2]) || Readable(fds[3])))
            AcceptClients();
        if (rc > 0 && Readable(fds[1]))
            wake_.Clear();
        Flush(false);
    }
    return Shutdown() ? kServiceStopped : kServiceRunLeft;
}
