#pragma once
// "General Options" (dialog 190): the login, the date and time formats, the hot key, the buffer
// mode, the sleep time, the file buffer, start-up at log-in and the shutdown guard.
// Thread safety: UI thread only.
#include "model/OptionRecords.h"
#include "wizard/options/OptionDialog.h"

class CHotKeyEdit;

class COptionGeneralDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 190;
    enum ControlId : int {
        kIdDateFormat = 2057,
        kIdTimeFormat = 2059,
        kIdHotKey = 2062,
        kIdStore = 2064,
        kIdRecords = 2065,
        kIdRecordsUpDown = 2066,
        kIdSleep = 2070,
        kIdSleepUpDown = 2071,
        kIdFileBufferUpDown = 2074,
        kIdFileBuffer = 2075,
        kIdAutoStartup = 2077,
        kIdShutdown = 2078,
        kIdPercentage = 2079,
    };

    explicit COptionGeneralDlg(QWidget* parent = nullptr);

    // The working copy: the opener fills it before exec() and takes it after OK. A failed
    // check on OK may already have stored the hot key and the formats in it.
    CSystemOptions& Options() { return options_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    void LoadControls();
    void OnResetToDefault();

    CSystemOptions options_;
    CHotKeyEdit* hotKey_ = nullptr;
};
