/*
 * Runs the host's background threads and settles whether this process holds the task role. Workers
 * queue log records and raise signals; the notifier passes these to the observer and wakes the log
 * writer, which moves records from LogFileQueue to the store, while the schedule timer calls due
 * passes. After each batch both consumers note that records moved, because a run's end waits for
 * its records to leave the queues. Role changes and thread starts and stops happen under
 * roleMutex_, the worker list is used under workersMutex_, and the listener is stopped before
 * either is taken.
 */
#include "tasks/host/TaskHost.h"

#include <chrono>
#include <ctime>
#include <exception>
#include <system_error>

#include "datafiles/RecordQueue.h"
#include "tasks/drivers/BackupToFilesDriver.h"
#include "tasks/drivers/CopyDrivers.h"
#include "tasks/drivers/RestoreFromFilesDriver.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHostSignals.h"
#include "tasks/host/TaskLog.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

constexpr std::chrono::milliseconds kNotifierCycle{400};
constexpr std::chrono::milliseconds kWorkerEndPoll{100};
// The schedule timer's tick: a pass starts within a second of its time.
constexpr std::chrono::milliseconds kScheduleTick{1000};

// Takes one batch of a queue: every record queued when the batch began, oldest first.
void TakeBatch(CRecordQueue& queue, std::vector<CLogRecord>& out) {
    CLogRecord record;
    for (;;) {
        const int rc = queue.PopOldest(record);
        // An empty queue gives no record to keep, while the batch's end arrives together with its
        // last record, so that test comes after the append.
        if (rc == kQueueEmpty)
            return;
        out.push_back(std::move(record));
        if (rc == kQueueBatchEnd)
            return;
    }
}

}  // namespace

// Logged errors matter only for a run that succeeded: result 0 with errorsLogged gives
// kLastRunWithErrors, but 2 gives kLastRunStopped either way. A value outside the enum counts as
// failed.
int32_t LastRunResultOf(int driverResult, bool errorsLogged) {
    switch (driverResult) {
        case kTaskRunSucceeded:
            return errorsLogged ? kLastRunWithErrors : kLastRunSucceeded;
        case kTaskRunCancelled:
            return kLastRunStopped;
        default:
            return kLastRunFailed;
    }
}

CTaskHost::CTaskHost(CTaskItemList& list) : list_(list) {
    // drivers_ is indexed by task type, so the types must start at 0 and have no gaps. Each slot
    // first gets a driver that logs the missing type and fails; the assignments below need these
    // slots to exist.
    for (int32_t type = kTaskBackupToFiles; type <= kTaskExecuteScript; ++type) {
        drivers_.push_back(
            [type](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string& errorText) {
                CLogRecord record;
                record.LogID = item.LogKey.load();
                record.CurrentTaskID = item.TaskId();
                errorText += AddTaskLog(record, kLogError, MissingDriverText(type));
                return static_cast<int>(kTaskRunFailed);
            });
    }
    drivers_[kTaskRestoreFromFiles] = RestoreFromFilesDriver;
    drivers_[kTaskExecuteScript] = ScriptTaskDriver;
    drivers_[kTaskBackupToFiles] = MakeBackupToFilesDriver();
    drivers_[kTaskBackupToServer] = MakeCopyDriver(kTaskBackupToServer);
    drivers_[kTaskBackupToDatabase] = MakeCopyDriver(kTaskBackupToDatabase);
    drivers_[kTaskRestoreFromServer] = MakeCopyDriver(kTaskRestoreFromServer);
    drivers_[kTaskRestoreFromDatabase] = MakeCopyDriver(kTaskRestoreFromDatabase);
}

CTaskHost::~CTaskHost() {
    // The listener first: it changes the role through this host.
    if (link_ != nullptr)
        link_->StopListener();
    // The workers are moved out under the lock but awaited without it, since the host's threads
    // and the workers' hand-over between threads need workersMutex_ too.
    std::vector<WorkerPtr> workers;
    {
        std::lock_guard lock(workersMutex_);
        workers.swap(workers_);
    }
    // Every run is asked to stop before the first is awaited, so they wind down side by side.
    for (auto& run : workers)
        run->RequestStop();
    for (auto& run : workers) {
        // A blocking call that started after the first cut is cut again until the run ends.
        while (!run->Done.WaitFor(kWorkerEndPoll))
            run->CancelActiveSession();
        run->Thread.join();
    }
    // Comes after the joins, so the log writer's final drain also covers what the ending runs
    // queued.
    StopTaskHost();
}

void CTaskHost::SetTaskDriver(int32_t taskType, TaskDriver driver) {
    if (taskType >= 0 && taskType < static_cast<int32_t>(drivers_.size()))
        drivers_[taskType] = std::move(driver);
}

TaskDriver CTaskHost::GetTaskDriver(int32_t taskType) const {
    if (taskType >= 0 && taskType < static_cast<int32_t>(drivers_.size()))
        return drivers_[taskType];
    // Calling this empty function would throw std::bad_function_call, so test it before wrapping
    // it.
    return {};
}

int CTaskHost::StartTaskHost(int32_t withListener) {
    int result = kHostNotDone;
    {
        std::lock_guard role(roleMutex_);
        if (!mayRunTasks_) {
            isHost_ = 0;
        } else if (!notifier_.joinable() || !logWriter_.joinable() || !scheduleTimer_.joinable()) {
            int32_t isHost = 1;
            if (link_ != nullptr) {
                // An unsettled role leaves isHost_ as it was and starts neither threads nor the
                // listener.
                if (link_->NegotiateTaskRole(isHost) == kRoleUnsettled)
                    return kHostNotDone;
                // Set whichever side got the role, so that StopTaskHost releases the negotiation.
                roleNegotiated_ = true;
            }
            isHost_ = isHost;
        }
        if (isHost_.load() == 1) {
            try {
                // The signals are shared by both threads, so they are reset only while neither is
                // running.
                if (!notifier_.joinable() && !logWriter_.joinable())
                    TaskHostSignals().Reset();
                // Each thread is checked by itself: after a failed start, the next call adds only
                // those that are not running.
                if (!notifier_.joinable())
                    notifier_ =
                        std::jthread([this](std::stop_token stop) { NotifierThread(stop); });
                if (!logWriter_.joinable())
                    logWriter_ =
                        std::jthread([this](std::stop_token stop) { LogWriterThread(stop); });
                if (!scheduleTimer_.joinable())
                    scheduleTimer_ =
                        std::jthread([this](std::stop_token stop) { ScheduleTimerThread(stop); });
                result = kHostDone;
            } catch (const std::system_error&) {
                result = kHostNotDone;
            }
        }
    }
    // Done outside roleMutex_, and also when the result is kHostNotDone: a process that does not
    // run the tasks still follows the service.
    if (withListener == 1 && link_ != nullptr)
        link_->StartListener(*this);
    return result;
}

int CTaskHost::StopTaskHost(int32_t withListener) {
    // The listener first: after it no role change can come.
    if (withListener == 1 && link_ != nullptr)
        link_->StopListener();
    std::lock_guard role(roleMutex_);
    // The threads are joined with roleMutex_ held, so nothing they call, observer included, may
    // start or stop the host. The role is released only afterwards, when this process writes no
    // more records.
    StopHostThreads();
    if (link_ != nullptr && roleNegotiated_) {
        link_->ReleaseTaskRole();
        roleNegotiated_ = false;
    }
    return 1;
}

// The log writer goes last and drains its queue on the way out. A joined thread is no longer
// joinable, so a second call does nothing and StartTaskHost can start it again.
void CTaskHost::StopHostThreads() {
    if (scheduleTimer_.joinable()) {
        scheduleTimer_.request_stop();
        scheduleTimer_.join();
    }
    if (notifier_.joinable()) {
        notifier_.request_stop();
        notifier_.join();
    }
    if (logWriter_.joinable()) {
        logWriter_.request_stop();
        logWriter_.join();
    }
}

void CTaskHost::NotifyStatusChanged() {
    if (observer_ != nullptr)
        observer_->OnTaskStatusChanged();
}

void CTaskHost::NotifyLogsChanged() {
    if (observer_ != nullptr) {
        observer_->OnTaskLogsChanged();
    } else {
        std::vector<CLogRecord> dropped;
        TakeBatch(LogViewQueue, dropped);
    }
}

void CTaskHost::NotifierThread(std::stop_token stop) {
    CTaskHostSignals& signals = TaskHostSignals();
    for (;;) {
        // Read before the wait, so a hurry that comes while this pass works is not yet in the
        // count handed to Pace.
        const uint64_t hurried = signals.Hurries();
        const int taken = signals.WaitAndTake(
            CTaskHostSignals::kStatusChanged | CTaskHostSignals::kLogChanged, stop);
        if (taken == 0)
            return;
        {
            // The lock ends before the observer is called, so an observer may use host methods
            // that take workersMutex_.
            std::lock_guard lock(workersMutex_);
            ReapEndedWorkers();
        }
        if ((taken & CTaskHostSignals::kStatusChanged) && observer_ != nullptr)
            observer_->OnTaskStatusChanged();
        if (taken & CTaskHostSignals::kLogChanged) {
            // The writer is woken before the observer runs, so a slow observer does not delay the
            // writing.
            signals.Release(CTaskHostSignals::kWriterWake);
            if (observer_ != nullptr) {
                observer_->OnTaskLogsChanged();
            } else {
                // Nobody shows the records; they must still leave the queue, or every run
                // would wait for them forever.
                std::vector<CLogRecord> dropped;
                TakeBatch(LogViewQueue, dropped);
            }
            signals.NoteRecordsMoved();
        }
        if (signals.Pace(kNotifierCycle, hurried, stop))
            return;
    }
}

int64_t CTaskHost::Clock() const {
    return clock_ ? clock_() : static_cast<int64_t>(std::time(nullptr));
}

void CTaskHost::ScheduleTimerThread(std::stop_token stop) {
    while (!TaskHostSignals().SleepUnlessStopped(kScheduleTick, stop)) {
        const int64_t now = Clock();
        std::lock_guard lock(workersMutex_);
        for (const WorkerPtr& run : workers_)
            run->CallIfDue(now);
        // Files of cut runs that could not be removed when the cut was found are looked at
        // again, while no worker can start (one would find its task's claim taken). Cleared
        // first: a worker that keeps files meanwhile sets it again.
        if (cutOffFilesKept_.exchange(false) && LookAgainAtCutOffRuns(list_))
            cutOffFilesKept_ = true;
    }
}

void CTaskHost::LogWriterThread(std::stop_token stop) {
    CTaskHostSignals& signals = TaskHostSignals();
    for (;;) {
        const uint64_t hurried = signals.Hurries();
        if (signals.WaitAndTake(CTaskHostSignals::kWriterWake, stop) == 0)
            break;
        std::vector<CLogRecord> records;
        // Set before the batch leaves the queue. Otherwise RecordsWritten could find the queue
        // empty and the flag clear while the records are still unwritten.
        writingRecords_ = true;
        TakeBatch(LogFileQueue, records);
        // Taken records are written even when a stop came meanwhile: nobody else has them.
        WriteLogRecords(records);
        // Cleared before the note below, or a run woken by it would still see a write in progress.
        writingRecords_ = false;
        signals.NoteRecordsMoved();
        if (signals.Pace(kNotifierCycle, hurried, stop))
            break;
    }
    // Runs that ended before the host stopped still have records queued: their run logs
    // end with them.
    WriteQueuedLogRecords();
}

void CTaskHost::WriteQueuedLogRecords() {
    for (;;) {
        std::vector<CLogRecord> records;
        writingRecords_ = true;
        TakeBatch(LogFileQueue, records);
        // One batch covers only what was queued when it began, so batches are taken until one
        // comes back empty.
        if (records.empty()) {
            writingRecords_ = false;
            return;
        }
        WriteLogRecords(records);
        writingRecords_ = false;
    }
}

void CTaskHost::WriteLogRecords(std::vector<CLogRecord>& records) {
    if (store_ == nullptr)
        return;
    // Errors are copied, not moved, because they also belong in their task's run log.
    std::vector<CLogRecord> errors;
    for (const CLogRecord& r : records) {
        if (r.LogType == kLogError)
            errors.push_back(r);
    }
    store_->AppendErrors(errors);
    // Each task's records, in order, to its own run log.
    while (!records.empty()) {
        // Records of tasks 3, 5, 3 give a first round writing both of task 3 and a second writing
        // task 5. The front record always matches its own ID, so each round shrinks the list. A
        // failed append is noted and the other tasks are still written.
        const int32_t taskId = records.front().CurrentTaskID;
        std::vector<CLogRecord> ofTask;
        std::vector<CLogRecord> rest;
        for (CLogRecord& r : records)
            (r.CurrentTaskID == taskId ? ofTask : rest).push_back(std::move(r));
        std::string why;
        if (store_->AppendLogEntries(ofTask, taskId, why) != 0)
            NoteRunLogLost(taskId, why);
        records.swap(rest);
    }
}

void CTaskHost::NoteRunLogLost(int32_t taskId, const std::string& why) {
    std::lock_guard lock(runLogMutex_);
    runLogLost_.emplace(taskId, why);  // the first reason of the run stays
}

void CTaskHost::ForgetRunLogLost(int32_t taskId) {
    std::lock_guard lock(runLogMutex_);
    runLogLost_.erase(taskId);
}

void CTaskHost::ReportRunLogLost(CLogRecord& record) {
    std::string why;
    {
        // The reason is taken out under the lock, so it is reported once, and the lock is released
        // before the observer is called.
        std::lock_guard lock(runLogMutex_);
        const auto it = runLogLost_.find(record.CurrentTaskID);
        if (it == runLogLost_.end())
            return;
        why = std::move(it->second);
        runLogLost_.erase(it);
    }
    ShowTaskLog(record, kLogError, why);
    if (observer_ != nullptr)
        observer_->OnTaskRunLogLost(record.CurrentTaskID, why);
}

void CTaskHost::ReportRunRefused(CLogRecord& record, const std::string& why) {
    // A reason "the claim is taken" is shown as "The claim is taken."; only a first letter from a
    // to z is changed. The observer gets the reason unaltered.
    std::string text = why + ".";
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    ShowTaskLog(record, kLogError, text);
    if (observer_ != nullptr)
        observer_->OnTaskRunRefused(record.CurrentTaskID, why);
}
