/*
 * Draws and measures the table view and its two special cells, a percentage bar and a gradient
 * card. Setters store a value and apply it at once: sizes go through the vertical header, stripes
 * through the palette. Tool tips run from viewportEvent to CellToolTip, which repeats the standard
 * delegate's layout to see whether text is cut, and then to WholeTextToolTip. The progress
 * delegate works from the cell alone, while the card delegate also asks its grid for the current
 * row and the images.
 */
#include "uikit/GridCtrl.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QToolTip>

namespace {

// The band at the left of each row: the vertical header, painted empty.
class LeftBand : public QHeaderView {
  public:
    explicit LeftBand(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}

  protected:
    void paintSection(QPainter* painter, const QRect& rect, int) const override {
        painter->fillRect(rect, palette().brush(QPalette::Button));
    }
    // The sections ask for no room of their own, which leaves the band's width to the fixed width
    // set in SetLeftOffset.
    QSize sectionSizeFromContents(int) const override { return {0, 0}; }
};

// The standard delegate's reading of a cell (its font, image and text), for measuring.
struct CellLayout : QStyledItemDelegate {
    using QStyledItemDelegate::initStyleOption;
};

// An exclusive limit: a bar of exactly 10 pixels is left out, one of 11 is drawn.
constexpr int kBarMinWidth = 10;
// Used above and below the text in the row height, and left and right inside a progress cell.
constexpr int kCellPadding = 3;
constexpr int kBarInset = 2;

}  // namespace

// Red sits in the low byte: 0x009999FF gives red 255, green 153, blue 153. Any negative value
// gives the invalid colour, which RefreshRows reads as "no stripes". Bits above the low 24 are
// dropped.
QColor ColorFromColorRef(int64_t colorRef) {
    if (colorRef < 0)
        return {};
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

CTavoGridCtrl::CTavoGridCtrl(QWidget* parent)
    : QTableView(parent), ownModel_(new QStandardItemModel(this)) {
    setModel(ownModel_);
    // The header has to be replaced before the verticalHeader() calls below, because they
    // configure whichever header is installed at that moment.
    setVerticalHeader(new LeftBand(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The header holds its sections to this minimum, so the style's own, larger one could override
    // the height SetRowHeight asks for.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setHighlightSections(false);
    SetLeftOffset(leftOffset_);
    // Uses the font of this moment; after a later font change SetRowHeight must be called again.
    SetRowHeight();
}

void CTavoGridCtrl::SetExtraRowHeight(int pixels) {
    extraRowHeight_ = pixels;
    SetRowHeight();
}

// Zero or a negative offset hides the band. GetLeftOffset still returns the value as given; only
// the widget's width is held at 0 or more.
void CTavoGridCtrl::SetLeftOffset(int pixels) {
    leftOffset_ = pixels;
    verticalHeader()->setVisible(pixels > 0);
    verticalHeader()->setFixedWidth(std::max(pixels, 0));
}

void CTavoGridCtrl::SetRowColors(int64_t even, int64_t odd) {
    evenColor_ = ColorFromColorRef(even);
    oddColor_ = ColorFromColorRef(odd);
    RefreshRows();
}

// The grid's own model stays alive as its child after another is set, so comparing with the model
// in use tells whether writing to it would show.
QStandardItemModel* CTavoGridCtrl::StandardModel() const {
    return model() == ownModel_ ? ownModel_ : nullptr;
}

void CTavoGridCtrl::SetRowHeight() {
    // With a font 16 pixels high and 4 extra pixels: 16 + 2 * 3 + 4 = 26.
    const int height = fontMetrics().height() + 2 * kCellPadding + extraRowHeight_;
    // One default size serves the rows present now and those added later, with no loop over the
    // rows.
    verticalHeader()->setDefaultSectionSize(height);
}

void CTavoGridCtrl::RefreshRows() {
    // One colour alone is not enough: unless both are valid the grid goes back to the plain
    // palette.
    const bool striped = evenColor_.isValid() && oddColor_.isValid();
    // Starts from the application's palette, not the grid's current one, so stripe colours from an
    // earlier call disappear when they are switched off. Other colours set on the grid's palette
    // by its owner are lost here too.
    QPalette pal = QApplication::palette(this);
    if (striped) {
        // The view paints rows 0, 2, 4 with Base and rows 1, 3, 5 with AlternateBase.
        pal.setColor(QPalette::Base, evenColor_);
        pal.setColor(QPalette::AlternateBase, oddColor_);
    }
    setPalette(pal);
    setAlternatingRowColors(striped);
    viewport()->update();
}

void CTavoGridCtrl::Sort(int column, bool ascending) {
    // Override cursors stack, so this call must be paired with the restore at the end; an early
    // return in between would leave the wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const Qt::SortOrder order = ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
    // Marks the column in the header; the rows are moved by the model's sort below, which does
    // nothing in a model that does not implement it.
    horizontalHeader()->setSortIndicator(column, order);
    model()->sort(column, order);
    clearSelection();
    RefreshRows();
    QApplication::restoreOverrideCursor();
}

void CTavoGridCtrl::ApplyUiText(const QString& text) {
    QStringList pieces;
    SplitText(QStringLiteral(";"), text, pieces);
    // Only the grid's own model grows to fit the names, and it never shrinks. Another model keeps
    // its columns: five names on three columns set the first three, and columns beyond the last
    // name keep their headers.
    if (ownModel_ == model() && ownModel_->columnCount() < pieces.size()) {
        ownModel_->setColumnCount(int(pieces.size()));
    }
    for (int i = 0; i < pieces.size() && i < model()->columnCount(); ++i) {
        model()->setHeaderData(i, Qt::Horizontal, pieces[i]);
    }
}

QString CTavoGridCtrl::CellToolTip(const QModelIndex& index) const {
    if (!index.isValid())
        return {};
    const QString own = index.data(Qt::ToolTipRole).toString();
    if (!own.isEmpty())
        return own;
    const QVariant display = index.data(Qt::DisplayRole);
    // Only strings are checked for cutting, so a numeric value such as a percentage gets no tip
    // unless the model supplies one.
    if (display.typeId() != QMetaType::QString)
        return {};
    const QString text = display.toString();
    if (text.isEmpty())
        return {};
    // The room the item delegate leaves the text, laid out as the style lays out the cell: its
    // image at the view's icon size, the margins, the cell's own font.
    QStyleOptionViewItem option;
    // The view's defaults come first; initStyleOption then puts the cell's own font, image and
    // text over them. In the other order the measuring would use the view's font.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    CellLayout().initStyleOption(&option, index);
    const QRect textRect = style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
    // The item text is drawn with this margin on both sides. With a text rectangle of 100 pixels
    // and a margin of 3, a text of 95 pixels counts as cut, since only 94 remain.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const bool cut =
        text.contains(u'\n') || text.contains(u'\r') ||
        QFontMetrics(option.font).horizontalAdvance(text) > textRect.width() - 2 * margin;
    return cut ? text : QString();
}

void CTavoGridCtrl::FitColumnToContents(int column) {
    const int wanted = sizeHintForColumn(column);
    if (wanted > columnWidth(column))
        setColumnWidth(column, wanted);
}

// Tool tips are answered here and reported as handled, so the delegate's own tip does not appear.
// Off the cells indexAt gives an invalid index, hence an empty tip, and the tip of the cell left
// behind is hidden. The cell rectangle passed to showText makes the tip vanish when the mouse
// leaves that cell.
bool CTavoGridCtrl::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = CellToolTip(index);
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), WholeTextToolTip(tip), viewport(),
                               visualRect(index));
        return true;
    }
    return QTableView::viewportEvent(event);
}

// The text is escaped first, so a value such as "<b>" appears as typed and is not read as markup.
QString WholeTextToolTip(const QString& text) {
    // Rich text makes the tool tip wrap its lines instead of running off the screen.
    return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

QString CTavoProgressGridItem::ProgressText(double percent) {
    QString text = QString::asprintf("%0.2f%%", percent);
    const qsizetype zeros = text.indexOf(QLatin1String(".00"));
    if (zeros > 0)
        text.remove(zeros, 3);
    return text;
}

// Splits the cell into bar and text. For a cell at 0, 100 wide and 20 high, with "99.99%" 40 wide:
// the inner part runs from 3 to 97, the bar is 97 - 40 - 3 - 3 = 51 wide and 16 high, and the text
// starts at 57. At 50 percent 25 pixels are filled.
CTavoProgressGridItem::Layout CTavoProgressGridItem::LayoutCell(const QRect& cell,
                                                                const QFontMetrics& metrics,
                                                                double percent) {
    const QRect inner = cell.adjusted(kCellPadding, 0, -kCellPadding, 0);
    // A fixed sample text is measured, not the actual percentage, so bars in cells of equal width
    // have equal length and can be compared.
    const int textWidth = metrics.horizontalAdvance(QStringLiteral("99.99%"));
    // Right edges as the system counts them: one past the last pixel.
    const int right = inner.left() + inner.width();
    QRect bar(inner.left(), inner.top() + kBarInset,
              right - textWidth - kCellPadding - inner.left(), inner.height() - 2 * kBarInset);
    Layout layout{};
    layout.bar = bar;
    layout.barShown = bar.width() > kBarMinWidth;
    layout.filled = layout.barShown ? int(bar.width() * percent / 100.0) : 0;
    // Without a bar the text takes the whole inner width from the left edge.
    const int textLeft = layout.barShown ? right - textWidth : inner.left();
    layout.textArea = QRect(textLeft, inner.top(), right - textLeft, inner.height());
    return layout;
}

void CTavoProgressGridItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // Emptying the text lets the style draw background, selection and focus without also writing
    // the raw number under the bar.
    cell.text.clear();
    QStyle* style = cell.widget ? cell.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, cell.widget);
    // A cell without a value (nothing in progress) stays empty.
    if (!index.data(Qt::DisplayRole).isValid())
        return;

    const double percent = index.data(Qt::DisplayRole).toDouble();
    const Layout layout = LayoutCell(option.rect, option.fontMetrics, percent);
    if (layout.barShown) {
        QStyleOptionProgressBar bar;
        bar.initFrom(cell.widget ? cell.widget : nullptr);
        bar.rect = layout.bar;
        bar.minimum = 0;
        // The range is the bar's width in pixels, so the progress value is the pixel count from
        // LayoutCell.
        bar.maximum = std::max(layout.bar.width(), 1);
        // LayoutCell does not limit the percentage: 120 percent of a 51 pixel bar gives 61, held
        // to 51 here. The text still reads "120%".
        bar.progress = std::clamp(layout.filled, 0, bar.maximum);
        bar.textVisible = false;
        bar.state |= QStyle::State_Horizontal;
        style->drawControl(QStyle::CE_ProgressBar, &bar, painter, cell.widget);
    }
    painter->save();
    // The text is drawn by hand, so the colour for selected rows has to be chosen by hand as well.
    painter->setPen(option.palette.color(
        (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
    painter->drawText(layout.textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      ProgressText(percent));
    painter->restore();
}

// The grid is also the QObject parent, so it deletes the delegate along with itself.
CTavoCoolGridItem::CTavoCoolGridItem(CTavoGridCtrl* grid)
    : QStyledItemDelegate(grid), grid_(grid) {}

QRect CTavoCoolGridItem::IconRect(const QRect& cell, QSize iconSize, int* textLeft) {
    constexpr int kIconLeft = 16;
    constexpr int kTextGap = 32;
    *textLeft = cell.left();
    if (cell.width() < iconSize.width())
        return {};
    // Centres the icon vertically, with an odd spare pixel above it: top 10, height 51 and icon 32
    // give (20 + 51 - 32 + 1) / 2 = 20. A 32 pixel icon covers 16 to 48 from the left edge, and
    // the text starts at 64.
    const int top = (cell.top() + cell.top() + cell.height() - iconSize.height() + 1) / 2;
    *textLeft = cell.left() + iconSize.width() + kTextGap;
    return QRect(QPoint(cell.left() + kIconLeft, top), iconSize);
}

void CTavoCoolGridItem::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
    painter->save();
    const QPalette& pal = option.palette;
    painter->fillRect(option.rect, pal.brush(QPalette::Base));
    QRect rect = option.rect.adjusted(1, 1, -1, -1);

    // Two colour sets: the current row stands out from the others.
    const bool current = grid_ && grid_->currentIndex().row() == index.row();
    const QColor top =
        current ? pal.color(QPalette::Highlight).lighter(185) : pal.color(QPalette::Base);
    const QColor middle =
        current ? pal.color(QPalette::Highlight).lighter(160) : pal.color(QPalette::AlternateBase);
    const QColor bottom =
        current ? pal.color(QPalette::Highlight).lighter(140) : pal.color(QPalette::Window);
    QLinearGradient gradient(0, rect.top(), 0, rect.bottom());
    gradient.setColorAt(0.0, top);
    gradient.setColorAt(0.5, middle);
    // A stop directly after the middle one makes a sharp edge across the card instead of a smooth
    // passage.
    gradient.setColorAt(0.50001, middle.darker(104));
    gradient.setColorAt(1.0, bottom);
    painter->fillRect(rect, gradient);
    painter->setPen(pal.color(QPalette::Mid));
    // A one pixel pen draws the right and bottom lines just outside the given rectangle, so it is
    // made one pixel smaller.
    painter->drawRect(rect.adjusted(0, 0, -1, -1));

    // Stands in when there is no grid; it must outlive the reference below.
    const CImageList none;
    const CImageList& images = grid_ ? grid_->ImageList() : none;
    const QSize iconSize(images.ImageSize(), images.ImageSize());
    int textLeft = rect.left();
    const QRect icon = IconRect(rect, iconSize, &textLeft);
    if (!icon.isNull()) {
        painter->drawPixmap(icon.topLeft(), images.Image(index.data(kCardImageRole).toInt()));
    }
    const int height = rect.height();
    QFont titleFont(QStringLiteral("verdana"));
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    // Text positions scale with the row: at an inner height of 60 the title starts 60 / 4 - 2 = 13
    // below the top and the description 60 / 3 + 4 = 24 below the title.
    const int titleTop = rect.top() + height / 4 - 2;
    const QRect titleRect(textLeft, titleTop, rect.right() - textLeft,
                          QFontMetrics(titleFont).height());
    painter->setFont(titleFont);
    painter->setPen(QColor(105, 157, 31));
    painter->drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QFontMetrics(titleFont).elidedText(index.data(kCardTitleRole).toString(),
                                                         Qt::ElideRight, titleRect.width()));
    QFont textFont(QStringLiteral("verdana"));
    textFont.setPixelSize(14);
    const int textTop = titleTop + height / 3 + 4;
    const QRect textRect(textLeft, textTop, rect.right() - textLeft,
                         QFontMetrics(textFont).height());
    painter->setFont(textFont);
    painter->setPen(pal.color(QPalette::Text));
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                      QFontMetrics(textFont).elidedText(index.data(kCardDescriptionRole).toString(),
                                                        Qt::ElideRight, textRect.width()));
    painter->restore();
}
