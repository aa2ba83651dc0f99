// The tri-state tree's check rules and the database tree's notifications.
#include <QSignalSpy>
#include <QTest>

#include "support/UiTest.h"
#include "uikit/TriStateTree.h"

namespace {

using Tree = CDatabaseTreeCtrl;

// db (box)
//   Table Structure (box)
//   Tables (box)
//     t1, t2, t3 (boxes)
//   Notes (no box)
//     n1, n2 (boxes)
//   Hint (no box)          <- a sibling without a box after the others
struct Fixture {
    // The tree owns its items, as a QTreeWidget does, so the raw pointers below stay valid as long
    // as the fixture and are not deleted here.
    Tree tree;
    QTreeWidgetItem* db;
    QTreeWidgetItem* structure;
    QTreeWidgetItem* tables;
    QTreeWidgetItem* t[3];
    QTreeWidgetItem* notes;
    QTreeWidgetItem* n[2];
    QTreeWidgetItem* hint;

    // objectState reaches only t1 to t3. The other items keep the state given as the last argument
    // of InsertNode: 1 for an unchecked box, 0 for no box.
    explicit Fixture(int objectState = Tree::kStateUnchecked) {
        db = tree.InsertNode(nullptr, QStringLiteral("sakila"), Tree::kImageDatabase, 1);
        structure =
            tree.InsertNode(db, QStringLiteral("Table Structure"), Tree::kImageTableStructure, 1);
        tables = tree.InsertNode(db, QStringLiteral("Tables"), Tree::kImageTables, 1);
        for (int i = 0; i < 3; ++i) {
            t[i] = tree.InsertNode(tables, QStringLiteral("t%1").arg(i + 1), Tree::kImageTables, 1);
            // SetCheckState recomputes the parents as well, so a fixture built with checked
            // objects ends with Tables checked too.
            tree.SetCheckState(objectState, t[i]);
        }
        notes = tree.InsertNode(db, QStringLiteral("Notes"), Tree::kImageNewContents, 0);
        for (int i = 0; i < 2; ++i) {
            n[i] = tree.InsertNode(notes, QStringLiteral("n%1").arg(i + 1),
                                   Tree::kImageTableRecords, 1);
        }
        hint = tree.InsertNode(db, QStringLiteral("Hint"), Tree::kImagePlaceholder, 0);
        // Rows under a collapsed parent have no rectangle on screen, and ClickBox needs one to aim
        // at.
        tree.expandAll();
    }
    static int State(QTreeWidgetItem* item) { return Tree::GetStateIndex(item); }
};

// A QVERIFY that fails in here returns from this helper only: the test is marked as failed, but
// the calling function goes on with its next line.
void ClickBox(CTriStateTreeCtrl& tree, QTreeWidgetItem* item) {
    const QRect box = tree.CheckBoxRect(item);
    QVERIFY(!box.isNull());
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the tree widget around it.
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, box.center());
}

}  // namespace

// Every test builds its own tree, so none depends on the order they run in. The states appear both
// by name and as numbers: 0 no box, 1 unchecked, 2 partial, 3 checked.
class TriStateTreeTest : public QObject {
    Q_OBJECT

  private slots:
    void clickingAPartialItemChecksItAndItsBoxes() {
        Fixture f;
        // All ten expanded rows should fit in the viewport, because the clicks below are aimed at
        // real positions in it.
        f.tree.resize(300, 300);
        f.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tree));
        // One of three tables is checked, so Tables turns partial, and a partial child makes the
        // database partial in turn.
        f.tree.SetCheckState(Tree::kStateChecked, f.t[0]);
        QCOMPARE(f.State(f.tables), int(Tree::kStatePartial));
        QCOMPARE(f.State(f.db), int(Tree::kStatePartial));

        ClickBox(f.tree, f.tables);
        for (auto* item : f.t)
            QCOMPARE(f.State(item), int(Tree::kStateChecked));
        QCOMPARE(f.State(f.tables), int(Tree::kStateChecked));
        // A click on the box also makes the item current, besides changing its state.
        QCOMPARE(f.tree.currentItem(), f.tables);
        // The database still has an unchecked sibling branch: partly checked.
        QCOMPARE(f.State(f.db), int(Tree::kStatePartial));

        ClickBox(f.tree, f.structure);
        ClickBox(f.tree, f.n[0]);
        ClickBox(f.tree, f.n[1]);
        // Every sibling with a box is checked now; Notes and Hint have none and do not count.
        QCOMPARE(f.State(f.db), int(Tree::kStateChecked));
        SaveScreenshot(&f.tree, QStringLiteral("database-tree"));
    }

    void uncheckingOneOfThreeMakesAncestorsPartial() {
        Fixture f(Tree::kStateChecked);
        // The constructor checked just the three tables. Checking the database passes the state
        // down to Table Structure and to the notes, so one unchecked table is the sole cause of
        // the partial states that follow.
        f.tree.SetCheckState(Tree::kStateChecked, f.db);
        QCOMPARE(f.State(f.db), int(Tree::kStateChecked));
        f.tree.SetCheckState(Tree::kStateUnchecked, f.t[1]);
        QCOMPARE(f.State(f.tables), int(Tree::kStatePartial));
        QCOMPARE(f.State(f.db), int(Tree::kStatePartial));
        QCOMPARE(f.State(f.notes), int(Tree::kNoCheckBox));
    }

    // A check passes through an item without a box: Notes stays at 0 while n1 and n2 below it go
    // from 1 to 3.
    void itemsWithoutBoxKeepNoneButTheirChildrenFollow() {
        Fixture f;
        f.tree.SetCheckState(Tree::kStateChecked, f.db);
        QCOMPARE(f.State(f.notes), int(Tree::kNoCheckBox));
        QCOMPARE(f.State(f.hint), int(Tree::kNoCheckBox));
        QCOMPARE(f.State(f.n[0]), int(Tree::kStateChecked));
        QCOMPARE(f.State(f.n[1]), int(Tree::kStateChecked));
        QCOMPARE(f.State(f.t[2]), int(Tree::kStateChecked));
    }

    void spaceTogglesOnlyItemsWithBoxes_data() {
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("partial becomes checked") << 2 << 3;
        QTest::newRow("unchecked becomes checked") << 1 << 3;
        QTest::newRow("checked becomes unchecked") << 3 << 1;
        QTest::newRow("no box stays without") << 0 << 0;
    }
    void spaceTogglesOnlyItemsWithBoxes() {
        QFETCH(int, before);
        QFETCH(int, after);
        Fixture f;
        f.tree.show();
        // Puts the number from the data row straight on Tables. Fixture gave it a box, so 0 is
        // what turns it into an item without one.
        Tree::SetStateIndex(f.tables, before);
        f.tree.setCurrentItem(f.tables);
        f.tree.setFocus();
        // Space acts on the current item, which is why Tables is made current first.
        QTest::keyClick(&f.tree, Qt::Key_Space);
        QCOMPARE(f.State(f.tables), after);
        // A toggle to checked must also reach the children, as a click on the box does.
        if (after == Tree::kStateChecked)
            QCOMPARE(f.State(f.t[0]), int(Tree::kStateChecked));
    }

    // Each box at the bottom flips: the tables go from 3, 1, 1 to 1, 3, 3 and the notes from 1, 3
    // to 3, 1. Tables is still mixed afterwards and so stays partial.
    void invertChecksBelowAPartialTop() {
        Fixture f;
        f.tree.SetCheckState(Tree::kStateChecked, f.structure);
        f.tree.SetCheckState(Tree::kStateChecked, f.t[0]);
        f.tree.SetCheckState(Tree::kStateChecked, f.n[1]);
        QCOMPARE(f.State(f.db), int(Tree::kStatePartial));
        f.tree.InvertChecks();
        QCOMPARE(f.State(f.structure), int(Tree::kStateUnchecked));
        QCOMPARE(f.State(f.t[0]), int(Tree::kStateUnchecked));
        QCOMPARE(f.State(f.t[1]), int(Tree::kStateChecked));
        QCOMPARE(f.State(f.t[2]), int(Tree::kStateChecked));
        QCOMPARE(f.State(f.n[0]), int(Tree::kStateChecked));
        QCOMPARE(f.State(f.n[1]), int(Tree::kStateUnchecked));
        QCOMPARE(f.State(f.tables), int(Tree::kStatePartial));
        QCOMPARE(f.State(f.db), int(Tree::kStatePartial));  // recomputed from below
    }

    // Unlike SetCheckState on a parent, which leaves items without a box alone, CheckAll turns
    // even the top-level hint from 0 into 3. Nested items follow their top item, as the table
    // shows.
    void checkAllGivesTopItemsABox() {
        Tree tree;
        auto* hint = tree.InsertNode(nullptr, QStringLiteral("Please click Refresh"),
                                     Tree::kImagePlaceholder, 0);
        auto* db = tree.InsertNode(nullptr, QStringLiteral("world"), Tree::kImageDatabase, 1);
        auto* table = tree.InsertNode(db, QStringLiteral("city"), Tree::kImageTables, 1);
        tree.CheckAll();
        QCOMPARE(Tree::GetStateIndex(hint), int(Tree::kStateChecked));
        QCOMPARE(Tree::GetStateIndex(table), int(Tree::kStateChecked));
        tree.UncheckAll();
        QCOMPARE(Tree::GetStateIndex(db), int(Tree::kStateUnchecked));
        QCOMPARE(Tree::GetStateIndex(table), int(Tree::kStateUnchecked));
    }

    void clickNotificationComesAfterTheCheckChange() {
        Fixture f;
        f.tree.resize(300, 300);
        f.tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.tree));
        QList<int> seen;
        // The state is read while the signal is being delivered, so a recorded 3 proves that the
        // box had changed before the announcement. A click that hits no item would be recorded as
        // -1.
        connect(&f.tree, &CTriStateTreeCtrl::treeClicked, this,
                [&](QTreeWidgetItem* item) { seen << (item ? f.State(item) : -1); });
        ClickBox(f.tree, f.t[2]);
        QCOMPARE(seen, QList<int>({int(Tree::kStateChecked)}));
        // A click on the text selects but does not toggle; it is still announced.
        const QRect text = f.tree.visualItemRect(f.t[1]);
        // Aims four pixels inside the right end of the row, to miss the box.
        QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {},
                          QPoint(text.right() - 4, text.center().y()));
        QCOMPARE(seen.size(), 2);
        QCOMPARE(f.State(f.t[1]), int(Tree::kStateUnchecked));
        QCOMPARE(f.tree.currentItem(), f.t[1]);
    }

    void expandingLetsThePageFillChildren() {
        Tree tree;
        auto* db = tree.InsertNode(nullptr, QStringLiteral("lazy"), Tree::kImageDatabase, 1);
        // Shows the expander although the node has no children yet, as a node filled on demand
        // needs.
        db->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        tree.show();
        QSignalSpy spy(&tree, &CDatabaseTreeCtrl::treeExpanding);
        // Children are added during the notification itself. The childCount test keeps a second
        // expansion from adding them twice.
        connect(&tree, &CDatabaseTreeCtrl::treeExpanding, this,
                [&](QTreeWidgetItem* item, bool expanding) {
                    if (expanding && item->childCount() == 0) {
                        tree.InsertNode(item, QStringLiteral("Tables"), Tree::kImageTables, 1);
                    }
                });
        tree.expandItem(db);
        QCOMPARE(spy.count(), 1);
        // Argument 1 of the signal is the direction: true for expanding, false for collapsing.
        QCOMPARE(spy.at(0).at(1).toBool(), true);
        QCOMPARE(db->childCount(), 1);
        tree.collapseItem(db);
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(1).toBool(), false);
    }

    void itemImagesNameTheNodes() {
        Tree tree;
        QCOMPARE(tree.ItemImages().ImageSize(), 16);
        QVERIFY(tree.ItemImages().Count() >= 73);
        auto* views = tree.InsertNode(nullptr, QStringLiteral("Views"), Tree::kImageViews, 1);
        QCOMPARE(Tree::GetItemImage(views), int(Tree::kImageViews));
        QVERIFY(!views->icon(0).isNull());
        // Without this flag Qt's own delegate does not toggle a check on a click or Space, so the
        // tree's handling stays the only one and a box cannot flip twice.
        QVERIFY(!(views->flags() & Qt::ItemIsUserCheckable));
    }
};

BRISKLYN_UI_TEST(TriStateTreeTest);
#include "TriStateTreeTest.moc"
