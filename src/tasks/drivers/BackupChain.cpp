#include "tasks/drivers/BackupChain.h"

#include "datafiles/BackupHistoryFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/TaskListFile.h"
#include "model/TimeHelpers.h"

int OpenTaskHistory(CTaskRecord& task, CTaskListItem& item, std::string& path, std::string& folder,
                    bool& assigned) {
    assigned = false;
    if (task.HistoryFilePath.empty()) {
        std::string relative;
        if (const int rc = GetHistoryIndexPath(task.ID, relative); rc != 0)
            return rc;
        task.HistoryFilePath = relative;
        item.WithTask([&](CTaskRecord& t) { t.HistoryFilePath = relative; });
        assigned = true;
    }
    path = g_DataFolder.Get() + kHistoryFolderName + task.HistoryFilePath;
    folder = path.substr(0, path.size() - std::string(kHistoryIndexFileName).size());
    return 0;
}

int SaveTaskHistoryPath(const CTaskRecord& task) {
    return UpdateTaskInFile(g_DataFolder.Get() + kTaskListFileName, task);
}

void StartChainHistory(CBackupHistoryRecord& history, int64_t serverTime,
                       const CBinlogPosition& snapshot) {
    history.ServerDate = serverTime;
    history.ServerLastDate = serverTime;
    int32_t hours = 0;
    GetTimeZoneHours(hours);
    history.TimeZone = hours;
    history.ServerDateLogFile = snapshot.File;
    history.ServerDateLogPosition = snapshot.Position;
    history.ServerLastDateLogFile = snapshot.File;
    history.ServerLastDateLogPosition = snapshot.Position;
}

void EndChainFragment(CBackupHistoryRecord& history, int64_t end, bool succeeded,
                      const CBinlogPosition& stop) {
    history.ServerLastDate = end;
    if (succeeded && !stop.Empty()) {
        history.ServerLastDateLogFile = stop.File;
        history.ServerLastDateLogPosition = stop.Position;
    }
}
