/*
 * Lets the user type or browse for one folder, bound to folder_. OK goes on to the base only after
 * EnsureFolderField accepts the folder, and the reset button puts the documents folder into the
 * edit.
 */
#include "wizard/options/OptionDataFolderDlg.h"

#include <QLabel>
#include <QVBoxLayout>

#include "model/FileHelpers.h"
#include "uikit/BrowseEdit.h"
#include "wizard/sheet/FieldChecks.h"

COptionDataFolderDlg::COptionDataFolderDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Default Data Folder"));
}

void COptionDataFolderDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeLabel(
        this, 0, QStringLiteral("The default folder where you want to store the backup files")));
    auto* folder = MakeControl<CBrowseEdit>(this, kIdFolder);
    folder->setMinimumWidth(360);
    layout->addWidget(folder);
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(true));
}

void COptionDataFolderDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    static_cast<CBrowseEdit*>(Control(kIdFolder))
        ->EnableFolderBrowseButton(QStringLiteral("Please choose a directory:"));
    BindText(kIdFolder, &folder_);
}

void COptionDataFolderDlg::OnOK() {
    // A refused folder returns before the base OnOK, so the dialog stays open for a correction.
    if (!EnsureFolderField(*this, kIdFolder, "Default Data Folder"))
        return;
    COptionDialog::OnOK();
}

void COptionDataFolderDlg::OnCommand(int id) {
    // Changes just the edit and returns without closing, so a later Cancel still drops the reset.
    // Other ids must reach the base.
    if (id == kIdReset) {
        std::string documents;
        GetMyDocumentsFolder(documents);
        SetControlText(kIdFolder, QString::fromStdString(documents));
        return;
    }
    COptionDialog::OnCommand(id);
}
