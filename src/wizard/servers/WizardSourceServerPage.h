#pragma once
// Source Server (dialog 212): the server a backup or copy reads from, or an Execute SQL script
// task runs on. Leaving it in the wizard collects the server's databases with their objects
// into the task's selection list, after the user agreed to wait for it; a script task and the
// edit sheet collect nothing.
// Thread safety: UI thread only.
#include "wizard/servers/WizardServerPageBase.h"

inline constexpr char kCollectServerQuestion[] =
    "If there are a lot of databases on the server, it will take several \nminutes to collect "
    "the detailed information of these databases.\n\nDo you want to continue?";

// The page's caption and description for an Execute SQL script task, whose server the task
// runs its script on: the interface string of this id in the page's section, else this text.
inline constexpr unsigned kScriptServerCaptionId = 9212;
inline constexpr char kScriptServerCaptionFallback[] =
    "Source Server\nChoose the MySQL server the task runs the SQL script on.";

class CWizardSourceServerPage : public CWizardDbServerPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 212;

    explicit CWizardSourceServerPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;

  protected:
    void OnInitDialog() override;
};
