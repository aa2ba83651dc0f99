/*
 * Edits a working copy of a task's backup file settings, which the caller reaches through Block().
 * buildUi creates the controls; OnInitDialog then fills the format list and declares the radio
 * group before LoadControls ties the controls to block_. A reset changes block_ and runs
 * LoadControls again, so both ways of filling the dialog share one path. The name format is
 * carried by hand, into its control in LoadControls and back in OnOK, while the other settings go
 * through BindValue.
 */
#include "wizard/options/OptionBackupFileDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "uikit/OptionNotes.h"
#include "wizard/sheet/FieldChecks.h"

// These are suggestions only: the combo box is editable, so the stored format can be a text that
// is not in this list. The %...% placeholders are plain text to this dialog.
QStringList COptionBackupFileDlg::NameFormats() {
    return {QStringLiteral("%TASKNAME%_%HOST%_%DATE%_%TIME%"),
            QStringLiteral("%TASKNAME%_%DATE%_%TIME%"), QStringLiteral("%HOST%_%DATE%_%TIME%"),
            QStringLiteral("%HOST%_%DATABASE%_%DATE%_%TIME%"),
            QStringLiteral("%DATABASE%_%DATE%_%TIME%")};
}

COptionBackupFileDlg::COptionBackupFileDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Backup File Settings"));
}

void COptionBackupFileDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);

    auto* howMany = MakeGroup(this, kIdHowManyGroup, QStringLiteral("How Many Files"));
    auto* howManyLayout = new QVBoxLayout(howMany);
    howManyLayout->addWidget(MakeRadio(
        howMany, kIdOneFile, QStringLiteral("One file contains all of selected databases")));
    howManyLayout->addWidget(
        MakeRadio(howMany, kIdFilePerDatabase,
                  QStringLiteral("Each file contains a selected database (Multiple files)")));
    auto* perTable =
        MakeRadio(howMany, kIdFilePerTable,
                  QStringLiteral("Each file contains a selected table (Multiple files)"));
    // The button is hidden but still created, because OnInitDialog names its ID as the third of
    // the radio group.
    perTable->hide();
    howManyLayout->addWidget(perTable);
    layout->addWidget(howMany);

    auto* files = MakeGroup(this, kIdFilesGroup, QStringLiteral("Backup Files"));
    auto* filesGrid = new QGridLayout(files);
    filesGrid->addWidget(MakeLabel(files, kIdNameFormatLabel, QStringLiteral("File Name Format")),
                         0, 0);
    auto* format = MakeControl<QComboBox>(files, kIdNameFormat);
    format->setEditable(true);
    // Pressing Enter in the edit must not add the typed text to the list, which keeps to the
    // offered formats.
    format->setInsertPolicy(QComboBox::NoInsert);
    filesGrid->addWidget(format, 0, 1);
    filesGrid->setColumnStretch(1, 1);
    filesGrid->addWidget(
        MakeCheck(files, kIdNewFolder,
                  QStringLiteral("Create a new folder each time for storing the backup files "
                                 "(named by DATE_TIME)")),
        1, 0, 1, 2);
    layout->addWidget(files);

    auto* deletion = MakeGroup(this, kIdDeletionGroup, QStringLiteral("Automation Deletion"));
    auto* deletionGrid = new QGridLayout(deletion);
    deletionGrid->addWidget(
        MakeCheck(deletion, kIdDeleteByDays,
                  QStringLiteral("Automatically delete the expired backup files after")),
        0, 0);
    // The limits 1 to 99999 are repeated in OnOK's check of this field, and the same goes for the
    // copies below; change them together.
    deletionGrid->addWidget(MakeNumberRow(deletion, kIdDays, kIdDaysUpDown, 1, 99999, 80), 0, 1);
    deletionGrid->addWidget(MakeLabel(deletion, kIdDaysLabel, QStringLiteral("days")), 0, 2);
    deletionGrid->addWidget(
        MakeCheck(deletion, kIdDeleteByCopies,
                  QStringLiteral("Automatically delete the oldest backup files every")),
        1, 0);
    deletionGrid->addWidget(MakeNumberRow(deletion, kIdCopies, kIdCopiesUpDown, 1, 99999, 80), 1,
                            1);
    deletionGrid->addWidget(
        MakeLabel(deletion, kIdCopiesLabel, QStringLiteral("full backup copies")), 1, 2);
    // Runs never remove old backup files yet: say so beside each rule, or a user would trust
    // the setting to free the disk.
    deletionGrid->addWidget(MakeNotAppliedNote(deletion), 0, 3);
    deletionGrid->addWidget(MakeNotAppliedNote(deletion), 1, 3);
    // The empty column 4 takes the spare width, so the notes stay next to their rules.
    deletionGrid->setColumnStretch(4, 1);
    layout->addWidget(deletion);

    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(true));
}

void COptionBackupFileDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    // The list is filled before LoadControls sets the stored format, since adding items to a combo
    // box can change the text it shows.
    SetComboItems(kIdNameFormat, NameFormats());
    DeclareRadioGroup({kIdOneFile, kIdFilePerDatabase, kIdFilePerTable});
    LoadControls();
}

void COptionBackupFileDlg::LoadControls() {
    // The value is a position in the declared radio group: 0 for one file, 1 for a file per
    // database, 2 for a file per table.
    BindValue(kIdOneFile, &block_.SplitFileWith);
    SetControlText(kIdNameFormat, QString::fromStdString(block_.SplitFileWithNoNameFormat));
    BindValue(kIdNewFolder, &block_.CreateNewFolderStoringFiles);
    BindValue(kIdDeleteByDays, &block_.DeleteBackupFileByDays);
    BindValue(kIdDays, &block_.DeleteBuckupFileNumberByDays);
    BindValue(kIdDeleteByCopies, &block_.DeleteBackupFileByTimes);
    BindValue(kIdCopies, &block_.DeleteBuckupFileNumberByTimes);
    // The two deletion rules exclude each other, and each number field depends on the check box of
    // its own rule.
    SetExclusiveGroup({kIdDeleteByDays, kIdDeleteByCopies});
    AddDependent(kIdDeleteByDays, kIdDays);
    AddDependent(kIdDeleteByCopies, kIdCopies);
}

void COptionBackupFileDlg::OnOK() {
    const QString format = ControlText(kIdNameFormat);
    // Only an empty format is refused; the placeholders in it are not checked here.
    if (format.isEmpty()) {
        RefuseField(*this, FormatMessage(kPleaseEnterText, {"File Name Format"}), kIdNameFormat);
        return;
    }
    block_.SplitFileWithNoNameFormat = format.toStdString();
    // A number is checked only when its rule is on, so a bad value in the field of an unchecked
    // rule does not keep the dialog open. The base class's OnOK runs after both checks have
    // passed.
    if (IsChecked(kIdDeleteByDays) && !CheckNumberField(*this, kIdDays, 1, 99999, "days")) {
        return;
    }
    if (IsChecked(kIdDeleteByCopies) &&
        !CheckNumberField(*this, kIdCopies, 1, 99999, "full backup copies")) {
        return;
    }
    COptionDialog::OnOK();
}

void COptionBackupFileDlg::OnCommand(int id) {
    // The reset ends here and is not passed to the base class; the dialog stays open with the new
    // values.
    if (id == kIdReset) {
        OnResetToDefault();
        return;
    }
    COptionDialog::OnCommand(id);
}

void COptionBackupFileDlg::OnResetToDefault() {
    // The defaults are those of a freshly constructed block. They are copied field by field
    // because block_ also holds fields this dialog does not show, and assigning the whole block
    // would reset those too. A setting added to the dialog needs its own line here.
    const CBackupFilesBlock defaults;
    block_.SplitFileWith = defaults.SplitFileWith;
    block_.SplitFileWithNoNameFormat = defaults.SplitFileWithNoNameFormat;
    block_.CreateNewFolderStoringFiles = defaults.CreateNewFolderStoringFiles;
    block_.DeleteBackupFileByDays = defaults.DeleteBackupFileByDays;
    block_.DeleteBuckupFileNumberByDays = defaults.DeleteBuckupFileNumberByDays;
    block_.DeleteBackupFileByTimes = defaults.DeleteBackupFileByTimes;
    block_.DeleteBuckupFileNumberByTimes = defaults.DeleteBuckupFileNumberByTimes;
    // Until this call the controls still show the values from before the reset.
    LoadControls();
}
