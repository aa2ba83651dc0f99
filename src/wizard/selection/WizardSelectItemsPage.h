#pragma once
// CWizardSelectItemsPage: the objects of the one source database that a database-to-database
// task copies (types 2 and 5), in a tree with check boxes. Refresh lists the database's
// objects again from the source server. The task's server-wide options (new databases and
// their defaults) do not apply to one database and are stored as 0; the backup type is left
// as it is.
// Thread safety: UI thread only.
#include <string>

#include "wizard/selection/DatabaseSelectionPage.h"

class CWizardSelectItemsPage : public CDatabaseSelectionPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 224;
    enum ControlIds : int {
        kIdLabel = 2116,
        kIdDeselectAll = 2212,
        kIdInvert = 2220,
    };

    explicit CWizardSelectItemsPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnLeavePage() override;

    // Rebuilds the tree: the placeholder while the list-empty flag is set, else the first
    // database of the list with its nodes, expanded.
    void BuildObjectTree();
    // Lists the objects of the source database into the database list (one item). False
    // (after the connection error box, when there is an error to show) otherwise.
    bool RefreshSourceDatabase();

    // The task's source database.
    std::string m_DatabaseName;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    void OnRefresh();
};
