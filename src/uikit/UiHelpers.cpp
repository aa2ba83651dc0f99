/*
 * Supports the dialogs and trees with text splitting, image lists, row ordering and window
 * placement. An image strip is loaded through LoadUiImage, has its white made transparent and is
 * cut into squares. The row sorts copy their list into a vector for the shared template and back.
 * Centring hangs an event filter object on the dialog, which then owns it.
 */
#include "uikit/UiHelpers.h"

#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include "platform/ProgramFolder.h"
#include "uikit/UiResources.h"

QString GetExeFolder() {
    return QString::fromStdString(ProgramFolderPath());
}

void SplitText(const QString& separator, const QString& text, QStringList& pieces) {
    pieces.clear();
    // An empty separator would match at the same position again and again, so the loop below would
    // never end.
    if (separator.isEmpty()) {
        if (!text.isEmpty())
            pieces.append(text);
        return;
    }
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(separator); at >= 0; at = text.indexOf(separator, from)) {
        pieces.append(text.mid(from, at - from));
        from = at + separator.size();
    }
    if (from < text.size())
        pieces.append(text.mid(from));
}

QPixmap CImageList::Image(int index) const {
    if (index < 0 || index >= Count())
        return {};
    return images_[index];
}

void CImageList::Clear() {
    images_.clear();
    size_ = 0;
}

void CImageList::Add(const QPixmap& image) {
    images_.append(image);
}

bool LoadBitmapImageList(CImageList& list, const QString& resource) {
    list.Clear();
    QImage strip = LoadUiImage(resource);
    if (strip.isNull() || strip.height() == 0)
        return false;
    // The loop below reads pixels as QRgb, and with unpremultiplied colours a half-transparent
    // white still reads as 0xFFFFFF.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // White is the strip's transparent colour.
    for (int y = 0; y < strip.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(strip.scanLine(y));
        for (int x = 0; x < strip.width(); ++x) {
            if ((line[x] & 0x00FFFFFF) == 0x00FFFFFF)
                line[x] = 0;
        }
    }
    const int side = strip.height();
    list.SetImageSize(side);
    // A strip 70 wide and 16 high gives four images, at 0, 16, 32 and 48; the last 6 columns are
    // too narrow and are dropped.
    for (int x = 0; x + side <= strip.width(); x += side) {
        list.Add(QPixmap::fromImage(strip.copy(x, 0, side, side)));
    }
    return true;
}

void StretchDrawBitmap(QPainter& painter, const QRect& target, const QPixmap& pixmap,
                       const QRect& source) {
    const bool whole =
        source.x() == 0 && source.y() == 0 && source.width() == 0 && source.height() == 0;
    painter.drawPixmap(target, pixmap, whole ? pixmap.rect() : source);
}

QPixmap ExtractExeIcon48() {
    const QImage icon = LoadUiImage(QString::fromLatin1(kProgramIcon), QSize(48, 48));
    return icon.isNull() ? QPixmap() : QPixmap::fromImage(icon);
}

void SortGridRows(QModelIndexList& rows, bool ascending) {
    std::vector<QModelIndex> list(rows.begin(), rows.end());
    SortGridRows(list, ascending, [](const QModelIndex& i) { return i.row(); });
    rows = QModelIndexList(list.begin(), list.end());
}

void SortGridRowsDescending(QModelIndexList& rows) {
    SortGridRows(rows, false);
}

void SortGridRows(QList<int>& rows, bool ascending) {
    std::vector<int> list(rows.begin(), rows.end());
    SortGridRows(list, ascending, [](int row) { return row; });
    rows = QList<int>(list.begin(), list.end());
}

void SortGridRowsDescending(QList<int>& rows) {
    SortGridRows(rows, false);
}

namespace {

// Belongs to the dialog; follows the window's moves and resizes while both live.
class CCentreKeeper final : public QObject {
  public:
    CCentreKeeper(QWidget* dialog, QWidget* window)
        : QObject(dialog), dialog_(dialog), window_(window) {
        window->installEventFilter(this);
        Centre();
    }
    ~CCentreKeeper() override {
        // The window may be destroyed before the dialog; the QPointer is then null and there is no
        // filter left to remove.
        if (window_)
            window_->removeEventFilter(this);
    }
    CCentreKeeper(const CCentreKeeper&) = delete;
    CCentreKeeper& operator=(const CCentreKeeper&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == window_ &&
            (event->type() == QEvent::Move || event->type() == QEvent::Resize))
            Centre();
        // False lets the window handle its own move or resize as usual.
        return false;
    }

  private:
    void Centre() {
        // move() places the frame's corner, not the client area's, so both rectangles are taken
        // with their frames.
        QRect placed = dialog_->frameGeometry();
        placed.moveCenter(window_->frameGeometry().center());
        dialog_->move(placed.topLeft());
    }

    QWidget* dialog_;
    QPointer<QWidget> window_;
};

}  // namespace

void CentreOnWindow(QWidget* dialog, QWidget* window) {
    if (window == nullptr)
        return;
    // Sized first, since the keeper centres at once and afterwards reacts to the window's changes,
    // not the dialog's.
    dialog->adjustSize();
    new CCentreKeeper(dialog, window);
}
