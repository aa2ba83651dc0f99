/*
 * Edits the interval of a minutely schedule through one number edit bound to the working copy,
 * which OnOK checks before it hands on to the base class.
 */
#include "wizard/schedule/SchedulerMinutelyDlg.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "wizard/sheet/FieldChecks.h"

CSchedulerMinutelyDlg::CSchedulerMinutelyDlg(QWidget* parent)
    : CScheduleDialog(kTemplateId, parent) {}

void CSchedulerMinutelyDlg::CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to) {
    to.MinutelyMinutes = from.MinutelyMinutes;
}

void CSchedulerMinutelyDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    AddLabel(this, row, kIdEveryLabel);
    AddNumberEdit(this, row, kIdMinutes, kIdMinutesUpDown);
    AddLabel(this, row, kIdUnitLabel);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(this));
}

void CSchedulerMinutelyDlg::OnInitDialog() {
    CScheduleDialog::OnInitDialog();
    // Needed for the wider number limit alone: there is no hour list, so the 0 goes unused, and
    // the null skips the radio buttons.
    InitCommon(0, nullptr);
    BindValue(kIdMinutes, &m_Schedule.MinutelyMinutes);
}

void CSchedulerMinutelyDlg::OnOK() {
    if (!CheckNumberField(*this, kIdMinutes, 1, 99999, "minute(s)"))
        return;
    CScheduleDialog::OnOK();
}
