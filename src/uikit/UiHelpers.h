#pragma once
// Small helpers shared by the user-interface code: the program folder, text splitting for
// lists that come from the interface strings, image lists cut from strips, stretched drawing,
// the program's own large icon, placing a dialog over a window, and ordering selected grid rows
// by row index.
// Thread safety: GetExeFolder and SplitText anywhere; the image functions on the UI thread.
#include <QList>
#include <QModelIndexList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <vector>

class QPainter;
class QWidget;

// The folder of the running program file with its trailing "/"; empty when it cannot be told.
QString GetExeFolder();

// Replaces `pieces` by the pieces of `text` between separators (compared exactly). Empty pieces
// between separators are kept; the rest after the last separator only when it is not empty.
// With separator ";": "a;;b" gives a, "", b; "a;b;" gives a, b; ";" gives one empty piece;
// "" gives nothing. An empty separator gives the whole text (when not empty) as one piece.
void SplitText(const QString& separator, const QString& text, QStringList& pieces);

// A list of square images of one size, cut from a horizontal strip.
class CImageList {
  public:
    int Count() const { return int(images_.size()); }
    int ImageSize() const { return size_; }
    // The image at that position; a null pixmap when there is none.
    QPixmap Image(int index) const;
    void Clear();
    void Add(const QPixmap& image);
    void SetImageSize(int size) { size_ = size; }

  private:
    QList<QPixmap> images_;
    int size_ = 0;
};

// Fills `list` with the square images of the strip at `resource` (a Qt resource or file
// path): the image side is the strip's height; white (0xFFFFFF) pixels become transparent.
// False, with the list emptied, when the image cannot be read.
bool LoadBitmapImageList(CImageList& list, const QString& resource);

// Draws the pixmap, or the `source` part of it (a null rectangle: the whole pixmap), stretched
// into `target`.
void StretchDrawBitmap(QPainter& painter, const QRect& target, const QPixmap& pixmap,
                       const QRect& source);

// The program's own icon at 48 x 48 pixels; a null pixmap when it cannot be loaded.
QPixmap ExtractExeIcon48();

// Sizes `dialog` to its contents and places it over the middle of `window`, and keeps it there
// while the window moves or changes its size (a window manager that maximises the window
// after it was shown) for as long as the dialog lives. A null window changes nothing.
void CentreOnWindow(QWidget* dialog, QWidget* window);

// Orders rows by their row index, ascending (rows with equal indexes keep their order) or
// descending (largest first; equal indexes in reverse order). Callers that remove rows walk
// the descending list so that removing one row does not move a row still to be removed.
template <class Row, class RowIndexOf>
void SortGridRows(std::vector<Row>& rows, bool ascending, RowIndexOf rowIndexOf) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row& a, const Row& b) { return rowIndexOf(a) < rowIndexOf(b); });
    if (!ascending)
        std::reverse(rows.begin(), rows.end());
}
void SortGridRows(QModelIndexList& rows, bool ascending);
void SortGridRowsDescending(QModelIndexList& rows);
void SortGridRows(QList<int>& rows, bool ascending);
void SortGridRowsDescending(QList<int>& rows);
