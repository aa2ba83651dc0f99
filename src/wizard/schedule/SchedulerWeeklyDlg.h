#pragma once
// "Task Scheduler - Weekly": every so many weeks, or one week of the month, on chosen days of
// the week at a time of day.
// Thread safety: UI thread only.
#include <array>

#include "wizard/schedule/ScheduleDialog.h"

class CSchedulerWeeklyDlg : public CScheduleDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 233;
    enum ControlIds : int {
        kIdWeeks = 2351,
        kIdWeeksUpDown = 2157,
        kIdWeekOfMonth = 2403,
        kIdSunday = 2321,
        kIdMonday = 2333,
        kIdTuesday = 2337,
        kIdWednesday = 2326,
        kIdThursday = 2342,
        kIdFriday = 2347,
        kIdSaturday = 2330,
        kIdUnitLabel = 2602,
        kIdWeekOfMonthLabel = 2603,
        kIdDaysBox = 2604,
    };
    // The weekday boxes, Sunday to Saturday.
    static constexpr std::array<int, 7> kDayBoxes = {
        kIdSunday, kIdMonday, kIdTuesday, kIdWednesday, kIdThursday, kIdFriday, kIdSaturday};

    explicit CSchedulerWeeklyDlg(QWidget* parent = nullptr);

    // The fields this dialog edits: WeeklyType, WeeklyWeeks, WeekWhatNumber,
    // WeekWhatDayOfWeek, WeeklyHMS.
    static void CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
};
