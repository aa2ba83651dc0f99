#include "datafiles/BackupHistoryFile.h"

#include <climits>
#include <functional>

#include "datafiles/CountedFileStream.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ElementWalkers.h"
#include "datafiles/LockedDataFile.h"
#include "model/TimeHelpers.h"

namespace {

constexpr const char* kRoot = "BackupHistory";
constexpr CCountedFileTags kTags{kRoot, kRoot};

// The change as a stream: the old elements copied, the last one left out when `dropLast`,
// `record` (when given) added. Memory stays a piece of the file and one element, whatever the
// number of chains. kNotStreamed for a file the tree must handle (none yet, another form).
CountedStream StreamHistoryChange(const std::string& folder, const std::string& path, bool dropLast,
                                  const CBackupHistoryRecord* record, int& rc) {
    CLockedDataFile file(path);
    if (rc = file.CreateFolder(folder); rc != 0)
        return CountedStream::kDone;
    std::string printed;
    if (record != nullptr &&
        !PrintCountedElements(
            kTags, [&](CDataDocument& doc) { return WriteHistoryNode(doc, *record); }, printed)) {
        return CountedStream::kNotStreamed;
    }
    int total = 0;
    const CountedStream streamed =
        RewriteCountedFile(path, kTags, dropLast, printed, record != nullptr ? 1 : 0, total);
    rc = streamed == CountedStream::kDone ? 0 : -1;
    return streamed;
}

// Where the file list stands in an element's printed lines: its Total's digits, and its item
// lines from the first to the end of the last (each item ends with its "</Item>" line).
struct CPrintedFileList {
    size_t totalBegin = 0;
    size_t totalEnd = 0;
    size_t itemsBegin = 0;
    size_t itemsEnd = 0;
    int total = 0;
};

// The end of the line that holds `at` (after its line feed); npos when it has none.
size_t LineEnd(std::string_view text, size_t at) {
    const size_t feed = text.find('\n', at);
    return feed == std::string_view::npos ? feed : feed + 1;
}

// The end of item `count` of the list: after the line of its "</Item>". npos when the list
// holds fewer.
size_t ItemsEnd(std::string_view element, const CPrintedFileList& list, int count) {
    size_t at = list.itemsBegin;
    for (int i = 0; i < count && at != std::string_view::npos; ++i) {
        const size_t close = element.find("</Item>", at);
        at = close == std::string_view::npos ? close : LineEnd(element, close);
    }
    return at;
}

// Finds the file list in an element as the printer writes it: "FileList" is its first key
// that holds children, no text of the element can hold a "<" unescaped, and the list's
// closing line follows its last item. False for anything else.
bool FindPrintedFileList(std::string_view element, CPrintedFileList& list) {
    const size_t open = element.find("<FileList>");
    if (open == std::string_view::npos)
        return false;
    const size_t totalTag = element.find("<Total>", open);
    const size_t listEnd = LineEnd(element, open);
    if (totalTag == std::string_view::npos || listEnd == std::string_view::npos ||
        element.find_first_not_of(" \t", listEnd) != totalTag)
        return false;
    list.totalBegin = totalTag + 7;
    list.totalEnd = element.find("</Total>", list.totalBegin);
    if (list.totalEnd == std::string_view::npos || list.totalEnd == list.totalBegin ||
        list.totalEnd - list.totalBegin > 10 ||
        element.substr(list.totalBegin, list.totalEnd - list.totalBegin)
                .find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    list.total = ParseInt32Value(
        std::string(element.substr(list.totalBegin, list.totalEnd - list.totalBegin)));
    list.itemsBegin = LineEnd(element, list.totalEnd);
    if (list.total < 0 || list.itemsBegin == std::string_view::npos)
        return false;
    list.itemsEnd = ItemsEnd(element, list, list.total);
    if (list.itemsEnd == std::string_view::npos)
        return false;
    // After the last item: the list's own closing line, alone.
    const size_t close = element.find_first_not_of(" \t", list.itemsEnd);
    return close != std::string_view::npos && element.substr(close).starts_with("</FileList>");
}

void SetTotal(CDataDocument& doc, int total) {
    doc.GoRoot(true);
    doc.GoPathCreate("Count");
    doc.UpdateChildContent("Total", FormatInt32Value(total));
    doc.GoRoot(true);
}

// AppendHistory and ReplaceLastHistory: the chains a file holds are never given up for a new
// file, so one that cannot be read fails the write; a missing one starts with no entries.
int ChangeHistory(const std::string& folder, const std::string& path,
                  const std::function<int(CDataDocument&)>& change) {
    CLockedDataFile file(path);
    if (const int rc = file.CreateFolder(folder); rc != 0)
        return rc;
    if (!file.LoadOrStartCounted(kRoot) || change(file.Doc()) != 0)
        return -1;
    return file.Save();
}

}  // namespace

int GetHistoryIndexPath(int taskId, std::string& relative) {
    const std::string name = MakeTaskFolderName(taskId);
    const int rc = CreateDataFolder(g_DataFolder.Get() + kHistoryFolderName + name + "/");
    if (rc != 0)
        return rc;
    relative = name + "/" + kHistoryIndexFileName;
    return 0;
}

int WriteHistoryNode(CDataDocument& doc, const CBackupHistoryRecord& record) {
    doc.GoRoot(true);
    if (doc.EnterNewChild(kRoot) != 0)
        return -1;
    CElementWriter w(doc);
    w.Int64("Date", record.Date);
    w.Text("BackupPath", record.BackupPath);
    w.TextList("FileList", record.FileList);
    w.Int64("LastDate", record.LastDate);
    w.Int32("BackupTimes", record.BackupTimes);
    w.Int32("IsFinish", record.IsFinish);
    w.Int32("BackupType", record.BackupType);
    w.Text("LastBackupName", record.LastBackupName);
    w.Int32("LastIsRealZip", record.LastIsRealZip);
    w.Int64("ServerDate", record.ServerDate);
    w.Int64("ServerLastDate", record.ServerLastDate);
    w.Int32("TimeZone", record.TimeZone);
    w.Text("ServerDateLogFile", record.ServerDateLogFile);
    w.UInt64("ServerDateLogPosition", record.ServerDateLogPosition);
    w.Text("ServerLastDateLogFile", record.ServerLastDateLogFile);
    w.UInt64("ServerLastDateLogPosition", record.ServerLastDateLogPosition);
    // The journal only while there is one: an entry of a run that is through looks as before.
    if (!record.PendingFiles.empty())
        w.List("PendingFiles", record.PendingFiles, [&](const CPendingBackupFile& file) {
            w.Text("TemporaryPath", file.TemporaryPath);
            w.Text("FinalPath", file.FinalPath);
            w.UInt64("Size", file.Size);
            w.Int64("Modified", file.Modified);
        });
    if (!record.PendingRemovals.empty())
        w.TextList("PendingRemovals", record.PendingRemovals);
    w.UInt64("ServerDateLogCreated", record.ServerDateLogCreated);
    w.UInt64("ServerDateLogServerId", record.ServerDateLogServerId);
    w.UInt64("ServerLastDateLogCreated", record.ServerLastDateLogCreated);
    w.UInt64("ServerLastDateLogServerId", record.ServerLastDateLogServerId);
    if (!record.ChainId.empty())
        w.Text("ChainId", record.ChainId);
    if (!record.ServerLastDateHeldLogFile.empty()) {
        w.Text("ServerLastDateHeldLogFile", record.ServerLastDateHeldLogFile);
        w.UInt64("ServerLastDateHeldLogPosition", record.ServerLastDateHeldLogPosition);
        w.UInt64("ServerLastDateHeldLogCreated", record.ServerLastDateHeldLogCreated);
        w.UInt64("ServerLastDateHeldLogServerId", record.ServerLastDateHeldLogServerId);
    }
    doc.GoRoot(true);
    return w.Rc();
}

int AppendHistory(const CBackupHistoryRecord& record, const std::string& folder,
                  const std::string& path) {
    if (int rc = 0;
        StreamHistoryChange(folder, path, false, &record, rc) != CountedStream::kNotStreamed) {
        return rc;
    }
    return ChangeHistory(folder, path, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        if (WriteHistoryNode(doc, record) != 0)
            return -1;
        SetTotal(doc, total < 0 ? 1 : total == INT_MAX ? INT_MAX : total + 1);
        return 0;
    });
}

int ReplaceLastHistory(const CBackupHistoryRecord& record, const std::string& folder,
                       const std::string& path) {
    if (int rc = 0;
        StreamHistoryChange(folder, path, true, &record, rc) != CountedStream::kNotStreamed) {
        return rc;
    }
    return ChangeHistory(folder, path, [&](CDataDocument& doc) {
        // A new file starts with Total 0 and takes the record as its first entry.
        const int total = ReadLoadedCountValue(doc, "Total");
        if (total >= 1) {
            doc.GoRoot(true);
            if (doc.GoChild(total) == 0)
                doc.RemoveCurrent();
            if (WriteHistoryNode(doc, record) != 0)
                return -1;
        } else {
            if (WriteHistoryNode(doc, record) != 0)
                return -1;
            SetTotal(doc, 1);
        }
        return 0;
    });
}

int ReplaceLastHistoryKeeping(const CBackupHistoryRecord& record, int kept,
                              const std::string& folder, const std::string& path) {
    if (kept <= 0)
        return ReplaceLastHistory(record, folder, path);
    std::string printed;
    if (CLockedDataFile file(path);
        file.CreateFolder(folder) == 0 &&
        PrintCountedElements(
            kTags, [&](CDataDocument& doc) { return WriteHistoryNode(doc, record); }, printed)) {
        // The old element's first `kept` items go between the new one's Total and its items,
        // as the printer would have written them; the rest of the old element is not kept.
        bool fit = true;
        std::string total;  // the new list's Total, while the pieces are written
        const CountedElementReplace replace = [&](std::string_view old,
                                                  std::vector<std::string_view>& pieces) {
            CPrintedFileList before;
            CPrintedFileList added;
            size_t keptEnd = std::string_view::npos;
            if (!FindPrintedFileList(old, before) || !FindPrintedFileList(printed, added))
                return false;  // for the tree
            if (before.total < kept ||
                (keptEnd = ItemsEnd(old, before, kept)) == std::string_view::npos) {
                fit = false;
                return false;
            }
            const std::string_view lines(printed);
            total = FormatInt32Value(kept + added.total);
            pieces = {lines.substr(0, added.totalBegin), total,
                      lines.substr(added.totalEnd, added.itemsBegin - added.totalEnd),
                      old.substr(before.itemsBegin, keptEnd - before.itemsBegin),
                      lines.substr(added.itemsBegin)};
            return true;
        };
        int newTotal = 0;
        const CountedStream streamed = ReplaceLastCountedElement(path, kTags, replace, newTotal);
        if (streamed == CountedStream::kDone)
            return 0;
        if (streamed == CountedStream::kWriteFailed || !fit)
            return -1;
    }
    // A file the stream does not take: the tree, the old list read whole.
    return ChangeHistory(folder, path, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        CBackupHistoryRecord last;
        if (total < 1 || ReadHistoryNode(last, doc, total - 1) != 0 ||
            static_cast<int>(last.FileList.size()) < kept)
            return -1;
        CBackupHistoryRecord whole = record;
        last.FileList.resize(static_cast<size_t>(kept));
        whole.FileList.insert(whole.FileList.begin(), last.FileList.begin(), last.FileList.end());
        doc.GoRoot(true);
        if (doc.GoChild(total) == 0)
            doc.RemoveCurrent();
        return WriteHistoryNode(doc, whole);
    });
}

int RemoveLastHistory(const std::string& folder, const std::string& path) {
    if (int rc = 0;
        StreamHistoryChange(folder, path, true, nullptr, rc) != CountedStream::kNotStreamed) {
        return rc;
    }
    return ChangeHistory(folder, path, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        if (total < 1)
            return 0;
        doc.GoRoot(true);
        if (doc.GoChild(total) == 0)
            doc.RemoveCurrent();
        SetTotal(doc, total - 1);
        return 0;
    });
}

int ReadHistoryNode(CBackupHistoryRecord& record, CDataDocument& doc, int position) {
    doc.GoRoot(true);
    if (position < 0 || position == INT_MAX || doc.GoChild(position + 1) != 0)
        return -1;
    CElementReader r(doc);
    std::string text;
    const bool hasDate = doc.ReadChildContent("Date", text) == 0;
    const int64_t date = ParseInt64Value(text);
    const bool hasLastDate = doc.ReadChildContent("LastDate", text) == 0;
    const int64_t lastDate = ParseInt64Value(text);
    if (hasDate)
        record.Date = date;
    r.Text("BackupPath", record.BackupPath);
    r.TextList("FileList", record.FileList);
    if (hasLastDate)
        record.LastDate = lastDate;
    r.Int32("BackupTimes", record.BackupTimes);
    r.Int32("IsFinish", record.IsFinish);
    r.Int32("BackupType", record.BackupType);
    r.Text("LastBackupName", record.LastBackupName);
    r.Int32("LastIsRealZip", record.LastIsRealZip);
    if (doc.ReadChildContent("ServerDate", text) == 0) {
        record.ServerDate = ParseInt64Value(text);
    } else {
        record.ServerDate = hasDate ? date : 0;
    }
    if (doc.ReadChildContent("ServerLastDate", text) == 0) {
        record.ServerLastDate = ParseInt64Value(text);
    } else {
        record.ServerLastDate = hasLastDate ? lastDate : 0;
    }
    if (doc.ReadChildContent("TimeZone", text) == 0) {
        record.TimeZone = ParseInt32Value(text);
    } else {
        int32_t hours = 0;
        if (GetTimeZoneHours(hours) != kTimeOk)
            hours = 0;
        record.TimeZone = hours;
    }
    record.ServerDateLogFile.clear();
    record.ServerDateLogPosition = 0;
    record.ServerLastDateLogFile.clear();
    record.ServerLastDateLogPosition = 0;
    r.Text("ServerDateLogFile", record.ServerDateLogFile);
    r.UInt64("ServerDateLogPosition", record.ServerDateLogPosition);
    r.Text("ServerLastDateLogFile", record.ServerLastDateLogFile);
    r.UInt64("ServerLastDateLogPosition", record.ServerLastDateLogPosition);
    record.PendingFiles.clear();
    record.PendingRemovals.clear();
    r.List("PendingFiles", record.PendingFiles, [&](CPendingBackupFile& file) {
        r.Text("TemporaryPath", file.TemporaryPath);
        r.Text("FinalPath", file.FinalPath);
        file.Size = 0;
        file.Modified = 0;
        r.UInt64("Size", file.Size);
        r.Int64("Modified", file.Modified);
    });
    r.TextList("PendingRemovals", record.PendingRemovals);
    uint64_t created = 0, serverId = 0, lastCreated = 0, lastServerId = 0;
    r.UInt64("ServerDateLogCreated", created);
    r.UInt64("ServerDateLogServerId", serverId);
    r.UInt64("ServerLastDateLogCreated", lastCreated);
    r.UInt64("ServerLastDateLogServerId", lastServerId);
    record.ServerDateLogCreated = static_cast<uint32_t>(created);
    record.ServerDateLogServerId = static_cast<uint32_t>(serverId);
    record.ServerLastDateLogCreated = static_cast<uint32_t>(lastCreated);
    record.ServerLastDateLogServerId = static_cast<uint32_t>(lastServerId);
    record.ChainId.clear();
    r.Text("ChainId", record.ChainId);
    record.ServerLastDateHeldLogFile.clear();
    uint64_t heldPosition = 0, heldCreated = 0, heldServerId = 0;
    r.Text("ServerLastDateHeldLogFile", record.ServerLastDateHeldLogFile);
    r.UInt64("ServerLastDateHeldLogPosition", heldPosition);
    r.UInt64("ServerLastDateHeldLogCreated", heldCreated);
    r.UInt64("ServerLastDateHeldLogServerId", heldServerId);
    record.ServerLastDateHeldLogPosition = heldPosition;
    record.ServerLastDateHeldLogCreated = static_cast<uint32_t>(heldCreated);
    record.ServerLastDateHeldLogServerId = static_cast<uint32_t>(heldServerId);
    doc.GoRoot(true);
    return 0;
}

int ReadLastHistory(const std::string& path, CBackupHistoryRecord& record) {
    // Only the newest element is kept while the file goes by (or read from its end alone).
    std::string last;
    int total = 0;
    if (ReadLastCountedElement(path, kTags, last, total) == CountedStream::kDone) {
        if (last.empty())
            return -1;
        CDataDocument doc;
        if (LoadCountedElement(last, kTags, doc) == 0)
            return ReadHistoryNode(record, doc, 0);
    }
    return ReadDataFile(path, kRoot, [&](CDataDocument& doc) {
        if (doc.GoPath("Count") != 0)
            return -1;
        std::string text;
        if (doc.ReadChildContent("Total", text) != 0)
            return -1;
        const int total = ParseInt32Value(text);
        if (total <= 0)
            return -1;
        return ReadHistoryNode(record, doc, total - 1);
    });
}

int ReadLastHistoryHead(const std::string& path, CBackupHistoryRecord& record, int& files) {
    // The element without its items, taken as the file goes by: the tree holds the keys alone.
    std::string head;
    int total = 0;
    bool found = false;
    const CountedElementKeep keep = [&](std::string_view element, std::string& kept) {
        CPrintedFileList list;
        kept.clear();
        if (!(found = FindPrintedFileList(element, list))) {
            kept.assign(element);  // for the tree's reader below
            return;
        }
        files = list.total;
        kept.append(element.substr(0, list.totalBegin));
        kept += '0';
        kept.append(element.substr(list.totalEnd, list.itemsBegin - list.totalEnd));
        kept.append(element.substr(list.itemsEnd));
    };
    if (ReadLastCountedElement(path, kTags, keep, head, total) == CountedStream::kDone) {
        if (head.empty())
            return -1;
        CDataDocument doc;
        if (found && LoadCountedElement(head, kTags, doc) == 0 &&
            ReadHistoryNode(record, doc, 0) == 0)
            return 0;
    }
    if (ReadLastHistory(path, record) != 0)
        return -1;
    files = static_cast<int>(record.FileList.size());
    record.FileList = std::vector<std::string>();
    return 0;
}

int LoadHistory(const std::string& path, std::vector<CBackupHistoryRecord>& records) {
    // An element at a time; the record is reused as the tree's reader reuses it.
    const size_t before = records.size();
    CBackupHistoryRecord record;
    const int streamed = ReadCountedElements(path, kTags, [&](CDataDocument& doc) {
        if (ReadHistoryNode(record, doc, 0) != 0)
            return -1;
        records.push_back(record);
        return 0;
    });
    if (streamed <= 0)
        return streamed;
    records.resize(before);
    return ReadDataFile(path, kRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        CBackupHistoryRecord record;
        for (int i = 0; i < total; ++i) {
            const int rc = ReadHistoryNode(record, doc, i);
            if (rc != 0)
                return rc;
            records.push_back(record);
        }
        return 0;
    });
}
