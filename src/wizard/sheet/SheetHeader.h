#pragma once
// The header band that the task wizard and the edit sheet share: the current page's title and
// description over a stretched picture, with the task type's icon at the band's right end.
// Thread safety: UI thread only.
#include <QRect>

class QLabel;
class QPainter;
class QPixmap;
class QWidget;

// The band's height in pixels.
inline constexpr int kSheetHeaderHeight = 65;

// The two labels of a header band.
struct CSheetHeaderLabels {
    QLabel* title = nullptr;
    QLabel* description = nullptr;
};

// Makes the band's title (2111) and description (2113) labels inside `band`, which gets its
// fixed height; the labels show page captions, so they take no interface string of their own.
CSheetHeaderLabels BuildSheetHeaderBand(QWidget* band);

// Puts piece 0 of the page's window text (split at "\n") into the title and piece 1 into the
// description, each only when present.
void ShowPageCaption(const QWidget& page, const CSheetHeaderLabels& labels);

// Stretches `picture` over `band` and draws `icon` (a 48-pixel square) centred vertically at
// the band's right end, with the same margin above and to the right. Null pixmaps are skipped.
void PaintSheetHeader(QPainter& painter, const QRect& band, const QPixmap& picture,
                      const QPixmap& icon);
