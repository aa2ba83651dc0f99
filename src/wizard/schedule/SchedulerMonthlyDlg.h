#pragma once
// "Task Scheduler - Monthly": chosen days of every so many months, or one weekday kind of one
// week of every so many months, at a time of day.
// Thread safety: UI thread only.
#include "wizard/schedule/ScheduleDialog.h"

class CSchedulerMonthlyDlg : public CScheduleDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 235;
    enum ControlIds : int {
        kIdMonths = 2414,
        kIdMonthsUpDown = 2415,
        kIdFirstDay = 2355,  // "1st"; the box of day d is kIdFirstDay + d - 1
        kIdLastDay = 2385,   // "31st"
        kIdWeekOfMonth = 2403,
        kIdDayKind = 2315,
        kIdEveryMonths = 2405,
        kIdEveryMonthsUpDown = 2407,
        kIdUnitLabel = 2602,
        kIdOfEveryLabel = 2603,
        kIdDaysPanel = 2604,
        kIdSecondUnitLabel = 2605,
    };

    explicit CSchedulerMonthlyDlg(QWidget* parent = nullptr);

    // The fields this dialog edits: MonthlyType, MonthlyMonths, MonthlyEveryMonths,
    // MonthlyWhatNumberWeek, MonthlyWhatDayOfWeek, 32MonthlyDayOfMonth, MonthlyHMS.
    static void CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
};
