#include <algorithm>
#include <chrono>
#include <exception>
#include <system_error>

#include "datafiles/DataFolder.h"
#include "datafiles/RecordQueue.h"
#include "engine/session/MySQLSession.h"
#include "model/WaitHelpers.h"
#include "platform/FreeMemory.h"
#include "tasks/host/NextRunTime.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskHostSignals.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskRunClaim.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

constexpr std::chrono::milliseconds kStopWait{2500};
// How often, at the latest, a run that has logged "Finished." looks whether its records are
// written; it looks at once whenever records leave a queue.
constexpr std::chrono::milliseconds kQueuePoll{10};

}  // namespace

CTaskWorkerParam::~CTaskWorkerParam() {
    // The host joins every worker before it frees its parameter; this is the last guard
    // against destroying a joinable thread.
    if (Thread.joinable()) {
        RequestStop();
        Thread.join();
    }
    if (Predecessor.joinable())
        Predecessor.join();
}

void CTaskWorkerParam::BeginWait(int64_t due) {
    std::lock_guard lock(passMutex_);
    dueTime_ = due;
}

bool CTaskWorkerParam::CallIfDue(int64_t now) {
    {
        std::lock_guard lock(passMutex_);
        if (dueTime_ <= 0 || dueTime_ > now || passCall_ != kPassNone)
            return false;
        dueTime_ = 0;  // one call per wait, however long the worker takes to wake
        passCall_ = kPassDue;
    }
    passWake_.notify_all();
    return true;
}

void CTaskWorkerParam::CallPass(PassCall call) {
    {
        std::lock_guard lock(passMutex_);
        if (call != kPassNone)
            passCall_ = call;
    }
    passWake_.notify_all();
}

CTaskWorkerParam::PassCall CTaskWorkerParam::WaitForPass() {
    std::unique_lock lock(passMutex_);
    const bool called = passWake_.wait(lock, stop_.get_token(), [this] {
        return passCall_ != kPassNone || Item->RunState.load() == kTaskRunning;
    });
    dueTime_ = 0;
    PassCall call = passCall_;
    passCall_ = kPassNone;
    if (!called || stop_.stop_requested())
        return kPassNone;
    return Item->RunState.load() == kTaskRunning ? kPassDue : call;
}

void CTaskWorkerParam::SetActiveSession(CMySQLSession* session) {
    std::lock_guard lock(sessionMutex_);
    session_ = session;
}

void CTaskWorkerParam::RequestStop() {
    stop_.request_stop();
    CancelActiveSession();
}

void CTaskWorkerParam::CancelActiveSession() {
    if (!stop_.stop_requested())
        return;
    std::lock_guard lock(sessionMutex_);
    if (session_ != nullptr)
        session_->Cancel();
}

std::string MissingDriverText(int32_t taskType) {
    return std::string("Tasks of the type \"") + TaskTypeText(taskType) +
           "\" cannot run: the program has no driver for them.";
}

bool CTaskHost::RecordsWritten(const CLogRecord& run) const {
    auto clear = [&run](const CRecordQueue& queue) {
        return !queue.HoldsRecordOf(run.CurrentTaskID, run.LogID);
    };
    // The queue first: a batch the log writer has taken out of it is still being written.
    return clear(LogViewQueue) && clear(LogFileQueue) && !writingRecords_.load();
}

bool CTaskHost::SendsToService() const {
    return isHost_.load() == 0;
}

int CTaskHost::RunDriver(CTaskListItem& item, CTaskWorkerParam& run, std::string& errorText) {
    const int32_t type = item.WithTask([](const CTaskRecord& t) { return t.Type; });
    if (type < 0 || type >= static_cast<int32_t>(drivers_.size()) || !drivers_[type])
        return kTaskRunSucceeded;  // an unknown type runs nothing
    try {
        return drivers_[type](item, *this, run, errorText);
    } catch (const std::exception& e) {
        CLogRecord record;
        record.LogID = item.LogKey.load();
        record.CurrentTaskID = item.TaskId();
        errorText += AddTaskLog(record, kLogError, e.what());
        return kTaskRunFailed;
    }
}

bool CTaskHost::RelayWorker(CTaskWorkerParam* run) {
    // Under the lock, so that the new thread finds its predecessor handed over and the host
    // never sees the worker between two threads.
    std::lock_guard lock(workersMutex_);
    std::thread next;
    try {
        next = std::thread(&CTaskHost::TaskWorkerThread, this, run, true);
    } catch (const std::system_error&) {
        return false;
    }
    run->Predecessor = std::move(run->Thread);
    run->Thread = std::move(next);
    return true;
}

void CTaskHost::TaskWorkerThread(CTaskWorkerParam* run, bool afterPass) {
    if (afterPass)
        TakeOverFromPredecessor(*run);
    CTaskListItem& item = *run->Item;
    const std::stop_token stop = run->StopToken();
    CLogRecord record;
    record.CurrentTaskID = item.TaskId();
    record.LogID = item.LogKey.load();

    bool passEnded = afterPass;
    bool endsStopped = false;  // the task shows stopped once this worker has let go of it
    while (!stop.stop_requested()) {
        // A worker that was not marked running waits: a start by schedule until its next run
        // time, a single run not at all. After a pass it stays marked running until its next
        // run time is set: a task shown waiting always knows until when.
        if (const int32_t state = item.RunState.load(); state != kTaskRunning || passEnded) {
            passEnded = false;
            const PassWait wait = WaitForPassDue(*run, state);
            if (wait == PassWait::kScheduleEnded)
                endsStopped = true;
            if (wait == PassWait::kScheduleEnded || wait == PassWait::kStopped)
                break;
            if (wait == PassWait::kRecheck)
                continue;
        }
        // One run of a task at a time in its data folder, whichever process runs it; the claim
        // lasts until the run's records are written.
        CTaskRunClaim claim;
        if (!ClaimRun(item, record, claim)) {
            if (run->RunOnce == 1) {
                endsStopped = true;
                break;
            }
            passEnded = true;
            continue;
        }
        // The run before this one, if its process died in the middle, ends now; files it left
        // that cannot go yet are looked at again by the schedule timer.
        MarkCutOffRun(item, claim);
        if (CTaskRunClaim::LeftFilesNoted(item.TaskId()))
            cutOffFilesKept_ = true;
        const int64_t start = MarkRunStarted(*run);
        StartRunLog(item, record, claim, start);

        std::string errorText;
        const int result = RunDriver(item, *run, errorText);
        // A data file that others could read, and that the run made its owner's alone, is
        // named in the run's log, once.
        for (const std::string& text : g_DataFolder.TakeMendedFiles())
            AddTaskLog(record, kLogGeneral, text);
        const int32_t ended = NoteRunResult(item, result, errorText);
        if (result == kTaskRunCancelled) {
            EndRun(record, claim, start, ended);
            break;  // the stop sets the state
        }
        const bool stopped = !WaitForRunRecords(record, ended, stop);
        EndRun(record, claim, start, ended);
        if (stopped)
            break;
        ReportRunLogLost(record);

        item.Progress = 0;
        SignalStatusChanged();
        if (run->RunOnce == 1) {
            endsStopped = true;
            break;
        }
        if (RelayWorker(run))
            return;
        passEnded = true;
    }
    LetGoOfTask(*run, endsStopped);
}

void CTaskHost::TakeOverFromPredecessor(CTaskWorkerParam& run) {
    std::thread before;
    {
        std::lock_guard lock(workersMutex_);
        before = std::move(run.Predecessor);
    }
    if (before.joinable())
        before.join();
    // The ended thread's cached blocks are back in their arena: its run's memory returns.
    ReturnFreeMemory();
}

CTaskHost::PassWait CTaskHost::WaitForPassDue(CTaskWorkerParam& run, int32_t state) {
    CTaskListItem& item = *run.Item;
    if (run.RunOnce == 0) {
        const int64_t due = NextPassTime(item);
        if (due == 0)
            return PassWait::kScheduleEnded;  // the schedule has no further run
        run.BeginWait(due);
    }
    // A run now that marked it running meanwhile is kept.
    if (item.RunState.compare_exchange_strong(state, kTaskWaiting))
        SignalStatusChanged();
    if (run.RunOnce != 0)
        return PassWait::kDue;
    switch (run.WaitForPass()) {
        case CTaskWorkerParam::kPassNone:
            return PassWait::kStopped;
        case CTaskWorkerParam::kPassRecheck:
            return PassWait::kRecheck;
        default:
            return PassWait::kDue;
    }
}

bool CTaskHost::ClaimRun(CTaskListItem& item, CLogRecord& record, CTaskRunClaim& claim) {
    std::string told;
    switch (claim.Take(item.TaskId(), told)) {
        case kClaimHeld:
            ReportRunRefused(record, "the task is already running in another process: " + told);
            return false;
        case kClaimRefused:
            // Unclaimed, a run could go on beside another run of the task.
            ReportRunRefused(record, "the task's run cannot be claimed: " + told);
            return false;
        default:
            return true;
    }
}

int64_t CTaskHost::MarkRunStarted(CTaskWorkerParam& run) {
    CTaskListItem& item = *run.Item;
    item.RunState = kTaskRunning;
    SignalStatusChanged();
    const int64_t start = Clock();
    item.WithTask([&](CTaskRecord& task) {
        if (run.RunOnce == 0 && task.UseScheduler == 1 &&
            task.SchedulerData.SchedulerType == kScheduleMinutely)
            task.SchedulerData.MinutelyHMS = start - start % 60;
        task.LastRunTime = start;
    });
    SignalStatusChanged();
    return start;
}

void CTaskHost::StartRunLog(CTaskListItem& item, CLogRecord& record, CTaskRunClaim& claim,
                            int64_t start) {
    // The run's own run log is current before its first record is logged.
    ForgetRunLogLost(record.CurrentTaskID);
    // The run log the run writes: the task's current one, when a new one was made for it.
    const auto currentRunLog = [&item] {
        return item.WithTask([](const CTaskRecord& t) { return t.LogFileName; });
    };
    const std::string before = currentRunLog();
    const bool made =
        store_ != nullptr && store_->StartRunLog(record.LogID, record.CurrentTaskID) == 1;
    const std::string runLog = made && currentRunLog() != before ? currentRunLog() : "";
    if (observer_ != nullptr)
        observer_->OnTaskRunStarted(record.CurrentTaskID, record.LogID);
    claim.NoteRunBegun(start, runLog);
    AddTaskLog(record, kLogGeneral, kRunStartedText);
}

int32_t CTaskHost::NoteRunResult(CTaskListItem& item, int result, const std::string& errorText) {
    TaskHostSignals().Release(CTaskHostSignals::kLogChanged);
    const int32_t ended = LastRunResultOf(result, !errorText.empty());
    item.WithTask([ended](CTaskRecord& task) { task.LastRunResult = ended; });
    return ended;
}

bool CTaskHost::WaitForRunRecords(CLogRecord& record, int32_t ended, const std::stop_token& stop) {
    // The run ends as soon as its records, down to its last, have left both queues and are
    // written: the task list then shows and the run log holds the whole run. The notifier
    // and the log writer take them now rather than after their pause.
    AddTaskLog(record, kLogGeneral, "Finished.");
    // The last line of a failed run's log says so, as its state in the task list does.
    if (ended == kLastRunFailed)
        AddTaskLog(record, kLogError, kRunFailedText);
    CTaskHostSignals& signals = TaskHostSignals();
    for (;;) {
        // Counted before the look: records that move in between end the sleep at once.
        const uint64_t moved = signals.RecordsMoved();
        if (RecordsWritten(record))
            return true;
        signals.Release(CTaskHostSignals::kLogChanged);
        signals.Hurry();
        if (signals.SleepUntilRecordsMoved(moved, kQueuePoll, stop))
            return false;
    }
}

void CTaskHost::EndRun(const CLogRecord& record, CTaskRunClaim& claim, int64_t start,
                       int32_t ended) {
    // Whoever reads the task list next, in any process, finds how the run ended. What the
    // run allocated goes back to the system: a scheduled task's worker waits on for its next
    // pass, and its allocator arena would keep the run's high-water mark resident meanwhile.
    SaveRunEnd(record.CurrentTaskID, start, ended);
    claim.NoteRunEnded();
    if (returnsMemory_)
        ReturnFreeMemory();
}

void CTaskHost::LetGoOfTask(CTaskWorkerParam& run, bool endsStopped) {
    CTaskListItem& item = *run.Item;
    {
        // Under the lock a start takes: a run asked for the moment the task shows stopped
        // finds this worker ended (and reaps it), never still there.
        std::lock_guard lock(workersMutex_);
        if (endsStopped) {
            item.RunState = kTaskStopped;
            item.Progress = 0;
        }
        CTaskWorkerParam* self = &run;
        item.WorkerParam.compare_exchange_strong(self, nullptr);
        uint32_t serial = run.Serial;
        item.ThreadId.compare_exchange_strong(serial, 0);
        run.Done.Set();
    }
    SignalStatusChanged();  // shows the state, and lets the notifier join this worker
    // Whoever waits for the run's end (a command through the service) hears of it now, not
    // after the notifier's pause.
    TaskHostSignals().Hurry();
}

int64_t CTaskHost::NextPassTime(CTaskListItem& item) {
    int32_t useScheduler = 0;
    CSchedulerBlock schedule;
    int64_t lastRun = 0;
    item.WithTask([&](const CTaskRecord& t) {
        useScheduler = t.UseScheduler;
        schedule = t.SchedulerData;
        lastRun = t.LastRunTime;
    });
    if (useScheduler != 1 || schedule.SchedulerType != kScheduleMinutely) {
        ComputeNextRun(item);
        int64_t next = item.NextRun.load();
        // A pass that ends within the second it started in leaves its own time as the next:
        // that time has had its pass.
        if (useScheduler == 1 && next != kNoFurtherRun && next <= lastRun) {
            next = NextRunTime(lastRun + 1, schedule);
            if (next == 0)
                next = kNoFurtherRun;
            item.NextRun = next;
        }
        return useScheduler == 1 && next != kNoFurtherRun ? next : 0;
    }
    // A minutely schedule steps from the start of its last scheduled pass; a task started or
    // edited since then has none, and its first pass runs in the current minute (from the
    // schedule's first day on).
    int64_t from = Clock();
    if (schedule.MinutelyHMS == 0) {
        schedule.MinutelyHMS = from - from % 60;
        from = schedule.MinutelyHMS;
    } else {
        // Never the minute of that pass again, even when the clock still reads (or is set
        // back to) its start.
        from = std::max(from, schedule.MinutelyHMS + 1);
    }
    const int64_t next = NextRunTime(from, schedule);
    if (next == 0)
        item.NextRun = kNoFurtherRun;
    return next;
}

void CTaskHost::CallWorker(const CTaskItemList::ItemPtr& item, CTaskWorkerParam::PassCall call) {
    std::lock_guard lock(workersMutex_);
    for (const WorkerPtr& w : workers_) {
        if (w->Item == item && !w->Done.IsSet())
            w->CallPass(call);
    }
}

int CTaskHost::StartScheduledTasks() {
    if (SendsToService())
        return 0;
    int started = 0;
    for (const CTaskItemList::ItemPtr& item : list_.Items())
        started += StartTask(item, 0);
    return started;
}

int CTaskHost::StartTask(const CTaskItemList::ItemPtr& item, int32_t runOnce) {
    if (!item)
        return 0;
    if (SendsToService()) {
        if (MaySend(*item))
            link_->SendTaskCommand(kServiceStartTask, item->TaskId(), runOnce);
        return 0;
    }
    return StartWorker(item, runOnce, false);
}

int CTaskHost::StartWorker(const CTaskItemList::ItemPtr& item, int32_t runOnce, bool markRunning) {
    const bool startable = item->WithTask([runOnce](const CTaskRecord& t) {
        return t.Deleted == 0 && t.Enable == 1 && (t.UseScheduler == 1 || runOnce == 1);
    });
    if (!startable)
        return 0;

    std::lock_guard lock(workersMutex_);
    if (handingOver_ || isHost_.load() == 0)
        return 0;  // the service runs the tasks, or is about to
    ReapEndedWorkers();
    for (const WorkerPtr& w : workers_) {
        if (w->Item == item)
            return 0;  // its worker still runs
    }
    auto run = std::make_unique<CTaskWorkerParam>(this, item, runOnce);
    const int32_t oldState = item->RunState.load();
    item->WorkerParam = run.get();
    run->Serial = ++workerSerial_;
    item->ThreadId = run->Serial;
    // Marked before the worker exists, so a run that ends at once is not marked running after
    // its end.
    if (markRunning)
        item->RunState = kTaskRunning;
    try {
        run->Thread = std::thread(&CTaskHost::TaskWorkerThread, this, run.get(), false);
    } catch (const std::system_error&) {
        item->WorkerParam = nullptr;
        item->ThreadId = 0;
        item->RunState = oldState;
        return 0;
    }
    item->ProgressRange = 100;
    workers_.push_back(std::move(run));
    if (markRunning)
        SignalStatusChanged();
    return 1;
}

int CTaskHost::RunTaskNow(const CTaskItemList::ItemPtr& item) {
    if (!item)
        return 0;
    if (SendsToService()) {
        if (MaySend(*item))
            link_->SendTaskCommand(kServiceRunTaskNow, item->TaskId(), 0);
        return 0;
    }
    if (StartWorker(item, 1, true))
        return 1;
    int32_t waiting = kTaskWaiting;
    if (item->RunState.compare_exchange_strong(waiting, kTaskRunning)) {
        CallWorker(item, CTaskWorkerParam::kPassNone);  // its wait looks at the state again
        SignalStatusChanged();
        return 1;
    }
    return 0;
}

int CTaskHost::StopTask(const CTaskItemList::ItemPtr& item) {
    if (!item)
        return 0;
    if (SendsToService()) {
        if (MaySend(*item))
            link_->SendTaskCommand(kServiceStopTask, item->TaskId(), 0);
        return 0;
    }
    return StopLocalTask(item, true);
}

int CTaskHost::StopLocalTask(const CTaskItemList::ItemPtr& item, bool withInput) {
    CTaskWorkerParam* run = nullptr;
    {
        std::lock_guard lock(workersMutex_);
        ReapEndedWorkers();
        for (const WorkerPtr& w : workers_) {
            if (w->Item == item && !w->Stopping) {
                run = w.get();
                run->Stopping = true;  // the reaper leaves it to this stop
                break;
            }
        }
    }
    if (run == nullptr) {
        const bool active = item->WithTask([](const CTaskRecord& t) {
            return t.Deleted == 0 && t.Enable == 1;
        }) && item->RunState.load() != kTaskStopped;
        if (!active)
            return 0;
        FinishStop(*item);
        return 1;
    }

    run->RequestStop();
    // While waiting, a session opened after the first cut is cut too.
    const auto handleInput = [this, run, withInput] {
        run->CancelActiveSession();
        return withInput && handleInput_ ? handleInput_() : 0;
    };
    const int waited = WaitThreadWithMessages(&run->Done, handleInput, kStopWait);

    WorkerPtr ended;
    {
        std::lock_guard lock(workersMutex_);
        run->Stopping = false;
        if (waited != kWaitSignalled) {
            // Never killed: it ends at its next step, and whoever joins it then finishes
            // the stop.
            run->StopPending = true;
            return 0;
        }
        for (auto it = workers_.begin(); it != workers_.end(); ++it) {
            if (it->get() == run) {
                ended = std::move(*it);
                workers_.erase(it);
                break;
            }
        }
    }
    ended->Thread.join();
    ended.reset();
    FinishStop(*item);
    return 1;
}

int CTaskHost::StopAllTasks() {
    for (const CTaskItemList::ItemPtr& item : list_.Items())
        StopTask(item);
    return 1;
}

void CTaskHost::FinishStop(CTaskListItem& item) {
    item.ThreadId = 0;
    item.Progress = 0;
    item.WorkerParam = nullptr;
    item.RunState = kTaskStopped;
    ComputeNextRun(item);
    SignalStatusChanged();
    TaskHostSignals().Hurry();  // the stopped run's end is told at once, as a finished one's
}

void CTaskHost::ReapEndedWorkers() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        CTaskWorkerParam& run = **it;
        if (run.Stopping || !run.Done.IsSet()) {
            ++it;
            continue;
        }
        run.Thread.join();  // at its last step: returns at once
        if (run.StopPending)
            FinishStop(*run.Item);
        it = workers_.erase(it);
    }
}
