/*
 * Edits the weekly recurrence of a schedule: an interval in weeks or one week of the month,
 * combined with chosen weekdays. OnInitDialog spreads the stored weekday mask over the check
 * boxes, and OnOK gathers it again, tests it and writes it to the working copy with the list index
 * and the time. The type and the week count are bound to their fields instead. kDayBoxes gives the
 * order of the boxes for building, loading and saving alike.
 */
#include "wizard/schedule/SchedulerWeeklyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "wizard/schedule/ScheduleMasks.h"
#include "wizard/sheet/FieldChecks.h"

CSchedulerWeeklyDlg::CSchedulerWeeklyDlg(QWidget* parent) : CScheduleDialog(kTemplateId, parent) {}

void CSchedulerWeeklyDlg::CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to) {
    to.WeeklyType = from.WeeklyType;
    to.WeeklyWeeks = from.WeeklyWeeks;
    to.WeekWhatNumber = from.WeekWhatNumber;
    to.WeekWhatDayOfWeek = from.WeekWhatDayOfWeek;
    to.WeeklyHMS = from.WeeklyHMS;
}

void CSchedulerWeeklyDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* every = new QHBoxLayout;
    every->addWidget(MakeControl<QRadioButton>(this, kIdFirstType));
    AddNumberEdit(this, every, kIdWeeks, kIdWeeksUpDown);
    AddLabel(this, every, kIdUnitLabel);
    every->addStretch(1);
    layout->addLayout(every);
    auto* which = new QHBoxLayout;
    which->addWidget(MakeControl<QRadioButton>(this, kIdSecondType));
    which->addWidget(MakeControl<QComboBox>(this, kIdWeekOfMonth));
    AddLabel(this, which, kIdWeekOfMonthLabel);
    which->addStretch(1);
    layout->addLayout(which);

    auto* days = MakeControl<QGroupBox>(this, kIdDaysBox);
    auto* grid = new QGridLayout(days);
    // Four boxes to a row: Sunday to Wednesday fill row 0, and Thursday, with index 4, starts row
    // 1 at column 0.
    for (size_t i = 0; i < kDayBoxes.size(); ++i)
        grid->addWidget(MakeControl<QCheckBox>(days, kDayBoxes[i]), int(i / 4), int(i % 4));
    layout->addWidget(days);
    layout->addLayout(MakeTimeRow(this));
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(this));
}

void CSchedulerWeeklyDlg::OnInitDialog() {
    CScheduleDialog::OnInitDialog();
    InitCommon(m_Schedule.WeeklyHMS, &m_Schedule.WeeklyType);
    BindValue(kIdWeeks, &m_Schedule.WeeklyWeeks);
    FillList(kIdWeekOfMonth, {"first", "second", "third", "fourth", "last"},
             m_Schedule.WeekWhatNumber);
    // WeekdaysOf returns Sunday first, the same order as kDayBoxes, so one index serves both
    // arrays. Changing one order alone would check the wrong days.
    const std::array<bool, 7> checked = WeekdaysOf(m_Schedule.WeekWhatDayOfWeek);
    for (size_t i = 0; i < kDayBoxes.size(); ++i)
        SetButtonCheckState(static_cast<QCheckBox*>(Control(kDayBoxes[i])),
                            checked[i] ? kChecked : kUnchecked);
    // The weekday boxes hang on neither radio button, because both types use them.
    SetDependents(kIdFirstType, {kIdWeeks, kIdWeeksUpDown});
    AddDependent(kIdSecondType, kIdWeekOfMonth);
}

void CSchedulerWeeklyDlg::OnOK() {
    std::array<bool, 7> checked{};
    for (size_t i = 0; i < kDayBoxes.size(); ++i)
        checked[i] = IsChecked(kDayBoxes[i]);
    const int16_t mask = WeekdayMaskOf(checked);
    if (IsChecked(kIdFirstType) && !CheckNumberField(*this, kIdWeeks, 1, 99999, "week(s)"))
        return;
    if (IsChecked(kIdSecondType) && !CheckSelection(*this, kIdWeekOfMonth, "which week of month")) {
        return;
    }
    // Tested outside the type checks, unlike on the monthly dialog, since either type needs at
    // least one weekday.
    if (mask == 0) {
        RefuseField(*this, QString::fromLatin1(kSelectOneDayText), kIdSunday);
        return;
    }
    m_Schedule.WeekWhatNumber = Selection(kIdWeekOfMonth);
    m_Schedule.WeekWhatDayOfWeek = mask;
    m_Schedule.WeeklyHMS = ChosenTimeOfDay(m_Schedule.WeeklyHMS);
    CScheduleDialog::OnOK();
}
