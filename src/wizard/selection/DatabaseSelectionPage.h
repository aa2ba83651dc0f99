#pragma once
// CDatabaseSelectionPage: what the two database selection pages share. Each shows a list of
// databases (the task's selection list as the page was entered, or what a refresh found) in a
// tree with tri-state check boxes, and stores the tree back into the task's selection list when
// it is left:
//
//   database (image 0)                        the database's SelectState
//     "Always back up all of updates ..." (13)  BackupNewContents, backup tasks only
//     "Table Structure" (3)                     BackupStruct
//     "Table Records" (7)                       BackupRecords
//     "Tables", "Views", ... (2, 8, 5, 1, 10, 11)  a kind with objects, one node per object
//
// A node's state follows from its children once they are added, so a database shows partly
// checked as soon as any of its options or objects is unchecked. Unchecked databases and
// objects are stored too (SelectState 1): the list keeps everything the tree showed.
// Thread safety: UI thread only.
#include <initializer_list>
#include <string>
#include <vector>

#include "model/SelectionRecords.h"
#include "wizard/sheet/WizardPage.h"

class CDatabaseTreeCtrl;
class QPushButton;
class QTreeWidgetItem;
class QVBoxLayout;

inline constexpr char kTableStructureText[] = "Table Structure";
inline constexpr char kTableRecordsText[] = "Table Records";

class CDatabaseSelectionPage : public CWizardPage {
    Q_OBJECT

  public:
    enum ControlIds : int {
        kIdTree = 2335,
        kIdRefresh = 2047,
        kIdSelectAll = 2188,
        kIdAdvancedSettings = 2206,
    };

    CDatabaseTreeCtrl* Tree() const { return tree_; }

    // 1 while the tree shows only the placeholder (1 at construction).
    int m_ListEmpty = 1;
    // What the tree was built from.
    std::vector<CDatabaseItem> m_Databases;
    // 1 for the backup task types (0, 1, 2): the "Always back up all of updates" nodes show.
    int m_BackupMode = 0;

  protected:
    CDatabaseSelectionPage(unsigned templateId, ITaskRecordSheet& sheet);

    // Lays the page out from the top: the label `labelId` over the tree (control kIdTree) with
    // a column of the buttons `buttonIds` beside it, a gap above each of `gapBefore`. Returns
    // the page's layout, for rows the page adds below.
    QVBoxLayout* BuildTreeArea(int labelId, std::initializer_list<int> buttonIds,
                               std::initializer_list<int> gapBefore = {});
    // A push button tagged `id` that Enter does not press.
    QPushButton* MakePageButton(int id);

    // Appends the database's node with its option, kind and object nodes.
    QTreeWidgetItem* AddDatabaseNode(const CDatabaseItem& item);
    // Appends an option node ("Table Structure" ...) below `parent`: checked when `flag` is 1.
    QTreeWidgetItem* AddOptionNode(QTreeWidgetItem* parent, int image, const char* text,
                                   int32_t flag);

    // The options of the server node of the backup page ("Always back up all of updates on
    // the source server" and its two children).
    struct CServerOptions {
        int32_t newDatabases = 0;
        int32_t defaultStruct = 0;
        int32_t defaultRecords = 0;
    };
    enum class Selection {
        kPlaceholderKept,  // the edit sheet switches away from the placeholder: nothing to check
        kNothingSelected,
        kSelected,
    };
    // Empties the task's selection list and fills it from the tree's database nodes; a server
    // node sets `server`. kPlaceholderKept only in the edit sheet while it is not saving.
    Selection StoreTreeSelection(CServerOptions& server);
    // "Please select at least one item." with the focus on the tree; false.
    bool RefuseEmptySelection();

    void OnAdvancedSettings();

    CDatabaseTreeCtrl* tree_ = nullptr;
};

// Whether an item has an unchecked option or object (the "Always back up all of updates" option
// counts in backup mode only).
bool HasUncheckedContent(const CDatabaseItem& item, bool backupMode);
