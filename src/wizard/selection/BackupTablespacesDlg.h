#pragma once
// CBackupTablespacesDlg: whether a task backs up (or, for a restore from another server,
// restores) the server's tablespaces: none, all, or those of the selected databases and
// tables. The choice is the task's BackupTablespaces.
// Thread safety: UI thread only.
#include "uikit/TavoCustomDialog.h"

inline constexpr char kRestoreTablespacesCaption[] = "Restore Tablespaces";
inline constexpr char kRestoreNoTablespacesText[] = "Don't restore any Tablespaces";
inline constexpr char kRestoreAllTablespacesText[] = "Restore ALL of Tablespaces";
inline constexpr char kRestoreSelectedTablespacesText[] =
    "Restore Tablespaces for selected databases and tables";

class CBackupTablespacesDlg : public CTavoCustomDialog {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 229;
    enum ControlIds : int {
        kIdNone = 2341,
        kIdAll = 2346,
        kIdSelected = 2350,
    };

    // `backupMode` 0 gives the restore wording.
    explicit CBackupTablespacesDlg(int backupMode, QWidget* parent = nullptr);

    // kIdOk with the choice stored, or kIdCancel.
    int DoModal();

    // 0 none, 1 all, 2 those of the selected databases and tables.
    int m_Choice = 0;
    int m_BackupMode = 1;

  protected:
    void buildUi() override;
    void OnInitDialog() override;
};
