#pragma once
// Where a backup to SQL files goes: new files every time in a folder (named by the task's
// backup-file settings), or one file overwritten every time; and whether the files are
// compressed. Leaving the page creates the folder (or the single file's folder).
// Thread safety: UI thread only.
#include "wizard/sheet/WizardPage.h"

class CBrowseEdit;

inline constexpr char kSetBackupFileSettingsText[] =
    "Please set the Backup File Settings if you want to Back up databases to the new files every "
    "time.";

class CWizardBackupFilesPage : public CWizardPage {
    Q_OBJECT

  public:
    static constexpr unsigned kTemplateId = 216;
    enum ControlIds : int {
        kIdNewFiles = 2338,
        kIdSingleFile = 2172,
        kIdFolder = 2163,
        kIdFile = 2166,
        kIdFileSettings = 2206,
        kIdLfLineEnds = 2275,
        kIdCompress = 2281,
        kIdCompressSettings = 2199,
    };

    explicit CWizardBackupFilesPage(ITaskRecordSheet& sheet);

    bool OnLeavePage() override;

    // The folder of the new files: created with its missing parents; empty, relative or not
    // creatable -> "Please select or enter a valid folder into %s." with "folder name".
    bool CheckOutputFolder();
    // The single file: an absolute path whose name holds none of / \ : * ? < > | and the
    // double quote and is no folder; its folder is created with its missing parents. Otherwise
    // "Please select or enter a valid file into %s." with "file name".
    bool CheckOutputFile();

  protected:
    void buildUi() override;
    void OnInitDialog() override;
    void OnCommand(int id) override;

  private:
    CBrowseEdit* folder_ = nullptr;
    CBrowseEdit* file_ = nullptr;
};
