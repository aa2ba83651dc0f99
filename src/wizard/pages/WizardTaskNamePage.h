#pragma once
// The task's name and comment: the second page of the wizard and the first of the edit sheet.
// A name that another task has (deleted tasks included; letter case counts) and an empty name
// are refused.
// Thread safety: UI thread only.
#include "wizard/sheet/WizardPage.h"

inline constexpr char kDuplicateTaskNameText[] =
    "The task name already exists!\n\nPlease enter a different task name.\n\nYou may view the "
    "existent task in the category \n\"All Active Tasks\" or \"Deleted Tasks\".";

class CWizardTaskNamePage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 211;
    enum ControlIds : int {
        kIdName = 2162,
        kIdComment = 2318,
        kIdNameLabel = 2163,
        kIdCommentLabel = 2164,
    };

    explicit CWizardTaskNamePage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnLeavePage() override;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
};
