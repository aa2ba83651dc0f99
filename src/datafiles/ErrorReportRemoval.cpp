/*
 * Deletes reports by content in two steps under one lock: the list in memory is copied, thinned
 * and assigned back, then the file's tree is walked and the matching elements are cut out. Both
 * removal functions share that walk and differ in the predicate they hand it. The value they
 * return comes from the file step alone.
 */
#include "datafiles/ErrorReportRemoval.h"

#include <functional>

#include "datafiles/DataDocument.h"
#include "datafiles/DataValues.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LockedDataFile.h"

namespace {

constexpr const char* kRoot = "Errors";

// Removes from the file every Error element for which `take` says yes (it is asked oldest
// first and may say no once it has what it wants). Caller holds g_ErrorReports.
int RemoveFromFile(const std::string& path, const std::function<bool(const CLogRecord&)>& take) {
    return ChangeDataFile(path, kRoot, [&](CDataDocument& doc) {
        const int total = ReadLoadedCountValue(doc, "Total");
        // Also the position read next: a removal moves later elements down by one, so this
        // advances only past an element that stays. With A, B, C and B taken, positions 0, 1 and 1
        // are read.
        int kept = 0;
        int removed = 0;
        for (int i = 0; i < total; ++i) {
            CLogRecord record;
            // A Total larger than the number of elements ends the walk here; removals made before
            // it are still saved.
            if (ReadErrorNode(doc, kept, record) != 0)
                break;
            if (!take(record)) {
                ++kept;
                continue;
            }
            doc.GoRoot(true);
            doc.GoChild(kept + 1);
            doc.RemoveCurrent();
            ++removed;
        }
        if (removed == 0)
            return DataFileChange::kUnchanged;
        doc.GoRoot(true);
        doc.GoPathCreate("Count");
        doc.UpdateChildContent("Total", FormatInt32Value(total > removed ? total - removed : 0));
        doc.GoRoot(true);
        return DataFileChange::kSave;
    });
}

}  // namespace

bool SameErrorReport(const CLogRecord& a, const CLogRecord& b) {
    return a.CurrentTaskID == b.CurrentTaskID && a.Date == b.Date && a.LogType == b.LogType &&
           a.LogInformation == b.LogInformation;
}

int RemoveErrorReports(const std::string& path, const std::vector<CLogRecord>& reports) {
    auto hold = g_ErrorReports.Hold();
    std::vector<CLogRecord> list = g_ErrorReports.Snapshot();
    for (const CLogRecord& report : reports) {
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (SameErrorReport(*it, report)) {
                list.erase(it);
                break;
            }
        }
    }
    g_ErrorReports.Assign(std::move(list));
    // One flag per requested report: two equal requests take two equal elements, while a single
    // request leaves a second duplicate in the file.
    std::vector<bool> found(reports.size(), false);
    return RemoveFromFile(path, [&](const CLogRecord& record) {
        for (size_t i = 0; i < reports.size(); ++i) {
            if (!found[i] && SameErrorReport(record, reports[i])) {
                found[i] = true;
                return true;
            }
        }
        return false;
    });
}

int RemoveTaskErrorReports(const std::string& path, int32_t taskId) {
    auto hold = g_ErrorReports.Hold();
    std::vector<CLogRecord> list = g_ErrorReports.Snapshot();
    std::erase_if(list, [&](const CLogRecord& r) { return r.CurrentTaskID == taskId; });
    g_ErrorReports.Assign(std::move(list));
    return RemoveFromFile(path, [&](const CLogRecord& r) { return r.CurrentTaskID == taskId; });
}
