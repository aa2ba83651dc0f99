#include "wizard/sheet/WizardPageFactory.h"

#include "wizard/pages/WizardTaskInformationPage.h"
#include "wizard/pages/WizardTaskNamePage.h"
#include "wizard/pages/WizardTaskSchedulerPage.h"
#include "wizard/pages/WizardWelcomePage.h"
#include "wizard/restore/WizardAddBackupFilesPage.h"
#include "wizard/restore/WizardBackupFilesViewPage.h"
#include "wizard/restore/WizardRecoveryDbsPage.h"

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
        case WizardPageKind::kAddBackupFiles:
            return std::make_unique<CWizardAddBackupFilesPage>(sheet);
        case WizardPageKind::kRecoveryDbs:
            return std::make_unique<CWizardRecoveryDbsPage>(sheet);
        case WizardPageKind::kBackupFilesView:
            return std::make_unique<CWizardBackupFilesViewPage>(sheet);
        // Not built yet, so the wizard leaves them out of its page list: the server and
        // database pages, the database and object selection pages, the backup output, upload
        // and SQL pages.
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
            return nullptr;
    }
    return nullptr;
}
