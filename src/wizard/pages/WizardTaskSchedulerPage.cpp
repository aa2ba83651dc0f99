/*
 * Edits when a task runs: by hand or on a schedule with a begin date, a recurrence kind and an end
 * condition. OnInitDialog loads the controls from the record and OnLeavePage checks and writes
 * them back, while the parameters of each recurrence kind go straight into the record when its
 * settings dialog is confirmed. Radio buttons are stored as their index within their group, so the
 * order of ids in the group declarations is part of the data format. The first entry for a new
 * task resets both dates to the current time.
 */
#include "wizard/pages/WizardTaskSchedulerPage.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/NumberEdits.h"
#include "uikit/UiServices.h"
#include "wizard/schedule/SchdulerDailyDlg.h"
#include "wizard/schedule/ScheduleTime.h"
#include "wizard/schedule/SchedulerMinutelyDlg.h"
#include "wizard/schedule/SchedulerMonthlyDlg.h"
#include "wizard/schedule/SchedulerWeeklyDlg.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

// Upper bound shared by the interval checks and the occurrence count, so both accept 1 to 99999.
constexpr int kNumberLimit = 99999;

bool InRange(int value) {
    return value >= 1 && value <= kNumberLimit;
}

}  // namespace

CWizardTaskSchedulerPage::CWizardTaskSchedulerPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardTaskSchedulerPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(MakeControl<QRadioButton>(this, kIdManually));
    layout->addWidget(MakeControl<QRadioButton>(this, kIdScheduled));

    auto* schedule = new QHBoxLayout;
    schedule->setContentsMargins(20, 0, 0, 0);
    auto* left = new QVBoxLayout;
    auto* begin = MakeControl<QGroupBox>(this, kIdBeginGroup);
    auto* beginLayout = new QHBoxLayout(begin);
    beginDate_ = MakeControl<CScheduleDatePicker>(begin, kIdBeginDate);
    beginLayout->addWidget(beginDate_);
    beginLayout->addStretch(1);
    left->addWidget(begin);

    auto* recurrence = MakeControl<QGroupBox>(this, kIdRecurrenceGroup);
    auto* grid = new QGridLayout(recurrence);
    auto* none = MakeControl<QRadioButton>(recurrence, kIdNoRecurrence);
    none->hide();  // holds the kinds without a button of their own
    grid->addWidget(none, 0, 0);
    const int kinds[4][2] = {{kIdMinutely, kIdMinutelySettings},
                             {kIdDaily, kIdDailySettings},
                             {kIdWeekly, kIdWeeklySettings},
                             {kIdMonthly, kIdMonthlySettings}};
    // Row 0 belongs to the hidden button, so the four visible kinds take rows 1 to 4, each with
    // its settings button beside it.
    for (int row = 0; row < 4; ++row) {
        grid->addWidget(MakeControl<QRadioButton>(recurrence, kinds[row][0]), row + 1, 0);
        auto* settings = MakeControl<QPushButton>(recurrence, kinds[row][1]);
        settings->setAutoDefault(false);
        grid->addWidget(settings, row + 1, 1);
    }
    grid->setColumnStretch(2, 1);
    left->addWidget(recurrence);
    schedule->addLayout(left, 1);

    auto* end = MakeControl<QGroupBox>(this, kIdEndGroup);
    auto* endLayout = new QVBoxLayout(end);
    endLayout->addWidget(MakeControl<QRadioButton>(end, kIdNoEnd));
    auto* after = new QHBoxLayout;
    after->addWidget(MakeControl<QRadioButton>(end, kIdEndAfter));
    occurrences_ = MakeControl<CTavoNormalNumberEdit>(end, kIdOccurrences);
    occurrences_->SetLimits(1, 10000);
    occurrences_->setFixedWidth(70);
    auto* arrows = MakeControl<CTavoUpDown>(end, kIdOccurrencesUpDown);
    arrows->SetBuddy(occurrences_);
    after->addWidget(occurrences_);
    after->addWidget(arrows);
    after->addWidget(MakeControl<QLabel>(end, kIdOccurrencesLabel));
    after->addStretch(1);
    endLayout->addLayout(after);
    auto* atDate = new QHBoxLayout;
    atDate->addWidget(MakeControl<QRadioButton>(end, kIdEndAtDate));
    endDate_ = MakeControl<CScheduleDatePicker>(end, kIdEndDate);
    atDate->addWidget(endDate_);
    atDate->addStretch(1);
    endLayout->addLayout(atDate);
    endLayout->addStretch(1);
    schedule->addWidget(end, 1);
    layout->addLayout(schedule);
    layout->addStretch(1);
}

void CWizardTaskSchedulerPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    CTaskRecord& task = GetTaskRecord();
    const CSchedulerBlock& schedule = task.SchedulerData;
    // Replaces the 1 to 10000 set in buildUi, so that the edit takes the same range OnLeavePage
    // checks.
    occurrences_->SetLimits(1, kNumberLimit);
    occurrences_->SetSpinRange();

    DeclareRadioGroup({kIdManually, kIdScheduled});
    // The position here is the stored SchedulerType: the hidden button is 0, minutely 1, daily 2,
    // weekly 3 and monthly 4. Reordering the ids would change the meaning of saved tasks.
    DeclareRadioGroup({kIdNoRecurrence, kIdMinutely, kIdDaily, kIdWeekly, kIdMonthly});
    DeclareRadioGroup({kIdNoEnd, kIdEndAfter, kIdEndAtDate});
    SetRadioGroupIndex(kIdManually, task.UseScheduler == 0 ? 0 : 1);
    const int kind = schedule.SchedulerType;
    // A type outside minutely to monthly, such as yearly, selects the hidden button, so no visible
    // kind appears checked.
    SetRadioGroupIndex(kIdNoRecurrence,
                       kind >= kScheduleMinutely && kind <= kScheduleMonthly ? kind : 0);
    const int endType = schedule.EndType;
    // Only 1 (after a number of runs) and 2 (at a date) are taken over; another stored value shows
    // as no end.
    SetRadioGroupIndex(kIdNoEnd, endType == 1 || endType == 2 ? endType : 0);
    BindValue(kIdOccurrences, &task.SchedulerData.OccurrencesToEnd);
    // The date pickers are not bound like the occurrence count: they are loaded here and read back
    // by hand in OnLeavePage.
    beginDate_->SetTime(schedule.BeginDate);
    endDate_->SetTime(schedule.EndDate);

    SetExclusiveGroup({kIdManually, kIdScheduled});
    SetExclusiveGroup({kIdNoRecurrence, kIdMinutely, kIdDaily, kIdWeekly, kIdMonthly});
    SetExclusiveGroup({kIdNoEnd, kIdEndAfter, kIdEndAtDate});
    SetDependents(kIdScheduled, {kIdBeginDate, kIdNoRecurrence, kIdMinutely, kIdDaily, kIdWeekly,
                                 kIdMonthly, kIdNoEnd, kIdEndAfter, kIdEndAtDate});
    // Each settings button follows its own kind, which in turn depends on the "scheduled" button,
    // so only the chosen kind's settings can be opened.
    AddDependent(kIdMinutely, kIdMinutelySettings);
    AddDependent(kIdDaily, kIdDailySettings);
    AddDependent(kIdWeekly, kIdWeeklySettings);
    AddDependent(kIdMonthly, kIdMonthlySettings);
    SetDependents(kIdEndAfter, {kIdOccurrences, kIdOccurrencesUpDown});
    AddDependent(kIdEndAtDate, kIdEndDate);
}

bool CWizardTaskSchedulerPage::OnEnterPage() {
    // An existing task keeps its stored dates, and coming back to the page keeps what the user has
    // entered, because m_FirstEntry is cleared below.
    if (m_FirstEntry != 0 && !IsEditMode()) {
        // A new task's schedule begins (and, with an end date, ends) when the page is first
        // shown.
        const int64_t now = UiServices().clock->CurrentTime();
        CSchedulerBlock& schedule = GetTaskRecord().SchedulerData;
        schedule.BeginDate = now;
        schedule.EndDate = now;
        // The pickers were filled in OnInitDialog from the old values, so they are set along with
        // the record; otherwise OnLeavePage would write the old dates back.
        beginDate_->SetTime(now);
        endDate_->SetTime(now);
    }
    m_FirstEntry = 0;
    return true;
}

// Looks at the record rather than at controls, since the settings dialogs put their values there.
// The checked button picks the one kind to test; with the hidden button checked there is nothing
// to test and the result is true.
bool CWizardTaskSchedulerPage::CheckRecurrenceSettings() {
    const CSchedulerBlock& s = GetTaskRecord().SchedulerData;
    const char* kind = nullptr;
    int button = 0;
    if (IsChecked(kIdMinutely)) {
        if (!InRange(s.MinutelyMinutes)) {
            kind = "Minutely";
            button = kIdMinutelySettings;
        }
    } else if (IsChecked(kIdDaily)) {
        // Type 0 needs a day interval from 1 to 99999, type 1 a non-negative DailyWhatDay; another
        // type is refused.
        const bool valid = s.DailyType == 0   ? InRange(s.DailyDays)
                           : s.DailyType == 1 ? s.DailyWhatDay >= 0
                                              : false;
        if (!valid) {
            kind = "Daily";
            button = kIdDailySettings;
        }
    } else if (IsChecked(kIdWeekly)) {
        // The week interval counts only for type 0, but a WeekWhatDayOfWeek above 0 is needed for
        // each type. With type 0, WeeklyWeeks 2 and WeekWhatDayOfWeek 0, the page is refused.
        const bool valid = (s.WeeklyType != 0 || InRange(s.WeeklyWeeks)) && s.WeekWhatDayOfWeek > 0;
        if (!valid) {
            kind = "Weekly";
            button = kIdWeeklySettings;
        }
    } else if (IsChecked(kIdMonthly)) {
        // Type 0 needs both a month interval in range and a day of the month above 0; type 1 needs
        // only its own interval, MonthlyEveryMonths.
        const bool valid = s.MonthlyType == 0 ? InRange(s.MonthlyMonths) && s.MonthlyDayOfMonth > 0
                           : s.MonthlyType == 1 ? InRange(s.MonthlyEveryMonths)
                                                : false;
        if (!valid) {
            kind = "Monthly";
            button = kIdMonthlySettings;
        }
    }
    // The focus goes to the settings button, because the faulty value can be corrected only in the
    // dialog it opens.
    if (kind)
        return RefuseField(*this, FormatMessage(kPleaseSetSettingsText, {kind}), button);
    return true;
}

// All checks run before the first write, so a refused page leaves the record as it was. A task run
// by hand skips the checks, yet its schedule choices are still stored and reappear when scheduling
// is switched on again.
bool CWizardTaskSchedulerPage::OnLeavePage() {
    if (IsChecked(kIdScheduled)) {
        if (!CheckRecurrenceSettings())
            return false;
        if (IsChecked(kIdEndAfter) &&
            !CheckNumberField(*this, kIdOccurrences, 1, kNumberLimit, "occurrences")) {
            return false;
        }
    }
    CTaskRecord& task = GetTaskRecord();
    CSchedulerBlock& schedule = task.SchedulerData;
    task.UseScheduler = IsChecked(kIdScheduled) ? 1 : 0;
    const int kind = GetRadioGroupIndex(kIdNoRecurrence);
    // A yearly schedule has no button of its own; it stays yearly while no other kind is
    // chosen.
    if (!(kind == kScheduleNone && schedule.SchedulerType == kScheduleYearly))
        schedule.SchedulerType = kind;
    schedule.EndType = GetRadioGroupIndex(kIdNoEnd);
    schedule.BeginDate = beginDate_->Time();
    schedule.EndDate = endDate_->Time();
    StoreBoundValues();
    return true;
}

// Cancelling leaves the record untouched because the dialog edits its own copy. Confirmed values
// are in the record at once, where CheckRecurrenceSettings finds them. Dialog must offer
// CopyFields, m_Schedule and DoModal.
template <class Dialog>
void CWizardTaskSchedulerPage::OnSettings() {
    CSchedulerBlock& schedule = GetTaskRecord().SchedulerData;
    Dialog dialog(window());
    Dialog::CopyFields(schedule, dialog.m_Schedule);
    if (dialog.DoModal() == kIdOk)
        Dialog::CopyFields(dialog.m_Schedule, schedule);
}

void CWizardTaskSchedulerPage::OnCommand(int id) {
    switch (id) {
        case kIdMinutelySettings:
            OnSettings<CSchedulerMinutelyDlg>();
            break;
        case kIdDailySettings:
            OnSettings<CSchdulerDailyDlg>();
            break;
        case kIdWeeklySettings:
            OnSettings<CSchedulerWeeklyDlg>();
            break;
        case kIdMonthlySettings:
            OnSettings<CSchedulerMonthlyDlg>();
            break;
        default:
            CWizardPage::OnCommand(id);
            break;
    }
}
