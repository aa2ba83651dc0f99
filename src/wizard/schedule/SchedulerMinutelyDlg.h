#pragma once
// "Task Scheduler - Minutely": the interval of a minutely schedule.
// Thread safety: UI thread only.
#include "wizard/schedule/ScheduleDialog.h"

class CSchedulerMinutelyDlg : public CScheduleDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 230;
    enum ControlIds : int {
        kIdMinutes = 2303,
        kIdMinutesUpDown = 2306,
        kIdEveryLabel = 2601,
        kIdUnitLabel = 2602,
    };

    explicit CSchedulerMinutelyDlg(QWidget* parent = nullptr);

    // The fields this dialog edits: MinutelyMinutes.
    static void CopyFields(const CSchedulerBlock& from, CSchedulerBlock& to);

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
};
