#pragma once
// What the task host reports to and asks of the layers around it: the observer that shows
// task states and records (the task list), the store that keeps run logs and error reports on
// disk, and the link to the service process that runs the tasks when this process does not.
// Thread safety: the host calls these from its own threads; each implementation says which of
// its calls may overlap. An implementation never calls back into the host from them.
#include <cstdint>
#include <string>
#include <vector>

#include "model/LogRecords.h"
#include "model/TaskRecord.h"

class CTaskHost;

// Receives the host's notifications. Calls come from the host's threads (the notifier and the
// workers) and must return promptly: a user interface forwards them to its own thread and
// returns. None of them may wait for the host.
class CTaskHostObserver {
  public:
    virtual ~CTaskHostObserver() = default;
    // Run states, progress or run times of some tasks changed; redraw them. Signals within
    // one notifier cycle (400 ms) come as one call.
    virtual void OnTaskStatusChanged() = 0;
    // New records wait in LogViewQueue. The observer drains it (CRecordQueue::PopOldest until
    // kQueueEmpty or kQueueBatchEnd), soon: a worker ends its run only after its records left
    // the queue. Coalesced like OnTaskStatusChanged.
    virtual void OnTaskLogsChanged() = 0;
    // A run of the task began; its new run log is already current. Called on the worker's
    // thread before the run's first record is logged.
    virtual void OnTaskRunStarted(int32_t taskId, int32_t logKey) = 0;
    // A run of the task did not start: another process runs it, or its claim cannot be taken
    // (`why`: "the task is already running in another process: brisklyn-service, process 4711,
    // user alice", "the task's run cannot be claimed: the lock file ... is a symbolic link,
    // ..."). It counts as a failed run; nothing of it went to the run logs. Called on the
    // worker's thread after the error record that tells it was queued for display.
    virtual void OnTaskRunRefused(int32_t taskId, const std::string& why) {
        static_cast<void>(taskId);
        static_cast<void>(why);
    }
    // Records of the run that just ended could not all be written to its run log (`why`
    // names the folder and the reason). Called on the worker's thread at the run's end, after
    // the error record that tells it was queued for display.
    virtual void OnTaskRunLogLost(int32_t taskId, const std::string& why) {
        static_cast<void>(taskId);
        static_cast<void>(why);
    }
    // As the service's client: a command for a task was not sent, or a new task not added,
    // because the service's task of that id is not this program's task (another name or
    // type, none at all, or its task list cannot be read): nothing runs or changes in the
    // service. `why` names both tasks. Called on the thread that gave the command.
    virtual void OnServiceTaskRefused(int32_t taskId, const std::string& why) {
        static_cast<void>(taskId);
        static_cast<void>(why);
    }
};

// Where runs leave their records on disk: the run logs and the error reports of the data
// files. Calls come from the workers (StartRunLog) and the log writer (the others); they may
// overlap, so an implementation serialises its file work.
class CTaskLogStore {
  public:
    virtual ~CTaskLogStore() = default;
    // A run of the task begins: a new run log becomes its current one. 1 when it was made,
    // 0 when not (the run goes on; its records then start a run log when they are written,
    // and AppendLogEntries tells when that fails too).
    virtual int StartRunLog(int32_t logKey, int32_t taskId) = 0;
    // Appends error records to the error reports, oldest first (also called with none).
    virtual int AppendErrors(const std::vector<CLogRecord>& errors) = 0;
    // Appends the records of task `taskId` out of `records` to its current run log. 0; -1 when
    // they are not (all) in it, with `failure` telling why.
    virtual int AppendLogEntries(const std::vector<CLogRecord>& records, int32_t taskId,
                                 std::string& failure) = 0;
};

// Commands to the service process (ServiceCommand codes on its command pipe).
enum ServiceCommandCode : int32_t {
    kServiceDisconnect = -1,
    kServiceStartTask = 1,
    kServiceRunTaskNow = 2,
    kServiceStopTask = 3,
    kServiceRemoveTask = 4,
    kServiceRestoreTask = 5,
    kServicePurgeTask = 6,
    kServiceRemoveAllTasks = 7,
    kServiceAddTask = 8,
    kServiceUpdateTask = 9,
    kServiceWorkForUser = 10,
    kServiceTaskLogReset = 11,
};

// The link to the service process: who runs the tasks, and the commands sent to the service
// while it does. A command that cannot be written is lost; none reports a failure. Calls come
// from the thread that drives the host, and from the link's own listener thread through the
// host (role changes).
// Results of CTaskServiceLink::NegotiateTaskRole.
constexpr int kRoleSettled = 1;
constexpr int kRoleUnsettled = 0;

class CTaskServiceLink {
  public:
    virtual ~CTaskServiceLink() = default;
    // Settles whether this process runs the tasks. kRoleSettled with isHost 1 (this process)
    // or 0 (the service); kRoleUnsettled when the role cannot be settled.
    virtual int NegotiateTaskRole(int32_t& isHost) = 0;
    // Gives the role back when this process held it. 1.
    virtual int ReleaseTaskRole() = 0;
    // True while commands can be written.
    virtual bool IsLinkUp() const = 0;
    // Codes 1 to 7: the task id (none for kServiceRemoveAllTasks) and, for kServiceStartTask,
    // the run-once flag.
    virtual void SendTaskCommand(int32_t code, int32_t taskId, int32_t runOnce) = 0;
    // Codes 8 and 9: the task's record (for 9 after its id).
    virtual void SendTaskRecord(int32_t code, const CTaskRecord& task) = 0;
    // Starts following the service in a thread of the link's own, connecting first when the
    // service runs the tasks; role changes go through host.HandOverTaskRole and
    // host.TakeTaskRole. 1 when the listener runs.
    virtual int StartListener(CTaskHost& host) {
        (void)host;
        return 0;
    }
    // Disconnects and stops the listener (joined when this returns). 1.
    virtual int StopListener() { return 1; }
    // Tells the service this client goes (when connected) and closes the connection. 1.
    virtual int DisconnectService() { return 1; }

    // What the client knows of the service's tasks, to address each by an identity both sides
    // hold (the wire names a task by its id alone). The number of status tables received
    // since the link was made, and the task ids of the last one (`ids` empty before the
    // first).
    virtual uint64_t LastServiceTable(std::vector<int32_t>& ids) const {
        ids.clear();
        return 0;
    }
    // The service's own record of task `id`, as its task list file holds it (the service saves
    // it before the status table that shows a change). 0 found; 1 the service's list holds no
    // such task; -1 that file cannot be read (`why` says why).
    virtual int ReadServiceTask(int32_t id, CTaskRecord& task, std::string& why) {
        static_cast<void>(id);
        static_cast<void>(task);
        static_cast<void>(why);
        return 1;
    }
};
