#pragma once
// The error reports: every log record of type error, in memory (g_ErrorReports, newest first,
// shown by the error-report pane) and in the file Logs/errors.rpt (oldest first).
//
// File: root "Errors"; first child "Count" with "Total"; then one "Error" per report, the
// oldest first: report p (from 0) is child p + 1. Keys of "Error": LogID, CurrentTaskID,
// LogType ("%d"), LogInformation (text), Date ("%I64d", all 64 bits).
// With n reports, list index i and file position n - 1 - i name the same report.
//
// Thread safety: g_ErrorReports is safe to share. Its lock also serialises this file: every
// function below holds it for its whole run, and a caller that changes the list together with
// the file (delete, purge) holds it across both with Hold(). Lock order: g_ErrorReports before
// any data-file lock.
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "datafiles/DataDocument.h"
#include "model/LogRecords.h"

inline constexpr const char* kErrorReportsFileName = "errors.rpt";

class CErrorReportList {
  public:
    // Holds the lock of the list and the error-report file until the result is destroyed
    // (recursive: the functions below may be called while it is held).
    std::unique_lock<std::recursive_mutex> Hold() const;
    // A copy of the reports, newest first.
    std::vector<CLogRecord> Snapshot() const;
    // Puts a report in front (it is the newest).
    void InsertNewest(const CLogRecord& record);
    // Takes out the report at list index `index`; -1 when there is none.
    int RemoveAt(size_t index);
    void Assign(std::vector<CLogRecord> records);
    size_t Size() const;

  private:
    mutable std::recursive_mutex mutex_;
    std::vector<CLogRecord> records_;  // guarded by mutex_; newest first
};

extern CErrorReportList g_ErrorReports;

// Appends an "Error" element for the record under the root; the cursor ends on the root.
// 0, or -1 when the element cannot be created.
int WriteErrorNode(CDataDocument& doc, const CLogRecord& record);

// Creates `folder` (errno value on failure, nothing written), then appends the reports of
// `records` (newest first) to the file, oldest first, and raises Total. A missing file is
// written anew from g_ErrorReports instead (the given list is not written separately; when
// g_ErrorReports is empty, from the given list); a file that is there is left as it is, unread,
// when `records` is empty. The reports are appended as a stream (CountedFileStream.h) to a file
// as this program prints it. 0; -1 when an element cannot be created, the file cannot be
// written, or it is there but cannot be read (it is then left as it is: LoadDataFileForUpdate).
int AppendErrors(const std::string& folder, const std::string& path,
                 const std::vector<CLogRecord>& records);

// Reads the report at file position `position` into `record` (keys that are missing leave
// their fields). The cursor ends on the root. 0, or -1 when there is no such element.
int ReadErrorNode(CDataDocument& doc, int position, CLogRecord& record);

// Empties `records`, then reads the file's reports in file order (oldest first), one record
// reused for all, so a key missing from an element keeps the value of the element before it.
// 0; -1 when the file cannot be loaded or an element is missing (the reports read so far stay).
int LoadErrors(std::vector<CLogRecord>& records, const std::string& path);

// Writes g_ErrorReports, newest first, as UTF-8 lines
// "<task name>\t\t[<display time>]\t\t<text>\n", the text as records show it (ShownRecordText:
// one line), into `output` (an empty list gives an empty file). 0, or -1 when the file cannot be
// written.
int ExportErrors(const std::string& output);

// Removes the root's children at each file position in turn (each taken against the file as
// the removals before it left it) and lowers Total by their number. -1, nothing saved, when
// the file cannot be loaded with `rootTag` or a position names no element.
int RemoveChildrenByIndex(const std::string& path, const std::vector<int>& positions,
                          const std::string& rootTag);

// Removes the root's child at file position `position` and lowers Total by one; a position
// with no element removes nothing. -1 when the file cannot be loaded or written.
int RemoveChildAt(const std::string& path, int position, const std::string& rootTag);
