// brisklyn-bench make-task: appends a task to a data folder's task list, as the task wizard
// would make it, and prints its id.
//
//   brisklyn-bench make-task --data-folder DIR --type 0 --host H --port P --user U
//                            --database D [--database D2 ...] [--leave-out TABLE ...]
//                            [--new-databases yes|no]
//                            --output-folder OUT
//                            [--backup-type full|incremental|differential] [--name NAME]
//   brisklyn-bench make-task --data-folder DIR --type 3 --dest-host H --dest-port P
//                            --dest-user U --source-file F [--source-file F2 ...] [--name NAME]
//   brisklyn-bench make-task --data-folder DIR --type 1|4 --host H --port P --user U
//                            --dest-host H2 --dest-port P2 --dest-user U2
//                            --database D [--database D2 ...]
//                            [--backup-type full|incremental|differential] (type 1) [--name NAME]
//   brisklyn-bench make-task --data-folder DIR --type 2|5 --host H --port P --user U
//                            --dest-host H2 --dest-port P2 --dest-user U2 --database D
//                            --dest-database NAME | --new-database PATTERN [--name NAME]
//
// Any task takes --daily HH:MM[:SS]: a daily schedule at that local time (UseScheduler 1), run
// while brisklyn-service runs on the data folder (a task made through the service is started
// by schedule at once, as the wizard starts a new scheduled task).
//
// The source password comes from BRISKLYN_PASSWORD, the destination's (--dest-host,
// --dest-port, --dest-user) from BRISKLYN_DEST_PASSWORD, a password-protected ZIP's from
// BRISKLYN_ARCHIVE_PASSWORD; both are stored in the task list,
// which the data-file password encrypts. Every selected database is selected whole, new
// objects included, but for the tables named by --leave-out TABLE (repeatable). Exit codes: 0 made,
// 1 failed, 64 wrong arguments.
//
// The task list is written only while this process holds the task role (CommandRole.h). When
// brisklyn-service holds it for the same data folder, the task goes to the service, which adds
// it to its own list and saves that; when another process holds it, make-task refuses.
//
// Options live in one table: each names the task types it belongs to and stores its values
// into the task; a task type adds its own options and its finishing step to the tables below.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommand.h"
#include "BenchOptions.h"
#include "CommandRole.h"
#include "TaskDataFolder.h"
#include "datafiles/DataFolder.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/TaskListFile.h"
#include "engine/session/MySQLSession.h"
#include "engine/sql/BackupFileSet.h"
#include "model/FileHelpers.h"
#include "model/TaskCodes.h"
#include "model/TaskItemList.h"
#include "tasks/host/TaskHost.h"

namespace {

// The task being made, with what the options gave that is not a task field.
struct CTaskDraft {
    CTaskRecord Task;
    std::vector<std::string> Databases;  // source databases, in the order given
    std::vector<std::string> LeftOut;    // tables of them the selection leaves out
};

// Bits of the task types an option belongs to.
constexpr uint32_t TypeBit(int32_t type) {
    return 1u << static_cast<uint32_t>(type);
}
constexpr uint32_t kAnyType = 0x7F;
// Types whose source is a server connection (the backups, the copies and the script task).
constexpr uint32_t kSourceTypes = TypeBit(kTaskBackupToFiles) | TypeBit(kTaskBackupToServer) |
                                  TypeBit(kTaskBackupToDatabase) | TypeBit(kTaskRestoreFromServer) |
                                  TypeBit(kTaskRestoreFromDatabase) | TypeBit(kTaskExecuteScript);
// Types that write into a destination server (the copies and the restore from files).
constexpr uint32_t kDestinationTypes =
    TypeBit(kTaskBackupToServer) | TypeBit(kTaskBackupToDatabase) | TypeBit(kTaskRestoreFromFiles) |
    TypeBit(kTaskRestoreFromServer) | TypeBit(kTaskRestoreFromDatabase);
// Types that copy selected databases of the source.
constexpr uint32_t kSelectionTypes = kSourceTypes & ~TypeBit(kTaskExecuteScript);
// Types that keep a backup chain.
constexpr uint32_t kChainTypes = TypeBit(kTaskBackupToFiles) | TypeBit(kTaskBackupToServer);
// Types that copy one database into a destination database of another name.
constexpr uint32_t kRenamingTypes =
    TypeBit(kTaskBackupToDatabase) | TypeBit(kTaskRestoreFromDatabase);

bool ParsePort(const std::string& text, int32_t& port, std::string& error) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || value < 1 || value > 65535) {
        error = "not a port: " + text;
        return false;
    }
    port = static_cast<int32_t>(value);
    return true;
}

// The password of a connection or an archive, from the environment only (never the command line).
std::string PasswordFrom(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr ? value : "";
}

// "HH:MM" or "HH:MM:SS" as a daily schedule at that local time of day, from today on.
bool StoreDailySchedule(const std::string& text, CTaskRecord& task, std::string& error) {
    int hour = -1;
    int minute = -1;
    int second = 0;
    char end = 0;
    const int n = std::sscanf(text.c_str(), "%2d:%2d:%2d%c", &hour, &minute, &second, &end);
    if ((n != 2 && n != 3) || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59 || text.size() != (n == 2 ? 5u : 8u)) {
        error = "--daily takes a local time of day as HH:MM or HH:MM:SS: " + text;
        return false;
    }
    const std::time_t now = std::time(nullptr);
    std::tm at{};
    localtime_r(&now, &at);
    at.tm_hour = hour;
    at.tm_min = minute;
    at.tm_sec = second;
    at.tm_isdst = -1;
    task.UseScheduler = 1;
    task.SchedulerData.SchedulerType = kScheduleDaily;
    task.SchedulerData.DailyType = 0;  // every DailyDays days
    task.SchedulerData.DailyDays = 1;
    task.SchedulerData.DailyHMS = static_cast<int64_t>(std::mktime(&at));
    task.SchedulerData.BeginDate = static_cast<int64_t>(now);
    task.SchedulerData.EndType = 0;
    return true;
}

struct CTaskOption {
    const char* Name;   // without "--"
    uint32_t Types;     // the task types that take it
    uint32_t Required;  // the task types that cannot do without it
    bool Repeatable;
    // Stores the values (each given value, in order) into the draft; false with `error` set.
    bool (*Store)(const std::vector<std::string>& values, CTaskDraft& draft, std::string& error);
};

const CTaskOption kOptions[] = {
    {"data-folder", kAnyType, kAnyType, false, nullptr},
    {"type", kAnyType, kAnyType, false, nullptr},
    {"name", kAnyType, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.Task.Name = v.back();
         return true;
     }},
    {"daily", kAnyType, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         return StoreDailySchedule(v.back(), d.Task, e);
     }},
    // The source connection (password: BRISKLYN_PASSWORD).
    {"host", kSourceTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.Task.SourceServer.Host = v.back();
         return true;
     }},
    {"port", kSourceTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         return ParsePort(v.back(), d.Task.SourceServer.Port, e);
     }},
    {"user", kSourceTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.Task.SourceServer.Username = v.back();
         return true;
     }},
    // The destination connection (password: BRISKLYN_DEST_PASSWORD).
    {"dest-host", kDestinationTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.Task.DestinationServer.Host = v.back();
         return true;
     }},
    {"dest-port", kDestinationTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         return ParsePort(v.back(), d.Task.DestinationServer.Port, e);
     }},
    {"dest-user", kDestinationTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.Task.DestinationServer.Username = v.back();
         return true;
     }},
    {"database", kSelectionTypes, kSelectionTypes, true,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         if (v.size() > 1 && (TypeBit(d.Task.Type) & kRenamingTypes) != 0) {
             e = "--database is given more than once: this type copies one database";
             return false;
         }
         d.Databases = v;
         return true;
     }},
    // Tables of the databases that the selection leaves out (the database then selected in
    // part); objects added later are still taken in.
    {"leave-out", kSelectionTypes, 0, true,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.LeftOut = v;
         return true;
     }},
    // Whether databases the server adds later are taken in (yes or no, default no): with yes
    // and no table left out, the selection leaves nothing out.
    {"new-databases", kSelectionTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         if (v.back() != "yes" && v.back() != "no") {
             e = "--new-databases is yes or no";
             return false;
         }
         d.Task.BackupOptions.BackupNewDatabases = v.back() == "yes" ? 1 : 0;
         return true;
     }},
    // Copies into a destination database: an existent one, or a new one named by a pattern
    // ("%DATABASE%", "%DATE%", "%TIME%", "%TASKNAME%", "%HOST%").
    {"dest-database", kRenamingTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string&) {
         d.Task.ToDestinationNewDB = 0;
         d.Task.DestCurDBName = v.back();
         return true;
     }},
    {"new-database", kRenamingTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         if (!d.Task.DestCurDBName.empty()) {
             e = "--dest-database and --new-database exclude each other";
             return false;
         }
         d.Task.ToDestinationNewDB = 1;
         d.Task.DestNewDBName = v.back();
         return true;
     }},
    // Back up to SQL files.
    {"output-folder", TypeBit(kTaskBackupToFiles), TypeBit(kTaskBackupToFiles), false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         std::error_code ec;
         const std::filesystem::path out = std::filesystem::absolute(v.back(), ec);
         if (ec || v.back().empty()) {
             e = "not a folder: " + v.back();
             return false;
         }
         if (e = StoredPathProblem(out.string()); !e.empty())
             return false;
         d.Task.BackupFilesOptions.DataToNew = 0;
         d.Task.BackupFilesOptions.DataToNewPath = out.string();
         return true;
     }},
    // Restore from the backup files: each file as the file page adds it (.sql, .zip, .gz).
    {"source-file", TypeBit(kTaskRestoreFromFiles), TypeBit(kTaskRestoreFromFiles), true,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         for (const std::string& file : v) {
             std::error_code ec;
             const std::filesystem::path path = std::filesystem::absolute(file, ec);
             if (e = StoredPathProblem(path.string()); !ec && !e.empty())
                 return false;
             CSourceFileItem item;
             if (!ec && !file.empty())
                 DetectBackupFileKind(path.string(), item);
             if (ec || file.empty() || item.Type == kSourceNotBackup || item.Size == 0) {
                 e = "not a backup file: " + file;
                 return false;
             }
             if (item.Type == kSourceZipLocked)
                 item.Password = PasswordFrom("BRISKLYN_ARCHIVE_PASSWORD");
             d.Task.SoureBackupList.push_back(std::move(item));
         }
         return true;
     }},
    // What a failed statement does to the run (the option "Continue even if an error occurs
    // during running").
    {"on-error", kAnyType, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         int32_t& goOn = d.Task.BackupOptions.AdvancedSettings.ContinueEvenIfError;
         if (v.back() == "continue")
             goOn = 1;
         else if (v.back() == "stop")
             goOn = 0;
         else {
             e = "--on-error is continue or stop";
             return false;
         }
         return true;
     }},
    {"backup-type", kChainTypes, 0, false,
     [](const std::vector<std::string>& v, CTaskDraft& d, std::string& e) {
         const std::string& t = v.back();
         int32_t& type = d.Task.BackupOptions.BackupType;
         if (t == "full")
             type = kBackupFull;
         else if (t == "incremental")
             type = kBackupIncremental;
         else if (t == "differential")
             type = kBackupDifferential;
         else {
             e = "--backup-type is full, incremental or differential";
             return false;
         }
         return true;
     }},
};

// Selects each database of the draft whole, with the objects it holds now and those added
// later, as the selection page does for a checked database.
bool SelectWholeDatabases(CTaskDraft& d, std::string& error) {
    CConnectionBlock connection = d.Task.SourceServer;
    connection.ResolveCharsetChoice();
    CMySQLSession session;
    if (session.Open(connection) != kSessionOk) {
        std::string why;
        session.GetErrorText(why);
        error = "cannot connect to " + connection.Host + ":" + std::to_string(connection.Port) +
                ": " + why;
        return false;
    }
    CBackupObjectsBlock& objects = d.Task.BackupOptions;
    objects.arrDatabase.clear();
    for (const std::string& name : d.Databases) {
        CDatabaseItem item;
        if (session.ListObjects(item, name) != 0) {
            error = "cannot read the database " + name;
            return false;
        }
        item.Name = name;
        item.SelectState = kSelectAll;
        item.BackupNewContents = 1;
        item.BackupStruct = 1;
        item.BackupRecords = 1;
        for (int32_t kind = kObjectTable; kind <= kObjectEvent; ++kind) {
            for (CDatabaseObjectItem& object : *item.ListOfKind(kind))
                object.SelectState = kSelectAll;
        }
        for (CDatabaseObjectItem& table : item.arrTableList) {
            if (std::find(d.LeftOut.begin(), d.LeftOut.end(), table.Name) != d.LeftOut.end()) {
                table.SelectState = kSelectNone;
                item.SelectState = kSelectPartly;
            }
        }
        objects.arrDatabase.push_back(std::move(item));
    }
    session.Close();
    return true;
}

bool FinishBackupToFiles(CTaskDraft& d, std::string& error) {
    return SelectWholeDatabases(d, error);
}

// A copy into a destination database names it one way or the other.
bool CheckDatabaseCopy(const CTaskDraft& d, std::string& error) {
    if (d.Task.ToDestinationNewDB == 0 && d.Task.DestCurDBName.empty()) {
        error = "--dest-database or --new-database is needed";
        return false;
    }
    return true;
}

// The source database is the source connection's database, as the source-database page
// stores it.
bool FinishDatabaseCopy(CTaskDraft& d, std::string& error) {
    d.Task.SourceServer.DatabaseName = d.Databases.front();
    return SelectWholeDatabases(d, error);
}

// A restore takes every statement of its files.
bool FinishRestoreFromFiles(CTaskDraft& d, std::string&) {
    d.Task.NotUseAllSoureFile = 0;
    return true;
}

// The task types make-task can make: what checks the options stored for a task of each (may
// be null), and what completes one (the passwords are stored before).
struct CTaskTypeEntry {
    int32_t Type;
    bool (*Check)(const CTaskDraft& draft, std::string& error);
    bool (*Finish)(CTaskDraft& draft, std::string& error);
};

const CTaskTypeEntry kTaskTypes[] = {
    {kTaskBackupToFiles, nullptr, &FinishBackupToFiles},
    {kTaskBackupToServer, nullptr, &SelectWholeDatabases},
    {kTaskBackupToDatabase, &CheckDatabaseCopy, &FinishDatabaseCopy},
    {kTaskRestoreFromFiles, nullptr, &FinishRestoreFromFiles},
    {kTaskRestoreFromServer, nullptr, &SelectWholeDatabases},
    {kTaskRestoreFromDatabase, &CheckDatabaseCopy, &FinishDatabaseCopy},
};

const CTaskTypeEntry* FindTaskType(int32_t type) {
    for (const CTaskTypeEntry& entry : kTaskTypes) {
        if (entry.Type == type)
            return &entry;
    }
    return nullptr;
}

int Usage(const std::string& message) {
    std::fprintf(stderr, "make-task: %s\n", message.c_str());
    return kBenchUsage;
}

int RunMakeTask(const std::vector<std::string>& args) {
    std::vector<std::string> known;
    for (const CTaskOption& option : kOptions)
        known.push_back(option.Name);
    CBenchOptions options;
    std::string error;
    if (!options.Parse(args, known, error))
        return Usage(error);
    if (!options.Positional().empty())
        return Usage("unexpected argument " + options.Positional().front());
    if (!options.Has("type"))
        return Usage("--type is needed");
    char* end = nullptr;
    const std::string typeText = options.Get("type");
    const long typeValue = std::strtol(typeText.c_str(), &end, 10);
    const CTaskTypeEntry* type =
        typeText.empty() || *end != '\0' ? nullptr : FindTaskType(static_cast<int32_t>(typeValue));
    if (type == nullptr)
        return Usage("tasks of type " + typeText + " cannot be made here");

    CTaskDraft draft;
    draft.Task.Type = type->Type;
    const uint32_t bit = TypeBit(type->Type);
    for (const CTaskOption& option : kOptions) {
        const std::vector<std::string> values = options.GetAll(option.Name);
        if (values.empty()) {
            if ((option.Required & bit) != 0)
                return Usage(std::string("--") + option.Name + " is needed");
            continue;
        }
        if ((option.Types & bit) == 0)
            return Usage(std::string("--") + option.Name + " does not apply to tasks of type " +
                         typeText);
        if (values.size() > 1 && !option.Repeatable)
            return Usage(std::string("--") + option.Name + " is given more than once");
        if (option.Store != nullptr && !option.Store(values, draft, error))
            return Usage(error);
    }
    if (type->Check != nullptr && !type->Check(draft, error))
        return Usage(error);
    if ((bit & kSourceTypes) != 0)
        draft.Task.SourceServer.Password = PasswordFrom("BRISKLYN_PASSWORD");
    if ((bit & kDestinationTypes) != 0)
        draft.Task.DestinationServer.Password = PasswordFrom("BRISKLYN_DEST_PASSWORD");

    CCommandRole role;
    const int mode = role.Settle(options.Get("data-folder"));
    SayMendedDataFiles("make-task");
    if (mode == CCommandRole::kRefused) {
        std::fprintf(stderr, "make-task: %s\n", role.Why().c_str());
        return kBenchFailed;
    }
    if (mode == CCommandRole::kService) {
        if (!type->Finish(draft, error) || role.AddTaskThroughService(draft.Task, error) != 0) {
            std::fprintf(stderr, "make-task: %s\n", error.c_str());
            return kBenchFailed;
        }
        if (draft.Task.UseScheduler == 1)
            role.Link().SendTaskCommand(kServiceStartTask, draft.Task.ID, 0);
        std::printf("%d\n", draft.Task.ID);
        return kBenchOk;
    }

    CTaskHost host;
    // The task list is not loaded: the new task goes to the end of the file as a stream, so
    // that making a task costs the same with two hundred tasks in the list as with none.
    if (OpenDataFolder(options.Get("data-folder"), host, error, DataFolderTasks::kWithoutTasks) !=
        0) {
        std::fprintf(stderr, "make-task: %s\n", error.c_str());
        return kBenchFailed;
    }
    SayMendedDataFiles("make-task");
    if (!type->Finish(draft, error)) {
        std::fprintf(stderr, "make-task: %s\n", error.c_str());
        return kBenchFailed;
    }
    // The id is taken from the task list file itself, under the lock every process takes to
    // change it.
    const int32_t lowestId = 0;
    std::string placeError;
    const int added = AppendNewTask(draft.Task, lowestId, g_DataFolder.Get(), TaskListPath(),
                                    [&](CTaskRecord& task) {
                                        if (task.Name.empty())
                                            task.Name = "task-" + std::to_string(task.ID);
                                        const CTaskItemList::ItemPtr item = host.AddTask(task);
                                        if (!item) {
                                            placeError = "no task id left";
                                            return false;
                                        }
                                        // Run logs start anew, as the wizard starts them for a new
                                        // task.
                                        if (ResetTaskLogFolder(task.ID) != 0) {
                                            placeError = "cannot create the task's log folder";
                                            return false;
                                        }
                                        task = item->GetTask();
                                        return true;
                                    });
    if (added != 0) {
        std::fprintf(
            stderr, "make-task: %s\n",
            placeError.empty() ? ("cannot write " + TaskListPath()).c_str() : placeError.c_str());
        return kBenchFailed;
    }
    std::printf("%d\n", draft.Task.ID);
    std::fflush(stdout);
    if (draft.Task.UseScheduler == 1)
        std::fprintf(stderr,
                     "make-task: the task runs by its schedule while brisklyn-service runs "
                     "on this data folder\n");
    return kBenchOk;
}

const CBenchCommandRegistration kRegistration({
    "make-task",
    "--data-folder DIR --type 0|1|2|4|5 --host H --port P --user U --database D [--database D2 "
    "...] [--leave-out TABLE ...] [--new-databases yes|no] [--output-folder OUT (0)] "
    "[--backup-type "
    "full|incremental|differential (0, 1)] "
    "[--dest-host H --dest-port P --dest-user U (1, 2, 4, 5)] [--dest-database NAME | "
    "--new-database PATTERN (2, 5)] [--name NAME] [--daily HH:MM[:SS]] | "
    "--data-folder DIR --type 3 --dest-host H --dest-port P --dest-user U --source-file F "
    "[--source-file F2 ...] [--name NAME] [--daily HH:MM[:SS]]; any type: [--on-error "
    "continue|stop]",
    &RunMakeTask,
});

}  // namespace
