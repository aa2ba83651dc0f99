// The small UI helpers: text splitting, row ordering, image strips, the program folder and icon.
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTest>

#include "support/UiTest.h"
#include "uikit/UiHelpers.h"

// Runs each helper on small inputs and compares the outcome with values worked out by hand. The
// splitting and index-sorting tests are driven by tables: Qt Test runs a function once for each
// row that its _data partner adds, and QFETCH reads the columns by name. The picture tests paint
// their own sources, so expected pixels follow from the drawing code beside them. No test leaves
// anything in the class for another, so their order does not matter.
class UiHelpersTest : public QObject {
    Q_OBJECT

  private slots:
    // A separator closes the piece before it, and nothing is added when the text ends right there:
    // "a;b;" gives two pieces, not three, while "a;;b" gives three because the middle one counts
    // although it is empty.
    void splitText_data() {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("pieces");
        QTest::newRow("one piece") << ";"
                                   << "x" << QStringList{"x"};
        QTest::newRow("empty text") << ";"
                                    << "" << QStringList{};
        QTest::newRow("only a separator") << ";"
                                          << ";" << QStringList{""};
        QTest::newRow("empty piece in the middle") << ";"
                                                   << "a;;b" << QStringList{"a", "", "b"};
        QTest::newRow("trailing separator adds nothing") << ";"
                                                         << "a;b;" << QStringList{"a", "b"};
        QTest::newRow("leading separator") << ";"
                                           << ";a" << QStringList{"", "a"};
        // The two characters match only as a unit. Splitting at either one alone would give more
        // than these four pieces.
        QTest::newRow("longer separator") << "\r\n"
                                          << "a\r\nb\r\n\r\nc" << QStringList{"a", "b", "", "c"};
        QTest::newRow("line feeds of ribbon texts") << "\n"
                                                    << "Run Now\nRuns the task\n"
                                                    << QStringList{"Run Now", "Runs the task"};
        QTest::newRow("no separator given") << ""
                                            << "a;b" << QStringList{"a;b"};
    }
    void splitText() {
        QFETCH(QString, separator);
        QFETCH(QString, text);
        QFETCH(QStringList, pieces);
        // The old entry shows that SplitText replaces the contents of the list and does not append
        // to them.
        QStringList out{"stale"};
        SplitText(separator, text, out);
        QCOMPARE(out, pieces);
    }

    void sortsRowsByIndex_data() {
        QTest::addColumn<QList<int>>("rows");
        QTest::addColumn<QList<int>>("ascending");
        QTest::addColumn<QList<int>>("descending");
        QTest::newRow("three rows")
            << QList<int>{2, 7, 4} << QList<int>{2, 4, 7} << QList<int>{7, 4, 2};
        QTest::newRow("empty") << QList<int>{} << QList<int>{} << QList<int>{};
        QTest::newRow("one row") << QList<int>{5} << QList<int>{5} << QList<int>{5};
        QTest::newRow("already in order")
            << QList<int>{0, 1, 2, 3} << QList<int>{0, 1, 2, 3} << QList<int>{3, 2, 1, 0};
    }
    void sortsRowsByIndex() {
        QFETCH(QList<int>, rows);
        QFETCH(QList<int>, ascending);
        QFETCH(QList<int>, descending);
        // The helpers sort in place, so each direction gets its own copy of the unsorted rows.
        QList<int> up = rows;
        SortGridRows(up, true);
        QCOMPARE(up, ascending);
        QList<int> down = rows;
        SortGridRowsDescending(down);
        QCOMPARE(down, descending);
    }

    void sortsSelectedModelRowsForRemoval() {
        QStandardItemModel model(10, 1);
        QModelIndexList selected{model.index(2, 0), model.index(7, 0), model.index(4, 0)};
        // Removing a row moves up those below it, and plain model indexes do not follow. Going 7,
        // 4, 2 keeps the remaining numbers right; going upwards, removing row 2 would make old row
        // 4 row 3, and the next call would remove the wrong one.
        SortGridRowsDescending(selected);
        for (const QModelIndex& index : selected)
            model.removeRow(index.row());
        QCOMPARE(model.rowCount(), 7);
        // Rows 2, 4 and 7 went; what was row 3 is now row 2.
        QModelIndexList again{model.index(5, 0), model.index(1, 0)};
        SortGridRows(again, true);
        QCOMPARE(again.first().row(), 1);
    }

    void equalKeysKeepOrderAscendingAndReverseDescending() {
        std::vector<std::pair<int, char>> rows{{3, 'a'}, {1, 'b'}, {3, 'c'}};
        auto key = [](const std::pair<int, char>& r) { return r.first; };
        // Gives b, a, c: the two rows with key 3 stay in the order they had.
        SortGridRows(rows, true, key);
        QCOMPARE(rows[1].second, 'a');
        QCOMPARE(rows[2].second, 'c');
        // Starts from b, a, c and gives c, a, b, the exact reverse. A stable descending sort would
        // have kept a before c.
        SortGridRows(rows, false, key);
        QCOMPARE(rows[0].second, 'c');
        QCOMPARE(rows[1].second, 'a');
    }

    void imageListFromStrip() {
        QTemporaryDir dir;
        // Four tiles of 16 by 16, each with an 8 by 8 block set 4 pixels in, on the white that the
        // loader turns transparent.
        QImage strip(64, 16, QImage::Format_RGB32);
        strip.fill(Qt::white);
        QPainter painter(&strip);
        for (int i = 0; i < 4; ++i)
            painter.fillRect(i * 16 + 4, 4, 8, 8, QColor(40 * i, 0, 200));
        painter.end();
        const QString path = dir.filePath(QStringLiteral("strip.png"));
        // PNG is lossless, which the exact colour comparison below relies on.
        QVERIFY(strip.save(path));

        CImageList list;
        QVERIFY(LoadBitmapImageList(list, path));
        QCOMPARE(list.Count(), 4);
        QCOMPARE(list.ImageSize(), 16);
        const QImage third = list.Image(2).toImage();
        QCOMPARE(third.size(), QSize(16, 16));
        QCOMPARE(qAlpha(third.pixel(0, 0)), 0);  // white became transparent
        // Tile 2 was painted with red 40 * 2 = 80, and (8, 8) lies inside its block, which covers
        // 4 to 11.
        QCOMPARE(QColor(third.pixel(8, 8)), QColor(80, 0, 200));
        // Valid indexes are 0 to 3; one past the end gives a null pixmap.
        QVERIFY(list.Image(4).isNull());

        // A failed load also empties the list: the four earlier images do not survive it.
        QVERIFY(!LoadBitmapImageList(list, dir.filePath(QStringLiteral("missing.png"))));
        QCOMPARE(list.Count(), 0);
    }

    // The source is red on its left half and blue on its right. Scaled by ten, the colours meet at
    // x = 20, so x = 5 is red and x = 35 blue. An empty source rectangle means the whole picture.
    void stretchDrawsWholeOrPart() {
        QPixmap source(4, 2);
        source.fill(Qt::red);
        {
            QPainter p(&source);
            p.fillRect(2, 0, 2, 2, Qt::blue);
        }
        QImage target(40, 20, QImage::Format_RGB32);
        target.fill(Qt::black);
        {
            // Each painter has its own block, so painting has ended before the pixels are read or
            // another painter opens on the same image.
            QPainter p(&target);
            StretchDrawBitmap(p, QRect(0, 0, 40, 20), source, QRect());
        }
        QCOMPARE(QColor(target.pixel(5, 10)), QColor(Qt::red));
        QCOMPARE(QColor(target.pixel(35, 10)), QColor(Qt::blue));
        {
            QPainter p(&target);
            // Only the blue half is taken and stretched over the full target, so x = 5 changes
            // from red to blue.
            StretchDrawBitmap(p, QRect(0, 0, 40, 20), source, QRect(2, 0, 2, 2));
        }
        QCOMPARE(QColor(target.pixel(5, 10)), QColor(Qt::blue));
    }

    void programFolderAndIcon() {
        const QString folder = GetExeFolder();
        QVERIFY(folder.endsWith(u'/'));
        // Holds only while the test program is called ui_tests and the folder ends in exactly one
        // slash.
        QCOMPARE(folder + QStringLiteral("ui_tests"), QCoreApplication::applicationFilePath());
        const QPixmap icon = ExtractExeIcon48();
        QCOMPARE(icon.size(), QSize(48, 48));
        // The label has no parent to delete it, so the test does so after the screenshot.
        QLabel* shown = new QLabel;
        shown->setPixmap(icon);
        SaveScreenshot(shown, QStringLiteral("program-icon"));
        delete shown;
    }
};

BRISKLYN_UI_TEST(UiHelpersTest);
#include "UiHelpersTest.moc"
