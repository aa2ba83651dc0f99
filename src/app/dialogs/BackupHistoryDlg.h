#pragma once
// CBackupHistoryDlg: the backup history of one backup task (its history.index, one row per
// backup). The user opens the files or folder of chosen backups in the file manager and makes
// a recovery task that restores chosen backups to the server they came from; the create-task
// dialog of the dialog seam is opened with that task prefilled.
// Thread safety: UI thread only.
#include <vector>

#include "app/dialogs/TaskInfoDialog.h"
#include "model/LogRecords.h"
#include "model/TaskRecord.h"
#include "uikit/TaskDialogSeam.h"

class CBackupHistoryDlg : public CTaskInfoDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 238;
    enum ControlId : int {
        kIdCreateRecovery = 2145,
        kIdViewFiles = 2146,
        kIdRefresh = 2047,
    };
    static constexpr int kHeaderTextId = 40300;

    // The dialog opens the create-task dialog through `dialogs` (may be null: no recovery
    // task is made) with `window` as its window callbacks.
    CBackupHistoryDlg(int32_t taskId, CTaskDialogFactory* dialogs, CTaskWindowCallbacks window,
                      QWidget* parent = nullptr);

    void ReloadHistory();
    void FillHistory();
    void OnViewFiles();
    void OnCreateRecoveryTask();
    // Adds each file of the record's list that opens and is a backup file and not in `sources`
    // already (paths compared exactly). 1 when some file of the list does not open.
    static int AddHistoryFiles(std::vector<CSourceFileItem>& sources,
                               const CBackupHistoryRecord& record);

    const std::vector<CBackupHistoryRecord>& History() const { return history_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    // The selected rows' positions, in selection order.
    QList<int> SelectedRows() const;

    CTaskDialogFactory* dialogs_;
    CTaskWindowCallbacks window_;
    std::vector<CBackupHistoryRecord> history_;
};
