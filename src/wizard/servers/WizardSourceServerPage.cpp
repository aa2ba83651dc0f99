#include "wizard/servers/WizardSourceServerPage.h"

#include "model/TaskCodes.h"
#include "wizard/connections/MysqlOptionTab.h"

CWizardSourceServerPage::CWizardSourceServerPage(ITaskRecordSheet& sheet)
    : CWizardDbServerPage(kTemplateId, sheet) {}

bool CWizardSourceServerPage::OnLeavePage() {
    if (!Tab().ValidateActivePage(false))
        return false;
    if (!IsEditMode() && GetTaskRecord().Type != kTaskExecuteScript &&
        !CollectDatabases(kCollectServerQuestion, std::string())) {
        return false;
    }
    return CWizardDbServerPage::OnLeavePage();
}
