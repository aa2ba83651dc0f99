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

void CSaveConnectionDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    row->addWidget(MakeControl<QLabel>(this, kIdNameLabel, QStringLiteral("Connection Name")));
    auto* edit = MakeControl<QLineEdit>(this, kIdConnectionName);
    edit->setMinimumWidth(200);
    row->addWidget(edit, 1);
    layout->addLayout(row);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* ok = MakeControl<QPushButton>(this, kIdOkButton, QStringLiteral("OK"));
    ok->setDefault(true);
    buttons->addWidget(ok);
    auto* cancel = MakeControl<QPushButton>(this, kIdCancelButton, QStringLiteral("Cancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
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
