/*
 * Asks for a connection name in a small fixed-size dialog and hands it back only when it is filled
 * in and not yet taken. OnOK runs the two checks in turn, first for an empty field and then
 * against the saved connections, and keeps the name before the base class ends the dialog.
 * RunSaveConnectionDialog runs the dialog modally and copies the name out; storing a connection
 * under that name is left to its caller.
 */
#include "wizard/connections/SaveConnectionDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "wizard/backupfiles/DialogButtonRow.h"
#include "wizard/connections/SavedConnectionStore.h"
#include "wizard/sheet/FieldChecks.h"

bool CheckConnectionNameEntered(CTavoCustomDialog& dialog, const char* label) {
    return CheckRequiredField(dialog, kIdConnectionName, label);
}

CSaveConnectionDlg::CSaveConnectionDlg(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Save Connection"));
}

QHBoxLayout* MakeConnectionNameRow(CTavoCustomDialog* dialog) {
    auto* row = new QHBoxLayout;
    row->addWidget(
        MakeControl<QLabel>(dialog, kIdConnectionNameLabel, QStringLiteral("Connection Name")));
    auto* edit = MakeControl<QLineEdit>(dialog, kIdConnectionName);
    edit->setMinimumWidth(200);
    row->addWidget(edit, 1);
    return row;
}

void CSaveConnectionDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeConnectionNameRow(this));
    AddOkCancelRow(this, layout);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CSaveConnectionDlg::OnOK() {
    if (!CheckConnectionNameEntered(*this, kPageConnectionNameLabel))
        return;
    const QString name = FieldText(*this, kIdConnectionName);
    // The search gives back a record's ID, not a flag: 0 would still be a match, and only a
    // negative result means the name is free.
    if (FindSavedConnectionByName(name.toStdString()) >= 0) {
        RefuseField(*this, QString::fromUtf8(kConnectionNameExistsText), kIdConnectionName);
        return;
    }
    name_ = name;
    CTavoCustomDialog::OnOK();
}

bool RunSaveConnectionDialog(QWidget* parent, std::string& name) {
    CSaveConnectionDlg dialog(parent);
    // On Cancel the caller's `name` keeps the value it had.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.Name().toStdString();
    return true;
}
