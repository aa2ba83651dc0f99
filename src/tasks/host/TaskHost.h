#pragma once
// The task host: decides whether this process runs the tasks, runs each started task in a
// worker thread of its own, turns the workers' signals into observer calls (notifier thread),
// writes the queued log records to disk (log-writer thread) and calls the passes of the tasks
// that wait for their scheduled times (schedule timer); and the task list operations that
// change g_TaskItemList on behalf of the user interface and the start-up loader.
//
// Thread safety: one thread drives the host (the user interface's, or the start-up loader's
// before it): StartTaskHost, StopTaskHost, the task commands and the list operations. The
// workers, the notifier, the log writer and the schedule timer are the host's own threads.
// With a service link, the link's listener thread changes the role (HandOverTaskRole,
// TakeTaskRole) and mirrors the service's messages into the items. roleMutex_ serialises role
// changes and the start and stop of the host's threads; workersMutex_ guards the workers the
// host owns.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "model/TaskItemList.h"
#include "platform/WaitableEvent.h"
#include "tasks/host/TaskHostHooks.h"

class CMySQLSession;
class CTaskRunClaim;
class CTaskHost;

// TaskRunResult: what a task driver returns.
enum TaskRunResultCode : int {
    kTaskRunSucceeded = 0,
    kTaskRunFailed = -1,
    kTaskRunCancelled = 2,  // the run saw its stop request
};

// How a run ended, as the task keeps it (TaskLastRunCode): the driver's result, except that a
// run that succeeded after logging errors (errorsLogged) finished with errors.
int32_t LastRunResultOf(int driverResult, bool errorsLogged);

// The error record that ends the run log of a failed run, after "Finished.".
inline constexpr char kRunFailedText[] = "The task failed.";
// The first record of every run.
inline constexpr char kRunStartedText[] = "Running...";

// One run of one task in its worker thread: what the worker and the task's driver share.
// Owned by the host from StartTask until the worker has ended and been joined; the task item
// points at it (WorkerParam) while the worker lives.
// Thread safety: the stop request and the active session may be reached from any thread;
// everything else belongs to the worker.
struct CTaskWorkerParam {
    CTaskWorkerParam(CTaskHost* host, CTaskItemList::ItemPtr item, int32_t runOnce)
        : Host(host), Item(std::move(item)), RunOnce(runOnce) {}
    CTaskWorkerParam(const CTaskWorkerParam&) = delete;
    CTaskWorkerParam& operator=(const CTaskWorkerParam&) = delete;
    ~CTaskWorkerParam();

    // True once the run was asked to stop (StopTask, StopAllTasks, StopTaskHost). A driver
    // checks it between steps and ends with "User cancel." and kTaskRunCancelled.
    bool StopRequested() const { return stop_.stop_requested(); }
    std::stop_token StopToken() const { return stop_.get_token(); }

    // The session whose blocking call a stop request cuts. A driver sets it after opening a
    // session and clears it (nullptr) before closing or destroying the session.
    void SetActiveSession(CMySQLSession* session);
    // Asks the run to stop and cuts the active session's blocking call, if any.
    void RequestStop();
    // Cuts the active session's blocking call again (one opened after the stop request).
    void CancelActiveSession();

    // A worker started by schedule waits between passes. What ends a wait:
    enum PassCall : int {
        kPassNone = 0,
        kPassDue = 1,      // the pass is due, or the task was marked running (run now)
        kPassRecheck = 2,  // the schedule changed: work out the next pass again
    };
    // The worker is about to wait for its pass, due at `due` (seconds since 1970).
    void BeginWait(int64_t due);
    // Calls the pass when the wait's due time has come by `now`; once per wait. True when
    // it did.
    bool CallIfDue(int64_t now);
    // Ends the worker's wait with `call` (kPassRecheck), or only wakes it to look at the
    // task's run state again (kPassNone, after a run now marked it running).
    void CallPass(PassCall call);
    // Waits until a pass is called, the task is marked running, or a stop is requested.
    // kPassDue or kPassRecheck (the call is taken); kPassNone on a stop request.
    PassCall WaitForPass();

    // Fixed after construction:
    CTaskHost* const Host;
    const CTaskItemList::ItemPtr Item;
    // The worker's own:
    int32_t RunOnce;
    // Set by the worker as its last step.
    CWaitableEvent Done;
    // The worker's thread; joined by the host. A scheduled worker's passes each end their
    // thread: the next pass waits on a new one (CTaskHost::RelayWorker).
    std::thread Thread;
    // Guarded by the host's workersMutex_: the thread whose pass just ended, until the thread
    // that took over from it has joined it.
    std::thread Predecessor;
    // The item's ThreadId while this worker runs.
    uint32_t Serial = 0;
    // Guarded by the host's workersMutex_: a StopTask waits for this worker (the reaper leaves
    // it alone); StopTask could not wait it out, so whoever joins it finishes the stop.
    bool Stopping = false;
    bool StopPending = false;

  private:
    std::stop_source stop_;
    std::mutex sessionMutex_;
    CMySQLSession* session_ = nullptr;  // guarded by sessionMutex_; not owned
    std::mutex passMutex_;
    std::condition_variable_any passWake_;
    // Guarded by passMutex_:
    PassCall passCall_ = kPassNone;
    int64_t dueTime_ = 0;  // while waiting and not yet called; else 0
};

// A task driver: runs the task of `item`, reporting with AddTaskLog (each error line it gets
// back is appended to errorText). kTaskRunSucceeded, kTaskRunFailed or kTaskRunCancelled.
using TaskDriver = std::function<int(CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                                     std::string& errorText)>;

// The text a task type without a driver logs as its error.
std::string MissingDriverText(int32_t taskType);

// The ID of the first task in `list` whose Name is `name` (letter case counting); -1 when none.
int32_t FindTaskIdByName(const CTaskItemList& list, const std::string& name);

// Results of CTaskHost::StartTaskHost, HandOverTaskRole and TakeTaskRole.
constexpr int kHostDone = 1;
constexpr int kHostNotDone = 0;

class CTaskHost {
  public:
    // The host works on `list` (the program's g_TaskItemList).
    explicit CTaskHost(CTaskItemList& list = g_TaskItemList);
    CTaskHost(const CTaskHost&) = delete;
    CTaskHost& operator=(const CTaskHost&) = delete;
    // Stops every worker and the host's threads.
    ~CTaskHost();

    // Hooks, set before StartTaskHost and kept for the host's life; none is owned. Without a
    // store, records are taken from LogFileQueue and dropped; without an observer the host
    // drains LogViewQueue itself; without a service link this process runs the tasks.
    void SetObserver(CTaskHostObserver* observer) { observer_ = observer; }
    void SetLogStore(CTaskLogStore* store) { store_ = store; }
    void SetServiceLink(CTaskServiceLink* link) { link_ = link; }
    // Whether a run's end gives its freed memory back to the system (default: yes, for a
    // process that lives on after the run). A command that ends with its one run turns it
    // off: the process's end gives everything back at once.
    void ReturnMemoryAfterRuns(bool give) { returnsMemory_ = give; }
    // Whether this process may run tasks at all (default: yes). A process that may not (a
    // window that could not read its data files) never takes the task role, neither at its
    // start nor from a service that went: the role stays free for the next service or a
    // command-line run. It still follows a service that runs the tasks. Before StartTaskHost.
    void SetMayRunTasks(bool may) { mayRunTasks_ = may; }
    // While a stop waits for a worker, called every few milliseconds; returns how much input
    // it handled (any input restarts the wait's bound). For a user interface that keeps
    // drawing while it waits.
    void SetWaitInputHandler(std::function<int()> handleInput) {
        handleInput_ = std::move(handleInput);
    }
    // For tests: the wall clock of the schedules, in seconds since 1970 (default: the system's).
    // Before StartTaskHost.
    void SetClock(std::function<int64_t()> clock) { clock_ = std::move(clock); }
    // Replaces the driver of a task type (0 to 6). Before StartTaskHost.
    void SetTaskDriver(int32_t taskType, TaskDriver driver);
    // The driver of a task type (empty for other values), e.g. to wrap it before
    // StartTaskHost.
    TaskDriver GetTaskDriver(int32_t taskType) const;

    // Settles the role (a host that may not run tasks, SetMayRunTasks, takes none) and, when
    // this process runs the tasks, starts the notifier, the log writer and the schedule timer; with
    // withListener 1 and a service link, also the link's listener (connected first when the service
    // runs the tasks). kHostDone when the host's threads run, else kHostNotDone (also when the
    // service runs the tasks).
    int StartTaskHost(int32_t withListener = 1);
    // With withListener 1, first disconnects from the service and stops the listener; then
    // stops the notifier, the schedule timer and the log writer (the log writer first writes
    // what it has taken and what is queued) and gives the role back. Workers are the caller's
    // to stop first (StopAllTasks). Returns 1.
    int StopTaskHost(int32_t withListener = 1);

    // The service has started and waits for the role (called by the link's listener): stops
    // every local run, waits (bounded) until every worker has ended, stops the notifier and the
    // log writer and gives the role up; IsHost becomes 0 and the observer hears of it.
    // kHostDone, or kHostNotDone when a worker has not ended in time: this process then keeps the
    // role, starts no run and is asked again.
    int HandOverTaskRole();
    // The service gave the role up (called by the listener): negotiates again (not at all,
    // kHostNotDone, in a host that may not run tasks); when this
    // process got the role it runs the tasks from now on, the link is closed, tasks that the
    // service left marked running or waiting are marked stopped, and the scheduled tasks are
    // started by schedule (StartScheduledTasks). kHostDone when it got the role.
    int TakeTaskRole();
    // Tell the observer that messages of the service changed run fields or queued records in
    // LogViewQueue (on the caller's thread). Without an observer the records are taken off
    // the queue and dropped.
    void NotifyStatusChanged();
    void NotifyLogsChanged();

    // 1 while this process runs the tasks.
    int32_t IsHost() const { return isHost_.load(); }

    // Starts a worker for the task: runOnce 1 for a single run, 0 for a start by schedule.
    // 1 when a worker started. 0 when the task is deleted or disabled, is not scheduled and
    // runOnce is 0, already has a live worker, or the thread cannot be created; and always when
    // the service runs the tasks (the command goes to it).
    //
    // A task started by schedule waits ("Waiting...") until its next run time: the NextRun that
    // ComputeNextRun stores, or for a minutely schedule the next step from the start of its last
    // scheduled pass (MinutelyHMS; the first pass runs at once). The host's schedule timer, one
    // for every waiting task, then calls the pass; the worker runs it as any run, computes the
    // next run time from the time the pass ended and waits again. A due time that passed while
    // the machine slept or the host was busy gives one pass, never one per missed time. A
    // schedule without a further run (its end, "Termination") leaves the task stopped. A stop
    // ends a wait at once.
    int StartTask(const CTaskItemList::ItemPtr& item, int32_t runOnce);
    // Starts a single run and marks the task running at once. 1, or 0 as StartTask. A task
    // that waits for its pass is marked running, runs one pass at once and then waits again;
    // 1.
    int RunTaskNow(const CTaskItemList::ItemPtr& item);
    // Stops the task's run: asks the worker to stop, cuts its MySQL call, and waits up to
    // 2500 ms for it to end (never killing it). Then the task is stopped, its next run is
    // computed and 1 is returned. 0 when there was nothing to stop, when the worker has not
    // ended in time (it is stopped as soon as it ends), or when the service runs the tasks.
    int StopTask(const CTaskItemList::ItemPtr& item);
    // StopTask for every task in list order. Returns 1.
    int StopAllTasks();
    // True once no run (and no worker waiting for its pass) is left, waiting at most `bound`
    // and cutting their MySQL calls meanwhile; false when one has not ended by then (a process
    // that ends then must not destroy the host, whose destructor waits for every worker).
    bool WaitRunsEnded(std::chrono::milliseconds bound) { return WaitWorkersEnded(bound); }
    // Starts by schedule (StartTask with runOnce 0) every task that is enabled, not deleted
    // and scheduled (UseScheduler 1) and has no worker yet. The process that holds the role
    // runs the schedules: the service calls it when it takes the role, the desktop program at
    // the end of its start-up in host mode, and TakeTaskRole when the role comes back from the
    // service. A user's Stop therefore lasts until the next of these. The number of tasks
    // started; 0 when the service runs the tasks.
    int StartScheduledTasks();

    // ---- Task list operations

    // Gives the task its id (a new one when ID is negative or the list refuses the ID it
    // has), writes the id back into `task`, computes its next run and appends it to the list.
    // As the service's client (link up) the task goes to the service first and takes the id
    // the service gave it (AddServiceTask); callers that make a task in this process take its
    // id from the data folder's allocator first (ReserveTaskId). The stored item, or null when
    // no id can be given (ids beyond kMaxTaskId) or the service did not take the task.
    CTaskItemList::ItemPtr AddTask(CTaskRecord& task);
    // AddTask for each task of a loaded task list, in order, each record let go as soon as
    // the list holds its copy (a task may name every table of a large database: it is not held
    // twice); `added` (may be empty) is told each one's item, null where AddTask gave none.
    void AddLoadedTasks(std::vector<CTaskRecord> tasks,
                        const std::function<void(const CTaskItemList::ItemPtr&)>& added = {});
    // Replaces the task's definition and computes its next run; a worker that waits for its
    // scheduled pass works out its next pass again (and ends when the schedule has none).
    void UpdateTask(const CTaskItemList::ItemPtr& item, const CTaskRecord& task);
    // Moves the task to Deleted Tasks, stopping its run first. Returns 1.
    int RemoveTask(int32_t id);
    // Moves the task back from Deleted Tasks. Returns 1.
    int RestoreTask(int32_t id);
    // Stops the task and takes it out of the list for good. Returns 1.
    int PurgeTask(int32_t id);
    // Stops every task and empties the list. Returns 1.
    int RemoveAllTasks();
    // Stores the task's next run time in the item: the schedule's next run, kNoFurtherRun
    // when it has none; 0 for a task run by hand or every few minutes (whose MinutelyHMS is
    // cleared). The low 32 bits of the value stored.
    int32_t ComputeNextRun(CTaskListItem& item);

    CTaskItemList& List() { return list_; }

    // ---- The service's tasks, as this process (its client) addresses them
    //
    // The wire names a task by its id alone, and the service numbers the tasks it is given
    // itself. So a task is addressed only once both sides are known to hold the same task
    // under that id: the service's last status table lists the id, and the service's record
    // of it (its task list file) has this task's name and type. A task found otherwise is
    // foreign: no command for it is sent, no status of the service's task of that id is shown
    // in it, and the observer hears why (OnServiceTaskRefused).

    // True when task `task` (its ID) is the service's task of that id (waiting, bounded and
    // handling input, for the first status table of a new link). Else the task is marked
    // foreign, the observer hears why, and false.
    bool CheckServiceTask(const CTaskRecord& task);
    // True while a new task goes to the service (AddTask takes the id the service gives it):
    // the service runs the tasks and the link is up.
    bool GivesTasksToService() const;
    // Whether the service's status for task `id` is shown in its item (the listener asks).
    bool IsServiceForeign(int32_t id) const;
    // Marks task `id` foreign or not (the listener, after comparing the lists).
    void SetServiceForeign(int32_t id, bool foreign);

  private:
    using WorkerPtr = std::unique_ptr<CTaskWorkerParam>;

    void NotifierThread(std::stop_token stop);
    void LogWriterThread(std::stop_token stop);
    // The schedule timer: once a second, calls the pass of every waiting worker whose next run
    // time has come.
    void ScheduleTimerThread(std::stop_token stop);
    int64_t Clock() const;
    // The time of the next scheduled pass of the task's worker, which is about to wait: the
    // NextRun that ComputeNextRun stores now (but never a time at or before the start of the
    // task's last run, LastRunTime: a pass may end within the second it was due), or for a
    // minutely schedule the next step from the start of its last scheduled pass (MinutelyHMS),
    // or from the current minute when no pass has set one since the task was started or
    // edited. 0 when the schedule has none (the task is no longer scheduled, or its schedule
    // ended: NextRun then kNoFurtherRun).
    int64_t NextPassTime(CTaskListItem& item);
    // CallPass on the live worker of the item, if it has one.
    void CallWorker(const CTaskItemList::ItemPtr& item, CTaskWorkerParam::PassCall call);
    // A worker's thread. afterPass: it takes over from the worker's thread before it, whose
    // pass just ended, and waits for the next pass.
    void TaskWorkerThread(CTaskWorkerParam* run, bool afterPass);
    // The steps of TaskWorkerThread, in the order they come in a run.
    // Joins the worker's thread before this one (its pass ended) and returns its memory.
    void TakeOverFromPredecessor(CTaskWorkerParam& run);
    // How the wait for a worker's next pass ended.
    enum class PassWait { kDue, kRecheck, kStopped, kScheduleEnded };
    // Marks the task waiting (unless a run now marked it running since it read `state`) and
    // waits, for a scheduled task, until its next pass is due or called; a single run goes at
    // once (kDue). kScheduleEnded when the schedule has no further run.
    PassWait WaitForPassDue(CTaskWorkerParam& run, int32_t state);
    // Takes the task's run claim into `claim`; false (logged on `record`) when another process
    // runs the task.
    bool ClaimRun(CTaskListItem& item, CLogRecord& record, CTaskRunClaim& claim);
    // Marks the task running and notes its start (LastRunTime, a minutely schedule's step);
    // the start time.
    int64_t MarkRunStarted(CTaskWorkerParam& run);
    // Makes the run's run log current, notes it in the claim and logs "Running...".
    void StartRunLog(CTaskListItem& item, CLogRecord& record, CTaskRunClaim& claim, int64_t start);
    // Notes in the task how the driver's `result` ended the run (with `errorText`: errors were
    // logged); that last result (kLastRun...).
    int32_t NoteRunResult(CTaskListItem& item, int result, const std::string& errorText);
    // Logs the run's last lines and waits until its records are written; false when a stop
    // came first.
    bool WaitForRunRecords(CLogRecord& record, int32_t ended, const std::stop_token& stop);
    // Stores how the run ended, frees its claim and returns its memory to the system.
    void EndRun(const CLogRecord& record, CTaskRunClaim& claim, int64_t start, int32_t ended);
    // The worker's end: the task shows stopped when `endsStopped`, and the host finds the
    // worker done.
    void LetGoOfTask(CTaskWorkerParam& run, bool endsStopped);
    // Hands the worker whose pass just ended to a new thread, which waits for its next pass
    // while the calling thread ends: a thread that ran a task keeps its allocator caches and
    // its stack for good, and a scheduled task waits most of its life. False when no thread
    // could be started: the caller then waits itself.
    bool RelayWorker(CTaskWorkerParam* run);
    int StartWorker(const CTaskItemList::ItemPtr& item, int32_t runOnce, bool markRunning);
    // StopTask in host mode; withInput: keep handling the driving thread's input meanwhile
    // (only on that thread).
    int StopLocalTask(const CTaskItemList::ItemPtr& item, bool withInput);
    // Stops the notifier and the log writer. Needs roleMutex_.
    void StopHostThreads();
    // True once no worker is left, waiting at most `bound` (cutting their MySQL calls).
    bool WaitWorkersEnded(std::chrono::milliseconds bound);
    int RunDriver(CTaskListItem& item, CTaskWorkerParam& run, std::string& errorText);
    // Writes the records taken from LogFileQueue.
    void WriteLogRecords(std::vector<CLogRecord>& records);
    // Why records of the task's current run could not be written to its run log (the first
    // reason of the run is kept); forgotten when the next run begins.
    void NoteRunLogLost(int32_t taskId, const std::string& why);
    void ForgetRunLogLost(int32_t taskId);
    // At the end of a run whose records have all been handled: when some could not be
    // written, shows an error record that says so (never stored: ShowTaskLog) and tells the
    // observer.
    void ReportRunLogLost(CLogRecord& record);
    // A run that did not start because its task could not be claimed: another process runs it,
    // or its claim's file cannot be taken (`why`, a sentence without its capital and full
    // stop). Shows an error record that says so, and tells the observer.
    void ReportRunRefused(CLogRecord& record, const std::string& why);
    // Drains LogFileQueue batch by batch into the store.
    void WriteQueuedLogRecords();
    // Joins and frees the workers that have ended, finishing their pending stops. Needs
    // workersMutex_.
    void ReapEndedWorkers();
    // The part of a stop that follows the worker's end.
    void FinishStop(CTaskListItem& item);
    bool SendsToService() const;
    // True when a command for the task may go to the service: the link is up and the task is
    // the service's task of its id (CheckServiceTask).
    bool MaySend(const CTaskListItem& item);
    // Gives `task` to the service (command 8) and waits (bounded, handling input) for the id
    // the service numbered it with: an id that a status table lists after the command, that
    // was neither in the table before nor in this list, and whose record in the service has
    // the task's name and type. The id, or -1 (the observer heard why).
    int32_t AddServiceTask(const CTaskRecord& task);
    // Waits until `done` holds or `bound` passes, handling the driving thread's input (when a
    // handler is set). True when it holds.
    bool WaitForService(const std::function<bool()>& done, std::chrono::milliseconds bound);
    void RefuseServiceTask(int32_t taskId, const std::string& why);
    // True when no record of the run that `run` logs for (its CurrentTaskID and LogID) waits
    // in either queue, and the log writer is not writing a batch it took.
    bool RecordsWritten(const CLogRecord& run) const;

    // Fixed after construction (hooks: before StartTaskHost):
    CTaskItemList& list_;
    CTaskHostObserver* observer_ = nullptr;
    CTaskLogStore* store_ = nullptr;
    CTaskServiceLink* link_ = nullptr;
    std::function<int()> handleInput_;
    std::function<int64_t()> clock_;
    std::vector<TaskDriver> drivers_;
    bool returnsMemory_ = true;
    bool mayRunTasks_ = true;

    std::atomic<int32_t> isHost_{0};
    // Set by the log writer from before it takes a batch until the batch is written.
    std::atomic<bool> writingRecords_{false};
    // Files of cut runs of the list's tasks may be kept (CKeptFiles) for the schedule timer to
    // look at again: set where a look may have kept some (at first, when the role is taken, by
    // a worker), cleared by the timer's look that finds none.
    std::atomic<bool> cutOffFilesKept_{true};

    std::mutex roleMutex_;
    // Guarded by roleMutex_:
    bool roleNegotiated_ = false;
    // The host's own threads.
    std::jthread notifier_;
    std::jthread logWriter_;
    std::jthread scheduleTimer_;
    // The next-id counter of AddTask: above every id it has seen. The driving thread's.
    int32_t nextTaskId_ = 0;
    // A number for each worker started, stored as the item's ThreadId.
    std::atomic<uint32_t> workerSerial_{0};

    mutable std::mutex foreignMutex_;
    // Guarded by foreignMutex_: tasks of this list that are not the service's task of their
    // id.
    std::set<int32_t> foreignIds_;

    std::mutex runLogMutex_;
    // Guarded by runLogMutex_: why a task's current run could not keep all its records.
    std::map<int32_t, std::string> runLogLost_;

    std::mutex workersMutex_;
    // Guarded by workersMutex_: the live and ended-but-not-joined workers, one per item
    // at most; Workers whose stop timed out stay here until they end.
    std::vector<WorkerPtr> workers_;
    // Set while the role passes to the service: no worker starts.
    bool handingOver_ = false;
};
