#pragma once
// Fakes and helpers for the task host's tests: an observer and a log store that record what
// the host tells them, and a wait for a condition with a bound.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "datafiles/RecordQueue.h"
#include "support/LogQueues.h"
#include "tasks/host/TaskHost.h"
#include "tasks/host/TaskLog.h"

namespace taskhosttest {

inline bool WaitUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(15)) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using testsupport::DrainLogQueues;
using testsupport::DrainQueue;

// Counts the notifications; drains LogViewQueue on each logs-changed call, as the task list
// does, and keeps what it took.
class RecordingObserver : public CTaskHostObserver {
  public:
    void OnTaskStatusChanged() override { ++statusCalls; }
    void OnTaskLogsChanged() override {
        ++logsCalls;
        CLogRecord r;
        for (;;) {
            const int rc = LogViewQueue.PopOldest(r);
            if (rc == kQueueEmpty)
                break;
            std::lock_guard lock(mutex);
            shown.push_back(r);
            if (rc == kQueueBatchEnd)
                break;
        }
    }
    void OnTaskRunStarted(int32_t taskId, int32_t logKey) override {
        std::lock_guard lock(mutex);
        runsStarted.push_back({taskId, logKey});
    }
    void OnTaskRunRefused(int32_t taskId, const std::string& why) override {
        std::lock_guard lock(mutex);
        told.push_back(std::to_string(taskId) + " refused: " + why);
    }
    void OnTaskRunLogLost(int32_t taskId, const std::string& why) override {
        std::lock_guard lock(mutex);
        told.push_back(std::to_string(taskId) + " lost: " + why);
    }
    void OnServiceTaskRefused(int32_t taskId, const std::string& why) override {
        std::lock_guard lock(mutex);
        told.push_back(std::to_string(taskId) + " not sent: " + why);
    }
    std::vector<std::string> Told() {
        std::lock_guard lock(mutex);
        return told;
    }
    // The texts of the records shown for task `taskId`, oldest first.
    std::vector<std::string> ShownTexts(int32_t taskId) {
        std::lock_guard lock(mutex);
        std::vector<std::string> texts;
        for (const CLogRecord& r : shown) {
            if (r.CurrentTaskID == taskId)
                texts.push_back(r.LogInformation);
        }
        return texts;
    }

    std::atomic<int> statusCalls{0};
    std::atomic<int> logsCalls{0};
    std::mutex mutex;
    std::vector<CLogRecord> shown;                         // guarded by mutex
    std::vector<std::pair<int32_t, int32_t>> runsStarted;  // guarded by mutex
    std::vector<std::string> told;                         // guarded by mutex
};

// Keeps the run-log and error-report calls as lines: "start <task> <key>", "<task>: <text>"
// and "error: <text>". With `failure` set, no run log is made and no record is written: the
// calls fail with that text (and keep no line).
class RecordingStore : public CTaskLogStore {
  public:
    int StartRunLog(int32_t logKey, int32_t taskId) override {
        if (!failure.empty())
            return 0;
        Add("start " + std::to_string(taskId) + " " + std::to_string(logKey));
        return 1;
    }
    int AppendErrors(const std::vector<CLogRecord>& errors) override {
        for (const CLogRecord& r : errors)
            Add("error: " + r.LogInformation);
        return 0;
    }
    int AppendLogEntries(const std::vector<CLogRecord>& records, int32_t taskId,
                         std::string& why) override {
        if (!failure.empty()) {
            why = failure;
            return -1;
        }
        for (const CLogRecord& r : records) {
            EXPECT_EQ(r.CurrentTaskID, taskId);
            Add(std::to_string(taskId) + ": " + r.LogInformation);
        }
        return 0;
    }
    std::vector<std::string> Lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    // The records of task `taskId`'s runs, without the "<task>: " in front.
    std::vector<std::string> TextsOf(int32_t taskId) {
        const std::string id = std::to_string(taskId) + ": ";
        std::vector<std::string> texts;
        for (const std::string& l : Lines()) {
            if (l.rfind(id, 0) == 0)
                texts.push_back(l.substr(id.size()));
        }
        return texts;
    }
    bool Has(const std::string& line) {
        for (const std::string& l : Lines()) {
            if (l == line)
                return true;
        }
        return false;
    }

    std::string failure;  // set before the host runs

  private:
    void Add(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A task that runs by hand, of the given type.
inline CTaskRecord ManualTask(const std::string& name, int32_t type) {
    CTaskRecord t;
    t.Name = name;
    t.Type = type;
    return t;
}

// Logs a general record for the task of `item`.
inline void LogFor(CTaskListItem& item, const std::string& text) {
    CLogRecord r;
    r.LogID = item.LogKey.load();
    r.CurrentTaskID = item.TaskId();
    AddTaskLog(r, kLogGeneral, text);
}

}  // namespace taskhosttest
