#pragma once
// The driver of "Restore from the backup files" tasks: connects to the task's destination
// server, puts the task's backup files in restore order (each full backup followed by its
// incremental or differential fragments, from the files' headers), unpacks ".zip" and ".gz"
// files into a folder of their own, splits every SQL file into statements and executes them on
// the destination, in batches while a file is read and the rest when it ends. The task's
// NotUseAllSoureFile and selection decide whether every statement or only the selected
// databases and objects are restored.
//
// The SQL files an archive holds are restored at the archive's place in the order, as a set of
// their own: in chain order, and by name where no chain orders them.
//
// Before anything runs, the archives are unpacked and every file the backup-file writer made
// (plain or unpacked) is checked for its closing line: a chain with a file cut short runs not
// at all. Any other file is read to its end: one that ends inside a quoted string, quoted name
// or comment fails the run there, and a last statement that only lacks its delimiter runs.
//
// Thread safety: runs on the task's worker thread; one session per run.
#include <string>

#include "tasks/host/TaskHost.h"

// Runs one restore of the task of `item`. kTaskRunSucceeded, kTaskRunFailed or
// kTaskRunCancelled (a stop request of `run`); every error line logged is appended to
// `errorText` (emptied first). What ran on the destination before a failure or a stop stays.
int RestoreFromFilesTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                         CTaskWorkerParam& run);

// The driver as the task host's driver table takes it.
int RestoreFromFilesDriver(CTaskListItem& item, CTaskHost& host, CTaskWorkerParam& run,
                           std::string& errorText);
