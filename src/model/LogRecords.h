#pragma once
// A log record (a run-log line, an error report, a queued log entry), a task's run logs in
// memory, and one element of a task's backup history. Plain values with deep copies.
// Thread safety: values; one thread at a time per object.
//
// Times are signed 64-bit seconds since 1970-01-01 00:00:00 UTC.
#include <cstdint>
#include <string>
#include <vector>

#include "model/SelectionRecords.h"

// LogType of a CLogRecord. An error record is also an error report.
enum LogTypeCode : int32_t {
    kLogGeneral = 0,
    kLogError = 1,
};

// "General Info" for kLogGeneral and "Error Info" for kLogError, as text exports write them;
// "" for any other value.
const char* LogTypeText(int32_t logType);

struct CLogRecord {
    int32_t LogID = 0;  // the task's LogKey when the record was made
    int32_t CurrentTaskID = 0;
    int32_t LogType = kLogGeneral;
    std::string LogInformation;
    int64_t Date = 0;

    // Equal when every field is; the message compares byte for byte, letter case counting.
    bool operator==(const CLogRecord&) const = default;
};

struct CLogIndexEntry {
    int32_t LogKey = 0;
    std::string IndexPath;            // the task's "logs.index", relative to "Logs/"
    std::string RunLogName;           // the current run log, relative to "Logs/"
    std::string LogFolder;            // the task's log folder name
    int64_t OldestRunTime = 0;        // Run_Time of the oldest run log; 0 when none is known
    std::vector<CLogRecord> Records;  // the current run's records, oldest first

    bool operator==(const CLogIndexEntry&) const = default;
};

// A file of a backup run, complete under its temporary name, that the run's history entry
// names before the file is put under its final name.
struct CPendingBackupFile {
    std::string TemporaryPath;
    std::string FinalPath;
    // The complete temporary file as the run left it (its size, and its modification time in
    // nanoseconds since the epoch), so that a later file under the same temporary name is never
    // taken for it; 0 in a journal written without them.
    uint64_t Size = 0;
    int64_t Modified = 0;

    bool operator==(const CPendingBackupFile&) const = default;
};

// One "BackupHistory" element. Date and LastDate are on the local clock, ServerDate and
// ServerLastDate on the server's.
struct CBackupHistoryRecord {
    int64_t Date = 0;
    std::string BackupPath;
    std::vector<std::string> FileList;
    int64_t LastDate = 0;
    int32_t BackupTimes = 0;
    int32_t IsFinish = 1;  // 1 = the next backup starts a new chain
    int32_t BackupType = kBackupFull;
    std::string LastBackupName;
    int32_t LastIsRealZip = 0;
    int64_t ServerDate = 0;
    int64_t ServerLastDate = 0;
    int32_t TimeZone = 0;  // whole hours, as GetTimeZoneHours gave them
    // The same two points as binary-log positions (file name and byte offset), exact where the
    // times are not: where the log stood when the full backup took its snapshot, and where the
    // chain's last run stopped reading. An empty file name: not known (a history written before
    // positions were kept, or a server that could not tell); the times are used then.
    std::string ServerDateLogFile;
    uint64_t ServerDateLogPosition = 0;
    std::string ServerLastDateLogFile;
    uint64_t ServerLastDateLogPosition = 0;
    // The run's journal while it puts its files in place: the entry already counts them, but
    // they may still be under their temporary names, and the older files they replace may
    // still be there. Empty once the run is through; the next run of the task finishes what a
    // run that was killed meanwhile left.
    std::vector<CPendingBackupFile> PendingFiles;
    std::vector<std::string> PendingRemovals;
    // Which log file of its name each position lies in: the time and server id of the format
    // description that opens it (a log reset or replaced reuses the names). 0: not known.
    uint32_t ServerDateLogCreated = 0;
    uint32_t ServerDateLogServerId = 0;
    uint32_t ServerLastDateLogCreated = 0;
    uint32_t ServerLastDateLogServerId = 0;
    // Where the first XA transaction that the chain's last run held back begins (prepared but
    // not ended where that run stopped: its changes are in no file yet); the next run reads
    // the log again from there for them. An empty file name: none is held.
    std::string ServerLastDateHeldLogFile;
    uint64_t ServerLastDateHeldLogPosition = 0;
    uint32_t ServerLastDateHeldLogCreated = 0;
    uint32_t ServerLastDateHeldLogServerId = 0;
    // The chain's mark, made when its full backup ran and written into every file of the chain
    // ("-- Backup Chain: "), so that a restore tells the chain's files from another's. Empty:
    // a chain begun before files carried it (its next fragment gives it one).
    std::string ChainId;

    bool operator==(const CBackupHistoryRecord&) const = default;
};
