#pragma once
// The wizard's last page: a read-only summary of the task as the earlier pages left it, made
// anew on every entry.
// Thread safety: UI thread only.
#include "wizard/sheet/WizardPage.h"

class CWizardTaskInformationPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 220;
    enum ControlIds : int {
        kIdSummary = 2084,
        kIdDescription = 2113,
        kIdSummaryLabel = 2126,
    };

    explicit CWizardTaskInformationPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
};
