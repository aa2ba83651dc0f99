#pragma once
// The grid of lists and tables (task list, logs, histories, saved connections, the task-type
// cards): a table view with a standard model by default, a left band before the first column,
// an extra row height, optional striped rows, and two cell kinds drawn by delegates: a progress
// bar with its percentage, and a card with icon, title and description.
// Thread safety: UI thread only.
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <cstdint>

#include "uikit/CustomImpl.h"
#include "uikit/UiHelpers.h"

// A Windows COLORREF (0x00BBGGRR) as a colour; -1 (no colour) gives an invalid QColor.
QColor ColorFromColorRef(int64_t colorRef);
// RGB(255,153,153): behind every cell of an error record, and the state of a failed run.
inline constexpr int64_t kErrorRowColor = 0x009999FF;

// Roles of the grid's cells: the row's record id (on column 0), and the card cell's parts.
constexpr int kGridRowDataRole = Qt::UserRole;
constexpr int kCardTitleRole = Qt::UserRole + 1;
constexpr int kCardDescriptionRole = Qt::UserRole + 2;
constexpr int kCardImageRole = Qt::UserRole + 3;

// A tool tip that shows `text` whole: wrapped to a readable width, with its line breaks, tabs
// and runs of blanks kept.
QString WholeTextToolTip(const QString& text);

class CTavoGridCtrl : public QTableView, public IUiTextTarget {
    Q_OBJECT

  public:
    explicit CTavoGridCtrl(QWidget* parent = nullptr);

    // Owners set these right after construction.
    void SetExtraRowHeight(int pixels);
    void SetLeftOffset(int pixels);
    // COLORREF values (0x00BBGGRR) of even and odd rows; -1 for none. Both set: striped rows.
    void SetRowColors(int64_t even, int64_t odd);
    int ExtraRowHeight() const { return extraRowHeight_; }
    int GetLeftOffset() const { return leftOffset_; }
    QColor EvenRowColor() const { return evenColor_; }
    QColor OddRowColor() const { return oddColor_; }

    // The model the grid made for itself (null after an owner set another model).
    QStandardItemModel* StandardModel() const;
    // The images card cells and decorations use.
    void SetImageList(const CImageList& images) { images_ = images; }
    const CImageList& ImageList() const { return images_; }

    // Row height = the height the font needs + the extra row height.
    void SetRowHeight();
    // Re-applies the row colours and redraws.
    void RefreshRows();
    // Sorts by the column (with the wait cursor), clears the selection, refreshes the rows.
    void Sort(int column, bool ascending);
    // The ";"-separated interface string names the columns.
    void ApplyUiText(const QString& text) override;

    // What hovering over the cell shows (wrapped, WholeTextToolTip): the model's own tool tip
    // when it gives one; else the cell's whole text when the cell cuts it (the column is too
    // narrow for it, or it has more than one line); else nothing ("").
    QString CellToolTip(const QModelIndex& index) const;
    // Widens the column, where needed, to the widest text of its rows (those in view when the
    // grid is shown); never narrows it.
    void FitColumnToContents(int column);

  protected:
    bool viewportEvent(QEvent* event) override;

  private:
    int extraRowHeight_ = 0;
    int leftOffset_ = 16;
    QColor evenColor_;
    QColor oddColor_;
    CImageList images_;
    QStandardItemModel* ownModel_;
};

// A cell whose value is a percentage, drawn as a bar with the percentage beside it; a cell
// without a value is drawn empty.
class CTavoProgressGridItem : public QStyledItemDelegate {
    Q_OBJECT

  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // "%0.2f%%", with ".00" removed where it occurs after the first character: 50 -> "50%",
    // 12.5 -> "12.50%".
    static QString ProgressText(double percent);

    struct Layout {
        bool barShown;   // the bar is drawn only when wider than 10 pixels
        QRect bar;       // the whole bar
        int filled;      // pixels of it filled: bar width x percent / 100, truncated
        QRect textArea;  // where the percentage is written
    };
    static Layout LayoutCell(const QRect& cell, const QFontMetrics& metrics, double percent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// A "card" cell: the image of kCardImageRole from the grid's image list, the title
// (kCardTitleRole) in bold green and the description (kCardDescriptionRole) below it.
class CTavoCoolGridItem : public QStyledItemDelegate {
    Q_OBJECT

  public:
    explicit CTavoCoolGridItem(CTavoGridCtrl* grid);

    // Where the icon goes in a cell; a null rectangle when the cell is narrower than the icon.
    // `textLeft` gets the left edge of the texts.
    static QRect IconRect(const QRect& cell, QSize iconSize, int* textLeft);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    CTavoGridCtrl* grid_;
};
