/*
 * Makes a data folder ready for one command and loads its options and tasks into process-wide
 * objects. The steps build on one another: the folders come before the files copied into them, and
 * the copied defaults before the options and the task list are read. The first step that fails
 * ends the call with -1 and a text in error; what earlier steps made or set stays as it is.
 */
#include "TaskDataFolder.h"

#include <cstdio>
#include <vector>

#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"
#include "model/TaskItemList.h"
#include "platform/ProgramFolder.h"
#include "tasks/drivers/RestoreFromFilesUnpack.h"

std::string TaskListPath() {
    return g_DataFolder.Get() + kTaskListFileName;
}

int OpenDataFolder(const std::string& folder, CTaskHost& host, std::string& error,
                   DataFolderTasks withTasks) {
    // Nothing below uses the password's value; asking for it first makes a missing one fail before
    // g_DataFolder or the disk is touched.
    std::string password;
    if (GetDataFilePassword(password) != 0) {
        error = std::string("no data-file password: set ") + kDataPasswordVariable +
                " or install " + kConfigFileName + " beside the program";
        return -1;
    }
    if (folder.empty()) {
        error = "--data-folder is empty";
        return -1;
    }
    g_DataFolder.Set(folder);
    const std::string base = g_DataFolder.Get();
    // The empty first entry is the data folder itself, made before the folders inside it.
    for (const char* area : {"", kLogsFolderName, kHistoryFolderName, kTempFolderName}) {
        if (CreateDataFolder(base + area) != 0) {
            error = "cannot create " + base + area;
            return -1;
        }
    }
    // What runs of any process that were cut off left unpacking archives goes.
    RemoveCutOffUnpackFolders(base + kTempFolderName);
    std::string failed;
    if (CopyDefaultDataFiles(base, ProgramFolderPath(), failed) != 0) {
        error = "cannot write the default data file " + failed;
        return -1;
    }
    if (LoadOptions(base + kOptionsFileName) != 0) {
        error = DataFileLoadProblem(base + kOptionsFileName);
        return -1;
    }
    g_TaskItemList.FreeTaskItemList();
    if (withTasks == DataFolderTasks::kWithoutTasks)
        return 0;
    // Read into a local list first, so that a task list that cannot be read adds no task at all.
    std::vector<CTaskRecord> tasks;
    if (LoadTaskList(TaskListPath(), tasks) != 0) {
        error = DataFileLoadProblem(TaskListPath());
        return -1;
    }
    g_TaskItemList.FreeTaskItemList();
    for (CTaskRecord& task : tasks) {
        if (!host.AddTask(task)) {
            error = "cannot add the task \"" + task.Name + "\" to the task list";
            return -1;
        }
    }
    return 0;
}

void SayMendedDataFiles(const char* command) {
    for (const std::string& text : g_DataFolder.TakeMendedFiles())
        std::fprintf(stderr, "%s: %s\n", command, text.c_str());
}
