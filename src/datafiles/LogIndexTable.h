#pragma once
// g_LogIndexTable: one CLogIndexEntry per task, found by LogKey (keys come from a counter that
// starts at 0 at every start of the program and are never stored), and the life of a task's
// run logs: set up at start-up, reset for a new or imported task, a new run log per run with
// retention by count, reload of the newest run log.
//
// Thread safety: safe to share. The table's lock is held for the whole of every operation here
// and in RunLogFiles.h, so the table, its entries and the tasks' run-log files change one
// operation at a time between the user interface, the log writer and the service listener.
// Lock order: g_LogIndexTable, then a task item's lock, then data-file locks.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "datafiles/RunLogFiles.h"
#include "model/LogRecords.h"
#include "model/TaskRecord.h"

class CLogIndexTable {
  public:
    // Holds the table's lock until the result is destroyed (recursive).
    std::unique_lock<std::recursive_mutex> Hold() const;

    // The next log key; the counter rises by one.
    int32_t NextLogKey();
    void Append(CLogIndexEntry entry);
    // Position of the last entry with the key, -1 when none.
    int FindByKey(int32_t key) const;
    // A copy of the entry with the key; false when none.
    bool GetByKey(int32_t key, CLogIndexEntry& entry) const;
    // The same without the entry's Records (`entry.Records` is emptied): for the writers of
    // the run-log files, which need its paths and would otherwise copy every record of a run
    // at each batch.
    bool GetFilesByKey(int32_t key, CLogIndexEntry& entry) const;
    // Runs fn(CLogIndexEntry&) on the entry with the key under the lock; false when none.
    template <class Fn>
    bool WithEntry(int32_t key, Fn&& fn) {
        std::lock_guard lock(mutex_);
        const int position = FindByKey(key);
        if (position < 0)
            return false;
        fn(entries_[static_cast<size_t>(position)]);
        return true;
    }
    // Takes out the entries with the key (a task deleted for good). The number taken out.
    int EraseByKey(int32_t key);
    std::vector<CLogIndexEntry> Snapshot() const;
    // Runs fn(CLogIndexEntry&) on every entry in turn under the lock.
    template <class Fn>
    void ForEachEntry(Fn&& fn) {
        std::lock_guard lock(mutex_);
        for (CLogIndexEntry& entry : entries_)
            fn(entry);
    }
    // Empties the table and sets the key counter back to 0.
    void Reset();

    // Whether the entries keep the records of their current run (Records), which only the
    // task-log pane reads. A process without the pane (the service, the commands) turns it
    // off, so that a run of many records does not hold them all; its run logs are written all
    // the same. On from the start.
    void KeepRunRecords(bool keep) { keepRecords_ = keep; }
    bool KeepsRunRecords() const { return keepRecords_; }
    // Appends the records to the entry's Records where the table keeps them.
    void AddRunRecords(CLogIndexEntry& entry, const std::vector<CLogRecord>& records) const;

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<CLogIndexEntry> entries_;  // guarded by mutex_
    int32_t nextKey_ = 0;                  // guarded by mutex_
    std::atomic<bool> keepRecords_{true};
};

extern CLogIndexTable g_LogIndexTable;

// Sets up `entry` for a task at start-up: a new log key, the task's log folder and its
// logs.index created when missing, the task's LogFileName emptied when its file is gone,
// IndexPath, RunLogName and LogFolder from the task, OldestRunTime from the oldest item.
// 0; -1 when the folder cannot be created or the task's LogPath leaves the Logs folder; the
// failure of CreateLogIndex; the failure of ReadLogFileItem (an index without items; then
// OldestRunTime is 0).
int InitLogIndexEntry(CLogIndexEntry& entry, CLogFileItem& item, CTaskRecord& task);

// The start-up loader's work for one task of g_TaskItemList: an entry holding the records of
// the task's newest run log, set up by InitLogIndexEntry, appended to the table; the task item
// gets the entry's LogKey and the task's possibly emptied LogFileName. The result of
// InitLogIndexEntry, or -1 when the task is not in the list.
int AddStartupLogIndexEntry(int taskId);

// Deletes the task's log folder (Logs/ + MakeTaskFolderName(id) + "/") with all it holds and
// starts it again with an empty logs.index; appends a new entry with a new key; the task item
// gets the key, LogPath = the folder name + "/", LogFileName and HistoryFilePath "".
// 0; the errno value of the folder creation; the failure of CreateLogIndex. When the service
// runs the tasks, the caller tells it (SendTaskLogReset).
int ResetTaskLogFolder(int taskId);

// Position in g_LogIndexTable of the last entry with the key, -1 when none.
int FindLogIndexByKey(int32_t key);

// A run of the task begins: a new run log (CreateRunLog), then with DeleteLogMethod 2 the
// oldest run logs beyond DeleteLogNumberByTimes are deleted (their files and items). 1 when
// the run log was made, 0 when not (the retention applies all the same).
int StartRunLog(int32_t logKey, int taskId);

// Reloads the entry of the task from its newest run log: RunLogName and Records. 1, or 0 when
// the task or its entry is missing.
int ReloadLatestRunLog(int taskId);
