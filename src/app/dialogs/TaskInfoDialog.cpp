/*
 * Supplies the common frame of the task information dialogs: a painted header band with icon and
 * two labels, a grid, and a button row. A derived class calls BuildHeader first in its buildUi,
 * places the grid from Grid() itself and ends with BuildButtons. OnInitDialog then fills the
 * labels, and SetUpGrid sets up the grid, so both rely on BuildHeader having run.
 */
#include "app/dialogs/TaskInfoDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "app/frame/UiStringPieces.h"
#include "app/panes/ErrorReportBarDlg.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiResources.h"

namespace {

// Our own band drawing behind the header.
constexpr char kHeaderBand[] = ":/brisklyn/images/wizard-header.svg";
constexpr int kIconSide = 48;

// The header band: the band drawing stretched over it and the program's icon at its left.
class CHeaderBand : public QWidget {
  public:
    explicit CHeaderBand(QWidget* parent) : QWidget(parent) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Both pictures are fetched at the first paint and kept, so later repaints do not load
        // them again.
        if (band_.isNull())
            band_ = QPixmap::fromImage(LoadUiImage(QString::fromLatin1(kHeaderBand)));
        if (icon_.isNull())
            icon_ = ExtractExeIcon48();
        StretchDrawBitmap(painter, rect(), band_, QRect());
        // Centres the icon vertically and uses the same distance from the left edge: with a band
        // 66 high, (66 - 48) / 2 gives 9, so the icon covers 9 to 57 both ways.
        const int margin = (height() - kIconSide) / 2;
        painter.drawPixmap(margin, margin, kIconSide, kIconSide, icon_);
    }

  private:
    QPixmap band_;
    QPixmap icon_;
};

}  // namespace

CTaskInfoDialog::CTaskInfoDialog(unsigned templateId, int32_t taskId, int headerTextId,
                                 QWidget* parent)
    : CTavoCustomDialog(templateId, parent), taskId_(taskId), headerTextId_(headerTextId) {}

void CTaskInfoDialog::BuildHeader(QVBoxLayout* layout) {
    layout->setContentsMargins(0, 0, 0, 0);
    auto* band = MakeControl<CHeaderBand>(this, kIdHeaderBand);
    band->setFixedHeight(kBandHeight);
    auto* texts = new QVBoxLayout(band);
    // The left margin is 66 + 4 = 70, which keeps the labels clear of the icon that ends at 57.
    // Changing kBandHeight moves both.
    texts->setContentsMargins(kBandHeight + 4, 8, 12, 8);
    title_ = MakeControl<QLabel>(band, kIdHeaderTitle);
    text_ = MakeControl<QLabel>(band, kIdHeaderText);
    for (QLabel* label : {title_, text_}) {
        label->setProperty(kNoUiTextProperty, true);
        label->setAttribute(Qt::WA_TranslucentBackground);
        texts->addWidget(label);
    }
    texts->addStretch(1);
    layout->addWidget(band);
    // The grid is made here but not added to the layout; the derived class decides where it goes.
    grid_ = MakeControl<CTavoGridCtrl>(this, kIdGrid);
}

void CTaskInfoDialog::BuildButtons(QVBoxLayout* layout) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(11, 4, 11, 11);
    row->addStretch(1);
    auto* help = MakeControl<QPushButton>(this, kIdHelp);
    // A hidden widget takes no room in the row, yet it can still be found by its id.
    help->hide();
    row->addWidget(help);
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton);
    ok->setDefault(true);
    row->addWidget(ok);
    row->addWidget(MakeControl<QPushButton>(this, kIdCancelButton));
    layout->addLayout(row);
}

void CTaskInfoDialog::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    title_->setFont(AppResources().m_BoldFont);
    text_->setFont(AppResources().m_NormalFont);
    // The one interface string holds title and line together; two pieces are asked for because
    // both indexes below are read.
    const QStringList pieces = UiStringPieces(QStringLiteral("RibbonBar"), headerTextId_, 2);
    title_->setText(pieces[0]);
    text_->setText(pieces[1]);
}

QString CTaskInfoDialog::HeaderTitle() const {
    return title_->text();
}

void CTaskInfoDialog::SetUpGrid(std::initializer_list<int> widths) {
    SetUpReadOnlyGrid(grid_, widths, true);
}
