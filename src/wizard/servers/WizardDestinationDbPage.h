#pragma once
// Destination Database (dialog 223): the server and the database a database-to-database copy
// writes into: an existent database chosen from the server's list (read as the list opens) or
// a new one whose name may hold the task's place holders.
// Thread safety: UI thread only.
#include "wizard/servers/WizardServerPageBase.h"

class CWizardDestinationDbPage : public CWizardDesDbServerPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 223;
    enum PageControlIds : int {
        kIdExistentDb = 2219,
        kIdNewDb = 2226,
        kIdNewDbName = 2236,
    };

    explicit CWizardDestinationDbPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;

  protected:
    void BuildExtraRows(QVBoxLayout* layout) override;
    void OnInitDialog() override;
};
