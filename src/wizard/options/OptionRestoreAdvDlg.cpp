/*
 * Edits two optional size limits inside a larger settings record, each made of a check box and a
 * number that counts only while its box is checked. Loading binds the four controls to the working
 * copy, OK passes through the shared range check, and the reset button loads the defaults through
 * the same binding code.
 */
#include "wizard/options/OptionRestoreAdvDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include "wizard/sheet/FieldChecks.h"

bool CheckNetBufferAndPacket(COptionDialog& dialog) {
    using R = COptionRestoreAdvDlg;
    // An unchecked box skips its number, so leftover text in that edit cannot block OK. The upper
    // limit is the largest signed 32-bit value.
    if (dialog.IsChecked(R::kIdSetNetBuffer) &&
        !CheckNumberField(dialog, R::kIdNetBuffer, 0, 2147483647, "Net buffer length")) {
        return false;
    }
    return !dialog.IsChecked(R::kIdSetMaxPacket) ||
           CheckNumberField(dialog, R::kIdMaxPacket, 0, 2147483647, "Max allowed packet");
}

COptionRestoreAdvDlg::COptionRestoreAdvDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Advanced Settings"));
}

void COptionRestoreAdvDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(MakeCheck(this, kIdSetNetBuffer, QStringLiteral("Net buffer length")), 0, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdNetBuffer), 0, 1);
    grid->addWidget(MakeCheck(this, kIdSetMaxPacket, QStringLiteral("Max allowed packet")), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdMaxPacket), 1, 1);
    for (int id : {kIdNetBuffer, kIdMaxPacket})
        static_cast<QLineEdit*>(Control(id))->setAlignment(Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(true));
}

void COptionRestoreAdvDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    LoadControls();
}

void COptionRestoreAdvDlg::LoadControls() {
    BindValue(kIdSetNetBuffer, &settings_.SetNetBuffer);
    BindValue(kIdNetBuffer, &settings_.NetBufferLength);
    BindValue(kIdSetMaxPacket, &settings_.SetMaxPacket);
    BindValue(kIdMaxPacket, &settings_.MaxPacketSize);
    AddDependent(kIdSetNetBuffer, kIdNetBuffer);
    AddDependent(kIdSetMaxPacket, kIdMaxPacket);
}

void COptionRestoreAdvDlg::OnOK() {
    if (CheckNetBufferAndPacket(*this))
        COptionDialog::OnOK();
}

void COptionRestoreAdvDlg::OnCommand(int id) {
    if (id == kIdReset) {
        // The whole record is replaced, so options that this dialog does not show return to their
        // defaults too. Loading again is needed for the controls to show the new values.
        settings_ = CDumpAdvancedSettings();
        LoadControls();
        return;
    }
    COptionDialog::OnCommand(id);
}
