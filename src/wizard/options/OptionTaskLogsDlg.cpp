/*
 * Lets the user choose how run logs are deleted: not at all, after a number of days, or beyond a
 * number of logs. The opener's values sit in three public members; LoadControls binds them to the
 * controls, both at opening and after Reset. OnOK checks the number that belongs to the chosen
 * method, then hands over to the base class.
 */
#include "wizard/options/OptionTaskLogsDlg.h"

#include <QGridLayout>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "model/OptionRecords.h"
#include "wizard/sheet/FieldChecks.h"

COptionTaskLogsDlg::COptionTaskLogsDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Task Logs Options"));
}

void COptionTaskLogsDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(
        MakeRadio(this, kIdUnlimited, QStringLiteral("Unlimited task logs, don't delete anyone")),
        0, 0, 1, 3);
    grid->addWidget(
        MakeRadio(this, kIdExpired, QStringLiteral("Automatically delete the expired logs after")),
        1, 0);
    // The limits 1 and 99999 appear again in OnOK for both numbers; change them together.
    grid->addWidget(MakeNumberRow(this, kIdDays, kIdDaysUpDown, 1, 99999), 1, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("days")), 1, 2);
    grid->addWidget(MakeRadio(this, kIdKeepOldest,
                              QStringLiteral("Automatically delete the oldest logs every")),
                    2, 0);
    grid->addWidget(MakeNumberRow(this, kIdLogs, kIdLogsUpDown, 1, 99999), 2, 1);
    grid->addWidget(MakeLabel(this, 0, QStringLiteral("logs")), 2, 2);
    grid->setColumnStretch(3, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(true));
}

void COptionTaskLogsDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    // The position in this list is the stored DeleteLogMethod, not the numeric order of the ids: a
    // value of 2 checks kIdKeepOldest, although its id is the lowest. The group is declared before
    // LoadControls binds it through its first button.
    DeclareRadioGroup({kIdUnlimited, kIdExpired, kIdKeepOldest});
    LoadControls();
}

void COptionTaskLogsDlg::LoadControls() {
    BindValue(kIdUnlimited, &DeleteLogMethod);
    BindValue(kIdDays, &DeleteLogNumberByDays);
    BindValue(kIdLogs, &DeleteLogNumberByTimes);
    // The radio buttons form an exclusive group too, so that a click on one re-evaluates the
    // edits of the others.
    SetExclusiveGroup({kIdUnlimited, kIdExpired, kIdKeepOldest});
    AddDependent(kIdExpired, kIdDays);
    AddDependent(kIdKeepOldest, kIdLogs);
}

void COptionTaskLogsDlg::OnOK() {
    // A number is checked only under its own method, so a bad day count does not block OK while
    // "Unlimited" is chosen.
    if (IsChecked(kIdExpired) && !CheckNumberField(*this, kIdDays, 1, 99999, "Expired days")) {
        return;
    }
    if (IsChecked(kIdKeepOldest) && !CheckNumberField(*this, kIdLogs, 1, 99999, "Log Numbers")) {
        return;
    }
    COptionDialog::OnOK();
}

void COptionTaskLogsDlg::OnCommand(int id) {
    if (id == kIdReset) {
        // Reset takes its values from a fresh CSystemOptions, not from this class's initializers,
        // then binds again to show them.
        const CSystemOptions defaults;
        DeleteLogMethod = defaults.DeleteLogMethod;
        DeleteLogNumberByTimes = defaults.DeleteLogNumberByTimes;
        DeleteLogNumberByDays = defaults.DeleteLogNumberByDays;
        LoadControls();
        return;
    }
    COptionDialog::OnCommand(id);
}
