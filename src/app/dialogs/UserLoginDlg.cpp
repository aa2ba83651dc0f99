/*
 * Asks for a user name and password and keeps the dialog open until a check accepts them or the
 * user cancels. ShowUserLogin installs the caller's check before running the dialog, and OnOK
 * applies it to each try. LoginRequired and LoginMatches hold the rules against the stored
 * options; the dialog does not call them, so the caller joins the two through the check.
 */
#include "app/dialogs/UserLoginDlg.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/CustomImpl.h"
#include "uikit/UiServices.h"

CUserLogin::CUserLogin(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {}

void CUserLogin::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->addRow(MakeControl<QLabel>(this, kIdUserNameLabel),
                 MakeControl<QLineEdit>(this, kIdUserName));
    auto* password = MakeControl<QLineEdit>(this, kIdPassword);
    password->setEchoMode(QLineEdit::Password);
    form->addRow(MakeControl<QLabel>(this, kIdPasswordLabel), password);
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton);
    ok->setDefault(true);
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(MakeControl<QPushButton>(this, kIdCancelButton),
                       QDialogButtonBox::RejectRole);
    auto* hidden = MakeControl<QPushButton>(this, kIdHidden);
    hidden->setProperty(kNoUiTextProperty, true);
    hidden->hide();
    layout->addWidget(buttons);
    setMinimumWidth(340);
}

void CUserLogin::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    // Control() finds the edits by id, so buildUi must have made them by now.
    Control(kIdUserName)->setFocus();
}

void CUserLogin::OnOK() {
    // The casts rely on buildUi having made both controls as QLineEdit.
    auto* password = static_cast<QLineEdit*>(Control(kIdPassword));
    userName_ = static_cast<QLineEdit*>(Control(kIdUserName))->text().toStdString();
    password_ = password->text().toStdString();
    // Both members are already set here, so after a refusal they hold the refused pair until the
    // next OK. Returning without the base OnOK is what keeps the dialog open.
    if (check_ && !check_(this, userName_, password_)) {
        password->clear();
        password->setFocus();
        return;
    }
    CTavoCustomDialog::OnOK();
}

bool LoginRequired(const CSystemOptions& options) {
    // One of the two is enough: a stored user name with an empty password still asks for a login.
    return !options.Username.empty() || !options.Password.empty();
}

bool LoginMatches(const CSystemOptions& options, const std::string& userName,
                  const std::string& password) {
    // An empty stored password matches only an empty typed one.
    return userName == options.Username && password == options.Password;
}

int ShowUserLogin(QWidget* parent, const LoginCheck& check) {
    CUserLogin dialog(parent);
    dialog.SetCheck(check);
    return dialog.exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}
