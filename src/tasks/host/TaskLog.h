#pragma once
// How a run reports: log records into the two record queues, and the status and log signals
// that the task host's notifier turns into observer calls.
// Thread safety: safe to call from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "model/LogRecords.h"

// Fills `record` (whose LogID holds the task's log key and CurrentTaskID the task's ID) with
// `logType`, `text` as records show it (ShownRecordText: one line) and the current time, pushes a
// copy into LogFileQueue and then into LogViewQueue, and signals log-changed. Returns "" for a
// general record and, for an error record, the line "[<time>]\t\t<text as shown>\r\n" (time in the
// DataFormat and TimeFormat options' display form) that drivers append to their error text.
std::string AddTaskLog(CLogRecord& record, int32_t logType, const std::string& text);

// A record of a run that is shown (pushed into LogViewQueue only, log-changed signalled) and
// never written to the run log or the error reports: one that tells they could not be written,
// or that the run did not start because another process runs the task. Fills `record` as
// AddTaskLog does.
void ShowTaskLog(CLogRecord& record, int32_t logType, const std::string& text);

// A text for quoting in a run-log message: itself when it has at most 100 characters, else its
// first 97 characters and "...".
std::string ShortenName(std::string_view text);

// Signals status-changed once: call after changing a task's run state, progress or run times.
// Returns 1.
int SignalStatusChanged();
