/*
 * Builds and reads the nodes shared by the selection trees, using the item image as the key to
 * what a node means. AddObjectNodes writes the object lists of a database as kind nodes with
 * object nodes below them, and ReadObjectNodes is its reverse. Both go through kObjectKindNodes,
 * so the two directions agree on image and type. The real name and the removed mark travel in item
 * data, apart from the shown text.
 */
#include "wizard/selection/SelectionTree.h"

#include <QHeaderView>

#include "uikit/TriStateTree.h"

namespace {

using Tree = CDatabaseTreeCtrl;

// The node's own name and removed mark, beside its shown text.
constexpr int kNameRole = Qt::UserRole + 1;
// The roles start above Qt::UserRole and have to stay different from any role the tree control
// uses on its items.
constexpr int kRemovedRole = Qt::UserRole + 2;

}  // namespace

// The array order is the order on screen. Each image has to be unique here, since
// ObjectKindOfImage returns the first entry that matches.
const CObjectKindNode kObjectKindNodes[6] = {
    {kObjectTable, "Tables", Tree::kImageTables},
    {kObjectView, "Views", Tree::kImageViews},
    {kObjectTrigger, "Triggers", Tree::kImageTriggers},
    {kObjectProcedure, "Procedures", Tree::kImageProcedures},
    {kObjectFunction, "Functions", Tree::kImageFunctions},
    {kObjectEvent, "Events", Tree::kImageEvents},
};

const CObjectKindNode* ObjectKindOfImage(int image) {
    for (const CObjectKindNode& kind : kObjectKindNodes) {
        if (kind.image == image)
            return &kind;
    }
    return nullptr;
}

QTreeWidgetItem* AddSelectionNode(CDatabaseTreeCtrl& tree, QTreeWidgetItem* parent,
                                  const std::string& name, bool removed, int image, int state) {
    QString text = QString::fromStdString(name);
    if (removed)
        text += QString::fromUtf8(kRemovedSuffix);
    QTreeWidgetItem* node = tree.InsertNode(parent, text, image, Tree::kStateUnchecked);
    // The plain name is kept apart from the text: a removed "orders" shows as "orders (Removed)",
    // while SelectionNodeName still gives "orders".
    node->setData(0, kNameRole, QString::fromStdString(name));
    node->setData(0, kRemovedRole, removed);
    // Set after the insertion, when the node already has its parent, so that the ancestors can
    // follow the new state.
    tree.SetCheckState(state, node);
    return node;
}

std::string SelectionNodeName(const QTreeWidgetItem* node) {
    return node->data(0, kNameRole).toString().toStdString();
}

bool SelectionNodeRemoved(const QTreeWidgetItem* node) {
    return node->data(0, kRemovedRole).toBool();
}

void AddObjectNodes(CDatabaseTreeCtrl& tree, QTreeWidgetItem* databaseNode,
                    const CDatabaseItem& database) {
    for (const CObjectKindNode& kind : kObjectKindNodes) {
        const CDatabaseObjectList* objects = database.ListOfKind(kind.type);
        // An empty kind gets no node at all, and ReadObjectNodes accordingly leaves its list as it
        // was.
        if (objects == nullptr || objects->empty())
            continue;
        // The kind's own state follows from its objects as they are added.
        QTreeWidgetItem* kindNode = tree.InsertNode(databaseNode, QString::fromUtf8(kind.text),
                                                    kind.image, Tree::kStateUnchecked);
        for (const CDatabaseObjectItem& object : *objects)
            AddSelectionNode(tree, kindNode, object.Name, object.IsDelete != 0, kind.image,
                             object.SelectState);
    }
}

void ReadObjectNodes(const QTreeWidgetItem* databaseNode, CDatabaseItem& database) {
    for (int k = 0; k < databaseNode->childCount(); ++k) {
        const QTreeWidgetItem* kindNode = databaseNode->child(k);
        const CObjectKindNode* kind = ObjectKindOfImage(Tree::GetItemImage(kindNode));
        // Option nodes such as "Table Structure" carry images that belong to no kind and are
        // skipped here.
        if (kind == nullptr)
            continue;
        CDatabaseObjectList* list = database.ListOfKind(kind->type);
        for (int o = 0; o < kindNode->childCount(); ++o) {
            const QTreeWidgetItem* objectNode = kindNode->child(o);
            CDatabaseObjectItem object;
            object.Type = kind->type;
            object.Name = SelectionNodeName(objectNode);
            object.IsDelete = SelectionNodeRemoved(objectNode) ? 1 : 0;
            object.SelectState = Tree::GetStateIndex(objectNode);
            // Appends without clearing first: reading twice into the same item would store each
            // object twice.
            list->push_back(std::move(object));
        }
    }
}

void SetUpSelectionTree(CDatabaseTreeCtrl& tree) {
    tree.setHeaderHidden(true);
    // Stretching the last section would override the resize mode of the only column, so it is
    // turned off.
    tree.header()->setStretchLastSection(false);
    tree.header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
}

bool ShowsPlaceholder(const CDatabaseTreeCtrl& tree) {
    // topLevelItem gives null for an empty tree. Looking at the first node is enough, because
    // ShowPlaceholder clears the tree before it adds its node.
    const QTreeWidgetItem* first = tree.topLevelItem(0);
    return first == nullptr || Tree::GetItemImage(first) == Tree::kImagePlaceholder;
}

void ShowPlaceholder(CDatabaseTreeCtrl& tree, const char* text) {
    tree.clear();
    tree.InsertNode(nullptr, QString::fromUtf8(text), Tree::kImagePlaceholder, Tree::kNoCheckBox);
}
