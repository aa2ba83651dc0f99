/*
 * Keeps a working copy of the task's source files and mirrors it row by row in a grid, where the
 * user adds, removes, reorders and unlocks them. OnInitDialog loads the copy, the button handlers
 * change it together with the grid, and OnLeavePage writes it back to the task. Changes go through
 * MarkFilesChanged, which sets a flag and, while selected items are to be restored, emits
 * connectionChanged. Leaving is refused while the list is empty, an archive is locked or a chain
 * is broken. In the wizard with selected items, the files are then analysed to fill the task's
 * database list.
 */
#include "wizard/restore/WizardAddBackupFilesPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include "datafiles/DataFolder.h"
#include "engine/sql/BackupFileSet.h"
#include "model/OptionRecords.h"
#include "model/TaskCodes.h"
#include "tasks/archive/BackupArchiver.h"
#include "uikit/ControlIds.h"
#include "uikit/GridCtrl.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/AddFolderDlg.h"
#include "wizard/backupfiles/AnalyzeFilesDlg.h"
#include "wizard/backupfiles/EnterPasswordDlg.h"
#include "wizard/backupfiles/SearchFileDlg.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/restore/BackupFileGrid.h"
#include "wizard/restore/RestoreMessages.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

// Widths in the order of the cells that FillFileRow writes: position, name, full path, size,
// creation time.
constexpr std::array<int, kFileGridColumns> kColumnWidths = {50, 270, 540, 100, 200};
constexpr int kExtraColumnWidth = 100;

}  // namespace

CWizardAddBackupFilesPage::CWizardAddBackupFilesPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardAddBackupFilesPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(6);

    auto* group = MakeControl<QGroupBox>(this, kIdGroup);
    auto* inGroup = new QHBoxLayout(group);
    inGroup->setSpacing(8);
    grid_ = MakeControl<CTavoGridCtrl>(group, kIdGrid);
    inGroup->addWidget(grid_, 1);
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(4);
    for (int id : {kIdAddFiles, kIdAddFolder, kIdRemove, kIdRemoveAll, kIdPassword, kIdMoveUp,
                   kIdMoveDown}) {
        auto* button = MakeControl<QPushButton>(group, id);
        // Keeps Qt from making the button the dialog's default when it gets the focus, so Enter is
        // not diverted to it.
        button->setAutoDefault(false);
        button->setMinimumWidth(96);
        buttons->addWidget(button);
        // The gaps split the column into three groups: adding and removing, the password, and
        // moving.
        if (id == kIdRemoveAll || id == kIdPassword)
            buttons->addSpacing(6);
    }
    buttons->addStretch(1);
    inGroup->addLayout(buttons);
    layout->addWidget(group, 1);

    layout->addWidget(MakeControl<QCheckBox>(this, kIdContinueOnError));
    layout->addWidget(MakeControl<QRadioButton>(this, kIdRestoreAll));
    auto* lastRow = new QHBoxLayout;
    lastRow->addWidget(MakeControl<QRadioButton>(this, kIdSelectItems));
    lastRow->addStretch(1);
    auto* advanced = MakeControl<QPushButton>(this, kIdAdvanced);
    advanced->setAutoDefault(false);
    lastRow->addWidget(advanced);
    layout->addLayout(lastRow);
}

void CWizardAddBackupFilesPage::OnInitDialog() {
    CWizardPage::OnInitDialog();  // the interface strings name the grid's columns
    SetUpFileGrid(grid_, kColumnWidths, kExtraColumnWidth);
    // Qt gives a view a new selection model when its model is replaced, so this connection holds
    // only as long as the grid keeps its present model.
    connect(grid_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { OnGridSelChanged(); });
    CTaskRecord& task = GetTaskRecord();
    files_ = task.SoureBackupList;
    // The order of the ids sets the group index: 0 restores everything, 1 restores selected items.
    // SelectItemsChecked relies on it.
    DeclareRadioGroup({kIdRestoreAll, kIdSelectItems});
    // The bindings point into the task record, and StoreBoundValues later writes the controls'
    // values there. The file list is not bound; OnLeavePage copies it back.
    BindValue(kIdContinueOnError, &task.BackupOptions.AdvancedSettings.ContinueEvenIfError);
    BindValue(kIdRestoreAll, &task.NotUseAllSoureFile);
    selectModeSeen_ = task.NotUseAllSoureFile;
    filesChanged_ = 0;
    // Sets the Password button's first state, as no selection change has been reported yet.
    OnGridSelChanged();
}

void CWizardAddBackupFilesPage::OnCommand(int id) {
    switch (id) {
        case kIdAddFiles:
            OnAddFiles();
            return;
        case kIdAddFolder:
            OnAddFolder();
            return;
        case kIdRemove:
            OnRemove();
            return;
        case kIdRemoveAll:
            OnRemoveAll();
            return;
        case kIdPassword:
            OnPassword();
            return;
        case kIdMoveUp:
            OnMoveUp();
            return;
        case kIdMoveDown:
            OnMoveDown();
            return;
        case kIdRestoreAll:
            OnRestoreAll();
            return;
        case kIdSelectItems:
            OnSelectItems();
            return;
        case kIdAdvanced:
            OnAdvancedSettings();
            return;
        default:
            CWizardPage::OnCommand(id);
    }
}

bool CWizardAddBackupFilesPage::OnPageShown() {
    // Once 1 has been seen it sticks; until then the task is read again at each showing, since the
    // choice may have been stored meanwhile.
    if (selectModeSeen_ != 1)
        selectModeSeen_ = GetTaskRecord().NotUseAllSoureFile;
    RefillFileGrid(grid_, files_);
    // Called directly so that the Password button fits the refilled grid even if no selection
    // signal came.
    OnGridSelChanged();
    // CWizardRecoveryDbsPage::OnRefresh sets this sheet flag; it is used up here, so one Refresh
    // clears the change mark once.
    if (Sheet().m_RecoveryListRefreshed != 0) {
        // The recovery list has been rebuilt from the files as they stand.
        filesChanged_ = 0;
        Sheet().m_RecoveryListRefreshed = 0;
    }
    return true;
}

bool CWizardAddBackupFilesPage::IsFileListed(const CSourceFileItem& item) const {
    for (const CSourceFileItem& listed : files_) {
        if (listed.FullPath == item.FullPath)
            return true;
    }
    return false;
}

bool CWizardAddBackupFilesPage::SelectItemsChecked() const {
    return GetRadioGroupIndex(kIdRestoreAll) == 1;
}

void CWizardAddBackupFilesPage::MarkFilesChanged() {
    // With "restore all" chosen nothing is emitted, but the flag is still set, so that
    // OnSelectItems can report the change if the user switches over later.
    if (SelectItemsChecked())
        emit connectionChanged();
    filesChanged_ = 1;
}

void CWizardAddBackupFilesPage::FocusGrid() {
    grid_->setFocus();
}

void CWizardAddBackupFilesPage::OnAddFiles() {
    const QStringList paths = UiServices().files->GetOpenFileNames(
        this, QString(), QString(), QString::fromUtf8(kAddFilesFilter));
    for (const QString& path : paths) {
        // A name the dialog could not give as its bytes is told, and left out.
        if (!CheckDialogPath(*this, path.toStdString(), kIdAddFiles))
            continue;
        CSourceFileItem item;
        // The kind is detected before the duplicate check because IsFileListed compares the item's
        // FullPath, not the path the chooser gave.
        DetectBackupFileKind(path.toStdString(), item);
        if (IsFileListed(item))
            continue;
        // The list grows before the grid does, so the new size is the row's number: the third file
        // gets number 3 in row 2. OnGridSelChanged, which the selection may trigger, then finds
        // the item in place.
        files_.push_back(item);
        MarkFilesChanged();
        SelectFileRow(grid_, AppendFileRow(grid_, int(files_.size()), item));
    }
    FocusGrid();
}

void CWizardAddBackupFilesPage::OnAddFolder() {
    CAddFolderDlg folderDlg(this);
    // The folder dialog starts from the data path in the options.
    folderDlg.m_Folder = g_SystemOptions.Snapshot().DataPath;
    if (folderDlg.DoModal() != kIdOk)
        return;
    CSearchFile search(this);
    search.m_Folder = folderDlg.m_Folder;
    search.m_Rules = folderDlg.m_Rules;
    search.m_IncludeSubfolders = folderDlg.m_IncludeSubfolders;
    if (search.DoModal() != kIdOk) {
        FocusGrid();
        return;
    }
    // Qt keeps override cursors on a stack, so the restoreOverrideCursor call below must be
    // reached; do not return from inside the loop.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int lastAdded = -1;
    for (const CSourceFileItem& item : search.Found()) {
        // Kinds ordered below kSourceSqlFile are left out, as are files already listed. This test
        // depends on the numeric order of the source type constants.
        if (item.Type < kSourceSqlFile || IsFileListed(item))
            continue;
        files_.push_back(item);
        MarkFilesChanged();
        lastAdded = AppendFileRow(grid_, int(files_.size()), item);
    }
    QApplication::restoreOverrideCursor();
    // The last added row is selected once, after the loop; when nothing was added the selection
    // stays as it was.
    if (lastAdded >= 0)
        SelectFileRow(grid_, lastAdded);
    FocusGrid();
}

void CWizardAddBackupFilesPage::OnRemove() {
    const int row = SelectedFileRow(grid_);
    // Without a selection no question is asked, and only Yes removes the file; No and Cancel both
    // keep it.
    if (row < 0 || AppMessageBox(this, QString::fromUtf8(kRemoveSelectedQuestion),
                                 kMbYesNoCancel | kMbIconQuestion) != kIdYes) {
        FocusGrid();
        return;
    }
    // The item leaves the list before its row leaves the grid. A selection change raised by
    // removeRow can thus see a row beyond the list, which the range check in OnGridSelChanged
    // covers.
    files_.erase(files_.begin() + row);
    grid_->StandardModel()->removeRow(row);
    // The rows after it move up one place.
    for (int i = row; i < int(files_.size()); ++i)
        FillFileRow(grid_, i, i + 1, files_[size_t(i)]);
    // Selects the file that moved into the gap, or the new last one: removing row 2 of three files
    // selects row 1. Removing the only file passes -1, which clears the selection.
    SelectFileRow(grid_, row < int(files_.size()) ? row : int(files_.size()) - 1);
    MarkFilesChanged();
    FocusGrid();
}

void CWizardAddBackupFilesPage::OnRemoveAll() {
    if (files_.empty() || AppMessageBox(this, QString::fromUtf8(kRemoveAllQuestion),
                                        kMbYesNoCancel | kMbIconQuestion) != kIdYes) {
        FocusGrid();
        return;
    }
    files_.clear();
    RefillFileGrid(grid_, files_);
    MarkFilesChanged();
    FocusGrid();
}

// Exchanges two files and rewrites both rows, so the numbers stay with the rows while the files
// change places. The selection follows the moved file to `other`, so repeated clicks carry it
// further. Both indexes must be in range, which OnMoveUp and OnMoveDown check.
void CWizardAddBackupFilesPage::Swap(int row, int other) {
    std::swap(files_[size_t(row)], files_[size_t(other)]);
    FillFileRow(grid_, row, row + 1, files_[size_t(row)]);
    FillFileRow(grid_, other, other + 1, files_[size_t(other)]);
    MarkFilesChanged();
    SelectFileRow(grid_, other);
}

void CWizardAddBackupFilesPage::OnMoveUp() {
    const int row = SelectedFileRow(grid_);
    if (row > 0)
        Swap(row, row - 1);
    FocusGrid();
}

void CWizardAddBackupFilesPage::OnMoveDown() {
    const int row = SelectedFileRow(grid_);
    if (row >= 0 && row + 1 < int(files_.size()))
        Swap(row, row + 1);
    FocusGrid();
}

// Enables the Password button only for a locked ZIP. The row is checked against the list as well,
// because the grid and the list can briefly differ in length during a change.
void CWizardAddBackupFilesPage::OnGridSelChanged() {
    const int row = SelectedFileRow(grid_);
    const bool locked =
        row >= 0 && row < int(files_.size()) && files_[size_t(row)].Type == kSourceZipLocked;
    Control(kIdPassword)->setEnabled(locked);
}

void CWizardAddBackupFilesPage::OnPassword() {
    const int row = SelectedFileRow(grid_);
    if (row < 0)
        return;
    // A reference into the working copy, so the password and the new type land in the list itself.
    // The list must not grow or shrink while it is in use.
    CSourceFileItem& item = files_[size_t(row)];
    const std::string dataFolder = g_DataFolder.Get();
    CBackupArchiver archiver(CCompressBlock{},
                             dataFolder.empty() ? std::string() : dataFolder + kTempFolderName, "");
    // Asks until the password fits, the user cancels or the archive turns out to be unreadable;
    // any other result opens a fresh dialog.
    for (;;) {
        CEnterPassword dialog(this);
        if (dialog.DoModal() != kIdOk) {
            FocusGrid();
            return;
        }
        const int rc = archiver.TestZipPassword(item.FullPath, dialog.m_Password);
        if (rc == kZipPasswordValid) {
            item.Password = dialog.m_Password;
            // The new type lifts the lock that OnLeavePage checks for.
            item.Type = kSourceZipOpens;
            MarkFilesChanged();
            SelectFileRow(grid_, row);
            // The row was already selected, so selecting it again need not raise a signal; this
            // call disables the button now that the type has changed.
            OnGridSelChanged();
            FocusGrid();
            return;
        }
        if (rc == kZipCannotOpen) {
            // Asking again could never help: the file cannot be read as a ZIP archive.
            RefuseField(*this, FormatMessage(kUncompressFailedText, {item.FileName}), kIdGrid);
            return;
        }
    }
}

void CWizardAddBackupFilesPage::OnRestoreAll() {
    emit hideChangeNotice();
    // Stored before the signal goes out, so the task already holds the new choice when receivers
    // run.
    StoreBoundValues();
    emit recoveryPageToggle(0);
}

void CWizardAddBackupFilesPage::OnSelectItems() {
    // Reports a change when the task was not seen in select mode, or when files changed while
    // nothing was being emitted. Returning to select mode with an unchanged list stays quiet.
    if (selectModeSeen_ != 1 || filesChanged_ != 0)
        MarkFilesChanged();
    StoreBoundValues();
    emit recoveryPageToggle(1);
}

void CWizardAddBackupFilesPage::OnAdvancedSettings() {
    // The dialog edits a copy, which replaces the task's settings only after OK.
    RunRestoreAdvancedOptions(this, GetTaskRecord().BackupOptions.AdvancedSettings);
}

bool CWizardAddBackupFilesPage::OnLeavePage() {
    if (files_.empty())
        return RefuseField(*this, QString::fromUtf8(kSelectOneFileText), kIdGrid);
    CTaskRecord& task = GetTaskRecord();
    // AnalyzeForRecovery reads the files from the task, so the list must be stored before it runs.
    task.SoureBackupList = files_;
    for (size_t i = 0; i < files_.size(); ++i) {
        if (files_[i].Type == kSourceZipLocked) {
            RefuseField(*this, QString::fromUtf8(kUnlockZipFirstText), kIdGrid);
            SelectFileRow(grid_, int(i));
            return false;
        }
    }
    // A chain that lacks an earlier file, or holds one of another chain, would fail the run.
    if (const int broken = ShowRestoreChainProblem(this, files_); broken >= 0) {
        FocusGrid();
        SelectFileRow(grid_, broken);
        return false;
    }
    if (!IsEditMode() && AppMessageBox(this, QString::fromUtf8(kDropStatementsQuestion),
                                       kMbYesNoCancel | kMbIconQuestion) != kIdYes) {
        return false;
    }
    // The edit sheet analyses only on the recovery page's Refresh.
    if (!SelectItemsChecked() || IsEditMode()) {
        StoreBoundValues();
        return true;
    }
    if (!AnalyzeForRecovery()) {
        FocusGrid();
        return false;
    }
    StoreBoundValues();
    return true;
}

// Runs the analysis dialog on the task's files and copies the databases it found into the task. An
// analysis that ends with OK but yields no database still counts as a failure, because the
// recovery page would have nothing to offer.
bool CWizardAddBackupFilesPage::AnalyzeForRecovery() {
    CTaskRecord& task = GetTaskRecord();
    CAnalyzeFilesDlg analysis(this);
    analysis.m_Files = task.SoureBackupList;
    analysis.m_TotalFiles = int(task.SoureBackupList.size());
    if (analysis.DoModal() == kIdOk) {
        CopyAnalyzedDatabases(task.BackupOptions.arrDatabase, analysis);
        if (!task.BackupOptions.arrDatabase.empty())
            return true;
        AppMessageBox(this, QString::fromUtf8(kNoDatabaseInformationText), kMbOk | kMbIconWarning);
        return false;
    }
    // `files_` has the same order as the analysed list, so the returned position is also the grid
    // row to select.
    const int failed = ShowAnalysisFailure(this, analysis, files_);
    if (failed >= 0)
        SelectFileRow(grid_, failed);
    return false;
}
