/*
 * Keeps each item's check state in its Qt::CheckStateRole data and spreads a change through the
 * tree. Clicks on a box and the Space key go through Toggle to SetCheckState, which sets the item,
 * then pushes the state down to the descendants and up to the ancestors; SetStateIndex touches one
 * item alone. The database tree adds item images cut from a strip and relays expanding and
 * collapsing as one signal.
 */
#include "uikit/TriStateTree.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyledItemDelegate>
#include <vector>

#include "uikit/UiResources.h"

namespace {

// The standard delegate, with the option set-up it paints from made reachable for hit tests.
// It never changes a check state itself: the tree's own rules do.
class CheckBoxDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::initStyleOption;
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    // Returning false keeps Qt from toggling the box of a user-checkable item a second time, after
    // mousePressEvent has already toggled it.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override {
        return false;
    }
};

QTreeWidgetItem* ChildAt(QTreeWidget* tree, QTreeWidgetItem* parent, int index) {
    return parent ? parent->child(index) : tree->topLevelItem(index);
}

}  // namespace

CTriStateTreeCtrl::CTriStateTreeCtrl(QWidget* parent) : QTreeWidget(parent) {
    setItemDelegate(new CheckBoxDelegate(this));
    setHeaderHidden(true);
    setColumnCount(1);
}

// Qt numbers the three check states 0, 1 and 2, one less than the indexes here; an invalid
// QVariant means that there is no box, which is different from unchecked.
int CTriStateTreeCtrl::GetStateIndex(const QTreeWidgetItem* item) {
    const QVariant state = item->data(0, Qt::CheckStateRole);
    if (!state.isValid())
        return kNoCheckBox;
    switch (state.toInt()) {
        case Qt::Checked:
            return kStateChecked;
        case Qt::PartiallyChecked:
            return kStatePartial;
        default:
            return kStateUnchecked;
    }
}

void CTriStateTreeCtrl::SetStateIndex(QTreeWidgetItem* item, int index) {
    switch (index) {
        case kStateUnchecked:
            item->setData(0, Qt::CheckStateRole, Qt::Unchecked);
            break;
        case kStatePartial:
            item->setData(0, Qt::CheckStateRole, Qt::PartiallyChecked);
            break;
        case kStateChecked:
            item->setData(0, Qt::CheckStateRole, Qt::Checked);
            break;
        default:
            item->setData(0, Qt::CheckStateRole, QVariant());
            break;
    }
}

void CTriStateTreeCtrl::SetCheckState(int index, QTreeWidgetItem* item) {
    if (!item)
        return;
    SetStateIndex(item, index);
    // Removing a box (index 0) stops here, so the ancestors keep the state they had.
    if (index >= kStateUnchecked) {
        SetDescendantsState(item, index);
        UpdateParentsState(item, index);
    }
}

void CTriStateTreeCtrl::CheckAll() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        SetCheckState(kStateChecked, topLevelItem(i));
}

void CTriStateTreeCtrl::UncheckAll() {
    for (int i = 0; i < topLevelItemCount(); ++i)
        SetCheckState(kStateUnchecked, topLevelItem(i));
}

void CTriStateTreeCtrl::InvertChecks(QTreeWidgetItem* first) {
    if (!first)
        first = topLevelItem(0);
    if (!first)
        return;
    QTreeWidgetItem* parent = first->parent();
    const int start = parent ? parent->indexOfChild(first) : indexOfTopLevelItem(first);
    for (int i = start; QTreeWidgetItem* item = ChildAt(this, parent, i); ++i) {
        switch (GetStateIndex(item)) {
            case kStateUnchecked:
                SetCheckState(kStateChecked, item);
                break;
            case kStateChecked:
                SetCheckState(kStateUnchecked, item);
                break;
            default:
                // Each child inverted below updates this item through SetCheckState. With one
                // checked and one unchecked child, the first becomes unchecked and so, for a
                // moment, does this item; then the second becomes checked and this item is partly
                // checked again.
                if (item->childCount() > 0)
                    InvertChecks(item->child(0));
                break;
        }
    }
}

void CTriStateTreeCtrl::SetDescendantsState(QTreeWidgetItem* item, int index) {
    std::vector<QTreeWidgetItem*> pending;
    for (int i = item->childCount() - 1; i >= 0; --i)
        pending.push_back(item->child(i));
    while (!pending.empty()) {
        QTreeWidgetItem* child = pending.back();
        pending.pop_back();
        if (GetStateIndex(child) >= kStateUnchecked)
            SetStateIndex(child, index);
        for (int i = child->childCount() - 1; i >= 0; --i)
            pending.push_back(child->child(i));
    }
}

void CTriStateTreeCtrl::UpdateParentsState(QTreeWidgetItem* item, int index) {
    // Example: of two unchecked children one is checked; its sibling has 1 against 3, so the
    // parent becomes partly checked. When the other is checked too, nothing differs, so the parent
    // becomes checked and is then compared with its own siblings.
    while (QTreeWidgetItem* parent = item->parent()) {
        bool differs = false;
        for (int i = 0; i < parent->childCount() && !differs; ++i) {
            const QTreeWidgetItem* sibling = parent->child(i);
            const int state = GetStateIndex(sibling);
            // The item itself is skipped because its index is the one being compared, and siblings
            // without a box have no say.
            differs = sibling != item && state >= kStateUnchecked && state != index;
        }
        if (differs) {
            // A mixed parent makes the ancestors above it mixed as well, so no further siblings
            // need comparing.
            for (QTreeWidgetItem* up = parent; up; up = up->parent()) {
                if (GetStateIndex(up) >= kStateUnchecked)
                    SetStateIndex(up, kStatePartial);
            }
            return;
        }
        if (GetStateIndex(parent) >= kStateUnchecked)
            SetStateIndex(parent, index);
        item = parent;
    }
}

QRect CTriStateTreeCtrl::CheckBoxRect(QTreeWidgetItem* item) const {
    if (!item || GetStateIndex(item) == kNoCheckBox)
        return {};
    const QModelIndex index = indexFromItem(item, 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    // The cast relies on the delegate installed by the constructor still being in place.
    // initStyleOption fills in the check indicator, icon and text from which the style works out
    // the box's place, so the hit area follows the painted layout.
    static_cast<CheckBoxDelegate*>(itemDelegate())->initStyleOption(&option, index);
    return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this);
}

bool CTriStateTreeCtrl::IsOnCheckBox(QTreeWidgetItem* item, const QPoint& point) const {
    return CheckBoxRect(item).contains(point);
}

void CTriStateTreeCtrl::Toggle(QTreeWidgetItem* item) {
    // An item without a box would gain one here, so both callers rule that out first.
    SetCheckState(GetStateIndex(item) == kStateChecked ? kStateUnchecked : kStateChecked, item);
}

void CTriStateTreeCtrl::mousePressEvent(QMouseEvent* event) {
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    pressOnCheckBox_ =
        event->button() == Qt::LeftButton && IsOnCheckBox(item, event->position().toPoint());
    // Toggling on the press means that treeClicked, sent on the release, already finds the new
    // state.
    if (pressOnCheckBox_) {
        Toggle(item);
        setCurrentItem(item);
    }
    QTreeWidget::mousePressEvent(event);
}

void CTriStateTreeCtrl::mouseReleaseEvent(QMouseEvent* event) {
    QTreeWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit treeClicked(itemAt(event->position().toPoint()));
    pressOnCheckBox_ = false;
}

void CTriStateTreeCtrl::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Space) {
        QTreeWidget::keyPressEvent(event);
        return;
    }
    QTreeWidgetItem* item = currentItem();
    if (item && GetStateIndex(item) != kNoCheckBox)
        Toggle(item);
}

CDatabaseTreeCtrl::CDatabaseTreeCtrl(QWidget* parent) : CTriStateTreeCtrl(parent) {
    // Loaded before setIconSize, because ImageSize is 0 until the strip has been read.
    LoadBitmapImageList(images_, QString::fromLatin1(kTreeItemImages));
    setIconSize(QSize(images_.ImageSize(), images_.ImageSize()));
    connect(this, &QTreeWidget::itemExpanded, this,
            [this](QTreeWidgetItem* item) { emit treeExpanding(item, true); });
    connect(this, &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { emit treeExpanding(item, false); });
}

QTreeWidgetItem* CDatabaseTreeCtrl::InsertNode(QTreeWidgetItem* parent, const QString& text,
                                               int image, int stateIndex) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    SetItemImage(item, image);
    SetStateIndex(item, stateIndex);
    return item;
}

int CDatabaseTreeCtrl::GetItemImage(const QTreeWidgetItem* item) {
    return item->data(0, Qt::UserRole).toInt();
}

void CDatabaseTreeCtrl::SetItemImage(QTreeWidgetItem* item, int image) {
    // The number is kept beside the icon because GetItemImage could not recover it from the icon;
    // an index outside the list is still stored but shows no picture.
    item->setData(0, Qt::UserRole, image);
    item->setIcon(0, QIcon(images_.Image(image)));
}
