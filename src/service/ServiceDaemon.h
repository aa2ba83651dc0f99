#pragma once
// The service daemon: runs the tasks in the background while it holds the task role, and
// serves one desktop program at a time over the service link (ServiceWire.h).
//
// It listens on "PIPEOUT" and "PIPEIN" in the runtime folder from its start, so that a desktop
// program that holds the role sees it and hands the role over; it takes the token as soon as
// it is free and then runs the tasks with a task host of its own, starting every scheduled
// task by schedule (CTaskHost::StartScheduledTasks). A client is a pair of
// connections (first "PIPEOUT", then "PIPEIN") from one process whose uid is root or the
// daemon's; further connections are closed while a client is served. Commands are read only
// while the daemon holds the role. It keeps its task list in its data folder, writes run logs
// and error reports there, and sends the client the status table (after every change), the log
// records, a run-log reload when a run begins, and a task's new history path. On SIGTERM or
// SIGINT it stops every run, sends what is left, saves its task list, gives the role up and
// then closes the sockets.
//
// A task a client adds (command 8) takes its id from the data folder's one task-id allocator
// whatever id its Task XML carries (ReserveTaskId), as the desktop program and make-task do, so
// that no id is given twice, also after a task was deleted for good; the client learns the
// id from the status table and the task list file. An update (command 9) whose task is of
// another type than the task of that id is refused: an edit never changes the type, so the
// client means another task.
//
// A data folder without the default data files gets them at the start (CopyDefaultDataFiles),
// so that the desktop program and the commands can open a folder the daemon made. A task list
// or options file that exists but cannot be read at the start is kept as it is:
// the daemon runs with an empty list (or the default options), says why on stderr, and never
// writes that file. While it listens it names its data folder in the runtime folder
// (ServiceDataFolderPath), so that a command-line client can tell whether it runs the tasks of
// the client's data folder. Each status record carries the number of the task's runs that
// ended here and the last one's result (ServiceWire.h); the table that first shows a run ended
// comes after every record of that run.
//
// Thread safety: Run drives everything on the caller's thread; the task host's threads reach
// the daemon only through CServiceEvents, which is safe to share.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/LocalSocket.h"
#include "platform/RoleLock.h"
#include "service/ServiceSettings.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/servicelink/ServiceWire.h"

// How the runs of each task ended in this daemon, for the status table.
// Thread safety: safe to share; mutex_ guards the map.
class CServiceRunReports {
  public:
    // A run of the task ended as `result` tells (TaskLastRunCode).
    void Ended(int32_t taskId, int32_t result);
    // Forgets the task's runs (a task that is given the id anew has run nowhere).
    void Forget(int32_t taskId);
    // Fills RunsEnded and LastRunResult of the task's record.
    void Fill(CTaskStatusRecord& record) const;

  private:
    struct Report {
        int32_t Runs = 0;
        int32_t LastResult = 0;
    };
    mutable std::mutex mutex_;
    std::map<int32_t, Report> reports_;  // guarded by mutex_
};

// What the task host reports, kept for the client in the order it happened.
// Thread safety: safe to share; mutex_ guards the members.
class CServiceEvents : public CTaskHostObserver {
  public:
    // One step for the client: a log record, or (IsReload) a run of ReloadTaskId began.
    struct Event {
        bool IsReload = false;
        int32_t ReloadTaskId = 0;
        CLogRecord Record;
    };

    // `reports` outlives the object.
    CServiceEvents(CWakeEvent& wake, CServiceRunReports& reports)
        : wake_(wake), reports_(reports) {}

    void OnTaskStatusChanged() override;
    // Takes a batch of records off LogViewQueue.
    void OnTaskLogsChanged() override;
    // Moves the records of LogViewQueue to the events: one batch, or (`all`) every record
    // queued. True when any moved. Any thread; callers take turns on the queue.
    bool TakeViewQueue(bool all);
    // Called before the run's first record is queued, so the reload comes first.
    void OnTaskRunStarted(int32_t taskId, int32_t logKey) override;
    // A run that another process's run of the task kept from starting ended as failed: the
    // client hears of its end as of any other.
    void OnTaskRunRefused(int32_t taskId, const std::string& why) override;

    // The events so far, oldest first, and whether the status changed; both are emptied.
    std::vector<Event> TakeEvents();
    bool TakeStatusChanged();

  private:
    CWakeEvent& wake_;
    CServiceRunReports& reports_;
    std::mutex mutex_;
    // Guarded by mutex_:
    std::vector<Event> events_;
    bool statusChanged_ = false;
};

// Results of CServiceDaemon::Run.
constexpr int kServiceStopped = 0;
constexpr int kServiceNotStarted = 1;
constexpr int kServiceRunLeft = 3;
// How long the runs may take to end after a stop signal.
constexpr std::chrono::seconds kServiceStopBound{10};

class CServiceDaemon {
  public:
    explicit CServiceDaemon(CServiceSettings settings);
    ~CServiceDaemon();
    CServiceDaemon(const CServiceDaemon&) = delete;
    CServiceDaemon& operator=(const CServiceDaemon&) = delete;

    // Runs until `signalFd` (a signalfd of the stop signals, blocked by the caller) becomes
    // readable. kServiceStopped after a clean stop; kServiceNotStarted when it could not start
    // (the reason went to stderr); kServiceRunLeft when a run had not ended kServiceStopBound
    // after the stop, whatever it waits on: the caller must then end the process without
    // destroying the daemon (the host's destructor waits for every run).
    int Run(int signalFd);

  private:
    int Prepare();
    void TryTakeRole();
    void AcceptClients();
    // Reads and handles the commands that wait (at most a handful per call).
    void ReadCommands();
    void HandleCommand(const CServiceCommand& command);
    // Sends what happened when a client is served and the role is held; else forgets it.
    void Flush(bool withStatus);
    bool SendMessage(const CServiceMessage& message);
    CServiceMessage StatusTable() const;
    void RememberHistoryPaths();
    void DropClient();
    // Wraps every driver of the host so that the end of each run is reported.
    void ReportRunEnds();
    void SaveTasks();
    void ResetRunLogEntry(int32_t taskId);
    // Stops the runs and the host, gives the role and the sockets up. False when a run had not
    // ended kServiceStopBound after the stop (its worker is left running).
    bool Shutdown();

    // Fixed after construction:
    const CServiceSettings settings_;
    const std::string lockPath_;
    const std::string inPath_;
    const std::string outPath_;
    const std::string dataFolderPath_;
    const std::string clientPath_;
    const uid_t ownUid_;

    CWakeEvent wake_;
    CServiceRunReports runReports_;
    CServiceEvents events_{wake_, runReports_};
    CDataFileLogStore store_;
    CTaskHost host_;
    CRoleLock role_;
    bool isHost_ = false;
    bool listening_ = false;
    // The file could not be read at the start: it is never written.
    bool keepTaskList_ = false;
    bool keepOptions_ = false;
    CFileHandle listenIn_;
    CFileHandle listenOut_;
    // The client served: its two connections.
    CFileHandle clientIn_;
    CFileHandle clientOut_;
    bool clientNew_ = false;  // it has not had a status table yet
    // A "PIPEOUT" connection that waits for its "PIPEIN" one.
    CFileHandle pendingOut_;
    pid_t pendingPid_ = 0;
    // The history path the client last heard of, per task.
    std::map<int32_t, std::string> sentHistory_;
};
