#include "tasks/host/TaskLogStore.h"

#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogFiles.h"

int CDataFileLogStore::StartRunLog(int32_t logKey, int32_t taskId) {
    return ::StartRunLog(logKey, taskId);
}

int CDataFileLogStore::AppendErrors(const std::vector<CLogRecord>& errors) {
    const std::string folder = g_DataFolder.Get() + kLogsFolderName;
    // The error reports take their records newest first.
    const std::vector<CLogRecord> newestFirst(errors.rbegin(), errors.rend());
    return ::AppendErrors(folder, folder + kErrorReportsFileName, newestFirst);
}

void CDataFileLogStore::AppendLogEntries(const std::vector<CLogRecord>& records, int32_t taskId) {
    ::AppendLogEntries(records, taskId);
}
