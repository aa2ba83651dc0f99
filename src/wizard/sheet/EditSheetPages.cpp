/*
 * Holds the edit sheet's page lists as constant tables and picks one by task type number. Pages
 * used by several types are defined once as entries and copied into each list, so their names stay
 * the same across types. The order of a list is the page order handed to the caller, and a lookup
 * returns a reference to a table, never a copy.
 */
#include "wizard/sheet/EditSheetPages.h"

#include <iterator>

namespace {

using K = WizardPageKind;

constexpr CEditPageEntry kTaskName{K::kTaskName, "Task Name"};
constexpr CEditPageEntry kSourceServer{K::kSourceServer, "Source MySQL Server"};
constexpr CEditPageEntry kDestinationServer{K::kDestinationServer, "Destination MySQL Server"};
constexpr CEditPageEntry kExecuteSql{K::kExecuteSql, "Execute SQL Script"};
constexpr CEditPageEntry kTaskScheduler{K::kTaskScheduler, "Task Scheduler"};

const std::vector<CEditPageEntry> kBackupToFilesPages = {
    kTaskName,
    kSourceServer,
    {K::kSelectDbs, "Select Databases"},
    {K::kBackupFiles, "Backup Files"},
    {K::kUploadFiles, "Upload Backup Files"},
    kExecuteSql,
    kTaskScheduler,
};
const std::vector<CEditPageEntry> kServerCopyPages = {
    kTaskName,          kSourceServer, {K::kSelectDbs, "Select Databases"},
    kDestinationServer, kExecuteSql,   kTaskScheduler,
};
const std::vector<CEditPageEntry> kDatabaseCopyPages = {
    kTaskName,
    {K::kSourceDb, "Source Server and Database"},
    {K::kSelectItems, "Select Source Items"},
    {K::kDestinationDb, "Destination Server and Database"},
    kExecuteSql,
    kTaskScheduler,
};
const std::vector<CEditPageEntry> kRestoreFromFilesPages = {
    kTaskName,
    {K::kAddBackupFiles, "Add Backup Files"},
    {K::kRecoveryDbs, kRecoveryDbsPageName},
    kDestinationServer,
    kExecuteSql,
    kTaskScheduler,
};
const std::vector<CEditPageEntry> kScriptPages = {
    kTaskName,
    kSourceServer,
    {K::kEnterSql, "Enter SQL Script"},
    kTaskScheduler,
};
// Gives the lookup an object that outlives the call, so that an unknown type can also be answered
// by reference.
const std::vector<CEditPageEntry> kNoPages;

// By task type, in TaskType order: the copies in both directions share their pages.
const std::vector<CEditPageEntry>* const kPagesByType[] = {
    &kBackupToFilesPages, &kServerCopyPages,   &kDatabaseCopyPages, &kRestoreFromFilesPages,
    &kServerCopyPages,    &kDatabaseCopyPages, &kScriptPages,
};

}  // namespace

const std::vector<CEditPageEntry>& EditPagesOfType(int taskType) {
    // The range check must come before the indexing, since the type is a plain int. Type 4 yields
    // the same six pages as type 1, while -1 or 7 yields the empty list.
    if (taskType < 0 || taskType >= int(std::size(kPagesByType)))
        return kNoPages;
    return *kPagesByType[taskType];
}
