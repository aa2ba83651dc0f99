/*
 * Writes the task list, connections, error reports and options into the data folder, each under
 * its file's lock and only if the guard allows the existing file to be replaced. Three of them go
 * through GuardedSave, while the error reports are built as a document here. The result is 1 for
 * saved and 0 for not saved, the reverse of the inner calls, where 0 means success.
 */
#include "app/frame/DataFileSaves.h"

#include <functional>

#include "app/DataFileGuard.h"
#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFileLock.h"
#include "datafiles/DataFolder.h"
#include "datafiles/DataValues.h"
#include "datafiles/DefaultDataFiles.h"
#include "datafiles/ErrorReports.h"
#include "datafiles/LockedDataFile.h"
#include "datafiles/OptionsFile.h"
#include "datafiles/TaskListFile.h"

namespace {

// Saves the data folder's file `name` with `save`(path, data folder) (0 when written) under
// the file's lock, when the guard lets a new file replace what is there. 1 saved, 0 not.
int GuardedSave(const CDataFileGuard& guard, const std::string& name, const char* rootTag,
                const std::function<int(const std::string&, const std::string&)>& save) {
    const std::string data = g_DataFolder.Get();
    const std::string path = data + name;
    // Locked before the guard looks at the file and until the save has returned, so check and
    // replacement fall under one lock.
    CDataFileLock lock(path);
    if (data.empty() || !guard.MayReplace(path, rootTag))
        return 0;
    return save(path, data) == 0 ? 1 : 0;
}

}  // namespace

int SaveTaskListOnClose(const CDataFileGuard& guard) {
    return GuardedSave(guard, kTaskListFileName, "TaskLists", SaveTaskList);
}

int SaveConnectionsOnClose(const CDataFileGuard& guard) {
    return GuardedSave(guard, kConnectionsFileName, "Connections", SaveConnections);
}

int SaveErrorReportsOnClose(const CDataFileGuard& guard) {
    const std::string data = g_DataFolder.Get();
    if (data.empty())
        return 0;
    const std::string folder = data + kLogsFolderName;
    const std::string path = folder + kErrorReportsFileName;
    // Held until the function returns, so it covers both the snapshot and the writing of the file.
    auto hold = g_ErrorReports.Hold();
    CLockedDataFile file(path);
    // The folder is created first, as the file lies in a subfolder of the data folder.
    if (file.CreateFolder(folder) != 0 || !guard.MayReplace(path, "Errors"))
        return 0;
    const std::vector<CLogRecord> reports = g_ErrorReports.Snapshot();  // newest first
    CDataDocument& doc = file.Doc();
    // The document is built completely before Save; a step that fails returns without reaching it.
    if (doc.NewDocument("Errors") != 0 || doc.EnterNewChild("Count") != 0 ||
        doc.NewChild("Total", FormatInt32Value(static_cast<int32_t>(reports.size()))) != 0)
        return 0;
    // Walks the snapshot backwards to write the oldest first: reports held as C, B, A are written
    // as A, B, C, with a Total of 3.
    for (auto it = reports.rbegin(); it != reports.rend(); ++it) {
        if (WriteErrorNode(doc, *it) != 0)
            return 0;
    }
    return file.Save() == 0 ? 1 : 0;
}

int SaveOptionsFile(const CDataFileGuard& guard, const CSystemOptions& options) {
    return GuardedSave(
        guard, kOptionsFileName, "Options",
        [&](const std::string& path, const std::string&) { return SaveOptions(path, options); });
}
