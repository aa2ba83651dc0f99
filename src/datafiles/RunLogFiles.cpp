#include "datafiles/RunLogFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>

#include "datafiles/CountedFileStream.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ExportText.h"
#include "datafiles/LockedDataFile.h"
#include "datafiles/LogIndexTable.h"
#include "datafiles/RunLogStream.h"
#include "model/TaskItemList.h"
#include "model/TextHelpers.h"

namespace {

constexpr const char* kIndexRoot = "Index";
constexpr CCountedFileTags kIndexTags{kIndexRoot, "Log_File"};
constexpr const char* kRunLogRoot = kRunLogRootTag;

// The full path of a stored path below Logs/, or false when it would leave that folder.
bool LogsPath(const std::string& relative, std::string& full) {
    return ResolveDataPath(kLogsFolderName, relative, full) == 0;
}

// The task's LogPath; false for a task that is not in the task list.
bool TaskLogPath(int taskId, std::string& logPath) {
    const auto item = g_TaskItemList.FindTaskItem(taskId);
    if (!item)
        return false;
    logPath = item->WithTask([](const CTaskRecord& task) { return task.LogPath; });
    return true;
}

bool TaskIndexPath(int taskId, std::string& indexPath) {
    std::string logPath;
    return TaskLogPath(taskId, logPath) && LogsPath(logPath + kLogIndexFileName, indexPath);
}

// A time kept as 32 bits in run logs and indexes.
std::string Low32Text(int64_t time) {
    return FormatInt32Value(static_cast<int32_t>(static_cast<uint32_t>(time)));
}

void SetTotal(CDataDocument& doc, int total) {
    doc.GoRoot(true);
    doc.GoPathCreate("Count");
    doc.UpdateChildContent("Total", FormatInt32Value(total));
    doc.GoRoot(true);
}

std::string NumberedTag(const char* prefix, int n) {
    return prefix + std::to_string(n);
}

int ReadItemAt(const std::string& indexPath, CLogFileItem& item, int position) {
    // The index grows by an item a run: it is read an item at a time, the one asked for kept.
    std::string wanted;
    int total = 0;
    int64_t items = 0;
    if (ScanCountedFile(
            indexPath, kIndexTags,
            [&](int, int64_t at, std::string_view element) {
                // The oldest items are read at every start: the rest of the index waits.
                if (at < position)
                    return true;
                wanted.assign(element);
                return false;
            },
            total, items) == CountedStream::kDone) {
        CDataDocument doc;
        if (position < 0 || position >= items)
            return -1;
        if (LoadCountedElement(wanted, kIndexTags, doc) == 0 && doc.GoChild(1) == 0) {
            item.Run_Time = doc.GetChildContent("Run_Time");
            item.Tail_Path = doc.GetChildContent("Tail_Path");
            return 0;
        }
    }
    return ReadDataFile(indexPath, kIndexRoot, [&](CDataDocument& doc) {
        if (position < 0 || position == INT_MAX || doc.GoChild(position + 1) != 0)
            return -1;
        item.Run_Time = doc.GetChildContent("Run_Time");
        item.Tail_Path = doc.GetChildContent("Tail_Path");
        return 0;
    });
}

int RemoveItemsAt(const std::string& indexPath, const std::vector<int>& positions) {
    return ChangeDataFile(indexPath, kIndexRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        int removed = 0;
        for (const int position : positions) {
            doc.GoRoot(true);
            // Child 0 is Count: a negative position names no item.
            if (position < 0 || position == INT_MAX || doc.GoChild(position + 1) != 0)
                continue;
            doc.RemoveCurrent();
            ++removed;
        }
        SetTotal(doc, total > removed ? total - removed : 0);
        return DataFileChange::kSave;
    });
}

// Writes a new counted file (StartCountedDocument) at the full path. 0, or -1.
int WriteCountedFile(const std::string& path, const char* rootTag) {
    return WriteDataFile(path, [&](CDataDocument& doc) {
        StartCountedDocument(doc, rootTag);
        return DataFileChange::kSave;
    });
}

// Appends `records` to the loaded run log and records them in `written`. -1 when an entry
// cannot be made.
int AppendToLoadedRunLog(CLockedDataFile& runLog, const std::vector<CLogRecord>& records,
                         std::vector<CLogRecord>& written) {
    CDataDocument& doc = runLog.Doc();
    int total = std::max(ReadLoadedCountValue(doc, "Total"), 0);
    for (const CLogRecord& record : records) {
        if (total == INT_MAX)
            break;
        if (AddRunLogEntry(doc, total, record) != 0)
            return -1;
        ++total;
        written.push_back(record);
    }
    SetTotal(doc, total);
    return runLog.Save();
}

constexpr int kNoRunLog = 1;

// Appends the records of the task to the run log at the full path and records them in
// `written`. A run log as this program prints it is rewritten as a stream (RunLogStream.h);
// one in another form is loaded and saved whole. 0; -1 when it could not be written (the file
// is as it was); kNoRunLog when no run log that can be read is there (nothing is written).
int AppendTaskRecords(const std::string& path, const std::vector<CLogRecord>& records, int taskId,
                      std::vector<CLogRecord>& written) {
    std::vector<CLogRecord> ofTask;
    for (const CLogRecord& record : records) {
        if (record.CurrentTaskID == taskId)
            ofTask.push_back(record);
    }
    int added = 0;
    switch (StreamRunLogEntries(path, ofTask, added)) {
        case RunLogAppend::kAppended:
            written.insert(written.end(), ofTask.begin(), ofTask.begin() + added);
            return 0;
        case RunLogAppend::kWriteFailed:
            return -1;
        case RunLogAppend::kNotStreamed:
            break;
    }
    CLockedDataFile runLog(path);
    if (runLog.Load(kRunLogRoot) != DataFileLoad::kLoaded)
        return kNoRunLog;
    return AppendToLoadedRunLog(runLog, ofTask, written);
}

// The run log as exported: its records' lines, oldest first.
std::string RunLogExportText(CDataDocument& doc) {
    const int total = ReadLoadedCountValue(doc, "Total");
    // The walk from Log0 upward ends at the highest entry present, whatever Total says.
    int highest = -1;
    const int children = doc.ChildCount();
    for (int i = 0; i < children; ++i) {
        doc.GoChild(i);
        const std::string tag = doc.CurrentTag();
        doc.GoParent();
        if (tag.size() > 3 && tag.compare(0, 3, "Log") == 0 &&
            tag.find_first_not_of("0123456789", 3) == std::string::npos && tag.size() <= 13) {
            const long long n = std::stoll(tag.substr(3));
            if (n <= INT_MAX && n > highest)
                highest = static_cast<int>(n);
        }
    }
    std::string text;
    int written = 0;
    for (int k = 0; written < total && k <= highest; ++k) {
        doc.GoRoot(true);
        if (doc.GoPath(NumberedTag("Log", k)) != 0)
            continue;
        const std::string type = doc.GetChildContent("Type");
        const int64_t time = ParseInt32Value(doc.GetChildContent("Time"));
        std::string line = "[" + ExportTimeText(time) + "]";
        if (type == "1") {
            line += "\t\tError Info";
        } else if (type == "0") {
            line += "\t\tGeneral Info";
        }
        text += line + "\t\t" + ShownRecordText(doc.GetChildContent("Info")) + kExportLineEnd;
        ++written;
    }
    return text;
}

}  // namespace

std::string MakeRunLogName(int taskId, int64_t time) {
    const std::time_t t = static_cast<std::time_t>(time);
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr)
        local = std::tm{};
    char name[128];
    std::snprintf(name, sizeof name, "%d-%d-%d-%d %d-%d-%d.log", taskId, local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

int CreateLogIndex(const std::string& path) {
    return WriteCountedFile(path, kIndexRoot);
}

int AppendLogIndex(const std::string& tailPath, const std::string& runTime,
                   const std::string& indexPath) {
    CLockedDataFile index(indexPath);
    // As a stream: memory stays a piece of the index, however many runs it lists.
    std::string printed;
    if (PrintCountedElements(
            kIndexTags,
            [&](CDataDocument& doc) {
                doc.EnterNewChild("Log_File");
                doc.NewChild("Run_Time", runTime);
                doc.NewChild("Tail_Path", tailPath);
                return 0;
            },
            printed)) {
        int newTotal = 0;
        switch (RewriteCountedFile(indexPath, kIndexTags, false, printed, 1, newTotal)) {
            case CountedStream::kDone:
                return newTotal;
            case CountedStream::kWriteFailed:
                return -1;
            case CountedStream::kNotStreamed:
                break;  // no index yet, or one in another form: the tree decides
        }
    }
    if (!index.LoadOrStartCounted(kIndexRoot))
        return -1;  // the run logs it lists stay listed
    CDataDocument& doc = index.Doc();
    const int total = std::max(ReadLoadedCountValue(doc, "Total"), 0);
    doc.GoRoot(true);
    doc.EnterNewChild("Log_File");
    doc.NewChild("Run_Time", runTime);
    doc.NewChild("Tail_Path", tailPath);
    const int newTotal = total == INT_MAX ? INT_MAX : total + 1;
    SetTotal(doc, newTotal);
    if (index.Save() != 0)
        return -1;
    return newTotal;
}

int CreateRunLog(int32_t logKey, int taskId) {
    auto hold = g_LogIndexTable.Hold();
    // The earlier run log is no longer current, made or not: records that come after a run log
    // could not be made must never land in another run's log.
    g_LogIndexTable.WithEntry(logKey, [](CLogIndexEntry& e) { e.RunLogName.clear(); });
    std::string logPath;
    std::string folder;
    if (!TaskLogPath(taskId, logPath) || !LogsPath(logPath, folder))
        return -1;
    const int folderRc = CreateDataFolder(folder);
    if (folderRc != 0)
        return folderRc;
    CLogIndexEntry entry;
    if (!g_LogIndexTable.GetFilesByKey(logKey, entry))
        return 0;

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    const std::string name = MakeRunLogName(taskId, now);
    std::string tail = entry.LogFolder + name;
    std::string runLogPath;
    std::string indexPath;
    if (!LogsPath(tail, runLogPath) || !LogsPath(entry.IndexPath, indexPath))
        return -1;
    // Two runs started within one second would share the name and the second would wipe the
    // first run's log: the later one gets a number.
    for (int n = 2; ::access(runLogPath.c_str(), F_OK) == 0 && n < 1000; ++n) {
        tail =
            entry.LogFolder + name.substr(0, name.size() - 4) + " (" + std::to_string(n) + ").log";
        if (!LogsPath(tail, runLogPath))
            return -1;
    }
    if (WriteCountedFile(runLogPath, kRunLogRoot) != 0)
        return -1;
    // A run log the index does not list is found by nobody: it is no run log.
    if (AppendLogIndex(tail, Low32Text(now), indexPath) < 0) {
        const int error = errno;
        ::unlink(runLogPath.c_str());
        errno = error;
        return -1;
    }

    g_LogIndexTable.WithEntry(logKey, [&](CLogIndexEntry& e) {
        e.RunLogName = tail;
        if (e.OldestRunTime == 0)
            e.OldestRunTime = now;
        e.Records.clear();
    });
    if (const auto item = g_TaskItemList.FindTaskItem(taskId)) {
        item->WithTask([&](CTaskRecord& task) { task.LogFileName = tail; });
    }
    return 0;
}

int AppendLogEntries(const std::vector<CLogRecord>& records, int taskId) {
    if (records.empty())
        return -1;
    auto hold = g_LogIndexTable.Hold();
    CLogIndexEntry entry;
    if (!g_LogIndexTable.GetFilesByKey(records.front().LogID, entry))
        return -1;
    std::string folder;
    if (!LogsPath(entry.LogFolder, folder))
        return -1;
    const int folderRc = CreateDataFolder(folder);
    if (folderRc != 0)
        return folderRc;

    std::vector<CLogRecord> written;
    int rc = kNoRunLog;
    std::string runLogPath;
    if (!entry.RunLogName.empty() && LogsPath(entry.RunLogName, runLogPath))
        rc = AppendTaskRecords(runLogPath, records, taskId, written);
    if (rc == kNoRunLog) {
        // No run log yet, or its file is gone or cannot be read: start one.
        if (const int created = CreateRunLog(entry.LogKey, taskId); created != 0)
            return created;
        g_LogIndexTable.GetFilesByKey(entry.LogKey, entry);
        if (!LogsPath(entry.RunLogName, runLogPath))
            return -1;
        rc = AppendTaskRecords(runLogPath, records, taskId, written);
        if (rc == kNoRunLog)
            rc = -1;
    }
    if (rc == 0) {
        g_LogIndexTable.WithEntry(
            entry.LogKey, [&](CLogIndexEntry& e) { g_LogIndexTable.AddRunRecords(e, written); });
    }
    return rc;
}

int AppendRunLogRecords(const std::vector<CLogRecord>& records, const std::string& tailPath) {
    if (records.empty())
        return -1;
    auto hold = g_LogIndexTable.Hold();
    std::string path;
    if (!LogsPath(tailPath, path))
        return -1;
    std::vector<CLogRecord> written;
    if (AppendTaskRecords(path, records, records.front().CurrentTaskID, written) != 0)
        return -1;
    g_LogIndexTable.ForEachEntry([&](CLogIndexEntry& e) {
        if (e.RunLogName == tailPath)
            g_LogIndexTable.AddRunRecords(e, written);
    });
    return 0;
}

int ReadLogEntry(CDataDocument& doc, CLogRecord& record, bool withTaskId) {
    record.Date = ParseInt32Value(doc.GetChildContent("Time"));
    record.LogType = ParseInt32Value(doc.GetChildContent("Type"));
    record.LogInformation = doc.GetChildContent("Info");
    if (withTaskId)
        record.CurrentTaskID = ParseInt32Value(doc.GetChildContent("CurrentTaskID"));
    return 0;
}

int LoadRunLog(std::vector<CLogRecord>& records, const std::string& tailPath) {
    records.clear();
    auto hold = g_LogIndexTable.Hold();
    std::string path;
    if (!LogsPath(tailPath, path))
        return -1;
    if (StreamRunLogRecords(path, records) == RunLogRead::kRead)
        return 0;
    return ReadDataFile(path, kRunLogRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        for (int i = 0; i < total; ++i) {
            doc.GoRoot(true);
            if (doc.GoPath(NumberedTag("Log", i)) != 0)
                return -1;
            CLogRecord record;
            ReadLogEntry(doc, record, false);
            records.push_back(std::move(record));
        }
        return 0;
    });
}

int ReadCountTotal(const std::string& path, const std::string& rootTag) {
    int total = 0;
    int64_t items = 0;
    // The count stands before the items: they are not read for it.
    if (rootTag == kIndexRoot &&
        ScanCountedFile(
            path, kIndexTags, [](int, int64_t, std::string_view) { return false; }, total, items) ==
            CountedStream::kDone) {
        return total;
    }
    total = 0;
    ReadDataFile(path, rootTag, [&](CDataDocument& doc) {
        if (doc.GoPath("Count") == 0)
            total = ParseInt32Value(doc.GetChildContent("Total"));
        return 0;
    });
    return total;
}

int CountLogFileItems(int taskId) {
    auto hold = g_LogIndexTable.Hold();
    std::string indexPath;
    if (!TaskIndexPath(taskId, indexPath))
        return 0;
    return ReadCountTotal(indexPath, kIndexRoot);
}

int CountLogFiles(const CLogIndexEntry& entry) {
    auto hold = g_LogIndexTable.Hold();
    std::string indexPath;
    if (!LogsPath(entry.IndexPath, indexPath))
        return 0;
    return ReadCountTotal(indexPath, kIndexRoot);
}

int CountRunLogEntries(const std::string& tailPath) {
    auto hold = g_LogIndexTable.Hold();
    std::string path;
    if (!LogsPath(tailPath, path))
        return 0;
    return ReadCountTotal(path, kRunLogRoot);
}

int ReadLogFileItem(int taskId, CLogFileItem& item, int position) {
    auto hold = g_LogIndexTable.Hold();
    std::string indexPath;
    if (!TaskIndexPath(taskId, indexPath))
        return -1;
    return ReadItemAt(indexPath, item, position);
}

int ReadFirstLogFile(const CLogIndexEntry& entry, CLogFileItem& item) {
    auto hold = g_LogIndexTable.Hold();
    std::string indexPath;
    if (!LogsPath(entry.IndexPath, indexPath))
        return -1;
    return ReadItemAt(indexPath, item, 0);
}

int RemoveLogFileItemAt(int taskId, int position) {
    return RemoveLogFileItems(taskId, {position});
}

int RemoveLogFileItems(int taskId, const std::vector<int>& positions) {
    auto hold = g_LogIndexTable.Hold();
    std::string indexPath;
    if (!TaskIndexPath(taskId, indexPath))
        return -1;
    return RemoveItemsAt(indexPath, positions);
}

int RemoveFirstLogFile(const CLogIndexEntry& entry) {
    auto hold = g_LogIndexTable.Hold();
    std::string indexPath;
    if (!LogsPath(entry.IndexPath, indexPath))
        return -1;
    return RemoveItemsAt(indexPath, {0});
}

int DeleteRunLogFile(const std::string& tailPath) {
    std::string path;
    if (tailPath.empty() || !LogsPath(tailPath, path))
        return -1;
    return ::unlink(path.c_str()) == 0 ? 0 : -1;
}

int ExportRunLog(const std::string& tailPath, const std::string& output) {
    auto hold = g_LogIndexTable.Hold();
    std::string path;
    if (!LogsPath(tailPath, path))
        return -1;
    std::string text;
    const int rc = ReadDataFile(path, kRunLogRoot, [&](CDataDocument& doc) {
        text = RunLogExportText(doc);
        return 0;
    });
    if (rc != 0)
        return -1;
    return WriteExportFile(output, text);
}
