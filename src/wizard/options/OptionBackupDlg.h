#pragma once
// "Incremental/Differential Backup Options" (dialog 206): how often an incremental or
// differential task makes a new full backup. The dialog's choice is the negation of the
// task's OnlyFirstFullBackupBy... flag: RunBackupCadenceOptions (OptionDialogRunners.h)
// converts both ways.
// Thread safety: UI thread only.
#include <cstdint>

#include "wizard/options/OptionDialog.h"

class COptionBackupDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 206;
    enum ControlId : int {
        kIdCount = 2084,
        kIdCountUpDown = 2104,
        kIdCountLabel = 2105,
        kIdOnlyFirst = 2169,  // choice 0, first of the radio group
        kIdEvery = 2173,      // choice 1
    };

    explicit COptionBackupDlg(QWidget* parent = nullptr);

    // The working values: 0 = only the first backup is full, 1 = a full backup every Count
    // backups.
    int32_t FullBackupChoice = 0;
    int32_t Count = 7;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
};
