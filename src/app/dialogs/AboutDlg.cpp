/*
 * Shows the program's icon, title and version, and leads to the home page by two paths: the button
 * arrives as a command in OnCommand, the link as a mouse event in eventFilter. Both end in
 * OpenHomePage. buildUi creates the controls and hooks the link; OnInitDialog then fills and
 * colours them, so it relies on buildUi having run.
 */
#include "app/dialogs/AboutDlg.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/DesktopLinks.h"
#include "uikit/ControlIds.h"
#include "uikit/CustomImpl.h"
#include "uikit/LinkStatic.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiServices.h"

namespace {

constexpr char kProgramVersion[] = "5.8";

}  // namespace

// Joins the message box caption and the version with one space, for example "Brisklyn 5.8".
QString ProgramTitleAndVersion() {
    return QString::fromLatin1(kMessageBoxCaption) + u' ' + QString::fromLatin1(kProgramVersion);
}

CAboutDlg::CAboutDlg(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {}

void CAboutDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(ExtractExeIcon48());
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* version = MakeControl<QLabel>(this, kIdVersion);
    // This label gets its text from code, in OnInitDialog, where the version is put together.
    version->setProperty(kNoUiTextProperty, true);
    QFont bold = version->font();
    bold.setBold(true);
    version->setFont(bold);
    texts->addWidget(version);
    auto* text = MakeControl<QLabel>(this, kIdText);
    text->setWordWrap(true);
    texts->addWidget(text);
    link_ = MakeControl<CMyLinkStatic>(this, kIdLink, QString());
    link_->setCursor(Qt::PointingHandCursor);
    // Mouse events of the link pass through this dialog's eventFilter first, which is where a
    // click is recognised.
    link_->installEventFilter(this);
    texts->addWidget(link_);
    top->addLayout(texts, 1);
    layout->addLayout(top);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(MakeControl<QPushButton>(this, kIdHomePage), QDialogButtonBox::ActionRole);
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton);
    ok->setDefault(true);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    setMinimumWidth(400);
}

void CAboutDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    // Colours come from the palette at the moment the dialog is initialised, so the link matches
    // the theme then in force.
    const QColor background = palette().color(QPalette::Window);
    link_->SetTransparent(false);
    link_->SetBackgroundColor(background);
    link_->SetTextColor(palette().color(QPalette::Link));
    // The cast holds because buildUi made the control with this id as a QLabel.
    static_cast<QLabel*>(Control(kIdVersion))->setText(ProgramTitleAndVersion());
}

void CAboutDlg::OnCommand(int id) {
    if (id == kIdHomePage) {
        OpenHomePage(this);
        return;
    }
    CTavoCustomDialog::OnCommand(id);
}

// Acts on the release of the left button over the link, not on the press. Returning true keeps
// that release from reaching the label itself; other events and other widgets go on to the base
// class.
bool CAboutDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        OpenHomePage(this);
        return true;
    }
    return CTavoCustomDialog::eventFilter(watched, event);
}
