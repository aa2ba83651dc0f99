#pragma once
// "Advanced Settings" (dialog 266) of a restore from files: the net buffer length and the
// largest packet. The other dump options of the copy are not shown and pass through.
// Thread safety: UI thread only.
#include "model/SelectionRecords.h"
#include "wizard/options/OptionDialog.h"

class COptionRestoreAdvDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 266;
    enum ControlId : int {
        kIdSetNetBuffer = 2430,
        kIdSetMaxPacket = 2431,
        kIdNetBuffer = 2452,
        kIdMaxPacket = 2455,
    };

    explicit COptionRestoreAdvDlg(QWidget* parent = nullptr);

    // The working copy of the task's AdvancedSettings.
    CDumpAdvancedSettings& Settings() { return settings_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    void LoadControls();

    CDumpAdvancedSettings settings_;
};

// The checks of the two values that both advanced-settings dialogs show, in this order: the net
// buffer length (2452) while 2430 is checked, the largest packet (2455) while 2431 is checked,
// each 0 to 2147483647.
bool CheckNetBufferAndPacket(COptionDialog& dialog);
