/*
 * Lets the user choose where a backup's SQL files go: new files in a folder, or one fixed file.
 * OnInitDialog binds the controls straight to the BackupFilesOptions block of the sheet's task
 * record, and the two settings buttons open dialogs on that same block. OnLeavePage checks only
 * the chosen target, creating its folder on the way, and lets the base class finish when nothing
 * was refused.
 */
#include "wizard/pages/WizardBackupFilesPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>
#include <string>

#include "uikit/BrowseEdit.h"
#include "uikit/ControlIds.h"
#include "uikit/OptionNotes.h"
#include "wizard/options/OptionDialogRunners.h"
#include "wizard/sheet/FieldChecks.h"

namespace {

// Characters a backup file's name may not hold.
constexpr char kReservedNameCharacters[] = "/\\:*?<>|\"";

QPushButton* SettingsButton(QWidget* parent, int id) {
    auto* button = MakeControl<QPushButton>(parent, id);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

CWizardBackupFilesPage::CWizardBackupFilesPage(ITaskRecordSheet& sheet)
    : CWizardPage(kTemplateId, sheet) {}

void CWizardBackupFilesPage::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 10);
    layout->setSpacing(8);

    layout->addWidget(MakeControl<QRadioButton>(this, kIdNewFiles));
    auto* newFiles = new QGridLayout;
    newFiles->setContentsMargins(22, 0, 0, 6);
    folder_ = MakeControl<CBrowseEdit>(this, kIdFolder);
    newFiles->addWidget(folder_, 0, 0, 1, 2);
    newFiles->addWidget(SettingsButton(this, kIdFileSettings), 1, 1);
    newFiles->setColumnStretch(0, 1);
    layout->addLayout(newFiles);

    auto* single = MakeControl<QRadioButton>(this, kIdSingleFile);
    layout->addWidget(single);
    auto* singleFile = new QVBoxLayout;
    singleFile->setContentsMargins(22, 0, 0, 6);
    file_ = MakeControl<CBrowseEdit>(this, kIdFile);
    singleFile->addWidget(file_);
    layout->addLayout(singleFile);

    // The line-end choice stays hidden; its value still goes with the task.
    auto* lineEnds = MakeControl<QCheckBox>(this, kIdLfLineEnds);
    lineEnds->hide();
    layout->addWidget(lineEnds);

    // Runs write plain .sql files: the archive settings (compression, encryption) are kept.
    auto* compress = new QHBoxLayout;
    compress->addWidget(MakeControl<QCheckBox>(this, kIdCompress));
    compress->addWidget(SettingsButton(this, kIdCompressSettings));
    compress->addWidget(MakeNotAppliedNote(this));
    compress->addStretch(1);
    layout->addLayout(compress);
    layout->addStretch(1);
}

void CWizardBackupFilesPage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    folder_->EnableFolderBrowseButton(QStringLiteral("Please choose a directory:"));
    file_->EnableFileBrowseButton();

    CBackupFilesBlock& files = GetTaskRecord().BackupFilesOptions;
    // The order gives the stored value: DataToNew is 0 for new files and 1 for the single file,
    // which the task summary relies on too. The group is declared before it is bound through its
    // first button.
    DeclareRadioGroup({kIdNewFiles, kIdSingleFile});
    BindValue(kIdNewFiles, &files.DataToNew);
    BindText(kIdFolder, &files.DataToNewPath);
    BindText(kIdFile, &files.DataToSameFilePath);
    BindValue(kIdLfLineEnds, &files.UserNReplaceRN);
    BindValue(kIdCompress, &files.UseCompress);

    SetExclusiveGroup({kIdNewFiles, kIdSingleFile});
    // Each target's controls depend on its own radio button, and the compression settings button
    // on its check box.
    SetDependents(kIdNewFiles, {kIdFolder, kIdFileSettings});
    AddDependent(kIdSingleFile, kIdFile);
    AddDependent(kIdCompress, kIdCompressSettings);
}

void CWizardBackupFilesPage::OnCommand(int id) {
    CBackupFilesBlock& files = GetTaskRecord().BackupFilesOptions;
    if (id == kIdFileSettings) {
        RunBackupFileOptions(this, files);
    } else if (id == kIdCompressSettings) {
        RunCompressionOptions(this, files.Compress);
    } else {
        CWizardPage::OnCommand(id);
    }
}

bool CWizardBackupFilesPage::CheckOutputFolder() {
    return EnsureFolderField(*this, kIdFolder, "folder name");
}

bool CWizardBackupFilesPage::CheckOutputFile() {
    const std::string path = TextBytes(kIdFile);
    if (!CheckDialogPath(*this, path, kIdFile))
        return false;
    // Splits at the last slash: "/srv/out/all.sql" gives "/srv/out" and "all.sql", "/all.sql"
    // gives "/" and "all.sql", and "/srv/out/" gives an empty name, which is refused below.
    const size_t slash = path.rfind('/');
    // A file in the root folder keeps "/" as its folder; a path without any "/" is relative.
    const std::string folder = slash == std::string::npos ? std::string()
                               : slash == 0               ? std::string("/")
                                                          : path.substr(0, slash);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::error_code ec;
    // A file needs a name, and a name such as "." or ".." that leads to a folder is none.
    const bool valid =
        !name.empty() && name.find_first_of(kReservedNameCharacters) == std::string::npos &&
        EnsureAbsoluteFolder(folder) == 0 && !std::filesystem::is_directory(path, ec);
    if (valid)
        return true;
    return RefuseField(*this, FormatMessage(kPleaseSelectFileText, {"file name"}), kIdFile);
}

bool CWizardBackupFilesPage::OnLeavePage() {
    // Only the chosen target is checked, so a bad path left under the other radio button does not
    // hold the user here.
    if (IsChecked(kIdNewFiles)) {
        if (!CheckOutputFolder())
            return false;
        // The name format has no control on this page, so it is read from the record, and the
        // refusal points to the button that opens its settings. By now CheckOutputFolder has
        // already created the folder.
        if (GetTaskRecord().BackupFilesOptions.SplitFileWithNoNameFormat.empty())
            return RefuseField(*this, QString::fromUtf8(kSetBackupFileSettingsText),
                               kIdFileSettings);
    }
    if (IsChecked(kIdSingleFile) && !CheckOutputFile())
        return false;
    return CWizardPage::OnLeavePage();
}
