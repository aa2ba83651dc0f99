#pragma once
// Trees with tri-state check boxes, used to choose databases and their objects. Each item has a
// state index: 0 no check box, 1 unchecked, 2 partly checked, 3 checked (the value the
// selection records keep as SelectState). Clicking a box, or Space on the current item, checks
// an unchecked or partly checked item and unchecks a checked one; the state then passes down
// to every descendant that has a box and up through the ancestors.
// Thread safety: UI thread only.
#include <QTreeWidget>

#include "uikit/UiHelpers.h"

class CTriStateTreeCtrl : public QTreeWidget {
    Q_OBJECT

  public:
    enum StateIndex : int {
        kNoCheckBox = 0,
        kStateUnchecked = 1,
        kStatePartial = 2,
        kStateChecked = 3
    };

    explicit CTriStateTreeCtrl(QWidget* parent = nullptr);

    // The item's state index (0 to 3).
    static int GetStateIndex(const QTreeWidgetItem* item);
    // Sets only this item's state index (0 removes its box).
    static void SetStateIndex(QTreeWidgetItem* item, int index);

    // Sets the item's state; when it has a box (1 or more) the descendants and ancestors follow.
    void SetCheckState(int index, QTreeWidgetItem* item);
    // Every top-level item, whether or not it had a box, checked (unchecked), with its
    // descendants and ancestors updated.
    void CheckAll();
    void UncheckAll();
    // From `first` (none: the first top-level item) along its following siblings: unchecked
    // items become checked and checked ones unchecked; for a partly checked item or one without
    // a box the inversion goes on from its first child instead.
    void InvertChecks(QTreeWidgetItem* first = nullptr);
    // Every descendant with a box gets the index; those without one keep none (their own
    // descendants are still walked). The item itself does not change.
    void SetDescendantsState(QTreeWidgetItem* item, int index);
    // Walks up from the item: when a sibling with a box has another index, the parent and every
    // further ancestor with a box become partly checked; otherwise the parent (when it has a
    // box) takes the index and the walk goes on from it.
    void UpdateParentsState(QTreeWidgetItem* item, int index);

    // The item's check box in viewport coordinates; a null rectangle when it has none.
    QRect CheckBoxRect(QTreeWidgetItem* item) const;
    // True when the point (viewport coordinates) lies on the item's check box.
    bool IsOnCheckBox(QTreeWidgetItem* item, const QPoint& point) const;

  signals:
    // After any click in the tree, once the tree has applied a change of check state; the item
    // under the mouse or null.
    void treeClicked(QTreeWidgetItem* item);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void Toggle(QTreeWidgetItem* item);
    bool pressOnCheckBox_ = false;
};

// The database tree: item images tell the nodes' meaning (database, tables, views, ...); an
// item about to be expanded or collapsed is announced so that the page can fill it.
class CDatabaseTreeCtrl : public CTriStateTreeCtrl {
    Q_OBJECT

  public:
    // The item images the selection pages use.
    enum ItemImage : int {
        kImageDatabase = 0,
        kImageProcedures = 1,
        kImageTables = 2,
        kImageTableStructure = 3,
        kImageTriggers = 5,
        kImageTableRecords = 7,
        kImageViews = 8,
        kImageFunctions = 10,
        kImageEvents = 11,
        kImageNewContents = 13,
        kImagePlaceholder = 72,
    };

    explicit CDatabaseTreeCtrl(QWidget* parent = nullptr);

    // Appends an item as the last child of `parent` (null: top level) with its text, item
    // image and state index (0: no box). The state is only set on the item: call SetCheckState
    // afterwards for the rules to apply.
    QTreeWidgetItem* InsertNode(QTreeWidgetItem* parent, const QString& text, int image,
                                int stateIndex);
    static int GetItemImage(const QTreeWidgetItem* item);
    void SetItemImage(QTreeWidgetItem* item, int image);
    const CImageList& ItemImages() const { return images_; }

  signals:
    // An item is being expanded (true) or collapsed (false); children added now are shown.
    void treeExpanding(QTreeWidgetItem* item, bool expanding);

  private:
    CImageList images_;
};
