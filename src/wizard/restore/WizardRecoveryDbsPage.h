#pragma once
// CWizardRecoveryDbsPage: the databases and objects that the analysis of a restore task's
// backup files found, in a tree with check boxes; what is checked is restored. Page 3 of the
// wizard when selected items are restored, "Recovery Databases" in the edit sheet, where a
// Refresh button analyses the files again. A database or object that the files drop shows
// " (Removed)" after its name; the mark is kept in the node's data, so a database that is
// really named "x (Removed)" keeps its name.
// Thread safety: UI thread only.
#include "wizard/sheet/WizardPage.h"

class CDatabaseTreeCtrl;

class CWizardRecoveryDbsPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 226;
    enum ControlIds : int {
        kIdLabel = 2133,
        kIdTree = 2335,
        kIdRefresh = 2047,
        kIdSelectAll = 2188,
        kIdDeselectAll = 2212,
        kIdInvert = 2220,
    };

    explicit CWizardRecoveryDbsPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnLeavePage() override;

    // Rebuilds the tree from the task's database list (the placeholder when it is empty).
    void BuildRecoveryTree();

    CDatabaseTreeCtrl* Tree() const { return tree_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    void OnRefresh();

    CDatabaseTreeCtrl* tree_ = nullptr;
};
