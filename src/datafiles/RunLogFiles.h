#pragma once
// A task's run logs and its run-log index, in the task's folder under Logs/.
//
// Paths: every stored path is relative to g_DataFolder + "Logs/": a task's folder is its
// LogPath (= the entry's LogFolder, ending with "/"), its index LogFolder + "logs.index" (the
// entry's IndexPath), a run log's tail path LogFolder + "<id>-<Y>-<M>-<D> <h>-<m>-<s>.log"
// (local creation time, no leading zeros; a second run log of the same second gets " (2)" and
// so on before ".log"). A stored path that would leave the Logs folder is
// never used: the operation fails, and nothing is read, written or deleted there.
//
// Index file: root "Index"; "Count" with "Total"; then one "Log_File" per run log, the oldest
// first, holding "Run_Time" (the low 32 bits of the creation time, "%d") and "Tail_Path". It
// grows by an item a run: an index as this program prints it is read and appended to as a
// stream (CountedFileStream.h), its count and oldest items without the rest.
// Run log: root "Log_File"; "Count" with "Total"; then "Log0", "Log1", ... each holding "Time"
// (the low 32 bits of the record's Date, "%d", read back sign-extended), "Type" and "Info".
// A service log element "Log" holds the same three keys plus "CurrentTaskID".
//
// Thread safety: safe to call from any thread; each function holds g_LogIndexTable's lock for
// its whole run (LogIndexTable.h).
#include <cstdint>
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "model/LogRecords.h"

inline constexpr const char* kLogIndexFileName = "logs.index";

// One "Log_File" item of an index, as stored.
struct CLogFileItem {
    std::string Run_Time;
    std::string Tail_Path;

    bool operator==(const CLogFileItem&) const = default;
};

// The file name of a run log of the task created at `time`.
std::string MakeRunLogName(int taskId, int64_t time);

// Writes an index without items at the full path. 0, or -1 when it cannot be written.
int CreateLogIndex(const std::string& path);

// Appends an item to the index at the full path (created when missing). The new Total, or -1
// when the index cannot be created or written, or is there but cannot be read (it is then
// left as it is: LoadDataFileForUpdate).
int AppendLogIndex(const std::string& tailPath, const std::string& runTime,
                   const std::string& indexPath);

// Starts a new run log for the entry with the key: the task's folder, an empty run log named
// after the task and the current time, an index item for it; the entry's RunLogName and the
// task's LogFileName name it, the entry's Records are emptied, its OldestRunTime set when it
// was 0. 0 (also when no entry has the key: nothing is made then); the errno value of the
// folder creation; -1 when the task is unknown, a path leaves the Logs folder or the run log
// or its index item cannot be written (no run log is left then, and the entry has none
// current: the next records start one).
int CreateRunLog(int32_t logKey, int taskId);

// Appends the records whose CurrentTaskID is `taskId` to the current run log of the entry
// whose key is the first record's LogID (a new run log is started when it has none, or it is
// gone or cannot be read) and to the entry's Records. The run log is rewritten as a stream
// (RunLogStream.h), so its size does not weigh on memory; a file in another form is loaded
// and saved whole. 0; -1 for an empty list, no such entry, or a file that cannot be written
// (it is then as it was); the errno value of the folder creation.
int AppendLogEntries(const std::vector<CLogRecord>& records, int taskId);

// Appends `records` to the run log at the stored tail path, which must be there (none is
// started), and to the Records of the entries whose current run log it is. 0; -1 for an empty
// list, a path that leaves the Logs folder, or a run log that cannot be loaded or written.
int AppendRunLogRecords(const std::vector<CLogRecord>& records, const std::string& tailPath);

// Reads the entry at the cursor: Date (sign-extended), LogType, LogInformation and, with
// `withTaskId`, CurrentTaskID; missing keys give 0 or "". Other fields stay. Always 0.
int ReadLogEntry(CDataDocument& doc, CLogRecord& record, bool withTaskId);

// Empties `records`, then reads the run log's entries Log0 .. Log<Total-1>. 0; -1 when the
// run log cannot be loaded or an entry is missing (the records read so far stay).
int LoadRunLog(std::vector<CLogRecord>& records, const std::string& tailPath);

// Total under Count of the file at the full path with the root; 0 when it cannot be loaded or
// either is missing.
int ReadCountTotal(const std::string& path, const std::string& rootTag);
// Total of the task's index (0 for an unknown task), of the entry's index, of a run log.
int CountLogFileItems(int taskId);
int CountLogFiles(const CLogIndexEntry& entry);
int CountRunLogEntries(const std::string& tailPath);

// The item at `position` (from 0) of the task's index. 0; -1 (item unchanged) for an unknown
// task, an index that cannot be loaded or a position with no item.
int ReadLogFileItem(int taskId, CLogFileItem& item, int position);
// The oldest item of the entry's index.
int ReadFirstLogFile(const CLogIndexEntry& entry, CLogFileItem& item);

// Removes the item at `position` of the task's index and lowers Total by one; a position with
// no item removes nothing. 0; -1 for an unknown task or an index that cannot be loaded or
// written.
int RemoveLogFileItemAt(int taskId, int position);
// The same for each position in turn (each taken against the index as the removals before it
// left it: list positions from the highest down); Total falls by the number removed.
int RemoveLogFileItems(int taskId, const std::vector<int>& positions);
// Removes the oldest item of the entry's index.
int RemoveFirstLogFile(const CLogIndexEntry& entry);

// Deletes a run log file named by a stored tail path. 0; -1 when the path leaves the Logs
// folder (nothing is deleted) or the file cannot be removed.
int DeleteRunLogFile(const std::string& tailPath);

// Writes the run log as UTF-8 lines "[<display time>]\t\tError Info\t\t<text>\n" (or
// "General Info"; nothing for a type other than 0 and 1; the text as records show it,
// ShownRecordText: one line) into `output`. 0; -1 when the run log
// cannot be loaded (no output file is made) or the output cannot be written.
int ExportRunLog(const std::string& tailPath, const std::string& output);
