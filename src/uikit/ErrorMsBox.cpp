/*
 * Shows an error message with the critical icon, an OK button and a link-like button that opens a
 * help page on the configured web host. The constructor builds and connects everything; OK closes
 * the dialog, while the help button leaves it open. The first showing also sounds a beep.
 */
#include "uikit/ErrorMsBox.h"

#include <QApplication>
#include <QCommandLinkButton>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "uikit/UiSettings.h"

CMyErrorMsBox::CMyErrorMsBox(const QString& message, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromLatin1(kMessageBoxCaption));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* icon = MakeControl<QLabel>(this, kIdIcon);
    const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(side, side));
    icon->setAlignment(Qt::AlignTop);
    auto* text = MakeControl<QLabel>(this, kIdMessage, message);
    // Plain text keeps Qt from reading a message that contains tags as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // A word-wrapped label could otherwise shrink to a narrow, tall column.
    text->setMinimumWidth(320);
    top->addWidget(icon);
    top->addWidget(text, 1);
    layout->addLayout(top);

    auto* help = MakeControl<QPushButton>(this, kIdHelp, tr("&How to connect to a MySQL server"));
    help->setFlat(true);
    help->setCursor(Qt::PointingHandCursor);
    // Push buttons in a dialog are auto-default, so Enter would trigger this one while it has the
    // focus.
    help->setAutoDefault(false);
    QFont linkFont = help->font();
    linkFont.setUnderline(true);
    help->setFont(linkFont);
    connect(help, &QPushButton::clicked, this, &CMyErrorMsBox::OnHelp);

    auto* ok = MakeControl<QPushButton>(this, 1, tr("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(help);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    layout->addLayout(bottom);
}

QString CMyErrorMsBox::HelpAddress() {
    // The two parts are joined as they are, with no slash added, and the setting is read anew at
    // each call.
    return WebHostSetting() + QString::fromLatin1(kConnectHelpPath);
}

void CMyErrorMsBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog that is hidden and shown again gets another show event; the flag limits the beep to
    // one per object.
    if (!beeped_) {
        beeped_ = true;
        QApplication::beep();
    }
}

void CMyErrorMsBox::OnHelp() {
    OpenUrlOrTell(this, QUrl(HelpAddress()));
}
