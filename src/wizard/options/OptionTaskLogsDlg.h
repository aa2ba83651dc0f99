#pragma once
// "Task Logs Options" (dialog 192): how long the run logs of a task are kept.
// Thread safety: UI thread only.
#include <cstdint>

#include "wizard/options/OptionDialog.h"

class COptionTaskLogsDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 192;
    enum ControlId : int {
        kIdDays = 2088,
        kIdLogs = 2089,
        kIdKeepOldest = 2090,  // DeleteLogMethod 2
        kIdUnlimited = 2091,   // DeleteLogMethod 0, first of the radio group
        kIdExpired = 2092,     // DeleteLogMethod 1
        kIdDaysUpDown = 2093,
        kIdLogsUpDown = 2094,
    };

    explicit COptionTaskLogsDlg(QWidget* parent = nullptr);

    // The working copies; the opener fills them before exec() and takes them after OK.
    int32_t DeleteLogMethod = 0;
    int32_t DeleteLogNumberByTimes = 30;
    int32_t DeleteLogNumberByDays = 30;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    void LoadControls();
};
