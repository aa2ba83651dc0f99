/*
 * Edits the monthly recurrence of a schedule, which is either a set of days of the month or a day
 * kind within a week of the month. The type and both month counts are bound to the working copy.
 * The lists, the day boxes and the time of day are loaded in OnInitDialog and written back in
 * OnOK, after all checks have passed, so a refused entry leaves those fields unchanged. The day
 * boxes pass through the mask functions in both directions.
 */
#include "wizard/schedule/SchedulerMonthlyDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <array>

#include "uikit/ControlIds.h"
#include "wizard/schedule/ScheduleMasks.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

constexpr int kDaysPerRow = 7;

}  // namespace

CSchedulerMonthlyDlg::CSchedulerMonthlyDlg(QWidget* parent)
    : CScheduleDialog(kTemplateId, parent) {}

void CSchedulerMonthlyDlg::CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to) {
    to.MonthlyType = from.MonthlyType;
    to.MonthlyMonths = from.MonthlyMonths;
    to.MonthlyEveryMonths = from.MonthlyEveryMonths;
    to.MonthlyWhatNumberWeek = from.MonthlyWhatNumberWeek;
    to.MonthlyWhatDayOfWeek = from.MonthlyWhatDayOfWeek;
    to.MonthlyDayOfMonth = from.MonthlyDayOfMonth;
    to.MonthlyHMS = from.MonthlyHMS;
}

void CSchedulerMonthlyDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    auto* every = new QHBoxLayout;
    every->addWidget(MakeControl<QRadioButton>(this, kIdFirstType));
    AddNumberEdit(this, every, kIdMonths, kIdMonthsUpDown);
    AddLabel(this, every, kIdUnitLabel);
    every->addStretch(1);
    layout->addLayout(every);

    // The day boxes sit on one panel, so that the first choice enables or disables them whole.
    auto* days = MakeControl<QWidget>(this, kIdDaysPanel);
    auto* grid = new QGridLayout(days);
    grid->setContentsMargins(24, 0, 0, 0);
    for (int day = 1; day <= 31; ++day) {
        // Ids and cells both follow from the day: day 9 has id 2355 + 8 = 2363 and sits in row 8 /
        // 7 = 1, column 8 % 7 = 1. The ids must stay consecutive, since loading and saving compute
        // them the same way.
        grid->addWidget(MakeControl<QCheckBox>(days, kIdFirstDay + day - 1),
                        (day - 1) / kDaysPerRow, (day - 1) % kDaysPerRow);
    }
    layout->addWidget(days);

    auto* which = new QHBoxLayout;
    which->addWidget(MakeControl<QRadioButton>(this, kIdSecondType));
    which->addWidget(MakeControl<QComboBox>(this, kIdWeekOfMonth));
    which->addWidget(MakeControl<QComboBox>(this, kIdDayKind));
    AddLabel(this, which, kIdOfEveryLabel);
    AddNumberEdit(this, which, kIdEveryMonths, kIdEveryMonthsUpDown);
    AddLabel(this, which, kIdSecondUnitLabel);
    which->addStretch(1);
    layout->addLayout(which);
    layout->addSpacing(8);
    layout->addLayout(MakeTimeRow(this));
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(this));
}

void CSchedulerMonthlyDlg::OnInitDialog() {
    CScheduleDialog::OnInitDialog();
    InitCommon(m_Schedule.MonthlyHMS, &m_Schedule.MonthlyType);
    BindValue(kIdMonths, &m_Schedule.MonthlyMonths);
    BindValue(kIdEveryMonths, &m_Schedule.MonthlyEveryMonths);
    // The stored value is the item's index, "first" being 0, so reordering either list would
    // change the meaning of schedules already stored.
    FillList(kIdWeekOfMonth, {"first", "second", "third", "fourth", "last"},
             m_Schedule.MonthlyWhatNumberWeek);
    FillList(kIdDayKind,
             {"day", "week day", "weekend day", "even day", "odd day", "sunday", "monday",
              "tuesday", "wednesday", "thursday", "friday", "saturday"},
             m_Schedule.MonthlyWhatDayOfWeek);
    // The boxes aren't bound to a field, as one mask holds all 31 of them; OnOK does the reverse.
    const std::array<bool, 31> checked = DaysOfMonthOf(m_Schedule.MonthlyDayOfMonth);
    for (int day = 1; day <= 31; ++day) {
        SetButtonCheckState(static_cast<QCheckBox*>(Control(kIdFirstDay + day - 1)),
                            checked[size_t(day - 1)] ? kChecked : kUnchecked);
    }
    // The panel stands for all its day boxes, so they needn't be listed one by one.
    SetDependents(kIdFirstType, {kIdMonths, kIdMonthsUpDown, kIdDaysPanel});
    SetDependents(kIdSecondType,
                  {kIdWeekOfMonth, kIdDayKind, kIdEveryMonths, kIdEveryMonthsUpDown});
}

void CSchedulerMonthlyDlg::OnOK() {
    std::array<bool, 31> checked{};
    // Read whichever type is chosen, because the mask is stored for both. The days checked for the
    // first type thus survive a switch to the second.
    for (int day = 1; day <= 31; ++day)
        checked[size_t(day - 1)] = IsChecked(kIdFirstDay + day - 1);
    const int32_t mask = DayOfMonthMaskOf(checked);
    if (IsChecked(kIdFirstType)) {
        if (!CheckNumberField(*this, kIdMonths, 1, 99999, "Days of every which month(s)"))
            return;
        // An empty mask is refused for the first type alone; the second picks its day from the
        // lists and may store 0 here.
        if (mask == 0) {
            RefuseField(*this, QString::fromLatin1(kSelectOneDayText), kIdFirstDay);
            return;
        }
    }
    if (IsChecked(kIdSecondType)) {
        // Both lists need a choice, as on the daily and weekly dialogs: a schedule never
        // stores "no selection".
        if (!CheckSelection(*this, kIdWeekOfMonth, "which week of month") ||
            !CheckSelection(*this, kIdDayKind, "which day") ||
            !CheckNumberField(*this, kIdEveryMonths, 1, 99999, "The month(s)")) {
            // The tests run from left to right and stop at the first that fails, so the later ones
            // aren't run.
            return;
        }
    }
    // A list left without a choice (a stored value out of its range) keeps that value.
    if (Selection(kIdWeekOfMonth) >= 0)
        m_Schedule.MonthlyWhatNumberWeek = Selection(kIdWeekOfMonth);
    if (Selection(kIdDayKind) >= 0)
        m_Schedule.MonthlyWhatDayOfWeek = Selection(kIdDayKind);
    m_Schedule.MonthlyDayOfMonth = mask;
    // The stored moment is the base for the new one, so its date and seconds carry over and just
    // the hour and minute change.
    m_Schedule.MonthlyHMS = ChosenTimeOfDay(m_Schedule.MonthlyHMS);
    CScheduleDialog::OnOK();
}
