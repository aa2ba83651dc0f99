#include "tasks/host/TaskHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <thread>

#include "engine/sql/SqlScriptParser.h"
#include "model/TimeHelpers.h"
#include "support/TaskHostFakes.h"
#include "tasks/drivers/TaskScripts.h"
#include "tasks/host/NextRunTime.h"
#include "tasks/host/TaskLog.h"

namespace {

using namespace taskhosttest;
using namespace std::chrono_literals;

constexpr int32_t kTestType = kTaskExecuteScript;

class TaskHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        DrainLogQueues();
        host.SetLogStore(&store);
    }
    void TearDown() override {
        host.StopAllTasks();
        host.StopTaskHost();
        DrainLogQueues();
    }

    CTaskItemList::ItemPtr Add(CTaskRecord task) { return host.AddTask(task); }

    bool Stopped(const CTaskItemList::ItemPtr& item) {
        return item->RunState.load() == kTaskStopped && item->ThreadId.load() == 0 &&
               item->WorkerParam.load() == nullptr;
    }

    // Declared before the host: they outlive it.
    CTaskItemList list;
    RecordingStore store;
    RecordingObserver observer;
    CTaskHost host{list};
};

TEST_F(TaskHostTest, ARunWithoutAnObserverEndsStoppedWithItsRecordsWritten) {
    std::atomic<int> driverRuns{0};
    host.SetTaskDriver(kTestType,
                       [&](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string&) {
                           EXPECT_EQ(item.RunState.load(), kTaskRunning);
                           LogFor(item, "working");
                           ++driverRuns;
                           return static_cast<int>(kTaskRunSucceeded);
                       });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(ManualTask("one", kTestType));
    item->LogKey = 3;
    const int64_t before = static_cast<int64_t>(std::time(nullptr));

    ASSERT_EQ(host.RunTaskNow(item), 1);
    EXPECT_NE(item->ThreadId.load(), 0u);
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));

    EXPECT_EQ(driverRuns, 1);
    EXPECT_GE(item->GetTask().LastRunTime, before);
    EXPECT_EQ(store.Lines(), (std::vector<std::string>{"start 0 3", "0: Running...", "0: working",
                                                       "0: Finished."}));
    // The view queue was drained by the host itself, so the worker did not wait forever.
    EXPECT_EQ(LogViewQueue.PeekOldestTime(), 0);
    EXPECT_EQ(LogFileQueue.PeekOldestTime(), 0);

    // A finished task starts again.
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    EXPECT_EQ(driverRuns, 2);
}

// A task shown stopped runs again when asked at once: its worker has let go of it by then, so
// the request never finds the ended run's worker still there and is never refused.
TEST_F(TaskHostTest, ATaskShownStoppedRunsAgainAtOnce) {
    std::atomic<int> driverRuns{0};
    host.SetTaskDriver(kTestType, [&](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
        ++driverRuns;
        return static_cast<int>(kTaskRunSucceeded);
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(ManualTask("again", kTestType));
    constexpr int kRuns = 100;
    for (int round = 1; round <= kRuns; ++round) {
        ASSERT_EQ(host.RunTaskNow(item), 1) << "run " << round;
        // Asked the moment it shows stopped, as a click on a task that just ended would.
        const auto end = std::chrono::steady_clock::now() + 15s;
        while (item->RunState.load() != kTaskStopped)
            ASSERT_LT(std::chrono::steady_clock::now(), end) << "run " << round;
    }
    EXPECT_EQ(driverRuns, kRuns);
}

// A run whose records its run log cannot keep (a full or read-only data folder) says so at its
// end, in a record that is shown and never stored, and tells the observer; once, with the
// first reason. The next run starts with a clean slate.
TEST_F(TaskHostTest, ARunLogThatCannotBeWrittenIsToldAtTheRunsEnd) {
    const std::string failure = "Failed to write the run log in \"/d/Logs/0/\"! No space left.";
    host.SetObserver(&observer);
    host.SetTaskDriver(kTestType,
                       [&](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string&) {
                           LogFor(item, "working");
                           return static_cast<int>(kTaskRunSucceeded);
                       });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(ManualTask("one", kTestType));
    store.failure = failure;
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    const std::vector<std::string> run = {"Running...", "working", "Finished.", failure};
    ASSERT_TRUE(WaitUntil([&] { return observer.ShownTexts(0) == run; }))
        << ::testing::PrintToString(observer.ShownTexts(0));
    EXPECT_EQ(observer.shown.back().LogType, kLogError);
    EXPECT_EQ(observer.Told(), std::vector<std::string>{"0 lost: " + failure});
    EXPECT_TRUE(store.Lines().empty());

    store.failure.clear();
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    EXPECT_EQ(store.TextsOf(0), (std::vector<std::string>{"Running...", "working", "Finished."}));
    EXPECT_EQ(observer.Told().size(), 1u);
}

// A log writer that stops inside the write of the batch that holds "Finished." until it is let
// go, and a view that takes nothing off its queue while it holds.
class GatedStore : public RecordingStore {
  public:
    int AppendLogEntries(const std::vector<CLogRecord>& records, int32_t taskId,
                         std::string& why) override {
        if (!records.empty() && records.back().LogInformation == "Finished.") {
            std::unique_lock lock(mutex_);
            reached_ = true;
            open_.wait(lock, [this] { return opened_; });
        }
        return RecordingStore::AppendLogEntries(records, taskId, why);
    }
    bool Reached() {
        std::lock_guard lock(mutex_);
        return reached_;
    }
    void Open() {
        {
            std::lock_guard lock(mutex_);
            opened_ = true;
        }
        open_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool reached_ = false;  // guarded by mutex_
    bool opened_ = false;   // guarded by mutex_
};

class HoldingObserver : public RecordingObserver {
  public:
    void OnTaskLogsChanged() override {
        if (!hold)
            RecordingObserver::OnTaskLogsChanged();
    }
    std::atomic<bool> hold{false};
};

class TaskHostRunEndTest : public TaskHostTest {
  protected:
    void TearDown() override {
        gated.Open();  // a failed test must not leave the log writer waiting
        holding.hold = false;
        TaskHostTest::TearDown();
    }
    GatedStore gated;
    HoldingObserver holding;
};

// The worker reports the run ended only once every record of the run, "Finished." the last,
// is written and has left the view's queue. A log writer still writing the last batch keeps
// the first run going, a view that has not taken the records yet the second; once through,
// each run ends with its whole run log on disk.
TEST_F(TaskHostRunEndTest, ARunEndsOnlyOnceItsRecordsAreWrittenAndShown) {
    host.SetLogStore(&gated);
    host.SetObserver(&holding);
    host.SetTaskDriver(kTestType,
                       [&](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string&) {
                           LogFor(item, "working");
                           return static_cast<int>(kTaskRunSucceeded);
                       });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(ManualTask("watched", kTestType));
    const std::vector<std::string> run = {"0: Running...", "0: working", "0: Finished."};

    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return gated.Reached(); }));
    std::this_thread::sleep_for(100ms);  // a worker that ends too soon has ended by now
    EXPECT_EQ(item->RunState.load(), kTaskRunning);
    gated.Open();
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    std::vector<std::string> lines = {"start 0 0"};
    lines.insert(lines.end(), run.begin(), run.end());
    EXPECT_EQ(gated.Lines(), lines);

    holding.hold = true;
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return gated.Lines().size() == 2 * lines.size(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(item->RunState.load(), kTaskRunning);  // written, but not taken by the view
    holding.hold = false;
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    std::lock_guard lock(holding.mutex);
    ASSERT_EQ(holding.shown.size(), 2 * run.size());
    EXPECT_EQ(holding.shown.back().LogInformation, "Finished.");
}

TEST_F(TaskHostTest, EveryTypeRunsItsOwnDriverAndUnknownTypesRunNothing) {
    host.SetObserver(&observer);
    ASSERT_EQ(host.StartTaskHost(), 1);
    // The last type to get its driver: a task that selects nothing fails in it, before it
    // reaches a server.
    auto copy = Add(ManualTask("copy", kTaskRestoreFromDatabase));
    auto unknown = Add(ManualTask("unknown", 42));
    ASSERT_EQ(host.RunTaskNow(copy), 1);
    ASSERT_EQ(host.RunTaskNow(unknown), 1);
    ASSERT_TRUE(WaitUntil([&] { return Stopped(copy) && Stopped(unknown); }));

    const std::string error = "Failed to get any databases in the restore queue!";
    EXPECT_EQ(MissingDriverText(kTaskRestoreFromDatabase),
              "Tasks of the type \"Restore from the other database\" cannot run: the program has "
              "no driver for them.");
    std::vector<std::string> errors;
    for (const std::string& line : store.Lines()) {
        if (line.rfind("error: ", 0) == 0)
            errors.push_back(line.substr(7));
    }
    EXPECT_EQ(store.TextsOf(0),
              (std::vector<std::string>{"Running...", error, "Finished.", kRunFailedText}));
    EXPECT_EQ(store.TextsOf(1), (std::vector<std::string>{"Running...", "Finished."}));
    EXPECT_EQ(errors, (std::vector<std::string>{error, kRunFailedText}));
    std::lock_guard lock(observer.mutex);
    EXPECT_EQ(observer.runsStarted.size(), 2u);
    EXPECT_GE(observer.shown.size(), 5u);
}

// Every run leaves how it ended with its task, for the task list to show: a run that logged
// errors and went on is told apart from a clean one, a stopped one from both; a failed run's
// log ends in an error record after "Finished.".
TEST_F(TaskHostTest, EachRunKeepsHowItEnded) {
    const struct {
        const char* name;
        int result;
        bool logsError;
        int32_t ended;
        std::vector<std::string> texts;
    } cases[] = {
        {"clean", kTaskRunSucceeded, false, kLastRunSucceeded, {"Running...", "Finished."}},
        {"went on past an error",
         kTaskRunSucceeded,
         true,
         kLastRunWithErrors,
         {"Running...", "skipped", "Finished."}},
        {"failed",
         kTaskRunFailed,
         true,
         kLastRunFailed,
         {"Running...", "skipped", "Finished.", kRunFailedText}},
        {"stopped", kTaskRunCancelled, false, kLastRunStopped, {"Running..."}},
    };
    std::atomic<int> next{0};
    std::atomic<bool> inDriver{false};
    host.SetTaskDriver(kTestType, [&](CTaskListItem& item, CTaskHost&, CTaskWorkerParam& run,
                                      std::string& errorText) {
        const auto& c = cases[next.load()];
        inDriver = true;
        while (c.result == kTaskRunCancelled && !run.StopRequested())
            std::this_thread::sleep_for(1ms);
        if (c.logsError) {
            CLogRecord r;
            r.LogID = item.LogKey.load();
            r.CurrentTaskID = item.TaskId();
            errorText += AddTaskLog(r, kLogError, "skipped");
        }
        return c.result;
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = Add(ManualTask(c.name, kTestType));
        // A stored result from an earlier run is replaced.
        item->WithTask([](CTaskRecord& t) { t.LastRunResult = 42; });
        inDriver = false;
        ASSERT_EQ(host.RunTaskNow(item), 1);
        if (c.result == kTaskRunCancelled) {
            ASSERT_TRUE(WaitUntil([&] { return inDriver.load(); }));
            EXPECT_EQ(host.StopTask(item), 1);
        }
        ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
        EXPECT_EQ(item->GetTask().LastRunResult, c.ended);
        // A stopped run's records are written after its worker has gone.
        WaitUntil([&] { return store.TextsOf(item->TaskId()).size() >= c.texts.size(); });
        EXPECT_EQ(store.TextsOf(item->TaskId()), c.texts);
        ++next;
    }
}

TEST_F(TaskHostTest, TasksThatMayNotRunAreNotStarted) {
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord deleted = ManualTask("deleted", kTestType);
    deleted.Deleted = 1;
    CTaskRecord disabled = ManualTask("disabled", kTestType);
    disabled.Enable = 0;
    auto d = Add(deleted);
    auto e = Add(disabled);
    auto manual = Add(ManualTask("manual", kTestType));
    for (const auto& item : {d, e}) {
        EXPECT_EQ(host.StartTask(item, 1), 0);
        EXPECT_EQ(host.RunTaskNow(item), 0);
        EXPECT_EQ(item->RunState.load(), kTaskStopped);
    }
    EXPECT_EQ(host.StartTask(manual, 0), 0);  // not scheduled
    EXPECT_EQ(manual->RunState.load(), kTaskStopped);
    EXPECT_EQ(host.StopTask(manual), 0);  // nothing to stop
}

// A driver that runs until its run is asked to stop, the way a driver blocked in a
// statement ends when its session is cut.
int RunUntilStopped(CTaskListItem& item, CTaskHost&, CTaskWorkerParam& run, std::string&) {
    while (!run.StopRequested())
        std::this_thread::sleep_for(5ms);
    LogFor(item, "User cancel.");
    return kTaskRunCancelled;
}

TEST_F(TaskHostTest, StopEndsTheRunWithoutFinishedAndTheTaskRunsAgain) {
    host.SetObserver(&observer);
    host.SetTaskDriver(kTestType, RunUntilStopped);
    ASSERT_EQ(host.StartTaskHost(), 1);
    CTaskRecord task = ManualTask("stoppable", kTestType);
    task.UseScheduler = 1;
    task.SchedulerData.SchedulerType = kScheduleDaily;
    task.SchedulerData.BeginDate = static_cast<int64_t>(std::time(nullptr));
    auto item = Add(task);
    EXPECT_GT(item->NextRun.load(), 0);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const size_t before = store.Lines().size();
        ASSERT_EQ(host.StartTask(item, 1), 1);
        EXPECT_EQ(host.StartTask(item, 0), 0);  // its worker still runs
        ASSERT_TRUE(WaitUntil([&] { return store.Lines().size() > before + 1; }));
        EXPECT_EQ(store.Lines()[before + 1], "0: Running...");
        EXPECT_EQ(item->RunState.load(), kTaskRunning);
        EXPECT_EQ(host.RunTaskNow(item), 0);
        item->NextRun = 0;

        const auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(host.StopTask(item), 1);
        EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
        EXPECT_TRUE(Stopped(item));
        EXPECT_EQ(item->Progress.load(), 0);
        EXPECT_GT(item->NextRun.load(), 0);  // computed again
        ASSERT_TRUE(WaitUntil([&] { return store.Has("0: User cancel."); }));
    }
    std::this_thread::sleep_for(500ms);
    for (const std::string& line : store.Lines())
        EXPECT_NE(line, "0: Finished.");
}

// A worker that does not end within the stop's bound is never killed: StopTask gives 0, and
// the stop completes when the worker ends.
TEST_F(TaskHostTest, AWorkerThatDoesNotEndInTimeIsStoppedWhenItEnds) {
    std::atomic<bool> release{false};
    host.SetTaskDriver(kTestType, [&](CTaskListItem&, CTaskHost&, CTaskWorkerParam&, std::string&) {
        while (!release)
            std::this_thread::sleep_for(5ms);
        return static_cast<int>(kTaskRunCancelled);
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(ManualTask("stubborn", kTestType));
    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return store.Has("0: Running..."); }));

    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(host.StopTask(item), 0);
    const auto waited = std::chrono::steady_clock::now() - t0;
    EXPECT_GE(waited, 2400ms);
    EXPECT_LT(waited, 3500ms);
    EXPECT_EQ(item->RunState.load(), kTaskRunning);
    EXPECT_EQ(host.StartTask(item, 1), 0);  // still its worker's

    release = true;
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    ASSERT_EQ(host.RunTaskNow(item), 1);  // and free to run again
    EXPECT_EQ(host.StopTask(item), 1);
}

TEST_F(TaskHostTest, LogRecordsOfOneCycleGiveOneNotification) {
    host.SetObserver(&observer);
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(ManualTask("chatty", kTestType));

    // Right after a notification the notifier sleeps out its cycle: the records below come
    // within that one cycle.
    SignalStatusChanged();
    ASSERT_TRUE(WaitUntil([&] { return observer.statusCalls == 1; }));
    for (int i = 0; i < 100; ++i)
        LogFor(*item, "record " + std::to_string(i));
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(observer.logsCalls, 1);
    EXPECT_EQ(observer.statusCalls, 1);
    std::lock_guard lock(observer.mutex);
    ASSERT_EQ(observer.shown.size(), 100u);
    EXPECT_EQ(observer.shown.back().LogInformation, "record 99");
    EXPECT_TRUE(store.Has("0: record 99"));
}

TEST_F(TaskHostTest, RecordsStillQueuedWhenTheHostStopsAreWritten) {
    ASSERT_EQ(host.StartTaskHost(), 1);
    CLogRecord r;
    r.CurrentTaskID = 4;
    r.LogInformation = "late";
    LogFileQueue.Push(r);  // queued, nobody woke the writer
    host.StopTaskHost();
    EXPECT_EQ(store.Lines(), std::vector<std::string>{"4: late"});
}

TEST(TaskLogTest, AddTaskLogQueuesTwoCopiesAndFormatsErrors) {
    DrainLogQueues();
    CLogRecord r;
    r.LogID = 2;
    r.CurrentTaskID = 9;
    EXPECT_EQ(AddTaskLog(r, kLogGeneral, "plain"), "");
    const std::string line = AddTaskLog(r, kLogError, "broken");
    EXPECT_EQ(r.LogType, kLogError);
    EXPECT_EQ(r.LogInformation, "broken");
    const CSystemOptions options = g_SystemOptions.Snapshot();
    EXPECT_EQ(line, "[" + FormatLocalDateTime(r.Date, options.DataFormat, options.TimeFormat) +
                        "]\t\tbroken\r\n");
    CLogRecord out;
    for (CRecordQueue* q : {&LogFileQueue, &LogViewQueue}) {
        ASSERT_EQ(q->PopOldest(out), kQueueMoreInBatch);
        EXPECT_EQ(out.LogInformation, "plain");
        ASSERT_EQ(q->PopOldest(out), kQueueBatchEnd);
        EXPECT_EQ(out, r);
    }
}

TEST(TaskLogTest, ShortenNameKeepsAHundredCharacters) {
    const std::string hundred(100, 'x');
    EXPECT_EQ(ShortenName(hundred), hundred);
    EXPECT_EQ(ShortenName(hundred + "y"), std::string(97, 'x') + "...");
    std::string wide;
    for (int i = 0; i < 101; ++i)
        wide += "\xc3\xa9";  // é: counted as one character
    std::string expected;
    for (int i = 0; i < 97; ++i)
        expected += "\xc3\xa9";
    EXPECT_EQ(ShortenName(wide), expected + "...");
    EXPECT_EQ(ShortenName(wide.substr(0, 200)), wide.substr(0, 200));
}

// A statement in a run log is its flattened form shortened; a long one is flattened only as
// far as the shortened form reaches, which must show the same (a statement of hundreds of
// megabytes was flattened whole for its hundred characters).
TEST(TaskLogTest, ShortenStatementShowsWhatTheWholeStatementFlattenedShows) {
    std::string wide = "a";
    for (int i = 0; i < 3000; ++i)
        wide += "\xc3\xa9";  // a UTF-8 sequence falls across the first 4096 bytes
    const std::vector<std::string> statements = {
        "INSERT INTO t VALUES ('" + std::string(5000, 'x') + "')",
        "  \r\n\r\nSELECT\r\n  a,\r\n  b " + std::string(5000, 'y'),
        std::string(5000, ' ') + "SELECT 1",  // its beginning shows nothing
        std::string(4094, ' ') + "\r\nSELECT 2 " + std::string(200, 'z'),
        "INSERT INTO t VALUES ('a\nb\r\nc', '" + std::string(5000, 'q') + "')",
        "SELECT 1 -- a comment\n, 2 # another\n" + std::string(5000, ','),
        wide,
        "SELECT 3",
    };
    for (const std::string& statement : statements) {
        SCOPED_TRACE(statement.substr(0, 40));
        EXPECT_EQ(ShortenStatement(statement), ShortenName(NormalizeSqlText(statement)));
    }
}

// ---- Task list operations

TEST_F(TaskHostTest, AddTaskNumbersTasks) {
    struct Case {
        int32_t given;
        int32_t expected;
    };
    // -1, 5, -1 give 0, 5, 6; an id below the counter is kept; ids the list cannot take
    // (already there, beyond kMaxTaskId) get the next free number.
    const Case cases[] = {{-1, 0}, {5, 5}, {-1, 6}, {3, 3}, {-1, 7}, {5, 8}, {kMaxTaskId + 1, 9},
                          {-7, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        CTaskRecord task = ManualTask("t", kTestType);
        task.ID = c.given;
        auto item = host.AddTask(task);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(task.ID, c.expected);
        EXPECT_EQ(item->TaskId(), c.expected);
        EXPECT_EQ(list.FindTaskItem(c.expected), item);
    }
    EXPECT_EQ(list.Count(), std::size(cases));
    // The counter itself beyond the index: nothing can be numbered any more.
    CTaskRecord last = ManualTask("last", kTestType);
    last.ID = kMaxTaskId;
    ASSERT_NE(host.AddTask(last), nullptr);
    CTaskRecord none = ManualTask("none", kTestType);
    EXPECT_EQ(host.AddTask(none), nullptr);
}

TEST_F(TaskHostTest, ComputeNextRunStoresTheScheduleOrItsEnd) {
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    CTaskRecord manual = ManualTask("manual", kTestType);
    manual.SchedulerData.SchedulerType = kScheduleDaily;
    manual.SchedulerData.MinutelyHMS = 1234;
    CTaskRecord minutely = ManualTask("minutely", kTestType);
    minutely.UseScheduler = 1;
    minutely.SchedulerData.SchedulerType = kScheduleMinutely;
    minutely.SchedulerData.MinutelyHMS = 1234;
    CTaskRecord daily = ManualTask("daily", kTestType);
    daily.UseScheduler = 1;
    daily.SchedulerData.SchedulerType = kScheduleDaily;
    daily.SchedulerData.BeginDate = now;
    CTaskRecord ended = daily;
    ended.SchedulerData.EndType = kScheduleEndsAtDate;
    ended.SchedulerData.EndDate = now - 86400;

    auto m = Add(manual);
    auto mi = Add(minutely);
    auto d = Add(daily);
    auto e = Add(ended);
    EXPECT_EQ(m->NextRun.load(), 0);
    EXPECT_EQ(m->GetTask().SchedulerData.MinutelyHMS, 0);
    EXPECT_EQ(mi->NextRun.load(), 0);
    EXPECT_EQ(mi->GetTask().SchedulerData.MinutelyHMS, 0);
    EXPECT_GE(d->NextRun.load(), now);
    EXPECT_LE(d->NextRun.load(), now + 86400 + 3600);
    EXPECT_EQ(e->NextRun.load(), kNoFurtherRun);
    EXPECT_EQ(host.ComputeNextRun(*e), static_cast<int32_t>(kNoFurtherRun));

    // An edit that ends the schedule shows at once.
    CTaskRecord edited = d->GetTask();
    edited.SchedulerData.EndType = kScheduleEndsAtDate;
    edited.SchedulerData.EndDate = now - 86400;
    host.UpdateTask(d, edited);
    EXPECT_EQ(d->NextRun.load(), kNoFurtherRun);
    EXPECT_EQ(d->GetTask().Name, "daily");
}

TEST_F(TaskHostTest, FindTaskIdByNameCountsLetterCase) {
    Add(ManualTask("Daily", kTestType));
    Add(ManualTask("daily", kTestType));
    EXPECT_EQ(FindTaskIdByName(list, "daily"), 1);
    EXPECT_EQ(FindTaskIdByName(list, "Daily"), 0);
    EXPECT_EQ(FindTaskIdByName(list, "DAILY"), -1);
}

TEST_F(TaskHostTest, RemoveRestorePurgeAndRemoveAll) {
    host.SetTaskDriver(kTestType, RunUntilStopped);
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto a = Add(ManualTask("a", kTestType));
    auto b = Add(ManualTask("b", kTestType));
    auto c = Add(ManualTask("c", kTestType));

    ASSERT_EQ(host.RunTaskNow(a), 1);
    ASSERT_TRUE(WaitUntil([&] { return store.Has("0: Running..."); }));
    EXPECT_EQ(host.RemoveTask(0), 1);  // the run stops before the task moves
    EXPECT_TRUE(Stopped(a));
    EXPECT_EQ(a->GetTask().Deleted, 1);
    EXPECT_EQ(host.RunTaskNow(a), 0);
    EXPECT_EQ(host.RestoreTask(0), 1);
    EXPECT_EQ(a->GetTask().Deleted, 0);

    ASSERT_EQ(host.RunTaskNow(b), 1);
    EXPECT_EQ(host.PurgeTask(1), 1);
    EXPECT_TRUE(Stopped(b));
    EXPECT_EQ(list.FindTaskItem(1), nullptr);
    EXPECT_EQ(list.Count(), 2u);

    ASSERT_EQ(host.RunTaskNow(c), 1);
    EXPECT_EQ(host.RemoveAllTasks(), 1);
    EXPECT_TRUE(Stopped(c));
    EXPECT_EQ(list.Count(), 0u);
    // Ids are not given twice within a run.
    EXPECT_EQ(Add(ManualTask("d", kTestType))->TaskId(), 3);
}

// ---- The service link's seam: while the service runs the tasks, commands go to it.

// A service that numbers the tasks it is given from `next` and lists them in its status
// table, and records what it was sent.
class RecordingLink : public CTaskServiceLink {
  public:
    int NegotiateTaskRole(int32_t& isHost) override {
        isHost = 0;
        return 1;
    }
    int ReleaseTaskRole() override {
        sent.push_back("release");
        return 1;
    }
    bool IsLinkUp() const override { return up; }
    void SendTaskCommand(int32_t code, int32_t taskId, int32_t runOnce) override {
        sent.push_back(std::to_string(code) + " " + std::to_string(taskId) + " " +
                       std::to_string(runOnce));
    }
    void SendTaskRecord(int32_t code, const CTaskRecord& task) override {
        sent.push_back(std::to_string(code) + " task " + std::to_string(task.ID));
        std::lock_guard lock(mutex);
        if (code == kServiceAddTask) {
            CTaskRecord theirs = task;
            theirs.ID = next++;
            tasks[theirs.ID] = theirs;
            ++tables;
        }
    }
    uint64_t LastServiceTable(std::vector<int32_t>& ids) const override {
        std::lock_guard lock(mutex);
        ids.clear();
        for (const auto& [id, task] : tasks)
            ids.push_back(id);
        return tables;
    }
    int ReadServiceTask(int32_t id, CTaskRecord& task, std::string&) override {
        std::lock_guard lock(mutex);
        const auto it = tasks.find(id);
        if (it == tasks.end())
            return 1;
        task = it->second;
        return 0;
    }
    std::vector<std::string> sent;
    bool up = true;
    mutable std::mutex mutex;
    std::map<int32_t, CTaskRecord> tasks;  // guarded by mutex
    int32_t next = 0;                      // guarded by mutex
    uint64_t tables = 1;                   // guarded by mutex
};

// Makes the host the client of `link` for the test's body, and takes the link (and the
// observer) off the host when the body ends, however it ends. Declared after the link, it goes
// before it: a body that stops at a failed assertion must not leave TearDown stopping a host
// that calls into a link that is gone, which crashes or waits for ever on its lock instead of
// failing.
class ServiceClient {
  public:
    ServiceClient(CTaskHost& host, RecordingLink& link) : host_(host) {
        host_.SetServiceLink(&link);
    }
    ~ServiceClient() {
        host_.SetServiceLink(nullptr);
        host_.SetObserver(nullptr);
    }
    ServiceClient(const ServiceClient&) = delete;
    ServiceClient& operator=(const ServiceClient&) = delete;

  private:
    CTaskHost& host_;
};

TEST_F(TaskHostTest, WhileTheServiceRunsTasksCommandsGoToIt) {
    RecordingLink link;
    const ServiceClient client(host, link);
    EXPECT_EQ(host.StartTaskHost(), 0);
    EXPECT_EQ(host.IsHost(), 0);
    auto item = Add(ManualTask("remote", kTestType));
    EXPECT_EQ(host.StartTask(item, 1), 0);
    EXPECT_EQ(host.RunTaskNow(item), 0);
    EXPECT_EQ(host.StopTask(item), 0);
    host.UpdateTask(item, item->GetTask());
    host.RemoveTask(0);
    host.RestoreTask(0);
    host.PurgeTask(0);
    host.RemoveAllTasks();
    EXPECT_EQ(host.StartScheduledTasks(), 0);  // the service follows its own schedules
    host.StopTaskHost();
    EXPECT_EQ(link.sent,
              (std::vector<std::string>{"8 task -1", "1 0 1", "2 0 0", "3 0 0", "9 task 0", "4 0 0",
                                        "5 0 0", "6 0 0", "7 0 0", "release"}));
    EXPECT_EQ(item->RunState.load(), kTaskStopped);
}

// The service numbers the tasks it is given itself: a new task takes the service's id, never
// one of its own count. A task the service holds under its id as another task (or not at all)
// is foreign: no command for it goes out, the observer is told naming both tasks, and the
// service's status of that id is not the task's.
TEST_F(TaskHostTest, AsTheServicesClientATaskIsAddressedOnlyAsTheServiceHoldsIt) {
    RecordingLink link;
    {
        std::lock_guard lock(link.mutex);
        link.next = 3;  // the service gave 0 to 2 before, and deleted them for good
    }
    const ServiceClient client(host, link);
    host.SetObserver(&observer);
    // A task of the task list file that the service holds as another one, added as the
    // start-up loader adds it, before the link is up.
    CTaskRecord loaded = ManualTask("Recovery of shop", kTestType);
    loaded.ID = 1;
    link.up = false;
    auto foreign = Add(loaded);
    ASSERT_NE(foreign, nullptr);
    link.up = true;
    {
        std::lock_guard lock(link.mutex);
        CTaskRecord theirs = ManualTask("bench A", kTaskExecuteScript);
        theirs.ID = 1;
        link.tasks[1] = theirs;
    }
    EXPECT_EQ(host.StartTaskHost(), 0);
    auto ours = Add(ManualTask("new script", kTestType));
    ASSERT_NE(ours, nullptr) << ::testing::PrintToString(observer.Told());
    EXPECT_EQ(ours->TaskId(), 3) << "the id the service gave";
    EXPECT_EQ(host.RunTaskNow(ours), 0);
    EXPECT_EQ(link.sent, (std::vector<std::string>{"8 task -1", "2 3 0"}));

    link.sent.clear();
    EXPECT_EQ(host.RunTaskNow(foreign), 0);
    EXPECT_EQ(host.StartTask(foreign, 1), 0);
    host.PurgeTask(5);  // no such task here: nothing to send
    EXPECT_TRUE(link.sent.empty()) << link.sent.front();
    EXPECT_TRUE(host.IsServiceForeign(1));
    const std::vector<std::string> told = observer.Told();
    ASSERT_FALSE(told.empty());
    EXPECT_NE(told.front().find("\"Recovery of shop\""), std::string::npos) << told.front();
    EXPECT_NE(told.front().find("\"bench A\""), std::string::npos) << told.front();
    EXPECT_FALSE(host.IsServiceForeign(3));
    host.StopTaskHost();
}

// ---- Schedules: a task started by schedule waits for its next run time, runs, and waits
// again. With the real clock and near times, and a clock of the test's where days pass.

// A daily schedule at the local time of day of `at`, from today on.
CTaskRecord DailyTask(const std::string& name, int64_t at) {
    CTaskRecord task = ManualTask(name, kTestType);
    task.UseScheduler = 1;
    task.SchedulerData.SchedulerType = kScheduleDaily;
    task.SchedulerData.DailyHMS = at;
    task.SchedulerData.BeginDate = static_cast<int64_t>(std::time(nullptr));
    return task;
}

class TaskScheduleTest : public TaskHostTest {
  protected:
    void SetUp() override {
        TaskHostTest::SetUp();
        host.SetTaskDriver(
            kTestType, [this](CTaskListItem& item, CTaskHost&, CTaskWorkerParam&, std::string&) {
                LogFor(item, "working");
                ++runs;
                return static_cast<int>(kTaskRunSucceeded);
            });
    }
    bool Waiting(const CTaskItemList::ItemPtr& item) {
        return item->RunState.load() == kTaskWaiting && item->WorkerParam.load() != nullptr;
    }

    std::atomic<int> runs{0};
};

TEST_F(TaskScheduleTest, ADueTaskRunsOnceThenShowsTomorrowsRunAndWaits) {
    ASSERT_EQ(host.StartTaskHost(), 1);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    auto item = Add(DailyTask("soon", now + 3));
    const int64_t due = item->NextRun.load();
    EXPECT_EQ(due, now + 3);

    ASSERT_EQ(host.StartTask(item, 0), 1);
    EXPECT_EQ(host.StartTask(item, 0), 0);  // it waits already
    ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1; }, 30s));
    EXPECT_GE(item->GetTask().LastRunTime, due);
    ASSERT_TRUE(WaitUntil([&] { return Waiting(item) && item->NextRun.load() > due; }, 30s));
    const int64_t next = item->NextRun.load();
    EXPECT_GE(next, due + 86400 - 3600);  // tomorrow, at the same local time
    EXPECT_LE(next, due + 86400 + 3600);
    EXPECT_EQ(store.TextsOf(0), (std::vector<std::string>{"Running...", "working", "Finished."}));
    EXPECT_EQ(runs.load(), 1);
}

// Run now on a waiting task runs one pass and the task waits again for the same time; a stop
// ends the wait at once; an edit that ends the schedule ends the wait too.
TEST_F(TaskScheduleTest, RunNowStopAndAnEditOfAWaitingTask) {
    ASSERT_EQ(host.StartTaskHost(), 1);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    auto item = Add(DailyTask("later", now + 3600));
    ASSERT_EQ(host.StartTask(item, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Waiting(item); }));
    const int64_t due = item->NextRun.load();

    ASSERT_EQ(host.RunTaskNow(item), 1);
    ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1 && Waiting(item); }, 30s));
    EXPECT_EQ(item->NextRun.load(), due);

    EXPECT_EQ(host.StopTask(item), 1);  // within the stop's bound: the wait ended
    EXPECT_TRUE(Stopped(item));
    EXPECT_EQ(item->NextRun.load(), due);

    ASSERT_EQ(host.StartTask(item, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Waiting(item); }));
    CTaskRecord ended = item->GetTask();
    ended.SchedulerData.EndType = kScheduleEndsAtDate;
    ended.SchedulerData.EndDate = now - 60;
    host.UpdateTask(item, ended);
    ASSERT_TRUE(WaitUntil([&] { return Stopped(item); }));
    EXPECT_EQ(item->NextRun.load(), kNoFurtherRun);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(TaskScheduleTest, AScheduleThatEndsLeavesTheTaskStopped) {
    ASSERT_EQ(host.StartTaskHost(), 1);
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    CTaskRecord once = DailyTask("once", now + 2);
    once.SchedulerData.EndType = kScheduleEndsAfterRuns;
    once.SchedulerData.OccurrencesToEnd = 1;
    CTaskRecord over = DailyTask("over", now + 2);
    over.SchedulerData.EndType = kScheduleEndsAtDate;
    over.SchedulerData.EndDate = now - 60;
    auto a = Add(once);
    auto b = Add(over);

    ASSERT_EQ(host.StartTask(b, 0), 1);  // nothing to wait for
    ASSERT_TRUE(WaitUntil([&] { return Stopped(b); }));
    EXPECT_EQ(b->NextRun.load(), kNoFurtherRun);

    ASSERT_EQ(host.StartTask(a, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1 && Stopped(a); }, 30s));
    EXPECT_EQ(a->NextRun.load(), kNoFurtherRun);
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(TaskScheduleTest, StartScheduledTasksStartsTheEnabledScheduledTasks) {
    ASSERT_EQ(host.StartTaskHost(), 1);
    const int64_t later = static_cast<int64_t>(std::time(nullptr)) + 3600;
    CTaskRecord disabled = DailyTask("disabled", later);
    disabled.Enable = 0;
    CTaskRecord deleted = DailyTask("deleted", later);
    deleted.Deleted = 1;
    auto manual = Add(ManualTask("manual", kTestType));
    auto d = Add(disabled);
    auto x = Add(deleted);
    auto scheduled = Add(DailyTask("scheduled", later));

    EXPECT_EQ(host.StartScheduledTasks(), 1);
    ASSERT_TRUE(WaitUntil([&] { return Waiting(scheduled); }));
    for (const auto& item : {manual, d, x})
        EXPECT_TRUE(Stopped(item));
    EXPECT_EQ(host.StartScheduledTasks(), 0);  // it waits already
}

// Due times that passed while the host did not look (the machine slept, the process was busy)
// give one pass, then the next time after the present: never a burst of missed runs.
// A pass that ends while the clock still reads the second it was due in: that time has had its
// pass, the next is the day after.
TEST_F(TaskScheduleTest, APassThatEndsInItsDueSecondIsNotRunAgain) {
    const int64_t start = static_cast<int64_t>(std::time(nullptr));
    std::atomic<int64_t> clock{start};
    std::atomic<int> clockReads{0};
    host.SetClock([&] {
        ++clockReads;
        return clock.load();
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto item = Add(DailyTask("daily", start + 600));
    ASSERT_EQ(host.StartTask(item, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return Waiting(item); }));
    const int64_t due = item->NextRun.load();

    clock = due;
    ASSERT_TRUE(WaitUntil(
        [&] { return runs.load() == 1 && Waiting(item) && item->NextRun.load() > due; }, 30s));
    const int reads = clockReads.load();
    ASSERT_TRUE(WaitUntil([&] { return clockReads.load() >= reads + 2; }, 30s));
    EXPECT_EQ(runs.load(), 1);
    EXPECT_GE(item->NextRun.load(), due + 86400 - 3600);
    EXPECT_LE(item->NextRun.load(), due + 86400 + 3600);
}

TEST_F(TaskScheduleTest, MissedRunTimesGiveOnePass) {
    // At a minute's first second: a pass that starts there must not make its minute due again
    // while the clock still reads that second.
    const int64_t start = static_cast<int64_t>(std::time(nullptr));
    std::atomic<int64_t> clock{start - start % 60};
    std::atomic<int> clockReads{0};
    host.SetClock([&] {
        ++clockReads;
        return clock.load();
    });
    ASSERT_EQ(host.StartTaskHost(), 1);
    auto daily = Add(DailyTask("daily", clock.load() + 600));
    CTaskRecord everyMinute = ManualTask("minutely", kTestType);
    everyMinute.UseScheduler = 1;
    everyMinute.SchedulerData.SchedulerType = kScheduleMinutely;
    everyMinute.SchedulerData.MinutelyMinutes = 1;
    everyMinute.SchedulerData.BeginDate = clock.load();
    auto minutely = Add(everyMinute);

    // A minutely schedule runs its first pass when started, then steps from that pass.
    ASSERT_EQ(host.StartTask(minutely, 0), 1);
    ASSERT_EQ(host.StartTask(daily, 0), 1);
    ASSERT_TRUE(WaitUntil([&] { return runs.load() == 1 && Waiting(minutely); }, 30s));
    ASSERT_TRUE(WaitUntil([&] { return Waiting(daily); }));
    const int64_t anchor = minutely->GetTask().SchedulerData.MinutelyHMS;
    EXPECT_EQ(anchor % 60, 0);
    const int64_t due = daily->NextRun.load();

    // Three days later: one pass each.
    clock += 3 * 86400;
    ASSERT_TRUE(WaitUntil(
        [&] {
            return runs.load() == 3 && Waiting(minutely) && Waiting(daily) &&
                   daily->NextRun.load() > clock.load();
        },
        30s));
    // With both waiting only the schedule timer reads the clock: let it look twice more.
    const int reads = clockReads.load();
    ASSERT_TRUE(WaitUntil([&] { return clockReads.load() >= reads + 2; }, 30s));
    EXPECT_EQ(runs.load(), 3);
    EXPECT_GE(daily->NextRun.load(), due + 3 * 86400 - 3600);
    EXPECT_LE(daily->NextRun.load(), due + 3 * 86400 + 3600);
    EXPECT_EQ(store.TextsOf(0).size(), 3u);
    EXPECT_EQ(store.TextsOf(1).size(), 6u);
    EXPECT_GE(minutely->GetTask().SchedulerData.MinutelyHMS, anchor + 3 * 86400);
}

}  // namespace
