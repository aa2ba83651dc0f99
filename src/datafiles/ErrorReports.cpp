/*
 * Keeps the error reports in memory behind a recursive mutex and carries them to and from their
 * counted file. Appending and loading try a stream first and build the whole tree only when the
 * stream does not apply; removal by position always works on the tree. The functions that read or
 * change the report file take the list's lock before the file's, while the element reader and
 * writer work on a document their caller provides. Memory runs newest first and the file oldest
 * first, so batches are written back to front.
 */
#include "datafiles/ErrorReports.h"

#include <sys/stat.h>

#include <climits>

#include "datafiles/CountedFileStream.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/ExportText.h"
#include "datafiles/LockedDataFile.h"
#include "model/TaskItemList.h"
#include "model/TextHelpers.h"

CErrorReportList g_ErrorReports;

namespace {

constexpr const char* kRoot = "Errors";
constexpr CCountedFileTags kTags{kRoot, "Error"};

void SetTotal(CDataDocument& doc, int total) {
    // The path to Count is taken from the cursor, so the walk has to start at the root; from
    // inside an Error element a second Count would be created there.
    doc.GoRoot(true);
    doc.GoPathCreate("Count");
    doc.UpdateChildContent("Total", FormatInt32Value(total));
    doc.GoRoot(true);
}

int SaturatedAdd(int a, size_t b) {
    // The sum is formed in 64 bits before it is compared, so 2147483647 plus 1 stays 2147483647
    // instead of wrapping to a negative Total.
    const long long sum = static_cast<long long>(a) + static_cast<long long>(b);
    return sum > INT32_MAX ? INT32_MAX : static_cast<int>(sum);
}

// Appends the records, given newest first, oldest first.
int WriteOldestFirst(CDataDocument& doc, const std::vector<CLogRecord>& records) {
    // A batch held as C, B, A (C the newest) is written A, B, C. When one element fails, those
    // before it stay in the document, so callers give up without saving it.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (WriteErrorNode(doc, *it) != 0)
            return -1;
    }
    return 0;
}

}  // namespace

std::unique_lock<std::recursive_mutex> CErrorReportList::Hold() const {
    return std::unique_lock(mutex_);
}

std::vector<CLogRecord> CErrorReportList::Snapshot() const {
    std::lock_guard lock(mutex_);
    // The copy is complete before the guard lets go, so a caller can walk it without holding the
    // lock; later changes to the list do not show in it.
    return records_;
}

void CErrorReportList::InsertNewest(const CLogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.insert(records_.begin(), record);
}

int CErrorReportList::RemoveAt(size_t index) {
    std::lock_guard lock(mutex_);
    if (index >= records_.size())
        return -1;
    records_.erase(records_.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
}

void CErrorReportList::Assign(std::vector<CLogRecord> records) {
    std::lock_guard lock(mutex_);
    records_ = std::move(records);
}

size_t CErrorReportList::Size() const {
    std::lock_guard lock(mutex_);
    return records_.size();
}

int WriteErrorNode(CDataDocument& doc, const CLogRecord& record) {
    // Starting from the root makes each report a sibling of the others, wherever the caller left
    // the cursor.
    doc.GoRoot(true);
    if (doc.EnterNewChild("Error") != 0)
        return -1;
    doc.NewChild("LogID", FormatInt32Value(record.LogID));
    doc.NewChild("CurrentTaskID", FormatInt32Value(record.CurrentTaskID));
    doc.NewChild("LogType", FormatInt32Value(record.LogType));
    doc.NewChild("LogInformation", record.LogInformation);
    doc.NewChild("Date", FormatInt64Value(record.Date));
    doc.GoRoot(true);
    return 0;
}

int AppendErrors(const std::string& folder, const std::string& path,
                 const std::vector<CLogRecord>& records) {
    auto hold = g_ErrorReports.Hold();
    CLockedDataFile file(path);
    if (const int rc = file.CreateFolder(folder); rc != 0)
        return rc;
    // Nothing to add to a file that is there: it stands as it is, unread (every batch of every
    // run's records comes here, most of them without errors, and the file only grows).
    struct stat st {};
    // An empty batch goes on when the file is missing, so that the file still gets created from
    // the reports in memory.
    if (records.empty() && ::stat(path.c_str(), &st) == 0)
        return 0;
    // The reports go to the end of the file as a stream: memory stays one piece of the file.
    std::string printed;
    // The count is handed on as an int, hence the INT_MAX bound. A batch that is too large or
    // cannot be printed takes the tree route below.
    if (!records.empty() && records.size() <= INT_MAX &&
        PrintCountedElements(
            kTags, [&](CDataDocument& d) { return WriteOldestFirst(d, records); }, printed)) {
        int total = 0;
        switch (RewriteCountedFile(path, kTags, false, printed, static_cast<int>(records.size()),
                                   total)) {
            case CountedStream::kDone:
                return 0;
            case CountedStream::kWriteFailed:
                return -1;
            case CountedStream::kNotStreamed:
                break;  // no file yet, or one in another form: the tree decides
        }
    }
    CDataDocument& doc = file.Doc();
    switch (file.Load(kRoot)) {
        case DataFileLoad::kUnreadable:
            return -1;  // never replaced by a file of the reports in memory alone
        case DataFileLoad::kMissing: {
            // A new file holds every report in memory. Written in one go, so a file that
            // cannot be written ends here instead of starting over. A process that keeps no
            // reports in memory (the service, the command-line driver) writes the given ones:
            // they would be lost otherwise.
            std::vector<CLogRecord> all = g_ErrorReports.Snapshot();
            if (all.empty())
                all = records;
            StartCountedDocument(doc, kRoot);
            if (WriteOldestFirst(doc, all) != 0)
                return -1;
            SetTotal(doc, static_cast<int>(all.size()));
            return file.Save();
        }
        case DataFileLoad::kLoaded:
            break;
    }
    // Reached with an empty batch when the file was not found by stat but could be loaded a moment
    // later, for example because another process had just created it.
    if (records.empty())
        return 0;
    const int total = ReadLoadedCountValue(doc, "Total");
    if (WriteOldestFirst(doc, records) != 0)
        return -1;
    // A negative stored Total counts as 0: with -3 in the file and 2 new reports the result is 2.
    SetTotal(doc, SaturatedAdd(total < 0 ? 0 : total, records.size()));
    return file.Save();
}

int ReadErrorNode(CDataDocument& doc, int position, CLogRecord& record) {
    doc.GoRoot(true);
    // INT32_MAX is ruled out before the 1 is added, because the signed sum would overflow; the
    // order of these tests matters.
    if (position < 0 || position == INT32_MAX || doc.GoChild(position + 1) != 0)
        return -1;
    std::string text;
    if (doc.ReadChildContent("LogID", text) == 0)
        record.LogID = ParseInt32Value(text);
    if (doc.ReadChildContent("CurrentTaskID", text) == 0) {
        record.CurrentTaskID = ParseInt32Value(text);
    }
    if (doc.ReadChildContent("LogType", text) == 0)
        record.LogType = ParseInt32Value(text);
    if (doc.ReadChildContent("LogInformation", text) == 0)
        record.LogInformation = text;
    if (doc.ReadChildContent("Date", text) == 0)
        record.Date = ParseInt64Value(text);
    doc.GoRoot(true);
    return 0;
}

int LoadErrors(std::vector<CLogRecord>& records, const std::string& path) {
    records.clear();
    auto hold = g_ErrorReports.Hold();
    // Read a report at a time: the file's tree is never built.
    CLogRecord record;
    const int streamed = ReadCountedElements(path, kTags, [&](CDataDocument& doc) {
        // The position is 0 every time because the stream hands over one report at a time, read as
        // child 1 of its document.
        if (ReadErrorNode(doc, 0, record) != 0)
            return -1;
        records.push_back(record);
        return 0;
    });
    // 0 is a finished read and a negative value a failure; both end here. A positive value sends
    // the load to the tree, and the list is emptied first so that reports already streamed do not
    // appear twice.
    if (streamed <= 0)
        return streamed;
    records.clear();
    return ReadDataFile(path, kRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        // A new record, so no value left from the streamed attempt can fill a key missing from the
        // first element.
        CLogRecord record;
        for (int i = 0; i < total; ++i) {
            if (ReadErrorNode(doc, i, record) != 0)
                return -1;
            records.push_back(record);
        }
        return 0;
    });
}

int ExportErrors(const std::string& output) {
    // Works on a copy, so this function does not hold the list's lock while it looks up tasks and
    // writes the export.
    const std::vector<CLogRecord> reports = g_ErrorReports.Snapshot();
    std::string text;
    for (const CLogRecord& report : reports) {
        std::string name;
        // A report whose task is no longer in the list is still exported; its line then starts
        // with the tabs, the name being empty.
        if (const auto item = g_TaskItemList.FindTaskItem(report.CurrentTaskID)) {
            name = item->WithTask([](const CTaskRecord& task) { return task.Name; });
        }
        text += name + "\t\t[" + ExportTimeText(report.Date) + "]\t\t" +
                ShownRecordText(report.LogInformation) + kExportLineEnd;
    }
    return WriteExportFile(output, text);
}

int RemoveChildrenByIndex(const std::string& path, const std::vector<int>& positions,
                          const std::string& rootTag) {
    auto hold = g_ErrorReports.Hold();
    return ChangeDataFile(path, rootTag, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        // Each removal shifts the later elements down. With A, B, C, D, positions 1, 1 take out B
        // and C, while 1, 2 take out B and D. To name elements by their original positions, pass
        // them from highest to lowest.
        for (const int position : positions) {
            doc.GoRoot(true);
            // Child 0 is Count: a negative position names nothing.
            if (position < 0 || position == INT32_MAX || doc.GoChild(position + 1) != 0)
                return DataFileChange::kFailed;
            doc.RemoveCurrent();
        }
        const int removed = static_cast<int>(positions.size());
        SetTotal(doc, total > removed ? total - removed : 0);
        return DataFileChange::kSave;
    });
}

int RemoveChildAt(const std::string& path, int position, const std::string& rootTag) {
    auto hold = g_ErrorReports.Hold();
    return ChangeDataFile(path, rootTag, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        doc.GoRoot(true);
        // Total is lowered only when an element was really removed, but the file is saved either
        // way, so a result of 0 does not prove a removal.
        if (position >= 0 && position < INT32_MAX && doc.GoChild(position + 1) == 0) {
            doc.RemoveCurrent();
            SetTotal(doc, total > 0 ? total - 1 : 0);
        }
        return DataFileChange::kSave;
    });
}
