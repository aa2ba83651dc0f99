/*
 * Shows the files a restore will run, in run order, in a grid without editing controls:
 * OnEnterPage works the list out from the task and OnPageShown fills the grid from it, so entering
 * must come before showing.
 */
#include "wizard/restore/WizardBackupFilesViewPage.h"

#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "wizard/restore/BackupFileGrid.h"

namespace {

constexpr std::array<int, kFileGridColumns> kColumnWidths = {50, 150, 118, 75, 100};
constexpr int kExtraColumnWidth = 125;

}  // namespace

CWizardBackupFilesViewPage::CWizardBackupFilesViewPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardBackupFilesViewPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    grid_ = MakeControl<CTavoGridCtrl>(this, kIdGrid);
    layout->addWidget(grid_);
}

void CWizardBackupFilesViewPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    SetUpFileGrid(grid_, kColumnWidths, kExtraColumnWidth);
}

bool CWizardBackupFilesViewPage::OnEnterPage() {
    // What the run restores: a fragment picked alone brings its full backup.
    files_ = RestoreRunFiles(GetTaskRecord().SoureBackupList);
    m_FirstEntry = 0;
    return true;
}

bool CWizardBackupFilesViewPage::OnPageShown() {
    RefillFileGrid(grid_, files_);
    return true;
}
