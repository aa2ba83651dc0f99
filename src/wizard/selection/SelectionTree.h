#pragma once
// The nodes of the database trees in which a task's databases and objects are chosen (the
// selection pages of the copy and backup tasks, and the recovery page of a restore from
// files). A node's meaning is its item image; a database or object node also keeps the name
// it stands for (its shown text may add a mark) and whether the backup files drop it.
// Thread safety: UI thread only.
#include <QString>
#include <cstdint>
#include <string>

#include "model/SelectionRecords.h"

class CDatabaseTreeCtrl;
class QTreeWidgetItem;

inline constexpr char kSelectOneItemText[] = "Please select at least one item.";
inline constexpr char kRefreshPlaceholderText[] =
    "Please click Refresh button to retrieve the database information.";
// Shown after the name of a database or object that the backup files drop.
inline constexpr char kRemovedSuffix[] = " (Removed)";

// An object kind as the trees show it: the object Type, the kind node's text and the image of
// the kind node and of its objects.
struct CObjectKindNode {
    int32_t type;
    const char* text;
    int image;
};
// The six kinds in the order the trees show them: tables, views, triggers, procedures,
// functions, events.
extern const CObjectKindNode kObjectKindNodes[6];
// The kind whose image this is; null for any other image.
const CObjectKindNode* ObjectKindOfImage(int image);

// Appends a node below `parent` (null: top level) showing `name` (with the removed mark when
// `removed`), then gives it `state` with the tree's rules: its descendants take the state and
// its ancestors follow (a state of 0 leaves it without a box).
QTreeWidgetItem* AddSelectionNode(CDatabaseTreeCtrl& tree, QTreeWidgetItem* parent,
                                  const std::string& name, bool removed, int image, int state);
// The name and the removed mark a node made by AddSelectionNode stands for.
std::string SelectionNodeName(const QTreeWidgetItem* node);
bool SelectionNodeRemoved(const QTreeWidgetItem* node);

// Below `databaseNode`, for each non-empty object list of `database` in the trees' order, a
// kind node and under it one node per object with its SelectState and removed mark.
void AddObjectNodes(CDatabaseTreeCtrl& tree, QTreeWidgetItem* databaseNode,
                    const CDatabaseItem& database);
// Appends to the six lists of `database` one object per node below the kind nodes of
// `databaseNode` (Type of its kind, name, state and removed mark); other children are passed
// over.
void ReadObjectNodes(const QTreeWidgetItem* databaseNode, CDatabaseItem& database);

// Sets up a selection tree: one column as wide as its widest node, scrolled sideways when the
// tree is narrower (a long database name or the placeholder text is never cut).
void SetUpSelectionTree(CDatabaseTreeCtrl& tree);

// True when the tree shows nothing to check: it is empty or its first node is a placeholder.
bool ShowsPlaceholder(const CDatabaseTreeCtrl& tree);
// Empties the tree and puts in the placeholder node showing `text` (no check box).
void ShowPlaceholder(CDatabaseTreeCtrl& tree, const char* text);
