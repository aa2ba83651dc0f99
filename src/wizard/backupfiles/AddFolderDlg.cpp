/*
 * Asks for a folder, name rules and a subfolder choice in a fixed-width form. buildUi creates the
 * controls, OnInitDialog binds them to the public members by address, and DoModal turns the
 * outcome into a control id. A caller sets the members before DoModal and reads them after kIdOk.
 */
#include "wizard/backupfiles/AddFolderDlg.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "uikit/ControlIds.h"
#include "uikit/UiServices.h"
#include "wizard/backupfiles/DialogButtonRow.h"

CAddFolderDlg::CAddFolderDlg(QWidget* parent) : CTavoCustomDialog(kTemplateId, parent) {}

int CAddFolderDlg::DoModal() {
    // Any result but Accepted, such as closing the window, counts as cancel.
    return exec() == QDialog::Accepted ? kIdOk : kIdCancel;
}

void CAddFolderDlg::buildUi() {
    setFixedWidth(460);
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(10);
    grid->addWidget(MakeControl<QLabel>(this, kIdFolderLabel), 0, 0);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(2);
    folderRow->addWidget(MakeControl<QLineEdit>(this, kIdFolder), 1);
    auto* browse = MakeControl<QToolButton>(this, kIdBrowse);
    browse->setText(QStringLiteral("..."));
    browse->setProperty(kNoUiTextProperty, true);
    folderRow->addWidget(browse);
    grid->addLayout(folderRow, 0, 1);
    grid->addWidget(MakeControl<QLabel>(this, kIdRulesLabel), 1, 0);
    grid->addWidget(MakeControl<QLineEdit>(this, kIdRules), 1, 1);
    grid->addWidget(MakeControl<QCheckBox>(this, kIdIncludeSubfolders), 2, 1);
    layout->addLayout(grid);
    layout->addSpacing(8);
    AddOkCancelRow(this, layout);
}

void CAddFolderDlg::OnInitDialog() {
    CTavoCustomDialog::OnInitDialog();
    BindText(kIdFolder, &m_Folder);
    BindText(kIdRules, &m_Rules);
    BindValue(kIdIncludeSubfolders, &m_IncludeSubfolders);
}

// Handles the browse button here and passes every other id to the base class, which OK and Cancel
// depend on.
void CAddFolderDlg::OnCommand(int id) {
    if (id != kIdBrowse) {
        CTavoCustomDialog::OnCommand(id);
        return;
    }
    auto* edit = static_cast<QLineEdit*>(Control(kIdFolder));
    const QString folder = UiServices().files->GetExistingDirectory(
        this, QString::fromUtf8(kChooseFolderTitle), edit->text());
    // An empty path means nothing was chosen, so the typed folder stays. The choice goes into the
    // edit, not into m_Folder.
    if (!folder.isEmpty())
        edit->setText(folder);
    GotoControl(kIdFolder);
}
