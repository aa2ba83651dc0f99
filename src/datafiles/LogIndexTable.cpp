/*
 * Keeps the in-memory table of log entries and drives the files behind it. At start-up, or after a
 * folder reset, an entry is built and appended and its key goes into the task item, through which
 * later calls reach the entry again. Starting a run makes a new run log and trims old ones by
 * count; a reload refreshes the entry from the newest item. The functions that touch files take
 * Hold() first and keep it across their file work; the mutex is recursive, so the table methods
 * they call can lock it again.
 */
#include "datafiles/LogIndexTable.h"

#include <sys/stat.h>

#include <algorithm>
#include <climits>

#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "model/FileHelpers.h"
#include "model/OptionRecords.h"
#include "model/TaskItemList.h"

CLogIndexTable g_LogIndexTable;

namespace {

bool LogsPath(const std::string& relative, std::string& full) {
    return ResolveDataPath(kLogsFolderName, relative, full) == 0;
}

// False when stat fails as well as for a folder, so a path that cannot be examined counts as
// missing.
bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The caller has to keep the result in a named variable: a discarded one unlocks at once.
std::unique_lock<std::recursive_mutex> CLogIndexTable::Hold() const {
    return std::unique_lock(mutex_);
}

int32_t CLogIndexTable::NextLogKey() {
    std::lock_guard lock(mutex_);
    // An empty table gives 0, 1, 2 and so on. At INT32_MAX the counter stays where it is, as
    // raising it would overflow a signed integer.
    return nextKey_ == INT32_MAX ? nextKey_ : nextKey_++;
}

void CLogIndexTable::Append(CLogIndexEntry entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
}

int CLogIndexTable::FindByKey(int32_t key) const {
    std::lock_guard lock(mutex_);
    // Searched from the back so that the newest entry wins when a key occurs twice. `i` is one
    // above the index, which lets the unsigned counter stop at 0.
    for (size_t i = entries_.size(); i > 0; --i) {
        if (entries_[i - 1].LogKey == key)
            return static_cast<int>(i - 1);
    }
    return -1;
}

bool CLogIndexTable::GetByKey(int32_t key, CLogIndexEntry& entry) const {
    std::lock_guard lock(mutex_);
    // The position holds only while the lock is held, since an erase shifts the entries behind it;
    // so the lock is taken before the search and kept through the copy.
    const int position = FindByKey(key);
    if (position < 0)
        return false;
    entry = entries_[static_cast<size_t>(position)];
    return true;
}

bool CLogIndexTable::GetFilesByKey(int32_t key, CLogIndexEntry& entry) const {
    std::lock_guard lock(mutex_);
    const int position = FindByKey(key);
    if (position < 0)
        return false;
    const CLogIndexEntry& found = entries_[static_cast<size_t>(position)];
    // Copied field by field to leave Records out; a field added to CLogIndexEntry has to be added
    // here too, or callers keep whatever their own entry held.
    entry.LogKey = found.LogKey;
    entry.IndexPath = found.IndexPath;
    entry.RunLogName = found.RunLogName;
    entry.LogFolder = found.LogFolder;
    entry.OldestRunTime = found.OldestRunTime;
    entry.Records.clear();
    return true;
}

int CLogIndexTable::EraseByKey(int32_t key) {
    std::lock_guard lock(mutex_);
    const auto removed =
        std::erase_if(entries_, [&](const CLogIndexEntry& e) { return e.LogKey == key; });
    return static_cast<int>(removed);
}

std::vector<CLogIndexEntry> CLogIndexTable::Snapshot() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

// Keys start again at 0, so a key handed out before the reset can match an entry appended after
// it.
void CLogIndexTable::Reset() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    nextKey_ = 0;
}

void CLogIndexTable::AddRunRecords(CLogIndexEntry& entry,
                                   const std::vector<CLogRecord>& records) const {
    if (keepRecords_)
        entry.Records.insert(entry.Records.end(), records.begin(), records.end());
}

int InitLogIndexEntry(CLogIndexEntry& entry, CLogFileItem& item, CTaskRecord& task) {
    auto hold = g_LogIndexTable.Hold();
    // The key is taken before any step that can fail, because AddStartupLogIndexEntry appends the
    // entry and stores its key whatever the result.
    entry.LogKey = g_LogIndexTable.NextLogKey();
    std::string folder;
    if (!LogsPath(task.LogPath, folder) || CreateDataFolder(folder) != 0)
        return -1;
    const std::string indexPath = folder + kLogIndexFileName;
    if (!IsRegularFile(indexPath)) {
        const int rc = CreateLogIndex(indexPath);
        if (rc != 0)
            return rc;
    }
    std::string runLog;
    if (task.LogFileName.empty() || !LogsPath(task.LogFileName, runLog) || !IsRegularFile(runLog)) {
        task.LogFileName.clear();
    }
    // The entry keeps paths relative to the logs folder; they go through LogsPath again when used.
    // Plain joining needs LogPath to end in "/".
    entry.IndexPath = task.LogPath + kLogIndexFileName;
    entry.RunLogName = task.LogFileName;
    entry.LogFolder = task.LogPath;
    // Item 0 is the oldest, as the index grows at its end.
    const int rc = ReadLogFileItem(task.ID, item, 0);
    if (rc != 0) {
        entry.OldestRunTime = 0;
        return rc;
    }
    entry.OldestRunTime = ParseInt64Value(item.Run_Time);
    return 0;
}

int AddStartupLogIndexEntry(int taskId) {
    auto hold = g_LogIndexTable.Hold();
    const auto taskItem = g_TaskItemList.FindTaskItem(taskId);
    if (!taskItem)
        return -1;
    CLogIndexEntry entry;
    CLogFileItem item;
    // The newest item is the last of an index that grows by one a run: it is looked for only
    // where its records are kept.
    if (g_LogIndexTable.KeepsRunRecords() &&
        ReadLogFileItem(taskId, item, CountLogFileItems(taskId) - 1) == 0)
        LoadRunLog(entry.Records, item.Tail_Path);
    // A copy: InitLogIndexEntry may empty its LogFileName, and only that field is written back
    // below, so the task's other fields are not overwritten.
    CTaskRecord task = taskItem->GetTask();
    // `item` is used again here and now receives the oldest item, so the newest one's Tail_Path
    // has to be used before this call.
    const int rc = InitLogIndexEntry(entry, item, task);
    // Read before the move below, which leaves `entry` unspecified.
    const int32_t key = entry.LogKey;
    g_LogIndexTable.Append(std::move(entry));
    taskItem->LogKey = key;
    taskItem->WithTask([&](CTaskRecord& t) { t.LogFileName = task.LogFileName; });
    return rc;
}

int ResetTaskLogFolder(int taskId) {
    auto hold = g_LogIndexTable.Hold();
    const std::string name = MakeTaskFolderName(taskId);
    std::string folder;
    if (!LogsPath(name + "/", folder))
        return -1;
    DeleteFolderTree(folder, 1);
    const int folderRc = CreateDataFolder(folder);
    if (folderRc != 0)
        return folderRc;
    const int indexRc = CreateLogIndex(folder + kLogIndexFileName);
    if (indexRc != 0)
        return indexRc;

    // Nothing is appended before the folder and its index exist, so after a failure above the task
    // item still has its former key.
    CLogIndexEntry entry;
    entry.LogKey = g_LogIndexTable.NextLogKey();
    entry.LogFolder = name + "/";
    entry.IndexPath = entry.LogFolder + kLogIndexFileName;
    const int32_t key = entry.LogKey;
    const std::string logFolder = entry.LogFolder;
    g_LogIndexTable.Append(std::move(entry));
    if (const auto item = g_TaskItemList.FindTaskItem(taskId)) {
        item->LogKey = key;
        item->WithTask([&](CTaskRecord& task) {
            task.LogPath = logFolder;
            task.LogFileName.clear();
            task.HistoryFilePath.clear();
        });
    }
    return 0;
}

int FindLogIndexByKey(int32_t key) {
    return g_LogIndexTable.FindByKey(key);
}

int StartRunLog(int32_t logKey, int taskId) {
    auto hold = g_LogIndexTable.Hold();
    const int result = CreateRunLog(logKey, taskId) == 0 ? 1 : 0;
    const CSystemOptions options = g_SystemOptions.Snapshot();
    CLogIndexEntry entry;
    // The result is settled by now: retention, whether skipped, stopped or done, does not change
    // it.
    if (options.DeleteLogMethod != kKeepLogsByCount ||
        !g_LogIndexTable.GetFilesByKey(logKey, entry)) {
        return result;
    }
    // The items to drop are read in one load; a Total above the items present counts only
    // the items that exist.
    std::string indexPath;
    std::string password;
    CDataDocument index;
    if (!LogsPath(entry.IndexPath, indexPath) || GetDataFilePassword(password) != 0 ||
        index.LoadFile(indexPath, password, "Index") != 0) {
        return result;
    }
    // The root's first child is the count itself, hence the - 1 here and the p + 1 below. With
    // Total 12, 13 children and a limit of 10, count is 12 and excess 2, so p runs 1, 0 and visits
    // children 2 and 1, the two oldest. A negative limit counts as 0; an excess of 0 or less skips
    // the loop.
    const int count = std::min(ReadLoadedCountValue(index, "Total"), index.ChildCount() - 1);
    const int excess = count - std::max(options.DeleteLogNumberByTimes, 0);
    std::vector<int> positions;
    for (int p = excess - 1; p >= 0; --p) {
        // GoChild moves the document's current place, so each round has to start from the root.
        index.GoRoot(true);
        if (index.GoChild(p + 1) != 0)
            continue;
        // A file that cannot be deleted is dropped from the index all the same.
        DeleteRunLogFile(index.GetChildContent("Tail_Path"));
        positions.push_back(p);
    }
    // `index` is only read and never saved; the items leave the file through this one call.
    if (!positions.empty())
        RemoveLogFileItems(taskId, positions);
    return result;
}

int ReloadLatestRunLog(int taskId) {
    auto hold = g_LogIndexTable.Hold();
    const auto taskItem = g_TaskItemList.FindTaskItem(taskId);
    if (!taskItem)
        return 0;
    const int32_t key = taskItem->LogKey;
    if (g_LogIndexTable.FindByKey(key) < 0)
        return 0;
    CLogFileItem item;
    ReadLogFileItem(taskId, item, CountLogFileItems(taskId) - 1);
    std::vector<CLogRecord> records;
    if (g_LogIndexTable.KeepsRunRecords())
        LoadRunLog(records, item.Tail_Path);
    // Where records are not kept, `records` is empty here and the move empties the entry's Records
    // as well.
    g_LogIndexTable.WithEntry(key, [&](CLogIndexEntry& e) {
        e.RunLogName = item.Tail_Path;
        e.Records = std::move(records);
    });
    return 1;
}
