// The grid: colours from COLORREF values, striped rows, row height, the left band, column
// titles from the interface strings, sorting, and the progress and card cells.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QTest>
#include <QVBoxLayout>

#include "support/UiTest.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiResources.h"
#include "uikit/UiStringTable.h"
#include "uikit/XmlDoc.h"

namespace {

// The dialog id 777 and the control id 40690 must match MID_777 and Ctrl40690 in the string
// document of columnTitlesComeFromTheInterfaceStrings. The grid pointer stays null until buildUi
// has run, so a test calls EnsureInitialized before it uses the grid.
class GridDialog : public CTavoCustomDialog {
  public:
    GridDialog() : CTavoCustomDialog(777) {}
    CTavoGridCtrl* grid = nullptr;

  protected:
    void buildUi() override {
        grid = MakeControl<CTavoGridCtrl>(this, 40690);
        (new QVBoxLayout(this))->addWidget(grid);
    }
};

// Builds one row for the model. The id sits on the first cell under kGridRowDataRole, so a test
// can recognise the row after a sort has moved it. The percentage is stored as a number under
// DisplayRole, the role a QStandardItemModel sorts by unless told otherwise. The items have no
// owner until appendRow takes them.
QList<QStandardItem*> Row(const QString& name, double percent, int id) {
    auto* first = new QStandardItem(name);
    first->setData(id, kGridRowDataRole);
    auto* progress = new QStandardItem;
    progress->setData(percent, Qt::DisplayRole);
    return {first, progress};
}

}  // namespace

// Checks the grid control and its two cell delegates without a main window. Colours, progress
// texts and cell geometry go through static functions with exact expected values, while stripes,
// row heights, titles and sorting are read back from a live grid. The screenshots record what
// numbers cannot show.
class GridCtrlTest : public QObject {
    Q_OBJECT

  private slots:
    // A colour reference keeps blue in the high byte and red in the low one: 0xFFF5EB is blue FF,
    // green F5, red EB. The column is 64 bits wide and signed so that -1 can mean no colour, which
    // becomes an invalid QColor.
    void colorRefsAreBlueGreenRed_data() {
        QTest::addColumn<qint64>("colorRef");
        QTest::addColumn<QColor>("color");
        QTest::newRow("odd rows of the task list") << qint64(0xFFF5EB) << QColor(0xEB, 0xF5, 0xFF);
        QTest::newRow("white") << qint64(0xFFFFFF) << QColor(255, 255, 255);
        QTest::newRow("pure red") << qint64(0x0000FF) << QColor(255, 0, 0);
        QTest::newRow("none") << qint64(-1) << QColor();
    }
    void colorRefsAreBlueGreenRed() {
        QFETCH(qint64, colorRef);
        QFETCH(QColor, color);
        QCOMPARE(ColorFromColorRef(colorRef), color);
    }

    // The two decimals are dropped when both are zero after rounding: 7.001 rounds to 7.00 and
    // reads "7%", while 99.5 keeps its padding and reads "99.50%".
    void progressTexts_data() {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0.0 << "0%";
        QTest::newRow("full") << 100.0 << "100%";
        QTest::newRow("half") << 50.0 << "50%";
        QTest::newRow("99.5") << 99.5 << "99.50%";
        QTest::newRow("12.5") << 12.5 << "12.50%";
        QTest::newRow("rounded") << 33.3333 << "33.33%";
        QTest::newRow("rounds to whole") << 7.001 << "7%";
    }
    void progressTexts() {
        QFETCH(double, percent);
        QFETCH(QString, text);
        QCOMPARE(CTavoProgressGridItem::ProgressText(percent), text);
    }

    // The cell is 200 wide from x = 10. A margin of 3 on each side leaves 194 from x = 13; the
    // text takes w at the right end, and a gap of 3 separates it from the bar. At the top and
    // bottom 2 pixels stay free, so the bar is 20 high.
    void progressLayout() {
        const QFontMetrics metrics(QApplication::font());
        // The layout reserves the width of this text whatever the percentage is, so bars in
        // different rows end at the same place.
        const int w = metrics.horizontalAdvance(QStringLiteral("99.99%"));
        const QRect cell(10, 20, 200, 24);
        const auto empty = CTavoProgressGridItem::LayoutCell(cell, metrics, 0);
        QVERIFY(empty.barShown);
        QCOMPARE(empty.bar, QRect(13, 22, 200 - 6 - w - 3, 20));
        QCOMPARE(empty.filled, 0);
        QCOMPARE(empty.textArea.left(), 13 + 194 - w);
        const auto full = CTavoProgressGridItem::LayoutCell(cell, metrics, 100);
        QCOMPARE(full.filled, full.bar.width());
        const auto half = CTavoProgressGridItem::LayoutCell(cell, metrics, 50);
        QCOMPARE(half.filled, half.bar.width() / 2);
        // A narrow cell: no bar, the text starts at the left.
        const QRect narrow(0, 0, w + 6 + 3 + 10, 24);
        // This cell leaves exactly 10 pixels for the bar, which is too few. One pixel more, as in
        // the last check, brings the bar back.
        const auto small = CTavoProgressGridItem::LayoutCell(narrow, metrics, 50);
        QVERIFY(!small.barShown);
        QCOMPARE(small.textArea.left(), 3);
        QVERIFY(
            CTavoProgressGridItem::LayoutCell(narrow.adjusted(0, 0, 1, 0), metrics, 50).barShown);
    }

    void stripesRowHeightAndLeftBand() {
        CTavoGridCtrl grid;
        QVERIFY(!grid.alternatingRowColors());
        grid.SetRowColors(0xFFFFFF, 0xFFF5EB);
        QVERIFY(grid.alternatingRowColors());
        QCOMPARE(grid.palette().color(QPalette::Base), QColor(255, 255, 255));
        QCOMPARE(grid.palette().color(QPalette::AlternateBase), QColor(0xEB, 0xF5, 0xFF));
        grid.SetRowColors(0xFFFFFF, -1);
        QVERIFY(!grid.alternatingRowColors());

        // The height without the extra depends on the font and style, so it is measured first and
        // the 48 is expected on top of it.
        const int plain = grid.verticalHeader()->defaultSectionSize();
        grid.SetExtraRowHeight(48);
        QCOMPARE(grid.verticalHeader()->defaultSectionSize(), plain + 48);

        // The left band is the vertical header: 16 pixels wide by default, and hidden altogether
        // at an offset of 0.
        QCOMPARE(grid.GetLeftOffset(), 16);
        QCOMPARE(grid.verticalHeader()->width(), 16);
        grid.SetLeftOffset(0);
        QVERIFY(grid.verticalHeader()->isHidden());
    }

    // The string table is global, so it is emptied before and after. The semicolons split the
    // string into four titles, and the model gets a column for each of them.
    void columnTitlesComeFromTheInterfaceStrings() {
        g_UiStringTable.Clear();
        CXmlDoc doc(
            QStringLiteral("<UiString><MID_777><Ctrl40690><Lang409>Name;Host;Port;Summary"
                           "</Lang409></Ctrl40690></MID_777></UiString>"));
        g_UiStringTable.AddFromDocument(doc);
        GridDialog dialog;
        dialog.EnsureInitialized();
        QCOMPARE(dialog.grid->model()->columnCount(), 4);
        QCOMPARE(dialog.grid->model()->headerData(2, Qt::Horizontal).toString(),
                 QStringLiteral("Port"));
        g_UiStringTable.Clear();
    }

    void sortOrdersRowsAndClearsSelection() {
        CTavoGridCtrl grid;
        QAbstractItemModelTester tester(grid.model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QStandardItemModel* model = grid.StandardModel();
        QVERIFY(model);
        model->setColumnCount(2);
        model->appendRow(Row(QStringLiteral("beta"), 20, 2));
        model->appendRow(Row(QStringLiteral("alpha"), 80, 1));
        model->appendRow(Row(QStringLiteral("gamma"), 50, 3));
        // Selects "alpha", so that the sort has a selection to clear.
        grid.selectRow(1);
        grid.Sort(0, true);
        QCOMPARE(model->index(0, 0).data(kGridRowDataRole).toInt(), 1);
        QCOMPARE(model->index(2, 0).data().toString(), QStringLiteral("gamma"));
        QVERIFY(grid.selectionModel()->selectedRows().isEmpty());
        grid.Sort(1, false);
        QCOMPARE(model->index(0, 0).data(kGridRowDataRole).toInt(), 1);  // 80 first
    }

    void screenshotsOfProgressAndCards() {
        CTavoGridCtrl grid;
        grid.SetExtraRowHeight(8);
        grid.SetRowColors(0xFFFFFF, 0xFFF5EB);
        QStandardItemModel* model = grid.StandardModel();
        model->setColumnCount(2);
        model->setHorizontalHeaderLabels({QStringLiteral("Task"), QStringLiteral("Progress")});
        int id = 0;
        for (double p : {0.0, 12.5, 50.0, 99.5, 100.0}) {
            ++id;
            model->appendRow(Row(QStringLiteral("task %1").arg(id), p, id));
        }
        // The view does not take ownership of a delegate, so the grid is given as its parent.
        grid.setItemDelegateForColumn(1, new CTavoProgressGridItem(&grid));
        grid.setColumnWidth(1, 220);
        grid.resize(400, 220);
        SaveScreenshot(&grid, QStringLiteral("grid-progress"));

        CTavoGridCtrl cards;
        cards.SetExtraRowHeight(48);
        cards.SetLeftOffset(0);
        cards.horizontalHeader()->hide();
        CImageList images;
        QVERIFY(LoadBitmapImageList(images, QString::fromLatin1(kConnectionToolbarImages)));
        cards.SetImageList(images);
        cards.setItemDelegate(new CTavoCoolGridItem(&cards));
        QStandardItemModel* cardModel = cards.StandardModel();
        cardModel->setColumnCount(1);
        for (int i = 0; i < 3; ++i) {
            auto* item = new QStandardItem;
            item->setData(i, kCardImageRole);
            item->setData(QStringLiteral("Back up to SQL files %1").arg(i), kCardTitleRole);
            item->setData(QStringLiteral("Full, incremental and differential backups"),
                          kCardDescriptionRole);
            cardModel->appendRow(item);
        }
        cards.setColumnWidth(0, 420);
        // Makes the middle card current, so the picture shows a selected card between two plain
        // ones.
        cards.setCurrentIndex(cardModel->index(1, 0));
        cards.resize(440, 260);
        SaveScreenshot(&cards, QStringLiteral("grid-cards"));

        int textLeft = 0;
        // The icon is centred in the row, (64 - 24) / 2 = 20 from the top, and starts 16 from the
        // left. The text follows after another 16: 16 + 24 + 16 = 56. A cell 20 wide cannot hold
        // the icon, and the result is a null rectangle.
        const QRect icon =
            CTavoCoolGridItem::IconRect(QRect(0, 0, 400, 64), QSize(24, 24), &textLeft);
        QCOMPARE(icon, QRect(16, 20, 24, 24));
        QCOMPARE(textLeft, 56);
        QVERIFY(
            CTavoCoolGridItem::IconRect(QRect(0, 0, 20, 64), QSize(24, 24), &textLeft).isNull());
    }
};

BRISKLYN_UI_TEST(GridCtrlTest);
#include "GridCtrlTest.moc"
