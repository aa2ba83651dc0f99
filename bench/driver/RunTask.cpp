// brisklyn-bench run-task: runs one task of a data folder once, through the task host with the
// program's drivers, run logs and histories, and prints the run's records.
//
//   brisklyn-bench run-task --data-folder DIR --id N
//
// The task runs here only while this process holds the task role (CommandRole.h). When
// brisklyn-service holds it for the same data folder, the service runs the task: run-task asks
// it to, prints the run's records as they come and ends with the run. When another process
// holds it, run-task refuses (exit 1); so does a run of a task that a process of another
// runtime folder runs (TaskRunClaim.h), saying which.
//
// Each record of the run is printed as "YYYY-MM-DD HH:MM:SS  info|error  text" (an earlier
// run's, that was cut off, to stderr under a heading that says so), and a run
// here ends with "run-task: the driver ran S s" on stderr: the time of the task's own work,
// from "Running..." to "Finished.", without the host's wait for its run log after it. A run
// whose run log could not be written (a full or read-only data folder) says so on stderr too.
// SIGINT or SIGTERM stops the run as the task list's Stop command does; a run that has not
// ended kStopBound after the signal, whatever it waits on, ends with the process, which says so
// (the next start of a task host marks it as cut off). Exit codes: 0 the run
// succeeded and logged no error, 3 it finished but logged errors (statements skipped under
// ContinueEvenIfError, databases that could not be read, a run log or backup history that
// could not be written), 1 it failed (or could not run here), 2 it was cancelled, 64 wrong
// arguments (also an id the task list lacks).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommand.h"
#include "BenchOptions.h"
#include "CommandRole.h"
#include "ServiceRun.h"
#include "TaskDataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RecordQueue.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

// How long a run may take to end after a stop signal before the process ends without it.
constexpr std::chrono::seconds kStopBound{10};

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int) {
    g_stopSignal = 1;
}

// What a run here shows, as the task list would show it: the run's own records (those its
// run log holds, and those it could not keep there), and why the run did not start or lost
// records of its run log. Never a run log read back from the disk, which may be another run's.
// Thread safety: safe to share; mutex_ guards the members.
class CRunTaskObserver : public CTaskHostObserver {
  public:
    explicit CRunTaskObserver(int32_t taskId) : taskId_(taskId) {}

    void OnTaskStatusChanged() override {}
    void OnTaskLogsChanged() override { TakeQueued(); }
    void OnTaskRunStarted(int32_t, int32_t) override {}
    void OnTaskRunRefused(int32_t taskId, const std::string& why) override { Note(taskId, why); }
    void OnTaskRunLogLost(int32_t taskId, const std::string& why) override { Note(taskId, why); }

    // Takes what waits in LogViewQueue (after the host stopped, what its notifier left) and
    // prints the run's records at once: a run of many tables is not held in memory for it.
    void TakeQueued() {
        CLogRecord record;
        for (;;) {
            const int rc = LogViewQueue.PopOldest(record);
            if (rc == kQueueEmpty)
                return;
            if (record.CurrentTaskID == taskId_) {
                std::lock_guard lock(mutex_);
                errors_ += printer_.Print(record) ? 1 : 0;
            }
        }
    }
    // Prints the problems to stderr. The number of error records of this run (not those of an
    // earlier run that was cut off).
    int Print() {
        std::lock_guard lock(mutex_);
        for (const std::string& problem : problems_)
            std::fprintf(stderr, "run-task: %s\n", problem.c_str());
        return errors_;
    }

  private:
    void Note(int32_t taskId, const std::string& text) {
        if (taskId != taskId_)
            return;
        std::lock_guard lock(mutex_);
        problems_.push_back(text);
    }

    const int32_t taskId_;
    std::mutex mutex_;
    CRunRecordPrinter printer_;          // guarded by mutex_
    int errors_ = 0;                     // guarded by mutex_
    std::vector<std::string> problems_;  // guarded by mutex_
};

// The run in the service that holds the role for this data folder.
int RunInService(CCommandRole& role, int32_t id) {
    if (role.FirstRecord(id) == nullptr) {
        std::fprintf(stderr, "run-task: the task list has no task %d\n", id);
        return kBenchUsage;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    CRunOutcome outcome;
    std::string error;
    const int rc = FollowServiceRun(role, id, g_stopSignal, outcome, error);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (rc != 0) {
        std::fprintf(stderr, "run-task: %s\n", error.c_str());
        return kBenchFailed;
    }
    if (outcome.Result == kLastRunStopped)
        return kBenchCancelled;
    if (outcome.Result == kLastRunFailed)
        return kBenchFailed;
    return outcome.Result == kLastRunWithErrors || outcome.ErrorRecords > 0
               ? kBenchFinishedWithErrors
               : kBenchOk;
}

int RunRunTask(const std::vector<std::string>& args) {
    CBenchOptions options;
    std::string error;
    if (!options.Parse(args, {"data-folder", "id"}, error) || !options.Has("data-folder") ||
        !options.Has("id") || !options.Positional().empty()) {
        std::fprintf(stderr, "run-task: %s\n",
                     error.empty() ? "--data-folder and --id are needed" : error.c_str());
        return kBenchUsage;
    }
    char* end = nullptr;
    const std::string idText = options.Get("id");
    const long id = std::strtol(idText.c_str(), &end, 10);
    if (idText.empty() || *end != '\0' || id < 0 || id > kMaxTaskId) {
        std::fprintf(stderr, "run-task: not a task id: %s\n", idText.c_str());
        return kBenchUsage;
    }

    CCommandRole role;
    const int mode = role.Settle(options.Get("data-folder"));
    SayMendedDataFiles("run-task");
    if (mode == CCommandRole::kRefused) {
        std::fprintf(stderr, "run-task: %s\n", role.Why().c_str());
        return kBenchFailed;
    }
    if (mode == CCommandRole::kService)
        return RunInService(role, static_cast<int32_t>(id));

    CDataFileLogStore store;
    CTaskHost host;
    host.SetLogStore(&store);
    // The command ends with its run: giving the run's memory back first would only delay it.
    host.ReturnMemoryAfterRuns(false);
    if (OpenDataFolder(options.Get("data-folder"), host, error) != 0) {
        std::fprintf(stderr, "run-task: %s\n", error.c_str());
        return kBenchFailed;
    }
    SayMendedDataFiles("run-task");
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(static_cast<int32_t>(id));
    if (!item) {
        std::fprintf(stderr, "run-task: the task list has no task %ld\n", id);
        return kBenchUsage;
    }
    const int32_t taskId = item->TaskId();
    // The run's records are printed as they come, and its run log keeps them: no pane reads
    // them from the task's entry.
    g_LogIndexTable.KeepRunRecords(false);
    // As every task host does when it starts on a data folder: runs that were cut off end as
    // such, and what they were writing goes. Their records come before the run's own.
    MarkCutOffRuns(host.List());
    AddStartupLogIndexEntry(taskId);
    CRunTaskObserver shown(taskId);
    host.SetObserver(&shown);

    // The task's own driver, with its result kept for the exit code and its time for the
    // benchmarks: the work is done when the driver returns and the worker logs "Finished.";
    // the host's wait until the run log is written follows.
    const int32_t type = item->WithTask([](const CTaskRecord& t) { return t.Type; });
    const TaskDriver driver = host.GetTaskDriver(type);
    int result = kTaskRunFailed;
    std::chrono::steady_clock::duration driverTime{};
    if (driver) {
        host.SetTaskDriver(
            type, [&driver, &result, &driverTime](CTaskListItem& i, CTaskHost& h,
                                                  CTaskWorkerParam& run, std::string& errors) {
                const auto start = std::chrono::steady_clock::now();
                result = driver(i, h, run, errors);
                driverTime = std::chrono::steady_clock::now() - start;
                return result;
            });
    }
    if (host.StartTaskHost() != 1) {
        std::fprintf(stderr, "run-task: the task host did not start\n");
        return kBenchFailed;
    }
    std::signal(SIGINT, OnStopSignal);
    std::signal(SIGTERM, OnStopSignal);
    int code = kBenchFailed;
    if (host.RunTaskNow(item) != 1) {
        std::fprintf(stderr, "run-task: the task cannot run (deleted or disabled?)\n");
    } else {
        bool stopAsked = false;
        std::chrono::steady_clock::time_point stopBound;
        // The worker clears the item's WorkerParam as its last step; the command ends right
        // after it.
        while (item->WorkerParam.load() != nullptr || item->RunState.load() == kTaskRunning) {
            if (g_stopSignal != 0 && !stopAsked) {
                stopAsked = true;
                stopBound = std::chrono::steady_clock::now() + kStopBound;
                host.StopTask(item);
            }
            if (stopAsked && std::chrono::steady_clock::now() >= stopBound) {
                // A run stuck where no stop reaches it (a read the kernel does not cut short)
                // must not keep the process, and with it the task's claim and the runtime
                // folder's role, for good. Its data files are written whole or not at all, and
                // what it was writing goes at the next start, as after a kill.
                shown.TakeQueued();
                shown.Print();
                std::fprintf(stderr,
                             "run-task: the run did not end within %lld s of the stop; it ends "
                             "with this process\n",
                             static_cast<long long>(kStopBound.count()));
                std::fflush(nullptr);
                std::_Exit(kBenchCancelled);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        code = result == kTaskRunSucceeded   ? kBenchOk
               : result == kTaskRunCancelled ? kBenchCancelled
                                             : kBenchFailed;
    }
    host.StopAllTasks();
    host.StopTaskHost();
    std::fprintf(stderr, "run-task: the driver ran %.3f s\n",
                 std::chrono::duration<double>(driverTime).count());
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    shown.TakeQueued();
    // A run that went on past failures (ContinueEvenIfError), or whose run log lacks records,
    // succeeded, but not cleanly.
    if (shown.Print() > 0 && code == kBenchOk)
        code = kBenchFinishedWithErrors;
    return code;
}

const CBenchCommandRegistration kRegistration({
    "run-task",
    "--data-folder DIR --id N  (exit 0 succeeded, 3 finished with errors logged, 1 failed, "
    "2 cancelled)",
    &RunRunTask,
});

}  // namespace
