/*
 * Stamps a run's message with type, shown text and time, queues it and then signals the thread
 * that waits for log changes. The caller's record is filled in place, so it keeps these values
 * afterwards.
 */
#include "tasks/host/TaskLog.h"

#include <ctime>

#include "datafiles/RecordQueue.h"
#include "model/OptionRecords.h"
#include "model/TextHelpers.h"
#include "model/TimeHelpers.h"
#include "platform/Utf8.h"
#include "tasks/host/TaskHostSignals.h"

namespace {
constexpr size_t kShortNameChars = 100;
constexpr size_t kShortNameKeep = 97;
}  // namespace

std::string AddTaskLog(CLogRecord& record, int32_t logType, const std::string& text) {
    record.LogType = logType;
    record.LogInformation = ShownRecordText(text);
    record.Date = static_cast<int64_t>(std::time(nullptr));

    std::string line;
    // The options are copied only for errors, the one type that needs a formatted time.
    if (logType == kLogError) {
        const CSystemOptions options = g_SystemOptions.Snapshot();
        line = "[" + FormatLocalDateTime(record.Date, options.DataFormat, options.TimeFormat) +
               "]\t\t" + record.LogInformation + "\r\n";
    }
    LogFileQueue.Push(record);
    LogViewQueue.Push(record);
    // Signalled after both pushes, so a thread woken by it finds the record queued.
    TaskHostSignals().Release(CTaskHostSignals::kLogChanged);
    return line;
}

void ShowTaskLog(CLogRecord& record, int32_t logType, const std::string& text) {
    record.LogType = logType;
    record.LogInformation = ShownRecordText(text);
    record.Date = static_cast<int64_t>(std::time(nullptr));
    LogViewQueue.Push(record);
    TaskHostSignals().Release(CTaskHostSignals::kLogChanged);
}

std::string ShortenName(std::string_view text) {
    // Counts code points, not bytes, so no multi-byte character is split: 101 characters become 97
    // plus three dots, 100 in all.
    if (CountCodePoints(text) <= kShortNameChars)
        return std::string(text);
    return TakeCodePoints(text, kShortNameKeep) + "...";
}

int SignalStatusChanged() {
    TaskHostSignals().Release(CTaskHostSignals::kStatusChanged);
    return 1;
}
