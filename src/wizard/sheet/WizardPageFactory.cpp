/*
 * Turns a page kind into a newly built page object tied to the given sheet, using one switch with
 * a case for each kind. CWizardSheet takes this function as its default factory and calls it once
 * for each kind in the task type's page list, in list order. Ownership passes to the caller, which
 * hides the page, initialises it and stores it beside its kind. Null is a regular answer, and the
 * sheet skips that kind.
 */
#include "wizard/sheet/WizardPageFactory.h"

#include "wizard/pages/WizardBackupFilesPage.h"
#include "wizard/pages/WizardEnterSqlPage.h"
#include "wizard/pages/WizardExecuteSqlPage.h"
#include "wizard/pages/WizardTaskInformationPage.h"
#include "wizard/pages/WizardTaskNamePage.h"
#include "wizard/pages/WizardTaskSchedulerPage.h"
#include "wizard/pages/WizardUploadFilesPage.h"
#include "wizard/pages/WizardWelcomePage.h"
#include "wizard/restore/WizardAddBackupFilesPage.h"
#include "wizard/restore/WizardBackupFilesViewPage.h"
#include "wizard/restore/WizardRecoveryDbsPage.h"
#include "wizard/selection/WizardSelectDbsPage.h"
#include "wizard/selection/WizardSelectItemsPage.h"
#include "wizard/servers/WizardDestinationDbPage.h"
#include "wizard/servers/WizardDestinationServerPage.h"
#include "wizard/servers/WizardSourceDbPage.h"
#include "wizard/servers/WizardSourceServerPage.h"

std::unique_ptr<CWizardPage> CreateWizardPage(WizardPageKind kind, ITaskRecordSheet& sheet) {
    // There is no default label, so a compiler that warns about unhandled enumerators can report a
    // kind that was added to the enum without a case here.
    switch (kind) {
        case WizardPageKind::kWelcome:
            return std::make_unique<CWizardWelcomePage>(sheet);
        case WizardPageKind::kTaskName:
            return std::make_unique<CWizardTaskNamePage>(sheet);
        case WizardPageKind::kTaskScheduler:
            return std::make_unique<CWizardTaskSchedulerPage>(sheet);
        case WizardPageKind::kTaskInformation:
            return std::make_unique<CWizardTaskInformationPage>(sheet);
        case WizardPageKind::kBackupFiles:
            return std::make_unique<CWizardBackupFilesPage>(sheet);
        case WizardPageKind::kUploadFiles:
            return std::make_unique<CWizardUploadFilesPage>(sheet);
        case WizardPageKind::kExecuteSql:
            return std::make_unique<CWizardExecuteSqlPage>(sheet);
        case WizardPageKind::kEnterSql:
            return std::make_unique<CWizardEnterSqlPage>(sheet);
        case WizardPageKind::kAddBackupFiles:
            return std::make_unique<CWizardAddBackupFilesPage>(sheet);
        case WizardPageKind::kRecoveryDbs:
            return std::make_unique<CWizardRecoveryDbsPage>(sheet);
        case WizardPageKind::kBackupFilesView:
            return std::make_unique<CWizardBackupFilesViewPage>(sheet);
        case WizardPageKind::kSelectDbs:
            return std::make_unique<CWizardSelectDbsPage>(sheet);
        case WizardPageKind::kSelectItems:
            return std::make_unique<CWizardSelectItemsPage>(sheet);
        case WizardPageKind::kSourceServer:
            return std::make_unique<CWizardSourceServerPage>(sheet);
        case WizardPageKind::kDestinationServer:
            return std::make_unique<CWizardDestinationServerPage>(sheet);
        case WizardPageKind::kSourceDb:
            return std::make_unique<CWizardSourceDbPage>(sheet);
        case WizardPageKind::kDestinationDb:
            return std::make_unique<CWizardDestinationDbPage>(sheet);
    }
    // Each enumerator returns above, so this is reached only by a value outside the enum's list,
    // such as a cast integer. CWizardSheet::AddPage then adds neither a page nor a kind.
    return nullptr;
}
