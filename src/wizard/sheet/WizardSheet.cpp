/*
 * Runs the wizard as a walk over a list of pages that are all created before the first is shown.
 * OnInitDialog loads texts and images, puts defaults into m_Task, builds and places the pages,
 * then calls OnOK to step from position -1 to the first page. From there OnOK and OnBack move
 * current_, skipping pages that are off the path for the record as it stands at that moment.
 * EnterCurrentPage shows the page reached and refreshes the title, step caption and buttons. The
 * vectors pages_ and kinds_ run in parallel, so one index serves both.
 */
#include "wizard/sheet/WizardSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/OptionRecords.h"
#include "model/TaskItemList.h"
#include "uikit/AppResources.h"
#include "uikit/ControlIds.h"
#include "uikit/UiResources.h"
#include "uikit/UiServices.h"
#include "uikit/UiStringTable.h"
#include "wizard/sheet/CheckedFormat.h"
#include "wizard/sheet/SheetHeader.h"
#include "wizard/sheet/WizardImages.h"

namespace {

// The dialog's size and its parts, in pixels (the template's dialog units at 1.5 x 1.625).
constexpr int kSheetWidth = 570;
constexpr int kSheetHeight = 484;
// Of the 484 pixels of sheet height this leaves 110 for the header band and the button row
// together.
constexpr int kPageAreaHeight = 374;
constexpr int kButtonWidth = 75;

// The two "\n"-separated pieces of an interface string; a missing or empty piece is null.
void SplitPair(const QString& text, QString& first, QString& second) {
    QStringList pieces;
    SplitText(QStringLiteral("\n"), text, pieces);
    first = pieces.size() > 0 ? pieces[0] : QString();
    second = pieces.size() > 1 ? pieces[1] : QString();
}

// Null and empty strings count alike, so a piece that SplitPair did not find also gets its
// built-in text.
QString OrFallback(const QString& text, const char* fallback) {
    return text.isEmpty() ? QString::fromUtf8(fallback) : text;
}

}  // namespace

CWizardSheet::CWizardSheet(int taskType, QString wizardTitle, QWidget* parent,
                           WizardPageFactory factory)
    : CTavoCustomDialog(kTemplateId, parent),
      taskType_(taskType),
      wizardTitle_(std::move(wizardTitle)),
      factory_(std::move(factory)) {}

// A page is owned by its unique_ptr and is also a child widget. Deleting it here takes it off the
// window's child list, so Qt does not delete it a second time, and the sheet's record and
// overrides are still there for the page's destructor.
CWizardSheet::~CWizardSheet() {
    // The pages go before the window they are children of.
    pages_.clear();
}

int CWizardSheet::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

// Null is expected for two regular values of current_: -1 before the first page and PageCount()
// after Finish.
CWizardPage* CWizardSheet::Page(int index) const {
    if (index < 0 || index >= PageCount())
        return nullptr;
    return pages_[size_t(index)].get();
}

void CWizardSheet::buildUi() {
    setFixedSize(kSheetWidth, kSheetHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    headerBand_ = MakeControl<QWidget>(this, kIdHeaderBand);
    header_ = BuildSheetHeaderBand(headerBand_);
    layout->addWidget(headerBand_);

    // An empty placeholder that reserves the space. The pages are not in this layout; PlacePages
    // copies its geometry to them.
    pageArea_ = MakeControl<QWidget>(this, kIdPageArea);
    pageArea_->setFixedHeight(kPageAreaHeight);
    layout->addWidget(pageArea_);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(10, 8, 8, 8);
    auto* help = MakeControl<QPushButton>(this, kIdHelp);
    help->hide();
    back_ = MakeControl<QPushButton>(this, kIdBack);
    next_ = MakeControl<QPushButton>(this, kIdOkButton);
    auto* cancel = MakeControl<QPushButton>(this, kIdCancelButton);
    for (QPushButton* button : {help, back_, next_, cancel}) {
        button->setFixedWidth(kButtonWidth);
        // In a QDialog an auto-default button becomes the default when it gets the focus. Turning
        // this off keeps Enter on Next even while Back or Cancel has the focus.
        button->setAutoDefault(false);
    }
    next_->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(back_);
    buttons->addWidget(next_);
    buttons->addSpacing(6);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
}

void CWizardSheet::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    header_.title->setFont(AppResources().m_BoldFont);
    header_.description->setFont(AppResources().m_NormalFont);
    LoadBitmapImageList(taskTypeImages_, QString::fromLatin1(kTaskTypeImages));
    headerImage_ = QPixmap::fromImage(LoadUiImage(QString::fromLatin1(kWizardHeaderImage)));

    CUiStringSection section(kTemplateId);
    QString next;
    QString finish;
    // One string carries both captions and another both texts of the OK button, since the same
    // button serves as Next and as Finish.
    SplitPair(section.GetText(kTemplateId), firstCaption_, stepFormat_);
    SplitPair(section.GetText(kIdOkButton), next, finish);
    firstCaption_ = OrFallback(firstCaption_, kWizardFirstCaptionFallback);
    stepFormat_ = OrFallback(stepFormat_, kWizardStepFormatFallback);
    nextText_ = OrFallback(next, kWizardNextFallback);
    finishText_ = OrFallback(finish, kWizardFinishFallback);

    // The defaults must be in the record before CreatePages, because AddPage initialises each page
    // at once.
    SetTaskDefaults();
    CreatePages();
    // Qt normally puts off layout work until the window is shown. Without this call the page area
    // would not have its final geometry when PlacePages reads it.
    layout()->activate();
    PlacePages();
    // With current_ at -1 no page is left, and NextOnPath(-1) gives position 0.
    OnOK();
}

// Type, folder, file path and FTP settings are overwritten whatever the creator put in the record;
// only a name that is already set is kept.
void CWizardSheet::SetTaskDefaults() {
    const CSystemOptions options = g_SystemOptions.Snapshot();
    m_Task.Type = taskType_;
    CBackupFilesBlock& files = m_Task.BackupFilesOptions;
    files.DataToNewPath = options.DataPath;
    // The separator is added even after a folder that ends with one. Without a default folder
    // both fields stay empty for the user to fill (the page asks for them), never a file in the
    // root folder.
    files.DataToSameFilePath =
        options.DataPath.empty() ? std::string() : options.DataPath + "/" + "Backup.sql";
    files.FtpConnect = options.FTPConnect;
    // The number comes from the count alone: with 4 tasks in the list the name is "Task 5".
    if (m_Task.Name.empty()) {
        // Deleted tasks count too.
        m_Task.Name = "Task " + std::to_string(g_TaskItemList.Count() + 1);
    }
}

// Pages that are off the path now are created too, since the user's choices can bring them onto it
// later.
void CWizardSheet::CreatePages() {
    for (WizardPageKind kind : WizardPagesOfType(taskType_))
        AddPage(kind);
}

void CWizardSheet::AddPage(WizardPageKind kind) {
    // Calling an empty std::function would throw, so an empty factory is treated like one that
    // returns null.
    std::unique_ptr<CWizardPage> page = factory_ ? factory_(kind, *this) : nullptr;
    if (!page)
        return;  // a kind without a page class yet
    // A child widget that was not explicitly hidden appears together with its parent, so without
    // this all pages would show at once.
    page->hide();
    page->EnsureInitialized();
    // Both vectors must grow together; a kind skipped above is in neither, which keeps the indexes
    // matched.
    pages_.push_back(std::move(page));
    kinds_.push_back(kind);
}

void CWizardSheet::PlacePages() {
    if (!pageArea_)
        return;
    // QRect::bottom() is top + height - 1, hence the + 1 below: an area at y 60 with height 374
    // has bottom 433, and the first page becomes 434 high.
    const QRect area = pageArea_->geometry();
    for (size_t i = 0; i < pages_.size(); ++i) {
        // The first page also covers the header band.
        const QRect rect = i == 0 ? QRect(0, 0, width(), area.bottom() + 1) : area;
        pages_[i]->setGeometry(rect);
    }
}

void CWizardSheet::resizeEvent(QResizeEvent* event) {
    CTavoCustomDialog::resizeEvent(event);
    PlacePages();
}

// Returns PageCount() when no page is left, which OnOK takes as Finish. In a restore from files,
// positions 3 and 4 are the alternatives: with NotUseAllSoureFile at 0 the step from 2 goes to 4,
// otherwise 2 goes to 3 and 3 to 5.
int CWizardSheet::NextOnPath(int index) const {
    int next = index + 1;
    while (next < PageCount() && !IsWizardPageOnPath(kinds_[size_t(next)], m_Task))
        ++next;
    return next;
}

// Position 0 is accepted without a test, so the first page of a list has to be one that is always
// on the path.
int CWizardSheet::PreviousOnPath(int index) const {
    int previous = index - 1;
    while (previous > 0 && !IsWizardPageOnPath(kinds_[size_t(previous)], m_Task))
        --previous;
    return previous;
}

void CWizardSheet::OnOK() {
    if (current_ >= 0) {
        CWizardPage* page = Page(current_);
        // Leaving comes before NextOnPath, because the page may change the record that decides the
        // path. A refusal keeps the page visible and current_ unchanged.
        if (page && !page->OnLeavePage())
            return;
        if (page)
            page->hide();
    }
    current_ = NextOnPath(current_);
    if (current_ >= PageCount()) {
        StoreBoundValues();
        QDialog::accept();
        return;
    }
    EnterCurrentPage();
}

void CWizardSheet::OnCommand(int id) {
    if (id == kIdBack) {
        OnBack();
        return;
    }
    CTavoCustomDialog::OnCommand(id);
}

// OnLeavePage is not called here, so the page cannot refuse and its entries are not checked.
void CWizardSheet::OnBack() {
    if (current_ <= 0)
        return;
    if (CWizardPage* page = Page(current_))
        page->hide();
    current_ = PreviousOnPath(current_);
    EnterCurrentPage();
}

void CWizardSheet::EnterCurrentPage() {
    CWizardPage* page = Page(current_);
    if (!page || !page->OnEnterPage())
        return;  // the page area stays empty until Back or Cancel
    page->show();
    page->raise();
    UpdateStepCaption();
    page->OnPageShown();
}

// Counting starts at position 1, so the welcome page gives 0 and the task name page is step 1. In
// a restore from files the destination server page at position 5 is step 4 of 7, because one of
// positions 3 and 4 is not counted.
int CWizardSheet::StepsUpTo(int last) const {
    int steps = 0;
    for (int i = 1; i <= last && i < PageCount(); ++i) {
        if (IsWizardPageOnPath(kinds_[size_t(i)], m_Task))
            ++steps;
    }
    return steps;
}

int CWizardSheet::StepNumber() const {
    return StepsUpTo(current_);
}

int CWizardSheet::StepCount() const {
    return StepsUpTo(PageCount() - 1);
}

void CWizardSheet::UpdateStepCaption() {
    CWizardPage* page = Page(current_);
    if (!page)
        return;
    ShowPageCaption(*page, header_);

    if (current_ == 0) {
        setWindowTitle(firstCaption_);
    } else {
        // With the built-in format and the title "Copy" this reads "Copy - Step 4 of 7".
        setWindowTitle(FillFormatOr(stepFormat_, QString::fromUtf8(kWizardStepFormatFallback),
                                    {wizardTitle_, StepNumber(), StepCount()}));
    }
    // Tests the last position in the list, not on the path. This works because each list ends with
    // a page that is always visited.
    next_->setText(current_ < PageCount() - 1 ? nextText_ : finishText_);
    back_->setEnabled(current_ > 0);
}

void CWizardSheet::paintEvent(QPaintEvent* event) {
    CTavoCustomDialog::paintEvent(event);
    QPainter painter(this);
    PaintSheetHeader(painter, headerBand_->geometry(), headerImage_,
                     taskTypeImages_.Image(taskType_));
    // The strip behind the buttons starts one pixel below the page area and reaches the window's
    // bottom edge; a factor of 108 makes it slightly darker than the window colour.
    const int bottom = pageArea_->geometry().bottom() + 1;
    painter.fillRect(QRect(0, bottom, width(), height() - bottom),
                     palette().color(QPalette::Window).darker(108));
}
