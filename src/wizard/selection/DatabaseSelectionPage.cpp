/*
 * Turns database records into a tree of check boxes and reads the tree back into records, for the
 * pages that derive from the class here. The tree must exist before nodes are added or read.
 * AddDatabaseNode writes one record as a node with option and object children; StoreTreeSelection
 * later walks the top level and rebuilds the task's list from node images and check states. In
 * between the tree is the working copy, so a changed check box reaches the task record when
 * StoreTreeSelection runs.
 */
#include "wizard/selection/DatabaseSelectionPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "uikit/ControlIds.h"
#include "uikit/TriStateTree.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/selection/SelectionTree.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

using Tree = CDatabaseTreeCtrl;

constexpr char kDatabaseNewContentsText[] = "Always back up all of updates of the current database";

// A partly checked node gives 0, the same as an unchecked one; the flag is 1 for a full check mark
// alone.
int32_t CheckedFlag(const QTreeWidgetItem* node) {
    return Tree::GetStateIndex(node) == Tree::kStateChecked ? 1 : 0;
}

// A database node and everything below it.
CDatabaseItem ReadDatabaseNode(const QTreeWidgetItem* node) {
    CDatabaseItem item;
    item.Name = SelectionNodeName(node);
    item.SelectState = Tree::GetStateIndex(node);
    for (int i = 0; i < node->childCount(); ++i) {
        const QTreeWidgetItem* child = node->child(i);
        // Children are told apart by image and not by position. A copy task's node has no "Always
        // back up" child, so BackupNewContents then keeps the value a new CDatabaseItem starts
        // with.
        switch (Tree::GetItemImage(child)) {
            case Tree::kImageNewContents:
                item.BackupNewContents = CheckedFlag(child);
                break;
            case Tree::kImageTableStructure:
                item.BackupStruct = CheckedFlag(child);
                break;
            case Tree::kImageTableRecords:
                item.BackupRecords = CheckedFlag(child);
                break;
            default:
                break;
        }
    }
    // The kind nodes pass through the switch untouched and are read here. ReadObjectNodes appends
    // to the lists, which is why it is given the item created above.
    ReadObjectNodes(node, item);
    return item;
}

}  // namespace

// Judges the options and objects themselves and leaves item.SelectState aside. With
// BackupNewContents 0, BackupStruct 1, BackupRecords 1 and no unselected object the result is
// false for a copy task and true in backup mode.
bool HasUncheckedContent(const CDatabaseItem& item, bool backupMode) {
    if ((backupMode && item.BackupNewContents != 1) || item.BackupStruct != 1 ||
        item.BackupRecords != 1) {
        return true;
    }
    // An empty list adds nothing, so a database without objects is judged by its options alone.
    for (const CObjectKindNode& kind : kObjectKindNodes) {
        for (const CDatabaseObjectItem& object : *item.ListOfKind(kind.type)) {
            if (object.SelectState != kSelectAll)
                return true;
        }
    }
    return false;
}

CDatabaseSelectionPage::CDatabaseSelectionPage(unsigned templateId, ITaskRecordSheet& sheet)
    : CWizardPage(templateId, sheet) {}

QVBoxLayout* CDatabaseSelectionPage::BuildTreeArea(int labelId,
                                                   std::initializer_list<int> buttonIds,
                                                   std::initializer_list<int> gapBefore) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 10);
    layout->setSpacing(6);
    layout->addWidget(MakeControl<QLabel>(this, labelId));
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    tree_ = MakeControl<CDatabaseTreeCtrl>(this, kIdTree);
    SetUpSelectionTree(*tree_);
    // The tree has the row's only stretch, so a wider page widens the tree and not the button
    // column.
    row->addWidget(tree_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    for (int id : buttonIds) {
        // The gap is added just before its button, so an id in gapBefore that is missing from
        // buttonIds has no effect.
        if (std::find(gapBefore.begin(), gapBefore.end(), id) != gapBefore.end())
            buttons->addSpacing(10);
        QPushButton* button = MakePageButton(id);
        button->setMinimumWidth(112);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    row->addLayout(buttons);
    layout->addLayout(row, 1);
    return layout;
}

QPushButton* CDatabaseSelectionPage::MakePageButton(int id) {
    auto* button = MakeControl<QPushButton>(this, id);
    button->setAutoDefault(false);
    return button;
}

QTreeWidgetItem* CDatabaseSelectionPage::AddOptionNode(QTreeWidgetItem* parent, int image,
                                                       const char* text, int32_t flag) {
    return AddSelectionNode(*tree_, parent, text, false, image,
                            flag == 1 ? Tree::kStateChecked : Tree::kStateUnchecked);
}

QTreeWidgetItem* CDatabaseSelectionPage::AddDatabaseNode(const CDatabaseItem& item) {
    // SelectState is only the starting state, because the children added below change it: a record
    // with kSelectAll but BackupStruct 0 and BackupRecords 1 ends up partly checked.
    QTreeWidgetItem* node =
        AddSelectionNode(*tree_, nullptr, item.Name, false, Tree::kImageDatabase, item.SelectState);
    if (m_BackupMode != 0)
        AddOptionNode(node, Tree::kImageNewContents, kDatabaseNewContentsText,
                      item.BackupNewContents);
    AddOptionNode(node, Tree::kImageTableStructure, kTableStructureText, item.BackupStruct);
    AddOptionNode(node, Tree::kImageTableRecords, kTableRecordsText, item.BackupRecords);
    AddObjectNodes(*tree_, node, item);
    return node;
}

CDatabaseSelectionPage::Selection CDatabaseSelectionPage::StoreTreeSelection(
    CServerOptions& server) {
    std::vector<CDatabaseItem>& databases = GetTaskRecord().BackupOptions.arrDatabase;
    // Emptied before the placeholder test, so both results returned for a placeholder leave the
    // task without databases.
    databases.clear();
    if (ShowsPlaceholder(*tree_)) {
        // Switching pages in the edit sheet leaves the task without a list; saving needs one.
        return IsEditMode() && m_ValidateForSave == 0 ? Selection::kPlaceholderKept
                                                      : Selection::kNothingSelected;
    }
    // Partly checked counts as selected, and so does the server node: a backup task with that node
    // checked gives kSelected even when each stored database is unselected.
    bool selected = false;
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* node = tree_->topLevelItem(i);
        if (Tree::GetStateIndex(node) != Tree::kStateUnchecked)
            selected = true;
        // The image of the server node also marks an option below a database. The level decides
        // which is meant: here it is the server node, while ReadDatabaseNode handles the option.
        switch (Tree::GetItemImage(node)) {
            case Tree::kImageNewContents:
                // The server node follows its two children. With "Table Structure" checked and
                // "Table Records" unchecked it is partly checked, so newDatabases becomes 0,
                // defaultStruct 1 and defaultRecords 0.
                server.newDatabases = CheckedFlag(node);
                for (int c = 0; c < node->childCount(); ++c) {
                    const QTreeWidgetItem* child = node->child(c);
                    if (Tree::GetItemImage(child) == Tree::kImageTableStructure)
                        server.defaultStruct = CheckedFlag(child);
                    else if (Tree::GetItemImage(child) == Tree::kImageTableRecords)
                        server.defaultRecords = CheckedFlag(child);
                }
                break;
            case Tree::kImageDatabase:
                databases.push_back(ReadDatabaseNode(node));
                break;
            default:
                break;
        }
    }
    return selected ? Selection::kSelected : Selection::kNothingSelected;
}

bool CDatabaseSelectionPage::RefuseEmptySelection() {
    return RefuseField(*this, QString::fromUtf8(kSelectOneItemText), kIdTree);
}

void CDatabaseSelectionPage::OnAdvancedSettings() {
    RunMysqlAdvancedOptions(this, GetTaskRecord().BackupOptions.AdvancedSettings);
}
