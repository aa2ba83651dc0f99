#pragma once
// The pages of the task wizard by task type, the dialog id of each page kind, and which pages
// a restore-from-files task passes over on its way.
// Thread safety: constants and pure functions.
#include <vector>

#include "model/TaskRecord.h"

// Every page kind of the wizard and the edit sheet.
enum class WizardPageKind {
    kWelcome,
    kTaskName,
    kSourceServer,
    kSelectDbs,
    kBackupFiles,
    kUploadFiles,
    kExecuteSql,
    kTaskScheduler,
    kTaskInformation,
    kDestinationServer,
    kSourceDb,
    kDestinationDb,
    kSelectItems,
    kAddBackupFiles,
    kRecoveryDbs,
    kEnterSql,
    kBackupFilesView,
};

// The wizard's pages of a task type (0 to 6) in order; empty for any other value.
const std::vector<WizardPageKind>& WizardPagesOfType(int taskType);

// The dialog template id of a page kind (210 Welcome ... 248 BackupFilesView).
unsigned WizardPageDialogId(WizardPageKind kind);

// Whether the wizard visits a page of this kind for the task as it stands. A restore from
// backup files visits exactly one of its two alternative pages: Recovery Databases when items
// are selected for the restore (NotUseAllSoureFile not 0), the backup-files view when
// everything is restored. Every other page is always visited.
bool IsWizardPageOnPath(WizardPageKind kind, const CTaskRecord& task);
