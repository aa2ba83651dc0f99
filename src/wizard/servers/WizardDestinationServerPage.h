#pragma once
// Destination Server (dialog 221): the server a copy or a restore writes to.
// Thread safety: UI thread only.
#include "wizard/servers/WizardServerPageBase.h"

class CWizardDestinationServerPage : public CWizardDesDbServerPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 221;

    explicit CWizardDestinationServerPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;
};
