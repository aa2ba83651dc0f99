#include "CommandRole.h"

#include <algorithm>
#include <filesystem>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/TaskListFile.h"
#include "model/WorkForFile.h"
#include "platform/RuntimeFolder.h"

namespace {

// How long a command waits for the service's first status table and for the tables that show
// its changes: a service that holds the role answers within a notifier cycle or two.
constexpr std::chrono::seconds kServiceAnswer{15};

using Clock = std::chrono::steady_clock;

bool SameFolder(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec) && !ec;
}

bool TableHas(const std::vector<CTaskStatusRecord>& table, int32_t taskId) {
    return std::any_of(table.begin(), table.end(),
                       [taskId](const CTaskStatusRecord& r) { return r.TaskId == taskId; });
}

}  // namespace

int32_t NextFreeTaskId(const std::vector<CTaskStatusRecord>& table) {
    int32_t next = 0;
    for (const CTaskStatusRecord& record : table)
        next = std::max(next, record.TaskId + 1);
    return next;
}

CCommandRole::CCommandRole() = default;

CCommandRole::~CCommandRole() {
    if (link_) {
        link_->DisconnectService();
        link_->ReleaseTaskRole();
    }
}

const CTaskStatusRecord* CCommandRole::FirstRecord(int32_t taskId) const {
    for (const CTaskStatusRecord& record : firstTable_) {
        if (record.TaskId == taskId)
            return &record;
    }
    return nullptr;
}

int CCommandRole::NextStatusTable(std::vector<CTaskStatusRecord>& table,
                                  std::chrono::milliseconds bound) {
    const auto end = Clock::now() + bound;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left.count() <= 0)
            return 0;
        CServiceMessage message;
        const int rc = link_->ReadMessage(message, left);
        if (rc == CServiceLink::kLinkGone)
            return -1;
        if (rc == CServiceLink::kLinkMessage && message.Code == kServiceStatusTable) {
            table = std::move(message.Status);
            return 1;
        }
    }
}

int CCommandRole::Settle(const std::string& dataFolder) {
    dataFolder_ = dataFolder;
    mode_ = kRefused;
    const std::string runtime = GetServiceRuntimeFolder();
    if (runtime.empty()) {
        why_ = "no runtime folder for the task role: set XDG_RUNTIME_DIR or BRISKLYN_RUNTIME_DIR";
        return mode_;
    }
    // A folder another user could write in is never used: its role token and sockets could
    // be anyone's.
    if (PrepareRuntimeFolder(runtime, why_) != 0)
        return mode_;
    // Nor a data folder another user could have written in: its tasks would run as this user
    // (as root, reading any file for a task another user made).
    const std::string shared = SharedDataFolder(SystemEnvironment());
    if (CheckDataFolder(dataFolder, shared, why_) != 0 ||
        CheckSharedFolderForStart(dataFolder, shared, why_) != 0)
        return mode_;
    link_ = std::make_unique<CServiceLink>(runtime);
    int32_t isHost = 0;
    if (link_->NegotiateTaskRole(isHost) == 0) {
        why_ = "cannot use the runtime folder " + runtime;
        return mode_;
    }
    if (isHost == 1)
        return mode_ = kHere;

    if (link_->ConnectService() != 1) {
        why_ =
            "another process runs the tasks (the desktop program or another brisklyn-bench "
            "command); try again when it has ended";
        return mode_;
    }
    // A service sends its status table to a new client only while it holds the role.
    const int rc = NextStatusTable(firstTable_, kServiceAnswer);
    if (rc < 0) {
        std::string client;
        if (ReadServiceClient(runtime, client) != 0)
            client = "the desktop program or another brisklyn-bench command";
        why_ = "brisklyn-service runs the tasks and serves another client (" + client +
               "); use that, or try again when it has gone";
        return mode_;
    }
    if (rc == 0) {
        why_ =
            "brisklyn-service waits for the task role, which another process holds; try "
            "again when that process has ended";
        return mode_;
    }
    std::string serviceData;
    if (ReadServiceDataFolder(runtime, serviceData) != 0) {
        why_ = "brisklyn-service runs the tasks but does not say of which data folder";
        return mode_;
    }
    if (!SameFolder(serviceData, dataFolder)) {
        why_ = "brisklyn-service runs the tasks of the data folder " + serviceData + ", not of " +
               dataFolder;
        return mode_;
    }
    return mode_ = kService;
}

int CCommandRole::AddTaskThroughService(CTaskRecord& task, std::string& error) {
    g_DataFolder.Set(dataFolder_);
    const std::string path = g_DataFolder.Get() + kTaskListFileName;
    // The service numbers the task from the data folder's one allocator: it is the new id of
    // a later status table whose record in the task list file is this task. A task without a name
    // is named after the id that allocator gives next.
    if (task.Name.empty())
        task.Name =
            "task-" + std::to_string(std::max(NextFreeTaskId(firstTable_), PeekTaskId(path, 0)));
    link_->SendTaskRecord(kServiceAddTask, task);

    // This command is the service's one client: the first id a later table lists beside the
    // service's tasks is the task's.
    task.ID = -1;
    const auto end = Clock::now() + kServiceAnswer;
    while (task.ID < 0) {
        std::vector<CTaskStatusRecord> table;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (NextStatusTable(table, left) != 1) {
            error = "brisklyn-service did not take the task";
            return -1;
        }
        for (const CTaskStatusRecord& record : table) {
            if (!TableHas(firstTable_, record.TaskId)) {
                task.ID = record.TaskId;
                break;
            }
        }
    }
    // The service saves its list before it sends the table that shows the change.
    CTaskRecord stored;
    const int read = ReadStoredTask(path, task.ID, stored);
    if (read < 0) {
        error = "brisklyn-service took the task as " + std::to_string(task.ID) +
                " but its task list cannot be read (" + DataFileLoadProblem(path) +
                "): the task lasts only until the service stops";
        return -1;
    }
    if (read > 0 || stored.Name != task.Name || stored.Type != task.Type) {
        error = "brisklyn-service took the task as " + std::to_string(task.ID) +
                " but did not save it: the task lasts only until the service stops; its log "
                "says why";
        return -1;
    }
    // Run logs start anew, as the wizard starts them for a new task: here, in the shared data
    // folder, then the service's own index of them (commands are handled in order, so this
    // one is before the goodbye).
    if (ResetTaskLogFolder(task.ID) != 0) {
        error = "cannot create the task's log folder";
        return -1;
    }
    link_->SendTaskLogReset(task.ID);
    return 0;
}
