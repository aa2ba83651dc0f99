#pragma once
// "Task Scheduler - Daily": every so many days, or every day of a kind, at a time of day.
// Thread safety: UI thread only.
#include "wizard/schedule/ScheduleDialog.h"

class CSchdulerDailyDlg : public CScheduleDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 231;
    enum ControlIds : int {
        kIdDays = 2319,
        kIdDaysUpDown = 2156,
        kIdWhatDay = 2315,
        kIdUnitLabel = 2602,
    };

    explicit CSchdulerDailyDlg(QWidget* parent = nullptr);

    // The fields this dialog edits: DailyType, DailyDays, DailyWhatDay, DailyHMS.
    static void CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
};
