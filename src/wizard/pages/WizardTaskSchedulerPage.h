#pragma once
// The last editing page of every task type: run by hand or on a schedule, the begin date, the
// recurrence kind (its parameters in the schedule dialogs) and the end condition. Everything
// lives in the task's UseScheduler and SchedulerData.
// Thread safety: UI thread only.
#include "wizard/sheet/WizardPage.h"

class CScheduleDatePicker;
class CTavoNormalNumberEdit;

inline constexpr char kPleaseSetSettingsText[] = "Please set the %s Settings.";

class CWizardTaskSchedulerPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 219;
    enum ControlIds : int {
        kIdManually = 2242,
        kIdScheduled = 2245,
        kIdBeginDate = 2247,
        kIdNoRecurrence = 2250,
        kIdMinutely = 2251,
        kIdDaily = 2253,
        kIdWeekly = 2258,
        kIdMonthly = 2263,
        kIdMinutelySettings = 2300,
        kIdDailySettings = 2254,
        kIdWeeklySettings = 2261,
        kIdMonthlySettings = 2265,
        kIdNoEnd = 2277,
        kIdEndAfter = 2284,
        kIdEndAtDate = 2294,
        kIdOccurrences = 2290,
        kIdOccurrencesUpDown = 2128,
        kIdOccurrencesLabel = 2125,
        kIdEndDate = 2297,
        kIdBeginGroup = 2123,
        kIdEndGroup = 2124,
        kIdRecurrenceGroup = 2122,
    };

    explicit CWizardTaskSchedulerPage(ITaskRecordSheet& sheet);

    bool OnEnterPage() override;
    bool OnLeavePage() override;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    // The Settings button of a recurrence kind: its dialog on a copy of the schedule; OK
    // copies that kind's fields back into the record.
    template <class Dialog>
    void OnSettings();
    // The first fault of the checked recurrence kind's settings (message, focus, false).
    bool CheckRecurrenceSettings();

    CTavoNormalNumberEdit* occurrences_ = nullptr;
    CScheduleDatePicker* beginDate_ = nullptr;
    CScheduleDatePicker* endDate_ = nullptr;
};
