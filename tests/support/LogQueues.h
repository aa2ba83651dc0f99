#pragma once
// The two queues every log record of a run passes through (LogViewQueue for whoever shows the
// records, LogFileQueue for the run logs): tests empty them between cases and read what a run
// told the user.
#include <string>
#include <vector>

#include "datafiles/RecordQueue.h"

namespace testsupport {

inline void DrainQueue(CRecordQueue& queue) {
    CLogRecord r;
    while (queue.PopOldest(r) != kQueueEmpty) {
    }
}

inline void DrainLogQueues() {
    DrainQueue(LogViewQueue);
    DrainQueue(LogFileQueue);
}

// The records LogViewQueue holds, oldest first; LogFileQueue is emptied too.
inline std::vector<CLogRecord> TakeLogRecords() {
    std::vector<CLogRecord> out;
    CLogRecord r;
    while (LogViewQueue.PopOldest(r) != kQueueEmpty)
        out.push_back(r);
    DrainQueue(LogFileQueue);
    return out;
}

// The texts of those records.
inline std::vector<std::string> TakeLogTexts() {
    std::vector<std::string> out;
    for (const CLogRecord& r : TakeLogRecords())
        out.push_back(r.LogInformation);
    return out;
}

}  // namespace testsupport
