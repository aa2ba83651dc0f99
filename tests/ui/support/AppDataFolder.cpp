/*
 * Fills the program's global lists with test records, has the program's save functions write them
 * out, then empties the lists. Tasks and connections are added without clearing first, so both
 * lists must be empty on entry. g_DataFolder still points at the folder afterwards.
 */
#include "support/AppDataFolder.h"

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataFolder.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/TaskListFile.h"
#include "model/SavedConnections.h"
#include "model/TaskItemList.h"

namespace apptest {

bool WriteDataFolder(const std::string& data, const std::vector<TaskSpec>& tasks, int connections,
                     const std::vector<int>& reportTaskIds) {
    g_DataFolder.Set(data);
    for (const TaskSpec& spec : tasks) {
        CTaskRecord task;
        task.ID = spec.id;
        task.Name = spec.name;
        task.Type = spec.type;
        g_TaskItemList.AddTaskItem(CTaskListItem(task));
    }
    bool written = SaveTaskList(data + "tasks.tsk", data) == 0;
    for (int i = 0; i < connections; ++i) {
        CConnectionRecord connection;
        connection.Host = "host" + std::to_string(i);
        g_SavedConnections.Append(connection);
    }
    // After one failed save the later ones are skipped, but the lists are still emptied below.
    written = written && SaveConnections(data + "connections.dat", data) == 0;
    std::vector<CLogRecord> reports;  // newest first
    for (const int taskId : reportTaskIds) {
        CLogRecord report;
        report.CurrentTaskID = taskId;
        report.LogType = kLogError;
        report.LogInformation = "failure of task " + std::to_string(taskId);
        // Each report is a second later and goes in front: ids 4, 9 give 9 at 1700000001, then 4
        // at 1700000000.
        report.Date = 1700000000 + static_cast<int64_t>(reports.size());
        reports.insert(reports.begin(), report);
    }
    g_ErrorReports.Assign(reports);
    written = written && AppendErrors(data + "Logs/", data + "Logs/errors.rpt", {}) == 0;
    g_ErrorReports.Assign({});
    g_SavedConnections.Clear();
    g_TaskItemList.FreeTaskItemList();
    return written;
}

}  // namespace apptest
