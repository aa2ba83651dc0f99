#include "wizard/sheet/EditSheet.h"

#include <QHBoxLayout>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "model/TaskCodes.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/LinkStatic.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"
#include "wizard/sheet/WizardImages.h"

namespace {

// The sheet's parts in pixels (the template's dialog units at 1.5 x 1.625); the page area has
// the wizard's size, so every page fits both sheets.
constexpr int kPageListWidth = 194;
constexpr int kPageListTextMargin = 24;
constexpr int kPageAreaWidth = 570;
constexpr int kPageAreaHeight = 374;
constexpr int kNoticeStripHeight = 24;
constexpr int kNoticeIndent = 11;
constexpr int kButtonWidth = 75;
constexpr unsigned kTaskTypeTextId = 40190;

// Piece 0 of the ribbon's text of the type; the plain type name when the interface strings
// have none.
QString TaskTypeDisplayName(int kind) {
    CUiStringSection ribbon;
    FindUiStringSection(QStringLiteral("RibbonBar"), ribbon);
    QStringList pieces;
    SplitText(QStringLiteral("\n"), ribbon.GetText(kTaskTypeTextId + unsigned(kind)), pieces);
    if (!pieces.isEmpty() && !pieces[0].isEmpty())
        return pieces[0];
    return QString::fromLatin1(TaskTypeText(kind));
}

}  // namespace

CEditSheet::CEditSheet(int kind, QWidget* parent, WizardPageFactory factory)
    : CTavoCustomDialog(kTemplateId, parent), kind_(kind), factory_(std::move(factory)) {
    noticeTimer_.setSingleShot(true);
    noticeTimer_.setInterval(kNoticeDelayMs);
    connect(&noticeTimer_, &QTimer::timeout, this, &CEditSheet::ShowNoticeNow);
}

CEditSheet::~CEditSheet() {
    // The pages go before the window they are children of.
    pages_.clear();
}

int CEditSheet::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

CWizardPage* CEditSheet::Page(int index) const {
    if (index < 0 || index >= PageCount())
        return nullptr;
    return pages_[size_t(index)].get();
}

QStringList CEditSheet::ListedNames() const {
    QStringList names;
    for (int i = 0; i < pageList_->count(); ++i)
        names << pageList_->item(i)->text();
    return names;
}

int CEditSheet::PageIndexAt(int position) const {
    if (position < 0 || position >= int(listed_.size()))
        return -1;
    return listed_[size_t(position)];
}

int CEditSheet::ListPositionOfPage(int index) const {
    const auto it = std::find(listed_.begin(), listed_.end(), index);
    return it == listed_.end() ? -1 : int(it - listed_.begin());
}

void CEditSheet::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(1);

    pageList_ = MakeControl<QListWidget>(this, kIdPageList);
    pageList_->setFixedWidth(kPageListWidth);
    pageList_->setSelectionMode(QAbstractItemView::SingleSelection);
    pageList_->setFrameShape(QFrame::StyledPanel);
    pageList_->setSpacing(2);
    pageList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addWidget(pageList_);

    auto* right = new QVBoxLayout;
    right->setSpacing(0);
    headerBand_ = MakeControl<QWidget>(this, kIdHeaderBand);
    headerBand_->setFixedWidth(kPageAreaWidth);
    header_ = BuildSheetHeaderBand(headerBand_);
    right->addWidget(headerBand_);
    pageArea_ = MakeControl<QWidget>(this, kIdPageArea);
    pageArea_->setFixedSize(kPageAreaWidth, kPageAreaHeight);
    right->addWidget(pageArea_);
    // The notice sizes itself to its text, so it lies over this strip rather than in a layout.
    noticeStrip_ = new QWidget(this);
    noticeStrip_->setFixedHeight(kNoticeStripHeight);
    right->addWidget(noticeStrip_);
    body->addLayout(right);
    layout->addLayout(body);

    notice_ = MakeControl<CMyLinkStatic>(this, kIdNotice, QString());
    notice_->setProperty(kNoUiTextProperty, true);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 8, 8, 8);
    auto* help = MakeControl<QPushButton>(this, kIdHelp);
    help->hide();
    auto* back = MakeControl<QPushButton>(this, kIdBack);
    back->hide();
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton);
    auto* cancel = MakeControl<QPushButton>(this, kIdCancelButton);
    for (QPushButton* button : {help, back, ok, cancel}) {
        button->setFixedWidth(kButtonWidth);
        button->setAutoDefault(false);
    }
    ok->setDefault(true);
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(back);
    buttons->addWidget(ok);
    buttons->addSpacing(6);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(pageList_, &QListWidget::currentRowChanged, this, &CEditSheet::OnListRowChanged);
    connect(pageList_, &QListWidget::itemSelectionChanged, this,
            &CEditSheet::OnListSelectionChanged);
    connect(notice_, &QLabel::linkActivated, this, &CEditSheet::OnNoticeLink);
}

void CEditSheet::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    header_.title->setFont(AppResources().m_BoldFont);
    header_.description->setFont(AppResources().m_NormalFont);
    LoadBitmapImageList(taskTypeImages_, QString::fromLatin1(kTaskTypeImages));
    headerImage_ = QPixmap::fromImage(LoadUiImage(QString::fromLatin1(kWizardHeaderImage)));

    typeName_ = TaskTypeDisplayName(kind_);
    setWindowTitle(QString::fromUtf8(kEditTaskCaptionPrefix) + typeName_);

    notice_->SetTransparent(false);
    notice_->SetBackgroundColor(palette().color(QPalette::Window));
    notice_->SetTextColor(QColor(255, 0, 0));
    noticeTimer_.stop();
    notice_->hide();
    noticeVisible_ = false;

    CreatePages();
    layout()->activate();
    PlacePages();
    PlaceNotice();

    // Page 0 was entered when it was made; it is entered again as it is shown.
    if (!listed_.empty()) {
        currentPosition_ = 0;
        current_ = listed_[0];
        CWizardPage* page = Page(current_);
        if (page->OnEnterPage()) {
            page->show();
            page->raise();
            UpdatePageCaption();
            page->OnPageShown();
        }
    }
}

void CEditSheet::CreatePages() {
    const QSignalBlocker blocker(pageList_);
    for (const CEditPageEntry& entry : EditPagesOfType(kind_)) {
        if (!AddPage(entry.kind))
            continue;  // a kind without a page class yet
        const int index = PageCount() - 1;
        if (entry.kind == WizardPageKind::kRecoveryDbs && m_Task.NotUseAllSoureFile == 0)
            continue;  // listed only while items are selected for the restore
        pageList_->addItem(QString::fromUtf8(entry.name));
        listed_.push_back(index);
    }
    if (!listed_.empty())
        pageList_->setCurrentRow(0);
    // Every name of the kind fits, the recovery page's too.
    const QFontMetrics metrics(pageList_->font());
    int widest = 0;
    for (const CEditPageEntry& entry : EditPagesOfType(kind_))
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(entry.name)));
    pageList_->setFixedWidth(std::max(kPageListWidth, widest + kPageListTextMargin));
    m_Task.Type = kind_;
    // Connected only now: what a page reports while it is first entered is no change the user
    // made.
    for (const auto& page : pages_)
        ConnectPage(page.get());
}

bool CEditSheet::AddPage(WizardPageKind kind) {
    std::unique_ptr<CWizardPage> page = factory_ ? factory_(kind, *this) : nullptr;
    if (!page)
        return false;
    page->hide();
    page->EnsureInitialized();
    page->OnEnterPage();
    pages_.push_back(std::move(page));
    kinds_.push_back(kind);
    return true;
}

void CEditSheet::ConnectPage(CWizardPage* page) {
    connect(page, &CWizardPage::connectionChanged, this, &CEditSheet::OnConnectionChanged);
    connect(page, &CWizardPage::hideChangeNotice, this, &CEditSheet::OnHideChangeNotice);
    connect(page, &CWizardPage::recoveryPageToggle, this, &CEditSheet::OnRecoveryPageToggle);
}

void CEditSheet::PlacePages() {
    if (!pageArea_)
        return;
    const QRect area = pageArea_->geometry();
    for (const auto& page : pages_)
        page->setGeometry(area);
}

void CEditSheet::PlaceNotice() {
    if (!noticeStrip_)
        return;
    const QRect area = pageArea_->geometry();
    const QRect strip = noticeStrip_->geometry();
    const int height = notice_->height();
    notice_->setGeometry(area.left() + kNoticeIndent, strip.top() + (strip.height() - height) / 2,
                         notice_->width(), height);
    notice_->raise();
}

void CEditSheet::resizeEvent(QResizeEvent* event) {
    CTavoCustomDialog::resizeEvent(event);
    PlacePages();
    PlaceNotice();
}

void CEditSheet::OnCommand(int id) {
    if (id == kIdBack)
        return;  // hidden; nothing to go back to
    CTavoCustomDialog::OnCommand(id);
}

void CEditSheet::SelectListPosition(int position) {
    const QSignalBlocker blocker(pageList_);
    pageList_->setCurrentRow(position, QItemSelectionModel::ClearAndSelect);
}

void CEditSheet::OnListRowChanged(int position) {
    if (position < 0 || position == currentPosition_)
        return;
    CWizardPage* page = Page(current_);
    if (page && !page->OnLeavePage()) {
        // The page stays; so does its name.
        SelectListPosition(currentPosition_);
        return;
    }
    SwitchToPage(position);
}

void CEditSheet::OnListSelectionChanged() {
    // A click selects after it made its row current, so a refused pick, a click beside the
    // names or a control-click on the selected name leave the selection elsewhere: put it back.
    // A row being made current is the pick's own business (the selection follows it).
    if (currentPosition_ < 0 || pageList_->currentRow() != currentPosition_)
        return;
    const QList<QListWidgetItem*> selected = pageList_->selectedItems();
    if (selected.size() != 1 || pageList_->row(selected[0]) != currentPosition_)
        SelectListPosition(currentPosition_);
}

void CEditSheet::SwitchToPage(int position) {
    if (position == currentPosition_)
        return;
    if (CWizardPage* page = Page(current_))
        page->hide();
    currentPosition_ = position;
    current_ = PageIndexAt(position);
    CWizardPage* page = Page(current_);
    if (!page || !page->OnEnterPage())
        return;  // the page area stays empty until another name is picked
    page->show();
    page->raise();
    UpdatePageCaption();
    page->OnPageShown();
}

void CEditSheet::UpdatePageCaption() {
    if (CWizardPage* page = Page(current_))
        ShowPageCaption(*page, header_);
}

void CEditSheet::OnOK() {
    for (int i = 0; i < PageCount(); ++i) {
        const int position = ListPositionOfPage(i);
        if (position < 0)
            continue;  // the recovery page while everything is restored
        CWizardPage* page = Page(i);
        if (i != current_)
            page->OnEnterPage();  // every page validates what it shows
        page->m_ValidateForSave = 1;
        const bool accepted = page->OnLeavePage();
        page->m_ValidateForSave = 0;
        if (!accepted) {
            SelectListPosition(position);
            SwitchToPage(position);
            return;
        }
    }
    StoreBoundValues();
    QDialog::accept();
}

int CEditSheet::RecoveryPageIndex() const {
    for (int i = 0; i < PageCount(); ++i) {
        if (kinds_[size_t(i)] == WizardPageKind::kRecoveryDbs)
            return i;
    }
    return -1;
}

void CEditSheet::OnRecoveryPageToggle(int show) {
    const int recovery = RecoveryPageIndex();
    if (kind_ != kTaskRestoreFromFiles || recovery < 0)
        return;
    // The recovery page follows the add-backup-files page in the list.
    const int position = ListPositionOfPage(recovery - 1) + 1;
    const bool listed = ListPositionOfPage(recovery) >= 0;
    const QSignalBlocker blocker(pageList_);
    if (show == 1 && !listed && position > 0) {
        pageList_->insertItem(position, QString::fromUtf8(kRecoveryDbsPageName));
        listed_.insert(listed_.begin() + position, recovery);
    } else if (show == 0 && listed) {
        const int at = ListPositionOfPage(recovery);
        delete pageList_->takeItem(at);
        listed_.erase(listed_.begin() + at);
    } else {
        return;
    }
    // The current page keeps its name, wherever it moved to.
    currentPosition_ = ListPositionOfPage(current_);
    pageList_->setCurrentRow(currentPosition_);
}

void CEditSheet::OnConnectionChanged() {
    noticeText_ = kind_ == kTaskExecuteScript ? QString() : QString::fromUtf8(kChangeNoticeText);
    notice_->SetLinkText(noticeText_);
    PlaceNotice();  // its height follows the text
    if (!noticeVisible_)
        noticeTimer_.start();
}

void CEditSheet::ShowNoticeNow() {
    if (noticeVisible_)
        return;
    notice_->show();
    notice_->raise();
    noticeVisible_ = true;
}

void CEditSheet::OnHideChangeNotice() {
    noticeTimer_.stop();
    if (noticeVisible_) {
        notice_->hide();
        noticeVisible_ = false;
    }
}

void CEditSheet::OnNoticeLink() {
    if (kind_ == kTaskExecuteScript)
        return;
    // Through the same guard as a pick in the list: the current page may refuse.
    pageList_->setCurrentRow(kDatabaseListPosition);
    SelectListPosition(currentPosition_);
}

void CEditSheet::paintEvent(QPaintEvent* event) {
    CTavoCustomDialog::paintEvent(event);
    QPainter painter(this);
    PaintSheetHeader(painter, headerBand_->geometry(), headerImage_, taskTypeImages_.Image(kind_));
    const int bottom = noticeStrip_->geometry().bottom() + 1;
    painter.fillRect(QRect(0, bottom, width(), height() - bottom),
                     palette().color(QPalette::Window).darker(108));
}

bool RunEditSheet(QWidget* parent, CTaskRecord& task) {
    CEditSheet sheet(task.Type, parent);
    sheet.m_Task = task;
    if (sheet.DoModal() != kIdOk)
        return false;
    task = sheet.m_Task;
    return true;
}
