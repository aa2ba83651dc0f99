#include "datafiles/DefaultDataFiles.h"

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "model/SavedConnections.h"
#include "model/TaskItemList.h"

int WriteDefaultDataFiles(const std::string& folder) {
    g_DataFolder.Set(folder);
    const std::string base = g_DataFolder.Get();
    g_TaskItemList.FreeTaskItemList();
    g_SavedConnections.Clear();
    int rc = SaveOptions(base + kOptionsFileName, CSystemOptions());
    if (rc == 0)
        rc = SaveTaskList(base + kTaskListFileName, base);
    if (rc == 0)
        rc = SaveConnections(base + kConnectionsFileName, base);
    return rc;
}
