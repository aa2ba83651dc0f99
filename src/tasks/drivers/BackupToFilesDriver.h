#pragma once
// The driver of "Back up to SQL files" tasks: connects to the task's source server, decides
// whether the run is a full backup or an incremental or differential fragment of the current
// chain (the task's backup history), names the output folder and files, lets the engine write
// through a CBackupToFileCallBack and records the run in the history.
//
// A chain: one full backup and the fragments after it. Each fragment's header names the file
// it follows and that file's run start; an incremental fragment follows the chain's last run,
// a differential one the full backup.
//
// Where a fragment's binary-log range starts: an incremental fragment where the chain's last
// run stopped reading, a differential one where the log stood at the full backup's snapshot.
// When the source's log no longer holds that point as the chain read it (the log was reset,
// purged, or is another server's), the chain cannot go on: the run logs why and makes a full
// backup that starts a new chain, as a task without history does.
// Both points are kept in the history as log positions (exact: nothing lost or repeated) and
// as server times (ServerLastDate, ServerDate). The full backup that starts a chain reads its
// transactional tables in one consistent snapshot and gives that snapshot's binary-log
// position: on MariaDB the snapshot's own (Binlog_snapshot_file/position), on MySQL the log's
// current one, read with the snapshot under a brief global read lock. A history without
// positions (written before they were kept, or a server without a binary log at the full
// backup) falls back to the times. Every fragment ends at the server's time when it starts.
//
// Thread safety: runs on the task's worker thread; one session per run.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/binlog/BinlogBackup.h"
#include "model/SelectionRecords.h"
#include "tasks/host/TaskHost.h"

class CMySQLCallBackBase;
class CMySQLSession;

// The engine operations the driver runs on its open session, replaceable for tests.
struct CBackupFilesEngine {
    // A full backup into `sink`. `timeCode` (may be null) gets the server's time at the start
    // of the backup, `logPosition` (may be null) where the binary log stood for the backup's
    // snapshot (left empty when the server cannot tell); `filePerDatabase` makes the engine
    // send events 20 and 21 around each database. kEngineDone, kEngineStopped by the sink,
    // else failed.
    std::function<int(CMySQLSession& session, int64_t* timeCode, bool filePerDatabase,
                      CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                      CBinlogPosition* logPosition)>
        BackupFull;
    // The changes of the binary log between two server times (read at the UTC offset
    // `timeZone` hours) into `sink`; `range` gives where to resume (empty: by the start time)
    // and gets where the backup stopped. Results as BackupFull.
    std::function<int(CMySQLSession& session, int64_t start, int64_t end, int32_t timeZone,
                      CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                      CBinlogRange& range)>
        BackupFromBinlog;
    // Whether the chain can go on at `resume` in the source's binary log: kResumeInLog,
    // kResumeLogChanged or kResumeFailed, with `why` set for the last two. Null: it can.
    std::function<int(CMySQLSession& session, const CBinlogPosition& resume, std::string& why)>
        CheckResume;
};

// The engine operations of the program: CMySQLSession::BackupFull and BackupFromBinlog (";"
// after every statement), the snapshot's log position read as told above.
CBackupFilesEngine DefaultBackupFilesEngine();

// Runs one backup of the task of `item`. kTaskRunSucceeded, kTaskRunFailed or
// kTaskRunCancelled; every error line logged is appended to `errorText` (emptied first).
int BackupToFilesTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                      CTaskWorkerParam& run, const CBackupFilesEngine& engine);

// The driver as the task host's driver table takes it.
TaskDriver MakeBackupToFilesDriver(CBackupFilesEngine engine = DefaultBackupFilesEngine());
