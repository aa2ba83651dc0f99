#pragma once
// "Backup File Settings" (dialog 205): how many files a backup writes, their name format, a
// new folder per run, and the deletion rule for old backup files (stored, not applied by runs).
// Thread safety: UI thread only.
#include "model/TaskRecord.h"
#include "wizard/options/OptionDialog.h"

class COptionBackupFileDlg : public COptionDialog {
    Q_OBJECT

  public:
    static constexpr int kTemplateId = 205;
    enum ControlId : int {
        kIdDaysLabel = 2086,
        kIdDays = 2088,
        kIdDaysUpDown = 2093,
        kIdHowManyGroup = 2100,
        kIdCopies = 2101,
        kIdCopiesUpDown = 2102,
        kIdCopiesLabel = 2103,
        kIdOneFile = 2172,  // SplitFileWith 0, first of the radio group
        kIdFilePerDatabase = 2178,
        kIdFilePerTable = 2182,  // hidden
        kIdNameFormatLabel = 2187,
        kIdDeletionGroup = 2191,
        kIdDeleteByDays = 2193,
        kIdNameFormat = 2198,
        kIdDeleteByCopies = 2203,
        kIdFilesGroup = 2218,
        kIdNewFolder = 2257,
    };

    explicit COptionBackupFileDlg(QWidget* parent = nullptr);

    // The working copy of the task's BackupFilesOptions; fields this dialog does not show
    // pass through unchanged.
    CBackupFilesBlock& Block() { return block_; }

    // The name formats offered, in their order.
    static QStringList NameFormats();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnOK() override;
    void OnCommand(int id) override;

  private:
    void LoadControls();
    void OnResetToDefault();

    CBackupFilesBlock block_;
};
