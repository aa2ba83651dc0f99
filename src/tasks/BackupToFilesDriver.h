#pragma once
// The driver of "Back up to SQL files" tasks: connects to the task's source server, decides
// whether the run is a full backup or an incremental or differential fragment of the current
// chain (the task's backup history), names the output folder and files, lets the engine write
// through a CBackupToFileCallBack and records the run in the history.
//
// A chain: one full backup and the fragments after it. Each fragment's header names the file
// it follows and that file's run start; an incremental fragment follows the chain's last run,
// a differential one the full backup. The binary-log range of an incremental fragment starts
// where the previous run ended (ServerLastDate), that of a differential one at the full
// backup's start (ServerDate); both end at the server's time when the fragment starts.
//
// Thread safety: runs on the task's worker thread; one session per run.
#include <cstdint>
#include <functional>
#include <string>

#include "model/SelectionRecords.h"
#include "tasks/TaskHost.h"

class CMySQLCallBackBase;
class CMySQLSession;

// The engine operations the driver runs on its open session, replaceable for tests.
struct CBackupFilesEngine {
    // A full backup into `sink`. `timeCode` (may be null) gets the server's time at the start
    // of the backup; `filePerDatabase` 1 makes the engine send events 20 and 21 around each
    // database. 0 done, 2 stopped by the sink, else failed.
    std::function<int(CMySQLSession& session, int64_t* timeCode, int32_t filePerDatabase,
                      CMySQLCallBackBase* sink, const CBackupObjectsBlock& options)>
        BackupFull;
    // The changes of the binary log between two server times (read at the UTC offset
    // `timeZone` hours) into `sink`. Results as BackupFull.
    std::function<int(CMySQLSession& session, int64_t start, int64_t end, int32_t timeZone,
                      CMySQLCallBackBase* sink, const CBackupObjectsBlock& options)>
        BackupFromBinlog;
};

// The engine operations of the program (the ones it has; a missing one fails the run).
CBackupFilesEngine DefaultBackupFilesEngine();

// Runs one backup of the task of `item`. kTaskRunSucceeded, kTaskRunFailed or
// kTaskRunCancelled; every error line logged is appended to `errorText` (emptied first).
int BackupToFilesTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                      CTaskWorkerParam& run, const CBackupFilesEngine& engine);

// The driver as the task host's driver table takes it.
TaskDriver MakeBackupToFilesDriver(CBackupFilesEngine engine = DefaultBackupFilesEngine());
