#pragma once
// The log store of the program: the run logs and the error reports in the data folder.
// Thread safety: safe to share; the data-file functions serialise their files.
#include "tasks/host/TaskHostHooks.h"

class CDataFileLogStore : public CTaskLogStore {
  public:
    // StartRunLog of the run-log table: a new run log for the task of `logKey`.
    int StartRunLog(int32_t logKey, int32_t taskId) override;
    // Appends to "errors.rpt" in the data folder's Logs folder.
    int AppendErrors(const std::vector<CLogRecord>& errors) override;
    // Appends to the task's current run log and its records in g_LogIndexTable.
    int AppendLogEntries(const std::vector<CLogRecord>& records, int32_t taskId,
                         std::string& failure) override;
};
