/*
 * Lays out a label, a hidden-text edit and the shared button row, then focuses the edit and binds
 * it to m_Password, the string the caller reads after DoModal.
 */
#include "wizard/backupfiles/EnterPasswordDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/DialogButtonRow.h"

CEnterPassword::CEnterPassword(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {}

int CEnterPassword::DoModal() {
    // Any result other than Accepted, such as closing the window, comes back as kIdCancel.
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
    AddOkCancelRow(this, layout);
}

void CEnterPassword::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    GotoControl(kIdPassword);
    BindText(kIdPassword, &m_Password);
}
