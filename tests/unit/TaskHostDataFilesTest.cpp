#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <utility>

#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RecordQueue.h"
#include "datafiles/RunLogFiles.h"
#include "datafiles/TaskListFile.h"
#include "support/TaskHostFakes.h"
#include "support/TempFolder.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLogStore.h"
#include "tasks/host/TaskRunClaim.h"
#include "tasks/host/TaskRunEnds.h"

namespace {

using namespace taskhosttest;

// Runs through the host into the data files: each run has its own run log holding exactly
// its records, and error records also become error reports.
class TaskHostDataFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        DrainLogQueues();
        g_DataFolder.Set(temp_.Path());
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_ErrorReports.Assign({});
        g_SystemOptions.Assign(CSystemOptions());
        // An error-report file exists (a missing one is made from the in-memory reports of
        // the user interface, which this test has not).
        const std::string logs = temp_.Path() + "Logs/";
        ASSERT_EQ(AppendErrors(logs, logs + kErrorReportsFileName, {}), 0);
    }
    void TearDown() override {
        g_TaskItemList.FreeTaskItemList();
        g_LogIndexTable.Reset();
        g_ErrorReports.Assign({});
        g_DataFolder.Set("");
    }

    std::vector<std::string> RunLogTexts(const std::string& tail) {
        std::vector<CLogRecord> records;
        EXPECT_EQ(LoadRunLog(records, tail), 0);
        std::vector<std::string> texts;
        for (const CLogRecord& r : records)
            texts.push_back(r.LogInformation);
        return texts;
    }

    // Adds `task` to the host, with its run-log folder, and saves the data folder's task list.
    void AddStoredTask(CTaskHost& host, CTaskRecord& task, CTaskItemList::ItemPtr& item) {
        item = host.AddTask(task);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(ResetTaskLogFolder(task.ID), 0);
        ASSERT_EQ(SaveTaskList(temp_.Path() + kTaskListFileName, temp_.Path()), 0);
    }

    // Starts `host` on the data files (`store`), telling `observer`, with a script driver that
    // counts its runs in `runs` and succeeds; `task` and `item`: a script task added to it,
    // with its run-log folder.
    void StartCountingScripts(CTaskHost& host, CDataFileLogStore& store,
                              RecordingObserver& observer, int& runs, CTaskRecord& task,
                              CTaskItemList::ItemPtr& item) {
        host.SetLogStore(&store);
        host.SetObserver(&observer);
        host.SetTaskDriver(kTaskExecuteScript,
                           [&runs](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
                               ++runs;
                               return static_cast<int>(kTaskRunSucceeded);
                           });
        ASSERT_EQ(host.StartTaskHost(), 1);
        task = ManualTask("script", kTaskExecuteScript);
        item = host.AddTask(task);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(ResetTaskLogFolder(task.ID), 0);
    }

    testsupport::TempFolder temp_;
};

TEST_F(TaskHostDataFiles, EachRunWritesItsOwnRunLogAndErrorReports) {
    CDataFileLogStore store;
    int runs = 0;
    {
        CTaskHost host;  // on g_TaskItemList, which the data files read
        host.SetLogStore(&store);
        host.SetTaskDriver(kTaskExecuteScript, [&](CTaskListItem& item, CTaskHost&,
                                                   CTaskWorkerParam&, std::string& errorText) {
            ++runs;
            CLogRecord r;
            r.LogID = item.LogKey.load();
            r.CurrentTaskID = item.TaskId();
            errorText += AddTaskLog(r, kLogError, "run " + std::to_string(runs) + " failed");
            return static_cast<int>(kTaskRunFailed);
        });
        ASSERT_EQ(host.StartTaskHost(), 1);
        CTaskRecord task = ManualTask("script", kTaskExecuteScript);
        auto item = host.AddTask(task);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(ResetTaskLogFolder(task.ID), 0);

        for (int round = 1; round <= 2; ++round) {
            ASSERT_EQ(host.RunTaskNow(item), 1);
            ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
        }
        host.StopTaskHost();

        ASSERT_EQ(CountLogFileItems(task.ID), 2);
        for (int round = 1; round <= 2; ++round) {
            SCOPED_TRACE(round);
            CLogFileItem file;
            ASSERT_EQ(ReadLogFileItem(task.ID, file, round - 1), 0);
            EXPECT_EQ(
                RunLogTexts(file.Tail_Path),
                (std::vector<std::string>{"Running...", "run " + std::to_string(round) + " failed",
                                          "Finished.", kRunFailedText}));
        }
    }
    std::vector<CLogRecord> errors;
    ASSERT_EQ(LoadErrors(errors, temp_.Path() + "Logs/errors.rpt"), 0);
    ASSERT_EQ(errors.size(), 4u);
    EXPECT_EQ(errors[0].LogInformation, "run 1 failed");
    EXPECT_EQ(errors[1].LogInformation, kRunFailedText);
    EXPECT_EQ(errors[2].LogInformation, "run 2 failed");
    EXPECT_EQ(errors[3].LogInformation, kRunFailedText);
}

// The error reports are written only when there is something to add: runs that log no error
// leave the file as it was (the same file, never replaced), a missing file is still made, and
// a later error is still appended to it.
TEST_F(TaskHostDataFiles, OnlyErrorsRewriteTheErrorReports) {
    const std::string path = temp_.Path() + "Logs/" + kErrorReportsFileName;
    const auto identity = [&path] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        return std::pair(st.st_ino, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1000000000LL);
    };
    CDataFileLogStore store;
    std::atomic<bool> fail = false;
    CTaskHost host;
    host.SetLogStore(&store);
    host.SetTaskDriver(kTaskExecuteScript, [&](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&,
                                               std::string& errorText) {
        CLogRecord r;
        r.LogID = item.LogKey.load();
        r.CurrentTaskID = item.TaskId();
        if (!fail) {
            AddTaskLog(r, kLogGeneral, "all well");
            return static_cast<int>(kTaskRunSucceeded);
        }
        errorText += AddTaskLog(r, kLogError, "went wrong");
        return static_cast<int>(kTaskRunFailed);
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = ManualTask("script", kTaskExecuteScript);
    auto item = host.AddTask(task);
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(ResetTaskLogFolder(task.ID), 0);
    const auto runOnce = [&] {
        ASSERT_EQ(host.RunTaskNow(item), 1);
        ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
    };

    const auto before = identity();
    runOnce();
    runOnce();
    EXPECT_EQ(identity(), before);
    std::vector<CLogRecord> errors;
    ASSERT_EQ(LoadErrors(errors, path), 0);
    EXPECT_TRUE(errors.empty());

    ASSERT_EQ(::unlink(path.c_str()), 0);
    runOnce();
    ASSERT_EQ(LoadErrors(errors, path), 0);
    EXPECT_TRUE(errors.empty());

    fail = true;
    runOnce();
    host.StopTaskHost();
    ASSERT_EQ(LoadErrors(errors, path), 0);
    std::vector<std::string> texts;
    for (const CLogRecord& r : errors)
        texts.push_back(r.LogInformation);
    EXPECT_EQ(texts, (std::vector<std::string>{"went wrong", kRunFailedText}));
}

// One run of a task at a time per data folder: while another process holds the task's claim
// (a second claim of this process stands in for it: claims are per open file), a run does not
// start. It writes no run log, says who runs the task, and ends as a failed run; once the
// claim is free the task runs.
TEST_F(TaskHostDataFiles, ATaskAnotherProcessRunsDoesNotRunAndSaysWho) {
    CDataFileLogStore store;
    RecordingObserver observer;
    int runs = 0;
    CTaskHost host;
    CTaskRecord task;
    CTaskItemList::ItemPtr item;
    ASSERT_NO_FATAL_FAILURE(StartCountingScripts(host, store, observer, runs, task, item));

    CTaskRunClaim other;
    std::string holder;
    ASSERT_EQ(other.Take(task.ID, holder), kClaimTaken);
    const std::string who = "process " + std::to_string(::getpid()) + ", user ";
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return !observer.Told().empty(); }));
    ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
    EXPECT_EQ(runs, 0);
    EXPECT_THAT(observer.Told().front(), ::testing::HasSubstr(" refused: "));
    EXPECT_THAT(observer.Told().front(), ::testing::HasSubstr(who));
    ASSERT_TRUE(WaitUntil([&] { return observer.ShownTexts(task.ID).size() == 1; }));
    EXPECT_THAT(observer.ShownTexts(task.ID).front(),
                ::testing::StartsWith("The task is already running in another process: "));
    EXPECT_EQ(CountLogFileItems(task.ID), 0);

    other.Release();
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return runs == 1 && item->RunState.load() == kTaskStopped; }));
    EXPECT_EQ(CountLogFileItems(task.ID), 1);
    host.StopAllTasks();
    host.StopTaskHost();
}

// A claim that cannot be taken is no claim: its file replaced by a link, a FIFO or a folder
// refuses the run, naming the file and why (a FIFO is never waited on), as a claim another
// process holds does; the run writes no run log and ends as a failed run. Mended, it runs.
TEST_F(TaskHostDataFiles, AClaimThatCannotBeTakenRefusesTheRunAndSaysWhy) {
    CDataFileLogStore store;
    RecordingObserver observer;
    int runs = 0;
    CTaskHost host;
    CTaskRecord task;
    CTaskItemList::ItemPtr item;
    ASSERT_NO_FATAL_FAILURE(StartCountingScripts(host, store, observer, runs, task, item));
    const std::string runs_ = g_DataFolder.Get() + kRunsFolderName;
    ASSERT_EQ(CreateDataFolder(runs_), 0);
    const std::string lock = runs_ + std::to_string(task.ID) + ".lock";
    testsupport::WriteBytes(runs_ + "target", "");
    const struct {
        const char* what;
        std::function<int()> make;
        std::string why;
    } cases[] = {
        {"a link", [&] { return ::symlink((runs_ + "target").c_str(), lock.c_str()); },
         "the lock file " + lock +
             " is a symbolic link, and no link is followed there (remove "
             "it)"},
        {"a FIFO", [&] { return ::mkfifo(lock.c_str(), 0600); },
         "the lock file " + lock + " is not a regular file (remove it)"},
        {"a folder", [&] { return ::mkdir(lock.c_str(), 0700); },
         "the lock file " + lock + " is not a regular file (remove it)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(lock.c_str());
        ::rmdir(lock.c_str());
        ASSERT_EQ(c.make(), 0);
        CTaskRunClaim claim;
        std::string told;
        EXPECT_EQ(claim.Take(task.ID, told), kClaimRefused);
        EXPECT_EQ(told, c.why);

        const size_t before = observer.Told().size();
        ASSERT_EQ(host.RunTaskNow(item), 1);
        ASSERT_TRUE(WaitUntil([&] { return observer.Told().size() == before + 1; }));
        ASSERT_TRUE(WaitUntil([&] { return item->RunState.load() == kTaskStopped; }));
        EXPECT_EQ(runs, 0);
        EXPECT_EQ(observer.Told().back(),
                  std::to_string(task.ID) + " refused: the task's run cannot be claimed: " + c.why);
        ASSERT_TRUE(WaitUntil([&] { return observer.ShownTexts(task.ID).size() == before + 1; }));
        EXPECT_EQ(observer.ShownTexts(task.ID).back(),
                  "The task's run cannot be claimed: " + c.why + ".");
        EXPECT_EQ(CountLogFileItems(task.ID), 0);
    }
    ::rmdir(lock.c_str());
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return runs == 1 && item->RunState.load() == kTaskStopped; }));
    host.StopAllTasks();
    host.StopTaskHost();
}

// Each run's start and how it ended are in the data folder's task list as soon as the task
// shows stopped, however the run ended: what another process (or the next start) reads.
TEST_F(TaskHostDataFiles, EachRunsEndIsInTheTaskListHoweverItEnded) {
    CDataFileLogStore store;
    std::atomic<int> next{kTaskRunSucceeded};
    std::atomic<bool> logsError{false};
    std::atomic<bool> waiting{false};
    CTaskHost host;
    host.SetLogStore(&store);
    host.SetTaskDriver(kTaskExecuteScript, [&](CTaskListItem& item, CTaskHost&,
                                               CTaskWorkerParam& run, std::string& errorText) {
        if (logsError) {
            CLogRecord r;
            r.LogID = item.LogKey.load();
            r.CurrentTaskID = item.TaskId();
            errorText += AddTaskLog(r, kLogError, "a statement failed");
        }
        if (next == kTaskRunCancelled) {
            waiting = true;
            while (!run.StopRequested())
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return next.load();
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = ManualTask("script", kTaskExecuteScript);
    CTaskItemList::ItemPtr item;
    ASSERT_NO_FATAL_FAILURE(AddStoredTask(host, task, item));
    const std::string list = temp_.Path() + kTaskListFileName;

    struct Case {
        int driver;
        bool errors;
        int32_t stored;
    };
    for (const Case& c : {Case{kTaskRunFailed, true, kLastRunFailed},
                          Case{kTaskRunSucceeded, true, kLastRunWithErrors},
                          Case{kTaskRunCancelled, false, kLastRunStopped},
                          Case{kTaskRunSucceeded, false, kLastRunSucceeded}}) {
        SCOPED_TRACE(c.stored);
        next = c.driver;
        logsError = c.errors;
        ASSERT_EQ(host.RunTaskNow(item), 1);
        if (c.driver == kTaskRunCancelled) {
            ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
            ASSERT_EQ(host.StopTask(item), 1);
        }
        ASSERT_TRUE(WaitUntil([&] {
            return item->RunState.load() == kTaskStopped && item->WorkerParam.load() == nullptr;
        }));
        std::vector<CTaskRecord> stored;
        ASSERT_EQ(LoadTaskList(list, stored), 0);
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].LastRunResult, c.stored);
        EXPECT_EQ(stored[0].LastRunTime, item->GetTask().LastRunTime);
        EXPECT_GT(stored[0].LastRunTime, 0);
        // A run that ended leaves no note of itself: it is never taken for one cut off.
        EXPECT_FALSE(CTaskRunClaim::RunNoted(task.ID));
    }
    host.StopTaskHost();
}

// A process that dies in the middle of a run frees the run's claim and leaves its note (a claim
// released without NoteRunEnded stands in for it). The next sight of the task marks that run:
// a start (MarkCutOffRuns) or the task's next run. A run whose claim is still held goes on
// elsewhere and is left alone.
TEST_F(TaskHostDataFiles, ARunWhoseProcessDiedIsMarkedWhenItsTaskIsNextSeen) {
    CDataFileLogStore store;
    CTaskHost host;
    host.SetLogStore(&store);
    host.SetTaskDriver(kTaskExecuteScript,
                       [](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
                           return static_cast<int>(kTaskRunSucceeded);
                       });
    CTaskRecord task = ManualTask("script", kTaskExecuteScript);
    CTaskItemList::ItemPtr item;
    ASSERT_NO_FATAL_FAILURE(AddStoredTask(host, task, item));
    const std::string list = temp_.Path() + kTaskListFileName;

    // A run that began at 1000, wrote "Running..." and died.
    const auto dieInARun = [&](CTaskRunClaim& claim) {
        std::string holder;
        ASSERT_EQ(claim.Take(task.ID, holder), kClaimTaken);
        ASSERT_EQ(StartRunLog(item->LogKey.load(), task.ID), 1);
        CLogRecord running;
        running.LogID = item->LogKey.load();
        running.CurrentTaskID = task.ID;
        running.LogInformation = "Running...";
        ASSERT_EQ(AppendLogEntries({running}, task.ID), 0);
        claim.NoteRunBegun(1000, item->GetTask().LogFileName);
    };
    const std::string cutOffText = kRunCutOffText;
    const std::string cutOff = cutOffText.substr(0, cutOffText.find("%s"));
    const auto endsCutOff = [&](const std::string& tail) {
        const std::vector<std::string> texts = RunLogTexts(tail);
        return texts.size() == 3 && texts[0] == "Running..." &&
               texts[1].rfind(cutOff + ::program_invocation_short_name + ", process " +
                                  std::to_string(::getpid()) + ", user ",
                              0) == 0 &&
               texts[2] == kRunFailedText;
    };

    // Each cut run's two error records are error reports once, in the file and for the user
    // interface, however its end was found.
    const auto reportedTexts = [&] {
        std::vector<CLogRecord> reports;
        EXPECT_EQ(LoadErrors(reports, temp_.Path() + "Logs/" + kErrorReportsFileName), 0);
        std::vector<std::string> texts;
        for (const CLogRecord& r : reports) {
            EXPECT_EQ(r.CurrentTaskID, task.ID);
            texts.push_back(r.LogInformation.substr(0, cutOff.size()));
        }
        return texts;
    };
    const auto shownErrors = [] {
        size_t errors = 0;
        CLogRecord record;
        while (LogViewQueue.PopOldest(record) != kQueueEmpty)
            errors += record.LogType == kLogError ? 1 : 0;
        return errors;
    };
    const std::string failed = std::string(kRunFailedText).substr(0, cutOff.size());

    CTaskRunClaim live;
    ASSERT_NO_FATAL_FAILURE(dieInARun(live));
    const std::string first = item->GetTask().LogFileName;
    EXPECT_EQ(MarkCutOffRuns(g_TaskItemList), 0);  // its process still runs it
    live.Release();
    EXPECT_EQ(MarkCutOffRuns(g_TaskItemList), 1);
    EXPECT_TRUE(endsCutOff(first));
    EXPECT_EQ(MarkCutOffRuns(g_TaskItemList), 0);  // once
    EXPECT_THAT(reportedTexts(), ::testing::ElementsAre(cutOff, failed));
    EXPECT_EQ(shownErrors(), 2u);
    EXPECT_EQ(item->GetTask().LastRunResult, kLastRunFailed);
    EXPECT_EQ(item->GetTask().LastRunTime, 1000);
    std::vector<CTaskRecord> stored;
    ASSERT_EQ(LoadTaskList(list, stored), 0);
    EXPECT_EQ(stored[0].LastRunResult, kLastRunFailed);
    EXPECT_EQ(stored[0].LastRunTime, 1000);
    CLogIndexEntry entry;
    ASSERT_TRUE(g_LogIndexTable.GetByKey(item->LogKey.load(), entry));
    ASSERT_EQ(entry.Records.size(), 3u);
    EXPECT_EQ(entry.Records.back().LogInformation, kRunFailedText);

    {
        CTaskRunClaim dead;
        ASSERT_NO_FATAL_FAILURE(dieInARun(dead));
    }
    const std::string second = item->GetTask().LogFileName;
    ASSERT_EQ(host.StartTaskHost(), 1);
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] {
        return item->RunState.load() == kTaskStopped && item->WorkerParam.load() == nullptr;
    }));
    host.StopTaskHost();
    EXPECT_TRUE(endsCutOff(second));
    EXPECT_THAT(reportedTexts(), ::testing::ElementsAre(cutOff, failed, cutOff, failed));
    EXPECT_EQ(CountLogFileItems(task.ID), 3);
    ASSERT_EQ(LoadTaskList(list, stored), 0);
    EXPECT_EQ(stored[0].LastRunResult, kLastRunSucceeded);  // the run that followed
    EXPECT_GT(stored[0].LastRunTime, 1000);
}

// A backup run that died leaving a file that something still holds: the cut's mark names the
// file and keeps it; once it is free, the running host's schedule timer removes it, with no
// run of the task and no new start, and the cut run's log says so.
TEST_F(TaskHostDataFiles, AFileACutRunLeftHeldIsRemovedByTheRunningHostOnceFree) {
    CDataFileLogStore store;
    CTaskHost host;
    host.SetLogStore(&store);
    CTaskRecord task = ManualTask("backup", kTaskBackupToFiles);
    const std::string out = temp_.Path() + "out/";
    ASSERT_EQ(CreateDataFolder(out), 0);
    task.BackupFilesOptions.DataToNewPath = out;
    task.BackupFilesOptions.CreateNewFolderStoringFiles = 0;
    CTaskItemList::ItemPtr item;
    ASSERT_NO_FATAL_FAILURE(AddStoredTask(host, task, item));

    // The run began, noted itself and died (its claim released without its end).
    {
        CTaskRunClaim claim;
        std::string holder;
        ASSERT_EQ(claim.Take(task.ID, holder), kClaimTaken);
        ASSERT_EQ(StartRunLog(item->LogKey.load(), task.ID), 1);
        claim.NoteRunBegun(1000, item->GetTask().LogFileName);
    }
    const std::string runLog = item->GetTask().LogFileName;
    const std::string path =
        out + ".a.sql." + std::to_string(task.ID) + "-" + std::to_string(::getpid()) + ".partial";
    testsupport::WriteBytes(path, "-- part of a backup\n");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    EXPECT_EQ(MarkCutOffRuns(g_TaskItemList), 1);
    EXPECT_TRUE(CTaskRunClaim::LeftFilesNoted(task.ID));
    std::vector<std::string> texts = RunLogTexts(runLog);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], FormatRunLog(kCutOffFileKeptText, {path}) + " Device or resource busy.");
    EXPECT_EQ(texts[2], kRunFailedText);
    EXPECT_EQ(::access(path.c_str(), F_OK), 0);

    ASSERT_EQ(host.StartTaskHost(), 1);
    ::close(fd);
    EXPECT_TRUE(WaitUntil([&] { return ::access(path.c_str(), F_OK) != 0; }));
    EXPECT_TRUE(WaitUntil([&] { return !CTaskRunClaim::LeftFilesNoted(task.ID); }));
    host.StopTaskHost();
    texts = RunLogTexts(runLog);
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[3], FormatRunLog(kCutOffFileRemovedText, {path}));
    EXPECT_EQ(item->RunState.load(), kTaskStopped);  // no run of the task did it
    // Looked at once: a later start finds nothing more to say.
    EXPECT_EQ(MarkCutOffRuns(g_TaskItemList), 0);
    EXPECT_EQ(RunLogTexts(runLog).size(), 4u);
}

}  // namespace
