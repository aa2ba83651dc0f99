#pragma once
// CWizardBackupFilesViewPage: the backup files of a restore that restores everything, shown
// read-only in restore order (page 4 of the wizard, visited instead of the recovery page).
// Thread safety: UI thread only.
#include <vector>

#include "model/TaskRecord.h"
#include "wizard/sheet/WizardPage.h"

class CTavoGridCtrl;

class CWizardBackupFilesViewPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 248;
    enum ControlIds : int {
        kIdGrid = 40690,
    };

    explicit CWizardBackupFilesViewPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnPageShown() override;

    CTavoGridCtrl* Grid() const { return grid_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;

  private:
    CTavoGridCtrl* grid_ = nullptr;
    std::vector<CSourceFileItem> files_;
};
