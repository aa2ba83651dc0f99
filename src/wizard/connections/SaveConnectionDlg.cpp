#include "wizard/connections/SaveConnectionDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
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

QHBoxLayout* MakeOkCancelRow(CTavoCustomDialog* dialog, QWidget* left) {
    auto* row = new QHBoxLayout;
    if (left)
        row->addWidget(left);
    row->addStretch(1);
    auto* ok =
        MakeControl<QPushButton>(dialog, CTavoCustomDialog::kIdOkButton, QStringLiteral("OK"));
    ok->setDefault(true);
    row->addWidget(ok);
    auto* cancel = MakeControl<QPushButton>(dialog, CTavoCustomDialog::kIdCancelButton,
                                            QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    row->addWidget(cancel);
    return row;
}

void CSaveConnectionDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(MakeConnectionNameRow(this));
    layout->addLayout(MakeOkCancelRow(this));
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CSaveConnectionDlg::OnOK() {
    if (!CheckConnectionNameEntered(*this, kPageConnectionNameLabel))
        return;
    const QString name = FieldText(*this, kIdConnectionName);
    if (FindSavedConnectionByName(name.toStdString()) >= 0) {
        RefuseField(*this, QString::fromUtf8(kConnectionNameExistsText), kIdConnectionName);
        return;
    }
    name_ = name;
    CTavoCustomDialog::OnOK();
}

bool RunSaveConnectionDialog(QWidget* parent, std::string& name) {
    CSaveConnectionDlg dialog(parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    name = dialog.Name().toStdString();
    return true;
}
