#pragma once
// The data folder as make-task and run-task use it: the program's own data files (task list,
// options, run logs, histories) under the data-file password, loaded the way start-up loads
// them, so that a task made and run from the command line is the program's own.
#include <string>

#include "tasks/host/TaskHost.h"

// Points g_DataFolder at `folder` and makes it with its Logs/, History/ and Temp/ folders and
// the default data files it lacks (CopyDefaultDataFiles); removes the unpack folders of runs
// that were cut off (RemoveCutOffUnpackFolders). Reads the options into
// g_SystemOptions and adds every task of the task list to g_TaskItemList through `host` (so the
// host numbers new tasks after them). 0, or -1 with `error` set.
// A command that only adds a task passes kWithoutTasks: the task list is not read (its tasks'
// ids are taken from the file as the task is appended, AppendNewTask).
enum class DataFolderTasks { kWithTasks, kWithoutTasks };
int OpenDataFolder(const std::string& folder, CTaskHost& host, std::string& error,
                   DataFolderTasks tasks = DataFolderTasks::kWithTasks);

// The task list file of the data folder.
std::string TaskListPath();

// Says on stderr, after "<command>: ", each data file found readable by others and made its
// owner's alone since the last call (g_DataFolder.TakeMendedFiles).
void SayMendedDataFiles(const char* command);
