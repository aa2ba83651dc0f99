#pragma once
// The drivers of the four copy task types: the engine reads the task's source server and every
// statement it makes is executed on a second session, opened on the task's destination server.
//
//   1 "Back up to the other server"      names kept; full copies, then incremental or
//                                        differential fragments read from the binary log
//   2 "Back up to the other database"    one database, into a destination database
//   4 "Restore from the other server"    names kept, always a full copy
//   5 "Restore from the other database"  one database, into a destination database
//
// Types 1 and 2 run the backup sink, 4 and 5 the restore sink (their run-log texts differ).
// Type 1 keeps the state of its copy chain as the one record of its history file. Every
// fragment, incremental or differential, continues where the destination stands: at the
// binary-log position where the chain's last run stopped (the full copy's snapshot at first),
// or at that run's server time when the history has no position.
//
// What a copy never does: write onto the database it reads (the destination is checked to be
// another server, or another database of the same server), drop the destination database of a
// type 2 or 5 task (the copied objects are replaced, nothing else), or send a destination name
// unquoted.
//
// Thread safety: runs on the task's worker thread; both sessions belong to the run.
#include <cstdint>
#include <functional>
#include <string>

#include "engine/binlog/BinlogBackup.h"
#include "model/SelectionRecords.h"
#include "tasks/host/TaskHost.h"

class CMySQLCallBackBase;
class CMySQLSession;

// The engine calls a copy makes on its source session, and the clock it reads; replaceable
// for tests.
struct CCopyEngine {
    // A full backup into `sink`, no delimiter lines, one output. `serverTime` (may be null)
    // gets the server's time at its start, `logPosition` (may be null) where the binary log
    // stood for its snapshot (empty when the server cannot tell); `newDatabase` "" keeps the
    // database names. 0 done, 2 stopped by the sink, else failed.
    std::function<int(CMySQLSession& source, int64_t* serverTime, CMySQLCallBackBase* sink,
                      const std::string& newDatabase, const CBackupObjectsBlock& options,
                      CBinlogPosition* logPosition)>
        BackupFull;
    // The binary log's changes between two server times read at the UTC offset `timeZone`
    // hours; `range` resumes where the chain's last fragment ended and gets where this one
    // ended. Results as BackupFull.
    std::function<int(CMySQLSession& source, int64_t start, int64_t end, int32_t timeZone,
                      CMySQLCallBackBase* sink, const CBackupObjectsBlock& options,
                      CBinlogRange* range)>
        BackupFromBinlog;
    // Whether the chain can go on at `resume` in the source's binary log: kResumeInLog,
    // kResumeLogChanged or kResumeFailed, with `why` set for the last two. Null: it can.
    std::function<int(CMySQLSession& source, const CBinlogPosition& resume, std::string& why)>
        CheckResume;
    // Seconds since 1970 UTC.
    std::function<int64_t()> Now;
};

// The session's own calls and the system clock.
CCopyEngine DefaultCopyEngine();

// The destination database of a type 2 or 5 task run at `time`: DestCurDBName, or with
// ToDestinationNewDB set DestNewDBName with "%DATABASE%" replaced by `sourceDatabase` and the
// other placeholders expanded as in backup-file names. "" when the task names none.
std::string DestinationDatabaseName(CTaskListItem& item, const std::string& sourceDatabase,
                                    int64_t time);

// One run of the copy task of `item` as a task of type `taskType` (1, 2, 4 or 5; any other
// type fails the run). kTaskRunSucceeded, kTaskRunFailed or kTaskRunCancelled; every error
// line logged is appended to `errorText` (emptied first).
int CopyTask(int32_t taskType, std::string& errorText, CTaskListItem& item, CTaskWorkerParam& run,
             const CCopyEngine& engine = DefaultCopyEngine());

// CopyTask for each type.
int BackupToServerTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                       CTaskWorkerParam& run, const CCopyEngine& engine = DefaultCopyEngine());
int BackupToDatabaseTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                         CTaskWorkerParam& run, const CCopyEngine& engine = DefaultCopyEngine());
int RestoreFromServerTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                          CTaskWorkerParam& run, const CCopyEngine& engine = DefaultCopyEngine());
int RestoreFromDatabaseTask(std::string& errorText, CTaskHost& host, CTaskListItem& item,
                            CTaskWorkerParam& run, const CCopyEngine& engine = DefaultCopyEngine());

// The driver of `taskType` as the task host's driver table takes it.
TaskDriver MakeCopyDriver(int32_t taskType, CCopyEngine engine = DefaultCopyEngine());
