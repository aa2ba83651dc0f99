/*
 * Runs the shared server page for tasks that differ in what they need: a script task gets its own
 * caption and skips collecting.
 */
#include "wizard/servers/WizardSourceServerPage.h"

#include "model/TaskCodes.h"
#include "uikit/UiStringTable.h"
#include "wizard/connections/MysqlOptionTab.h"

CWizardSourceServerPage::CWizardSourceServerPage(ITaskRecordSheet& sheet)
    : CWizardDbServerPage(kTemplateId, sheet) {}

void CWizardSourceServerPage::OnInitDialog() {
    CWizardDbServerPage::OnInitDialog();
    // The section's caption tells what a backup or copy reads; a script task reads nothing.
    if (GetTaskRecord().Type != kTaskExecuteScript)
        return;
    const QString text = CUiStringSection(kTemplateId).GetText(kScriptServerCaptionId);
    setWindowTitle(text.isEmpty() ? QString::fromUtf8(kScriptServerCaptionFallback) : text);
}

bool CWizardSourceServerPage::OnLeavePage() {
    if (!Tab().ValidateActivePage(false))
        return false;
    // The tests run left to right, so edit mode or a script task never reaches CollectDatabases.
    // The empty name stands where the source database page passes its one database.
    if (!IsEditMode() && GetTaskRecord().Type != kTaskExecuteScript &&
        !CollectDatabases(kCollectServerQuestion, std::string())) {
        return false;
    }
    return CWizardDbServerPage::OnLeavePage();
}
