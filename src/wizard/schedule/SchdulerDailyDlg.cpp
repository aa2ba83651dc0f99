/*
 * Edits the daily recurrence of a schedule. OnInitDialog loads the controls from the working copy
 * m_Schedule; the type and the day count are bound to their fields, while OnOK writes the list
 * index and the time of day itself once its checks pass. CopyFields carries just the daily fields,
 * so the values of the other recurrence kinds in the target stay as they are.
 */
#include "wizard/schedule/SchdulerDailyDlg.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "wizard/sheet/FieldChecks.h"

CSchdulerDailyDlg::CSchdulerDailyDlg(QWidget* parent) : CScheduleDialog(kTemplateId, parent) {}

void CSchdulerDailyDlg::CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to) {
    to.DailyType = from.DailyType;
    to.DailyDays = from.DailyDays;
    to.DailyWhatDay = from.DailyWhatDay;
    to.DailyHMS = from.DailyHMS;
}

void CSchdulerDailyDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* every = new QHBoxLayout;
    every->addWidget(MakeControl<QRadioButton>(this, kIdFirstType));
    AddNumberEdit(this, every, kIdDays, kIdDaysUpDown);
    AddLabel(this, every, kIdUnitLabel);
    every->addStretch(1);
    layout->addLayout(every);
    auto* kind = new QHBoxLayout;
    kind->addWidget(MakeControl<QRadioButton>(this, kIdSecondType));
    kind->addWidget(MakeControl<QComboBox>(this, kIdWhatDay));
    kind->addStretch(1);
    layout->addLayout(kind);
    layout->addSpacing(8);
    layout->addLayout(MakeTimeRow(this));
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(this));
}

void CSchdulerDailyDlg::OnInitDialog() {
    CScheduleDialog::OnInitDialog();
    InitCommon(m_Schedule.DailyHMS, &m_Schedule.DailyType);
    BindValue(kIdDays, &m_Schedule.DailyDays);
    FillList(kIdWhatDay, {"day", "week day", "weekend day", "even day", "odd day"},
             m_Schedule.DailyWhatDay);
    // Each radio button governs its own row, so the day count and the day list depend on different
    // choices.
    SetDependents(kIdFirstType, {kIdDays, kIdDaysUpDown});
    AddDependent(kIdSecondType, kIdWhatDay);
}

void CSchdulerDailyDlg::OnOK() {
    // Just the row of the checked type is tested, so a bad entry in the other row can't block OK.
    if (IsChecked(kIdFirstType) && !CheckNumberField(*this, kIdDays, 1, 99999, "day(s)"))
        return;
    if (IsChecked(kIdSecondType) && !CheckSelection(*this, kIdWhatDay, "Every type"))
        return;
    m_Schedule.DailyWhatDay = Selection(kIdWhatDay);
    m_Schedule.DailyHMS = ChosenTimeOfDay(m_Schedule.DailyHMS);
    CScheduleDialog::OnOK();
}
