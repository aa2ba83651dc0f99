/*
 * Asks a Yes/No question with a "Don't ask me again" box and hands back both the answer and the
 * state of the box. ShowStartupPrompt builds the dialog from the caller's value, runs it modally
 * and copies the box's state back after it has closed. The dialog itself stores nothing beyond its
 * own lifetime, so keeping the choice is up to the caller.
 */
#include "app/dialogs/StartupPromptDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/TavoCustomDialog.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiServices.h"

namespace {

constexpr char kStartupQuestion[] =
    "Do you wish to automatically run the program when the current user logs in?\n\n"
    "If No, you can set the option in the General Options later.";

}  // namespace

CStartup::CStartup(int dontAsk, QWidget* parent) : QDialog(parent), dontAsk_(dontAsk) {
    setWindowTitle(QString::fromLatin1(kMessageBoxCaption));
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    auto* icon = MakeControl<QLabel>(this, kIdIcon);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon);
    auto* text = MakeControl<QLabel>(this, kIdText, QString::fromLatin1(kStartupQuestion));
    text->setWordWrap(true);
    row->addWidget(text, 1);
    layout->addLayout(row);
    dontAskBox_ = MakeControl<QCheckBox>(this, kIdDontAsk, QStringLiteral("Don't ask me again"));
    // Exactly 1 ticks the box. Another value, such as 2, leaves it clear and comes back as 0 if
    // the user does not touch it.
    dontAskBox_->setChecked(dontAsk == 1);
    layout->addWidget(dontAskBox_);
    auto* buttons = new QDialogButtonBox(this);
    auto* yes =
        MakeControl<QPushButton>(this, CTavoCustomDialog::kIdOkButton, QStringLiteral("&Yes"));
    yes->setDefault(true);
    buttons->addButton(yes, QDialogButtonBox::AcceptRole);
    buttons->addButton(
        MakeControl<QPushButton>(this, CTavoCustomDialog::kIdCancelButton, QStringLiteral("&No")),
        QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    setMinimumWidth(420);
}

void CStartup::done(int result) {
    // accept() and reject() both end in done(), so the box is read here for Yes, No and Esc alike,
    // before the base class closes the dialog.
    dontAsk_ = dontAskBox_->isChecked() ? 1 : 0;
    QDialog::done(result);
}

int ShowStartupPrompt(QWidget* parent, int& dontAsk) {
    CStartup dialog(dontAsk, parent);
    CentreOnWindow(&dialog, parent);
    const int result = dialog.exec() == QDialog::Accepted ? kIdOk : kIdCancel;
    // Written back for No as well, because the user may tick the box and still decline.
    dontAsk = dialog.DontAsk();
    return result;
}
