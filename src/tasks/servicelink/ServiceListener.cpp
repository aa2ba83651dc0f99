// The service listener: follows the service's start and stop, and mirrors its messages.
#include <poll.h>

#include <map>
#include <thread>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RecordQueue.h"
#include "datafiles/TaskListFile.h"
#include "tasks/servicelink/ServiceLink.h"
#include "tasks/servicelink/ServiceStream.h"

namespace {

// One pass of the listener: how often it looks for a service that started, or for the role
// when the service has gone.
constexpr std::chrono::milliseconds kListenerPass{400};

void ApplyStatusTable(CTaskHost& host, const std::vector<CTaskStatusRecord>& records) {
    // Matched by id, not by position: a table whose order differs from this list's (a service
    // that loaded its own list) must not leave rows stale or fill them with another task's run.
    for (const CTaskStatusRecord& record : records) {
        const CTaskItemList::ItemPtr item = host.List().FindTaskItem(record.TaskId);
        if (!item || host.IsServiceForeign(record.TaskId))
            continue;
        item->NextRun = record.NextRun;
        item->WithTask([&](CTaskRecord& t) {
            t.LastRunTime = record.LastRunTime;
            // Until the service has ended a run of the task, the result stored with it stays.
            if (record.RunsEnded > 0)
                t.LastRunResult = record.LastRunResult;
        });
        item->RunState = record.RunState;
        item->Progress = record.Progress;
        item->ProgressRange = record.ProgressRange;
    }
}

void ApplyLogRecords(CTaskHost& host, const std::vector<std::string>& texts) {
    for (const std::string& text : texts) {
        CLogRecord record;
        if (ParseLogXml(text, record) != 0)
            continue;
        const CTaskItemList::ItemPtr item = host.List().FindTaskItem(record.CurrentTaskID);
        if (!item || host.IsServiceForeign(record.CurrentTaskID))
            continue;
        record.LogID = item->LogKey.load();
        g_LogIndexTable.WithEntry(record.LogID,
                                  [&](CLogIndexEntry& entry) { entry.Records.push_back(record); });
        LogViewQueue.Push(record);
    }
}

}  // namespace

bool HistoryPathAllowed(const std::string& path) {
    if (path.empty())
        return true;
    std::string normal = path;
    for (char& c : normal) {
        if (c == '\\')
            c = '/';
    }
    if (normal.front() == '/')
        return false;
    size_t start = 0;
    for (;;) {
        const size_t slash = normal.find('/', start);
        const std::string_view step = std::string_view(normal).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        if (step.empty() || step == "." || step == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    std::string full;
    return ResolveDataPath(kHistoryFolderName, normal, full) == 0;
}

void ApplyServiceMessage(CTaskHost& host, const CServiceMessage& message) {
    switch (message.Code) {
        case kServiceStatusTable:
            ApplyStatusTable(host, message.Status);
            host.NotifyStatusChanged();
            break;
        case kServiceLogRecords:
            ApplyLogRecords(host, message.Texts);
            host.NotifyLogsChanged();
            break;
        case kServiceReloadRunLog:
            if (!host.IsServiceForeign(message.TaskId))
                ReloadLatestRunLog(message.TaskId);
            break;
        case kServiceHistoryPath:
            if (const CTaskItemList::ItemPtr item = host.List().FindTaskItem(message.TaskId)) {
                if (HistoryPathAllowed(message.Text) && !host.IsServiceForeign(message.TaskId))
                    item->WithTask([&](CTaskRecord& t) { t.HistoryFilePath = message.Text; });
            }
            break;
        default:
            break;
    }
}

void CServiceLink::Pause(std::chrono::milliseconds duration) {
    if (wake_.IsValid())
        WaitReadable(wake_.Fd(), -1, duration);
    else
        std::this_thread::sleep_for(duration);
}

bool CServiceLink::PeerGone() {
    std::lock_guard lock(linkMutex_);
    if (!pipeOut_.IsOpen())
        return true;
    pollfd fd = {pipeOut_.Get(), POLLIN, 0};
    if (::poll(&fd, 1, 0) <= 0)
        return false;
    // A service that waits for the role writes nothing, so anything here is its end.
    return (fd.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

int CServiceLink::ReadAndApplyMessage(CTaskHost& host) {
    int fd = -1;
    {
        std::lock_guard lock(linkMutex_);
        fd = pipeOut_.Get();
    }
    if (fd < 0)
        return -1;
    CSocketWireSource in(fd, IoClock::now() + ioTimeout_, wake_.Fd());
    CServiceMessage message;
    if (ReadServiceMessage(in, message) != kWireRead)
        return -1;
    if (message.Code == kServiceStatusTable)
        NoteStatusTable(host, message);
    ApplyServiceMessage(host, message);
    return 0;
}

void CServiceLink::NoteStatusTable(CTaskHost& host, const CServiceMessage& table) {
    std::vector<int32_t> ids;
    for (const CTaskStatusRecord& record : table.Status)
        ids.push_back(record.TaskId);
    bool changed = false;
    {
        std::lock_guard lock(tableMutex_);
        changed = tablesSeen_ == 0 || ids != tableIds_;
    }
    if (changed) {
        // Read before the table counts as seen: whoever waits for it finds the marks made. The
        // service saves its list before the table that shows a change; a list that cannot be
        // read names no task.
        std::string path;
        std::string why;
        std::vector<CTaskRecord> theirs;
        if (ServiceTaskListPath(path, why) == 0)
            LoadTaskList(path, theirs);
        std::map<int32_t, const CTaskRecord*> byId;
        for (const CTaskRecord& task : theirs)
            byId[task.ID] = &task;
        for (const int32_t id : ids) {
            const CTaskItemList::ItemPtr item = host.List().FindTaskItem(id);
            if (!item)
                continue;
            const CTaskRecord ours = item->GetTask();
            const auto it = byId.find(id);
            const bool same =
                it != byId.end() && it->second->Name == ours.Name && it->second->Type == ours.Type;
            host.SetServiceForeign(id, !same);
        }
    }
    std::lock_guard lock(tableMutex_);
    tableIds_ = std::move(ids);
    ++tablesSeen_;
}

uint64_t CServiceLink::LastServiceTable(std::vector<int32_t>& ids) const {
    std::lock_guard lock(tableMutex_);
    ids = tableIds_;
    return tablesSeen_;
}

int CServiceLink::ServiceTaskListPath(std::string& path, std::string& why) const {
    std::string folder;
    if (ReadServiceDataFolder(folder_, folder) != 0) {
        why = "the service does not name its data folder";
        return -1;
    }
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    path = folder + kTaskListFileName;
    return 0;
}

int CServiceLink::ReadServiceTask(int32_t id, CTaskRecord& task, std::string& why) {
    std::string path;
    if (ServiceTaskListPath(path, why) != 0)
        return -1;
    const int rc = ReadStoredTask(path, id, task);
    if (rc < 0)
        why = DataFileLoadProblem(path);
    return rc;
}

int CServiceLink::ReadMessage(CServiceMessage& message, std::chrono::milliseconds wait) {
    int fd = -1;
    {
        std::lock_guard lock(linkMutex_);
        fd = pipeOut_.Get();
    }
    if (fd < 0)
        return kLinkGone;
    const int rc = WaitReadable(fd, -1, wait);
    if (rc == kIoTimedOut)
        return kLinkQuiet;
    if (rc == kIoOk) {
        CSocketWireSource in(fd, IoClock::now() + ioTimeout_, -1);
        if (ReadServiceMessage(in, message) == kWireRead)
            return kLinkMessage;
    }
    DisconnectService();
    return kLinkGone;
}

void CServiceLink::ServiceListenerThread(std::stop_token stop, CTaskHost* host) {
    while (!stop.stop_requested()) {
        if (host->IsHost() == 1) {
            // A service that takes connections has started and waits for the role.
            if (IsLinkUp() && PeerGone())
                DisconnectService();
            if (ConnectService() == 1)
                host->HandOverTaskRole();  // when a run has not ended yet, the next pass asks again
            Pause(kListenerPass);
            continue;
        }
        if (IsLinkUp()) {
            int fd = -1;
            {
                std::lock_guard lock(linkMutex_);
                fd = pipeOut_.Get();
            }
            const int rc = WaitReadable(fd, wake_.Fd(), kListenerPass);
            if (rc == kIoWoken || rc == kIoTimedOut)
                continue;
            if (rc == kIoOk && ReadAndApplyMessage(*host) == 0)
                continue;
            if (stop.stop_requested())
                break;
            // The end of the stream, or a message that could not be read whole: the service
            // stopped, or the connection can no longer be trusted to start at a message.
            DisconnectService();
        }
        // No service to follow: it stopped (then the role is free), or it has not taken
        // connections yet, or it closed this connection (it serves another client). A pause
        // before each new connection keeps the last case from turning into a busy loop.
        if (host->TakeTaskRole() == kHostDone)
            continue;
        Pause(kListenerPass);
        if (!stop.stop_requested())
            ConnectService();
    }
}
