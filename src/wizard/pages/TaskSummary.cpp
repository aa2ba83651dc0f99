/*
 * Turns a task record into the plain text of the wizard's last page. BuildTaskSummary writes name
 * and type, then the groups that suit the task's type, and ends with the schedule. The helpers
 * append one group or format one value, and they read the record without changing it.
 */
#include "wizard/pages/TaskSummary.h"

#include "model/TaskCodes.h"
#include "wizard/restore/BackupFileGrid.h"

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr char kIndent[] = "    ";

// Appends heading, indented value and an empty line: "Task name:" with "Nightly" gives "Task
// name:\r\n    Nightly\r\n\r\n".
void AddGroup(std::string& out, const char* heading, const std::string& value) {
    out += heading;
    out += kLineEnd;
    out += kIndent;
    out += value;
    out += kLineEnd;
    out += kLineEnd;
}

std::string HostAndPort(const CConnectionBlock& server) {
    return server.Host + ":" + std::to_string(server.Port);
}

int CountSelected(const CDatabaseObjectList& objects) {
    int count = 0;
    for (const CDatabaseObjectItem& object : objects) {
        // Any state other than kSelectNone counts, so a partly selected object counts as one.
        if (object.SelectState != kSelectNone)
            ++count;
    }
    return count;
}

// Databases partly or wholly selected, and the objects of those databases that are not
// unchecked.
std::string CountsLine(const CTaskRecord& task) {
    // The slots follow the order of kNames below; a new kind needs the same position in both, and
    // both sizes and the loop limit raised.
    int counts[7] = {};
    for (const CDatabaseItem& db : task.BackupOptions.arrDatabase) {
        // Skipping the database skips its objects too, even those whose own state is still
        // selected.
        if (db.SelectState <= kSelectNone)
            continue;
        ++counts[0];
        counts[1] += CountSelected(db.arrTableList);
        counts[2] += CountSelected(db.arrViewList);
        counts[3] += CountSelected(db.arrTriggerList);
        counts[4] += CountSelected(db.arrStoredProcedures);
        counts[5] += CountSelected(db.arrFunctions);
        counts[6] += CountSelected(db.arrEvents);
    }
    static const char* const kNames[7] = {"database(s)",  "table(s)",    "view(s)", "trigger(s)",
                                          "procedure(s)", "function(s)", "event(s)"};
    std::string line;
    for (int i = 0; i < 7; ++i) {
        if (i > 0)
            line += ", ";
        // Zero counts are written as well: one database with three tables gives "1 database(s), 3
        // table(s), 0 view(s)" and so on up to events.
        line += std::to_string(counts[i]) + " " + kNames[i];
    }
    return line;
}

// "Full backup", "Incremental backup" or "Differential backup".
std::string BackupTypeLine(const CTaskRecord& task) {
    return std::string(BackupTypeText(task.BackupOptions.BackupType)) + " backup";
}

}  // namespace

std::string BuildTaskSummary(const CTaskRecord& task, const std::string& typeTitle) {
    std::string out;
    AddGroup(out, "Task name:", task.Name);
    AddGroup(out, "Task type:", typeTitle);
    // A type without a case adds no group of its own, leaving name, type and schedule.
    switch (task.Type) {
        case kTaskBackupToFiles:
            AddGroup(out, "Source MySQL server:", HostAndPort(task.SourceServer));
            AddGroup(out, "Backup information:", CountsLine(task));
            AddGroup(out, "Backup type:", BackupTypeLine(task));
            // 1 is the single-file choice, the second radio button of the backup files page; every
            // other value shows the folder.
            if (task.BackupFilesOptions.DataToNew == 1) {
                AddGroup(out, "To file:", task.BackupFilesOptions.DataToSameFilePath);
            } else {
                AddGroup(out, "To folder:", task.BackupFilesOptions.DataToNewPath);
            }
            break;
        case kTaskBackupToServer:
        case kTaskBackupToDatabase:
            AddGroup(out, "Source MySQL server:", HostAndPort(task.SourceServer));
            AddGroup(out, "Backup information:", CountsLine(task));
            AddGroup(out, "Backup type:", BackupTypeLine(task));
            AddGroup(out, "Destination MySQL server:", HostAndPort(task.DestinationServer));
            break;
        case kTaskRestoreFromFiles:
            // The number is that of the files RestoreRunFiles returns for the list, not the length
            // of the list itself.
            AddGroup(out, "Backup Files:",
                     std::to_string(RestoreRunFiles(task.SoureBackupList).size()) + " file(s)");
            AddGroup(out, "MySQL server:", HostAndPort(task.DestinationServer));
            break;
        case kTaskRestoreFromServer:
        case kTaskRestoreFromDatabase:
            AddGroup(out, "Source MySQL server:", HostAndPort(task.SourceServer));
            AddGroup(out, "Restore information:", CountsLine(task));
            AddGroup(out, "Destination MySQL server:", HostAndPort(task.DestinationServer));
            break;
        case kTaskExecuteScript:
            // A script task has one server, and it is kept in SourceServer, whereas a restore from
            // files uses DestinationServer.
            AddGroup(out, "MySQL server:", HostAndPort(task.SourceServer));
            AddGroup(out,
                     "SQL script:", std::to_string(task.SQLStatements.size()) + " statement(s)");
            break;
        default:
            break;
    }
    // Written out by hand because AddGroup would put an empty line after this last group.
    out += "Task schedule:";
    out += kLineEnd;
    out += kIndent;
    out += ScheduleTypeText(task.UseScheduler, task.SchedulerData.SchedulerType);
    out += kLineEnd;
    return out;
}
