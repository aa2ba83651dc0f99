/*
 * Lets the user choose between one full backup at the start and a new one after a set number of
 * incremental or differential backups. buildUi creates the controls, OnInitDialog ties them to
 * FullBackupChoice and Count, and OnOK lets the base class go on only when the count passes its
 * check.
 */
#include "wizard/options/OptionBackupDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "wizard/sheet/FieldChecks.h"

COptionBackupDlg::COptionBackupDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Incremental/Differential Backup Options"));
}

void COptionBackupDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeRadio(this, kIdOnlyFirst,
                              QStringLiteral("Don't make any full backups except first time")),
                    0, 0, 1, 3);
    grid->addWidget(MakeRadio(this, kIdEvery, QStringLiteral("Make a full backup every")), 1, 0);
    grid->addWidget(MakeNumberRow(this, kIdCount, kIdCountUpDown, 1, 10000, 80), 1, 1);
    grid->addWidget(
        MakeLabel(this, kIdCountLabel, QStringLiteral("Incremental/Differential backups")), 1, 2);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(false));
}

void COptionBackupDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    DeclareRadioGroup({kIdOnlyFirst, kIdEvery});
    // The group is bound through its first button, and the value is a position in the declared
    // order: kIdOnlyFirst is 0, kIdEvery is 1. Reordering the list would change what the numbers
    // mean.
    BindValue(kIdOnlyFirst, &FullBackupChoice);
    BindValue(kIdCount, &Count);
    SetExclusiveGroup({kIdOnlyFirst, kIdEvery});
    AddDependent(kIdEvery, kIdCount);
}

void COptionBackupDlg::OnOK() {
    // Checked also while the count is disabled: a bad count never reaches the task.
    if (!CheckNumberField(*this, kIdCount, 1, 999999, "Incremental/Differential backups times")) {
        return;
    }
    COptionDialog::OnOK();
}
