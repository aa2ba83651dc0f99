#include "wizard/sheet/WizardPageFactory.h"

#include "wizard/pages/WizardTaskInformationPage.h"
#include "wizard/pages/WizardTaskNamePage.h"
#include "wizard/pages/WizardTaskSchedulerPage.h"
#include "wizard/pages/WizardWelcomePage.h"

std::unique_ptr<CWizardPage> CreateWizardPage(WizardPageKind kind, ITaskRecordSheet& sheet) {
    switch (kind) {
        case WizardPageKind::kWelcome:
            return std::make_unique<CWizardWelcomePage>(sheet);
        case WizardPageKind::kTaskName:
            return std::make_unique<CWizardTaskNamePage>(sheet);
        case WizardPageKind::kTaskScheduler:
            return std::make_unique<CWizardTaskSchedulerPage>(sheet);
        case WizardPageKind::kTaskInformation:
            return std::make_unique<CWizardTaskInformationPage>(sheet);
        // Not built yet, so the wizard leaves them out of its page list: the server and
        // database pages, the database and object selection pages, the backup output, upload
        // and SQL pages, and the restore-from-files pages.
        case WizardPageKind::kSourceServer:
        case WizardPageKind::kDestinationServer:
        case WizardPageKind::kSourceDb:
        case WizardPageKind::kDestinationDb:
        case WizardPageKind::kSelectDbs:
        case WizardPageKind::kSelectItems:
        case WizardPageKind::kBackupFiles:
        case WizardPageKind::kUploadFiles:
        case WizardPageKind::kExecuteSql:
        case WizardPageKind::kEnterSql:
        case WizardPageKind::kAddBackupFiles:
        case WizardPageKind::kRecoveryDbs:
        case WizardPageKind::kBackupFilesView:
            return nullptr;
    }
    return nullptr;
}
