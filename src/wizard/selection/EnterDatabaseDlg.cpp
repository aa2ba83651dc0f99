/*
 * Runs a small modal dialog with one edit for a database name. The edit is bound to m_DatabaseName
 * when the dialog is initialized, and the caller reads that member after DoModal has returned
 * kIdOk.
 */
#include "wizard/selection/EnterDatabaseDlg.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/DialogButtonRow.h"
#include "wizard/sheet/FieldChecks.h"

CEnterDatabaseDlg::CEnterDatabaseDlg(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {}

int CEnterDatabaseDlg::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void CEnterDatabaseDlg::buildUi() {
    setFixedWidth(340);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(8);
    layout->addWidget(MakeControl<QLabel>(this, kIdNameLabel));
    layout->addWidget(MakeControl<QLineEdit>(this, kIdName));
    layout->addSpacing(6);
    AddOkCancelRow(this, layout);
}

void CEnterDatabaseDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    BindText(kIdName, &m_DatabaseName);
    GotoControl(kIdName);
}

void CEnterDatabaseDlg::OnOK() {
    // Returning without the base class's OnOK keeps the dialog open, so an empty name does not
    // reach the caller.
    if (!CheckRequiredField(*this, kIdName, "Database name"))
        return;
    CTavoCustomDialog::OnOK();
}
