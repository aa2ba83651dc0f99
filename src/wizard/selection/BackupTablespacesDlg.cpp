/*
 * Offers three choices for tablespaces as one radio group bound to m_Choice. The caller sets
 * m_Choice before DoModal and reads it after kIdOk; the mode given to the constructor decides the
 * wording alone, not the choices.
 */
#include "wizard/selection/BackupTablespacesDlg.h"

#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/DialogButtonRow.h"

CBackupTablespacesDlg::CBackupTablespacesDlg(int backupMode, QWidget* parent)
    : CTavoCustomDialog(kTemplateId, parent), m_BackupMode(backupMode) {}

int CBackupTablespacesDlg::DoModal() {
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void CBackupTablespacesDlg::buildUi() {
    setFixedWidth(400);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    for (int id : {kIdNone, kIdAll, kIdSelected})
        layout->addWidget(MakeControl<QRadioButton>(this, id));
    layout->addSpacing(8);
    AddOkCancelRow(this, layout);
}

void CBackupTablespacesDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    // The group is bound through its first button, and a button's place in this list is its value:
    // kIdSelected gives 2. The order must therefore stay as it is.
    DeclareRadioGroup({kIdNone, kIdAll, kIdSelected});
    BindValue(kIdNone, &m_Choice);
    // Any mode but 0 keeps the texts already in place.
    if (m_BackupMode != 0)
        return;
    setWindowTitle(QString::fromUtf8(kRestoreTablespacesCaption));
    const std::pair<int, const char*> texts[] = {
        {kIdNone, kRestoreNoTablespacesText},
        {kIdAll, kRestoreAllTablespacesText},
        {kIdSelected, kRestoreSelectedTablespacesText},
    };
    for (const auto& [id, text] : texts)
        static_cast<QRadioButton*>(Control(id))->setText(QString::fromUtf8(text));
}
