// brisklyn-bench run-task: runs one task of a data folder once, through the task host with the
// program's drivers, run logs and histories, and prints the run log.
//
//   brisklyn-bench run-task --data-folder DIR --id N
//
// The task runs here only while this process holds the task role (CommandRole.h). When
// brisklyn-service holds it for the same data folder, the service runs the task: run-task asks
// it to, prints the run's records as they come and ends with the run. When another process
// holds it, run-task refuses (exit 1).
//
// Each record of the run log is printed as "YYYY-MM-DD HH:MM:SS  info|error  text", and a run
// here ends with "run-task: the driver ran S s" on stderr: the time of the task's own work,
// from "Running..." to "Finished.", without the host's wait for its run log after it. SIGINT or
// SIGTERM stops the run as the task list's Stop command does. Exit codes: 0 the run succeeded
// and logged no error, 3 it finished but logged errors (statements skipped under
// ContinueEvenIfError, databases that could not be read), 1 it failed (or could not run
// here), 2 it was cancelled, 64 wrong arguments (also an id the task list lacks).
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "BenchCommand.h"
#include "BenchOptions.h"
#include "CommandRole.h"
#include "ServiceRun.h"
#include "TaskDataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"

namespace {

volatile std::sig_atomic_t g_stopSignal = 0;

void OnStopSignal(int) {
    g_stopSignal = 1;
}

// Prints the task's latest run log; the number of its error records.
int PrintRunLog(int32_t taskId) {
    CLogFileItem file;
    const int count = CountLogFileItems(taskId);
    if (count <= 0 || ReadLogFileItem(taskId, file, count - 1) != 0)
        return 0;
    std::vector<CLogRecord> records;
    LoadRunLog(records, file.Tail_Path);
    int errors = 0;
    for (const CLogRecord& r : records) {
        PrintRunLogRecord(r);
        errors += r.LogType == kLogError ? 1 : 0;
    }
    return errors;
}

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
    if (outcome.Result == kTaskRunCancelled)
        return kBenchCancelled;
    if (outcome.Result != kTaskRunSucceeded)
        return kBenchFailed;
    return outcome.ErrorRecords > 0 ? kBenchFinishedWithErrors : kBenchOk;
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
    if (mode == CCommandRole::kRefused) {
        std::fprintf(stderr, "run-task: %s\n", role.Why().c_str());
        return kBenchFailed;
    }
    if (mode == CCommandRole::kService)
        return RunInService(role, static_cast<int32_t>(id));

    CDataFileLogStore store;
    CTaskHost host;
    host.SetLogStore(&store);
    if (OpenDataFolder(options.Get("data-folder"), host, error) != 0) {
        std::fprintf(stderr, "run-task: %s\n", error.c_str());
        return kBenchFailed;
    }
    const CTaskItemList::ItemPtr item = g_TaskItemList.FindTaskItem(static_cast<int32_t>(id));
    if (!item) {
        std::fprintf(stderr, "run-task: the task list has no task %ld\n", id);
        return kBenchUsage;
    }
    const int32_t taskId = item->TaskId();
    AddStartupLogIndexEntry(taskId);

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
        // The worker clears the item's WorkerParam as its last step; the command ends right
        // after it.
        while (item->WorkerParam.load() != nullptr || item->RunState.load() == kTaskRunning) {
            if (g_stopSignal != 0 && !stopAsked) {
                stopAsked = true;
                host.StopTask(item);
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
    // A run that went on past failures (ContinueEvenIfError) succeeded, but not cleanly.
    if (PrintRunLog(taskId) > 0 && code == kBenchOk)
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
