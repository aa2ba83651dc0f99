#pragma once
// CWizardAddBackupFilesPage: the backup files a "Restore from the backup files" task restores
// from, in restore order (page 2 of the wizard, "Add Backup Files" in the edit sheet). The user
// adds files one by one or by searching a folder, orders, removes and unlocks them (ZIP
// passwords), and chooses between restoring every item of the files and restoring selected
// items. Going on in the wizard with selected items has the files analysed; what the analysis
// finds becomes the task's database list for the recovery page.
// Thread safety: UI thread only.
#include <vector>

#include "model/TaskRecord.h"
#include "wizard/sheet/WizardPage.h"

class CTavoGridCtrl;

// The Add Files chooser's filter: the text the user sees, with the patterns in both letter cases so
// that a file dialog that matches case-sensitively still offers DB.SQL.
inline constexpr char kAddFilesFilter[] =
    "All Supported Files (*.sql;*.zip;*.gz) (*.sql *.zip *.gz *.SQL *.ZIP *.GZ)";

class CWizardAddBackupFilesPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 225;
    enum ControlIds : int {
        kIdGroup = 2132,
        kIdGrid = 40690,
        kIdAddFiles = 2412,
        kIdAddFolder = 2213,
        kIdRemove = 2221,
        kIdRemoveAll = 2224,
        kIdPassword = 2482,
        kIdMoveUp = 2227,
        kIdMoveDown = 2234,
        kIdContinueOnError = 2413,
        kIdRestoreAll = 2353,
        kIdSelectItems = 2392,
        kIdAdvanced = 2206,
    };

    explicit CWizardAddBackupFilesPage(ITaskRecordSheet& sheet);

    bool OnPageShown() override;
    bool OnLeavePage() override;

    // Whether a listed file has the item's full path (compared exactly: paths that differ in
    // letter case are different files here).
    bool IsFileListed(const CSourceFileItem& item) const;

    // For tests.
    const std::vector<CSourceFileItem>& FileList() const { return files_; }
    CTavoGridCtrl* Grid() const { return grid_; }
    int FilesChanged() const { return filesChanged_; }

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    void OnAddFiles();
    void OnAddFolder();
    void OnRemove();
    void OnRemoveAll();
    void OnMoveUp();
    void OnMoveDown();
    void OnPassword();
    void OnRestoreAll();
    void OnSelectItems();
    void OnAdvancedSettings();
    void OnGridSelChanged();
    // The list changed: the edit sheet hears of it while items are selected.
    void MarkFilesChanged();
    bool SelectItemsChecked() const;
    void FocusGrid();
    void Swap(int row, int other);
    // Analyses the task's files for the recovery page; true when databases were found.
    bool AnalyzeForRecovery();

    CTavoGridCtrl* grid_ = nullptr;
    // The page's working copy; grid row i shows item i.
    std::vector<CSourceFileItem> files_;
    // NotUseAllSoureFile as read when the page was made and, while it is not 1, each time the
    // page is shown.
    int selectModeSeen_ = 0;
    // 1 after a change of the list or a password, until the recovery page's Refresh.
    int filesChanged_ = 0;
};
