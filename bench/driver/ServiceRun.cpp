#include "ServiceRun.h"

#include <chrono>
#include <cstdio>
#include <string>

#include "model/TaskCodes.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "tasks/host/TaskHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the service may take to start the run it was asked for: it marks the task running
// as soon as it reads the command, and tells within a notifier cycle.
constexpr std::chrono::seconds kStartBound{15};
// How often the stop signal is looked at while no message comes.
constexpr std::chrono::milliseconds kPoll{200};
// How long the run may take to end after the stop was sent before run-task leaves it.
constexpr std::chrono::seconds kStopBound{10};

// One line a record, whatever its text holds (a service of another build may send a text that
// is not yet one line).
void PrintRecordTo(std::FILE* out, const CLogRecord& record) {
    std::fprintf(out, "%s  %s  %s\n", FormatTime("%Y-%m-%d %H:%M:%S", record.Date).c_str(),
                 record.LogType == kLogError ? "error" : "info",
                 ShownRecordText(record.LogInformation).c_str());
    std::fflush(out);
}

}  // namespace

void PrintRunLogRecord(const CLogRecord& record) {
    PrintRecordTo(stdout, record);
}

bool CRunRecordPrinter::Print(const CLogRecord& record) {
    running_ = running_ || record.LogInformation == kRunStartedText;
    if (running_) {
        PrintRunLogRecord(record);
        return record.LogType == kLogError;
    }
    if (!earlierShown_) {
        earlierShown_ = true;
        std::fprintf(stderr, "run-task: records of an earlier run of the task, not of this run:\n");
    }
    PrintRecordTo(stderr, record);
    return false;
}

int FollowServiceRun(CCommandRole& role, int32_t taskId,
                     const volatile std::sig_atomic_t& stopSignal, CRunOutcome& outcome,
                     std::string& error) {
    const CTaskStatusRecord* first = role.FirstRecord(taskId);
    if (first == nullptr) {
        error = "brisklyn-service has no task " + std::to_string(taskId);
        return -1;
    }
    if (first->RunState == kTaskRunning) {
        error = "the task runs in brisklyn-service already";
        return -1;
    }
    const int32_t runsBefore = first->RunsEnded;
    CServiceLink& link = role.Link();
    link.SendTaskCommand(kServiceRunTaskNow, taskId, 0);

    CRunRecordPrinter printer;
    bool started = false;
    bool stopSent = false;
    Clock::time_point stopBound;
    const auto startBound = Clock::now() + kStartBound;
    for (;;) {
        if (stopSignal != 0 && !stopSent) {
            stopSent = true;
            stopBound = Clock::now() + kStopBound;
            link.SendTaskCommand(kServiceStopTask, taskId, 0);
        }
        if (stopSent && Clock::now() >= stopBound) {
            error = "the run did not end within " + std::to_string(kStopBound.count()) +
                    " s of the stop; brisklyn-service ends it when it can";
            return -1;
        }
        if (!started && Clock::now() >= startBound) {
            error = "brisklyn-service did not start the run (is the task deleted or disabled?)";
            return -1;
        }
        CServiceMessage message;
        const int rc = link.ReadMessage(message, kPoll);
        if (rc == CServiceLink::kLinkGone) {
            error = "brisklyn-service went away before the run ended";
            return -1;
        }
        if (rc != CServiceLink::kLinkMessage)
            continue;
        if (message.Code == kServiceLogRecords) {
            for (const std::string& text : message.Texts) {
                CLogRecord record;
                if (ParseLogXml(text, record) != 0 || record.CurrentTaskID != taskId)
                    continue;
                if (printer.Print(record))
                    ++outcome.ErrorRecords;
            }
        } else if (message.Code == kServiceStatusTable) {
            for (const CTaskStatusRecord& record : message.Status) {
                if (record.TaskId != taskId)
                    continue;
                const bool runEnded = record.RunsEnded > runsBefore;
                started = started || runEnded || record.RunState == kTaskRunning;
                // A run has ended when its driver returned and the task left the running
                // state: stopped, or waiting for its next scheduled pass. The service sends
                // every record of a run before the table that shows its end: the run's
                // records are all printed, and the command ends with the table.
                if (runEnded && record.RunState != kTaskRunning) {
                    outcome.Result = record.LastRunResult;
                    return 0;
                }
            }
        }
    }
}
