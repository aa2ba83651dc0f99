/*
 * Builds, fills and paints the band at the top of a sheet. The labels made by the build step are
 * handed back for the caption step, while painting works on the band's rectangle alone and needs
 * no labels.
 */
#include "wizard/sheet/SheetHeader.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>

#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/CustomImpl.h"
#include "uikit/UiHelpers.h"

namespace {

// Both ids have the same values as those in CEditSheet::ControlIds, so change them together.
constexpr int kIdTitle = 2111;
constexpr int kIdDescription = 2113;
constexpr int kIconSide = 48;

}  // namespace

CSheetHeaderLabels BuildSheetHeaderBand(QWidget* band) {
    band->setFixedHeight(kSheetHeaderHeight);
    auto* header = new QVBoxLayout(band);
    // The right margin of 73 pixels keeps the text clear of the icon's square, which is as wide as
    // the band is high.
    header->setContentsMargins(10, 10, kSheetHeaderHeight + 8, 4);
    header->setSpacing(4);
    CSheetHeaderLabels labels;
    labels.title = MakeControl<QLabel>(band, kIdTitle);
    labels.description = MakeControl<QLabel>(band, kIdDescription);
    labels.title->setProperty(kNoUiTextProperty, true);
    labels.description->setProperty(kNoUiTextProperty, true);
    labels.description->setContentsMargins(14, 0, 0, 0);
    header->addWidget(labels.title);
    header->addWidget(labels.description);
    header->addStretch(1);
    return labels;
}

void ShowPageCaption(const QWidget& page, const CSheetHeaderLabels& labels) {
    QStringList pieces;
    SplitText(QStringLiteral("\n"), page.windowTitle(), pieces);
    // A missing piece leaves its label's earlier text in place.
    if (pieces.size() > 0)
        labels.title->setText(pieces[0]);
    if (pieces.size() > 1)
        labels.description->setText(pieces[1]);
}

void PaintSheetHeader(QPainter& painter, const QRect& band, const QPixmap& picture,
                      const QPixmap& icon) {
    // The picture goes first so that the icon lies on top of it.
    if (!picture.isNull())
        StretchDrawBitmap(painter, band, picture, QRect());
    if (!icon.isNull()) {
        const int margin = (band.height() - kIconSide) / 2;
        painter.drawPixmap(band.right() + 1 - band.height() + margin, band.top() + margin, icon);
    }
}
