#include "wizard/backupfiles/EnterPasswordDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"

CEnterPassword::CEnterPassword(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {}

int CEnterPassword::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void CEnterPassword::buildUi() {
    setFixedWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(MakeControl<QLabel>(this, kIdPasswordLabel));
    auto* edit = MakeControl<QLineEdit>(this, kIdPassword);
    edit->setEchoMode(QLineEdit::Password);
    layout->addWidget(edit);
    layout->addSpacing(6);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton);
    ok->setDefault(true);
    buttons->addWidget(ok);
    buttons->addWidget(MakeControl<QPushButton>(this, kIdCancelButton));
    layout->addLayout(buttons);
}

void CEnterPassword::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    GotoControl(kIdPassword);
    BindText(kIdPassword, &m_Password);
}
