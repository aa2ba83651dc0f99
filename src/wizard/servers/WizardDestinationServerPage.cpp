/*
 * Blocks leaving until the connection tab's checks pass; only then does the base class store the
 * destination connection.
 */
#include "wizard/servers/WizardDestinationServerPage.h"

#include "wizard/connections/MysqlOptionTab.h"

CWizardDestinationServerPage::CWizardDestinationServerPage(ITaskRecordSheet& sheet)
    : CWizardDesDbServerPage(kTemplateId, sheet) {}

bool CWizardDestinationServerPage::OnLeavePage() {
    return Tab().ValidateActivePage(false) && CWizardDesDbServerPage::OnLeavePage();
}
