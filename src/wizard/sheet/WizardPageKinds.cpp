/*
 * Holds the fixed page order for each task type and answers two questions about a page kind: its
 * dialog id and whether a given task visits it. A sheet builds all pages of a list up front, then
 * asks IsWizardPageOnPath at each move, because the answer depends on the record being edited.
 * Each non-empty list starts with the welcome page and ends with the task information page, and
 * the sheet's step count and Finish button rely on that.
 */
#include "wizard/sheet/WizardPageKinds.h"

#include "model/TaskCodes.h"

namespace {

using K = WizardPageKind;

const std::vector<WizardPageKind> kBackupToFilesPages = {
    K::kWelcome,     K::kTaskName,   K::kSourceServer,  K::kSelectDbs,       K::kBackupFiles,
    K::kUploadFiles, K::kExecuteSql, K::kTaskScheduler, K::kTaskInformation,
};
const std::vector<WizardPageKind> kServerCopyPages = {
    K::kWelcome,           K::kTaskName,   K::kSourceServer,  K::kSelectDbs,
    K::kDestinationServer, K::kExecuteSql, K::kTaskScheduler, K::kTaskInformation,
};
const std::vector<WizardPageKind> kDatabaseCopyPages = {
    K::kWelcome,       K::kTaskName,   K::kSourceDb,      K::kSelectItems,
    K::kDestinationDb, K::kExecuteSql, K::kTaskScheduler, K::kTaskInformation,
};
// Both alternatives, kRecoveryDbs and kBackupFilesView, are listed, but a task visits just one. Of
// these nine pages eight are on the path, and the caption counts seven steps because the welcome
// page has no number.
const std::vector<WizardPageKind> kRestoreFromFilesPages = {
    K::kWelcome,     K::kTaskName,        K::kAddBackupFiles,
    K::kRecoveryDbs, K::kBackupFilesView, K::kDestinationServer,
    K::kExecuteSql,  K::kTaskScheduler,   K::kTaskInformation,
};
const std::vector<WizardPageKind> kScriptPages = {
    K::kWelcome,  K::kTaskName,      K::kSourceServer,
    K::kEnterSql, K::kTaskScheduler, K::kTaskInformation,
};
const std::vector<WizardPageKind> kNoPages;

}  // namespace

// The reference points to a constant with static storage, so it stays valid while the program
// runs. Do not call this from another source file's static initialiser, where the lists may not be
// built yet.
const std::vector<WizardPageKind>& WizardPagesOfType(int taskType) {
    switch (taskType) {
        case kTaskBackupToFiles:
            return kBackupToFilesPages;
        case kTaskBackupToServer:
        case kTaskRestoreFromServer:
            return kServerCopyPages;
        case kTaskBackupToDatabase:
        case kTaskRestoreFromDatabase:
            return kDatabaseCopyPages;
        case kTaskRestoreFromFiles:
            return kRestoreFromFilesPages;
        case kTaskExecuteScript:
            return kScriptPages;
        default:
            return kNoPages;
    }
}

// The ids have gaps (212 is followed by 215, 227 by 248), so they cannot be computed from the
// enumerator's value.
unsigned WizardPageDialogId(WizardPageKind kind) {
    switch (kind) {
        case K::kWelcome:
            return 210;
        case K::kTaskName:
            return 211;
        case K::kSourceServer:
            return 212;
        case K::kSelectDbs:
            return 215;
        case K::kBackupFiles:
            return 216;
        case K::kUploadFiles:
            return 217;
        case K::kExecuteSql:
            return 218;
        case K::kTaskScheduler:
            return 219;
        case K::kTaskInformation:
            return 220;
        case K::kDestinationServer:
            return 221;
        case K::kSourceDb:
            return 222;
        case K::kDestinationDb:
            return 223;
        case K::kSelectItems:
            return 224;
        case K::kAddBackupFiles:
            return 225;
        case K::kRecoveryDbs:
            return 226;
        case K::kEnterSql:
            return 227;
        case K::kBackupFilesView:
            return 248;
    }
    return 0;
}

bool IsWizardPageOnPath(WizardPageKind kind, const CTaskRecord& task) {
    if (kind == K::kRecoveryDbs)
        return task.NotUseAllSoureFile != 0;
    if (kind == K::kBackupFilesView)
        return task.NotUseAllSoureFile == 0;
    return true;
}
