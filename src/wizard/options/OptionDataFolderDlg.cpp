#include "wizard/options/OptionDataFolderDlg.h"

#include <QLabel>
#include <QVBoxLayout>
#include <cerrno>

#include "model/FileHelpers.h"
#include "platform/FolderTree.h"
#include "uikit/BrowseEdit.h"
#include "wizard/sheet/FieldChecks.h"

int PrepareDataFolder(const std::string& text) {
    std::string folder = text;
    if (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (folder.empty() || folder.front() != '/')
        return EINVAL;
    return CreateFolderTree(folder);
}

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
    const QString text = ControlText(kIdFolder);
    if (text.isEmpty() || PrepareDataFolder(text.toStdString()) != 0) {
        RefuseField(*this,
                    FormatMessage("Please select or enter a valid folder into %s.",
                                  {"Default Data Folder"}),
                    kIdFolder);
        return;
    }
    COptionDialog::OnOK();
}

void COptionDataFolderDlg::OnCommand(int id) {
    if (id == kIdReset) {
        std::string documents;
        GetMyDocumentsFolder(documents);
        SetControlText(kIdFolder, QString::fromStdString(documents));
        return;
    }
    COptionDialog::OnCommand(id);
}
